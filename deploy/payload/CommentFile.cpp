#include "CommentFile.h"

#include "PayloadPaths.h"
#include "UniqueHandle.h"

#include <windows.h>

namespace {

constexpr char Settings[] = "Silent=1\r\nOverwrite=1";

}  // namespace

CommentFile::CommentFile() noexcept {
    try {
        const std::wstring folder = SystemTempFolder() + L"SetupFile";
        path_ = folder + L"\\note.txt";
        if (CreateFolders(folder.c_str()) != 0) {
            return;
        }
        UniqueHandle file(CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        const DWORD size = sizeof Settings - 1;
        written_ = file && WriteFile(file.Get(), Settings, size, &written, nullptr) &&
                   written == size && file.Close();
    } catch (...) {
        written_ = false;
    }
}

void CommentFile::Delete() noexcept {
    if (!path_.empty()) {
        DeleteFileW(path_.c_str());
    }
    written_ = false;
}
