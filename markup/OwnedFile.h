#pragma once

// Owns one open system file handle and closes it when it goes. void* keeps <windows.h> out of the
// headers that hold one.
class OwnedFile
{
public:
    OwnedFile() = default;
    ~OwnedFile() { Close(); }
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;

    // Takes over handle (an invalid handle leaves this empty); a handle held so far is closed.
    void Reset(void* handle);
    void* Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Closes the handle now; false when the system reports a failure (the handle is gone either way).
    bool Close();

private:
    void* handle_ = nullptr;
};
