// The HTTP client module loaded by a Tessel container from its configuration, against the range
// server that the test's command starts: ranges, the rules a ranged answer must keep, servers that
// lie, drop or stall, and the response head reader.
#include "CountedRef.h"
#include "HttpResponse.h"
#include "IHttpClient.h"
#include "IModContainer.h"
#include "ModuleLibrary.h"
#include "ProgramFolder.h"
#include "RangeServer.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::string TestData(size_t size) {
    std::string data(size, '\0');
    uint32_t state = 12345;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        tessel_.Reset(LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str()));
        ASSERT_TRUE(tessel_);
        auto create = reinterpret_cast<IModContainer* (*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(tessel_.Get(), "CreateModContainer")));
        ASSERT_NE(create, nullptr);
        ASSERT_TRUE(CopyFileW(BesideThisProgram(L"HttpClientModule.dll").c_str(),
                              (folder / L"HttpClientModule.dll").c_str(), FALSE));
        const std::string xml =
            "<container log=\"0\" msg=\"MsgBusFactory\">\r\n"
            "<module name=\"HttpClientModule\" dll=\"HttpClientModule\" function=\"CreateHttpClientModule\">"
            "<StallTimeout>1500</StallTimeout></module>\r\n</container>\r\n";
        WriteBytes(folder / L"deploy.xml", xml);
        wchar_t current[MAX_PATH];
        savedFolder_.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
        SetCurrentDirectoryW(folder.Path().c_str());  // log files of log="0"
        container_ = create();
        ASSERT_NE(container_, nullptr);
        ASSERT_GE(container_->LoadConfigFile((folder / L"deploy.xml").c_str()), 0);
        client_.Reset(static_cast<IHttpClient*>(container_->GetModule(L"HttpClientModule")));
        ASSERT_TRUE(client_);
        data_ = TestData(100000);
        WriteBytes(served_.File(L"data.bin"), data_);
    }
    void TearDown() override {
        client_.Reset();
        if (container_) {
            EXPECT_TRUE(container_->Shutdown());
        }
        SetCurrentDirectoryW(savedFolder_.c_str());
    }

    // A request for the served file with these faults, on a new connection.
    CountedRef<IHttpRequest> Request(const std::wstring& faults = L"", uint16_t port = 0) {
        CountedRef<IHttpConnection> connection(client_->Connect(L"127.0.0.1", port ? port : served_.Port()));
        EXPECT_TRUE(connection);
        if (!connection) {
            return CountedRef<IHttpRequest>();
        }
        return CountedRef<IHttpRequest>(
            connection->OpenRequest(L"GET", served_.ObjectPath(L"data.bin", faults).c_str(), 0));
    }

    // Reads in pieces of `piece` bytes until Read gives 0 or fails; the last result in *last.
    static std::string ReadAll(IHttpRequest& request, uint32_t piece, int32_t* last) {
        std::string bytes;
        std::vector<char> buffer(piece);
        for (;;) {
            uint32_t count = piece;
            *last = request.Read(buffer.data(), &count);
            if (*last <= 0) {
                EXPECT_EQ(count, 0u);
                return bytes;
            }
            EXPECT_EQ(static_cast<uint32_t>(*last), count);
            bytes.append(buffer.data(), count);
        }
    }

    TempFolder folder;
    ServedFolder served_;
    CountedRef<IHttpClient> client_;
    std::string data_;

private:
    ModuleLibrary tessel_;
    IModContainer* container_ = nullptr;
    std::wstring savedFolder_;
};

TEST_F(HttpClientTest, ContentLengthAndRanges) {
    CountedRef<IHttpRequest> request = Request();
    ASSERT_TRUE(request);
    uint32_t length = 0;
    ASSERT_TRUE(request->QueryContentLength(&length));
    EXPECT_EQ(length, data_.size());

    struct Range {
        uint32_t start, end, piece;
    };
    // Adjoining ranges, a jump forward, a jump back, the last bytes, reads of odd sizes.
    const Range ranges[] = {{0, 512, 100},        {512, 10752, 10240}, {10752, 10753, 7},
                            {50000, 60000, 4096}, {20, 30, 1},         {99990, 100000, 10240}};
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.start);
        request->SetRange(range.start, range.end);
        ASSERT_TRUE(request->Send(nullptr, 0));
        int32_t last = 1;
        EXPECT_EQ(ReadAll(*request.Get(), range.piece, &last), data_.substr(range.start, range.end - range.start));
        EXPECT_EQ(last, 0) << "the range's end";
    }
    // One HEAD; the adjoining ranges came from one response.
    const std::vector<LoggedRequest> log = served_.Requests();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].method, "HEAD");
    const char* starts[] = {"bytes=0-", "bytes=50000-", "bytes=20-", "bytes=99990-"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i + 1].method, "GET");
        EXPECT_EQ(log[i + 1].range, starts[i]);
    }
}

TEST_F(HttpClientTest, RangesBeyondTheResourceOrEmptyAreRefused) {
    CountedRef<IHttpRequest> request = Request();
    uint32_t length = 0;
    ASSERT_TRUE(request->QueryContentLength(&length));
    for (auto range : {std::make_pair(99999u, 100001u), std::make_pair(10u, 10u), std::make_pair(20u, 10u)}) {
        request->SetRange(range.first, range.second);
        EXPECT_FALSE(request->Send(nullptr, 0));
        char byte;
        uint32_t count = 1;
        EXPECT_LT(request->Read(&byte, &count), 0) << "no range was sent";
    }
}

// A ranged answer must be 206 with a Content-Range at the asked start and the queried total and a
// Content-Length that agrees; anything else makes Send false.
TEST_F(HttpClientTest, AnswersThatBreakTheRangeRulesFailSend) {
    for (const wchar_t* faults : {L"norange", L"badstart", L"badtotal", L"badlength", L"redirect", L"bighead"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(faults)));
        CountedRef<IHttpRequest> request = Request(faults);
        uint32_t length = 0;
        ASSERT_TRUE(request->QueryContentLength(&length) || std::wstring(faults) == L"redirect" ||
                    std::wstring(faults) == L"bighead");
        request->SetRange(100, 200);
        EXPECT_FALSE(request->Send(nullptr, 0));
    }
}

TEST_F(HttpClientTest, ErrorStatusesAndAClosedPortFailTheLengthQuery) {
    for (const wchar_t* faults : {L"404", L"500", L"redirect"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(faults)));
        CountedRef<IHttpRequest> request = Request(faults);
        uint32_t length = 77;
        EXPECT_FALSE(request->QueryContentLength(&length));
        EXPECT_EQ(length, 77u);
        request->SetRange(0, 10);
        EXPECT_FALSE(request->Send(nullptr, 0));
    }
    // A port nobody listens on: the server's own port, once the socket is gone, is not reliable;
    // a fresh socket bound and closed gives a free one.
    SOCKET probe = INVALID_SOCKET;
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    closesocket(probe);
    WSACleanup();
    CountedRef<IHttpRequest> closed = Request(L"", ntohs(address.sin_port));
    ASSERT_TRUE(closed);
    uint32_t length = 0;
    EXPECT_FALSE(closed->QueryContentLength(&length));
}

TEST_F(HttpClientTest, ADroppedConnectionEndsTheReadWithAFailure) {
    CountedRef<IHttpRequest> request = Request(L"dropall=3000");
    uint32_t length = 0;
    ASSERT_TRUE(request->QueryContentLength(&length));
    request->SetRange(1000, 5000);
    ASSERT_TRUE(request->Send(nullptr, 0));
    int32_t last = 0;
    EXPECT_EQ(ReadAll(*request.Get(), 512, &last), data_.substr(1000, 2000));
    EXPECT_LT(last, 0);
}

TEST_F(HttpClientTest, AStalledServerEndsTheReadAfterTheBoundedWait) {
    CountedRef<IHttpRequest> request = Request(L"stall=2000");
    uint32_t length = 0;
    ASSERT_TRUE(request->QueryContentLength(&length));
    request->SetRange(0, 4000);
    ASSERT_TRUE(request->Send(nullptr, 0));
    int32_t last = 0;
    EXPECT_EQ(ReadAll(*request.Get(), 1024, &last), data_.substr(0, 2000));
    EXPECT_LT(last, 0);
}

TEST_F(HttpClientTest, OnlyGetRequestsWithAPlainPath) {
    CountedRef<IHttpConnection> connection(client_->Connect(L"127.0.0.1", served_.Port()));
    ASSERT_TRUE(connection);
    for (const wchar_t* path : {L"/a b", L"/a\r\nX-Injected: 1", L"/\x6587", L"relative"}) {
        EXPECT_EQ(connection->OpenRequest(L"GET", path, 0), nullptr);
    }
    EXPECT_EQ(connection->OpenRequest(L"POST", L"/a", 0), nullptr);
    EXPECT_EQ(client_->Connect(L"", 80), nullptr);
    EXPECT_EQ(client_->Connect(L"127.0.0.1", 0), nullptr);
}

TEST(ResponseHead, Fields) {
    ResponseHead head;
    ASSERT_TRUE(ParseResponseHead(
        "HTTP/1.1 206 Partial Content\r\ncontent-length:  10\r\nContent-Range: bytes 5-14/100\r\n"
        "Connection: close",
        head));
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.contentLength, 10u);
    EXPECT_EQ(head.rangeFirst, 5u);
    EXPECT_EQ(head.rangeLast, 14u);
    EXPECT_EQ(head.rangeTotal, 100u);
    EXPECT_TRUE(head.close);
    ASSERT_TRUE(ParseResponseHead("HTTP/1.0 200", head));
    EXPECT_TRUE(head.close);
}

TEST(ResponseHead, MalformedHeadsAreRefused) {
    const char* heads[] = {
        "HTTP/2 200 OK",
        "HTTP/1.1 2000 OK",
        "HTTP/1.1 20x OK",
        "ICY 200 OK",
        "HTTP/1.1 200 OK\r\nno colon here",
        "HTTP/1.1 200 OK\r\nContent-Length: +5",
        "HTTP/1.1 200 OK\r\nContent-Length: 5 5",
        "HTTP/1.1 200 OK\r\nContent-Length: 4294967296",
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6",
        "HTTP/1.1 206 OK\r\nContent-Range: bytes 5-4/100",
        "HTTP/1.1 206 OK\r\nContent-Range: bytes 5-100/100",
        "HTTP/1.1 206 OK\r\nContent-Range: bytes 5-10/*",
        "HTTP/1.1 206 OK\r\nContent-Range: items 5-10/100",
        "HTTP/1.1 206 OK\r\nContent-Range: bytes -5-10/100",
    };
    for (const char* text : heads) {
        ResponseHead head;
        EXPECT_FALSE(ParseResponseHead(text, head)) << text;
    }
    ResponseHead big;
    EXPECT_FALSE(ParseResponseHead("HTTP/1.1 200 OK\r\nX: " + std::string(MaxResponseHead, 'x'), big));
}

}  // namespace
