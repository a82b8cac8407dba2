// Shell links as a test makes and reads them, and the group sub-folders of a test's own in the
// desktop, start-menu and startup folders of the prefix.
#pragma once

#include "ComRef.h"
#include "ShellFolders.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

struct LinkFields {
    std::wstring target;
    std::wstring workingFolder;
    std::wstring description;
};

// What a saved link holds; false when it cannot be read.
inline bool ReadLink(const std::wstring& path, LinkFields& fields) {
    ComRef<IShellLinkW> link;
    ComRef<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.ReceiveVoid())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid())) ||
        FAILED(file->Load(path.c_str(), STGM_READ))) {
        return false;
    }
    wchar_t text[INFOTIPSIZE] = {};
    link->GetPath(text, MAX_PATH, nullptr, 0);
    fields.target = text;
    text[0] = L'\0';
    link->GetWorkingDirectory(text, MAX_PATH);
    fields.workingFolder = text;
    text[0] = L'\0';
    link->GetDescription(text, INFOTIPSIZE);
    fields.description = text;
    return true;
}

inline std::wstring LinkTarget(const std::wstring& path) {
    LinkFields fields;
    return ReadLink(path, fields) ? fields.target : L"<unreadable>";
}

// Saves a link to the target the way another program would.
inline bool MakeLink(const std::wstring& path, const std::wstring& target) {
    ComRef<IShellLinkW> link;
    ComRef<IPersistFile> file;
    const bool saved =
        SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   link.ReceiveVoid())) &&
        SUCCEEDED(link->SetPath(target.c_str())) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid())) &&
        SUCCEEDED(file->Save(path.c_str(), TRUE));
    EXPECT_TRUE(saved) << "cannot save the link " << testing::PrintToString(path);
    return saved;
}

// The folders that shortcut groups write to, and a sub-folder name of the test's own in each. The
// sub-folders go with everything in them when the owner goes.
class ShortcutFolders {
public:
    ShortcutFolders() : name_(UniqueName(L"ShortcutTest")) {}
    ~ShortcutFolders() {
        for (const int csidl : Groups()) {
            const std::wstring folder = SpecialFolder(csidl);
            if (!folder.empty()) {
                RemoveTree(folder + L"\\" + name_);
            }
        }
    }
    ShortcutFolders(const ShortcutFolders&) = delete;
    ShortcutFolders& operator=(const ShortcutFolders&) = delete;

    // Per user: desktop, programs, startup; all users: the same three.
    static std::vector<int> Groups() {
        return {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_STARTUP,
                CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP};
    }
    // The group sub-folder's name (the groups' `dname`).
    const std::wstring& Name() const { return name_; }
    // The sub-folder in the special folder.
    std::wstring In(int csidl) const { return SpecialFolder(csidl) + L"\\" + name_; }
    // Fails the test when a group folder is not a plain folder of the prefix: links made there
    // would land in the Linux home.
    static void ExpectPlainFolders() {
        for (const int csidl : Groups()) {
            ASSERT_EQ(WhyNotPlainFolderInPrefix(SpecialFolder(csidl)), L"") << "CSIDL " << csidl;
        }
    }

private:
    std::wstring name_;
};
