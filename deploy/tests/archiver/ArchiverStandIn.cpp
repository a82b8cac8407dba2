// The test archiver: stands in for the outside archiver that builds self-extracting payloads. Never
// shipped. It accepts the command lines Deploy gives it,
//
//   a "<archive>" "<folder>\*.*" | "<file>" -k -r -s -m0..5 -sfx<module> -ep1 -y -c- -inul -z<file>
//
// and refuses anything else (exit code 7). -sfx and -ep1 are required: the archive is always the
// extractor module (a file beside this program) followed by the data, and names are always
// relative to the folder. The comment file's "Silent=1" and "Overwrite=1" lines become the
// archive's settings. Exit code 0, or non-zero on any failure (the archive is then removed).
//
// Test hooks (environment):
//   ARCHIVER_STANDIN_COMMAND_FILE  write the command line there (UTF-8)
//   ARCHIVER_STANDIN_COMMENT_FILE  copy the comment file's bytes there, as found while running
//   ARCHIVER_STANDIN_EXIT_CODE     after recording, exit with this code without building
#include "StandInArchive.h"

#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 2;
constexpr int ExitCommandLine = 7;
constexpr int ExitNoFiles = 10;

bool quiet = false;

void Complain(const wchar_t* what, const std::wstring& detail) {
    if (!quiet) {
        fwprintf(stderr, L"archiver: %ls %ls (error %lu)\n", what, detail.c_str(), GetLastError());
    }
}

class File {
public:
    explicit File(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~File() {
        if (handle_) {
            CloseHandle(handle_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_;
};

bool WriteAll(HANDLE file, const void* bytes, size_t count) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const DWORD chunk = count > (1u << 20) ? (1u << 20) : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(file, at, chunk, &written, nullptr) || written != chunk) {
            return false;
        }
        at += chunk;
        count -= chunk;
    }
    return true;
}

bool ReadWhole(const std::wstring& path, std::string& bytes) {
    File file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr));
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > (1 << 30)) {
        return false;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes.empty() ||
           (ReadFile(file.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) &&
            read == bytes.size());
}

void WriteHookFile(const wchar_t* variable, const std::string& bytes) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(variable, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    File file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (file) {
        WriteAll(file.Get(), bytes.data(), bytes.size());
    }
}

struct Options {
    std::wstring archive;
    std::wstring source;
    std::wstring module;
    std::wstring comment;
    bool recurse = false;
    bool relativeNames = false;
    int level = Z_DEFAULT_COMPRESSION;
};

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    if (argc < 2 || std::wstring(argv[1]) != L"a") {
        return false;
    }
    static const int levels[] = {0, 1, 3, 6, 8, 9};
    std::vector<std::wstring> positional;
    for (int i = 2; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg.empty() || arg[0] != L'-') {
            positional.push_back(arg);
        } else if (arg == L"-k" || arg == L"-s" || arg == L"-y" || arg == L"-c-") {
            // Lock, solid, assume yes, no comment display: nothing to do for this format.
        } else if (arg == L"-inul") {
            quiet = true;
        } else if (arg == L"-r") {
            options.recurse = true;
        } else if (arg == L"-ep1") {
            options.relativeNames = true;
        } else if (arg.size() == 3 && arg[1] == L'm' && arg[2] >= L'0' && arg[2] <= L'5') {
            options.level = levels[arg[2] - L'0'];
        } else if (StartsWith(arg, L"-sfx") && arg.size() > 4) {
            options.module = arg.substr(4);
        } else if (StartsWith(arg, L"-z") && arg.size() > 2) {
            options.comment = arg.substr(2);
        } else {
            return false;
        }
    }
    if (positional.size() != 2 || options.module.empty() || !options.relativeNames) {
        return false;
    }
    options.archive = positional[0];
    options.source = positional[1];
    return true;
}

struct Entry {
    std::wstring path;  // on disk
    std::wstring name;  // in the archive
    bool folder;
};

// Every file (and, recursing, every folder) below the folder, names relative to the base.
bool Collect(const std::wstring& folder, const std::wstring& prefix, bool recurse,
             std::vector<Entry>& entries) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (recurse) {
                entries.push_back({path, prefix + name, true});
                ok = Collect(path, prefix + name + L"\\", recurse, entries) && ok;
            }
        } else {
            entries.push_back({path, prefix + name, false});
        }
    } while (ok && FindNextFileW(search, &found));
    FindClose(search);
    return ok;
}

uint32_t ReadSettings(const std::string& comment) {
    uint32_t settings = 0;
    size_t start = 0;
    while (start < comment.size()) {
        size_t end = comment.find('\n', start);
        if (end == std::string::npos) {
            end = comment.size();
        }
        std::string line = comment.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line == "Silent=1") {
            settings |= standin::SettingSilent;
        } else if (line == "Overwrite=1") {
            settings |= standin::SettingOverwrite;
        }
        start = end + 1;
    }
    return settings;
}

// Writes one file's entry: its fixed fields, then the zlib stream; the stored size is filled in
// once the stream is written.
bool WriteFileEntry(HANDLE archive, const Entry& entry, int level) {
    File source(CreateFileW(entry.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    FILETIME time;
    LARGE_INTEGER size;
    if (!source || !GetFileTime(source.Get(), nullptr, nullptr, &time) ||
        !GetFileSizeEx(source.Get(), &size)) {
        Complain(L"cannot read", entry.path);
        return false;
    }
    const std::string name = standin::ToUtf8(entry.name);
    std::vector<unsigned char> head(standin::EntryFixedSize + name.size());
    head[0] = standin::KindFile;
    standin::PutLe(&head[1], name.size(), 2);
    memcpy(&head[3], name.data(), name.size());
    unsigned char* fields = &head[3 + name.size()];
    standin::PutLe(fields, (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime, 8);
    standin::PutLe(fields + 8, static_cast<uint64_t>(size.QuadPart), 8);
    LARGE_INTEGER zero = {}, headAt;
    if (!SetFilePointerEx(archive, zero, &headAt, FILE_CURRENT) ||
        !WriteAll(archive, head.data(), head.size())) {
        return false;
    }

    z_stream stream = {};
    if (deflateInit(&stream, level) != Z_OK) {
        return false;
    }
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    uint64_t stored = 0, total = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool ok = true;
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        DWORD read = 0;
        if (!ReadFile(source.Get(), in.data(), static_cast<DWORD>(in.size()), &read, nullptr)) {
            ok = false;
            break;
        }
        total += read;
        crc = crc32(crc, in.data(), read);
        flush = read == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = in.data();
        stream.avail_in = read;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            const size_t produced = out.size() - stream.avail_out;
            ok = WriteAll(archive, out.data(), produced);
            stored += produced;
        } while (ok && stream.avail_out == 0);
    }
    deflateEnd(&stream);
    if (!ok || total != static_cast<uint64_t>(size.QuadPart)) {
        Complain(L"cannot add", entry.path);
        return false;
    }
    unsigned char tail[12];
    standin::PutLe(tail, stored, 8);
    standin::PutLe(tail + 8, crc, 4);
    LARGE_INTEGER fieldAt, end;
    fieldAt.QuadPart = headAt.QuadPart + 3 + name.size() + 16;
    return SetFilePointerEx(archive, zero, &end, FILE_CURRENT) &&
           SetFilePointerEx(archive, fieldAt, nullptr, FILE_BEGIN) && WriteAll(archive, tail, 12) &&
           SetFilePointerEx(archive, end, nullptr, FILE_BEGIN);
}

bool WriteFolderEntry(HANDLE archive, const Entry& entry) {
    const std::string name = standin::ToUtf8(entry.name);
    std::vector<unsigned char> head(standin::EntryFixedSize + name.size(), 0);
    head[0] = standin::KindFolder;
    standin::PutLe(&head[1], name.size(), 2);
    memcpy(&head[3], name.data(), name.size());
    return WriteAll(archive, head.data(), head.size());
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    std::wstring folder(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return folder.substr(0, folder.find_last_of(L'\\'));
}

int Build(const Options& options) {
    std::vector<Entry> entries;
    const std::wstring wildcard = L"\\*.*";
    if (options.source.size() > wildcard.size() &&
        options.source.compare(options.source.size() - wildcard.size(), wildcard.size(), wildcard) == 0) {
        const std::wstring folder = options.source.substr(0, options.source.size() - wildcard.size());
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !Collect(folder, L"", options.recurse, entries)) {
            Complain(L"cannot read the folder", folder);
            return ExitFailure;
        }
    } else {
        const DWORD attributes = GetFileAttributesW(options.source.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Complain(L"no such file", options.source);
            return ExitFailure;
        }
        const size_t slash = options.source.find_last_of(L"\\/");
        entries.push_back({options.source,
                           slash == std::wstring::npos ? options.source : options.source.substr(slash + 1),
                           false});
    }
    bool anyFile = false;
    for (const Entry& entry : entries) {
        anyFile = anyFile || !entry.folder;
        if (!standin::IsSafeRelativeName(entry.name) || standin::ToUtf8(entry.name).size() > 0xFFFF) {
            Complain(L"cannot store the name", entry.name);
            return ExitFailure;
        }
    }
    if (!anyFile) {
        Complain(L"no files in", options.source);
        return ExitNoFiles;
    }

    std::string comment;
    if (!options.comment.empty() && !ReadWhole(options.comment, comment)) {
        Complain(L"cannot read the comment file", options.comment);
        return ExitFailure;
    }
    std::string module;
    const std::wstring modulePath = options.module.find(L'\\') == std::wstring::npos
                                        ? ProgramFolder() + L"\\" + options.module
                                        : options.module;
    if (!ReadWhole(modulePath, module) || module.empty()) {
        Complain(L"cannot read the self-extracting module", modulePath);
        return ExitFailure;
    }

    bool ok;
    {
        File archive(CreateFileW(options.archive.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, 0, nullptr));
        if (!archive) {
            Complain(L"cannot create", options.archive);
            return ExitFailure;
        }
        unsigned char head[standin::DataHeadSize];
        memcpy(head, standin::DataMagic, 8);
        standin::PutLe(head + 8, ReadSettings(comment), 4);
        standin::PutLe(head + 12, entries.size(), 4);
        ok = WriteAll(archive.Get(), module.data(), module.size()) &&
             WriteAll(archive.Get(), head, sizeof head);
        for (size_t i = 0; ok && i < entries.size(); ++i) {
            ok = entries[i].folder ? WriteFolderEntry(archive.Get(), entries[i])
                                   : WriteFileEntry(archive.Get(), entries[i], options.level);
        }
        unsigned char trailer[standin::TrailerSize];
        standin::PutLe(trailer, module.size(), 8);
        memcpy(trailer + 8, standin::TrailerMagic, 8);
        ok = ok && WriteAll(archive.Get(), trailer, sizeof trailer) && FlushFileBuffers(archive.Get());
    }
    if (!ok) {
        Complain(L"cannot write", options.archive);
        DeleteFileW(options.archive.c_str());
        return ExitFailure;
    }
    return ExitOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    WriteHookFile(L"ARCHIVER_STANDIN_COMMAND_FILE", standin::ToUtf8(GetCommandLineW()));
    Options options;
    const bool parsed = ParseOptions(argc, argv, options);
    std::string comment;
    if (parsed && !options.comment.empty() && ReadWhole(options.comment, comment)) {
        WriteHookFile(L"ARCHIVER_STANDIN_COMMENT_FILE", comment);
    }
    wchar_t code[16];
    const DWORD length = GetEnvironmentVariableW(L"ARCHIVER_STANDIN_EXIT_CODE", code, 16);
    if (length > 0 && length < 16) {
        return static_cast<int>(wcstol(code, nullptr, 10));
    }
    if (!parsed) {
        Complain(L"unsupported command line:", GetCommandLineW());
        return ExitCommandLine;
    }
    return Build(options);
}
