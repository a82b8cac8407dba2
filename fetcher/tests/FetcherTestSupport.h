// What the fetcher's tests and benchmark share: the machine-wide settings key set for a while,
// the test CA trusted for a while, fetcher.exe run with its standard error caught.
#pragma once

#include <windows.h>

#include <string>

// Sets values of the fetcher's settings key (64-bit view of HKEY_LOCAL_MACHINE) and removes the
// key when it goes, with its parent when that is left empty.
class SettingsOverride {
public:
    SettingsOverride();
    ~SettingsOverride();
    SettingsOverride(const SettingsOverride&) = delete;
    SettingsOverride& operator=(const SettingsOverride&) = delete;

    bool SetText(const wchar_t* name, const std::wstring& value);
    bool SetDword(const wchar_t* name, DWORD value);
    // Server 127.0.0.1, the port, and the publisher when one is given.
    bool PointAt(unsigned short port, const std::wstring& publisher = {});

private:
    HKEY key_ = nullptr;
};

// Adds a DER certificate to the LocalMachine "Root" store and deletes it again when it goes.
class TrustedRootCertificate {
public:
    explicit TrustedRootCertificate(const std::string& der);
    ~TrustedRootCertificate();
    TrustedRootCertificate(const TrustedRootCertificate&) = delete;
    TrustedRootCertificate& operator=(const TrustedRootCertificate&) = delete;

    bool Added() const { return added_; }
    // Deletes it now; true when the store no longer holds it.
    bool Remove();

private:
    std::string der_;
    bool added_ = false;
};

struct ProgramRun {
    DWORD exitCode = 0xFFFFFFFF;  // until the program has ended
    bool ended = false;  // false: still running after the bound, and ended by force
    std::string standardError;
};

// Runs a program with the arguments (a command line's tail) and waits up to `boundMs`.
ProgramRun RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD boundMs);

// The publisher name the test certificates are made for.
inline constexpr wchar_t TestPublisher[] = L"Fetcher Test Publisher";
