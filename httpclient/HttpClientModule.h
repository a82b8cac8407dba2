// The module "HttpClientModule": plain HTTP/1.1 over Winsock with keep-alive, for fetching byte
// ranges of a resource.
#pragma once

#include "IHttpClient.h"
#include "ModuleBase.h"

#include <cstdint>

// Configuration (the module element's children): `StallTimeout`, the longest wait in milliseconds
// for a connection or for the next bytes of a response (30,000 by default).
class HttpClientModule final : public ModuleBase<IHttpClient> {
public:
    bool Config(IMarkup* element) noexcept override;

    int32_t ClientReserved14() noexcept override { return -1; }
    int32_t ClientReserved15() noexcept override { return -1; }
    int32_t ClientReserved16() noexcept override { return -1; }
    int32_t ClientReserved17() noexcept override { return -1; }
    int32_t ClientReserved18() noexcept override { return -1; }
    int32_t ClientReserved19() noexcept override { return -1; }
    int32_t ClientReserved20() noexcept override { return -1; }
    int32_t ClientReserved21() noexcept override { return -1; }
    int32_t ClientReserved22() noexcept override { return -1; }
    int32_t ClientReserved23() noexcept override { return -1; }
    int32_t ClientReserved24() noexcept override { return -1; }
    IHttpConnection* Connect(const wchar_t* server, uint16_t port) noexcept override;

    uint32_t StallTimeout() const noexcept { return stallTimeout_; }

private:
    ~HttpClientModule() override = default;

    uint32_t stallTimeout_ = 30000;  // written by Config before any connection exists
};

extern "C" IModule* CreateHttpClientModule() noexcept;
