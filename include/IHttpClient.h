// The HTTP client module, registered in the container as "HttpClientModule": connections to a web
// server, GET requests for byte ranges of a resource and the bodies they bring.
#pragma once

#include "IModule.h"
#include "RefObject.h"

#include <cstdint>

// One request for one resource. A counted object (RefObject).
class IHttpRequest : public RefObject {
public:
    // slot 0: Destroy
    virtual int32_t RequestReserved1() = 0;  // 1: not offered, -1
    // The length of the whole resource, asked without its body. False for a status other than 200
    // or 206, a missing or malformed length, or a failed exchange.
    virtual bool QueryContentLength(uint32_t* length) = 0;  // 2
    // The byte range [start, end) of the next Send (end exclusive).
    virtual void SetRange(uint32_t start, uint32_t end) = 0;  // 3
    // Sends the request for the range set last. True once the server has answered with exactly
    // that range (206 and its Content-Range); the body then comes through Read. No body is sent
    // with a GET: (null, 0).
    virtual bool Send(const void* body, uint32_t length) = 0;  // 4
    virtual int32_t RequestReserved5() = 0;  // 5: not offered, -1
    // Up to *inOut bytes of the range's body into the buffer; *inOut receives the count, which is
    // also the result: 0 at the range's end, negative (count 0) when the connection closed early,
    // on a socket error, after a stall longer than the module's bounded wait or without a Send.
    virtual int32_t Read(void* buffer, uint32_t* inOut) = 0;  // 6

protected:
    ~IHttpRequest() = default;
};

// A server and port. A counted object (RefObject).
class IHttpConnection : public RefObject {
public:
    // slot 0: Destroy
    // Verb "GET" only; the object path is the path and query of the URL. Counted for the caller,
    // or null.
    virtual IHttpRequest* OpenRequest(const wchar_t* verb, const wchar_t* objectPath, uint32_t flags) = 0;  // 1

protected:
    ~IHttpConnection() = default;
};

// The module. Slots 14 to 24 are kept free for operations no caller uses; they return -1.
class IHttpClient : public IModule {
public:
    // slots 0 to 13: IModule
    virtual int32_t ClientReserved14() = 0;  // 14
    virtual int32_t ClientReserved15() = 0;  // 15
    virtual int32_t ClientReserved16() = 0;  // 16
    virtual int32_t ClientReserved17() = 0;  // 17
    virtual int32_t ClientReserved18() = 0;  // 18
    virtual int32_t ClientReserved19() = 0;  // 19
    virtual int32_t ClientReserved20() = 0;  // 20
    virtual int32_t ClientReserved21() = 0;  // 21
    virtual int32_t ClientReserved22() = 0;  // 22
    virtual int32_t ClientReserved23() = 0;  // 23
    virtual int32_t ClientReserved24() = 0;  // 24
    // A connection to the server (a host name or an IPv4 address) and port; counted for the
    // caller, or null when the name cannot be resolved. No socket is opened before a request needs
    // one.
    virtual IHttpConnection* Connect(const wchar_t* server, uint16_t port) = 0;  // 25

protected:
    ~IHttpClient() = default;
};
