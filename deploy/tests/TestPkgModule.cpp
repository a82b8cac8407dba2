// A module library for Deploy's tests, built the way Deploy is (ModuleBase compiled in, Tessel not
// linked):
//   CreateTestPkgFactory     a package factory that is not shared; CreateObject("Recorder") makes
//                            an object that notes its calls, "FailingInit" one whose Init fails
//   CreateRefusingBusFactory a bus factory whose buses refuse every subscription
// Notes go to the function "RecordTestCall" that the test program exports, as
// "<fname>.<operation>(<package>)" and, for Init, "|" and the configuration text.
#include "IMarkup.h"
#include "IMsgBus.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgObject.h"
#include "ModuleBase.h"

#include <windows.h>

#include <new>
#include <string>

namespace {

using RecordFunction = void (*)(const wchar_t* line);

void Note(const std::wstring& line) {
    static const auto record = reinterpret_cast<RecordFunction>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(nullptr), "RecordTestCall")));
    if (record) {
        record(line.c_str());
    }
}

class RecordingObject final : public RefCounted<IPkgObject> {
public:
    RecordingObject(std::wstring kind, bool failInit) : kind_(std::move(kind)), failInit_(failInit) {}

    bool Init(IPkgManager*, IPkgInfo* package, const wchar_t* config) noexcept override {
        package_ = package && package->GetName() ? package->GetName() : L"(null)";
        Note(kind_ + L".Init(" + package_ + L")|" + (config ? config : L"(null)"));
        return !failInit_;
    }
    void Uninit() noexcept override { Note(kind_ + L".Uninit(" + package_ + L")"); }
    int32_t SetListener(IMsgBus*) noexcept override { return 0; }
    int32_t Cancel() noexcept override { return 0; }

private:
    ~RecordingObject() override { Note(kind_ + L".destroyed(" + package_ + L")"); }

    std::wstring kind_;
    bool failInit_;
    std::wstring package_;
};

class TestPkgFactory final : public ModuleBase<IPkgFactory> {
public:
    const wchar_t* GetInterfaceId() noexcept override { return PkgFactoryInterfaceId; }
    const wchar_t* GetProduct() noexcept override { return L""; }
    bool IsShared() noexcept override { return false; }
    const wchar_t* GetDigest() noexcept override { return L""; }
    IPkgInfo* OpenPkg(const wchar_t*, bool) noexcept override { return nullptr; }
    int32_t OpenPkgList(IPkgManager** list, const wchar_t*) noexcept override {
        if (list) {
            *list = nullptr;
        }
        return -1;
    }
    int32_t NewPkgManager(const wchar_t*, IPkgManager** list) noexcept override {
        if (list) {
            *list = nullptr;
        }
        return -1;
    }
    IPkgObject* CreateObject(const wchar_t* typeName) noexcept override {
        const std::wstring kind = typeName ? typeName : L"";
        if (kind == L"Recorder" || kind == L"FailingInit") {
            return new (std::nothrow) RecordingObject(kind, kind == L"FailingInit");
        }
        return nullptr;
    }
    IMsgBus* GetMsgBus() noexcept override { return nullptr; }
};

class RefusingBus final : public RefCounted<IMsgBus> {
public:
    bool Post(const wchar_t*, const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool Send(const wchar_t*, const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool Subscribe(IMsgListener*, uintptr_t*) noexcept override { return false; }
    bool Unsubscribe(uintptr_t) noexcept override { return false; }
    bool PostToWindow(const wchar_t*, const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool SendToWindow(const wchar_t*, const wchar_t*, const wchar_t*) noexcept override { return false; }
};

class RefusingBusFactory final : public ModuleBase<IMsgBusFactory> {
public:
    IMsgBus* GetBus(const wchar_t*) noexcept override { return new (std::nothrow) RefusingBus(); }
    IMsgBusNotifier* SetNotifier(IMsgBusNotifier*) noexcept override { return nullptr; }
    void Pump() noexcept override {}
};

}  // namespace

extern "C" __declspec(dllexport) IModule* CreateTestPkgFactory() {
    return new (std::nothrow) TestPkgFactory();
}

extern "C" __declspec(dllexport) IModule* CreateRefusingBusFactory() {
    return new (std::nothrow) RefusingBusFactory();
}
