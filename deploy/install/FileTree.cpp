/*
 * Lists, copies and deletes folder trees and registers COM servers through the entry points a
 * reg.ini names. A listing made by ListFileTree is the input of the other tree routines:
 * CopyFileTree walks it forwards, so folders exist before their files arrive, and
 * DeleteListedFiles walks it backwards, so folders are empty when their turn comes. Lists hold
 * narrow paths, which are widened again for each system call. Registration parses one line, loads
 * the library it names and calls its entry, with the current folder and OLE set up for that call
 * alone.
 */
#include "FileTree.h"

#include "DualString.h"
#include "FileRoutines.h"
#include "FileSystemSeam.h"
#include "IMsgBus.h"
#include "PayloadPaths.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <ole2.h>

#include <cstring>

namespace {

bool IsDotName(const wchar_t* name) {
    // True for "." and ".." alone; "..x" has a third character and is an ordinary name. Following
    // ".." would lead the listing out of its tree.
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The negated last error, -1 when the system gave none: never a failure reported as 0.
int FailureCode() {
    // Has to run before another system call replaces the last error.
    const int code = NegatedLastError();
    return code != 0 ? code : -1;
}

// OleInitialize for one registration; OleUninitialize only after a successful one.
class OleSession {
public:
    OleSession() : result_(OleInitialize(nullptr)) {}
    ~OleSession() {
        // OleInitialize returns S_FALSE when the thread was initialised already; that is a success
        // too and needs its own OleUninitialize.
        if (SUCCEEDED(result_)) {
            OleUninitialize();
        }
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

// The process's current folder, put back when the registration is done.
class CurrentFolderKeeper {
public:
    CurrentFolderKeeper() {
        // With no buffer the call returns the size including the NUL, with a buffer the length
        // without it. For "C:\a" saved_ gets 5 characters first and is then cut to 4.
        const DWORD length = GetCurrentDirectoryW(0, nullptr);
        if (length > 0) {
            saved_.resize(length);
            saved_.resize(GetCurrentDirectoryW(length, saved_.data()));
        }
    }
    ~CurrentFolderKeeper() {
        // Empty means that the folder could not be read, and then there is nothing to go back to.
        if (!saved_.empty()) {
            SetCurrentDirectoryW(saved_.c_str());
        }
    }
    CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
    CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

private:
    std::wstring saved_;
};

// Keeps a library loaded while its entry runs and frees it afterwards. A failed load is held as
// null, and then nothing is freed.
class LibraryOwner {
public:
    explicit LibraryOwner(HMODULE library) : library_(library) {}
    ~LibraryOwner() {
        if (library_) {
            FreeLibrary(library_);
        }
    }
    LibraryOwner(const LibraryOwner&) = delete;
    LibraryOwner& operator=(const LibraryOwner&) = delete;
    HMODULE Get() const { return library_; }

private:
    HMODULE library_;
};

// Lists one folder and calls itself for each subfolder. complete is only ever set to false here,
// so one unreadable folder at any depth stays visible to the caller. The result is the size of the
// whole list, with whatever was in it before.
int ListInto(const std::wstring& folder, FileList& list, const wchar_t* filter, bool& complete) {
    WIN32_FIND_DATAW found;
    HANDLE search = FsFindFirstFileW((folder + L"\\*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        complete = false;
        return static_cast<int>(list.size());
    }
    do {
        if (IsDotName(found.cFileName)) {
            // In a do loop continue goes to the condition, so the next entry is still fetched.
            continue;
        }
        const std::wstring path = folder + L"\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // A junction leads elsewhere: its link belongs to the tree, its target does not.
                if (!filter) {
                    list.push_back(NarrowPath(path));
                }
                continue;
            }
            if (!filter) {
                list.push_back(NarrowPath(path));
            }
            ListInto(path, list, filter, complete);
            continue;
        }
        // The filter has to equal the whole file name without regard to letter case; it is not a
        // pattern.
        if (!filter || CompareStringOrdinal(found.cFileName, -1, filter, -1, TRUE) == CSTR_EQUAL) {
            list.push_back(NarrowPath(path));
        }
    } while (FsFindNextFileW(search, &found));
    // FindNextFileW returns FALSE both at the end and on an error, and only the last error tells
    // them apart. It is read before FindClose can replace it.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        complete = false;
    }
    FindClose(search);
    return static_cast<int>(list.size());
}

// The file field's folder part and name for a joined reg.ini line.
std::string FolderOf(const std::string& file) {
    // "C:\app\x.dll" gives "C:\app". A name without a separator gives an empty text, and
    // CallServerEntry then leaves the current folder as it is.
    const size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

}  // namespace

std::string NarrowPath(const std::wstring& path) {
    DualString holder;
    holder.AssignWide(path.c_str());
    const char* narrow = holder.GetNarrow();
    return narrow ? narrow : "";
}

std::wstring WidePath(const std::string& path) {
    DualString holder;
    holder.AssignNarrow(path.c_str());
    const wchar_t* wide = holder.GetWide();
    return wide ? wide : L"";
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = FsGetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test
    // a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = FsGetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int ListFileTree(const std::wstring& folder, FileList& list, const wchar_t* filter, bool* complete) {
    bool whole = true;
    // An empty folder would turn the search pattern into "\*.*", the root of the current drive.
    // The list stays untouched and the result is 0.
    if (folder.size() < 2) {
        if (complete) {
            *complete = false;
        }
        return 0;
    }
    if (!filter) {
        // Appended before the folder is read, so an unfiltered listing of a missing folder still
        // returns at least 1. Callers have to look at *complete to notice it.
        list.push_back(NarrowPath(folder));
    }
    const int size = ListInto(folder, list, filter, whole);
    if (complete) {
        *complete = whole;
    }
    return size;
}

int CopyFileTree(const std::wstring& sourceRoot, const std::wstring& targetRoot,
                 const FileList& list, const CopyProgress& progress) {
    // A cancel that came earlier stops the copy before its first entry, and even an empty list
    // then gives CopyCancelled.
    if (progress.running && progress.running->load() == 0) {
        return CopyCancelled;
    }
    const size_t count = list.size();
    int firstFailure = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::wstring entry = WidePath(list[i]);
        // Puts the target root in place of the source root by length. With "C:\src" and "D:\app"
        // the entry "C:\src\bin\a.dll" loses 6 characters and becomes "D:\app\bin\a.dll"; the
        // root's own entry becomes "D:\app". The list must have been made from this same
        // sourceRoot.
        const std::wstring target =
            targetRoot + (entry.size() > sourceRoot.size() ? entry.substr(sourceRoot.size()) : L"");
        const int result = IsFolder(entry) ? CreateFolders(target.c_str())
                                           : CopyOneFile(entry, target, false);
        if (result != 0) {
            if (!progress.keepGoing) {
                return result;
            }
            firstFailure = firstFailure != 0 ? firstFailure : result;
        }
        if (progress.listener) {
            wchar_t percent[16];
            const double share = static_cast<double>(i + 1) / static_cast<double>(count);
            // The fraction is cut off: entry 3 of 8 is 37.5 and posts "37", and the last entry
            // posts "100".
            _snwprintf(percent, 16, L"%d", static_cast<int>(share * 100.0));
            progress.listener->Post(L"Installer", L"5", percent);
        }
        if (progress.running && progress.running->load() == 0) {
            // A cancel that arrives with the last entry stops nothing any more, so the result is
            // that of the finished copy.
            return i + 1 == count ? firstFailure : CopyCancelled;
        }
    }
    return firstFailure;
}

int CopyOneFile(const std::wstring& source, const std::wstring& target, bool failIfExists) {
    // Changes the source file itself. A failure here is passed over; what counts is whether the
    // copy succeeds.
    FsSetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!FsCopyFileW(source.c_str(), target.c_str(), failIfExists ? TRUE : FALSE)) {
        return FailureCode();
    }
    // CopyFileW takes the source's attributes along, so a source that stayed read-only would give
    // a copy that cannot be overwritten later. A failure here counts as a failed copy although the
    // file is in place.
    if (!FsSetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        return FailureCode();
    }
    return 0;
}

int DeleteListedFiles(const FileList& list) {
    int failed = 0;
    // The index is tested before it is lowered: 3 entries are visited as 2, 1, 0, and an empty
    // list ends at once without the unsigned index wrapping in the body.
    for (size_t i = list.size(); i-- > 0;) {
        const std::wstring path = WidePath(list[i]);
        // An entry that is already gone is not a folder, goes to the file deletion, fails there
        // and counts as not removed.
        const bool removed = IsFolder(path) ? FsRemoveDirectoryW(path.c_str())
                                            : FsDeleteFileW(path.c_str());
        if (!removed) {
            ++failed;
        }
    }
    return failed;
}

size_t FolderPartOf(const std::wstring& path) {
    // "C:\app\x" gives 6, the part "C:\app". A slash matters only when there is no backslash at
    // all.
    size_t at = path.find_last_of(L'\\');
    if (at == std::wstring::npos) {
        at = path.find_last_of(L'/');
    }
    return at == std::wstring::npos ? 0 : at;
}

TextLineReader::TextLineReader(const std::wstring& path) {
    HANDLE file = FsCreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL);
    // CreateFileW's failure value is not null. Turning it into null lets IsOpen(), Fill() and the
    // destructor test for one value.
    file_ = file == INVALID_HANDLE_VALUE ? nullptr : file;
}

TextLineReader::~TextLineReader() {
    if (file_) {
        CloseHandle(file_);
    }
}

// Adds up to 4096 bytes behind the unread ones. Once the end or a failure was met, further calls
// return false without another read.
bool TextLineReader::Fill() {
    if (atEnd_ || failed_ || !file_) {
        return false;
    }
    char block[4096];
    DWORD read = 0;
    if (!FsReadFile(file_, block, sizeof block, &read)) {
        failed_ = true;
        return false;
    }
    // A successful read of 0 bytes is how ReadFile reports the end of a file.
    if (read == 0) {
        atEnd_ = true;
        return false;
    }
    // The bytes before at_ have been handed out. They are dropped and at_ returns to 0 with them,
    // so the buffer does not grow with the file.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
    bytes_.insert(bytes_.end(), block, block + read);
    return true;
}

bool TextLineReader::ReadTextLine(std::string& line) {
    line.clear();
    for (;;) {
        if (at_ == bytes_.size() && !Fill()) {
            // A last line without a line end is still returned, and the call after it gives false.
            // After a failed read the piece gathered so far does not count as a line.
            return !line.empty() && !failed_;
        }
        const char c = bytes_[at_++];
        // In "a.dll\r\n\r\nb.dll" the first CR ends "a.dll"; the LF and the next pair meet an
        // empty line and are skipped, so the next call returns "b.dll".
        if (c == '\r' || c == '\n') {
            if (!line.empty()) {
                return true;
            }
            continue;
        }
        if (c != '\0') {
            line += c;
        }
    }
}

// Splits at the first two commas: "x.dll,Reg,Unreg note" gives "x.dll", "Reg" and "Unreg". A
// default name stands only where the comma before its field is absent.
bool ParseRegIniLine(const std::string& line, RegIniLine& fields) {
    const size_t first = line.find(',');
    fields.file = line.substr(0, first);
    fields.registerEntry = "DllRegisterServer";
    fields.unregisterEntry = "DllUnregisterServer";
    if (first != std::string::npos) {
        const size_t second = line.find(',', first + 1);
        // With "x.dll,Reg,Unreg" the commas are at 5 and 9, so the field starts at 6 and has 9 - 5
        // - 1 = 3 characters.
        fields.registerEntry = line.substr(first + 1, second == std::string::npos
                                                           ? std::string::npos
                                                           : second - first - 1);
        if (second != std::string::npos) {
            const std::string rest = line.substr(second + 1);
            // The third field ends at its first space; without a space find gives npos and the
            // whole rest is taken.
            fields.unregisterEntry = rest.substr(0, rest.find(' '));
        }
    }
    return !fields.file.empty() && fields.file.size() <= 260 && fields.registerEntry.size() <= 127 &&
           fields.unregisterEntry.size() <= 127;
}

// Searches the whole text, including the folders and entry names of a joined reg.ini line, and
// letter case counts. "mfc80u.dll" is refused here, while "mfc42.dll" has no "80" and goes on to
// the last test.
bool PassesRegistrationFilter(const std::string& path) {
    const bool dll = path.find(".dll") != std::string::npos;
    if (!dll && path.find(".ocx") == std::string::npos) {
        return false;
    }
    if (dll && path.find("80") != std::string::npos && path.find("mfc") != std::string::npos) {
        return false;
    }
    return path.find("msvc") == std::string::npos;
}

int FindRegIni(const std::wstring& folder, FileList& list) {
    const std::wstring path = folder + L"\\reg.ini";
    if (path.size() > 260 || !IsFile(path)) {
        return 0;
    }
    list.push_back(NarrowPath(path));
    return 1;
}

namespace {

// Loads the file a reg.ini line names (its folder made the current folder for the call) and calls
// the entry without arguments: 0; the entry's or OleInitialize's failing HRESULT; else the negated
// system error (-1 without one). A module of that name already loaded counts as done.
int CallServerEntry(const RegIniLine& fields, const std::string& entryName) {
    CurrentFolderKeeper keeper;
    const std::string folder = FolderOf(fields.file);
    if (!folder.empty()) {
        SetCurrentDirectoryA(folder.c_str());
        // Returns before OLE is started and without calling the entry; the keeper's destructor
        // still puts the current folder back.
        if (GetModuleHandleA(fields.file.c_str())) {
            return 0;
        }
    }
    OleSession ole;
    if (FAILED(ole.Result())) {
        return static_cast<int>(ole.Result());
    }
    // Declared last and so destroyed first: the library is freed while OLE is still initialised,
    // and the current folder comes back after both. The flag makes the search for the libraries it
    // needs begin in its own folder.
    LibraryOwner library(LoadLibraryExA(fields.file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    using Entry = HRESULT(STDAPICALLTYPE*)();
    Entry entry = library.Get() ? reinterpret_cast<Entry>(reinterpret_cast<void*>(
                                      GetProcAddress(library.Get(), entryName.c_str())))
                                : nullptr;
    // Reached with null both for a library that did not load and for a missing entry; the last
    // error still belongs to whichever call failed.
    if (!entry) {
        return FailureCode();
    }
    const HRESULT result = entry();
    // Other success codes than S_OK, such as S_FALSE, also become 0.
    return FAILED(result) ? static_cast<int>(result) : 0;
}

}  // namespace

int RegisterFile(const std::string& line) {
    OutputDebugStringA(line.c_str());
    RegIniLine fields;
    if (!ParseRegIniLine(line, fields)) {
        OutputDebugStringA("Regist File Fail!");
        return -static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    const int result = CallServerEntry(fields, fields.registerEntry);
    OutputDebugStringA(result == 0 ? "Regist File Suc" : "Regist File Fail!");
    return result;
}

int UnregisterFile(const std::string& line) {
    RegIniLine fields;
    if (!ParseRegIniLine(line, fields)) {
        return -static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    return CallServerEntry(fields, fields.unregisterEntry);
}

int RegisterList(const FileList& list) {
    int registered = 0;
    for (const std::string& entry : list) {
        // A failure does not stop the rest. An entry the filter refuses is not counted either, so
        // RegisterComponents sees it as missing when it compares this number with its count of
        // reg.ini lines.
        if (PassesRegistrationFilter(entry) && RegisterFile(entry) == 0) {
            ++registered;
        }
    }
    return registered;
}
