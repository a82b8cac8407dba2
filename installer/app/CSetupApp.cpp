#include "CSetupApp.h"

#include "AnsiText.h"
#include "CLanguageSelection.h"
#include "CSysInfo.h"
#include "CViewPkgMgr.h"
#include "CountedRef.h"
#include "FileHelpers.h"
#include "IModContainer.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "ProcessHelpers.h"
#include "ProtectedFolder.h"
#include "RegImport.h"
#include "RegistryHelpers.h"
#include "UniqueHandle.h"

#include <shellapi.h>

#include <cstdlib>
#include <fstream>
#include <new>

const char* const DefineKeys[DefineCount] = {
    "PROGRAM_NAME",        "PROGRAM_CLIENT_NAME", "PROGRAM_TITLE",      "PROGRAME_ENG_NAME",
    "UNINSTALL_KEY",       "PROGRAM_FILENAME",    "SELKA2_DIALOG_TITLE", "MESSAGE_BOX_TITLE",
    "SHORTCUT_FILENAME",   "PROGRAM_SETUP_GOOD",  "PROGRAM_OTHER",
};

namespace {

constexpr char TemKeyPath[] = "SOFTWARE\\Halvo_Portal_Mini\\tem\\";
constexpr char FixedSetupInfoKey[] = "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe\\SetupInfo\\";
constexpr size_t PathBytes = 260;

std::string Narrow(const wchar_t* text) {
    return text ? AnsiFromWide(text) : std::string();
}

std::string TempFolder() {
    char path[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof path, path);
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

bool SameFolder(const std::string& a, const std::string& b) {
    const std::wstring left = NormalFolderPath(WideFromAnsi(a));
    return !left.empty() && EqualNoCase(left, NormalFolderPath(WideFromAnsi(b)));
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void DeleteDirectoryTree(const std::string& folder) {
    if (!folder.empty()) {
        DeleteFolderTree(folder);
    }
}

bool HasSilentSwitch(const std::string& commandLine) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(WideFromAnsi(commandLine).c_str(), &count);
    if (!arguments) {
        return false;
    }
    bool silent = false;
    for (int i = 1; i < count && !silent; ++i) {
        silent = EqualNoCase(WideFromAnsi(Trim(AnsiFromWide(arguments[i]))), L"/silent");
    }
    LocalFree(arguments);
    return silent;
}

std::string LangOptionValue(const std::string& commandLine) {
    const size_t option = commandLine.find("/lang:");
    if (option == std::string::npos) {
        return std::string();
    }
    const size_t start = option + 6;
    const size_t blank = commandLine.find(' ', start);
    if (blank == std::string::npos || blank == start) {
        return commandLine.substr(start);
    }
    return commandLine.substr(start, blank - start);
}

int SetupBinVersionOf(const std::string& text) {
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        const size_t version = line.find("Version");
        if (version != std::string::npos) {
            const size_t equals = line.find('=', version);
            const size_t quote = equals == std::string::npos ? equals : line.find('"', equals);
            return quote == std::string::npos ? 0 : std::atoi(line.c_str() + quote + 1);
        }
        lineStart = lineEnd + 1;
    }
    return 0;
}

CSetupApp::CSetupApp()
    : m_deploy(InstallTarget{m_strTargetDir, m_strBaseDir, m_strRelDir}), setupFolder_(GetExeDir()) {}

CSetupApp::~CSetupApp() {
    // The view module reads m_strLangCode until the container lets it go.
    m_deploy.Close();
}

const std::string& CSetupApp::Define(DefineIndex index) const {
    static const std::string empty;
    return static_cast<size_t>(index) < m_defines.size() ? m_defines[index] : empty;
}

bool CSetupApp::IsDefinedName(DefineIndex index) const {
    const std::string& name = Define(index);
    if (IsSinglePathComponent(name)) {
        return true;
    }
    if (!name.empty()) {
        OutputDebugStringA(("CSetupApp: the define " + std::string(DefineKeys[index]) +
                            " is not a single file name; the step that names a file with it is left out\n")
                               .c_str());
    }
    return false;
}

int CSetupApp::Message(const wchar_t* text, const wchar_t* caption, UINT type) {
    // A silent run never waits for a person.
    return m_bSilent ? 0 : MessageBoxW(nullptr, text, caption, type);
}

int CSetupApp::Message(const std::string& text, const std::string& caption, UINT type) {
    return m_bSilent ? 0 : MessageBoxA(nullptr, text.c_str(), caption.c_str(), type);
}

bool CSetupApp::InitInstance() {
    // Before anything that could ask a person.
    ReadSilentSwitch();
    if (GetOsKind() <= 3) {
        Message(L"不支持该系统！", L"提示", MB_OK);
        m_nExitCode = ExitUnsupportedSystem;
        return false;
    }
    // The deploy connection takes the install lock: this run changes nothing, the earlier runs'
    // leftovers included, before it knows it is the only setup.
    const int loaded = m_deploy.LoadPackages(setupFolder_);
    if (loaded == CDeploySession::AnotherSetupRuns) {
        ReportAnotherSetup();
        m_nExitCode = ExitAnotherSetupRuns;
        return false;
    }
    if (loaded != 0) {
        m_nExitCode = ExitDeployFailed;
        return false;
    }
    CleanUpEarlier();
    m_langPack.SetContainer(m_deploy.Container());
    if (!LoadLanguage()) {
        m_nExitCode = ExitLanguagePackFailed;
        return false;
    }
    const std::string option = LanguageOption();
    m_strLangCode = "2052_936";
    if (!option.empty()) {
        m_strLangCode = option;
        m_langPack.UnloadLanguagePack();
        m_langPack.LoadLanguagePack(LanguageFolder(option), "Language.xml");
    } else if (!m_bSilent && m_deploy.CountViewPacks() > 1) {
        // A cancelled choice is the user's: the run ends with 0.
        if (ShowLanguageDialog() == IDCANCEL) {
            return false;
        }
    }
    ReadDefines();
    RegisterViewModule();
    CompareVersions();
    if (CloseRunningClient(!m_bSilent) == 0) {
        m_nExitCode = ExitClientNotClosed;
    } else if (!WaitForClientEnd()) {
        m_nExitCode = ExitClientStillRuns;
    } else if (m_bSilent) {
        if (IsInstalled()) {
            if (!m_bUpToDate) {
                m_bRemoveOld = 1;
                RunSilentInstall();
            }
        } else {
            RunSilentInstall();
        }
        if (HasDriverSource()) {
            RunSilentDriverStep();
        }
    } else {
        m_bRemoveOld = static_cast<uint8_t>(ConfirmReinstall() ? 1 : 0);
        if (m_bRemoveOld) {
            RunWizard();
        }
    }
    ShutdownSetup();
    return false;
}

int CSetupApp::ExitInstance() {
    return m_nExitCode;
}

void CSetupApp::ReportAnotherSetup() {
    // The language pack needs the deploy connection, which another setup's lock kept from
    // starting: the text comes from ErrDesc.xml.
    std::string text = AnsiFromWide(L"另一个安装程序正在运行，请等它结束后再运行本安装程序。");
    GetErrorDescription(setupFolder_, ExitAnotherSetupRuns, text);
    Message(WideFromAnsi(text).c_str(), L"提示", MB_OK | MB_ICONINFORMATION);
}

void CSetupApp::ReadSilentSwitch() {
    m_bSilent = HasSilentSwitch(commandLine_) ? 1 : 0;
}

void CSetupApp::CleanUpEarlier() {
    m_kernelHelper.StopAndDeleteService();
    const std::string temp = TempFolder();
    if (temp.empty()) {
        return;
    }
    const std::string clientTemp = temp + "Tolvane";
    // Run from inside that tree, the installer keeps it.
    if (!HoldsFolder(clientTemp, setupFolder_)) {
        DeleteDirectoryTree(clientTemp);
    }
}

std::string CSetupApp::LanguageFolder(const std::string& code) const {
    return setupFolder_ + "\\Common\\Language\\" + code;
}

bool CSetupApp::LoadLanguage() {
    m_strLangCode = std::to_string(GetSystemDefaultLangID()) + "_" + std::to_string(GetACP());
    const bool chinese = EqualNoCase(WideFromAnsi(m_strLangCode), L"2052_936");
    const wchar_t* text = chinese ? L"加载语言包失败，安装退出" : L"Load language pack failure";
    const wchar_t* caption = chinese ? L"提示" : L"Tip";
    std::string folder = LanguageFolder(m_strLangCode);
    if (folder.size() >= PathBytes || !IsExistingFolder(folder)) {
        m_strLangCode = "1033";
        folder = LanguageFolder(m_strLangCode);
    }
    if (folder.size() >= PathBytes || m_langPack.LoadLanguagePack(folder, "Language.xml") != 1) {
        Message(text, caption, MB_OK);
        return false;
    }
    return true;
}

std::string CSetupApp::LanguageOption() const {
    const std::string value = LangOptionValue(commandLine_);
    // Only a language code names a language folder; anything else is ignored like a missing one.
    if (value.empty() || !IsLanguageCode(value)) {
        return std::string();
    }
    const std::string folder = LanguageFolder(value);
    return folder.size() < PathBytes && IsExistingFolder(folder) ? value : std::string();
}

void CSetupApp::ReadDefines() {
    m_defines.clear();
    for (const char* key : DefineKeys) {
        m_defines.push_back(m_langPack.LookupText("define", "value", key, 511));
    }
}

void CSetupApp::RegisterViewModule() {
    IModContainer* container = m_deploy.Container();
    CViewPkgMgr* view = new (std::nothrow) CViewPkgMgr(m_strLangCode);
    if (!view) {
        return;
    }
    if (container) {
        container->RegisterModule(L"ViewPkgMgr", view);
    }
    DropRef(view);
}

void CSetupApp::CompareVersions() {
    IPkgFactory* factory = m_deploy.Factory();
    const CountedRef<IPkgInfo> record(factory ? factory->OpenPkg(factory->GetProduct(), true) : nullptr);
    if (record) {
        m_strInstalledDir = Narrow(record->GetInstallDir());
        const int32_t setupVersion = SetupVersion();
        // An update that stopped halfway leaves the product's record new and others old, and one
        // stopped after the last package lacks its setup path and shortcuts: the install runs
        // again until every package is at the list's version and the routine has reached its end.
        m_bUpToDate = setupVersion <= record->GetVersion() && AllPackagesCurrent() &&
                              CompletionMarked(setupVersion)
                          ? 1
                          : 0;
        ImportProblems problems;
        ImportRegText(setupFolder_ + "\\Common\\Language\\" + m_strLangCode + "\\setup.bin", &problems);
        WriteImportProblems(problems);
        KeepInstalledVersion();
        return;
    }
    m_bNoRecord = 1;
    const std::string installed = ReadTemValue("Version");
    m_bUpToDate = GetSetupBinVersion() <= std::atoi(installed.c_str()) ? 1 : 0;
    if (!installed.empty()) {
        WriteSetupInfoValue("Version", installed.c_str(), TemKeyPath);
    }
}

int32_t CSetupApp::InstalledVersion() {
    IPkgFactory* factory = m_deploy.Factory();
    const CountedRef<IPkgInfo> record(factory ? factory->OpenPkg(factory->GetProduct(), true) : nullptr);
    return record ? record->GetVersion() : 0;
}

void CSetupApp::KeepInstalledVersion() {
    const int32_t installed = InstalledVersion();
    const std::string value = ReadTemValue("Version");
    if (installed > 0 && !value.empty() && std::atoi(value.c_str()) < installed &&
        !WriteSetupInfoValue("Version", std::to_string(installed).c_str(), TemKeyPath)) {
        OutputDebugStringA("CSetupApp: the installed version could not be written back\n");
    }
}

int32_t CSetupApp::SetupVersion() {
    IPkgInfo** packages = m_deploy.Packages();
    return packages && packages[0] ? packages[0]->GetVersion() : 0;
}

bool CSetupApp::CompletionMarked(int32_t version) {
    char mark[32] = "";
    if (!ReadSetupInfoValue(SetupCompleteValue, mark, sizeof mark) || mark[0] < '0' || mark[0] > '9') {
        return false;
    }
    return std::strtol(mark, nullptr, 10) >= version;
}

bool CSetupApp::AllPackagesCurrent() {
    IPkgFactory* factory = m_deploy.Factory();
    IPkgInfo** packages = m_deploy.Packages();
    for (int32_t i = 0; factory && packages && i < m_deploy.PackageCount(); ++i) {
        if (!packages[i] || !PackageApplies(packages[i])) {
            continue;
        }
        const CountedRef<IPkgInfo> record(factory->OpenPkg(packages[i]->GetName(), true));
        if (!record || record->GetVersion() < packages[i]->GetVersion()) {
            return false;
        }
        // The package installer marks its backup folder while it works and removes it at its
        // end; a user's folder of a backup name is no unfinished work.
        const wchar_t* folder = record->GetInstallDir();
        if (folder && !MarkedBackupOf(folder).empty()) {
            return false;
        }
    }
    return true;
}

int CSetupApp::GetSetupBinVersion() {
    std::ifstream file(setupFolder_ + "\\Common\\Language\\" + m_strLangCode + "\\setup.bin",
                       std::ios::binary);
    if (!file) {
        return 0;
    }
    std::string text;
    std::string line;
    while (std::getline(file, line)) {
        if (line.find("Version") != std::string::npos) {
            return SetupBinVersionOf(line);
        }
    }
    return 0;
}

HWND CSetupApp::FindClientWindow() {
    for (DefineIndex index : {PROGRAME_ENG_NAME, PROGRAM_CLIENT_NAME, PROGRAM_NAME, PROGRAM_OTHER}) {
        // An empty title would find any untitled dialog.
        const std::string& title = Define(index);
        if (title.empty()) {
            continue;
        }
        if (HWND window = FindWindowA("#32770", title.c_str())) {
            OutputDebugStringA(title.c_str());
            return window;
        }
    }
    return nullptr;
}

int CSetupApp::CloseRunningClient(bool ask) {
    const HWND window = FindClientWindow();
    DWORD id = 0;
    const bool running = FindProcessByName(Define(PROGRAM_FILENAME), &id);
    if (!window && !running) {
        return 1;
    }
    if (ask) {
        const char* question = m_bNoRecord ? "zString18" : "zString6";
        const std::string text = m_langPack.LookupText("setup", "SetupApp", question, 199);
        const std::string caption = m_langPack.LookupText("setup", "SetupApp", "zString17", 49);
        if (Message(text, caption, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) {
            return 0;
        }
    }
    if (running) {
        UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
        if (process) {
            TerminateProcess(process.Get(), 0);
        }
    }
    if (window) {
        if (HWND query = FindWindowW(L"#32770", L"热点查询")) {
            PostMessageW(query, RegisterWindowMessageA("RUVOD_INNEREXITMSG"), 0, 0);
        }
    }
    return 1;
}

bool CSetupApp::WaitForClientEnd() {
    const std::string& name = Define(PROGRAM_FILENAME);
    DWORD id = 0;
    for (int wait = 0; wait < 10; ++wait) {
        if (!FindProcessByName(name, &id)) {
            return true;
        }
        Sleep(500);
    }
    if (!FindProcessByName(name, &id)) {
        return true;
    }
    Message(m_langPack.LookupText("setup", "other", "TIPOUT01"), ReadTemValue("zString5"), MB_OK);
    return false;
}

int CSetupApp::IsInstalled() {
    IPkgFactory* factory = m_deploy.Factory();
    const CountedRef<IPkgInfo> record(factory ? factory->OpenPkg(factory->GetProduct(), true) : nullptr);
    if (record) {
        return 1;
    }
    char setupPath[256] = "";
    const std::string& program = Define(PROGRAM_FILENAME);
    return IsDefinedName(PROGRAM_FILENAME) && ReadHklmValue(FixedSetupInfoKey, "SetupPath", setupPath, sizeof setupPath) &&
                   IsFile(std::string(setupPath) + "\\" + program)
               ? 1
               : 0;
}

int CSetupApp::ConfirmReinstall() {
    if (!IsInstalled() || !m_bUpToDate) {
        return 1;
    }
    const std::string text = m_langPack.LookupText("setup", "IDD_PROPPAGE3", "TIPOUT01", 511);
    return Message(text, Define(MESSAGE_BOX_TITLE), MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
}

int CSetupApp::HasDriverSource() {
    char source[260] = "";
    GetPrivateProfileStringA("Env", "SourcePath", "", source, sizeof source,
                             (setupFolder_ + "\\param.ini").c_str());
    return std::string(source).size() > 1 && IsFile(std::string(source) + "\\SetupInfo.xml") ? 1 : 0;
}

bool CSetupApp::MayDeleteSetupFolder() {
    const std::string temp = TempFolder();
    // Only a folder the installer was unpacked into: strictly below the temporary folder, not a
    // protected one, and not holding the install target.
    return !temp.empty() && HoldsFolder(temp, setupFolder_) && !SameFolder(temp, setupFolder_) &&
           !IsProtectedFolder(std::string_view(setupFolder_)) &&
           !HoldsFolder(setupFolder_, m_strTargetDir);
}

int CSetupApp::ShutdownSetup() {
    if (MayDeleteSetupFolder()) {
        ForceDeleteFolderTree(setupFolder_);
    }
    const std::string& notified = Define(SELKA2_DIALOG_TITLE);
    if (m_bSilent && !notified.empty()) {
        if (HWND window = FindWindowA("#32770", notified.c_str())) {
            PostMessageA(window, WM_CLIENT_EXITNOTIFY, 0, 0);
        }
    }
    m_deploy.Close();
    return 1;
}
