// Registry settings that come with an installation as data files: registry text files of REG_SZ
// values under HKEY_LOCAL_MACHINE, INI files that each describe one REG_BINARY value, and the list
// files that name which files a folder offers. All texts are 8-bit in the ANSI code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// Something an import could not use: a line of no known form, a refused key, a failed write.
struct ImportProblem {
    std::string file;
    unsigned line = 0;  // 0: the file as a whole
    std::string reason;
    // A value the file names that the registry refused: the setup's settings are incomplete.
    bool notWritten = false;
};
using ImportProblems = std::vector<ImportProblem>;

// True when one of the problems is a value that could not be written.
bool AnyValueNotWritten(const ImportProblems& problems);

// Writes each problem as a line of the debugger output.
void WriteImportProblems(const ImportProblems& problems);

// A registry text file: "[key]" lines below HKEY_LOCAL_MACHINE, "name=value" lines written as
// REG_SZ. 1 when the file was read (whatever its lines did), 0 when it could not be opened or is
// larger than 16 MiB.
int ImportRegText(const std::string& path, ImportProblems* problems = nullptr);

// An INI file whose section "KEY" names one REG_BINARY value ("main_key", "sub_key", "key",
// "keyvalue" in hexadecimal); written unless the registry already holds the same bytes. Always
// true.
bool ImportRegBinIni(const std::string& path, ImportProblems* problems = nullptr);

// Bytes of a hexadecimal text, high nibble first; an odd length reads as if led by "0", any
// character but 0-9, A-F and a-f as 0. Empty for an empty text.
std::vector<unsigned char> HexToBytes(std::string_view hex);

// The value's bytes and type; empty when the key or value is missing, empty or unreadable. Never
// creates the key.
std::vector<unsigned char> ReadRegistryValue(HKEY root, const std::string& key,
                                             const std::string& name, DWORD* type);
// Creates the key when missing.
bool WriteRegistryValue(HKEY root, const std::string& key, const std::string& name,
                        const void* data, DWORD size, DWORD type);

// Appends the full paths of the files that the folder offers: with useList and a list file of
// that name in the folder, what its lines name (a named folder read by its own list file of the
// same name, else whole); otherwise every file, each sub-folder read the same way. False as soon
// as a line names nothing in the folder (what was collected stays in the list), or the folder
// cannot be searched. A line names nothing when it is absolute, has a "." or ".." part, or names
// a link to another folder.
bool ListFilesByListFile(const std::string& folder, std::vector<std::string>* list,
                         const std::string& name, bool useList);
