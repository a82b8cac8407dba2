// Sole owner of one Win32 handle, closed when the owner goes. Traits names the handle type, how the
// system closes it, and which values mean "no handle":
//   using Handle = ...;
//   static Handle Normal(Handle) noexcept;  // every "no handle" value made null
//   static bool Close(Handle) noexcept;     // false when the system reports a failure
#pragma once

template <class Traits>
class UniqueOwner {
public:
    using Handle = typename Traits::Handle;

    UniqueOwner() = default;
    explicit UniqueOwner(Handle handle) noexcept : handle_(Traits::Normal(handle)) {}
    ~UniqueOwner() { Reset(); }

    UniqueOwner(UniqueOwner&& other) noexcept : handle_(other.Release()) {}
    UniqueOwner& operator=(UniqueOwner&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;

    void Reset(Handle handle = nullptr) noexcept {
        Handle old = handle_;
        handle_ = Traits::Normal(handle);
        if (old) {
            Traits::Close(old);
        }
    }

    // Closes the handle now; false when the system reports a failure (the handle is gone either
    // way).
    bool Close() noexcept {
        Handle handle = Release();
        return !handle || Traits::Close(handle);
    }

    Handle Release() noexcept {
        Handle handle = handle_;
        handle_ = nullptr;
        return handle;
    }

    Handle Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
    Handle handle_ = nullptr;
};
