// The package installer and the uninstaller under the double-byte code page of the target systems:
// payload entries, file lists and reg.ini lines are 8-bit texts there, and Chinese names of files
// and folders must come through extraction, the check, the backup, the restore and the uninstall.
#include "InstallerFixture.h"

#include "IPkgUninstaller.h"

namespace {

const Tree OldNames = {{L"程序.txt", "old application"},
                       {L"数据\\一.dat", "old one"},
                       {L"数据\\旧的.dat", "only in the old version"}};
const Tree NewNames = {{L"程序.txt", "new application, longer than before"},
                       {L"数据\\一.dat", "new one"},
                       {L"数据\\深\\二.dat", std::string(3000, 'x')}};

}  // namespace

TEST_F(InstallerTest, ChineseNamesComeThroughInstallRestoreAndUninstall) {
    if (GetACP() != 936) {
        GTEST_SKIP() << "needs the ANSI code page 936";
    }
    CreateDirectoryW(Path(L"程序").c_str(), nullptr);
    install = Path(L"程序\\应用");
    backup = install + L"_backup";
    const std::wstring oldPayload = MakePayload(OldNames, L"旧版.bin");
    TestContext first(install, source, backup);
    ASSERT_EQ(Installer(OpenPackage(1, oldPayload))->InstallEx(&first), 0);
    EXPECT_EQ(ReadTree(install), WithFolders(OldNames));
    EXPECT_EQ(RecordDir(), install + L"#1");

    // A failed check puts the old version back from the backup.
    newPayload = MakePayload(NewNames, L"新版.bin");
    RecordingBus bus;
    ChangeAFileBeforeTheCheck(bus, install + L"\\数据\\一.dat");
    EXPECT_EQ(Update(nullptr, &bus), -9);
    EXPECT_EQ(ReadTree(install), WithFolders(OldNames));
    EXPECT_EQ(RecordDir(), install + L"#1");
    EXPECT_FALSE(Exists(backup));

    EXPECT_EQ(Update(), 0);
    Tree updated = WithFolders(NewNames);
    updated[L"数据\\旧的.dat"] = "only in the old version";
    EXPECT_EQ(ReadTree(install), updated);
    EXPECT_EQ(RecordDir(), install + L"#2");
    EXPECT_FALSE(Exists(backup));

    IPkgInfo* record = Factory()->OpenPkg(L"app", true);
    ASSERT_NE(record, nullptr);
    auto* uninstaller = static_cast<IPkgUninstaller*>(Factory()->CreateObject(L"Uninstaller"));
    ASSERT_NE(uninstaller, nullptr);
    EXPECT_TRUE(uninstaller->Init(pkgList, record, nullptr));
    EXPECT_EQ(uninstaller->Uninstall(), 0);
    Drop(uninstaller);
    Drop(record);
    EXPECT_FALSE(Exists(install));
    EXPECT_EQ(Factory()->OpenPkg(L"app", true), nullptr);
}
