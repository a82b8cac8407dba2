// Pre-checks as the Installer runs them: a container of Tessel.dll loads a deploy.xml naming
// Deploy.dll's package factory and its three check modules, the test registers the view module,
// opens a package list whose pkgman gives every package a "PreChecker", and checks packages whose
// `InstEnv` elements combine the modules.
#include "CViewPkgMgr.h"
#include "CountedRef.h"
#include "DeploySetup.h"
#include "IMsgBus.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "IPkgPreChecker.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// What the view module stands for in a run.
enum class View {
    Registered,  // the Installer's view module under "ViewPkgMgr"
    Missing,     // nothing under that name
    OtherKind,   // a module under that name that is not a view module
};

std::wstring Modules(const std::wstring& registryPath, View view) {
    const std::wstring deploy = L"Deploy.dll";
    std::wstring modules =
        ModuleElement(L"deploy.IPkgFactory", deploy, L"CreatePkgFactoryModule", L"",
                      L"<product>client</product><RegeditPath RootKey=\"HKEY_CURRENT_USER\">" + registryPath +
                          L"</RegeditPath>") +
        ModuleElement(L"HardwareCheckModule", deploy, L"CreateHardwareCheckModule") +
        ModuleElement(L"LangCheckModule", deploy, L"CreateLangCheckModule", L"",
                      L"<ViewPkgModule>ViewPkgMgr</ViewPkgModule>") +
        ModuleElement(L"OsCheckModule", deploy, L"CreateOsCheckModule") +
        ModuleElement(L"Fixture", L"fixture.dll", L"CreateRecordingModule", L"interface=\"other.IThing\"");
    if (view == View::OtherKind) {
        modules += ModuleElement(L"ViewPkgMgr", L"fixture.dll", L"CreateRecordingModule");
    }
    return modules;
}

std::wstring RunningVersion() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    return std::to_wstring(version.dwMajorVersion) + L"." + std::to_wstring(version.dwMinorVersion);
}

// Requirement elements; the element names are free, `module` names the check module.
std::wstring Bitness(const std::wstring& items) {
    return L"<Hardware module=\"HardwareCheckModule\">" + items + L"</Hardware>";
}
std::wstring Language(const std::wstring& value) {
    return L"<Lang module=\"LangCheckModule\"><item value=\"" + value + L"\"/></Lang>";
}
std::wstring Windows(const std::wstring& value, bool high = false) {
    return L"<Os module=\"OsCheckModule\"" + std::wstring(high ? L" supporthighvalue=\"true\"" : L"") +
           L"><item value=\"" + value + L"\"/></Os>";
}
const std::wstring Both = Bitness(L"<item value=\"32\"/><item value=\"64\"/>");
const std::wstring Only32 = Bitness(L"<item value=\"32\"/>");
// Fails on every system: its only item names no bitness.
const std::wstring Failing = Bitness(L"<item value=\"16\"/>");
const std::wstring Flag = L"<DelInstPathFlag>1</DelInstPathFlag>";

class PreCheckTest : public ::testing::Test {
protected:
    void TearDown() override {
        packageList.Reset();
        factory.Reset();
        setup.Shutdown();
        RegDeleteTreeW(HKEY_CURRENT_USER, registryPath_.c_str());
    }

    struct Package {
        const char* what;
        std::wstring instEnv;  // the whole element, or nothing
        bool met;
    };

    // Starts the container with the view module as told, and opens a list of the packages, named
    // p0, p1, ... in order.
    void Open(const std::vector<Package>& packages, View view = View::Registered) {
        ASSERT_GE(setup.Load(Modules(registryPath_, view)), 0);
        if (view == View::Registered) {
            CViewPkgMgr* module = new CViewPkgMgr(languageCode);
            ASSERT_TRUE(setup.container->RegisterModule(L"ViewPkgMgr", module));
            DropRef(module);
        }
        std::wstring list = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pkgxml>\r\n<pkglist>\r\n";
        for (size_t i = 0; i < packages.size(); ++i) {
            list += L"<pkg name=\"p" + std::to_wstring(i) + L"\" version=\"1\">" + packages[i].instEnv +
                    L"</pkg>\r\n";
        }
        list +=
            L"</pkglist>\r\n<pkgman>\r\n<default><PreChecker factory=\"deploy.IPkgFactory\" "
            L"fname=\"PreChecker\"/></default>\r\n</pkgman>\r\n</pkgxml>\r\n";
        ASSERT_TRUE(WriteBytes(setup.folder / L"pkgs.xml", Utf8(list)));
        factory.Reset(static_cast<IPkgFactory*>(setup.container->GetModule(L"deploy.IPkgFactory")));
        ASSERT_TRUE(factory);
        IPkgManager* opened = nullptr;
        ASSERT_EQ(factory->OpenPkgList(&opened, L"pkgs.xml"), 0);
        packageList.Reset(opened);
    }

    IPkgInfo* Find(const std::wstring& name) {
        IPkgInfo** packages = nullptr;
        const int32_t count = packageList->GetPackages(&packages);
        for (int32_t i = 0; i < count; ++i) {
            if (name == packages[i]->GetName()) {
                return packages[i];
            }
        }
        ADD_FAILURE() << "no package " << testing::PrintToString(name);
        return nullptr;
    }

    // The package's pre-checker, from the list as the Installer gets it (not counted).
    IPkgPreChecker* PreChecker(const std::wstring& name) {
        IPkgInfo* package = Find(name);
        IPkgObject* object = package ? packageList->GetObject(L"PreChecker", package) : nullptr;
        EXPECT_NE(object, nullptr) << testing::PrintToString(name);
        return static_cast<IPkgPreChecker*>(object);
    }

    void ExpectChecks(const std::vector<Package>& packages, View view = View::Registered) {
        Open(packages, view);
        for (size_t i = 0; i < packages.size(); ++i) {
            SCOPED_TRACE(packages[i].what);
            IPkgPreChecker* checker = PreChecker(L"p" + std::to_wstring(i));
            ASSERT_NE(checker, nullptr);
            EXPECT_EQ(checker->Check(), packages[i].met);
            EXPECT_EQ(checker->Check(), packages[i].met) << "a second check, from the same position";
        }
    }

    std::string languageCode = "2052_936";
    DeploySetup setup;

    CountedRef<IPkgManager> packageList;
    CountedRef<IPkgFactory> factory;

private:
    std::wstring registryPath_ = L"Software\\" + UniqueName(L"PreCheckTest");
};

TEST_F(PreCheckTest, RequirementsOfEachModule) {
    const std::wstring current = RunningVersion();
    const std::wstring longCode(25, L'7');
    const bool is64 = SystemIs64Bit();
    ExpectChecks({
        {"no InstEnv", L"", true},
        {"an empty InstEnv", L"<InstEnv/>", true},
        {"32 or 64 bits", L"<InstEnv>" + Both + L"</InstEnv>", true},
        {"32 bits only", L"<InstEnv>" + Only32 + L"</InstEnv>", !is64},
        {"no items: 32-bit systems only", L"<InstEnv>" + Bitness(L"") + L"</InstEnv>", !is64},
        {"the language of the run listed", L"<InstEnv>" + Language(L"1033_1252|2052_936") + L"</InstEnv>",
         true},
        {"after a 25-character code", L"<InstEnv>" + Language(longCode + L"|2052_936") + L"</InstEnv>", true},
        {"the language of the run not listed", L"<InstEnv>" + Language(L"1033_1252") + L"</InstEnv>", false},
        {"the running version listed", L"<InstEnv>" + Windows(L"5.1|" + current) + L"</InstEnv>", true},
        {"only older versions", L"<InstEnv>" + Windows(L"4.0|5.0") + L"</InstEnv>", false},
        {"older versions and higher ones allowed", L"<InstEnv>" + Windows(L"4.0|5.0", true) + L"</InstEnv>",
         true},
        {"only newer versions, higher ones allowed", L"<InstEnv>" + Windows(L"99.0", true) + L"</InstEnv>",
         false},
        {"all three met", L"<InstEnv>" + Both + Language(L"2052_936") + Windows(current) + L"</InstEnv>",
         true},
        {"the language not met among others",
         L"<InstEnv>" + Both + Language(L"1041_932") + Windows(current) + L"</InstEnv>", false},
    });
}

// Elements of InstEnv without `module` are settings of the installer, not requirements.
TEST_F(PreCheckTest, SettingsBesideRequirements) {
    ExpectChecks({
        {"the flag alone", L"<InstEnv>" + Flag + L"</InstEnv>", true},
        {"the flag before a met requirement", L"<InstEnv>" + Flag + Both + L"</InstEnv>", true},
        {"the flag after a failing requirement", L"<InstEnv>" + Failing + Flag + L"</InstEnv>", false},
        {"an empty module attribute", L"<InstEnv><x module=\"\"/>" + Both + L"</InstEnv>", true},
    });
}

// A module that is not a check module never has its slot 14 called: the requirement fails.
TEST_F(PreCheckTest, ModulesThatCannotCheck) {
    ExpectChecks({
        {"no such module", L"<InstEnv>" + Both + L"<x module=\"NoSuchModule\"/></InstEnv>", false},
        {"the log module", L"<InstEnv><x module=\"LogModule\"/></InstEnv>", false},
        {"the bus factory", L"<InstEnv><x module=\"MsgBusFactory\"/></InstEnv>", false},
        {"the package factory", L"<InstEnv><x module=\"deploy.IPkgFactory\"/></InstEnv>", false},
        {"a module of another kind", L"<InstEnv><x module=\"Fixture\"/></InstEnv>", false},
        {"the view module", L"<InstEnv><x module=\"ViewPkgMgr\"/></InstEnv>", false},
        {"module names are exact", L"<InstEnv><x module=\"hardwarecheckmodule\"/></InstEnv>", false},
    });
}

// Without the view module, or with another kind of module under its name, the language cannot be
// told and the language requirement counts as met.
TEST_F(PreCheckTest, LanguageWithoutTheViewModule) {
    for (View view : {View::Missing, View::OtherKind}) {
        SCOPED_TRACE(view == View::Missing ? "missing" : "another kind of module");
        ExpectChecks(
            {
                {"not listed", L"<InstEnv>" + Language(L"1041_932") + L"</InstEnv>", true},
                {"and a failing requirement", L"<InstEnv>" + Language(L"1041_932") + Failing + L"</InstEnv>",
                 false},
            },
            view);
        TearDown();
    }
}

// The first requirement that fails ends the walk: the language requirement after it never asks
// the view module, whose first answer would have stayed (the code of the run changes afterwards).
TEST_F(PreCheckTest, TheFirstFailureEndsTheWalk) {
    languageCode = "1033_1252";
    Open({{"", L"<InstEnv>" + Failing + Language(L"2052_936") + L"</InstEnv>", false},
          {"", L"<InstEnv>" + Both + Language(L"2052_936") + L"</InstEnv>", false}});
    EXPECT_FALSE(PreChecker(L"p0")->Check());
    languageCode = "2052_936";
    EXPECT_TRUE(PreChecker(L"p1")->Check()) << "the view module was asked in the first check";
}

// The object's own operations: one listener at a time, nothing to cancel, Init and Uninit.
TEST_F(PreCheckTest, ListenerCancelAndInit) {
    Open({{"", L"<InstEnv>" + Failing + L"</InstEnv>", false}});
    IPkgInfo* package = Find(L"p0");
    IPkgPreChecker* checker = PreChecker(L"p0");
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(packageList->GetObject(L"PreChecker", package), checker) << "one object per package";
    EXPECT_EQ(checker->Cancel(), -1);

    // Two buses of the container's bus factory.
    CountedRef<IModule> busFactory(setup.container->GetModule(L"MsgBusFactory"));
    ASSERT_TRUE(busFactory);
    auto* buses = static_cast<IMsgBusFactory*>(busFactory.Get());
    CountedRef<IMsgBus> first(buses->GetBus(nullptr));
    CountedRef<IMsgBus> second(buses->GetBus(nullptr));
    ASSERT_TRUE(first && second);
    const long firstCount = first->refCount;
    const long secondCount = second->refCount;
    EXPECT_EQ(checker->SetListener(first.Get()), -1);
    EXPECT_EQ(first->refCount, firstCount + 1) << "the listener is counted";
    EXPECT_EQ(checker->SetListener(second.Get()), -2) << "a second listener";
    EXPECT_EQ(second->refCount, secondCount);
    EXPECT_EQ(checker->SetListener(nullptr), -1);
    EXPECT_EQ(first->refCount, firstCount);
    EXPECT_EQ(checker->SetListener(second.Get()), -1);
    EXPECT_EQ(checker->SetListener(nullptr), -1);
    EXPECT_EQ(second->refCount, secondCount);

    checker->Uninit();
    EXPECT_TRUE(checker->Check()) << "nothing to check without a package";
    EXPECT_TRUE(checker->Init(packageList.Get(), package, nullptr));
    EXPECT_FALSE(checker->Check());
    EXPECT_TRUE(checker->Init(packageList.Get(), package, L"<PreChecker factory=\"x\"/>")) << "Init again";
    EXPECT_FALSE(checker->Check());
}

// The factory makes the object by its type name in any case; a new one is not initialised and
// passes, having nothing to check.
TEST_F(PreCheckTest, TheFactoryMakesItByTypeName) {
    Open({});
    for (const wchar_t* typeName : {L"PreChecker", L"prechecker", L"PRECHECKER"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(typeName)));
        CountedRef<IPkgObject> object(factory->CreateObject(typeName));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->refCount, 1);
        EXPECT_TRUE(static_cast<IPkgPreChecker*>(object.Get())->Check());
    }
}

}  // namespace
