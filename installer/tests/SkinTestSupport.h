// What the skin tests share: a message pump through the window layer, pixels read back from a
// window's DC into a DIB section, the pixels of the skin images, and real pointer and key input.
#pragma once

#include "Window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// Runs the thread's messages the way the layer's modal loop does, for a while or until a condition
// holds; true when it held.
inline bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 2000) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!PreTranslateWalk(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (done && done()) {
            return true;
        }
        if (GetTickCount() - start >= milliseconds) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

inline void Pump(DWORD milliseconds) {
    PumpUntil(nullptr, milliseconds);
}

// A 32-bit top-down copy of pixels: a window's client area as its DC shows it, or a bitmap.
class Pixels {
public:
    static Pixels OfWindow(HWND window) {
        RECT client{};
        GetClientRect(window, &client);
        Pixels pixels(client.right, client.bottom);
        HDC dc = GetDC(window);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, pixels.section_);
        BitBlt(memory, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
        GdiFlush();
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(window, dc);
        return pixels;
    }
    static Pixels OfDc(HDC dc, int width, int height) {
        Pixels pixels(width, height);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, pixels.section_);
        BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        GdiFlush();
        SelectObject(memory, old);
        DeleteDC(memory);
        return pixels;
    }
    // The skin image with that id from the program's resources.
    static Pixels OfImage(UINT id) {
        HBITMAP bitmap = static_cast<HBITMAP>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
        BITMAP info{};
        GetObjectW(bitmap, sizeof info, &info);
        HDC screen = GetDC(nullptr);
        Pixels pixels = OfBitmap(screen, bitmap, info.bmWidth, info.bmHeight);
        ReleaseDC(nullptr, screen);
        DeleteObject(bitmap);
        return pixels;
    }
    static Pixels OfBitmap(HDC dc, HBITMAP bitmap, int width, int height) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, bitmap);
        Pixels pixels = OfDc(memory, width, height);
        SelectObject(memory, old);
        DeleteDC(memory);
        return pixels;
    }

    Pixels(Pixels&& other) noexcept
        : width_(other.width_), height_(other.height_), bits_(other.bits_), section_(other.section_) {
        other.section_ = nullptr;
    }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    ~Pixels() {
        if (section_) {
            DeleteObject(section_);
        }
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    // RGB(r, g, b); black outside the picture.
    COLORREF At(int x, int y) const {
        if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) {
            return RGB(0, 0, 0);
        }
        const DWORD value = bits_[static_cast<size_t>(y) * width_ + x];
        return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    }
    int Count(COLORREF colour) const {
        int count = 0;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                count += At(x, y) == colour;
            }
        }
        return count;
    }

private:
    Pixels(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width > 0 ? width : 1;
        info.bmiHeader.biHeight = -(height > 0 ? height : 1);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        section_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<DWORD*>(bits);
    }

    int width_;
    int height_;
    DWORD* bits_ = nullptr;
    HBITMAP section_ = nullptr;
};

inline POINT OnScreen(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
}

// Real input: the system makes the mouse and key messages and moves the cursor.
class Input {
public:
    static void MoveTo(POINT point) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        input.mi.dx = static_cast<LONG>((point.x * 65536LL + width - 1) / width);
        input.mi.dy = static_cast<LONG>((point.y * 65536LL + height - 1) / height);
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &input, sizeof input);
    }
    static void Button(bool down) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        SendInput(1, &input, sizeof input);
    }
    static void Key(WORD key, bool down) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &input, sizeof input);
    }
    // Moves the cursor where it touches no test window.
    static void Park() {
        MoveTo(POINT{GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2});
        Pump(30);
    }
};

// The cursor lands at the point (the system has taken the move).
inline bool PointerAt(POINT point) {
    Input::MoveTo(point);
    return PumpUntil([&] {
        POINT cursor{};
        GetCursorPos(&cursor);
        return cursor.x == point.x && cursor.y == point.y;
    });
}

// Plays input from another thread while this one pumps its messages: a drag runs the system's
// move loop inside the message that starts it, so the rest of the input must come from elsewhere.
inline void PlayInput(const std::function<void()>& script) {
    std::atomic<bool> done{false};
    std::thread player([&] {
        script();
        done = true;
    });
    PumpUntil([&] { return done.load(); }, 10000);
    player.join();
    Pump(80);
}

// A white off-screen image to draw into, as a frame's paint gives its children.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        bitmap_ = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        old_ = SelectObject(dc_, bitmap_);
        Clear();
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return dc_; }
    void Clear() {
        RECT whole{0, 0, width_, height_};
        FillRect(dc_, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    Pixels Read() const { return Pixels::OfDc(dc_, width_, height_); }
    int WhitePixels() const { return Read().Count(RGB(255, 255, 255)); }

private:
    int width_;
    int height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};
