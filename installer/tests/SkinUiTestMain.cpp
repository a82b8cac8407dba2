// The skin tests need real windows: without a display they report "skipped".
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!probe) {
        std::printf("no display: window tests skipped\n");
        return 77;
    }
    DestroyWindow(probe);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
