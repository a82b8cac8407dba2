#include "FetcherTestSupport.h"

#include "FetcherDefaults.h"
#include "TestProcess.h"
#include "UniqueHandle.h"

#include <wincrypt.h>


namespace {

// The parent of the settings key, removed again if the tests made it.
std::wstring ParentKey() {
    const std::wstring key = FetcherSettingsKey;
    return key.substr(0, key.find_last_of(L'\\'));
}

}  // namespace

SettingsOverride::SettingsOverride() {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, FetcherSettingsKey, 0, nullptr, 0,
                    KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
}

SettingsOverride::~SettingsOverride() {
    if (key_) {
        RegCloseKey(key_);
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, FetcherSettingsKey, KEY_WOW64_64KEY, 0);
    // Fails, as it should, while the parent still holds keys of someone else's.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, ParentKey().c_str(), KEY_WOW64_64KEY, 0);
}

bool SettingsOverride::SetText(const wchar_t* name, const std::wstring& value) {
    return key_ && RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
                       ERROR_SUCCESS;
}

bool SettingsOverride::SetDword(const wchar_t* name, DWORD value) {
    return key_ && RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                  sizeof value) == ERROR_SUCCESS;
}

bool SettingsOverride::PointAt(unsigned short port, const std::wstring& publisher) {
    return SetText(L"Server", L"127.0.0.1") && SetDword(L"Port", port) &&
           (publisher.empty() || SetText(L"Publisher", publisher));
}

namespace {

// The registry store itself, not the system store over it: Wine's system store takes a deletion
// without ever writing it back. The store is opened and closed for each change: a registry store
// writes its changes back only when it closes, and a certificate context taken from it would keep
// it open.
HCERTSTORE OpenMachineRoot() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE,
                         L"Root");
}

}  // namespace

TrustedRootCertificate::TrustedRootCertificate(const std::string& der) : der_(der) {
    const HCERTSTORE store = OpenMachineRoot();
    if (!store) {
        return;
    }
    added_ = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                              reinterpret_cast<const BYTE*>(der.data()),
                                              static_cast<DWORD>(der.size()),
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
    CertCloseStore(store, 0);
}

TrustedRootCertificate::~TrustedRootCertificate() { Remove(); }

namespace {

// The store's copy of the certificate, or null.
PCCERT_CONTEXT FindIn(HCERTSTORE store, const std::string& der) {
    const PCCERT_CONTEXT wanted = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
    if (!wanted) {
        return nullptr;
    }
    const PCCERT_CONTEXT found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
    CertFreeCertificateContext(wanted);
    return found;
}

}  // namespace

bool TrustedRootCertificate::Remove() {
    if (!added_) {
        return true;
    }
    HCERTSTORE store = OpenMachineRoot();
    if (!store) {
        return false;
    }
    if (const PCCERT_CONTEXT found = FindIn(store, der_)) {
        CertDeleteCertificateFromStore(found);  // frees `found` too
    }
    CertCloseStore(store, 0);
    // Gone only if a store opened afresh no longer has it.
    store = OpenMachineRoot();
    const PCCERT_CONTEXT left = store ? FindIn(store, der_) : nullptr;
    if (left) {
        CertFreeCertificateContext(left);
    }
    if (store) {
        CertCloseStore(store, 0);
    }
    added_ = left != nullptr;
    return !added_;
}

ProgramRun RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD boundMs) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        run.standardError = "cannot make a pipe";
        return run;
    }
    UniqueHandle reader(readEnd);
    UniqueHandle writer(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                       OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.Get();
    startup.hStdOutput = nul.Get();
    startup.hStdError = writer.Get();
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    if (!StartTestProcess(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process)) {
        run.standardError = "CreateProcessW of the program failed, error " + std::to_string(GetLastError());
        return run;
    }
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    writer.Reset();
    run.ended = WaitForSingleObject(child.Get(), boundMs) == WAIT_OBJECT_0;
    if (!run.ended) {
        TerminateProcess(child.Get(), 99);
        WaitForSingleObject(child.Get(), INFINITE);
    }
    // Only what is in the pipe once the program has ended: processes that Wine starts on the
    // program's behalf may keep the writing end open, so the end of the pipe may never come. The
    // fetcher writes a few hundred bytes at most, far less than the pipe holds.
    DWORD available = 0;
    while (PeekNamedPipe(reader.Get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(reader.Get(), buffer, sizeof buffer, &read, nullptr) || read == 0) {
            break;
        }
        run.standardError.append(buffer, read);
    }
    GetExitCodeProcess(child.Get(), &run.exitCode);
    return run;
}
