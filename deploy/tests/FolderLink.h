// A link to a folder inside a tree the installer walks, standing for a junction. Wine makes no
// junction (FSCTL_SET_REPARSE_POINT answers ERROR_NOT_SUPPORTED; CreateSymbolicLinkW reports
// success and makes nothing), but it shows a symbolic link of the host's file system that leads to
// a folder as a folder with FILE_ATTRIBUTE_REPARSE_POINT, and a walk that entered it would reach
// and delete the files of its target. The link is made and removed by the host's ln and rm, which
// Wine starts as programs of the host; they give no handle to wait for, so the result is waited
// for, bounded.
#pragma once

#include "ProgramStart.h"
#include "TempFolder.h"

#include <windows.h>

#include <string>

class FolderLink {
public:
    FolderLink(std::wstring link, const std::wstring& target) : link_(std::move(link)) {
        const std::string from = HostPath(target);
        const std::string at = HostPath(link_);
        if (!from.empty() && !at.empty() && RunHostProgram("Z:\\bin\\ln", "ln -s \"" + from + "\" \"" + at + "\"")) {
            made_ = WaitFor(true);
        }
    }
    // Removes the link only, never what it leads to.
    ~FolderLink() {
        if (made_ && RunHostProgram("Z:\\bin\\rm", "rm \"" + HostPath(link_) + "\"")) {
            WaitFor(false);
        }
    }
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;

    // True once the link stands in the tree as a reparse-point folder.
    bool Made() const { return made_; }

private:
    static bool IsLink(const std::wstring& path) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }

    bool WaitFor(bool present) const {
        for (int i = 0; i < 200; ++i) {
            if (IsLink(link_) == present) {
                return true;
            }
            Sleep(25);
        }
        return false;
    }

    // The host's path of a Windows path; empty outside Wine.
    static std::string HostPath(const std::wstring& path) {
        using UnixName = char*(CDECL*)(const wchar_t*);
        auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        char* name = unixName ? unixName(path.c_str()) : nullptr;
        if (!name) {
            return std::string();
        }
        std::string text = name;
        HeapFree(GetProcessHeap(), 0, name);
        return text;
    }

    static bool RunHostProgram(const char* program, std::string line) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        // For a host program Wine fills in no real handles (a null process handle and a stray
        // value as thread handle): nothing is closed, or a handle of this process could go.
        if (!CreateProcessA(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
            ADD_FAILURE() << "CreateProcessA of the host program " << program << " failed, " << ErrorText(GetLastError());
            return false;
        }
        return true;
    }

    std::wstring link_;
    bool made_ = false;
};
