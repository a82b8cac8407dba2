// The range server a test's command starts beside the test (testsupport/range_server.py): its
// port, a folder of the test's own among the files it serves, and the requests it logged.
#pragma once

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

inline std::wstring RangeServerSetting(const wchar_t* name) {
    wchar_t value[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// One logged request: method, path, Range header ("-" without one).
struct LoggedRequest {
    std::string method, path, range;
};

// A folder the server serves, made for one test and removed with it; URLs of its files; the
// requests for them.
class ServedFolder {
public:
    ServedFolder() : name_(UniqueName(L"served")) {
        const std::wstring root = RangeServerSetting(L"RANGE_SERVER_ROOT");
        port_ = RangeServerSetting(L"RANGE_SERVER_PORT");
        if (root.empty() || port_.empty()) {
            ADD_FAILURE() << "no range server: run this test through its ctest command";
            return;
        }
        path_ = root + L"\\" + name_;
        EXPECT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
    }
    ~ServedFolder() {
        if (!path_.empty()) {
            RemoveTree(path_);
        }
    }
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    uint16_t Port() const { return static_cast<uint16_t>(std::stoi(port_.empty() ? L"0" : port_)); }
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
    // The object path of a served file, with faults ("404", "drop=100", ...) when given.
    std::wstring ObjectPath(const std::wstring& name, const std::wstring& faults = L"") const {
        return (faults.empty() ? L"" : L"/_f/" + faults) + L"/" + name_ + L"/" + name;
    }
    std::wstring Url(const std::wstring& name, const std::wstring& faults = L"") const {
        return L"http://127.0.0.1:" + port_ + ObjectPath(name, faults);
    }

    // The requests for this folder's files so far, oldest first.
    std::vector<LoggedRequest> Requests() const {
        std::vector<LoggedRequest> requests;
        const std::string log = ReadBytes(RangeServerSetting(L"RANGE_SERVER_LOG"));
        std::string mine;
        for (wchar_t c : name_) {
            mine += static_cast<char>(c);
        }
        std::istringstream lines(log);
        std::string line;
        while (std::getline(lines, line)) {
            LoggedRequest request;
            std::istringstream fields(line);
            fields >> request.method >> request.path >> request.range;
            if (request.path.find("/" + mine + "/") != std::string::npos) {
                requests.push_back(request);
            }
        }
        return requests;
    }

private:
    std::wstring name_;
    std::wstring port_;
    std::wstring path_;
};
