#include "SetupSignature.h"

#include "FetcherText.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <vector>

namespace {

std::wstring Hex(DWORD code) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return text;
}

std::wstring Refusal(const wchar_t* step, DWORD code) {
    std::wstring text = std::wstring(step) + L" refused the signature (" + Hex(code);
    const std::wstring reason = SystemErrorText(code);
    if (reason.rfind(L"error ", 0) != 0) {
        text += L" " + reason;
    }
    return text + L")";
}

// The verification state WinVerifyTrust keeps between its verify and close calls.
class TrustState {
public:
    TrustState(HANDLE file, const std::wstring& path) {
        fileInfo_.cbStruct = sizeof fileInfo_;
        fileInfo_.pcwszFilePath = path.c_str();
        fileInfo_.hFile = file;
        data_.cbStruct = sizeof data_;
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_NONE;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &fileInfo_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        data_.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    }
    ~TrustState() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        WinVerifyTrust(NoUser(), &action, &data_);
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;

    LONG Verify() {
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        return WinVerifyTrust(NoUser(), &action, &data_);
    }

    // The chain built for the first signer, or null.
    PCCERT_CHAIN_CONTEXT SignerChain() const {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer =
            provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        return signer ? signer->pChainContext : nullptr;
    }

private:
    static HWND NoUser() { return static_cast<HWND>(INVALID_HANDLE_VALUE); }

    WINTRUST_FILE_INFO fileInfo_{};
    WINTRUST_DATA data_{};
};

std::wstring SubjectName(PCCERT_CONTEXT certificate) {
    const DWORD size =
        CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    std::vector<wchar_t> name(size ? size : 1, L'\0');
    CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
    return name.data();
}

}  // namespace

std::wstring CheckSetupSignature(HANDLE file, const std::wstring& path, const std::wstring& publisher) {
    TrustState state(file, path);
    const LONG trust = state.Verify();
    if (trust != ERROR_SUCCESS) {
        return Refusal(L"WinVerifyTrust", static_cast<DWORD>(trust));
    }
    // WinVerifyTrust alone does not insist on a trusted root everywhere; the chain policy does.
    const PCCERT_CHAIN_CONTEXT chain = state.SignerChain();
    if (!chain || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
        return L"the signature names no signer certificate chain";
    }
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy, &status)) {
        return Refusal(L"the Authenticode chain policy", GetLastError());
    }
    if (status.dwError != ERROR_SUCCESS) {
        return Refusal(L"the Authenticode chain policy", status.dwError);
    }
    const std::wstring signer = SubjectName(chain->rgpChain[0]->rgpElement[0]->pCertContext);
    if (signer != publisher) {
        return L"the signer is \"" + signer + L"\", not \"" + publisher + L"\"";
    }
    return {};
}
