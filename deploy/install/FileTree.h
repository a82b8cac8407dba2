// The file work the installer objects and the uninstaller share: folder trees listed, copied and
// deleted, the registration list "reg.ini" and COM servers registered by their entry points.
// Every file-system call goes through FileSystemSeam.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IMsgBus;

// Paths in the ANSI code page; a folder always comes before its contents.
using FileList = std::vector<std::string>;

// Conversions between the 8-bit paths of a file list and the system's UTF-16 ones. Characters the
// code page lacks become "?", never a look-alike naming another file.
std::string NarrowPath(const std::wstring& path);
std::wstring WidePath(const std::string& path);

bool IsFolder(const std::wstring& path);
// Exists and is not a folder.
bool IsFile(const std::wstring& path);

// Appends the folder itself (without a filter), then its entries in the order the file system
// gives them, each subfolder followed at once by its own listing. A folder that is a reparse point
// (a junction) is listed but never entered. With a filter only files of that name (any letter
// case) are appended. The result is the list's size; *complete, when given, tells whether every
// folder could be read to its end.
int ListFileTree(const std::wstring& folder, FileList& list, const wchar_t* filter = nullptr,
                 bool* complete = nullptr);

// What a copy of a tree reads and tells while it runs.
struct CopyProgress {
    // Checked after each entry; null: the copy is not to be stopped.
    const std::atomic<int32_t>* running = nullptr;
    IMsgBus* listener = nullptr;  // "5" with the percentage after each entry, posted
    // A failed entry does not stop the copy (a restore puts back all it can); the result is still
    // the first failure.
    bool keepGoing = false;
};

// The copy of a tree was stopped through its running flag.
constexpr int CopyCancelled = 1;

// Copies the listed entries below sourceRoot to the same places below targetRoot: folders are
// created, files copied over existing ones. 0, CopyCancelled, or the first failure's negated
// system error.
int CopyFileTree(const std::wstring& sourceRoot, const std::wstring& targetRoot,
                 const FileList& list, const CopyProgress& progress);

// The source's attributes made normal, the copy made, its attributes made normal; 0 or the
// negated system error.
int CopyOneFile(const std::wstring& source, const std::wstring& target, bool failIfExists);

// Deletes the entries from the last to the first (contents before their folders; a junction loses
// its link only). Each failure is passed over; the result is the number of entries that could not
// be removed.
int DeleteListedFiles(const FileList& list);

// The length of the part before the last backslash (else the last slash); 0 without either.
size_t FolderPartOf(const std::wstring& path);

// Reads the lines of an 8-bit text file: CR or LF ends a line, empty lines are passed over, NUL
// bytes are ignored.
class TextLineReader {
public:
    explicit TextLineReader(const std::wstring& path);
    ~TextLineReader();
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // False at the end, or when a read failed (Failed() then tells).
    bool ReadTextLine(std::string& line);
    bool Failed() const { return failed_; }

private:
    bool Fill();

    void* file_ = nullptr;
    std::vector<char> bytes_;
    size_t at_ = 0;
    bool failed_ = false;
    bool atEnd_ = false;
};

// One line of "reg.ini": the file (relative to the folder that holds reg.ini), the registration
// and the unregistration entry names.
struct RegIniLine {
    std::string file;
    std::string registerEntry;
    std::string unregisterEntry;
};

// False for a line with a field longer than its limit (file 260, entry names 127 characters).
bool ParseRegIniLine(const std::string& line, RegIniLine& fields);

// The paths offered to registration: ".dll" and ".ocx" files, but never the compiler's run-time
// libraries ("msvc", or an "mfc" library with "80").
bool PassesRegistrationFilter(const std::string& path);

// 1 with the path of the folder's "reg.ini" as the only entry of the list, 0 without one.
int FindRegIni(const std::wstring& folder, FileList& list);

// Registers the file a reg.ini line (joined to its folder) names through its registration entry.
// 0; the entry's or OleInitialize's failing HRESULT; else the negated system error (-1 without
// one). A module of that name already loaded in the process counts as registered.
int RegisterFile(const std::string& line);

// The same for the line's unregistration entry (field 3, else "DllUnregisterServer"), without
// debugger output.
int UnregisterFile(const std::string& line);

// RegisterFile for each entry that passes the registration filter; the number of zero results.
int RegisterList(const FileList& list);
