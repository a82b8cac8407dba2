#include "HttpClientModule.h"

#include "HttpConnection.h"
#include "IMarkup.h"
#include "OwnedRef.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace {

// The number of a child element's text: digits only, at most 9 of them; false otherwise.
bool ReadNumberChild(IMarkup& element, const wchar_t* name, uint32_t& value) {
    element.RewindChild();
    if (!element.FindChildElement(name)) {
        return false;
    }
    OwnedRef<IMarkupString> text(element.GetChildText());
    element.RewindChild();
    const wchar_t* digits = text && text->GetString() ? text->GetString() : L"";
    const size_t length = std::wcslen(digits);
    if (length == 0 || length > 9) {
        return false;
    }
    uint32_t number = 0;
    for (size_t i = 0; i < length; ++i) {
        if (digits[i] < L'0' || digits[i] > L'9') {
            return false;
        }
        number = number * 10 + static_cast<uint32_t>(digits[i] - L'0');
    }
    value = number;
    return true;
}

}  // namespace

bool HttpClientModule::Config(IMarkup* element) noexcept {
    if (!ModuleBase<IHttpClient>::Config(element)) {
        return false;
    }
    uint32_t timeout = 0;
    if (ReadNumberChild(*element, L"StallTimeout", timeout) && timeout > 0) {
        stallTimeout_ = timeout;
    }
    return true;
}

IHttpConnection* HttpClientModule::Connect(const wchar_t* server, uint16_t port) noexcept {
    if (!server || !*server || port == 0) {
        return nullptr;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return nullptr;
    }
    IHttpConnection* connection = nullptr;
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* found = nullptr;
    const std::wstring service = std::to_wstring(port);
    if (GetAddrInfoW(server, service.c_str(), &hints, &found) == 0 && found) {
        try {
            sockaddr_storage address{};
            std::memcpy(&address, found->ai_addr, found->ai_addrlen);
            std::string host;
            for (const wchar_t* c = server; *c; ++c) {
                host += static_cast<char>(*c);  // resolved, so plain ASCII
            }
            host += ":" + std::to_string(port);
            connection = new HttpConnection(this, address, static_cast<int>(found->ai_addrlen), std::move(host));
        } catch (const std::bad_alloc&) {
            connection = nullptr;
        }
    }
    if (found) {
        FreeAddrInfoW(found);
    }
    WSACleanup();
    return connection;
}

extern "C" IModule* CreateHttpClientModule() noexcept {
    return new (std::nothrow) HttpClientModule();
}
