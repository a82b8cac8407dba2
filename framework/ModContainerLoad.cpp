// Loading a configuration: the `container` element, the log module and bus factory it asks for, one
// module per `module` element, then the init and start passes. A second load replaces modules of
// the same name and adds new ones.
#include "ModContainer.h"

#include "ByteBuffer.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "LoadedModuleDll.h"
#include "LogModule.h"
#include "Markup.h"
#include "ModuleLibraryPath.h"
#include "OwnedRef.h"
#include "ScrambledFile.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <memory>
#include <new>
#include <utility>

struct ModContainer::LoadState {
    bool firstLoad = false;
    bool system = false;     // the `system` attribute, passed on to package lookups
    std::wstring folder;     // absolute, ends in "\": the base of the `dll` values
    bool optional = false;   // of the element being loaded
    int32_t count = 0;       // modules loaded so far
    // A reload registers its modules only once every element has loaded, in document order; the
    // modules they replace are stopped and taken out at the same time, never earlier.
    std::vector<LoadedModule> fresh;
    std::vector<std::wstring> replacedNames;
};

namespace {

using CreateModuleFunction = IModule* (*)();

std::wstring Attribute(const MarkupDocument& document, const wchar_t* name) {
    return document.GetAttribute(document.GetMainPosition(), name);
}

// ASCII letters compared without regard to case: the configuration's keywords are ASCII.
bool IsKeyword(const std::wstring& text, const wchar_t* keyword) {
    const size_t length = wcslen(keyword);
    if (text.size() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
        if (c != keyword[i]) {
            return false;
        }
    }
    return true;
}

// The integer value of the `log` attribute: leading white space, a sign, then decimal digits; no
// digits count as 0. Values beyond 32 bits stop at the nearest bound.
int32_t LogMode(const std::wstring& text) {
    size_t at = text.find_first_not_of(L" \t\r\n");
    if (at == std::wstring::npos) {
        return 0;
    }
    bool negative = false;
    if (text[at] == L'+' || text[at] == L'-') {
        negative = text[at] == L'-';
        ++at;
    }
    int64_t value = 0;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        value = value * 10 + (text[at] - L'0');
        if (value > int64_t{INT32_MAX} + 1) {
            value = int64_t{INT32_MAX} + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The creation function named in the configuration, looked up by its ANSI name of at most 127
// bytes. A name that does not convert exactly is not looked up at all: a stand-in character could
// name another function.
CreateModuleFunction FindCreateFunction(HMODULE library, const std::wstring& function) {
    char name[128] = {};
    BOOL lossy = FALSE;
    const int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, function.c_str(), -1,
                                            name, sizeof name, nullptr, &lossy);
    if (written <= 1 || lossy) {
        return nullptr;
    }
    return reinterpret_cast<CreateModuleFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

bool IsPkgFactory(IModule* module) {
    const wchar_t* id = module ? module->GetInterfaceId() : nullptr;
    return id && wcscmp(id, PkgFactoryInterfaceId) == 0;
}

}  // namespace

int32_t ModContainer::LoadConfigFile(const wchar_t* path) noexcept {
    if (!path) {
        return LoadResult::NoContainer;
    }
    try {
        const std::wstring folder = ConfigFolderOf(path);
        MarkupDocument document;
        if (document.LoadFromFile(path)) {
            return LoadDocument(document, folder);
        }
        ScrambledFile scrambled;
        const std::unique_ptr<ByteBuffer> payload = scrambled.ReadFile(path);
        if (!payload || payload->GetLength() == 0) {
            return LoadResult::NoContainer;
        }
        const std::unique_ptr<ByteBuffer> text(payload->AnsiToUtf16());
        if (!text) {
            return LoadResult::ShutDown;  // the code this failure has always had
        }
        // By length, not by terminator: an odd trailing byte of UTF-16 text is no unit.
        const auto* units = reinterpret_cast<const wchar_t*>(text->GetData());
        const size_t count = text->GetLength() / sizeof(wchar_t);
        const size_t length = std::find(units, units + count, L'\0') - units;
        if (!document.SetDocumentText(units, length)) {
            return LoadResult::NoContainer;
        }
        return LoadDocument(document, folder);
    } catch (...) {
        LogText(LogLevel::Error, L"LoadConfigFile: out of memory");
        return LoadResult::NoContainer;
    }
}

int32_t ModContainer::LoadConfigText(const wchar_t* text) noexcept {
    if (!text) {
        return LoadResult::NoContainer;
    }
    try {
        MarkupDocument document;
        if (!document.SetDocumentText(text)) {
            return LoadResult::NoContainer;
        }
        return LoadDocument(document, HostProgramFolder());
    } catch (...) {
        LogText(LogLevel::Error, L"LoadConfigText: out of memory");
        return LoadResult::NoContainer;
    }
}

int32_t ModContainer::LoadDocument(MarkupDocument& document, const std::wstring& folder) noexcept {
    int32_t result = LoadResult::NoContainer;
    try {
        result = Load(document, folder);
    } catch (const wchar_t*) {
        // The guard cannot take the write side: the calling thread reads the registry (a module
        // loading a configuration from a pass or a notification).
        LogText(LogLevel::Error, L"Load: Lock error");
        return LoadResult::NoContainer;
    } catch (...) {
        LogText(LogLevel::Error, L"Load: out of memory");
        return LoadResult::NoContainer;
    }
    if (result >= 0) {
        try {
            ReadWriteGuard guard(&registry_.Lock(), false, true, true);
            if (registry_.GetState() == ModuleRegistry::StateNew) {
                registry_.SetState(ModuleRegistry::StateLoaded);
            }
        } catch (...) {
            // Loaded or new: the container works the same either way.
        }
    }
    return result;
}

int32_t ModContainer::Load(MarkupDocument& document, const std::wstring& folder) {
    document.RewindAll();
    if (!document.FindElement(L"container")) {
        return LoadResult::NoContainer;
    }
    // Released after the lock: the modules a failed or replacing load lets go of are destroyed
    // with no lock held.
    LoadState load;
    std::vector<CountedRef<IModule>> replaced;
    ModuleList others;

    ReadWriteGuard guard(&registry_.Lock(), false, true, true);
    if (registry_.GetState() == ModuleRegistry::StateShutDown) {
        return LoadResult::ShutDown;
    }
    load.firstLoad = logModule_.load() == nullptr;
    if (load.firstLoad && !MakeLogModule(document)) {
        return LoadResult::NoContainer;
    }
    if (!busFactory_) {
        MakeBusFactory(document);
    }
    if (busFactory_ && !pump_.IsRunning() && !pump_.Start(busFactory_)) {
        Log(LogLevel::Error, L"Can not start the bus pump thread");
    }
    load.system = IsKeyword(Attribute(document, L"system"), L"true");
    load.folder = folder;

    document.EnterElement();
    while (document.FindElement(nullptr)) {
        Outcome outcome = Outcome::Failed;
        try {
            outcome = LoadModule(document, load);
        } catch (const std::bad_alloc&) {
            LogText(LogLevel::Error, L"Out of memory loading a module");
        }
        if (outcome == Outcome::Loaded) {
            ++load.count;
            continue;
        }
        if (outcome == Outcome::PassedOver || (outcome == Outcome::Failed && load.optional)) {
            continue;
        }
        load.count = -(load.count + 1);
        break;
    }
    if (load.count < 0) {
        return load.count + LoadResult::ModuleFailed;
    }

    if (!load.firstLoad) {
        replaced.reserve(load.replacedNames.size());  // nothing may fail once modules leave
        for (const std::wstring& name : load.replacedNames) {
            IModule* old = registry_.Find(name.c_str());
            if (!old) {
                continue;
            }
            old->Stop();
            replaced.push_back(registry_.TakeOut(name.c_str()));
            // At once: NextModule steps without the readers-writer lock.
            registry_.RemoveFromEnumerations(old);
        }
        registry_.CollectCounted(others);
        for (LoadedModule& fresh : load.fresh) {
            if (!registry_.Insert(fresh.name.c_str(), fresh.module.Get())) {
                load.count = -(load.count + 1);
                break;
            }
        }
    }
    guard.Downgrade();
    for (const CountedRef<IModule>& old : replaced) {
        ModuleRegistry::NotifyRemoved(others, old.Get());
    }
    if (load.count < 0) {
        return load.count + LoadResult::ModuleFailed;
    }
    return Passes(load, others);
}

int32_t ModContainer::Passes(LoadState& load, const ModuleList& others) {
    if (load.firstLoad) {
        const int32_t initialised = registry_.Walk(ModuleRegistry::WalkOp::Init);
        if (initialised < 0) {
            return initialised + LoadResult::InitFailed;
        }
        const int32_t started = registry_.Walk(ModuleRegistry::WalkOp::Start);
        if (started < 0) {
            return started + LoadResult::StartFailed;
        }
        return started;
    }
    int32_t k = 0;
    for (LoadedModule& fresh : load.fresh) {
        ++k;
        if (!fresh.module->Init(this)) {
            return -k + LoadResult::InitFailed;
        }
    }
    k = 0;
    for (LoadedModule& fresh : load.fresh) {
        ++k;
        if (!fresh.module->Start()) {
            return -k + LoadResult::StartFailed;
        }
    }
    for (LoadedModule& fresh : load.fresh) {
        registry_.AppendToEnumerations(fresh.module.Get());
        ModuleRegistry::NotifyAdded(others, fresh.module.Get());
    }
    return k;
}

bool ModContainer::MakeLogModule(MarkupDocument& document) {
    const std::wstring log = Attribute(document, L"log");
    ILogModule* module = nullptr;
    if (log.empty() || IsKeyword(log, L"false")) {
        module = NullLogModule::Create();
    } else {
        const std::wstring folder = LogFolderFromUserlog(Attribute(document, L"userlog").c_str());
        module = LogModule::Create(folder.c_str(), LogMode(log));
    }
    if (!module) {
        return false;
    }
    logModule_ = module;
    registry_.RegisterModule(L"LogModule", module);
    return true;
}

void ModContainer::MakeBusFactory(MarkupDocument& document) {
    std::wstring name = Attribute(document, L"msg");
    if (name.empty()) {
        return;
    }
    MsgBusFactory* factory = MsgBusFactory::Create();
    if (!factory) {
        Log(LogLevel::Error, L"Out of memory creating the bus factory:" + name);
        return;
    }
    factory->SetContainer(this);
    busFactory_ = factory;
    busFactoryName_ = std::move(name);
    registry_.RegisterModule(busFactoryName_.c_str(), factory);
}

ModContainer::Outcome ModContainer::LoadModule(MarkupDocument& document, LoadState& load) {
    load.optional = false;
    const std::wstring tag = document.GetTagName(document.GetMainPosition());
    if (tag != L"module") {
        Log(LogLevel::Error, L"Not supported xml element:" + tag);
        return Outcome::PassedOver;
    }
    const std::wstring name = Attribute(document, L"name");
    load.optional = IsKeyword(Attribute(document, L"optional"), L"true");
    if (name.empty()) {
        Log(LogLevel::Error, L"Empty name for module");
        return Outcome::Failed;
    }
    if (load.firstLoad && registry_.Find(name.c_str())) {
        Log(LogLevel::Warn, L"Duplate module in one xml:" + name);
        return Outcome::Failed;
    }
    const std::wstring dll = Attribute(document, L"dll");
    const std::wstring pkg = Attribute(document, L"pkg");
    const std::wstring pkgFactory = Attribute(document, L"pkgfactory");
    std::wstring folder = load.folder;
    if (!pkg.empty() || !pkgFactory.empty()) {
        Outcome failure = Outcome::Failed;
        if (!ResolvePkgFolder(load, name, pkg, pkgFactory, folder, failure)) {
            return failure;
        }
    }

    // Libraries load by absolute path only, from inside their folder.
    const std::wstring path = LibraryPath(folder, dll);
    if (!IsAbsoluteFolder(folder) || !IsInsideFolderName(dll)) {
        Log(LogLevel::Error, L"Refused library path(" + path + L") for:" + name);
        return Outcome::Failed;
    }
    ModuleLibrary library = LoadModuleLibrary(path);
    if (!library) {
        const int32_t error = static_cast<int32_t>(GetLastError());
        const std::wstring line = L"Can not LoadLibrary(" + std::to_wstring(error) + L"):" + path;
        OutputDebugStringW(line.c_str());
        Log(LogLevel::Error, line);
        return Outcome::Failed;
    }
    const std::wstring function = Attribute(document, L"function");
    const CreateModuleFunction create = FindCreateFunction(library.Get(), function);
    if (!create) {
        library.Reset();
        Log(LogLevel::Error, L"Can not Find function(" + function + L") for:" + name);
        return Outcome::Failed;
    }
    // The record owns the library from now on: dropping it frees the library, and it is dropped
    // only after the module that came from the library.
    CountedRef<LoadedModuleDll> record(LoadedModuleDll::Create(std::move(library), name.c_str(), this));
    if (!record) {
        Log(LogLevel::Error, L"Can not Create module for:" + name);
        return Outcome::Failed;
    }
    CountedRef<IModule> module(create());
    if (!module) {
        Log(LogLevel::Error, L"Can not Create module for:" + name);
        return Outcome::Failed;
    }
    OwnedRef<IMarkup> element(Markup::Create(&document));
    const bool configured = element && module->Config(element.Get());
    element.Assign(nullptr);
    if (!configured) {
        module.Reset();
        Log(LogLevel::Error, L"Fail to config module:" + name);
        return Outcome::Failed;
    }
    module->SetLoadedDll(record.Release());

    if (load.firstLoad) {
        return registry_.Insert(name.c_str(), module.Get()) ? Outcome::Loaded : Outcome::Failed;
    }
    // Room first, so that the module and the name it replaces are noted together or not at all.
    load.fresh.reserve(load.fresh.size() + 1);
    load.replacedNames.reserve(load.replacedNames.size() + 1);
    const auto& names = load.replacedNames;
    if (registry_.Find(name.c_str()) && std::find(names.begin(), names.end(), name) == names.end()) {
        Log(LogLevel::Warn, L"New module for (" + name + L")?");
        load.replacedNames.push_back(name);
    }
    load.fresh.push_back(LoadedModule{name, std::move(module)});
    return Outcome::Loaded;
}

bool ModContainer::ResolvePkgFolder(LoadState& load, const std::wstring& name, const std::wstring& pkg,
                                    const std::wstring& pkgFactory, std::wstring& folder,
                                    Outcome& failure) {
    failure = Outcome::Failed;
    // Counted: the factory's Init runs module code that could unregister it.
    CountedRef<IModule> factoryModule;
    if (IModule* found = registry_.Find(pkgFactory.c_str())) {
        TakeRef(found);
        factoryModule.Reset(found);
    }
    if (!IsPkgFactory(factoryModule.Get())) {
        Log(LogLevel::Error, L"Fail to get pkgfactory module for:" + name);
        return false;
    }
    if (!factoryModule->Init(this)) {
        Log(LogLevel::Error, L"Fail to init pkgfactory module:" + pkgFactory);
        failure = Outcome::FailedFatally;
        return false;
    }
    auto* factory = static_cast<IPkgFactory*>(factoryModule.Get());
    const CountedRef<IPkgInfo> info(factory->OpenPkg(pkg.c_str(), load.system));
    const wchar_t* installDir = info ? info->GetInstallDir() : nullptr;
    if (!installDir) {
        Log(LogLevel::Warn, L"Not installed pkg(" + pkg + L") for module(" + name + L")?");
        return false;
    }
    folder = installDir;
    return true;
}
