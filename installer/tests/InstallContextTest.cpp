// The install context: its folders as made from 8-bit texts (under ANSI code pages 1252 and 936),
// the environment values over a real document of a container made by Tessel.dll, and its life
// through its count.
#include "CInstallContext.h"

#include "CountedRef.h"
#include "IModContainer.h"
#include "InterfaceStubs.h"
#include "ModuleLibrary.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

using CreateModContainerFunction = IModContainer* (*)();

std::wstring Text(const wchar_t* text) {
    return text ? text : L"(null)";
}

// The code page the test was started under (the build tells it), and the one it found.
TEST(InstallContextEnvironment, RunsUnderTheCodePageItWasGiven) {
    const char* wanted = std::getenv("MARKUP_TEST_ACP");
    ASSERT_NE(wanted, nullptr);
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(wanted)));
}

class ContainerOfTessel {
public:
    ContainerOfTessel() {
        const auto create =
            tessel_ ? reinterpret_cast<CreateModContainerFunction>(
                          reinterpret_cast<void (*)()>(GetProcAddress(tessel_.Get(), "CreateModContainer")))
                    : nullptr;
        container = create ? create() : nullptr;
    }
    ~ContainerOfTessel() {
        if (container) {
            container->Shutdown();
        }
    }
    ContainerOfTessel(const ContainerOfTessel&) = delete;
    ContainerOfTessel& operator=(const ContainerOfTessel&) = delete;

    IModContainer* container = nullptr;

private:
    ModuleLibrary tessel_{LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str())};
};

TEST(InstallContext, FoldersAsMade) {
    ContainerOfTessel tessel;
    ASSERT_NE(tessel.container, nullptr);
    const std::string fits(252, 'a');  // with "_backup", 259 characters
    const std::wstring fitsWide(252, L'a');
    const std::string source259 = "D:\\" + std::string(256, 's');
    const std::wstring source259Wide = L"D:\\" + std::wstring(256, L's');
    const std::string fitsWithSeparator = fits + "\\";
    const std::string tooLong = fits + "b";
    const std::string source260 = source259 + "s";
    struct Case {
        const char* what;
        const char* install;
        const char* source;
        bool container;
        std::wstring installDir;
        std::wstring sourceDir;
        std::wstring backupDir;
    };
    const Case cases[] = {
        {"nothing", nullptr, nullptr, false, L"", L"", L""},
        {"both folders", "C:\\Program Files\\Merrow", "D:\\setup", true, L"C:\\Program Files\\Merrow",
         L"D:\\setup", L"C:\\Program Files\\Merrow_backup"},
        {"install folder only", "C:\\Merrow", nullptr, true, L"C:\\Merrow", L"", L"C:\\Merrow_backup"},
        {"source folder only", nullptr, "D:\\setup", false, L"", L"D:\\setup", L""},
        {"empty texts", "", "", true, L"", L"", L""},
        {"a trailing separator", "C:\\Merrow\\", "D:\\setup\\", true, L"C:\\Merrow", L"D:\\setup",
         L"C:\\Merrow_backup"},
        {"several trailing separators", "C:\\Merrow\\/\\", "D:/setup/", false, L"C:\\Merrow", L"D:/setup",
         L"C:\\Merrow_backup"},
        {"a drive root keeps its separator", "C:\\\\", "D:\\", true, L"C:\\", L"D:\\", L"C:\\_backup"},
        {"a root of the current drive", "\\", nullptr, false, L"\\", L"", L"\\_backup"},
        {"install folder that fits with _backup", fits.c_str(), source259.c_str(), true, fitsWide,
         source259Wide, fitsWide + L"_backup"},
        {"a trailing separator beyond the field is dropped first", fitsWithSeparator.c_str(), nullptr, true,
         fitsWide, L"", fitsWide + L"_backup"},
        {"install folder too long for _backup", tooLong.c_str(), source260.c_str(), true, L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountedRef<CInstallContext> context(
            new CInstallContext(c.install, c.source, c.container ? tessel.container : nullptr));
        EXPECT_EQ(context->refCount, 1);
        IInstallContext* slots = context.Get();
        // The package is ignored: the context answers for the one package it was made for.
        PkgInfoStub otherPackage;
        for (IPkgInfo* package : {static_cast<IPkgInfo*>(nullptr), static_cast<IPkgInfo*>(&otherPackage)}) {
            EXPECT_EQ(Text(slots->GetInstallDir(package)), c.installDir);
            EXPECT_EQ(Text(slots->GetSourceDir(package)), c.sourceDir);
            EXPECT_EQ(Text(slots->GetBackupDir(package)), c.backupDir);
        }
        EXPECT_EQ(otherPackage.lastOperation, nullptr) << "the package is not asked";
    }
}

// Folders in the GBK code page: converted before separators are looked for, so a character whose
// second byte is the byte of "\" stays whole.
TEST(InstallContext, FoldersInTheGbkCodePage) {
    if (GetACP() != 936) {
        GTEST_SKIP() << "runs under code page 936";
    }
    // "C:\客户乗": 乗 is 0x81 0x5C in GBK.
    const char folder[] = "C:\\\xBF\xCD\xBB\xA7\x81\x5C";
    const std::wstring folderWide = L"C:\\\u5BA2\u6237\u4E57";
    const std::string withSeparator = std::string(folder) + "\\";
    struct Case {
        const char* what;
        const char* install;
        std::wstring installDir;
    };
    const Case cases[] = {
        {"a last character ending in 0x5C", folder, folderWide},
        {"and a real separator after it", withSeparator.c_str(), folderWide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountedRef<CInstallContext> context(new CInstallContext(c.install, c.install, nullptr));
        EXPECT_EQ(Text(context->GetInstallDir(nullptr)), c.installDir);
        EXPECT_EQ(Text(context->GetSourceDir(nullptr)), c.installDir);
        EXPECT_EQ(Text(context->GetBackupDir(nullptr)), c.installDir + L"_backup");
    }
}

TEST(InstallContext, EnvironmentValues) {
    ContainerOfTessel tessel;
    ASSERT_NE(tessel.container, nullptr);
    CountedRef<CInstallContext> context(new CInstallContext("C:\\Merrow", nullptr, tessel.container));
    IInstallContext* slots = context.Get();

    EXPECT_EQ(slots->GetEnvValue(nullptr, L"DelInstPathFlag"), nullptr) << "no document set yet";

    context->SetPackEnvDocument(
        L"<PackEnv><DelInstPathFlag>1</DelInstPathFlag><Empty/><Name>\u5BA2\u6237\u7AEF</Name></PackEnv>");
    EXPECT_EQ(Text(slots->GetEnvValue(nullptr, L"DelInstPathFlag")), L"1");
    EXPECT_EQ(Text(slots->GetEnvValue(nullptr, L"Empty")), L"");
    EXPECT_EQ(slots->GetEnvValue(nullptr, L"Missing"), nullptr);
    EXPECT_EQ(slots->GetEnvValue(nullptr, nullptr), nullptr);
    EXPECT_EQ(slots->GetEnvValue(nullptr, L""), nullptr);

    // Two calls in a row: the second answer replaces the first.
    const wchar_t* first = slots->GetEnvValue(nullptr, L"DelInstPathFlag");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Text(first), L"1");
    EXPECT_EQ(Text(slots->GetEnvValue(nullptr, L"Name")), L"\u5BA2\u6237\u7AEF");
    EXPECT_EQ(Text(slots->GetEnvValue(nullptr, L"DelInstPathFlag")), L"1") << "asked again, found again";

    context->SetPackEnvDocument(L"<Other><DelInstPathFlag>1</DelInstPathFlag></Other>");
    EXPECT_EQ(slots->GetEnvValue(nullptr, L"DelInstPathFlag"), nullptr) << "no PackEnv element";

    context->SetPackEnvDocument(L"<PackEnv><DelInstPathFlag>1</PackEnv>");
    EXPECT_EQ(slots->GetEnvValue(nullptr, L"DelInstPathFlag"), nullptr) << "not well formed";

    context->SetPackEnvDocument(nullptr);
    EXPECT_EQ(slots->GetEnvValue(nullptr, L"DelInstPathFlag"), nullptr);

    CountedRef<CInstallContext> withoutContainer(new CInstallContext("C:\\Merrow", nullptr, nullptr));
    withoutContainer->SetPackEnvDocument(L"<PackEnv><DelInstPathFlag>1</DelInstPathFlag></PackEnv>");
    EXPECT_EQ(withoutContainer->GetEnvValue(nullptr, L"DelInstPathFlag"), nullptr) << "no container";
}

// A document that notes its deletion, from a container that hands out only that one.
class NotingDocument : public MarkupStub {
public:
    int* deletions = nullptr;
    void Destroy(uint32_t) override { ++*deletions; }
};

class OneDocumentContainer : public ModContainerStub {
public:
    NotingDocument document;
    IMarkup* CreateDocument() override { return &document; }
};

TEST(InstallContext, ItsLastReleaseDeletesTheDocument) {
    int deletions = 0;
    OneDocumentContainer container;
    container.document.deletions = &deletions;
    CInstallContext* context = new CInstallContext("C:\\Merrow", nullptr, &container);

    // Held elsewhere: slot 0 refuses, and the context stays whole.
    context->Destroy(DestroyFreesMemory);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(Text(context->GetBackupDir(nullptr)), L"C:\\Merrow_backup");

    TakeRef(context);  // a holder in Deploy
    EXPECT_FALSE(DropRef(context));
    EXPECT_EQ(deletions, 0);
    EXPECT_TRUE(DropRef(context));
    EXPECT_EQ(deletions, 1);
}

}  // namespace
