// Deploy's check modules as the container makes them from deploy.xml, asked directly: what each
// reads of its requirement, the language module's view module, and requirement markup that cannot
// be read. Windows versions other than this prefix's run in a child program (Wine's per-program
// version setting).
#include "CViewPkgMgr.h"
#include "CountedRef.h"
#include "DeploySetup.h"
#include "ICheckModule.h"
#include "IViewPkgMgr.h"
#include "ProgramStart.h"
#include "TestThreads.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

std::wstring CheckModules() {
    const std::wstring deploy = L"Deploy.dll";
    return ModuleElement(L"HardwareCheckModule", deploy, L"CreateHardwareCheckModule") +
           ModuleElement(L"OsCheckModule", deploy, L"CreateOsCheckModule") +
           ModuleElement(L"LangCheckModule", deploy, L"CreateLangCheckModule", L"",
                         L"<ViewPkgModule>ViewPkgMgr</ViewPkgModule>") +
           ModuleElement(L"SystemLangCheckModule", deploy, L"CreateLangCheckModule") +
           ModuleElement(L"NoViewLangCheckModule", deploy, L"CreateLangCheckModule", L"",
                         L"<ViewPkgModule>NoSuchModule</ViewPkgModule>") +
           ModuleElement(L"OtherViewLangCheckModule", deploy, L"CreateLangCheckModule", L"",
                         L"<ViewPkgModule>NotAView</ViewPkgModule>") +
           ModuleElement(L"NotAView", L"fixture.dll", L"CreateRecordingModule",
                         L"interface=\"other.IThing\"");
}

std::wstring SystemLanguage() {
    return std::to_wstring(GetSystemDefaultLangID()) + L"_" + std::to_wstring(GetACP());
}

class CheckModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(setup.Load(CheckModules()), 0);
        view = new CViewPkgMgr(languageCode);
        ASSERT_TRUE(setup.container->RegisterModule(L"ViewPkgMgr", view));
        DropRef(view);  // the container is its only holder, as in the Installer
    }

    // Check of the module registered under that name.
    bool Check(const wchar_t* module, const std::wstring& requirement) {
        CountedRef<IModule> found(setup.container->GetModule(module));
        if (!found) {
            ADD_FAILURE() << "no module " << testing::PrintToString(std::wstring(module));
            return false;
        }
        EXPECT_STREQ(found->GetInterfaceId(), CheckModuleInterfaceId);
        return static_cast<ICheckModule*>(found.Get())->Check(requirement.c_str());
    }

    struct Row {
        const wchar_t* module;
        std::wstring requirement;
        bool met;
    };

    void ExpectRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(row.module) + L" " + row.requirement));
            EXPECT_EQ(Check(row.module, row.requirement), row.met);
        }
    }

    std::string languageCode = "2052_936";
    DeploySetup setup;
    CViewPkgMgr* view = nullptr;
};

TEST_F(CheckModulesTest, Bitness) {
    const bool is64 = SystemIs64Bit();
    const wchar_t* hardware = L"HardwareCheckModule";
    ExpectRows({
        {hardware, L"<r module=\"HardwareCheckModule\"><item value=\"32\"/><item value=\"64\"/></r>", true},
        {hardware, L"<r><item value=\"64\"/></r>", is64},
        {hardware, L"<r><item value=\"32\"/></r>", !is64},
        {hardware, L"<r/>", !is64},
        {hardware, L"<r><other value=\"64\"/></r>", !is64},
        {hardware, L"<r><item value=\"x64\"/></r>", false},
    });
}

TEST_F(CheckModulesTest, LanguageOfTheViewModule) {
    const std::wstring longCode(25, L'7');
    const wchar_t* lang = L"LangCheckModule";
    ExpectRows({
        {lang, L"<r><item value=\"1033_1252|2052_936\"/></r>", true},
        {lang, L"<r><item value=\"1033_1252\"/><item value=\"2052_936\"/></r>", true},
        {lang, L"<r><item value=\"" + longCode + L"|2052_936\"/></r>", true},
        {lang, L"<r><item value=\"1033_1252|1041_932\"/></r>", false},
        {lang, L"<r><item/></r>", false},
        {lang, L"<r/>", false},
    });
}

// The view module answers the code the application set; the code is compared in either case.
TEST_F(CheckModulesTest, LanguageCodesInEitherCase) {
    languageCode = "zh-CN_Test";
    ExpectRows({
        {L"LangCheckModule", L"<r><item value=\"en-us_test|ZH-cn_TEST\"/></r>", true},
        {L"LangCheckModule", L"<r><item value=\"zh-CN\"/></r>", false},
    });
}

// Before the application settles its language the view module answers an empty code, which no
// list holds; the first code it answers stays.
TEST_F(CheckModulesTest, ViewModuleWithoutLanguageYet) {
    languageCode.clear();
    EXPECT_FALSE(Check(L"LangCheckModule", L"<r><item value=\"2052_936|\"/></r>"));
    languageCode = "1033_1252";
    EXPECT_TRUE(Check(L"LangCheckModule", L"<r><item value=\"1033_1252\"/></r>"));
    languageCode = "2052_936";
    EXPECT_FALSE(Check(L"LangCheckModule", L"<r><item value=\"2052_936\"/></r>"));
}

TEST_F(CheckModulesTest, LanguageWithoutAViewModule) {
    const std::wstring system = L"<r><item value=\"" + SystemLanguage() + L"\"/></r>";
    const std::wstring other = L"<r><item value=\"1041_932|1049_1251\"/></r>";
    ExpectRows({
        {L"SystemLangCheckModule", system, true},
        {L"SystemLangCheckModule", other, false},
        // A view module that is missing, or a module that is not one, cannot tell the
        // language: the requirement counts as met.
        {L"NoViewLangCheckModule", other, true},
        {L"OtherViewLangCheckModule", other, true},
    });
}

// The running version as this prefix reports it; other versions are tried in the child program.
TEST_F(CheckModulesTest, WindowsVersionOfThisPrefix) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExW(&version));
    const std::wstring current =
        std::to_wstring(version.dwMajorVersion) + L"." + std::to_wstring(version.dwMinorVersion);
    const wchar_t* os = L"OsCheckModule";
    ExpectRows({
        {os, L"<r><item value=\"4.0|" + current + L"\"/></r>", true},
        {os, L"<r><item value=\"4.0\"/><item value=\"" + current + L"\"/></r>", true},
        {os, L"<r><item value=\"4.0|4.1\"/></r>", false},
        {os, L"<r supporthighvalue=\"true\"><item value=\"4.0|4.1\"/></r>", true},
        {os, L"<r supporthighvalue=\"TRUE\"><item value=\"4.0|4.1\"/></r>", true},
        {os, L"<r supporthighvalue=\"yes\"><item value=\"4.0|4.1\"/></r>", false},
        {os, L"<r supporthighvalue=\"true\"><item value=\"99.0\"/></r>", false},
        {os, L"<r><item value=\"not a version\"/></r>", false},
    });
}

// Requirement markup that cannot be read passes its module, whichever it is.
TEST_F(CheckModulesTest, UnreadableRequirementsPass) {
    const std::wstring unreadable[] = {
        L"",
        L"no markup at all",
        L"<r><item value=\"32\"></r>",
        L"<r><item value=\"32\"/>",
        L"<r item value=32/>",
    };
    for (const std::wstring& requirement : unreadable) {
        for (const wchar_t* module : {L"HardwareCheckModule", L"OsCheckModule", L"LangCheckModule"}) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(module) + L" " + requirement));
            EXPECT_TRUE(Check(module, requirement));
        }
    }
    CountedRef<IModule> found(setup.container->GetModule(L"OsCheckModule"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(static_cast<ICheckModule*>(found.Get())->Check(nullptr));
}

// A check module that the container never initialised has no container to read with: it passes.
TEST(CheckModuleOutsideAContainer, Passes) {
    DeploySetup setup;
    ModuleLibrary deploy(LoadLibraryW((setup.folder / L"Deploy.dll").c_str()));
    ASSERT_TRUE(deploy);
    for (const char* function :
         {"CreateHardwareCheckModule", "CreateLangCheckModule", "CreateOsCheckModule"}) {
        SCOPED_TRACE(function);
        using CreateFunction = IModule* (*)();
        const auto create = reinterpret_cast<CreateFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(deploy.Get(), function)));
        ASSERT_NE(create, nullptr);
        CountedRef<IModule> module(create());
        ASSERT_TRUE(module);
        EXPECT_EQ(module->refCount, 1);
        EXPECT_STREQ(module->GetInterfaceId(), CheckModuleInterfaceId);
        EXPECT_TRUE(static_cast<ICheckModule*>(module.Get())->Check(L"<r><item value=\"nothing\"/></r>"));
    }
}

// The Windows version Wine reports to one program: HKCU\Software\Wine\AppDefaults\<program>\Version,
// removed when the test ends.
class WineVersionSetting {
public:
    explicit WineVersionSetting(const std::wstring& program)
        : key_(L"Software\\Wine\\AppDefaults\\" + program) {}
    ~WineVersionSetting() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
    WineVersionSetting(const WineVersionSetting&) = delete;
    WineVersionSetting& operator=(const WineVersionSetting&) = delete;

    bool Set(const std::wstring& version) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, version.c_str(),
                               static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

private:
    std::wstring key_;
};

// Runs the program with the arguments; its exit code, or -1 (a failure that says why) when it did
// not start or end in time.
long RunProgram(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!StartTestProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        ADD_FAILURE() << StartFailure("CreateProcessW", program, GetLastError());
        return -1;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    if (!WaitForProgramEnd(process.hProcess, program, TestWaitMs)) {
        TerminateProcess(process.hProcess, 1);
        return -1;
    }
    return static_cast<long>(ExitCodeOf(process.hProcess, program));
}

using Version = std::pair<unsigned, unsigned>;

// Versions of Windows, each tried in a copy of the child program that Wine tells it is running
// there; whatever version the child reads decides what it should find.
TEST(WindowsVersions, AsAChildProgramOfEachVersionReadsThem) {
    DeploySetup setup;
    ASSERT_TRUE(setup.WriteConfig(ModuleElement(L"OsCheckModule", L"Deploy.dll", L"CreateOsCheckModule")));
    const std::wstring childName = UniqueName(L"version-child") + L".exe";
    const std::wstring child = setup.folder / childName;
    ASSERT_TRUE(CopyFileW(BesideThisProgram(L"version_check_child.exe").c_str(), child.c_str(), FALSE));
    WineVersionSetting setting(childName);

    struct Requirement {
        std::wstring markup;
        std::vector<Version> listed;
        bool high;
    };
    const Requirement requirements[] = {
        {L"<r><item value=\"5.1|6.1\"/></r>", {{5, 1}, {6, 1}}, false},
        {L"<r supporthighvalue=\"true\"><item value=\"5.1|6.1\"/></r>", {{5, 1}, {6, 1}}, true},
        {L"<r supporthighvalue=\"true\"><item value=\"5.0\"/><item value=\"6.0|5.2\"/></r>",
         {{5, 0}, {6, 0}, {5, 2}},
         true},
    };
    std::wstring arguments =
        L"\"" + setup.folder.Path() + L"\" OsCheckModule \"" + (setup.folder / L"result.txt") + L"\"";
    int number = 0;
    for (const Requirement& requirement : requirements) {
        const std::wstring file = setup.folder / (L"requirement" + std::to_wstring(++number) + L".xml");
        ASSERT_TRUE(WriteBytes(file, Utf8(requirement.markup)));
        arguments += L" \"" + file + L"\"";
    }

    std::set<Version> seen;
    for (const wchar_t* windows : {L"win2k", L"winxp", L"winxp64", L"vista", L"win7", L"win8"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(windows)));
        ASSERT_TRUE(setting.Set(windows));
        ASSERT_EQ(RunProgram(child, arguments), 0);
        const std::string result = ReadBytes(setup.folder / L"result.txt");
        Version running{};
        int consumed = 0;
        ASSERT_EQ(std::sscanf(result.c_str(), "%u.%u\n%n", &running.first, &running.second, &consumed), 2)
            << result;
        seen.insert(running);
        const std::string answers = result.substr(static_cast<size_t>(consumed));
        ASSERT_EQ(answers.size(), 2 * std::size(requirements)) << result;
        for (size_t i = 0; i < std::size(requirements); ++i) {
            const Requirement& requirement = requirements[i];
            const auto& listed = requirement.listed;
            const bool expected =
                std::find(listed.begin(), listed.end(), running) != listed.end() ||
                (requirement.high && running > *std::max_element(listed.begin(), listed.end()));
            SCOPED_TRACE(testing::PrintToString(requirement.markup) + " on " + std::to_string(running.first) +
                         "." + std::to_string(running.second));
            EXPECT_EQ(answers[2 * i] == '1', expected);
        }
    }
    EXPECT_GE(seen.size(), 4u) << "Wine should report most of these versions";
}

}  // namespace
