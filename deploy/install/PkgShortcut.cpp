#include "PkgShortcut.h"

#include "ComRef.h"
#include "DebugTrace.h"
#include "IMarkup.h"
#include "MarkupText.h"
#include "OwnedPaths.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

namespace {

// The shell hears of every saved or deleted link and removed group folder with the same event, the
// folder-removed one, and does not wait for the notification to be handled.
constexpr LONG ShellEvent = 0x10;
constexpr UINT ShellFlags = 0x2005;

void NotifyShell(const std::wstring& path) {
    SHChangeNotify(ShellEvent, ShellFlags, path.c_str(), nullptr);
}

// One shell link object and its file interface.
struct LinkObject {
    ComRef<IShellLinkW> link;
    ComRef<IPersistFile> file;

    bool Create() {
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    link.ReceiveVoid()))) {
            return false;
        }
        return SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()));
    }
};

// The target of a saved link, read through a fresh object so nothing of another link carries over.
bool ReadLinkTarget(const std::wstring& linkPath, std::wstring& target) {
    LinkObject shellLink;
    if (!shellLink.Create() || FAILED(shellLink.file->Load(linkPath.c_str(), STGM_READ))) {
        return false;
    }
    wchar_t path[MAX_PATH] = {};
    if (FAILED(shellLink.link->GetPath(path, MAX_PATH, nullptr, 0))) {
        return false;
    }
    target = path;
    return true;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The special folder of a group, created when missing; false for an unknown group or a folder the
// system cannot give.
bool GroupFolder(const std::wstring& group, bool allUsers, std::wstring& folder) {
    int csidl;
    if (group == L"desktop") {
        csidl = allUsers ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOP;
    } else if (group == L"programs") {
        csidl = allUsers ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
    } else if (group == L"run") {
        csidl = allUsers ? CSIDL_COMMON_STARTUP : CSIDL_STARTUP;
    } else {
        return false;
    }
    wchar_t path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE) || !path[0]) {
        return false;
    }
    folder = path;
    return true;
}

// The link folder of the document's main element (a group): its special folder, and its `dname`
// sub-folder when it has one. False when the group is skipped: unknown, no special folder, or a
// sub-folder name that would leave the special folder. *subFolder tells whether `dname` was given.
bool LinkFolderOfGroup(IMarkup& document, std::wstring& folder, bool& subFolder) {
    const std::wstring group = TakeText(document.GetElementName());
    const bool allUsers = std::wcstol(TakeText(document.GetAttribute(L"folder")).c_str(), nullptr, 10) != 0;
    if (!GroupFolder(group, allUsers, folder)) {
        return false;
    }
    const std::wstring name = TakeText(document.GetAttribute(L"dname"));
    subFolder = !name.empty();
    if (!subFolder) {
        return true;
    }
    if (!IsSafeShortcutName(name)) {
        DebugTrace(L"[shortcut]group folder skipped: %s", name.c_str());
        return false;
    }
    folder += L"\\" + name;
    return true;
}

// Saves one link of the document's child element into the link folder; true when it was saved.
bool SaveLink(IMarkup& document, const std::wstring& linkFolder, const std::wstring& installFolder,
              LinkObject& shellLink) {
    const std::wstring name = TakeText(document.GetChildAttribute(L"dname"));
    const std::wstring file = TakeText(document.GetChildAttribute(L"file"));
    if (name.empty() || file.empty()) {
        return false;
    }
    if (!IsSafeShortcutName(name)) {
        DebugTrace(L"[shortcut]link skipped: %s", name.c_str());
        return false;
    }
    const std::wstring desc = TakeText(document.GetChildAttribute(L"desc"));
    const std::wstring subDir = TakeText(document.GetChildAttribute(L"SubDir"));
    std::wstring workFolder = installFolder;
    if (!subDir.empty()) {
        workFolder += L"\\" + subDir;
    }
    const std::wstring target = workFolder + L"\\" + file;
    IShellLinkW* link = shellLink.link.Get();
    link->SetRelativePath(workFolder.c_str(), 0);
    link->SetWorkingDirectory(workFolder.c_str());
    link->SetPath(target.c_str());
    if (!desc.empty()) {
        link->SetDescription(desc.c_str());
    }
    // A name taken by a link to the same target is used again; one taken by a link elsewhere makes
    // the next free name with a number.
    std::wstring linkPath = linkFolder + L"\\" + name + L".lnk";
    for (int number = 1; GetFileAttributesW(linkPath.c_str()) != INVALID_FILE_ATTRIBUTES; ++number) {
        if (LinkTargetEquals(linkPath, target)) {
            SetFileAttributesW(linkPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(linkPath.c_str());
            break;
        }
        linkPath = linkFolder + L"\\" + name + L"(" + std::to_wstring(number) + L").lnk";
    }
    DebugTrace(L"%s", linkPath.c_str());
    // Saved beside its name and moved into place in one step: a process stopped mid-save leaves at
    // most a temporary copy (removed by the next save of the link), never a broken link under the
    // name that the next run would take for somebody else's.
    for (const std::wstring& leftover : SaveLeftoversOf(linkPath)) {
        DeleteFileW(leftover.c_str());
    }
    const std::wstring temporary = linkPath + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(GetTickCount()) + L".tmp";
    if (FAILED(shellLink.file->Save(temporary.c_str(), TRUE))) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    if (!MoveFileExW(temporary.c_str(), linkPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    shellLink.file->SaveCompleted(linkPath.c_str());
    NotifyShell(linkPath);
    return true;
}

// Creates the links of the groups of the entered `shortcut` element; the number saved.
int CreateShortcutGroups(IMarkup& document, const std::wstring& installFolder, LinkObject& first) {
    int count = 0;
    bool firstUsed = false;
    DebugTrace(L"[shortcut]begin process shortcut item");
    while (document.FindElement(nullptr)) {
        std::wstring linkFolder;
        bool subFolder = false;
        if (!LinkFolderOfGroup(document, linkFolder, subFolder)) {
            continue;
        }
        // One level only: a sub-folder whose parent is missing is not made.
        if (subFolder && GetFileAttributesW(linkFolder.c_str()) == INVALID_FILE_ATTRIBUTES) {
            CreateDirectoryW(linkFolder.c_str(), nullptr);
        }
        document.RewindChild();
        while (document.FindChildElement(nullptr)) {
            // Every link is written by a fresh object, so no description carries over.
            LinkObject fresh;
            LinkObject* shellLink = &first;
            if (firstUsed) {
                if (!fresh.Create()) {
                    continue;
                }
                shellLink = &fresh;
            }
            firstUsed = true;
            if (SaveLink(document, linkFolder, installFolder, *shellLink)) {
                ++count;
            }
        }
        DebugTrace(L"[shortcut]end process shortcut item");
    }
    return count;
}

}  // namespace

bool IsSafeShortcutName(const std::wstring& name) {
    if (name.empty() || IsSeparator(name[0]) || name.find(L':') != std::wstring::npos) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) {
            ++end;
        }
        const std::wstring part = name.substr(start, end - start);
        if (part.empty() || part == L"." || part == L"..") {
            return false;
        }
        if (end == name.size()) {
            return true;
        }
        start = end + 1;
    }
}

bool PathIsInFolder(const std::wstring& path, const std::wstring& folder) {
    size_t length = folder.size();
    while (length > 0 && IsSeparator(folder[length - 1])) {
        --length;
    }
    if (length == 0 || path.size() < length ||
        CompareStringOrdinal(path.c_str(), static_cast<int>(length), folder.c_str(),
                             static_cast<int>(length), TRUE) != CSTR_EQUAL) {
        return false;
    }
    return path.size() == length || IsSeparator(path[length]);
}

bool LinkTargetEquals(const std::wstring& linkPath, const std::wstring& target) {
    std::wstring found;
    return ReadLinkTarget(linkPath, found) &&
           CompareStringOrdinal(found.c_str(), -1, target.c_str(), -1, TRUE) == CSTR_EQUAL;
}

int RemoveMatchingLinks(const std::wstring& linkFolder, const std::wstring& name,
                        const std::wstring& installFolder) {
    ComApartment apartment;
    LinkObject probe;
    if (!probe.Create()) {
        return 0;
    }
    int result = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((linkFolder + L"\\*" + name + L"*.lnk").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            continue;
        }
        const std::wstring linkPath = linkFolder + L"\\" + found.cFileName;
        std::wstring target;
        // Only links into the install folder go: a sibling folder whose name starts the same does
        // not count as inside it.
        if (!ReadLinkTarget(linkPath, target) || !PathIsInFolder(target, installFolder)) {
            continue;
        }
        SetFileAttributesW(linkPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileW(linkPath.c_str())) {
            NotifyShell(linkPath);
            result = 1;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return result;
}

int RemoveShortcutGroups(IMarkup& document, const std::wstring& installFolder) {
    int count = 0;
    while (document.FindElement(nullptr)) {
        std::wstring linkFolder;
        bool subFolder = false;
        if (!LinkFolderOfGroup(document, linkFolder, subFolder)) {
            continue;
        }
        document.RewindChild();
        while (document.FindChildElement(nullptr)) {
            const std::wstring name = TakeText(document.GetChildAttribute(L"dname"));
            if (name.empty() || !IsSafeShortcutName(name)) {
                continue;
            }
            if (RemoveMatchingLinks(linkFolder, name, installFolder) == 1) {
                ++count;
            }
        }
        // Only an emptied sub-folder goes.
        if (subFolder) {
            SetFileAttributesW(linkFolder.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (RemoveDirectoryW(linkFolder.c_str())) {
                NotifyShell(linkFolder);
            }
        }
    }
    return count;
}

extern "C" int32_t CreatePkgShortcut(IMarkup* document, const wchar_t* installFolder) noexcept {
    if (!installFolder || !installFolder[0] || !document) {
        return -1;
    }
    try {
        document->StorePosition(L"CreatePkgShortcut");
        const bool entered = document->EnterElement();
        DebugTrace(L"[shortcut]begin process shortcut");
        int32_t count = -1;
        {
            ComApartment apartment;
            LinkObject first;
            if (first.Create()) {
                count = 0;
                if (entered) {
                    document->RewindMain();
                    count = CreateShortcutGroups(*document, installFolder, first);
                }
            }
        }
        if (entered) {
            document->LeaveElement();
        }
        document->RecallPosition(L"CreatePkgShortcut");
        DebugTrace(L"[shortcut]end process shortcut");
        return count;
    } catch (...) {
        document->RecallPosition(L"CreatePkgShortcut");
        return -1;
    }
}

extern "C" int32_t RemovePkgShortcut(IMarkup* document, const wchar_t* installFolder) noexcept {
    if (!installFolder || !installFolder[0] || !document) {
        return -1;
    }
    try {
        const wchar_t* text = document->GetDocumentText();
        DebugTrace(L"%s", text ? text : L"");
        document->StorePosition(L"RemovePkgShortcut");
        int32_t count = 0;
        if (document->EnterElement()) {
            document->RewindMain();
            count = RemoveShortcutGroups(*document, installFolder);
            document->LeaveElement();
        }
        document->RecallPosition(L"RemovePkgShortcut");
        return count;
    } catch (...) {
        document->RecallPosition(L"RemovePkgShortcut");
        return -1;
    }
}
