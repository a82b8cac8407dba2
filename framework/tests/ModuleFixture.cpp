// A module library built the way Deploy is: ModuleBase compiled in, Tessel not linked.
//
// Its modules note every call they receive as "<label>.<operation>[(<subject>)]" through the
// function "RecordFixtureCall" that the test program exports (nothing is noted in a program
// without it). A module's element configures it:
//   label      the name in the notes (default: the module's name)
//   fail       "config", "init" or "start": that operation returns false
//   interface  the answer of GetInterfaceId (default: none)
// The stand-in package factory answers "deploy.IPkgFactory" and knows the packages listed by its
// `installed` children (attributes `pkg` and `dir`).
#include "IMarkup.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "ModuleBase.h"
#include "OwnedRef.h"

#include <windows.h>

#include <map>
#include <new>
#include <string>
#include <utility>

namespace {

using RecordFunction = void (*)(const wchar_t* line);

// Looks the function up once, at the first note, in the program's executable and not in this
// library. The text passed on is valid only during the call, so the receiver has to copy it.
void Note(const std::wstring& line) {
    static const auto record = reinterpret_cast<RecordFunction>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(nullptr), "RecordFixtureCall")));
    if (record) {
        record(line.c_str());
    }
}

// Takes over the string object and returns a copy of its text. A missing attribute and an empty
// one both read as empty.
std::wstring Read(OwnedRef<IMarkupString> value) {
    return value && value->GetString() ? value->GetString() : L"";
}

// A module that was never configured has a null name, so both it and a null module give
// "(unnamed)".
std::wstring NameOf(IModule* module) {
    const wchar_t* name = module ? module->GetName() : nullptr;
    return name ? name : L"(unnamed)";
}

// What every module of the library notes and can be told to fail.
template <class Interface>
class RecordingBase : public ModuleBase<Interface> {
public:
    // Reads the label before the first note, which needs it, and notes the call before anything
    // can fail, so refused calls are recorded too. The element must not be null.
    bool Config(IMarkup* element) noexcept override {
        label_ = Read(OwnedRef<IMarkupString>(element->GetAttribute(L"label")));
        if (label_.empty()) {
            label_ = Read(OwnedRef<IMarkupString>(element->GetAttribute(L"name")));
        }
        fail_ = Read(OwnedRef<IMarkupString>(element->GetAttribute(L"fail")));
        interface_ = Read(OwnedRef<IMarkupString>(element->GetAttribute(L"interface")));
        Note(label_ + L".Config");
        if (!ModuleBase<Interface>::Config(element) || !ConfigMore(element)) {
            return false;
        }
        // Tested last: a module told to fail here has already stored its name and package and run
        // ConfigMore.
        return fail_ != L"config";
    }
    bool Init(IModContainer* container) noexcept override {
        Note(label_ + L".Init");
        // The base runs first, so a module with fail set to "init" returns false with its
        // container already stored.
        return ModuleBase<Interface>::Init(container) && fail_ != L"init";
    }
    bool Start() noexcept override {
        Note(label_ + L".Start");
        return fail_ != L"start";
    }
    void Stop() noexcept override { Note(label_ + L".Stop"); }
    // The pointer leads into the module's own string and holds until the next Config or the
    // module's end.
    const wchar_t* GetInterfaceId() noexcept override {
        return interface_.empty() ? nullptr : interface_.c_str();
    }
    void OnModuleAdded(IModule* module) noexcept override {
        Note(label_ + L".OnModuleAdded(" + NameOf(module) + L")");
    }
    void OnModuleRemoved(IModule* module) noexcept override {
        Note(label_ + L".OnModuleRemoved(" + NameOf(module) + L")");
    }

protected:
    // Runs before the base's destructor, so this note comes before the module lets go of its log
    // module and library record.
    ~RecordingBase() override { Note(label_ + L".destroyed"); }

    // Lets a derived module read more of the element; called only after the base has accepted it.
    // Returning false makes Config fail.
    virtual bool ConfigMore(IMarkup*) noexcept { return true; }

    // Stands until Config: a module destroyed without it notes "?.destroyed".
    std::wstring label_ = L"?";
    std::wstring fail_;
    std::wstring interface_;
};

class RecordingModule final : public RecordingBase<IModule> {};

// Knows only its name and install directory; the other answers are empty, zero or null. Its
// private destructor leaves the end of its life to the reference count.
class FixturePkgInfo final : public RefCounted<IPkgInfo> {
public:
    FixturePkgInfo(std::wstring name, std::wstring dir) : name_(std::move(name)), dir_(std::move(dir)) {}

    IPkgFactory* GetFactory() noexcept override { return nullptr; }
    const wchar_t* GetName() noexcept override { return name_.c_str(); }
    int32_t GetVersion() noexcept override { return 0; }
    IPkgInfo* GetParent() noexcept override { return nullptr; }
    IMarkup* GetDescript() noexcept override { return nullptr; }
    const wchar_t* GetDefInstDir() noexcept override { return L""; }
    // A package listed without a directory answers null, not an empty string.
    const wchar_t* GetInstallDir() noexcept override { return dir_.empty() ? nullptr : dir_.c_str(); }
    const wchar_t* GetKeywords() noexcept override { return L""; }
    const wchar_t* GetProducts() noexcept override { return L""; }
    IMarkup* GetMarkup() noexcept override { return nullptr; }
    // Reports an empty list and clears the caller's pointer, which must not be null, so nothing is
    // left to walk or free.
    int32_t GetDepends(PkgDepend** depends) noexcept override {
        *depends = nullptr;
        return 0;
    }
    int32_t GetDependBy(wchar_t*** names) noexcept override {
        *names = nullptr;
        return 0;
    }

private:
    ~FixturePkgInfo() override { Note(L"pkginfo(" + name_ + L").destroyed"); }

    std::wstring name_;
    std::wstring dir_;
};

// Config fills the table of packages through ConfigMore and OpenPkg answers from it, so a factory
// that was not configured finds none.
class FixturePkgFactory final : public RecordingBase<IPkgFactory> {
public:
    const wchar_t* GetInterfaceId() noexcept override {
        return interface_.empty() ? PkgFactoryInterfaceId : interface_.c_str();
    }
    const wchar_t* GetProduct() noexcept override { return L""; }
    bool IsShared() noexcept override { return true; }
    const wchar_t* GetDigest() noexcept override { return L""; }
    IPkgInfo* OpenPkg(const wchar_t* pkgPath, bool anyProduct) noexcept override {
        const std::wstring pkg = pkgPath ? pkgPath : L"(null)";
        // Noted before the search, so unknown packages show up too. With label "f", opening
        // "client" for any product gives "f.OpenPkg(client,1)"; the flag does not affect the
        // search.
        Note(label_ + L".OpenPkg(" + pkg + L"," + (anyProduct ? L"1" : L"0") + L")");
        const auto found = installed_.find(pkg);
        if (found == installed_.end()) {
            return nullptr;
        }
        // Every hit makes a new object, with a "destroyed" note of its own; null also means that
        // memory ran out.
        return new (std::nothrow) FixturePkgInfo(pkg, found->second);
    }
    // This and the next method fail without touching the caller's out pointer.
    int32_t OpenPkgList(IPkgManager**, const wchar_t*) noexcept override { return -1; }
    int32_t NewPkgManager(const wchar_t*, IPkgManager**) noexcept override { return -1; }
    IPkgObject* CreateObject(const wchar_t*) noexcept override { return nullptr; }
    IMsgBus* GetMsgBus() noexcept override { return nullptr; }

private:
    bool ConfigMore(IMarkup* element) noexcept override {
        // Each successful find moves the element on to the next such child, and the attributes are
        // read from that one. If two children name the same package, the later directory wins.
        while (element->FindChildElement(L"installed")) {
            installed_[Read(OwnedRef<IMarkupString>(element->GetChildAttribute(L"pkg")))] =
                Read(OwnedRef<IMarkupString>(element->GetChildAttribute(L"dir")));
        }
        return true;
    }

    std::map<std::wstring, std::wstring> installed_;
};

}  // namespace

// Makes a plain module that notes nothing. C linkage keeps the exported name undecorated, so it
// can be looked up as written, and nothrow turns a lack of memory into a null result instead of an
// exception crossing the library's border.
extern "C" __declspec(dllexport) IModule* CreateFixtureModule() {
    return new (std::nothrow) ModuleBase<>();
}

extern "C" __declspec(dllexport) IModule* CreateRecordingModule() {
    return new (std::nothrow) RecordingModule();
}

extern "C" __declspec(dllexport) IModule* CreateFixturePkgFactory() {
    return new (std::nothrow) FixturePkgFactory();
}

// A creation function that makes nothing.
extern "C" __declspec(dllexport) IModule* CreateNoModule() {
    return nullptr;
}
