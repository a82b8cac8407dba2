// The setup wizard in-process, with real windows: the wizard runs modally on the test's thread
// while a script thread drives it with the pages' messages, commands and keys, as the pages and
// the install routine do. The install routine is a stand-in that only records its start; the
// script sends the progress and the "show the last page" message itself.
#include "CSetupApp.h"
#include "CSetupWizardDlg.h"
#include "ClientArea.h"
#include "FixedKeys.h"
#include "IModContainer.h"
#include "SetupFolder.h"
#include "TempFolder.h"
#include "WindowGeometry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// Walks the wizard through its pages and checks what is visible, enabled, default and written
// afterwards. A test sets up the fixture's CSetupApp and language file, builds a CSetupWizardDlg
// on it and passes a script to Run. Commands are mostly sent, so the script goes on once the
// wizard has finished handling them. Keys, and commands that open a modal dialog, are posted,
// because a send would not return until that dialog closed. Settle and WaitForOwnedDialog then let
// the script catch up. Texts and app values must be in place before the wizard is built.
extern "C" __declspec(dllimport) IModContainer* CreateModContainer() noexcept;

namespace {

constexpr char RunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Builds the language module from which the pages take their texts. The argument fills
// IDC_INSTALLLUMORA, which decides whether the finish page offers the browser. FOLDERNAME supplies
// the last part of the target folder.
std::wstring Texts(const std::wstring& offerBrowser) {
    return L"<module name=\"setup\">\r\n"
           L"<IDD_PROPPAGE><IDCANCEL>Cancel</IDCANCEL><ID_WIZNEXT>Next</ID_WIZNEXT>"
           L"<ID_WIZBACK>Back</ID_WIZBACK><ID_WIZFINISH>Finish</ID_WIZFINISH></IDD_PROPPAGE>\r\n"
           L"<IDD_PROPPAGE2><FOLDERNAME>Tolvane</FOLDERNAME><IDC_STATIC_PAG2_1>Read it</IDC_STATIC_PAG2_1>"
           L"</IDD_PROPPAGE2>\r\n"
           L"<IDD_PROPPAGE4><TIPCAPTION>Folder</TIPCAPTION><TIPOUT01>No Chinese</TIPOUT01>"
           L"<TIPOUT02>No special characters</TIPOUT02><IDC_STATIC_PAG4_1>选择安装程序的目的文件夹。</IDC_STATIC_PAG4_1>"
           L"<IDC_STATIC_PAG4_6>注：安装程序不支持中文路径和特殊字符，请设置正确的英文路径。</IDC_STATIC_PAG4_6>"
           L"<IDC_BUTTON1>浏览</IDC_BUTTON1></IDD_PROPPAGE4>\r\n"
           L"<IDD_CANCELSETUP><IDC_STATIC_STP_2>Quit the setup?</IDC_STATIC_STP_2><IDOK>Quit</IDOK>"
           L"<IDCANCEL>Return</IDCANCEL></IDD_CANCELSETUP>\r\n"
           L"<IDD_PROPPAGE7><MSGTIP1>%s is installed (%d%%)</MSGTIP1><MSGTIP31>Driver</MSGTIP31>"
           L"<IDC_CHECK_RUN>开机时自动运行</IDC_CHECK_RUN><IDC_CHECK_STARTCLIENT>启动客户端</IDC_CHECK_STARTCLIENT>"
           L"<MSGTIP32>failed</MSGTIP32><MSGTIP33>Retry</MSGTIP33><CLIENTNAME>Portal.exe</CLIENTNAME>"
           L"<IDC_INSTALLLUMORA>" + offerBrowser + L"</IDC_INSTALLLUMORA><IDC_LUMORA>Browser</IDC_LUMORA>"
           L"</IDD_PROPPAGE7>\r\n"
           L"<WEB_EXE><LUMORA_EXE>fetcher.exe</LUMORA_EXE></WEB_EXE>\r\n"
           L"</module>\r\n";
}

// Sends a message to the wizard from the script thread and waits for the answer.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(window, message, wParam, lParam);
}

// Sends the dialog what a clicked control would send. It also works for the images and labels,
// since STN_CLICKED and BN_CLICKED are both 0. The control's own state is not consulted, so a
// hidden or disabled button can be "clicked" as well.
void Click(HWND dialog, int id) {
    Send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// False also when the control is missing or when a window that holds it is hidden, so asking for a
// button of a hidden page gives false.
bool Visible(HWND dialog, int id) {
    return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE;
}

int DefaultId(HWND wizard) {
    // The answer carries DC_HASDEFID in its high word and the button's id in the low word. Zero
    // stands for a wizard without a default button.
    const LRESULT answer = Send(wizard, DM_GETDEFID);
    return HIWORD(answer) == DC_HASDEFID ? LOWORD(answer) : 0;
}

// Waits until the queue of the wizard's thread is empty (posted keys handled).
void Settle(HWND wizard) {
    // A sent message overtakes posted ones, so a single WM_NULL would prove little. The five
    // rounds with their pauses, about 100 ms together, give posted keys and what they post in turn
    // time to be handled.
    for (int i = 0; i < 5; ++i) {
        Send(wizard, WM_NULL);
        Sleep(20);
    }
}

// Install now, then the stand-in routine's "show the last page"; the finish page.
HWND InstallToTheFinishPage(CSetupWizardDlg& wizard, HWND window) {
    // Goes straight from the install page to the progress page, which holds while m_bRemoveOld is
    // 1 as in SetUp. With 0 the destination page comes in between.
    Click(wizard.InstallPage().Handle(), 1037);
    Send(window, WM_WIZ_SHOWLAST);
    return wizard.FinishPage().Handle();
}

struct DialogSearch {
    HWND wizard;
    HWND found;
};

BOOL CALLBACK FindOtherDialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<DialogSearch*>(data);
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    // #32770 is the window class of Windows' own dialogs, message boxes included. The wizard's
    // pages are child windows, which EnumThreadWindows does not list, so they cannot be mistaken
    // for a confirmation.
    if (window != search->wizard && IsWindowVisible(window) && std::wstring(name) == L"#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The first enabled top-level dialog of the thread other than the wizard (a confirmation or a
// message box), waited for up to two seconds.
HWND WaitForOwnedDialog(DWORD thread, HWND wizard) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        DialogSearch search{wizard, nullptr};
        EnumThreadWindows(thread, FindOtherDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            return search.found;
        }
        Sleep(20);
    }
    return nullptr;
}

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRun();
        container = CreateModContainer();
        ASSERT_NE(container, nullptr);
        // The language pack needs its container before LoadTexts can load anything, so this comes
        // ahead of the last line of SetUp.
        app.m_langPack.SetContainer(container);
        app.SetSetupFolder(Ansi(files.Path()));
        app.m_defines.assign(DefineCount, std::string());
        app.m_defines[PROGRAM_NAME] = "Tolvane Portal";
        app.m_defines[PROGRAM_FILENAME] = "Portal.exe";
        app.m_bRemoveOld = 1;
        app.m_strBaseDir = "C:\\Programs";
        // A value the wizard has to replace: the first test expects "Tolvane" here after the run,
        // taken from FOLDERNAME.
        app.m_strRelDir = "FromDeploy";
        app.m_strLangCode = "2052_936";
        LoadTexts(L"1");
    }
    void TearDown() override {
        // The pack is unloaded while its container is still alive, the reverse of the order in
        // SetUp.
        app.m_langPack.UnloadLanguagePack();
        container->Shutdown();
        ClearRun();
    }
    // Removes the autostart value before and after a test. A missing key or value is no error, so
    // it can be called at any point. The value's name is the program name with an underscore for
    // the blank.
    static void ClearRun() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "Tolvane_Portal");
            RegCloseKey(key);
        }
    }
    static std::string RunValue() {
        char data[512] = {};
        return ReadHklmValue(RunKey, "Tolvane_Portal", data, sizeof data) ? data : "(none)";
    }
    void LoadTexts(const std::wstring& offerBrowser, const std::wstring& extra = L"") {
        // Tests call this again to change a text, so the pack from SetUp has to go before its file
        // is rewritten and loaded.
        app.m_langPack.UnloadLanguagePack();
        const std::wstring folder = files.Path() + L"\\Common\\Language\\2052_936";
        // CreateDirectoryW makes one level at a time, hence the steps from the outside in. On a
        // second call the folders exist and the failures are ignored.
        CreateDirectoryW((files.Path() + L"\\Common").c_str(), nullptr);
        CreateDirectoryW((files.Path() + L"\\Common\\Language").c_str(), nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        WriteBytes(folder + L"\\Language.xml",
                   Utf8(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language>\r\n" + Texts(offerBrowser) +
                        extra + L"</language>\r\n"));
        ASSERT_EQ(app.m_langPack.LoadLanguagePack(Ansi(folder), "Language.xml"), 1);
    }

    // A language pack of the demo setup (texts, error descriptions, licence) and the
    // application's defines from it; the Chinese folder is always there, since the error
    // descriptions are read from it whatever the language.
    void LoadDemoLanguage(const std::wstring& code) {
        app.m_langPack.UnloadLanguagePack();
        // Wine maps drive Z: to the root of the Unix file system by default. The macro's path with
        // its slashes turned, /a/b becoming Z:\a\b, can then be opened as a Windows path.
        std::wstring packs = L"Z:" INSTALLER_DEMO_LANGUAGES;
        for (wchar_t& c : packs) {
            c = c == L'/' ? L'\\' : c;
        }
        const std::wstring folder = files.Path() + L"\\Common\\Language\\" + code;
        // For 2052_936 itself both entries are the same and the files are written twice with the
        // same content. The parent folders are there already from LoadTexts in SetUp.
        for (const std::wstring& shippedCode : {std::wstring(L"2052_936"), code}) {
            CreateDirectoryW((files.Path() + L"\\Common\\Language\\" + shippedCode).c_str(), nullptr);
            for (const wchar_t* name : {L"Language.xml", L"ErrDesc.xml", L"licence.txt"}) {
                ShipDemoFile(packs + L"\\" + shippedCode + L"\\" + name,
                             files.Path() + L"\\Common\\Language\\" + shippedCode + L"\\" + name);
            }
        }
        // A failed assertion inside ShipDemoFile leaves just that function. This check stops the
        // load before a half-copied pack is used.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(app.m_langPack.LoadLanguagePack(Ansi(folder), "Language.xml"), 1);
        // Replaces the defines from SetUp with the pack's own, in the order of DefineKeys.
        for (int i = 0; i < DefineCount; ++i) {
            app.m_defines[i] = app.m_langPack.LookupText("define", "value", DefineKeys[i], 511);
        }
    }

    // A file of the demo setup as its folder ships it: version 2, Windows line ends.
    static void ShipDemoFile(const std::wstring& source, const std::wstring& target) {
        std::string text = ReadBytes(source);
        ASSERT_FALSE(text.empty()) << Ansi(source);
        std::string shipped;
        for (size_t at = 0; at < text.size(); ++at) {
            if (text.compare(at, 9, "@VERSION@") == 0) {
                shipped += '2';
                // The marker has nine characters: eight are skipped here and the ninth by the
                // loop. "v@VERSION@" plus a line feed becomes "v2" plus carriage return and line
                // feed. The source is expected to have bare line feeds, since a carriage return is
                // copied as it stands.
                at += 8;
            } else {
                shipped += text[at] == '\n' ? std::string("\r\n") : std::string(1, text[at]);
            }
        }
        ASSERT_TRUE(WriteBytes(target, shipped)) << Ansi(target);
    }

    // Runs the wizard modally while the script drives it from a thread of its own; the result of
    // the modal run. A script that leaves the wizard open closes it.
    INT_PTR Run(CSetupWizardDlg& wizard, const std::function<void(HWND)>& script) {
        // The starter runs on the wizard's thread and merely counts, so no real install begins.
        // The script reads the count from its own thread, which is why it is atomic.
        wizard.ProgressPage().SetInstallStarter([this](HWND, HWND) { ++installStarts; });
        const DWORD uiThread = GetCurrentThreadId();
        std::thread driver([&] {
            HWND window = nullptr;
            // DoModal creates the window after this thread has started, so the handle is polled
            // for up to 250 times 20 ms, five seconds.
            for (int i = 0; i < 250 && !(window = wizard.Handle()); ++i) {
                Sleep(20);
            }
            if (!window) {
                return;
            }
            Settle(window);
            mainThread = uiThread;
            script(window);
            // Reached also after a failed assertion in the script, which leaves the script alone.
            // Without this close DoModal would go on waiting. A run closed here ends with IDNO,
            // which tests use to tell it from one that ended by itself.
            if (IsWindow(window)) {
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        });
        const INT_PTR result = wizard.DoModal();
        // The script refers to locals of the test and to the wizard, so its thread has to be
        // finished before they go out of scope.
        driver.join();
        return result;
    }

    // The finish page writes the suite's keys (the install time under systemset, SetupPath reads):
    // every test starts and ends without them.
    FixedKeysGuard keys;
    TempFolder files;
    IModContainer* container = nullptr;
    CSetupApp app;
    std::atomic<int> installStarts{0};
    DWORD mainThread = 0;
};

TEST_F(WizardTest, OpensOnTheInstallPageWithTheTargetAndTheAgreementTicked) {
    struct Case {
        const char* base;
        // The folder name is joined with exactly one backslash: "C:\Programs" gains one, "D:\"
        // keeps its own, and an empty base still gets one, giving "\Tolvane".
        const char* target;
    } cases[] = {{"C:\\Programs", "C:\\Programs\\Tolvane"}, {"D:\\", "D:\\Tolvane"}, {"", "\\Tolvane"}};
    for (const Case& test : cases) {
        app.m_strBaseDir = test.base;
        CSetupWizardDlg wizard(app);
        const INT_PTR result = Run(wizard, [&](HWND window) {
            const HWND install = wizard.InstallPage().Handle();
            EXPECT_TRUE(IsWindowVisible(install));
            EXPECT_FALSE(IsWindowVisible(wizard.LicencePage().Handle()));
            EXPECT_EQ(AnsiFromWide(WindowText(GetDlgItem(install, 1016))), test.target);
            EXPECT_TRUE(wizard.InstallPage().Agreed());
            // The target shows unselected, also after the wizard's first focus.
            DWORD start = 1;
            DWORD end = 1;
            // Both values start at 1, so zeros prove that the box answered. An edit that gets the
            // focus in a dialog normally has its whole text selected.
            Send(GetDlgItem(install, 1016), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, 0u);
            EXPECT_EQ(end, 0u);
            EXPECT_EQ(DefaultId(window), 1001);
            // The wizard's own buttons stay hidden on this page, though 1001 is still the default.
            // The pages bring buttons of their own, such as 1037 for installing.
            for (const int id : {1000, 1001, 1002, 1003, 1090, 1091, 1092}) {
                EXPECT_FALSE(Visible(window, id)) << id;
            }
            EXPECT_EQ(WindowText(GetDlgItem(window, 1001)), L"Next");
            EXPECT_TRUE(IsWindowVisible(wizard.CloseButton()->Handle()));
            EXPECT_TRUE(IsWindowEnabled(wizard.CloseButton()->Handle()));
        });
        EXPECT_EQ(result, IDNO) << "WM_CLOSE ends the run with 7";
        // The target is written into the app even though the run was closed without an install.
        EXPECT_EQ(app.m_strTargetDir, test.target);
        EXPECT_EQ(app.m_strRelDir, "Tolvane");
        EXPECT_EQ(installStarts, 0);
    }
}

TEST_F(WizardTest, SetButtonEnablesShowsAndMakesTheDefault) {
    CSetupWizardDlg wizard(app);
    Run(wizard, [&](HWND window) {
        // The low word of lParam is the action and the high word its argument. Action 1 enables or
        // disables: 1 has a zero high word and disables, while 0x10001 has a one there and
        // enables.
        EXPECT_EQ(Send(window, WM_WIZ_SETBUTTON, 1091, 1), 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, 1091)));
        EXPECT_EQ(Send(window, WM_WIZ_SETBUTTON, 1091, 0x10001), 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 1091)));
        // Action 2 passes the high word on as a show command, and action 3 makes the button the
        // default.
        EXPECT_EQ(Send(window, WM_WIZ_SETBUTTON, 1000, MAKELPARAM(2, SW_SHOW)), 0);
        EXPECT_TRUE(Visible(window, 1000));
        EXPECT_EQ(Send(window, WM_WIZ_SETBUTTON, 1000, MAKELPARAM(2, SW_HIDE)), 0);
        EXPECT_FALSE(Visible(window, 1000));
        EXPECT_EQ(Send(window, WM_WIZ_SETBUTTON, 1003, 3), 0);
        EXPECT_EQ(DefaultId(window), 1003);
        // An action outside those three is answered with 0 and leaves the button as it was. An
        // unknown id gives -1, while id 0 with action 3 is accepted and takes the default away.
        EXPECT_EQ(Send(window, WM_WIZ_SETBUTTON, 1003, MAKELPARAM(7, 0)), 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 1003)));
        EXPECT_EQ(Send(window, WM_WIZ_SETBUTTON, 4242, 1), -1);
        EXPECT_EQ(Send(window, WM_WIZ_SETBUTTON, 0, 3), 0);
        EXPECT_EQ(DefaultId(window), 0);
    });
}

TEST_F(WizardTest, TwoAgreementTogglesRestoreTheButtonsAndTheDefault) {
    CSetupWizardDlg wizard(app);
    Run(wizard, [&](HWND window) {
        const HWND install = wizard.InstallPage().Handle();
        Click(install, 1036);
        EXPECT_FALSE(wizard.InstallPage().Agreed());
        // Without the agreement the default moves from 1001 to 1003 and both install buttons are
        // disabled. The second click must bring back the earlier state, default included.
        EXPECT_EQ(DefaultId(window), 1003);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, 1091)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(install, 1037)));
        Click(install, 1036);
        EXPECT_TRUE(wizard.InstallPage().Agreed());
        EXPECT_EQ(DefaultId(window), 1001);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 1091)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(install, 1037)));
    });
}

TEST_F(WizardTest, LicenceLinkShowsTheLicenceAndEnterReturnsOnce) {
    // Written before the wizard is built, so that the licence page finds it when it loads its
    // text.
    WriteBytes(files.Path() + L"\\Common\\Language\\2052_936\\licence.txt", "Licence terms");
    CSetupWizardDlg wizard(app);
    Run(wizard, [&](HWND window) {
        const HWND install = wizard.InstallPage().Handle();
        const HWND licence = wizard.LicencePage().Handle();
        // Keys on the install page change nothing, Enter included.
        PostMessageW(GetDlgItem(install, 1016), WM_KEYDOWN, VK_RETURN, 0);
        Settle(window);
        EXPECT_TRUE(IsWindowVisible(install));

        Click(install, 1012);
        EXPECT_TRUE(IsWindowVisible(licence));
        EXPECT_FALSE(IsWindowVisible(install));
        EXPECT_FALSE(IsWindowVisible(wizard.CloseButton()->Handle()));
        EXPECT_EQ(WindowText(GetDlgItem(licence, 1005)), L"Licence terms");
        RECT box{};
        GetWindowRect(GetDlgItem(licence, 1005), &box);
        // A null source window means screen coordinates. The two points are the corners of the
        // rectangle, which ends up relative to the licence page.
        MapWindowPoints(nullptr, licence, reinterpret_cast<POINT*>(&box), 2);
        EXPECT_EQ(box.left, 24);
        EXPECT_EQ(box.top, 37);
        EXPECT_EQ(box.right - box.left, 452);

        // Enter with the focus in the text: one press, to the install page, which stays.
        PostMessageW(GetDlgItem(licence, 1005), WM_KEYDOWN, VK_RETURN, 0);
        // By the time the key is released the page has already changed. Were the release taken as
        // another Enter, the wizard could move on again, so the install page has to be still
        // showing afterwards.
        PostMessageW(GetDlgItem(licence, 1005), WM_KEYUP, VK_RETURN, 0);
        Settle(window);
        EXPECT_TRUE(IsWindowVisible(install));
        EXPECT_FALSE(IsWindowVisible(licence));

        // The licence's OK goes the same way.
        Click(install, 1012);
        Click(licence, 1090);
        EXPECT_TRUE(IsWindowVisible(install));
    });
}

// A licence longer than its box opens at its first line with nothing selected, and the box paints
// its own background, so scrolling leaves no traces of earlier lines.
TEST_F(WizardTest, LicenceOpensAtItsFirstLineUnselectedOnAnOpaqueBox) {
    std::string licence;
    for (int line = 1; line <= 200; ++line) {
        licence += "Licence line " + std::to_string(line) + "\r\n";
    }
    WriteBytes(files.Path() + L"\\Common\\Language\\2052_936\\licence.txt", licence);
    CSetupWizardDlg wizard(app);
    Run(wizard, [&](HWND window) {
        const HWND licencePage = wizard.LicencePage().Handle();
        const HWND box = GetDlgItem(licencePage, 1005);
        Click(wizard.InstallPage().Handle(), 1012);
        // Moving the focus this way makes a dialog select the whole text of an edit box. The
        // expectations below show that the licence stays unselected and unscrolled all the same.
        Send(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
        Settle(window);
        DWORD start = 1;
        DWORD end = 1;
        Send(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, 0u);
        EXPECT_EQ(Send(box, EM_GETFIRSTVISIBLELINE), 0);
        // Makes sure that the text really has more lines than the box shows. In a short text the
        // first line would be visible whatever happened.
        EXPECT_GT(Send(box, EM_GETLINECOUNT), 100);
        const HDC dc = GetDC(box);
        const auto brush = reinterpret_cast<HGDIOBJ>(
            Send(licencePage, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box)));
        EXPECT_NE(brush, nullptr);
        EXPECT_NE(brush, GetStockObject(NULL_BRUSH));
        EXPECT_EQ(GetBkMode(dc), OPAQUE);
        ReleaseDC(box, dc);
    });
}

TEST_F(WizardTest, CancelConfirmationReturnsOrQuits) {
    // By a click, or by Enter on the focused button: Enter on "return" must never quit, although
    // quit is the dialog's default button.
    struct Case {
        int button;
        bool byEnter;
        bool ends;
    } cases[] = {{IDCANCEL, false, false}, {IDOK, false, true}, {IDCANCEL, true, false}, {IDOK, true, true}};
    for (const Case& test : cases) {
        CSetupWizardDlg wizard(app);
        bool stillOpen = false;
        const INT_PTR result = Run(wizard, [&](HWND window) {
            Click(wizard.InstallPage().Handle(), 1012);
            // Posted because the command opens a modal confirmation. A send would block this
            // script until the dialog closed, and the script is what closes it.
            PostMessageW(wizard.LicencePage().Handle(), WM_COMMAND, MAKEWPARAM(1028, BN_CLICKED), 0);
            const HWND confirmation = WaitForOwnedDialog(mainThread, window);
            ASSERT_NE(confirmation, nullptr);
            EXPECT_EQ(GetWindow(confirmation, GW_OWNER), window);
            EXPECT_EQ(WindowText(GetDlgItem(confirmation, 1051)), L"Quit the setup?");
            EXPECT_EQ(WindowText(GetDlgItem(confirmation, IDOK)), L"Quit");
            for (const int id : {IDOK, IDCANCEL, 1051}) {
                EXPECT_TRUE(LiesInsideClient(confirmation, id)) << id;
            }
            if (test.byEnter) {
                const HWND button = GetDlgItem(confirmation, test.button);
                // The focus change is posted like the keys, so the three are handled in this order
                // and Enter meets the chosen button.
                PostMessageW(confirmation, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
                PostMessageW(button, WM_KEYDOWN, VK_RETURN, 0);
                PostMessageW(button, WM_KEYUP, VK_RETURN, 0);
            } else {
                PostMessageW(confirmation, WM_COMMAND, MAKEWPARAM(test.button, BN_CLICKED), 0);
            }
            Settle(window);
            // IsWindow is asked first, since after quitting the wizard's window is gone. Returning
            // must lead back to the licence page, where the question was raised.
            stillOpen = IsWindow(window) && IsWindowVisible(wizard.LicencePage().Handle());
        });
        EXPECT_EQ(stillOpen, !test.ends) << test.button << (test.byEnter ? " by Enter" : " by a click");
        // After "return" the wizard is still open and Run closes it, giving IDNO. Quitting ends
        // the run by itself with IDCANCEL.
        EXPECT_EQ(result, test.ends ? IDCANCEL : IDNO);
    }
}

TEST_F(WizardTest, FinishOnTheLicencePageEndsWithOk) {
    CSetupWizardDlg wizard(app);
    const INT_PTR result = Run(wizard, [&](HWND window) {
        Click(wizard.InstallPage().Handle(), 1012);
        // The run ends from a page other than the finish page. The value cleared in SetUp must
        // still be absent, because writing it belongs to the finish page.
        Send(window, WM_WIZ_FINISH, 1001);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(RunValue(), "(none)") << "the finish page's action did not run";
}

TEST_F(WizardTest, NoWayOutWhileTheInstallRunsThenTheFinishPage) {
    app.m_nInstallResult = 0;
    CSetupWizardDlg wizard(app);
    const INT_PTR result = Run(wizard, [&](HWND window) {
        const HWND progress = wizard.ProgressPage().Handle();
        const HWND finish = wizard.FinishPage().Handle();
        Click(wizard.InstallPage().Handle(), 1037);
        EXPECT_TRUE(IsWindowVisible(progress));
        // Showing the progress page starts the install, and the count must still be one after the
        // attempts to leave below.
        EXPECT_EQ(installStarts, 1);
        EXPECT_FALSE(IsWindowEnabled(wizard.CloseButton()->Handle()));
        EXPECT_EQ(DefaultId(window), 0);

        // Nothing leaves the progress page until the routine says so.
        Send(window, WM_CLOSE);
        Send(window, WM_WIZ_CANCEL);
        Send(window, WM_WIZ_NEXT);
        Send(window, WM_WIZ_BACK);
        Send(window, WM_WIZ_FINISH);
        // Button 1003 is hidden here, but the command reaches the wizard all the same and must be
        // ignored too.
        Click(window, 1003);
        PostMessageW(progress, WM_KEYDOWN, VK_RETURN, 0);
        Settle(window);
        EXPECT_TRUE(IsWindowVisible(progress));
        EXPECT_EQ(installStarts, 1);

        for (const auto& [value, kind, main, second] :
             {std::tuple{30, 2, 30, 0}, std::tuple{55, 1, 30, 55}, std::tuple{250, 2, 100, 55}}) {
            EXPECT_EQ(Send(progress, WM_SETUP_PROGRESS, value, kind), 0);
            EXPECT_EQ(wizard.ProgressPage().MainPosition(), main);
            EXPECT_EQ(wizard.ProgressPage().SecondPosition(), second);
        }

        EXPECT_EQ(Send(window, WM_WIZ_SHOWLAST), 1);
        EXPECT_TRUE(IsWindowVisible(finish));
        EXPECT_FALSE(IsWindowEnabled(wizard.CloseButton()->Handle()));
        EXPECT_EQ(DefaultId(window), 1002);
        // The program name replaces %s, while %d%% comes through untouched. The text is therefore
        // not handed to a printf-style formatter, where a stray %d would read a missing argument.
        EXPECT_EQ(WindowText(GetDlgItem(finish, 1033)), L"Tolvane Portal is installed (%d%%)");

        // Past the last page every page is hidden and the buttons stay; back from nothing too.
        Send(window, WM_WIZ_NEXT);
        EXPECT_FALSE(IsWindowVisible(finish));
        EXPECT_FALSE(IsWindowVisible(progress));
        Send(window, WM_WIZ_BACK);
        EXPECT_FALSE(IsWindowVisible(finish));
        EXPECT_FALSE(Visible(window, 1002));
        // Closing works again once the routine has reported its end, unlike the same message sent
        // earlier on the progress page.
        Send(window, WM_CLOSE);
    });
    EXPECT_EQ(result, IDNO);
}

TEST_F(WizardTest, FinishPageOptionsAndTheRunValue) {
    FixedKeysGuard keys;
    WriteHklmString(SetupInfoKeyPath, "SetupPath", "C:\\Tolvane Portal");
    struct Case {
        bool runOption;
        const char* expected;
    } cases[] = {{true, "\"C:\\Tolvane Portal\\Portal.exe\""}, {false, "(none)"}};
    for (const Case& test : cases) {
        // With an old value in place both outcomes need an action: the option on has to overwrite
        // it, and the option off has to delete it.
        WriteHklmString(RunKey, "Tolvane_Portal", "old");
        CSetupWizardDlg wizard(app);
        const INT_PTR result = Run(wizard, [&](HWND window) {
            const HWND finish = InstallToTheFinishPage(wizard, window);
            EXPECT_TRUE(Visible(finish, 1035));
            EXPECT_EQ(wizard.FinishPage().InstallBrowser(), 1);
            // Each option toggles from its image and from its label; two clicks restore it.
            for (const auto& [image, label] : {std::pair{1032, 1023}, std::pair{1034, 1024}, std::pair{1035, 1025}}) {
                const int32_t before[] = {wizard.FinishPage().RunAtStartup(), wizard.FinishPage().StartClient(),
                                          wizard.FinishPage().InstallBrowser()};
                // The first click goes to the image and the second to the label. If one of them
                // did not toggle, the option would end up changed.
                Click(finish, image);
                Click(finish, label);
                EXPECT_EQ(wizard.FinishPage().RunAtStartup(), before[0]);
                EXPECT_EQ(wizard.FinishPage().StartClient(), before[1]);
                EXPECT_EQ(wizard.FinishPage().InstallBrowser(), before[2]);
            }
            // Nothing is started in this test: the client and the browser setup stay off.
            Click(finish, 1034);
            Click(finish, 1035);
            if (!test.runOption) {
                // The startup option is on by default, so it takes a click to turn it off.
                Click(finish, 1032);
            }
            Click(finish, 1038);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(RunValue(), test.expected);
    }
}

// The client and the browser setup are stand-ins that record how they were started.
TEST_F(WizardTest, FinishStartsTheClientAndTheBrowserSetupOnlyWithTheirOptions) {
    FixedKeysGuard keys;
    WriteHklmString(SetupInfoKeyPath, "SetupPath", "C:\\Tolvane Portal");
    // A target with a blank: the client must start as itself, never as "...\\Program.exe".
    app.m_strBaseDir = Ansi(files.Path()) + "\\Program Files";
    const std::wstring target = files.Path() + L"\\Program Files\\Tolvane";
    CreateDirectoryW((files.Path() + L"\\Program Files").c_str(), nullptr);
    CreateDirectoryW(target.c_str(), nullptr);
    // An unquoted path with a blank is tried piece by piece, so "...\Program
    // Files\Tolvane\Portal.exe" would first start "...\Program.exe". This copy lies at that very
    // place and its record must stay empty.
    const std::wstring strayRecord = CopyStandIn(files.Path(), L"Program.exe") + L".record";
    const std::wstring clientRecord = CopyStandIn(target, L"Portal.exe") + L".record";
    const std::wstring fetcherRecord = CopyStandIn(files.Path(), L"fetcher.exe") + L".record";
    struct Case {
        bool optionsOn;
        const char* runValue;
    } cases[] = {{false, "(none)"}, {true, "\"C:\\Tolvane Portal\\Portal.exe\""}};
    for (const Case& test : cases) {
        // Emptied before each case, so a record from the previous one cannot pass for a new start.
        WriteBytes(clientRecord, "");
        WriteBytes(fetcherRecord, "");
        WriteBytes(strayRecord, "");
        WriteHklmString(RunKey, "Tolvane_Portal", "old");
        CSetupWizardDlg wizard(app);
        const INT_PTR result = Run(wizard, [&](HWND window) {
            const HWND finish = InstallToTheFinishPage(wizard, window);
            if (!test.optionsOn) {
                for (const int option : {1032, 1034, 1035}) {
                    Click(finish, option);
                }
            }
            Click(finish, 1038);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(RunValue(), test.runValue);
        if (test.optionsOn) {
            // Both programs start on their own, after the wizard has ended. Their records are
            // awaited for up to 500 times 20 ms, ten seconds.
            for (int i = 0; i < 500 && (ReadBytes(clientRecord).empty() || ReadBytes(fetcherRecord).empty()); ++i) {
                Sleep(20);
            }
            // The client is started from the target folder chosen in the wizard, quoted and
            // without arguments. The autostart value above is built from SetupPath in the
            // registry, which the test sets to a different folder to keep the two apart.
            EXPECT_EQ(ReadBytes(clientRecord), Utf8(L"\"" + target + L"\\Portal.exe\"\r\n"));
            EXPECT_NE(ReadBytes(fetcherRecord).find("fetcher.exe"), std::string::npos) << ReadBytes(fetcherRecord);
        } else {
            // A started program records itself at once; give it the time a start takes.
            Sleep(1000);
            EXPECT_EQ(ReadBytes(clientRecord), "");
            EXPECT_EQ(ReadBytes(fetcherRecord), "");
        }
        EXPECT_EQ(ReadBytes(strayRecord), "");
    }
}

TEST_F(WizardTest, FailedInstallShowsItsResult) {
    FixedKeysGuard keys;
    WriteHklmString(SetupInfoKeyPath, "SetupPath", "C:\\Tolvane Portal");
    // Result -17 is looked up under its absolute number, as Desc17. Result -1 is put together from
    // MSGTIP31 to MSGTIP33 in the language file and needs no entry here.
    WriteBytes(files.Path() + L"\\Common\\Language\\2052_936\\ErrDesc.xml",
               "<?xml version=\"1.0\"?><ErrorCode><Desc17>Error seventeen</Desc17></ErrorCode>");
    struct Case {
        int result;
        const wchar_t* text;
        int growth;
        const wchar_t* finishCaption;
    } cases[] = {{-1, L"Driver\r\nfailed\r\nRetry", 120, L"关 闭"},
                 {-17, L"Error seventeen", 0, L"关 闭"}};
    for (const Case& test : cases) {
        WriteHklmString(RunKey, "Tolvane_Portal", "old");
        app.m_nInstallResult = test.result;
        CSetupWizardDlg wizard(app);
        const INT_PTR result = Run(wizard, [&](HWND window) {
            const HWND finish = wizard.FinishPage().Handle();
            RECT before{};
            GetWindowRect(GetDlgItem(finish, 1033), &before);
            Click(wizard.InstallPage().Handle(), 1037);
            Send(window, WM_WIZ_SHOWLAST);
            RECT after{};
            GetWindowRect(GetDlgItem(finish, 1033), &after);
            EXPECT_EQ(WindowText(GetDlgItem(finish, 1033)), test.text);
            // The three lines of -1 need a taller control, so it grows by 120 pixels. A
            // description from ErrDesc.xml keeps the placed height.
            EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top), test.growth);
            EXPECT_EQ(WindowText(GetDlgItem(finish, 1038)), test.finishCaption);
            for (const int id : {1032, 1023, 1034, 1024, 1035, 1025}) {
                EXPECT_FALSE(Visible(finish, id)) << id;
            }
            // Enter on the finish page finishes.
            PostMessageW(finish, WM_KEYDOWN, VK_RETURN, 0);
            Settle(window);
        });
        EXPECT_EQ(result, IDOK);
        // The old autostart value is removed after a failed install as well, even though the
        // option was hidden and could not be turned off.
        EXPECT_EQ(RunValue(), "(none)");
    }
}

TEST_F(WizardTest, NoBrowserOptionUnlessTheTextBeginsWithOne) {
    // "01" contains a one but does not begin with it, so a search anywhere in the text would
    // wrongly offer the browser.
    for (const wchar_t* offer : {L"", L"0", L"01"}) {
        LoadTexts(offer);
        CSetupWizardDlg wizard(app);
        Run(wizard, [&](HWND) {
            EXPECT_FALSE(Visible(wizard.FinishPage().Handle(), 1035));
            EXPECT_FALSE(Visible(wizard.FinishPage().Handle(), 1025));
            EXPECT_EQ(wizard.FinishPage().InstallBrowser(), 0);
        });
    }
}

TEST_F(WizardTest, DestinationPageSitsBeforeTheProgressPageAndChecksTheFolder) {
    // With 0 the wizard gets its destination page, which has no window otherwise needed by the
    // tests that keep the 1 from SetUp.
    app.m_bRemoveOld = 0;
    CSetupWizardDlg wizard(app);
    Run(wizard, [&](HWND window) {
        const HWND folder = wizard.FolderPage().Handle();
        ASSERT_NE(folder, nullptr);
        Click(wizard.InstallPage().Handle(), 1037);
        EXPECT_TRUE(IsWindowVisible(folder));
        // The install must wait: the first click leads to the folder choice and not yet to the
        // progress page.
        EXPECT_EQ(installStarts, 0);
        for (const int id : {1003, 1001, 1000}) {
            EXPECT_TRUE(Visible(window, id)) << id;
            EXPECT_TRUE(LiesInsideClient(window, id)) << id;
        }
        EXPECT_FALSE(Visible(window, 1002));
        EXPECT_EQ(DefaultId(window), 1001);

        struct Case {
            const char* path;
            const wchar_t* message;
        } cases[] = {{"C:\\Program-Files", L"No special characters"},
                     {"C:\\Program_Files", L"No special characters"},
                     {"C:\\Setup.1", L"No special characters"},
                     {"C:\\\xB0\xB2\xD7\xB0", L"No Chinese"}};
        for (const Case& test : cases) {
            SetWindowTextAnsi(GetDlgItem(folder, 1048), test.path);
            // Posted because the refusal opens a message box, which would hold up a send.
            PostMessageW(window, WM_WIZ_NEXT, 0, 0);
            const HWND box = WaitForOwnedDialog(mainThread, window);
            ASSERT_NE(box, nullptr) << test.path;
            // 0xFFFF is the id Windows gives the text of a message box.
            EXPECT_EQ(WindowText(GetDlgItem(box, 0xFFFF)), test.message) << test.path;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            Settle(window);
            EXPECT_TRUE(IsWindowVisible(folder)) << test.path;
            // The app already holds the refused path, so m_strTargetDir alone does not show that a
            // folder was accepted.
            EXPECT_EQ(app.m_strTargetDir, test.path);
        }
        // Blanks and parentheses are allowed, so the usual folder for 32-bit programs passes. No
        // box opens, and the message can be sent.
        SetWindowTextAnsi(GetDlgItem(folder, 1048), "C:\\Program Files (x86)\\Setup");
        Send(window, WM_WIZ_NEXT);
        EXPECT_TRUE(IsWindowVisible(wizard.ProgressPage().Handle()));
        EXPECT_EQ(installStarts, 1);
        // Ends the pretended install. While it runs the wizard ignores WM_CLOSE, so Run could not
        // close it and DoModal would not return.
        Send(window, WM_WIZ_SHOWLAST);
    });
}


// Every window of an interactive run as the user meets it, with each language pack of the demo
// setup and at whatever font the prefix gives SimSun: the install page with the agreement ticked
// and not, the licence, the cancel confirmation, the destination page, the progress page, and the
// finish page after success, after a failed driver step (-1, the result grows by 120 pixels),
// after a failed install (-17), after a folder refused as too long (-18, the folder named) and
// after a registry value that was not written (-27). The install page's agreement text, placed by
// pixels, runs one pixel into the licence link.
class TourGeometry : public WizardTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(TourGeometry, OfEveryWindowOfTheTour) {
    LoadDemoLanguage(GetParam());
    // A failed assertion in the helper returns from the helper only, so the test has to stop here
    // itself.
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<IntendedOverlap> intended = {{1080, 1012}};
    // Each fault is added as a non-fatal failure under the name of the window, so one run reports
    // the faults of the whole tour.
    const auto expectTidy = [&](HWND window, const char* where) {
        for (const std::string& fault : GeometryFaults(window, intended)) {
            ADD_FAILURE() << where << ": " << fault;
        }
    };
    // 17 characters before the run of letters, 230 letters and 12 after it make 259 in all. That
    // is too wide for the result text unless the page shortens it.
    const std::string longFolder = "C:\\Program Files\\" + std::string(230, 'a') + "\\HalvoClient";
    struct Case {
        int installResult;
        int removeOld;
        std::string tooLongFolder;
    } cases[] = {{0, 1, ""}, {-1, 1, ""}, {-17, 1, ""}, {-18, 1, longFolder}, {-27, 1, ""}, {0, 0, ""}};
    for (const Case& test : cases) {
        app.m_nInstallResult = test.installResult;
        app.m_bRemoveOld = test.removeOld;
        app.m_strTooLongFolder = test.tooLongFolder;
        CSetupWizardDlg wizard(app);
        Run(wizard, [&](HWND window) {
            const HWND install = wizard.InstallPage().Handle();
            // The pages before the install do not depend on its result, so they are measured in
            // the first case alone. The last case, with removeOld 0, adds the destination page.
            if (test.installResult == 0 && test.removeOld == 1) {
                expectTidy(window, "install page");
                Click(install, 1036);
                expectTidy(window, "install page, agreement unticked");
                Click(install, 1036);
                Click(install, 1012);
                expectTidy(window, "licence page");
                PostMessageW(wizard.LicencePage().Handle(), WM_COMMAND, MAKEWPARAM(1028, BN_CLICKED), 0);
                const HWND confirmation = WaitForOwnedDialog(mainThread, window);
                ASSERT_NE(confirmation, nullptr);
                expectTidy(confirmation, "cancel confirmation");
                PostMessageW(confirmation, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                Settle(window);
                Click(wizard.LicencePage().Handle(), 1090);
            }
            Click(install, 1037);
            if (test.removeOld == 0) {
                ASSERT_TRUE(IsWindowVisible(wizard.FolderPage().Handle()));
                expectTidy(window, "destination page");
                // A folder that passes the page's checks, since a refusal would open a message box
                // and block the send that follows.
                SetWindowTextAnsi(GetDlgItem(wizard.FolderPage().Handle(), 1048), "C:\\Programs\\Tolvane");
                Send(window, WM_WIZ_NEXT);
            }
            ASSERT_TRUE(IsWindowVisible(wizard.ProgressPage().Handle()));
            expectTidy(window, "progress page");
            Send(window, WM_WIZ_SHOWLAST);
            ASSERT_TRUE(IsWindowVisible(wizard.FinishPage().Handle()));
            expectTidy(window, ("finish page after " + std::to_string(test.installResult)).c_str());
            const std::wstring result = WindowText(GetDlgItem(wizard.FinishPage().Handle(), 1033));
            if (!test.tooLongFolder.empty()) {
                // The start and the end of the folder, not the damaged-setup text of -18.
                EXPECT_NE(result.find(L"C:\\Program Files\\aaa"), std::wstring::npos) << Ansi(result);
                EXPECT_NE(result.find(L"aaa\\HalvoClient"), std::wstring::npos) << Ansi(result);
            } else if (test.installResult < -1) {
                // Guards against a tidy but empty result: a text that is missing altogether would
                // fit its control and raise no geometry fault.
                EXPECT_FALSE(result.empty()) << test.installResult;
            }
        });
    }
}

INSTANTIATE_TEST_SUITE_P(DemoPacks, TourGeometry, ::testing::Values(L"2052_936", L"1033"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             // GoogleTest allows letters, digits and underscores in such a name,
                             // and both codes keep to that. A failure then names its language pack
                             // in place of an index.
                             return Ansi(info.param);
                         });

}  // namespace
