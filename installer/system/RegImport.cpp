#include "RegImport.h"

#include "FileSearch.h"
#include "RegistryKey.h"
#include "UniqueHandle.h"

#include <cstring>

namespace {

constexpr unsigned long long LargestRegText = 16ull << 20;
constexpr size_t LargestIniText = 16u << 20;

void Add(ImportProblems* problems, const std::string& file, unsigned line, std::string reason,
         bool notWritten = false) {
    if (problems) {
        problems->push_back({file, line, std::move(reason), notWritten});
    }
}

bool IsAnyOf(char c, const char* set) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

std::string TrimStart(const std::string& text, const char* set) {
    size_t start = 0;
    while (start < text.size() && IsAnyOf(text[start], set)) {
        ++start;
    }
    return text.substr(start);
}

std::string TrimEnd(const std::string& text, const char* set) {
    size_t end = text.size();
    while (end > 0 && IsAnyOf(text[end - 1], set)) {
        --end;
    }
    return text.substr(0, end);
}

std::string Trim(const std::string& text, const char* set) {
    return TrimEnd(TrimStart(text, set), set);
}

bool EqualAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// A key path whose first part names a root: the file may only write below HKEY_LOCAL_MACHINE.
bool StartsWithRootName(const std::string& path) {
    static const char* const roots[] = {
        "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_USERS",
        "HKEY_CURRENT_CONFIG", "HKEY_PERFORMANCE_DATA", "HKEY_DYN_DATA", "HKLM", "HKCU", "HKCR",
        "HKU", "HKCC"};
    const std::string_view first = std::string_view(path).substr(0, path.find('\\'));
    for (const char* root : roots) {
        if (EqualAsciiNoCase(first, root)) {
            return true;
        }
    }
    return false;
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

bool ReadWholeFile(const std::string& path, unsigned long long largest, std::string* bytes,
                   std::string* error) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!file) {
        *error = "cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size)) {
        *error = "cannot be read (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > largest) {
        *error = "is larger than " + std::to_string(largest >> 20) + " MiB: refused";
        return false;
    }
    bytes->resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes->size()) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), bytes->data() + done, static_cast<DWORD>(bytes->size() - done),
                      &read, nullptr)) {
            *error = "cannot be read (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        if (read == 0) {
            break;
        }
        done += read;
    }
    bytes->resize(done);
    return true;
}

// Splits at CR, LF, CR LF and zero bytes; calls the function with each line and its number.
template <class Visit>
void ForEachLine(const std::string& bytes, Visit visit) {
    unsigned number = 1;
    size_t start = 0;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        const bool end = i == bytes.size();
        if (!end && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\0') {
            continue;
        }
        if (!end || i > start) {
            visit(bytes.substr(start, i - start), number);
        }
        if (!end && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
        }
        ++number;
        start = i + 1;
    }
}

bool WriteString(const std::string& key, const std::string& name, const std::string& value) {
    return WriteRegistryValue(HKEY_LOCAL_MACHINE, key, name, value.c_str(),
                              static_cast<DWORD>(value.size() + 1), REG_SZ);
}

std::string ReadIniText(const std::string& path, const char* key) {
    std::string text(1024, '\0');
    for (;;) {
        const DWORD length = GetPrivateProfileStringA("KEY", key, "", text.data(),
                                                      static_cast<DWORD>(text.size()), path.c_str());
        if (length + 1 < text.size() || text.size() >= LargestIniText) {
            text.resize(length);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

HKEY RootNamed(const std::string& name) {
    static const struct {
        const char* name;
        HKEY root;
    } roots[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                 {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                 {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                 {"HKEY_USERS", HKEY_USERS},
                 {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}};
    for (const auto& root : roots) {
        if (EqualAsciiNoCase(name, root.name)) {
            return root.root;
        }
    }
    return HKEY_LOCAL_MACHINE;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A list line that could name something outside the list's folder names nothing.
bool StaysInFolder(const std::string& line) {
    if (line[0] == '\\' || line[0] == '/' || (line.size() >= 2 && line[1] == ':')) {
        return false;
    }
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find_first_of("\\/", start);
        if (end == std::string::npos) {
            end = line.size();
        }
        const std::string_view part = std::string_view(line).substr(start, end - start);
        if (part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool ReadListLines(const std::string& path, std::vector<std::string>* lines) {
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, LargestRegText, &bytes, &error)) {
        return false;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines->push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

}  // namespace

void WriteImportProblems(const ImportProblems& problems) {
    for (const ImportProblem& problem : problems) {
        const std::string where =
            problem.line ? problem.file + "(" + std::to_string(problem.line) + ")" : problem.file;
        OutputDebugStringA((where + ": " + problem.reason + "\n").c_str());
    }
}

bool AnyValueNotWritten(const ImportProblems& problems) {
    for (const ImportProblem& problem : problems) {
        if (problem.notWritten) {
            return true;
        }
    }
    return false;
}

int ImportRegText(const std::string& path, ImportProblems* problems) {
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, LargestRegText, &bytes, &error)) {
        Add(problems, path, 0, "the registry text file " + error);
        return 0;
    }
    const char* const trimmed = " \n\t\"";
    std::string key;
    bool keyRefused = false;
    ForEachLine(bytes, [&](const std::string& raw, unsigned number) {
        const std::string line = Trim(raw, trimmed);
        if (line.empty() || line[0] == '*') {
            return;
        }
        const bool keyLine = line.size() >= 2 && line.front() == '[' && line.back() == ']';
        if (keyLine) {
            const std::string keyPath = Trim(ReplaceAll(line, "HKEY_LOCAL_MACHINE\\", " "), " []");
            keyRefused = StartsWithRootName(keyPath);
            key = keyRefused ? std::string() : keyPath;
            if (keyRefused) {
                Add(problems, path, number,
                    "key refused (only keys below HKEY_LOCAL_MACHINE are written): " + keyPath);
                return;
            }
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            if (!keyLine) {
                Add(problems, path, number, "line of no known form");
            }
            return;
        }
        if (keyRefused) {
            Add(problems, path, number, "value skipped: its key was refused");
            return;
        }
        const std::string name = TrimEnd(line.substr(0, equals), " \"");
        const std::string value = TrimStart(line.substr(equals), " =\"");
        if (!WriteString(key, name, value)) {
            Add(problems, path, number,
                "cannot write the value \"" + name + "\" below HKEY_LOCAL_MACHINE\\" + key, true);
        }
    });
    return 1;
}

std::vector<unsigned char> HexToBytes(std::string_view hex) {
    std::vector<unsigned char> bytes;
    if (hex.empty()) {
        return bytes;
    }
    std::string digits(hex.size() % 2 ? "0" : "");
    digits += hex;
    bytes.reserve(digits.size() / 2);
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int high = HexDigit(digits[i]);
        const int low = HexDigit(digits[i + 1]);
        bytes.push_back(static_cast<unsigned char>((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low)));
    }
    return bytes;
}

std::vector<unsigned char> ReadRegistryValue(HKEY root, const std::string& key,
                                             const std::string& name, DWORD* type) {
    std::vector<unsigned char> data;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return data;
    }
    RegistryKey owner(opened);
    DWORD size = 0;
    if (RegQueryValueExA(owner.Get(), name.c_str(), nullptr, type, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0) {
        return data;
    }
    data.resize(size);
    if (RegQueryValueExA(owner.Get(), name.c_str(), nullptr, type, data.data(), &size) !=
        ERROR_SUCCESS) {
        data.clear();
        return data;
    }
    data.resize(size);
    return data;
}

bool WriteRegistryValue(HKEY root, const std::string& key, const std::string& name,
                        const void* data, DWORD size, DWORD type) {
    HKEY created = nullptr;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &created, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegistryKey owner(created);
    return RegSetValueExA(owner.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data),
                          size) == ERROR_SUCCESS;
}

bool ImportRegBinIni(const std::string& path, ImportProblems* problems) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Add(problems, path, 0, "the INI file cannot be found");
        return true;
    }
    const HKEY root = RootNamed(ReadIniText(path, "main_key"));
    const std::string subKey = ReadIniText(path, "sub_key");
    const std::string name = ReadIniText(path, "key");
    const std::string hex = ReadIniText(path, "keyvalue");
    if (hex.empty()) {
        Add(problems, path, 0, "no \"keyvalue\": nothing written");
        return true;
    }
    if (hex.size() % 2) {
        Add(problems, path, 0, "\"keyvalue\" has an odd number of digits: read as led by 0");
    }
    for (char c : hex) {
        if (HexDigit(c) < 0) {
            Add(problems, path, 0, "\"keyvalue\" holds characters that are not hexadecimal digits: read as 0");
            break;
        }
    }
    const std::vector<unsigned char> bytes = HexToBytes(hex);
    DWORD type = REG_NONE;
    if (ReadRegistryValue(root, subKey, name, &type) == bytes && type == REG_BINARY) {
        return true;
    }
    if (!WriteRegistryValue(root, subKey, name, bytes.data(), static_cast<DWORD>(bytes.size()),
                            REG_BINARY)) {
        Add(problems, path, 0, "cannot write the value \"" + name + "\" below " + subKey, true);
    }
    return true;
}

bool ListFilesByListFile(const std::string& folder, std::vector<std::string>* list,
                         const std::string& name, bool useList) {
    if (folder.empty()) {
        return true;
    }
    std::vector<std::string> lines;
    if (useList && ReadListLines(folder + "\\" + name, &lines)) {
        for (const std::string& line : lines) {
            // An empty line would name the folder itself, and the walk would never end.
            if (line.empty()) {
                continue;
            }
            if (!StaysInFolder(line)) {
                return false;
            }
            const std::string entry = folder + "\\" + line;
            const DWORD attributes = GetFileAttributesA(entry.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                return false;
            }
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                list->push_back(entry);
            } else if (!ListFilesByListFile(entry, list, name, true)) {
                return false;
            }
        }
        return true;
    }
    WIN32_FIND_DATAA found;
    FileSearch search(folder + "\\*", &found);
    if (!search.Ok()) {
        return false;
    }
    bool complete = true;
    do {
        const std::string entryName = found.cFileName;
        if (entryName == "." || entryName == "..") {
            continue;
        }
        const std::string entry = folder + "\\" + entryName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            list->push_back(entry);
        } else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            complete = ListFilesByListFile(entry, list, name, true);
        }
    } while (complete && search.Next(&found));
    return complete;
}
