// The package installer on the road the Installer takes: a Tessel container holding the package
// factory (Deploy's code linked into this program, so that its file-system layer can be made to
// fail), package lists, payloads built by AddFolder, a counting install context and a recording
// listener.
#include "InstallerFixture.h"

#include "CInstallContext.h"
#include "FileTree.h"
#include "FolderLink.h"
#include "ComServerStandIn.h"
#include "InstalledFiles.h"
#include "MyInstaller.h"
#include "ProgramStart.h"
#include "TestThreads.h"

#include <algorithm>
#include <mutex>

namespace {

// A subscriber of a real bus: messages arrive from the bus's own delivery, posted ones later.
class BusSubscriber final : public IMsgListener {
public:
    int32_t OnMessage(const wchar_t* source, const wchar_t* key, const wchar_t* value) override {
        std::lock_guard<std::mutex> hold(mutex_);
        sources_.push_back(source ? source : L"");
        messages_.push_back({false, key ? key : L"", value ? value : L""});
        return 0;
    }
    // The messages once there are this many (waited for, bounded); their channel is not known here.
    std::vector<Message> WaitFor(size_t count) {
        Eventually([&] { return Count() >= count; });
        Sleep(100);  // nothing more should come
        std::lock_guard<std::mutex> hold(mutex_);
        return messages_;
    }
    std::vector<std::wstring> Sources() {
        std::lock_guard<std::mutex> hold(mutex_);
        return sources_;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        messages_.clear();
        sources_.clear();
    }

private:
    size_t Count() {
        std::lock_guard<std::mutex> hold(mutex_);
        return messages_.size();
    }
    std::mutex mutex_;
    std::vector<Message> messages_;     // guarded by mutex_
    std::vector<std::wstring> sources_;  // guarded by mutex_
};

// The messages of these codes, in the order they came.
std::vector<Message> OfCodes(const std::vector<Message>& messages, const std::vector<std::wstring>& codes) {
    std::vector<Message> chosen;
    for (const Message& m : messages) {
        if (std::find(codes.begin(), codes.end(), m.code) != codes.end()) {
            chosen.push_back(m);
        }
    }
    return chosen;
}

// A folder as an install stopped halfway leaves its backup: with the installer's mark.
void WriteMarkedTree(const std::wstring& root, const Tree& tree) {
    WriteTree(root, tree);
    ASSERT_TRUE(WriteBytes(root + L"\\" + BackupMarkName, "backup of an earlier run\r\n"));
}

Tree WithoutBackupMark(Tree tree) {
    tree.erase(BackupMarkName);
    return tree;
}

}  // namespace

TEST_F(InstallerTest, FirstInstallExtractsVerifiesAndRecords) {
    const std::wstring payload = MakePayload(NewFiles);
    IPkgInfo* package = OpenPackage(2, payload);
    RecordingBus bus;
    IPkgInstaller* installer = Installer(package);
    ASSERT_NE(installer, nullptr);
    EXPECT_EQ(installer->SetListener(&bus), 1);
    TestContext context(install + L"\\", source, backup);
    EXPECT_EQ(installer->InstallEx(&context), 0);
    installer->SetListener(nullptr);
    EXPECT_EQ(context.refCount, 1);
    EXPECT_EQ(context.destroyed, 0);

    EXPECT_EQ(ReadTree(install), WithFolders(NewFiles));
    EXPECT_FALSE(Exists(backup));
    EXPECT_EQ(RecordDir(), install + L"#2");
    const std::vector<Message> expected = {
        {false, L"1", L"0"}, {true, L"2", L""}, {true, L"2", L"-1"}, {false, L"3", L"0"},
        {false, L"4", L"0"}, {false, L"5", L"0"}, {false, L"6", L"0"}, {false, L"7", L"0"},
        {true, L"10", L"0"}};
    EXPECT_EQ(bus.messages, expected);
}

// On the Installer's own road: its install context (8-bit folders, the backup folder beside the
// install folder) and the factory's bus with a subscriber; a first install, then an update.
TEST_F(InstallerTest, InstallsWithTheInstallersContextOnTheFactorysBus) {
    CountedRef<IMsgBus> bus(Factory()->GetMsgBus());
    ASSERT_TRUE(bus);
    BusSubscriber subscriber;
    uintptr_t cookie = 0;
    ASSERT_TRUE(bus->Subscribe(&subscriber, &cookie));
    CountedRef<CInstallContext> context(
        new CInstallContext(NarrowPath(install).c_str(), NarrowPath(source).c_str(), container));
    EXPECT_STREQ(context->GetBackupDir(nullptr), backup.c_str());

    const std::wstring oldPayload = MakePayload(OldFiles, L"old.bin");
    IPkgInstaller* installer = Installer(OpenPackage(1, oldPayload));
    ASSERT_NE(installer, nullptr);
    EXPECT_EQ(installer->SetListener(bus.Get()), 1);
    EXPECT_EQ(installer->InstallEx(context.Get()), 0);
    installer->SetListener(nullptr);
    EXPECT_EQ(context->refCount, 1);
    EXPECT_EQ(ReadTree(install), WithFolders(OldFiles));
    EXPECT_EQ(RecordDir(), install + L"#1");
    // Sent messages arrive at once, posted ones with the bus's delivery: each channel keeps its order.
    const std::vector<Message> messages = subscriber.WaitFor(9);
    EXPECT_EQ(messages.size(), 9u);
    EXPECT_EQ(OfCodes(messages, {L"2", L"10"}),
              (std::vector<Message>{{false, L"2", L""}, {false, L"2", L"-1"}, {false, L"10", L"0"}}));
    EXPECT_EQ(OfCodes(messages, {L"1", L"3", L"4", L"5", L"6", L"7"}),
              (std::vector<Message>{{false, L"1", L"0"}, {false, L"3", L"0"}, {false, L"4", L"0"},
                                    {false, L"5", L"0"}, {false, L"6", L"0"}, {false, L"7", L"0"}}));
    for (const std::wstring& from : subscriber.Sources()) {
        EXPECT_EQ(from, L"Installer");
    }

    // The update backs up into the context's backup folder and removes it when done.
    subscriber.Clear();
    newPayload = MakePayload(NewFiles);
    installer = Installer(OpenPackage(2, newPayload));
    installer->SetListener(bus.Get());
    EXPECT_EQ(installer->InstallEx(context.Get()), 0);
    installer->SetListener(nullptr);
    Tree updated = WithFolders(NewFiles);
    updated[L"data\\gone.dat"] = "only in the old version";
    EXPECT_EQ(ReadTree(install), updated);
    EXPECT_FALSE(Exists(backup));
    EXPECT_EQ(RecordDir(), install + L"#2");
    EXPECT_EQ(context->refCount, 1);
    const std::vector<Message> update = subscriber.WaitFor(1);
    ASSERT_FALSE(update.empty());
    EXPECT_EQ(OfCodes(update, {L"10"}), (std::vector<Message>{{false, L"10", L"0"}}));
    EXPECT_TRUE(bus->Unsubscribe(cookie));
}

TEST_F(InstallerTest, RefusalsBeforeFileWorkChangeNothing) {
    const std::wstring payload = MakePayload(NewFiles);
    IPkgInfo* package = OpenPackage(2, payload);
    IPkgInstaller* installer = Installer(package);
    wchar_t desktop[MAX_PATH] = L"";
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
    wchar_t windows[MAX_PATH] = L"";
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring longFolder = Path(std::wstring(260, L'a'));
    struct Case {
        const wchar_t* what;
        std::wstring install;
        int32_t result;
    } cases[] = {
        {L"no install folder", L"", -3},
        {L"one character", L"C", -4},
        {L"drive root", L"C:\\", -4},
        {L"the desktop", desktop, -4},
        {L"over-long", longFolder, -4},
    };
    for (const Case& c : cases) {
        TestContext context(c.install, source, c.install + L"_backup");
        EXPECT_EQ(installer->InstallEx(&context), c.result) << testing::PrintToString(std::wstring(c.what));
        EXPECT_EQ(context.refCount, 1);
    }
    EXPECT_EQ(installer->InstallEx(nullptr), -12);
    EXPECT_EQ(RecordDir(), L"");

    // A record naming the Windows folder: refused before any file is touched.
    WriteRecord(L"app", L"<pkg name=\"app\" version=\"1\">" + InstallXml(windows) + L"</pkg>");
    TestContext context(install, source, backup);
    EXPECT_EQ(installer->InstallEx(&context), -8);
    EXPECT_FALSE(Exists(install));

    // Without payload path and without source folder.
    IPkgInfo* plain = OpenPackage(2, L"");
    TestContext noSource(install, L"", backup);
    EXPECT_EQ(Installer(plain)->InstallEx(&noSource), -6);
    EXPECT_FALSE(Installer(plain)->Install(&noSource));
}

TEST_F(InstallerTest, UpdateReplacesTheOldVersionAndDeletesTheBackup) {
    InstallOld();
    newPayload = MakePayload(NewFiles);
    RecordingBus bus;
    offerPreChecker = false;
    EXPECT_EQ(Update(nullptr, &bus, 2, L"<InstEnv><DelInstPathFlag>1</DelInstPathFlag></InstEnv>"), -2)
        << "a package with InstEnv needs its pre-checker";
    offerPreChecker = true;
    EXPECT_EQ(Update(nullptr, &bus), 0);
    Tree expected = WithFolders(NewFiles);
    expected[L"data\\gone.dat"] = "only in the old version";
    EXPECT_EQ(ReadTree(install), expected);
    EXPECT_FALSE(Exists(backup));
    EXPECT_EQ(RecordDir(), install + L"#2");

    // An older package only adds its product to the record: the record and the manage file keep
    // the installed descriptor, version 2, as the files are.
    bus.messages.clear();
    EXPECT_EQ(Update(nullptr, &bus, 1), 0);
    EXPECT_EQ(ReadTree(install), expected);
    EXPECT_EQ(Codes(bus.messages), std::vector<std::wstring>{L"1"});
    EXPECT_EQ(RecordDir(), install + L"#2");
    const std::string manageFile = ReadBytes(install + L"\\DefaultPkg.xml");
    EXPECT_NE(manageFile.find("name=\"app\" version=\"2\""), std::string::npos) << manageFile;
    EXPECT_EQ(manageFile.find("version=\"1\""), std::string::npos) << manageFile;

    // DelInstPathFlag: the old files that the payload names go before the new ones come; what
    // it does not name stays (the package cannot tell it for its own).
    EXPECT_EQ(Update(nullptr, nullptr, 3, L"<InstEnv><DelInstPathFlag>1</DelInstPathFlag></InstEnv>"), 0);
    EXPECT_EQ(ReadTree(install), expected);
    EXPECT_EQ(RecordDir(), install + L"#3");
}

// DelInstPathFlag over a folder that holds files of others: only the payload's names and the
// folders that hold them are deleted before the new files come.
TEST_F(InstallerTest, DeletingOldFilesTakesOnlyWhatThePayloadNames) {
    InstallOld();
    WriteTree(install, {{L"user notes.txt", "the user's"}, {L"data\\mine\\photo.jpg", "the user's too"},
                        {L"data\\deep\\three.dat", "a user file beside a payload one"}});
    newPayload = MakePayload(NewFiles);
    EXPECT_EQ(Update(nullptr, nullptr, 2, L"<InstEnv><DelInstPathFlag>1</DelInstPathFlag></InstEnv>"), 0);
    Tree expected = WithFolders(NewFiles);
    expected[L"data\\gone.dat"] = "only in the old version";
    expected[L"user notes.txt"] = "the user's";
    expected[L"data\\mine\\"] = "";
    expected[L"data\\mine\\photo.jpg"] = "the user's too";
    expected[L"data\\deep\\three.dat"] = "a user file beside a payload one";
    EXPECT_EQ(ReadTree(install), expected);
    EXPECT_FALSE(Exists(backup));
}

// A backup folder that an install stopped halfway left behind (marked as the installer's, at the
// context's name or at a free name an earlier run chose): what the install folder lacks of it
// comes back, nothing of the install folder is overwritten by it, the update then goes on and no
// backup folder stays. A stop between a restore's deletion and its copy leaves no install folder:
// it is made again first.
TEST_F(InstallerTest, ALeftoverBackupIsTakenBackBeforeTheUpdate) {
    struct Case {
        const char* what;
        std::wstring leftover;
        bool installFolderGone;
    };
    const Case cases[] = {
        {"at the context's name", backup, false},
        {"at a free name", install + L"_2_backup", false},
        {"with the install folder gone", backup, true},
    };
    InstallOld();
    const std::wstring pristine = Path(L"pristine");
    ASSERT_TRUE(CopyFileTreeForTest(install, pristine));
    const std::wstring oldRecord = ReadRecord(L"app");
    newPayload = MakePayload(NewFiles);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(install);
        WriteRecord(L"app", oldRecord);
        Tree expected = WithFolders(NewFiles);
        expected[L"data\\gone.dat"] = "only in the old version";
        expected[L"mine\\"] = "";
        expected[L"mine\\notes.txt"] = "a user file the stop left only here";
        if (!c.installFolderGone) {
            ASSERT_TRUE(CopyFileTreeForTest(pristine, install));
            ASSERT_TRUE(DeleteFileW((install + L"\\data\\gone.dat").c_str()));
            WriteTree(install, {{L"kept.txt", "written after the backup"}});
            expected[L"kept.txt"] = "written after the backup";
        }
        WriteMarkedTree(c.leftover, {{L"app.txt", "a stale copy"}, {L"data\\gone.dat", "only in the old version"},
                                     {L"mine\\notes.txt", "a user file the stop left only here"}});
        EXPECT_EQ(Update(), 0);
        EXPECT_EQ(ReadTree(install), expected);
        EXPECT_FALSE(Exists(c.leftover));
        EXPECT_FALSE(Exists(backup));
        EXPECT_EQ(RecordDir(), install + L"#2");
    }
    RemoveTree(pristine);
}

// A folder of the backup's name without the installer's mark is the user's: never written into,
// taken back or deleted, before a first install, in an update, and in an update that fails and
// is restored from a backup at a free name.
TEST_F(InstallerTest, AnUnmarkedBackupFolderIsTheUsers) {
    const Tree users = {{L"app.txt", "the user's own copy"}, {L"notes.txt", "notes"}, {L"sub\\a.jpg", "photo"}};
    WriteTree(backup, users);
    const Tree usersTree = ReadTree(backup);
    const std::wstring firstPayload = MakePayload(OldFiles, L"old.bin");
    TestContext first(install, source, backup);
    ASSERT_EQ(Installer(OpenPackage(1, firstPayload))->InstallEx(&first), 0);
    EXPECT_EQ(ReadTree(install), WithFolders(OldFiles));
    EXPECT_EQ(ReadTree(backup), usersTree);

    newPayload = MakePayload(NewFiles);
    RecordingBus failing;
    ChangeAFileBeforeTheCheck(failing, install + L"\\data\\one.dat");
    EXPECT_EQ(Update(nullptr, &failing), -9);
    EXPECT_EQ(ReadTree(install), WithFolders(OldFiles)) << "restored from a backup at a free name";
    EXPECT_EQ(ReadTree(backup), usersTree);

    EXPECT_EQ(Update(), 0);
    Tree expected = WithFolders(NewFiles);
    expected[L"data\\gone.dat"] = "only in the old version";
    EXPECT_EQ(ReadTree(install), expected);
    EXPECT_EQ(ReadTree(backup), usersTree);
    for (int number = 2; number <= 20; ++number) {
        EXPECT_FALSE(Exists(install + L"_" + std::to_wstring(number) + L"_backup"));
    }

    // An empty folder at a backup name, as a stop between making the folder and its mark leaves
    // it, holds nothing of anyone's: it goes.
    ASSERT_TRUE(CreateDirectoryW((install + L"_2_backup").c_str(), nullptr));
    EXPECT_EQ(Update(nullptr, nullptr, 3), 0);
    EXPECT_FALSE(Exists(install + L"_2_backup"));
    EXPECT_EQ(ReadTree(backup), usersTree);
}

// The backup of an installed version fails at any of its file-system calls: the package stops
// before its old files are touched, the old version and its record stay whole and no backup
// folder is left; a failing call that the backup survives lets the update through.
TEST_F(InstallerTest, AFailingBackupKeepsTheInstalledVersion) {
    InstallOld();
    const Tree oldTree = ReadTree(install);
    const std::wstring oldRecord = ReadRecord(L"app");
    newPayload = MakePayload(NewFiles);
    // The calls of a clean backup: from its start ("2") to the file phase's ("3").
    long backupStart = 0, backupEnd = 0;
    {
        RecordingBus counting;
        counting.onMessage = [&](size_t index) {
            if (counting.messages[index].code == L"2" && backupStart == 0) {
                backupStart = FileSystemSeam::CallCount();
            }
            if (counting.messages[index].code == L"3") {
                backupEnd = FileSystemSeam::CallCount();
            }
        };
        const std::wstring pristine = Path(L"pristine");
        ASSERT_TRUE(CopyFileTreeForTest(install, pristine));
        ASSERT_EQ(Update(nullptr, &counting), 0);
        RemoveTree(install);
        ASSERT_TRUE(CopyFileTreeForTest(pristine, install));
        RemoveTree(pristine);
        WriteRecord(L"app", oldRecord);
    }
    ASSERT_GT(backupEnd, backupStart);
    int stopped = 0;
    for (long k = backupStart + 1; k <= backupEnd; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        RecordingBus bus;
        failAt = k;
        const int32_t result = Update(nullptr, &bus);
        failAt = 0;
        EXPECT_FALSE(Exists(backup));
        if (result == 0) {
            EXPECT_EQ(RecordDir(), install + L"#2");
            WriteRecord(L"app", oldRecord);
            RemoveTree(install);
            WriteTree(install, OldFiles);
            continue;
        }
        ++stopped;
        EXPECT_EQ(result, -9);
        EXPECT_EQ(ReadTree(install), oldTree);
        EXPECT_EQ(ReadRecord(L"app"), oldRecord);
        const std::vector<std::wstring> codes = Codes(bus.messages);
        EXPECT_NE(std::find(bus.messages.begin(), bus.messages.end(), (Message{true, L"2", L"-1"})),
                  bus.messages.end());
        EXPECT_EQ(std::count(codes.begin(), codes.end(), L"3"), 0) << "the file phase never started";
        EXPECT_EQ(std::count(codes.begin(), codes.end(), L"9"), 0) << "nothing to restore";
    }
    EXPECT_GT(stopped, 0);
}

// The record lists the files the package put there, relative to its folder: after a first
// install the payload's names; after an update also the old version's files that are still
// there; a package older than the installed one keeps the list as it was.
TEST_F(InstallerTest, TheRecordListsTheInstalledFiles) {
    const auto listed = [this]() {
        IPkgInfo* record = Factory()->OpenPkg(L"app", true);
        OwnedPaths owned(install);
        EXPECT_TRUE(ReadInstalledFiles(record, owned));
        Drop(record);
        return owned.Files();
    };
    WriteTree(install, {{L"user.txt", "the user's, there first"}});
    const std::wstring oldPayload = MakePayload(OldFiles, L"old.bin");
    TestContext first(install, source, backup);
    ASSERT_EQ(Installer(OpenPackage(1, oldPayload))->InstallEx(&first), 0);
    EXPECT_EQ(ReadBytes(install + L"\\user.txt"), "the user's, there first");
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"app.txt", L"data\\gone.dat", L"data\\one.dat"}));
    newPayload = MakePayload(NewFiles);
    const std::vector<std::wstring> updated = {L"app.txt", L"data\\deep\\two.dat", L"data\\gone.dat",
                                               L"data\\one.dat", L"empty.dat"};
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(listed(), updated);
    EXPECT_EQ(Update(nullptr, nullptr, 1), 0);
    EXPECT_EQ(listed(), updated);
    // A file of the old list that is gone leaves the list.
    ASSERT_TRUE(DeleteFileW((install + L"\\data\\gone.dat").c_str()));
    EXPECT_EQ(Update(nullptr, nullptr, 3), 0);
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"app.txt", L"data\\deep\\two.dat", L"data\\one.dat",
                                                   L"empty.dat"}));
}

// The check of the written files fails on its own: an update and a reinstall of the same version
// both put the old version back, with its record, and remove the backup.
TEST_F(InstallerTest, AFailedDigestCheckRestoresTheOldVersion) {
    InstallOld();
    const Tree oldTree = ReadTree(install);
    const std::wstring oldRecord = ReadRecord(L"app");
    newPayload = MakePayload(NewFiles);
    for (const int version : {2, 1}) {
        SCOPED_TRACE(version == 2 ? "update" : "same-version reinstall");
        RecordingBus bus;
        ChangeAFileBeforeTheCheck(bus, install + L"\\data\\one.dat");
        EXPECT_EQ(Update(nullptr, &bus, version), -9);
        EXPECT_EQ(ReadTree(install), oldTree);
        EXPECT_EQ(ReadRecord(L"app"), oldRecord);
        EXPECT_FALSE(Exists(backup));
        const std::vector<std::wstring> codes = Codes(bus.messages);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), L"7"), 0) << "the files were never verified";
        EXPECT_NE(std::find(bus.messages.begin(), bus.messages.end(), (Message{true, L"9", L"0"})),
                  bus.messages.end());
        EXPECT_EQ(std::find(bus.messages.begin(), bus.messages.end(), (Message{true, L"9", L"-1"})),
                  bus.messages.end());
    }
}

// A link to a folder outside the package, inside the old tree: the backup, the restore and the
// deletion of the old files take the link, never what it leads to.
TEST_F(InstallerTest, AFolderLinkInTheOldTreeLeavesItsTargetIntact) {
    InstallOld();
    const std::wstring outside = Path(L"outside");
    WriteTree(outside, {{L"kept.txt", "not the package's"}, {L"deep\\kept.dat", "nor this"}});
    const Tree outsideTree = ReadTree(outside);
    FolderLink link(install + L"\\data\\linked", outside);
    if (!link.Made()) {
        GTEST_SKIP() << "no folder link can be made here";
    }
    newPayload = MakePayload(NewFiles);
    RecordingBus bus;
    ChangeAFileBeforeTheCheck(bus, install + L"\\app.txt");
    EXPECT_EQ(Update(nullptr, &bus), -9);
    EXPECT_EQ(ReadTree(outside), outsideTree);
    EXPECT_EQ(ReadBytes(install + L"\\app.txt"), "old application");
    EXPECT_EQ(ReadBytes(install + L"\\data\\gone.dat"), "only in the old version");
    EXPECT_EQ(RecordDir(), install + L"#1");

    // The old files go before the new ones come.
    EXPECT_EQ(Update(nullptr, nullptr, 3, L"<InstEnv><DelInstPathFlag>1</DelInstPathFlag></InstEnv>"), 0);
    EXPECT_EQ(ReadTree(outside), outsideTree);
    EXPECT_EQ(ReadBytes(install + L"\\app.txt"), NewFiles.at(L"app.txt"));
    EXPECT_EQ(RecordDir(), install + L"#3");
}

// Failing each file-system call of an update in turn: the old version with its record, or the new
// one verified with its record, never a mix; no backup folder unless the restore or the removal
// of the backup was the call that failed.
TEST_F(InstallerTest, EveryFailingFileCallLeavesOneWholeVersion) {
    InstallOld();
    const Tree oldTree = ReadTree(install);
    const std::wstring oldRecord = ReadRecord(L"app");
    newPayload = MakePayload(NewFiles);
    Tree newTree = WithFolders(NewFiles);
    newTree[L"data\\gone.dat"] = "only in the old version";

    // A clean run counts the calls.
    const std::wstring pristine = Path(L"pristine");
    ASSERT_EQ(CopyFileTreeForTest(install, pristine), true);
    ASSERT_EQ(Update(), 0);
    const long calls = FileSystemSeam::CallCount();
    ASSERT_GT(calls, 20);

    int oldKept = 0, newMade = 0, backupKept = 0;
    for (long k = 1; k <= calls; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        RemoveTree(install);
        RemoveTree(backup);
        ASSERT_TRUE(CopyFileTreeForTest(pristine, install));
        WriteRecord(L"app", oldRecord);
        failAt = k;
        const int32_t result = Update();
        failAt = 0;
        const Tree now = ReadTree(install);
        if (result == 0) {
            EXPECT_EQ(now, newTree);
            EXPECT_EQ(RecordDir(), install + L"#2");
            ++newMade;
        } else {
            EXPECT_EQ(result, -9);
            EXPECT_EQ(ReadRecord(L"app"), oldRecord);
            if (now == oldTree) {
                ++oldKept;
            } else {
                // Only a failed restore leaves a mix, and then the backup holds the old version.
                EXPECT_EQ(WithoutBackupMark(ReadTree(backup)), oldTree);
            }
        }
        if (Exists(backup)) {
            ++backupKept;
        }
    }
    RemoveTree(pristine);
    EXPECT_GT(oldKept, 0);
    EXPECT_GT(newMade, 0);
    std::cout << calls << " calls: " << oldKept << " old kept, " << newMade << " new, " << backupKept
              << " with a backup left\n";
}

TEST_F(InstallerTest, CancelAtEachMessageLeavesOneWholeVersion) {
    InstallOld();
    const Tree oldTree = ReadTree(install);
    const std::wstring oldRecord = ReadRecord(L"app");
    newPayload = MakePayload(NewFiles);
    const std::wstring pristine = Path(L"pristine");
    ASSERT_TRUE(CopyFileTreeForTest(install, pristine));
    RecordingBus counting;
    ASSERT_EQ(Update(nullptr, &counting), 0);
    const size_t count = counting.messages.size();
    for (size_t at = 0; at < count; ++at) {
        SCOPED_TRACE("cancel at message " + std::to_string(at));
        RemoveTree(install);
        ASSERT_TRUE(CopyFileTreeForTest(pristine, install));
        WriteRecord(L"app", oldRecord);
        IPkgInstaller* installer = nullptr;
        RecordingBus bus;
        bus.onMessage = [&](size_t index) {
            if (index == at && installer) {
                installer->Cancel();
            }
        };
        IPkgInfo* package = OpenPackage(2, newPayload);
        installer = Installer(package);
        installer->SetListener(&bus);
        TestContext context(install, source, backup);
        const int32_t result = installer->InstallEx(&context);
        installer->SetListener(nullptr);
        EXPECT_FALSE(Exists(backup));
        if (result == 0) {
            EXPECT_EQ(bus.messages[at].code, L"10") << "only a cancel after the commit is too late";
            EXPECT_EQ(RecordDir(), install + L"#2");
        } else {
            EXPECT_EQ(result, -10);
            EXPECT_EQ(ReadTree(install), oldTree);
            EXPECT_EQ(ReadRecord(L"app"), oldRecord);
        }
    }
    RemoveTree(pristine);
}

namespace {

// Creates the class through COM and lets the server go again; true when it could be created.
bool ClassCreatable(const std::wstring& fileName) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return false;
    }
    IUnknown* object = nullptr;
    const HRESULT created = CoCreateInstance(StandInClassId(fileName), nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IUnknown, reinterpret_cast<void**>(&object));
    if (object) {
        object->Release();
    }
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
    return SUCCEEDED(created);
}

std::wstring ClassEntry(const std::wstring& fileName) {
    wchar_t text[64] = L"";
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CLASSES_ROOT, StandInClassKey(fileName).c_str(), nullptr, RRF_RT_REG_SZ,
                     nullptr, text, &size) != ERROR_SUCCESS) {
        return L"";
    }
    return text;
}

// The classes of these copies are removed when the test ends.
class ClassKeys {
public:
    explicit ClassKeys(std::vector<std::wstring> names) : names_(std::move(names)) { Remove(); }
    ~ClassKeys() { Remove(); }

private:
    void Remove() {
        for (const std::wstring& name : names_) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, StandInClassKey(name).c_str());
        }
    }
    std::vector<std::wstring> names_;
};

}  // namespace

TEST_F(InstallerTest, RegistersTheServersOfRegIni) {
    const std::string server = ReadBytes(BesideThisProgram(L"com_standin.dll"));
    const std::string failing = ReadBytes(BesideThisProgram(L"com_standin_fail.dll"));
    ASSERT_FALSE(server.empty());
    ASSERT_FALSE(failing.empty());
    ClassKeys keys({L"srv.dll", L"custom.dll", L"other.dll", L"msvcx.dll", L"bad.dll"});
    struct Case {
        const char* what;
        Tree files;
        int32_t result;
        std::wstring creatable;  // the copy whose class is then created
        std::wstring entry;      // the entry that registered it
    } cases[] = {
        {"a reg.ini line", {{L"srv.dll", server}, {L"reg.ini", "srv.dll\r\n\r\n"}}, 0, L"srv.dll", L"DllRegisterServer"},
        {"a custom entry", {{L"bin\\custom.dll", server}, {L"reg.ini", "bin\\custom.dll,CustomRegister,CustomUnregister\n"}}, 0,
         L"custom.dll", L"CustomRegister"},
        {"a failing entry", {{L"bad.dll", failing}, {L"reg.ini", "bad.dll\n"}}, -9, L"", L""},
        {"a run-time library name", {{L"msvcx.dll", server}, {L"reg.ini", "msvcx.dll\n"}}, -9, L"", L""},
        {"no reg.ini: every library offered, failures ignored", {{L"other.dll", server}, {L"bad.dll", failing}}, 0,
         L"other.dll", L"DllRegisterServer"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is a first install.
        RemoveTree(install);
        RegDeleteTreeW(HKEY_CURRENT_USER, registryPath.c_str());
        const std::wstring payload = MakePayload(c.files, L"reg" + std::to_wstring(++number) + L".bin");
        IPkgInfo* package = OpenPackage(1, payload);
        TestContext context(install, source, backup);
        EXPECT_EQ(Installer(package)->InstallEx(&context), c.result);
        EXPECT_EQ(RecordDir().empty(), c.result != 0) << "a failed first install records nothing";
        if (!c.creatable.empty()) {
            EXPECT_TRUE(ClassCreatable(c.creatable));
            EXPECT_EQ(ClassEntry(c.creatable), c.entry);
        }
    }
    EXPECT_EQ(ClassEntry(L"msvcx.dll"), L"") << "run-time libraries are never registered";
}

// The waiting program run from the old folder is ended before the new files come, every copy of
// it; one run from elsewhere stays. As the help viewer it is ended when it shows the package's
// help file, every viewer that does.
TEST_F(InstallerTest, EndsTheProcessesOfTheOldFiles) {
    const std::string waiting = ReadBytes(BesideThisProgram(L"waiting_program.exe"));
    ASSERT_FALSE(waiting.empty());
    Tree old = {{L"wait.exe", waiting}, {L"help.chm", "help"}};
    const std::wstring oldPayload = MakePayload(old, L"old.bin");
    IPkgInfo* package = OpenPackage(1, oldPayload);
    TestContext first(install, source, backup);
    ASSERT_EQ(Installer(package)->InstallEx(&first), 0);

    const std::wstring elsewhere = Path(L"elsewhere");
    WriteTree(elsewhere, {{L"wait.exe", waiting}, {L"hh.exe", waiting}});
    auto start = [](const std::wstring& program, const std::wstring& arguments) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        std::wstring line = L"\"" + program + L"\" " + arguments;
        EXPECT_TRUE(StartTestProcess(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &process))
            << StartFailure("CreateProcessW", program, GetLastError());
        CloseHandle(process.hThread);
        return process.hProcess;
    };
    // The user's own program in the package's folder is not the package's: it keeps running.
    ASSERT_TRUE(CopyFileW((elsewhere + L"\\wait.exe").c_str(), (install + L"\\mytool.exe").c_str(), FALSE));
    HANDLE users = start(install + L"\\mytool.exe", L"");
    HANDLE fromPackage = start(install + L"\\wait.exe", L"");
    HANDLE fromPackageToo = start(install + L"\\wait.exe", L"");
    HANDLE other = start(elsewhere + L"\\wait.exe", L"");
    HANDLE viewer = start(elsewhere + L"\\hh.exe", install + L"\\help.chm");
    HANDLE viewerToo = start(elsewhere + L"\\hh.exe", install + L"\\help.chm");
    HANDLE otherViewer = start(elsewhere + L"\\hh.exe", elsewhere + L"\\other.chm");
    // The update finds programs by their loaded modules: each one must be up first.
    const std::pair<HANDLE, std::wstring> started[] = {{fromPackage, install + L"\\wait.exe"},
                                                       {fromPackageToo, install + L"\\wait.exe"},
                                                       {other, elsewhere + L"\\wait.exe"},
                                                       {viewer, elsewhere + L"\\hh.exe"},
                                                       {viewerToo, elsewhere + L"\\hh.exe"},
                                                       {otherViewer, elsewhere + L"\\hh.exe"}};
    for (const auto& [process, path] : started) {
        EXPECT_TRUE(Eventually([&] { return ProcessHasModule(GetProcessId(process), path); })) << path;
    }

    newPayload = MakePayload({{L"wait.exe", waiting}, {L"help.chm", "new help"}});
    EXPECT_EQ(Update(), 0);
    for (HANDLE ended : {fromPackage, fromPackageToo, viewer, viewerToo}) {
        DWORD code = 0;
        EXPECT_EQ(WaitForSingleObject(ended, TestWaitMs), WAIT_OBJECT_0);
        EXPECT_TRUE(GetExitCodeProcess(ended, &code));
        EXPECT_EQ(code, STILL_ACTIVE);
    }
    EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(otherViewer, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(users, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    for (HANDLE process : {fromPackage, fromPackageToo, other, viewer, viewerToo, otherViewer, users}) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, TestWaitMs);
        CloseHandle(process);
    }
}

// A file the package replaces, held open by another program: held without sharing even the
// backup cannot read it, and the package stops before its files are touched; held for reading
// only, the file phase finds it before anything changes. Either way the update fails clearly and
// the old version stays. A held file the package does not name is not its to replace.
TEST_F(InstallerTest, AFileHeldOpenKeepsTheOldVersion) {
    struct Case {
        const char* what;
        const wchar_t* file;
        DWORD share;
        int32_t result;
        Message expected;
    };
    const Case cases[] = {
        {"no sharing", L"app.txt", 0, -9, {true, L"2", L"-1"}},
        {"read sharing", L"app.txt", FILE_SHARE_READ, -9,
         {false, L"4", std::to_wstring(-static_cast<int>(ERROR_SHARING_VIOLATION))}},
        {"not the package's", L"user.txt", FILE_SHARE_READ, 0, {true, L"10", L"0"}},
    };
    InstallOld();
    WriteTree(install, {{L"user.txt", "the user's"}});
    const Tree oldTree = ReadTree(install);
    const std::wstring oldRecord = ReadRecord(L"app");
    const std::wstring pristine = Path(L"pristine");
    ASSERT_TRUE(CopyFileTreeForTest(install, pristine));
    newPayload = MakePayload(NewFiles);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UniqueHandle held(CreateFileW((install + L"\\" + c.file).c_str(), GENERIC_READ, c.share, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        RecordingBus bus;
        EXPECT_EQ(Update(nullptr, &bus), c.result);
        held.Reset();
        if (c.result != 0) {
            EXPECT_EQ(ReadTree(install), oldTree);
            EXPECT_EQ(RecordDir(), install + L"#1");
        } else {
            EXPECT_EQ(ReadBytes(install + L"\\user.txt"), "the user's");
            EXPECT_EQ(RecordDir(), install + L"#2");
        }
        EXPECT_FALSE(Exists(backup));
        EXPECT_NE(std::find(bus.messages.begin(), bus.messages.end(), c.expected), bus.messages.end());
        RemoveTree(install);
        ASSERT_TRUE(CopyFileTreeForTest(pristine, install));
        WriteRecord(L"app", oldRecord);
    }
    RemoveTree(pristine);
}
