// A package's COM server as the installers see it: its entries really register and remove a class
// (InprocServer32 naming the DLL) and the class can be created. Built twice: the second build's
// entries all fail with SELFREG_E_CLASS, as do those of any copy whose name starts with "fail".
// Each entry leaves its name in the process's environment variable ComStandInLastEntry, so a test
// can tell which one the loading process called.
#include "ComServerStandIn.h"

#include <objbase.h>
#include <olectl.h>

namespace {

HMODULE self = nullptr;
LONG objects = 0;

std::wstring ModulePath() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(self, path, MAX_PATH);
    return path;
}

std::wstring FileName() {
    const std::wstring path = ModulePath();
    return path.substr(path.find_last_of(L'\\') + 1);
}

// Creates only more of itself: the tests need an object of the class, nothing more.
class Object final : public IClassFactory {
public:
    Object() { InterlockedIncrement(&objects); }
    virtual ~Object() { InterlockedDecrement(&objects); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&count_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = InterlockedDecrement(&count_);
        if (count == 0) {
            delete this;
        }
        return count;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) {
            return CLASS_E_NOAGGREGATION;
        }
        Object* object = new Object;
        const HRESULT result = object->QueryInterface(iid, out);
        object->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    LONG count_ = 1;
};

bool Refuses() {
#ifdef STAND_IN_FAILS
    return true;
#else
    return _wcsnicmp(FileName().c_str(), L"fail", 4) == 0;
#endif
}

HRESULT Register(const wchar_t* entry) {
    SetEnvironmentVariableW(L"ComStandInLastEntry", entry);
    if (Refuses()) {
        return SELFREG_E_CLASS;
    }
    const std::wstring key = StandInClassKey(FileName());
    const std::wstring server = key + L"\\InprocServer32";
    const std::wstring path = ModulePath();
    const wchar_t model[] = L"Both";
    const bool ok =
        RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, entry,
                        static_cast<DWORD>((wcslen(entry) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
        RegSetKeyValueW(HKEY_CLASSES_ROOT, server.c_str(), nullptr, REG_SZ, path.c_str(),
                        static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
        RegSetKeyValueW(HKEY_CLASSES_ROOT, server.c_str(), L"ThreadingModel", REG_SZ, model,
                        sizeof model) == ERROR_SUCCESS;
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT Unregister(const wchar_t* entry) {
    SetEnvironmentVariableW(L"ComStandInLastEntry", entry);
    if (Refuses()) {
        return SELFREG_E_CLASS;
    }
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, StandInClassKey(FileName()).c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return objects == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID id, REFIID iid, void** out) {
    if (id != StandInClassId(FileName())) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    Object* factory = new Object;
    const HRESULT result = factory->QueryInterface(iid, out);
    factory->Release();
    return result;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    return Register(L"DllRegisterServer");
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return Unregister(L"DllUnregisterServer");
}

// The second-named pair a reg.ini line can name in its fields 2 and 3.
extern "C" HRESULT STDAPICALLTYPE CustomRegister() {
    return Register(L"CustomRegister");
}

extern "C" HRESULT STDAPICALLTYPE CustomUnregister() {
    return Unregister(L"CustomUnregister");
}
