// Owners of the GDI and window resources the skin classes use: objects, memory and window DCs,
// the object selected into a DC for a while, and window timers.
#pragma once

#include "UniqueOwner.h"

#include <windows.h>

template <class H>
struct GdiObjectTraits {
    using Handle = H;
    static H Normal(H handle) noexcept { return handle; }
    static bool Close(H handle) noexcept { return DeleteObject(handle) != 0; }
};

using UniqueBitmap = UniqueOwner<GdiObjectTraits<HBITMAP>>;
using UniqueFont = UniqueOwner<GdiObjectTraits<HFONT>>;
using UniqueRegion = UniqueOwner<GdiObjectTraits<HRGN>>;
using UniqueBrush = UniqueOwner<GdiObjectTraits<HBRUSH>>;

struct MemoryDcTraits {
    using Handle = HDC;
    static HDC Normal(HDC handle) noexcept { return handle; }
    static bool Close(HDC handle) noexcept { return DeleteDC(handle) != 0; }
};

// A DC made with CreateCompatibleDC.
using MemoryDc = UniqueOwner<MemoryDcTraits>;

// A window's DC from GetDC, given back with ReleaseDC.
class WindowDc {
public:
    explicit WindowDc(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_) {
            ReleaseDC(window_, dc_);
        }
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC Get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// BeginPaint ... EndPaint.
class PaintDc {
public:
    explicit PaintDc(HWND window) noexcept : window_(window), dc_(BeginPaint(window, &paint_)) {}
    ~PaintDc() { EndPaint(window_, &paint_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    HDC Get() const noexcept { return dc_; }
    const PAINTSTRUCT& Paint() const noexcept { return paint_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// An object selected into a DC until the owner goes; the previous one is selected back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept
        : dc_(dc), previous_(dc && object ? SelectObject(dc, object) : nullptr) {}
    ~SelectedObject() {
        if (previous_) {
            SelectObject(dc_, previous_);
        }
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A window timer: started by Start, stopped by Stop or when the owner goes.
class WindowTimer {
public:
    WindowTimer(HWND window, UINT_PTR id) noexcept : window_(window), id_(id) {}
    ~WindowTimer() { Stop(); }
    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;

    void SetWindow(HWND window) noexcept {
        Stop();
        window_ = window;
    }
    bool Start(UINT period) noexcept {
        running_ = window_ && SetTimer(window_, id_, period, nullptr) != 0;
        return running_;
    }
    void Stop() noexcept {
        if (running_ && IsWindow(window_)) {
            KillTimer(window_, id_);
        }
        running_ = false;
    }
    bool Running() const noexcept { return running_; }
    UINT_PTR Id() const noexcept { return id_; }

private:
    HWND window_;
    UINT_PTR id_;
    bool running_ = false;
};
