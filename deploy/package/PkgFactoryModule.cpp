#include "PkgFactoryModule.h"

#include "ILogModule.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IPkgInfo.h"
#include "DocumentText.h"
#include "LockEvents.h"
#include "MarkupText.h"
#include "OwnedPaths.h"
#include "OwnedRef.h"
#include "PkgDigest.h"
#include "PkgInfo.h"
#include "PkgManager.h"
#include "PkgObjectTypes.h"
#include "TextCase.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <new>
#include <vector>

namespace {

struct RootKeyName {
    const wchar_t* name;
    HKEY key;
};

const RootKeyName rootKeys[] = {
    {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKEY_USERS", HKEY_USERS},                 {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
};

// Any text other than the five names selects the local machine.
HKEY RootKeyByName(const std::wstring& name) {
    for (const RootKeyName& root : rootKeys) {
        if (EqualsIgnoringCase(name.c_str(), root.name)) {
            return root.key;
        }
    }
    return HKEY_LOCAL_MACHINE;
}

// The child's text, or its attribute, when the element has that child.
bool ReadChild(IMarkup& element, const wchar_t* child, std::wstring& text) {
    element.RewindChild();
    if (!element.FindChildElement(child)) {
        return false;
    }
    text = TakeText(element.GetChildText());
    return true;
}

void SetWhenNotEmpty(std::wstring& field, const std::wstring& text) {
    if (!text.empty()) {
        field = text;
    }
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An access test for reading that a folder never passes.
bool IsReadableFile(const std::wstring& path) {
    if (!IsFile(path)) {
        return false;
    }
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

bool IsRelative(const std::wstring& path) {
    return path.find(L":\\") == std::wstring::npos;
}

// Threads on which a factory is collecting the packages of the other shared factories. A factory
// asked for its list on such a thread answers with its own packages only, so that two or more
// shared factories never ask each other back without end. One set for every factory of this
// library, whatever their container.
class SharedListScope {
public:
    SharedListScope() : thread_(GetCurrentThreadId()) {
        std::lock_guard<std::mutex> hold(lock_);
        threads_.push_back(thread_);
    }
    ~SharedListScope() {
        std::lock_guard<std::mutex> hold(lock_);
        threads_.erase(std::find(threads_.begin(), threads_.end(), thread_));
    }
    SharedListScope(const SharedListScope&) = delete;
    SharedListScope& operator=(const SharedListScope&) = delete;

    static bool Active() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::find(threads_.begin(), threads_.end(), GetCurrentThreadId()) != threads_.end();
    }

private:
    static std::mutex lock_;
    static std::vector<DWORD> threads_;  // guarded by lock_
    DWORD thread_;
};

std::mutex SharedListScope::lock_;
std::vector<DWORD> SharedListScope::threads_;

// Calls the function with every other module of the container that is a shared package factory,
// holding a count on it during the call.
void ForEachOtherSharedFactory(IModContainer* container, IModule* self,
                               const std::function<void(IPkgFactory&)>& call) noexcept {
    if (!container) {
        return;
    }
    void* cursor = nullptr;
    do {
        IModule* module = container->NextModule(&cursor);
        if (!module || module == self) {
            continue;
        }
        TakeRef(module);
        const CountedRef<IModule> held(module);
        if (!IsPkgFactoryModule(module)) {
            continue;
        }
        auto& factory = *static_cast<IPkgFactory*>(module);
        if (!factory.IsShared()) {
            continue;
        }
        try {
            call(factory);
        } catch (const std::bad_alloc&) {
            // This factory's part is left out; the walk goes on so that it ends.
        }
    } while (cursor);
}

}  // namespace

bool IsPkgFactoryModule(IModule* module) noexcept {
    const wchar_t* id = module ? module->GetInterfaceId() : nullptr;
    return id && std::wcsstr(id, PkgFactoryInterfaceId);
}

PkgFactoryModule* PkgFactoryModule::Create() noexcept {
    try {
        return new PkgFactoryModule();
    } catch (...) {
        return nullptr;
    }
}

PkgFactoryModule::~PkgFactoryModule() {
    // No watcher runs any more (it holds a reference); E1 and the thread handle close with their
    // owners. A factory that never stopped must not leave the bus calling a listener that is gone.
    if (msgBus_ && subscribed_) {
        msgBus_->Unsubscribe(subscription_);
    }
    msgBus_.Reset();
}

bool PkgFactoryModule::Config(IMarkup* element) noexcept {
    if (!ModuleBase<IPkgFactory>::Config(element)) {
        return false;
    }
    try {
        pkgFactory_ = TakeText(element->GetAttribute(L"pkgfactory"));
        std::wstring text;
        if (ReadChild(*element, L"product", text)) {
            product_ = text;
        }
        if (ReadChild(*element, L"DefaultManageFile", text) && !text.empty()) {
            SetManageFile(text);
        }
        if (ReadChild(*element, L"RegeditPath", text)) {
            SetWhenNotEmpty(registryPath_, text);
            const std::wstring root = TakeText(element->GetChildAttribute(L"RootKey"));
            if (!root.empty()) {
                rootKey_ = RootKeyByName(root);
            }
        }
        element->RewindChild();
        if (element->FindChildElement(L"LockEventName")) {
            SetWhenNotEmpty(e1Name_, TakeText(element->GetChildAttribute(L"E1")));
            SetWhenNotEmpty(e2Name_, TakeText(element->GetChildAttribute(L"E2")));
        }
        if (ReadChild(*element, L"MsgBusModuleName", text)) {
            SetWhenNotEmpty(busModuleName_, text);
        }
        element->RewindChild();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PkgFactoryModule::Start() noexcept {
    try {
        ResolveManageFile();
        RemoveSaveLeftovers();
        if (!ManageFile().empty()) {
            ComputeDigest();
        }
    } catch (const std::bad_alloc&) {
        // The digest stays empty; the factory still starts.
    }
    IModContainer* container = GetContainer();
    CountedRef<IMsgBus> bus;
    {
        const CountedRef<IModule> busFactory(container ? container->GetModule(busModuleName_.c_str())
                                                       : nullptr);
        if (busFactory) {
            bus.Reset(static_cast<IMsgBusFactory*>(busFactory.Get())->GetBus(nullptr));
        }
    }
    if (!bus) {
        if (ILogModule* log = Log()) {
            log->Error(L"get m_pMsgBus fail...");
        }
        return false;
    }
    IMsgBus* subscribedBus = bus.Get();
    {
        std::lock_guard<std::mutex> hold(lockEvents_);
        msgBus_ = std::move(bus);
    }
    subscribed_ = subscribedBus->Subscribe(&listener_, &subscription_);
    if (!subscribed_) {
        if (ILogModule* log = Log()) {
            log->Error(L"m_pMsgBus Subscribe fail...this:0x%Ix", reinterpret_cast<uintptr_t>(this));
        }
        ReleaseBus();
        return false;
    }
    if (!StartLockEvent1()) {
        if (ILogModule* log = Log()) {
            log->Error(L"StartLockEvent1 fail...");
        }
        ReleaseBus();
        return false;
    }
    return true;
}

void PkgFactoryModule::Stop() noexcept {
    requestSent_ = true;
    // Without its bus the factory arms nothing more and the watcher posts nothing more.
    CountedRef<IMsgBus> bus;
    {
        std::lock_guard<std::mutex> hold(lockEvents_);
        bus = std::move(msgBus_);
    }
    StopLockEvent1(true);
    // Wakes a locker waiting for the running instance to go; E1 is closed before.
    if (const UniqueHandle e2 = OpenLockEvent(e2Name_.c_str())) {
        SetEvent(e2.Get());
    }
    if (bus && subscribed_) {
        bus->Unsubscribe(subscription_);
        subscribed_ = false;
    }
}

void PkgFactoryModule::ReleaseBus() noexcept {
    CountedRef<IMsgBus> bus;
    {
        std::lock_guard<std::mutex> hold(lockEvents_);
        bus = std::move(msgBus_);
    }
    if (bus && subscribed_) {
        bus->Unsubscribe(subscription_);
    }
    subscribed_ = false;
}

int32_t PkgFactoryModule::Listener::OnMessage(const wchar_t*, const wchar_t* key, const wchar_t* value) {
    owner_.OnLockMessage(key, value);
    return 0;
}

std::wstring PkgFactoryModule::GetDllFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&PkgFactoryModule::GetDllFolder), &self)) {
        return std::wstring();
    }
    // Never cut: a cut folder would name another one.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(self, &path[0], size);
        if (length == 0) {
            return std::wstring();
        }
        if (length < size) {
            path.resize(length);
            break;
        }
        if (size >= 65536) {
            return std::wstring();
        }
        path.resize(size * 2);
    }
    path.erase(path.find_last_of(L'\\') + 1);
    return path;
}

IMarkup* PkgFactoryModule::NewDocument() noexcept {
    IModContainer* container = GetContainer();
    return container ? container->CreateDocument() : nullptr;
}

ILogModule* PkgFactoryModule::Log() const noexcept {
    return static_cast<ILogModule*>(GetLogModule());
}

std::wstring PkgFactoryModule::ManageFile() const {
    std::lock_guard<std::mutex> hold(stateLock_);
    return manageFile_;
}

void PkgFactoryModule::SetManageFile(const std::wstring& path) {
    std::wstring copy = path;
    std::lock_guard<std::mutex> hold(stateLock_);
    manageFile_.swap(copy);
}

void PkgFactoryModule::SetDigest(const std::wstring& digest) {
    std::lock_guard<std::mutex> hold(stateLock_);
    const size_t length = digest.size() < 32 ? digest.size() : 32;
    digest.copy(digest_, length);
    digest_[length] = L'\0';
}

void PkgFactoryModule::ResolveManageFile() {
    const std::wstring path = ManageFile();
    // An empty path stays empty: the first commit with an install folder makes the file there.
    if (path.empty() || !IsRelative(path)) {
        return;
    }
    const std::wstring beside = GetDllFolder() + path;
    if (beside.size() < MAX_PATH && IsReadableFile(beside)) {
        SetManageFile(beside);
        return;
    }
    const CountedRef<IPkgInfo> product(OpenPkg(product_.c_str(), false));
    const wchar_t* installDir = product ? product->GetInstallDir() : nullptr;
    if (!installDir) {
        return;
    }
    const std::wstring installed = std::wstring(installDir) + L"\\" + path;
    if (installed.size() < MAX_PATH) {
        SetManageFile(installed);
    }
}

void PkgFactoryModule::RemoveSaveLeftovers() {
    const std::wstring path = ManageFile();
    if (path.empty()) {
        return;
    }
    for (const std::wstring& leftover : SaveLeftoversOf(path)) {
        // "<name>.<process>-<tick>.tmp": a save of a running process may still be writing it.
        const size_t dot = leftover.find_last_of(L'.', leftover.rfind(L'-'));
        const DWORD process = static_cast<DWORD>(std::wcstoul(leftover.c_str() + dot + 1, nullptr, 10));
        if (process != GetCurrentProcessId()) {
            const UniqueHandle running(OpenProcess(SYNCHRONIZE, FALSE, process));
            if (running && WaitForSingleObject(running.Get(), 0) == WAIT_TIMEOUT) {
                continue;
            }
        }
        DeleteFileW(leftover.c_str());
    }
}

bool PkgFactoryModule::ComputeDigest() noexcept {
    std::wstring digest;
    try {
        OwnedRef<IMarkup> document(NewDocument());
        const std::wstring path = ManageFile();
        if (document && !path.empty() && document->LoadFromFile(path.c_str()) &&
            document->IsWellFormed()) {
            const std::wstring own = CleanTextDigest(DocumentText(*document.Get()));
            if (!own.empty()) {
                FactoryDigest folded(own);
                ForEachOtherSharedFactory(GetContainer(), this, [&folded](IPkgFactory& other) {
                    folded.Fold(other.GetDigest());
                });
                digest = folded.Finish();
            }
        }
    } catch (const std::bad_alloc&) {
        digest.clear();
    }
    SetDigest(digest);
    return !digest.empty();
}

std::wstring PkgFactoryModule::ListFilePath(const wchar_t* file) const {
    std::wstring path = *file ? std::wstring(file) : ManageFile();
    if (path.find(L':') == std::wstring::npos) {
        path = GetDllFolder() + path;
        // Refused rather than cut: a cut path would name another file.
        if (path.size() >= MAX_PATH) {
            return std::wstring();
        }
    }
    return IsFile(path) ? path : std::wstring();
}

int32_t PkgFactoryModule::OpenPkgList(IPkgManager** list, const wchar_t* file) noexcept {
    if (!list) {
        return -1;
    }
    *list = nullptr;
    try {
        if (!file) {
            *list = PkgManager::Create(this, nullptr);
            return *list ? 0 : -1;
        }
        const std::wstring path = ListFilePath(file);
        if (path.empty()) {
            return -2;
        }
        CountedRef<PkgManager> opened(PkgManager::Create(this, nullptr));
        if (!opened) {
            return -1;
        }
        // An empty text names the manage file: only the installed packages are listed.
        if (!opened->LoadFile(path.c_str(), *file ? 0 : 1)) {
            return -3;
        }
        AddSharedPackages(*opened.Get(), file);
        *list = opened.Release();
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

void PkgFactoryModule::AddSharedPackages(PkgManager& list, const wchar_t* file) noexcept {
    if (SharedListScope::Active()) {
        return;  // answering another factory: its own packages only
    }
    try {
        const SharedListScope scope;
        ForEachOtherSharedFactory(GetContainer(), this, [this, &list, file](IPkgFactory& other) {
            IPkgManager* opened = nullptr;
            if (other.OpenPkgList(&opened, file) != 0 || !opened) {
                return;  // another factory's failing list is skipped
            }
            const CountedRef<IPkgManager> otherList(opened);
            IPkgInfo** packages = nullptr;
            const int32_t count = otherList->GetPackages(&packages);
            for (int32_t i = 0; i < count; ++i) {
                list.AddProxy(PkgInfoProxy::Create(this, packages[i], otherList.Get()));
            }
        });
    } catch (const std::bad_alloc&) {
        // The scope could not be recorded: the list keeps this factory's packages only.
    }
}

int32_t PkgFactoryModule::NewPkgManager(const wchar_t* name, IPkgManager** list) noexcept {
    if (!list) {
        return -1;
    }
    *list = PkgManager::Create(this, name);
    return *list ? 0 : -1;
}

IPkgObject* PkgFactoryModule::CreateObject(const wchar_t* typeName) noexcept {
    return CreatePkgObject(typeName);
}

IMsgBus* PkgFactoryModule::GetMsgBus() noexcept {
    return TakeBusRef().Release();
}

// Export of Deploy.dll (ordinal 4): a new package factory with count 1, as IModule; null when
// memory runs out.
extern "C" IModule* CreatePkgFactoryModule() noexcept {
    return PkgFactoryModule::Create();
}
