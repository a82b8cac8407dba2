// The language choice at start in-process, with real windows under code page 936: the dialog runs
// modally on the test's thread while a script thread drives it with the list's selection changes
// and the buttons' commands, as a user's clicks arrive.
#include "CLanguageSelDlg.h"
#include "ClientArea.h"
#include "CSetupApp.h"
#include "FixedKeys.h"
#include "SetupFolder.h"
#include "WindowGeometry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

namespace {

std::string Pack(const std::wstring& prompt, const std::wstring& ok, const std::wstring& cancel) {
    return Utf8(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language fontsize=\"12\" fontname=\"宋体\">\r\n"
                L"<module name=\"setup\"><IDD_DIALOG_LANGUAGESEL><IDC_STATIC_STP>" + prompt +
                L"</IDC_STATIC_STP><IDOK>" + ok + L"</IDOK><IDCANCEL>" + cancel +
                L"</IDCANCEL></IDD_DIALOG_LANGUAGESEL></module>\r\n</language>\r\n");
}

void Command(HWND dialog, int id, int code = BN_CLICKED) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void Choose(HWND dialog, int index) {
    SendMessageW(GetDlgItem(dialog, CLanguageSelDlg::kLanguageList), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Command(dialog, CLanguageSelDlg::kLanguageList, CBN_SELCHANGE);
}

std::wstring Text(HWND dialog, int id) {
    return WindowText(GetDlgItem(dialog, id));
}

// True once the window is gone, waited for a number of 20 ms steps; each step also lets the
// dialog's thread handle what is queued.
bool Gone(HWND window, int steps = 150) {
    for (int i = 0; i < steps && IsWindow(window); ++i) {
        SendMessageW(window, WM_NULL, 0, 0);
        Sleep(20);
    }
    return !IsWindow(window);
}

int Selected(HWND dialog) {
    return static_cast<int>(SendMessageW(GetDlgItem(dialog, CLanguageSelDlg::kLanguageList), CB_GETCURSEL, 0, 0));
}

class LanguageDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup.WriteStandard(Package(L"client") + ViewPackage(L"view2052", L"2052_936") +
                            ViewPackage(L"view1033", L"1033"));
        setup.WriteLanguageFile(L"2052_936", L"Language.xml", Pack(L"请选择语言", L"确定", L"取消"));
        setup.WriteLanguageFile(L"1033", L"Language.xml", Pack(L"Choose a language", L"OK", L"Cancel"));
        // A pack without a view package is not offered.
        setup.WriteLanguageFile(L"1041", L"Language.xml", Pack(L"Japanese", L"OK", L"Cancel"));
        setup.WriteText(L"Setup.xml",
                        L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Language>\r\n"
                        L"<option code=\"2052_936\"><a code=\"2052_936\" desc=\"简体中文\"/>"
                        L"<b code=\"1033\" desc=\"英语\"/><c code=\"1041\" desc=\"日语\"/></option>\r\n"
                        L"<option code=\"1033\"><a code=\"2052_936\" desc=\"Simplified Chinese\"/>"
                        L"<b code=\"1033\" desc=\"English\"/><c code=\"1041\" desc=\"Japanese\"/></option>\r\n"
                        L"</Language>\r\n");
        app.SetSetupFolder(setup.AnsiFolder());
        ASSERT_EQ(app.m_deploy.LoadPackages(setup.AnsiFolder()), 0);
        app.m_langPack.SetContainer(app.m_deploy.Container());
        UseLanguage("2052_936");
    }

    void UseLanguage(const std::string& code) {
        app.m_strLangCode = code;
        app.m_langPack.UnloadLanguagePack();
        ASSERT_EQ(app.m_langPack.LoadLanguagePack(setup.AnsiFolder() + "\\Common\\Language\\" + code, "Language.xml"), 1);
    }

    // Runs the dialog modally while the script drives it from a thread of its own; a script that
    // leaves the dialog open closes it.
    INT_PTR Run(CLanguageSelDlg& dialog, const std::function<void(HWND)>& script) {
        std::thread driver([&] {
            HWND window = nullptr;
            for (int i = 0; i < 250 && !(window = dialog.Handle()); ++i) {
                Sleep(20);
            }
            if (!window) {
                return;
            }
            // Answered once the dialog's thread takes messages: its initialisation is over.
            SendMessageW(window, WM_NULL, 0, 0);
            script(window);
            if (IsWindow(window)) {
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        });
        const INT_PTR result = dialog.DoModal();
        driver.join();
        return result;
    }

    std::string PackCode() const {
        const std::string path = app.m_langPack.PackPath();
        const std::string folder = path.substr(0, path.rfind('\\'));
        return folder.substr(folder.rfind('\\') + 1);
    }

    FixedKeysGuard keys;
    SetupFolder setup;
    CSetupApp app;
};

TEST_F(LanguageDialogTest, ListsTheOfferedLanguagesAndSpeaksTheSelectedOne) {
    CLanguageSelDlg dialog(app);
    const INT_PTR result = Run(dialog, [&](HWND window) {
        const HWND list = GetDlgItem(window, CLanguageSelDlg::kLanguageList);
        EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(Text(window, CLanguageSelDlg::kLanguageList), L"简体中文");
        EXPECT_EQ(Text(window, CLanguageSelDlg::kPrompt), L"请选择语言");
        EXPECT_EQ(Text(window, IDOK), L"确定");
        EXPECT_EQ(Text(window, IDCANCEL), L"取消");
        // The window takes its background's size and shows the whole of its buttons and list.
        for (const int id : {IDOK, IDCANCEL, static_cast<int>(CLanguageSelDlg::kPrompt)}) {
            EXPECT_TRUE(LiesInsideClient(window, id)) << id;
        }
        EXPECT_TRUE(LiesInsideClient(window, CLanguageSelDlg::kLanguageList));

        Choose(window, 1);
        EXPECT_EQ(PackCode(), "1033");
        EXPECT_EQ(Text(window, CLanguageSelDlg::kPrompt), L"Choose a language");
        EXPECT_EQ(Text(window, IDOK), L"OK");
        EXPECT_EQ(Text(window, IDCANCEL), L"Cancel");
        // The list speaks the new language and keeps the choice selected.
        EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(Text(window, CLanguageSelDlg::kLanguageList), L"English");

        Choose(window, 0);
        EXPECT_EQ(PackCode(), "2052_936");
        EXPECT_EQ(Text(window, CLanguageSelDlg::kPrompt), L"请选择语言");
        EXPECT_EQ(Text(window, CLanguageSelDlg::kLanguageList), L"简体中文");
        Choose(window, 1);
        Command(window, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.Code(), "1033");
    EXPECT_EQ(PackCode(), "1033");
}

TEST_F(LanguageDialogTest, CancelCloseAndAMissingListEndWithCancel) {
    struct Case {
        const char* name;
        UINT message;
        int command;
    } cases[] = {{"cancel button", WM_COMMAND, IDCANCEL},
                 {"close caption button", WM_COMMAND, CSkinFrameDlg::kCloseCommand},
                 {"WM_CLOSE", WM_CLOSE, 0},
                 {"Escape", WM_KEYDOWN, VK_ESCAPE}};
    for (const Case& test : cases) {
        CLanguageSelDlg dialog(app);
        const INT_PTR result = Run(dialog, [&](HWND window) {
            if (test.message == WM_COMMAND) {
                Command(window, test.command);
            } else if (test.message == WM_KEYDOWN) {
                PostMessageW(GetDlgItem(window, CLanguageSelDlg::kLanguageList), WM_KEYDOWN, test.command, 0);
            } else {
                PostMessageW(window, test.message, 0, 0);
            }
            EXPECT_TRUE(Gone(window)) << test.name;
        });
        EXPECT_EQ(result, IDCANCEL) << test.name;
    }
    DeleteFileW(setup.Path(L"Setup.xml").c_str());
    CLanguageSelDlg dialog(app);
    const INT_PTR result = Run(dialog, [](HWND) {});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(PackCode(), "2052_936") << "nothing changed";
}

TEST_F(LanguageDialogTest, ThePreselectionComesFromLanguageIniWhenTheCurrentCodeIsNotListed) {
    // The current code lists nothing of its own: the last option's list is shown.
    struct Case {
        const char* preferred;
        int selected;
    } cases[] = {{"english", 1}, {"Simpl", 0}, {"Klingon", -1}};
    for (const Case& test : cases) {
        app.m_strLangCode = "1028";
        WritePrivateProfileStringA("LANGUAGE", "default", test.preferred, (setup.AnsiFolder() + "\\Language.ini").c_str());
        CLanguageSelDlg dialog(app);
        bool stayedOpen = false;
        const INT_PTR result = Run(dialog, [&](HWND window) {
            EXPECT_EQ(Selected(window), test.selected) << test.preferred;
            if (test.selected == -1) {
                // Without a selection OK does nothing; a chosen entry is taken.
                Command(window, IDOK);
                stayedOpen = !Gone(window, 5);
                Choose(window, 0);
            }
            Command(window, IDOK);
        });
        EXPECT_EQ(result, IDOK) << test.preferred;
        EXPECT_EQ(stayedOpen, test.selected == -1) << test.preferred;
        // OK takes the entry shown, even one preselected rather than chosen.
        EXPECT_EQ(dialog.Code(), test.selected == 1 ? "1033" : "2052_936") << test.preferred;
        EXPECT_EQ(PackCode(), dialog.Code()) << test.preferred;
    }
}

TEST_F(LanguageDialogTest, EnterTakesTheSelection) {
    CLanguageSelDlg dialog(app);
    const INT_PTR result = Run(dialog, [&](HWND window) {
        Choose(window, 1);
        PostMessageW(GetDlgItem(window, CLanguageSelDlg::kLanguageList), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_TRUE(Gone(window));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.Code(), "1033");
}

// Enter takes the focused button (the default, OK, applies where no button has the focus).
TEST_F(LanguageDialogTest, EnterActivatesTheFocusedButton) {
    struct Case {
        int focused;
        INT_PTR result;
    } cases[] = {{IDCANCEL, IDCANCEL}, {IDOK, IDOK}};
    for (const Case& test : cases) {
        CLanguageSelDlg dialog(app);
        const INT_PTR result = Run(dialog, [&](HWND window) {
            const HWND focused = GetDlgItem(window, test.focused);
            PostMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focused), TRUE);
            PostMessageW(focused, WM_KEYDOWN, VK_RETURN, 0);
            PostMessageW(focused, WM_KEYUP, VK_RETURN, 0);
            EXPECT_TRUE(Gone(window)) << test.focused;
        });
        EXPECT_EQ(result, test.result) << test.focused;
    }
}

// Its captions are the buttons' own black, and its controls stay inside it without covering each
// other's text, at whatever font the prefix gives SimSun.
TEST_F(LanguageDialogTest, WindowGeometryAndCaptionColour) {
    CLanguageSelDlg dialog(app);
    Run(dialog, [&](HWND window) {
        for (const std::string& fault : GeometryFaults(window)) {
            ADD_FAILURE() << fault;
        }
        for (const int id : {IDOK, IDCANCEL}) {
            const auto* button = static_cast<CSkinBtn*>(Window::FromHandle(GetDlgItem(window, id)));
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->TextColour(), RGB(0, 0, 0)) << id;
        }
    });
}

TEST_F(LanguageDialogTest, TheTopBandDragsTheDialog) {
    CLanguageSelDlg dialog(app);
    Run(dialog, [&](HWND window) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        RECT client{};
        GetClientRect(window, &client);
        const int x = origin.x + client.right / 2;
        EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, origin.y + 30)), HTCAPTION);
        EXPECT_NE(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, origin.y + 31)), HTCAPTION);
        // The background sets the size of the client area, whatever frame the template gives.
        EXPECT_EQ(client.right, dialog.BackgroundWidth());
        EXPECT_EQ(client.bottom, dialog.BackgroundHeight());
    });
}

}  // namespace
