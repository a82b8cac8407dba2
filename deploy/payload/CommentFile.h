// The archive comment file: its settings make the self-extracting archive extract silently and
// overwrite. It exists only while the archiver runs.
#pragma once

#include <string>

class CommentFile {
public:
    // Writes "Silent=1\r\nOverwrite=1" (no terminator) to "SetupFile\note.txt" under the temporary
    // folder, creating the folder.
    CommentFile() noexcept;
    // Removes the file.
    ~CommentFile() { Delete(); }
    CommentFile(const CommentFile&) = delete;
    CommentFile& operator=(const CommentFile&) = delete;

    // True when the file was written whole.
    bool IsWritten() const noexcept { return written_; }
    const wchar_t* GetPath() const noexcept { return path_.c_str(); }
    void Delete() noexcept;

private:
    std::wstring path_;
    bool written_ = false;
};
