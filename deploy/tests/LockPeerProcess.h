// The test side of the lock peer program (LockPeer.cpp): starts it in this Wine prefix with pipes
// for its standard input and output, sends commands and reads their reply lines within the tests'
// bound. The process ends when the object goes.
#pragma once

#include "UniqueHandle.h"

#include <string>

class LockPeerProcess {
public:
    // Starts the peer on the configuration file in the working folder (its log files go there);
    // without a configuration it only waits for the end of its input. Every handle of this process
    // that is inheritable goes to the child.
    explicit LockPeerProcess(const std::wstring& configFile = L"", const std::wstring& workFolder = L"");
    ~LockPeerProcess();
    LockPeerProcess(const LockPeerProcess&) = delete;
    LockPeerProcess& operator=(const LockPeerProcess&) = delete;

    bool Running() const { return static_cast<bool>(process_); }
    // The next reply line; empty (and a test failure) when none comes within the bound.
    std::string ReadLine();
    // Sends the command and returns its reply.
    std::string Command(const std::string& command);

private:
    UniqueHandle process_;
    UniqueHandle input_;   // the write end of the peer's standard input
    UniqueHandle output_;  // the read end of the peer's standard output
    std::string pending_;
};
