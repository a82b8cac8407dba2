// Another program's windows as a user meets them: found among the top-level windows of its
// process, clicked and typed into with real input (the system makes the mouse and key messages and
// moves the cursor), and captured from the screen with their shaped corners left transparent.
#pragma once

#include "GdiOwners.h"
#include "SkinTestSupport.h"
#include "TestThreads.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Checks the condition every 50 ms until it holds or the time is up; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, DWORD milliseconds = TestWaitMs) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(50);
    }
}

namespace screen_windows_detail {

struct Search {
    DWORD process;
    std::vector<HWND> found;
};

inline BOOL CALLBACK CollectProcessWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && IsWindowVisible(window)) {
        search->found.push_back(window);
    }
    return TRUE;
}

}  // namespace screen_windows_detail

// The visible top-level windows of the process, topmost first.
inline std::vector<HWND> ProcessWindows(DWORD process) {
    screen_windows_detail::Search search{process, {}};
    EnumWindows(screen_windows_detail::CollectProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The first visible top-level window of the process that has a child with the id (a dialog known
// by one of its controls), or null.
inline HWND DialogWithItem(DWORD process, int id) {
    for (HWND window : ProcessWindows(process)) {
        if (GetDlgItem(window, id)) {
            return window;
        }
    }
    return nullptr;
}

inline HWND WaitForDialogWithItem(DWORD process, int id, DWORD milliseconds = TestWaitMs) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = DialogWithItem(process, id)) != nullptr; }, milliseconds);
    return found;
}

inline RECT ScreenRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

inline bool ShownItem(HWND dialog, int id) {
    return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE;
}

// Real pointer and key input: the system makes the messages for whatever window lies under the
// cursor or holds the focus, in whichever process.
namespace RealInput {

// Moves the cursor and waits, bounded, until the system has taken the move.
inline void MoveTo(POINT point) {
    Input::MoveTo(point);
    WaitUntil([&] {
        POINT cursor{};
        GetCursorPos(&cursor);
        return cursor.x == point.x && cursor.y == point.y;
    }, 2000);
}

// The cursor goes to the point and rests there a moment (hover states), then one click.
inline void ClickAt(POINT point) {
    MoveTo(point);
    Sleep(100);
    Input::Button(true);
    Sleep(60);
    Input::Button(false);
    Sleep(100);
}

// A click in the middle of the part of the window (a control of another program) that its
// top-level window shows. The click waits, bounded, until that point lies on the window's
// top-level window: on a loaded machine a window just shown may still be placed, or lie under one
// that is closing, and a click there would be lost without a word. After the bound it clicks
// anyway, and the caller's own wait for the click's effect reports it.
inline void Click(HWND window) {
    const HWND root = GetAncestor(window, GA_ROOT);
    POINT point{};
    WaitUntil([&] {
        RECT rect = ScreenRect(window);
        const RECT top = ScreenRect(root);
        IntersectRect(&rect, &rect, &top);
        point = POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        const HWND under = WindowFromPoint(point);
        return under && GetAncestor(under, GA_ROOT) == root;
    }, 10000);
    ClickAt(point);
}

inline void Key(WORD key) {
    Input::Key(key, true);
    Input::Key(key, false);
    Sleep(100);
}

// The cursor where it touches no window of a run (the screen's bottom right corner).
inline void Park() {
    MoveTo(POINT{GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1});
}

}  // namespace RealInput

// Pixels as red, green, blue and alpha bytes, rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    bool Empty() const { return width <= 0 || height <= 0; }
    COLORREF At(int x, int y) const {
        const size_t at = (static_cast<size_t>(y) * width + x) * 4;
        return RGB(rgba[at], rgba[at + 1], rgba[at + 2]);
    }
    bool Opaque(int x, int y) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] != 0; }
    bool operator==(const Picture& other) const {
        return width == other.width && height == other.height && rgba == other.rgba;
    }
};

// What the screen shows in the rectangle (screen coordinates).
inline Picture CaptureScreen(const RECT& rect) {
    Picture picture;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) {
        return picture;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    WindowDc screen(nullptr);
    MemoryDc memory(CreateCompatibleDC(screen.Get()));
    void* bits = nullptr;
    UniqueBitmap section(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!screen || !memory || !section) {
        return picture;
    }
    {
        SelectedObject selected(memory.Get(), section.Get());
        if (!BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), rect.left, rect.top, SRCCOPY | CAPTUREBLT)) {
            return picture;
        }
        GdiFlush();
    }
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(static_cast<size_t>(width) * height * 4);
    const auto* source = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        picture.rgba[i * 4] = source[i * 4 + 2];
        picture.rgba[i * 4 + 1] = source[i * 4 + 1];
        picture.rgba[i * 4 + 2] = source[i * 4];
        picture.rgba[i * 4 + 3] = 255;
    }
    return picture;
}

// The window as the user sees it: its rectangle on the screen, the pixels outside its window
// region (the shaped corners) transparent.
inline Picture CaptureWindow(HWND window) {
    Picture picture = CaptureScreen(ScreenRect(window));
    UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
    if (region && GetWindowRgn(window, region.Get()) != ERROR) {
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (!PtInRegion(region.Get(), x, y)) {
                    picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4 + 3] = 0;
                }
            }
        }
    }
    return picture;
}

// The window captured once its picture stays the same for a fifth of a second (painted), within
// the time; the last capture when it never settles.
inline Picture CaptureSettled(HWND window, DWORD milliseconds = 5000) {
    Picture last = CaptureWindow(window);
    WaitUntil([&] {
        Sleep(200);
        Picture next = CaptureWindow(window);
        const bool same = next == last;
        last = std::move(next);
        return same;
    }, milliseconds);
    return last;
}

namespace screen_windows_detail {

inline void PutBig32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

inline void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutBig32(out, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace screen_windows_detail

// The picture as a PNG file (8-bit red, green, blue and alpha, unfiltered rows).
inline bool SavePng(const Picture& picture, const std::wstring& path) {
    using namespace screen_windows_detail;
    if (picture.Empty()) {
        return false;
    }
    std::string rows;
    const size_t stride = static_cast<size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y) {
        rows += '\0';
        rows.append(reinterpret_cast<const char*>(picture.rgba.data()) + y * stride, stride);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), 9) != Z_OK) {
        return false;
    }
    packed.resize(packedSize);
    std::string header;
    PutBig32(header, static_cast<uint32_t>(picture.width));
    PutBig32(header, static_cast<uint32_t>(picture.height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    std::string file("\x89PNG\r\n\x1a\n", 8);
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", std::string());
    UniqueHandle out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
        return false;
    }
    DWORD written = 0;
    return WriteFile(out.Get(), file.data(), static_cast<DWORD>(file.size()), &written, nullptr) &&
           written == file.size();
}

// The child dialog of the window (a wizard page) that has a control with the id, or null.
inline HWND ChildDialogWithItem(HWND parent, int id) {
    for (HWND child = FindWindowExW(parent, nullptr, L"#32770", nullptr); child;
         child = FindWindowExW(parent, child, L"#32770", nullptr)) {
        if (GetDlgItem(child, id)) {
            return child;
        }
    }
    return nullptr;
}

// The share of a progress bar's middle row, in percent, that differs from the colour of its last
// pixel but one (the empty part, while the bar is not full).
inline int FilledPercent(HWND bar) {
    const Picture picture = CaptureWindow(bar);
    if (picture.width < 3) {
        return -1;
    }
    const int y = picture.height / 2;
    const COLORREF empty = picture.At(picture.width - 2, y);
    int filled = 0;
    for (int x = 1; x < picture.width - 1; ++x) {
        filled += picture.At(x, y) != empty;
    }
    return filled * 100 / (picture.width - 2);
}
