// The Installer's application object: its start-up runs the whole installer (clean-up, Windows
// check, deploy connection, language, command line, version state, running client, install or
// wizard, shut-down) and its exit code becomes the process's.
#pragma once

#include "CDeploySession.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "CKernelHelper.h"
#include "CLanguagePack.h"
#include "CServiceHelper.h"
#include "OwnedPaths.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The progress animation's parameters, shared by the install routine and its animation thread.
struct AnimationParams {
    HWND window = nullptr;
    int32_t current = 0;
    int32_t interval = 0;
    int32_t span = 0;
    uint8_t loop = 0;
    HANDLE stop = nullptr;  // set: the animation thread ends at its next wait
};

// The wizard as the install routine sees it: its window (told to show the finish page) and the
// window of its progress page (progress messages and the status text in control 1020).
struct WizardWindows {
    HWND wizard = nullptr;
    HWND progressPage = nullptr;
};

// Messages of the install routine: progress to the progress page, "show the finish page" to the
// wizard.
constexpr UINT WM_SETUP_PROGRESS = 11025;
constexpr UINT WM_WIZ_SHOWLAST = 3026;
constexpr int StatusControlId = 1020;

// Indices of the define values, read from the language pack's module "define", group "value".
enum DefineIndex {
    PROGRAM_NAME,
    PROGRAM_CLIENT_NAME,
    PROGRAM_TITLE,
    PROGRAME_ENG_NAME,
    UNINSTALL_KEY,
    PROGRAM_FILENAME,
    SELKA2_DIALOG_TITLE,
    MESSAGE_BOX_TITLE,
    SHORTCUT_FILENAME,
    PROGRAM_SETUP_GOOD,
    PROGRAM_OTHER,
    DefineCount
};
extern const char* const DefineKeys[DefineCount];

// Exit codes of runs that end before the client check: never reported as success.
constexpr int32_t ExitUnsupportedSystem = -210;
constexpr int32_t ExitDeployFailed = -211;
constexpr int32_t ExitLanguagePackFailed = -212;
// Another setup holds the install lock: this run changed nothing (its setup folder stays for a
// later try).
constexpr int32_t ExitAnotherSetupRuns = -213;
constexpr int32_t ExitClientNotClosed = -200;
constexpr int32_t ExitClientStillRuns = -201;

// A package folder that leaves the folder it is relative to: the package installer's code for a
// bad folder.
constexpr int32_t PackageFolderRefused = -4;

// A package folder too long for itself or for the files that go into it: refused before anything
// changes, with the code of a payload that cannot be opened.
constexpr int32_t PackageFolderTooLong = -18;

// A value the registry import files name could not be written: the rest of the routine still
// runs, but the install is not complete.
constexpr int32_t RegistryImportIncomplete = -27;

// The SetupInfo value the install routine writes last: the version it installed. Emptied before
// the routine changes an installation that holds it.
constexpr char SetupCompleteValue[] = "SetupComplete";

// Message 1125 to the client's notified window after a silent run.
constexpr UINT WM_CLIENT_EXITNOTIFY = 1125;

class IPkgFactory;

class CSetupApp {
public:
    CSetupApp();
    virtual ~CSetupApp();
    CSetupApp(const CSetupApp&) = delete;
    CSetupApp& operator=(const CSetupApp&) = delete;

    // The raw command line of the process, program name first.
    void SetCommandLine(const std::string& commandLine) { commandLine_ = commandLine; }
    // The installer's own folder (no trailing "\"); the program's folder unless set.
    void SetSetupFolder(const std::string& folder) { setupFolder_ = folder; }

    // The start-up road; false: no message loop follows (there is never a main window after it).
    bool InitInstance();
    int ExitInstance();

    int ShutdownSetup();
    int CloseRunningClient(bool ask);
    HWND FindClientWindow();
    int IsInstalled();
    int ConfirmReinstall();
    int HasDriverSource();
    int GetSetupBinVersion();
    // The installed version against the setup's (start-up step 17).
    void CompareVersions();

    // The install routine (1 reached its end; 0 stopped and handed over to the finish page) and
    // its parts. wizard: null in a silent run.
    int SetupWin2000XP(const WizardWindows* wizard);
    int StartInstallThread(const WizardWindows* wizard);
    int UninstallPrevious(const WizardWindows* wizard);
    int InstallDrivers(const WizardWindows* wizard);
    int InstallAllPackages(HWND page);
    int InstallPackage(IPkgManager* list, IPkgInfo* package, HWND page, const std::string& setupFolder);
    int AttachBinFile(IPkgManager* list, IPkgInfo* package, const std::string& setupFolder);
    // Adds the files the routine copied into an installed package's folder (full paths) to the
    // list of installed files in the package's record, so that its uninstall takes them too. A
    // record without a list stays as it is: its uninstall owns the whole folder.
    static bool ListCopiedFiles(IPkgManager* list, IPkgInfo* package, const std::vector<std::string>& copied);
    // False for a language-view package of another language than the run's.
    bool PackageApplies(IPkgInfo* package) const;
    // The package's install folder; 0, or PackageFolderRefused for a folder that leaves its base.
    int PackageTarget(IPkgFactory* factory, IPkgInfo* package, std::string* target) const;
    // Every package's folder before the first package goes in: 0, or the refusal's code (a folder
    // leaving its base, one too long for itself or for what the package writes into it; that
    // folder is then m_strTooLongFolder).
    int CheckPackageFolders();
    // True when every package of the install has its record at the list's version and no marked
    // backup folder of an interrupted install is left beside a package's folder.
    bool AllPackagesCurrent();
    // The version the install routine installs: the first package's of the sorted array, or 0.
    int32_t SetupVersion();
    // The version of the installed product's record, or 0.
    int32_t InstalledVersion();
    // After a registry text of this setup is imported: the tem key's "Version" raised back to the
    // installed version when the setup is older.
    void KeepInstalledVersion();
    // True when the install routine reached its end for this version or a later one: the value
    // SetupCompleteValue under the SetupInfo key, written after the shortcuts.
    static bool CompletionMarked(int32_t version);
    int CreateShortcuts(HWND page);
    static void RefreshDesktop();
    // Removes an installation of the older kind (recorded only in the registry).
    void RemoveOlderInstallation();
    static DWORD WINAPI ProgressAnimationThread(void* record);

    const std::string& Define(DefineIndex index) const;
    // True when the define can name a file inside a folder (one path component); otherwise a line
    // goes to the debugger output.
    bool IsDefinedName(DefineIndex index) const;
    const std::string& SetupFolder() const { return setupFolder_; }

    CDeploySession m_deploy;
    std::string m_strLangCode;
    CLanguagePack m_langPack;
    std::string m_strTargetDir;
    std::string m_strInstalledDir;
    std::string m_strBaseDir;
    std::string m_strRelDir;
    AnimationParams m_anim;
    std::vector<std::string> m_defines;
    CKernelHelper m_kernelHelper;
    CServiceHelper m_serviceHelper;
    uint8_t m_bSilent = 0;
    uint8_t m_bRemoveOld = 0;
    uint8_t m_bUpToDate = 0;
    uint8_t m_bNoRecord = 0;
    int32_t m_nExitCode = 0;
    int32_t m_nInstallResult = 0;
    // The package folder that a run refused as too long for its files, for the finish page: the
    // install routine writes it before it tells the wizard (a sent message), the page reads it after.
    std::string m_strTooLongFolder;

protected:
    // Where the later parts of the Installer plug in. The install routine and the driver step of a
    // silent run (CSetupAppInstall.cpp); the language dialog and the wizard of an interactive run.
    // The dialog answers IDOK (m_strLangCode set), IDCANCEL, or 0 when it was not shown.
    virtual void RunSilentInstall();
    virtual void RunSilentDriverStep();
    virtual int ShowLanguageDialog() { return 0; }
    virtual void RunWizard() {}

    // A message box with no owner, unless the run is silent.
    int Message(const wchar_t* text, const wchar_t* caption, UINT type);
    int Message(const std::string& text, const std::string& caption, UINT type);

private:
    void StartAnimation(HWND page, int32_t start, int32_t interval, int32_t span);
    void StopAnimation();
    void SetStatusText(HWND page, const char* key, const std::string& argument = std::string());
    void RunOlderUninstaller();
    bool TargetHoldsOnlyOwnFiles();
    // What the packages' payloads install, with root standing for the target: each package's
    // folder, and below it every file its payload names.
    OwnedPaths PayloadPaths(const std::string& root);
    void CleanUpEarlier();
    bool LoadLanguage();
    void ReadSilentSwitch();
    // Interactive: the message that another setup is running.
    void ReportAnotherSetup();
    void ApplyLanguageOption();
    void ReadDefines();
    void RegisterViewModule();
    bool WaitForClientEnd();
    bool MayDeleteSetupFolder();
    std::string LanguageFolder(const std::string& code) const;
    // The value of "/lang:" in the raw command line, or empty.
    std::string LanguageOption() const;

    HANDLE animationThread_ = nullptr;  // owned; only the install routine's thread touches it
    std::string commandLine_;
    std::string setupFolder_;  // the installer's own folder, no trailing "\"
};

// The text for a negative code from ErrDesc.xml of the 2052_936 language folder below the setup
// folder; unchanged when the file or its `ErrorCode` element is missing.
void GetErrorDescription(const std::string& setupFolder, int code, std::string& text);
// The dialogs' text colour (0x00BBGGRR) from the configuration resource 176 of type "xml" of the
// module; white when it is missing or unreadable.
uint32_t GetConfigColor(HMODULE module = nullptr);

// Deletes the folder tree (the tree rules of the system layer: no protected folder, no descent
// through a link); an empty name changes nothing.
void DeleteDirectoryTree(const std::string& folder);

// The first command-line argument from the second on that equals "/silent" once trimmed (any
// letter case).
bool HasSilentSwitch(const std::string& commandLine);
// The text after the first "/lang:" up to the next blank (the whole rest when the blank follows at
// once or there is none).
std::string LangOptionValue(const std::string& commandLine);
// The leading number of the "Version" line of a setup.bin text: after the first quotation mark
// that follows the first "=" after "Version"; 0 when there is none.
int SetupBinVersionOf(const std::string& text);
