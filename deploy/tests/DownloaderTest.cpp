// The downloader made by Deploy.dll's factory in a Tessel container with the HTTP client module,
// fetching payloads that the tests build byte by byte from the range server that the test's
// command starts.
#include "DeployFixture.h"
#include "IBinFile.h"
#include "IMarkup.h"
#include "IMsgBus.h"
#include "IPkgDownloader.h"
#include "OwnedRef.h"
#include "PayloadBytes.h"
#include "ProgramFolder.h"
#include "RangeServer.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace payload_bytes;

namespace {

struct Message {
    std::wstring source, key, value;
};

// The mutex lets a test read the messages while another one arrives on a different thread.
class RecordingListener : public IMsgListener {
public:
    int32_t OnMessage(const wchar_t* source, const wchar_t* key, const wchar_t* value) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // Null arguments become empty text, since a std::wstring cannot be built from a null
        // pointer.
        messages_.push_back({source ? source : L"", key ? key : L"", value ? value : L""});
        return 0;
    }
    std::vector<Message> Messages() {
        std::lock_guard<std::mutex> hold(mutex_);
        // Returns a copy, so a caller can walk through it while new messages are being added.
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<Message> messages_;  // guarded by mutex_
};

// The same size and seed give the same bytes every time, so tests can write an installed file
// equal to a payload entry by repeating the arguments. The state wraps at 32 bits; seed 1 gives
// 0x41C67EA6 first, whose bits from 16 up end in the byte 0xC6.
std::string Data(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    uint32_t state = seed;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);  // hardly compressible: pieces as large as the files
    }
    return data;
}

const wchar_t Failed[] = L"下载失败";
const wchar_t Progress[] = L"进度反馈";

class DownloaderTest : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        ASSERT_TRUE(CopyFileW(BesideThisProgram(L"HttpClientModule.dll").c_str(), Path(L"HttpClientModule.dll").c_str(),
                              FALSE));
        CreateDirectoryW(Path(L"tmp").c_str(), nullptr);
        // With this in place the downloader's unfinished pieces turn up under tmp\package_down,
        // where tests measure or delete them.
        redirect_.reset(new TempRedirect(Path(L"tmp")));
        // The order matters: tests name entries by index, 0 for a.txt, 1 for empty.txt, 2 for
        // sub\b.dll and 3 for c.txt, in PieceOffset and ExpectSaved.
        made_ = MakeVersion0({{"a.txt", Data(60000, 1)}, {"empty.txt", ""}, {"sub\\b.dll", Data(40000, 2)},
                              {"c.txt", Data(30000, 3)}});
        WriteBytes(served_.File(L"pkg.bin"), made_.Bytes());
    }
    // The bus reference has to go before the base class shuts the container down, because that
    // shutdown expects no holder. Unsubscribing comes first, while listener_ still exists. The
    // pointer is null when the test never got through StartAll.
    void TearDown() override {
        if (bus_) {
            bus_->Unsubscribe(cookie_);
            DropRef(bus_);
        }
        redirect_.reset();
        DeployTest::TearDown();
    }

    // No test here makes the server stall (the module's own tests do): the limit only has to outlast
    // a loopback server that a busy machine pauses for a while.
    static std::wstring HttpModule() {
        return L"<module name=\"HttpClientModule\" dll=\"HttpClientModule\" function=\"CreateHttpClientModule\">"
               L"<StallTimeout>20000</StallTimeout></module>\r\n";
    }
    // Needed before any Downloader call, which uses bus_ as the listener. The reference to the bus
    // is held until TearDown.
    void StartAll(bool withHttp = true) {
        ASSERT_GE(Start(FactoryModule() + TestFactoryModule() + (withHttp ? HttpModule() : L"")), 0);
        bus_ = Factory()->GetMsgBus();
        ASSERT_NE(bus_, nullptr);
        ASSERT_TRUE(bus_->Subscribe(&listener_, &cookie_));
    }

    // The package "client" of a new list, whose pfile holds this element text, and its downloader
    // writing to local.bin.
    IPkgDownloader* Downloader(const std::wstring& pfile) {
        // The package appears twice under one name: in pkglist with the pfile to fetch, and in
        // pkgman with the Downloader object and its target file.
        WriteText(L"pkgs.xml",
                  PkgXml(L"<pkg name=\"client\">" + pfile + L"</pkg>",
                         L"<pkg name=\"client\"><Downloader factory=\"deploy.IPkgFactory\" fname=\"Downloader\"><file>" +
                             LocalPath() + L"</file></Downloader></pkg>\r\n"));
        // Each call replaces the list, so a downloader from an earlier call must no longer be
        // used, nor still be running.
        if (list) {
            DropRef(list);
        }
        list = OpenList(L"pkgs.xml");
        if (!list) {
            return nullptr;
        }
        // The tests never drop this pointer; it belongs with the list and is used while the list
        // is held.
        auto* downloader = static_cast<IPkgDownloader*>(list->GetObject(L"Downloader", FindPackage(list, L"client")));
        if (downloader) {
            // The downloader reports to the bus, and the subscription made in StartAll passes its
            // messages on to listener_.
            EXPECT_EQ(downloader->SetListener(bus_), 0);
        }
        return downloader;
    }
    IPkgDownloader* DownloaderOf(const std::wstring& faults) {
        return Downloader(L"<pfile><binfile>" + served_.Url(L"pkg.bin", faults) + L"</binfile></pfile>");
    }
    std::wstring LocalPath() const { return Path(L"local.bin"); }

    // Waits for the last message of a download: "100" or a failure.
    std::vector<Message> Outcome() {
        // Polls for about 5 seconds (100 rounds of 50 ms) and returns whatever has come by then,
        // even without an end message. The scan starts at the test's first message, so after one
        // failed download a later call returns at once.
        for (int i = 0; i < 100; ++i) {
            std::vector<Message> messages = listener_.Messages();
            for (const Message& message : messages) {
                if (message.key == Failed || (message.key == Progress && message.value == L"100")) {
                    // A further short wait lets trailing messages in, so that back() is the true
                    // last one and anything sent after "100" is noticed.
                    Sleep(50);
                    return listener_.Messages();
                }
            }
            Sleep(50);
        }
        return listener_.Messages();
    }
    // Gives the first failure of the whole test, not the latest, and empty text when there is
    // none. Tests with several failing downloads therefore read the messages directly.
    std::wstring FailureText() {
        for (const Message& message : Outcome()) {
            if (message.key == Failed) {
                return message.value;
            }
        }
        return L"";
    }
    // Starts of the ranged GETs since the last call.
    std::vector<uint64_t> NewRangeStarts() {
        std::vector<uint64_t> starts;
        const std::vector<LoggedRequest> requests = served_.Requests();
        for (size_t i = seenRequests_; i < requests.size(); ++i) {
            if (requests[i].method == "GET" && requests[i].range.compare(0, 6, "bytes=") == 0) {
                // stoull stops at the dash: "bytes=512-1023" gives 512.
                starts.push_back(std::stoull(requests[i].range.substr(6)));
            }
        }
        // Moves past requests of every kind, also those not returned. Tests call this once before
        // a download just to discard what went before.
        seenRequests_ = requests.size();
        return starts;
    }
    // Where a piece starts in the served file: behind the 512-byte header and the index. With an
    // index of 400 bytes and a zipfilepos of 100 that is 1012. It goes by made_, so a test that
    // replaces made_ gets the new offsets.
    uint64_t PieceOffset(size_t i) const { return 512 + made_.index.size() + made_.pieces[i].zipfilepos; }

    // The saved payload's entries and their pieces, read through a payload file object.
    void ExpectSaved(const std::vector<size_t>& kept) {
        // kept holds indices into made_.pieces, in the order in which the saved index must list
        // them.
        const std::string saved = ReadBytes(LocalPath());
        IBinFile* file = static_cast<IBinFile*>(Factory()->CreateObject(L"BinFile"));
        ASSERT_NE(file, nullptr);
        file->Init(list, nullptr, nullptr);
        ASSERT_EQ(file->Open(LocalPath().c_str()), 0);
        OwnedRef<IMarkup> files(file->GetFileList());
        ASSERT_TRUE(files);
        ASSERT_TRUE(files->FindElement(L"files"));
        // The header keeps the index length as decimal text in the 128 bytes from 384. It is read
        // from the saved file because an index with fewer entries is shorter than the served one,
        // which moves the base.
        const uint64_t base = 512 + std::stoull(saved.substr(384, 128).c_str());
        for (size_t i : kept) {
            const Piece& piece = made_.pieces[i];
            SCOPED_TRACE(piece.name);
            // Each call moves on to the next file element, so the loop checks order as well as
            // content.
            ASSERT_TRUE(files->FindChildElement(L"file"));
            OwnedRef<IMarkupString> name(files->GetChildText());
            EXPECT_EQ(FromUtf8(piece.name), name->GetString());
            OwnedRef<IMarkupString> position(files->GetChildAttribute(L"zipfilepos"));
            const uint64_t at = std::stoull(position->GetString());
            // Positions may differ from the served payload's, but the packed bytes must be
            // identical.
            EXPECT_EQ(saved.substr(base + at, piece.zipfilelen), piece.bytes);
        }
        // One more step must find nothing: the saved payload has no entry beyond kept.
        EXPECT_FALSE(files->FindChildElement(L"file"));
        DropRef(file);
    }

    ServedFolder served_;
    Payload made_;
    RecordingListener listener_;
    IMsgBus* bus_ = nullptr;
    uintptr_t cookie_ = 0;
    size_t seenRequests_ = 0;
    std::unique_ptr<TempRedirect> redirect_;
};

TEST_F(DownloaderTest, FreshDownloadOfSeveralEntries) {
    StartAll();
    // Slowed down so that progress is reported while the transfer runs, which the size check near
    // the end relies on.
    IPkgDownloader* downloader = DownloaderOf(L"throttle=50000");
    ASSERT_NE(downloader, nullptr);
    ASSERT_TRUE(downloader->Download());
    const std::vector<Message> messages = Outcome();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front().source, L"Downloader");
    EXPECT_EQ(messages.front().key, L"连接服务器");
    EXPECT_EQ(messages.front().value, L"正在获取软件包大小");
    // Starts below zero so that a first report of 0 passes.
    int last = -1;
    for (size_t i = 1; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].key, Progress);
        const int percent = std::stoi(messages[i].value);
        EXPECT_GE(percent, last) << "progress never goes back";
        EXPECT_LE(percent, 100);
        last = percent;
    }
    EXPECT_EQ(messages.back().value, L"100");
    EXPECT_GT(messages.size(), 2u) << "progress while the transfer ran";
    ExpectSaved({0, 1, 2, 3});
}

TEST_F(DownloaderTest, OnlyPiecesWhoseInstalledFilesDifferAreFetched) {
    StartAll();
    // Installed: a.txt and the empty file current, b.dll changed, c.txt missing.
    const std::wstring installed = Path(L"installed");
    CreateDirectoryW(installed.c_str(), nullptr);
    CreateDirectoryW((installed + L"\\sub").c_str(), nullptr);
    // The same size and seed as in SetUp, so this file equals the payload's entry and needs no
    // download.
    WriteBytes(installed + L"\\a.txt", Data(60000, 1));
    WriteBytes(installed + L"\\empty.txt", "");
    WriteBytes(installed + L"\\sub\\b.dll", "old");
    IPkgDownloader* downloader = DownloaderOf(L"");
    ASSERT_NE(downloader, nullptr);
    // The install record tells the list which folder holds the installed files that the downloader
    // compares with.
    ASSERT_TRUE(list->Commit(FindPackage(list, L"client"), InstallXml(installed).c_str()));
    NewRangeStarts();
    ASSERT_TRUE(downloader->Download()) << testing::PrintToString(FailureText());
    const std::vector<uint64_t> starts = NewRangeStarts();
    EXPECT_EQ(std::count(starts.begin(), starts.end(), PieceOffset(0)), 0);
    // The changed b.dll is asked for from its own start, skipping the pieces of the two current
    // files. The saved payload then holds b.dll and c.txt alone.
    EXPECT_EQ(std::count(starts.begin(), starts.end(), PieceOffset(2)), 1);
    ExpectSaved({2, 3});

    // Everything current: header and index only, and no payload of no entries written.
    WriteBytes(installed + L"\\sub\\b.dll", Data(40000, 2));
    WriteBytes(installed + L"\\c.txt", Data(30000, 3));
    // Removes the saved payload and the pieces, so that the second download cannot draw on the
    // first and a file found afterwards would be new.
    DeleteFileW(LocalPath().c_str());
    RemoveTree(Path(L"tmp\\package_down"));
    ASSERT_TRUE(downloader->Download());
    // A single range from 0 brings header and index; any further start would mean that a piece was
    // fetched.
    EXPECT_EQ(NewRangeStarts(), std::vector<uint64_t>{0});
    EXPECT_FALSE(Exists(LocalPath()));
}

// Each failure sends "下载失败" with the text of its code.
TEST_F(DownloaderTest, FailuresSendTheirTexts) {
    StartAll();
    struct Case {
        std::wstring pfile;
        const wchar_t* text;
        bool requests;
    };
    const std::wstring url = served_.Url(L"pkg.bin");
    // The last member tells whether the server may be contacted: the first three configurations
    // must fail before any request. The corruptall offset lies 300 bytes into b.dll's piece, and
    // unlike the single corruption in a later test it makes the whole download fail.
    const Case cases[] = {
        {L"", L"软件包配置不合法", false},
        {L"<pfile/>", L"软件包配置不合法", false},
        {L"<pfile><binfile></binfile></pfile>", L"下载地址为空", false},
        {L"<pfile><binfile>" + served_.Url(L"pkg.bin", L"404") + L"</binfile></pfile>", L"获取软件包大小出错", true},
        {L"<pfile><binfile>" + served_.Url(L"pkg.bin", L"500") + L"</binfile></pfile>", L"获取软件包大小出错", true},
        {L"<pfile><binfile>" + served_.Url(L"missing.bin") + L"</binfile></pfile>", L"获取软件包大小出错", true},
        {L"<pfile><binfile>" + served_.Url(L"pkg.bin", L"norange") + L"</binfile></pfile>", L"下载文件出错", true},
        {L"<pfile><binfile>" + served_.Url(L"pkg.bin", L"badtotal") + L"</binfile></pfile>", L"下载文件出错", true},
        {L"<pfile><binfile>" + served_.Url(L"pkg.bin", L"badlength") + L"</binfile></pfile>", L"下载文件出错", true},
        {L"<pfile><binfile>" + served_.Url(L"pkg.bin", L"corruptall=" + std::to_wstring(PieceOffset(2) + 300)) +
             L"</binfile></pfile>",
         L"下载文件出错", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.pfile));
        // This content is no payload, so the check at the end of the loop can tell an untouched
        // file from one left half-written.
        WriteBytes(LocalPath(), "old local file");
        // Without this a case could go on from pieces that an earlier case had fetched.
        RemoveTree(Path(L"tmp\\package_down"));
        IPkgDownloader* downloader = Downloader(test.pfile);
        ASSERT_NE(downloader, nullptr);
        // Messages pile up over the cases, so a new one is proved by the count. FailureText would
        // keep returning the first case's text.
        const size_t before = listener_.Messages().size();
        NewRangeStarts();
        const size_t requestsBefore = served_.Requests().size();
        EXPECT_FALSE(downloader->Download());
        const std::vector<Message> messages = listener_.Messages();
        ASSERT_GT(messages.size(), before);
        EXPECT_EQ(messages.back().key, Failed);
        EXPECT_EQ(messages.back().value, test.text);
        EXPECT_EQ(served_.Requests().size() > requestsBefore, test.requests);
        // Nothing half-written passes as the payload.
        const std::string local = ReadBytes(LocalPath());
        EXPECT_TRUE(local.empty() || local == "old local file");
    }
}

// The list and the downloader can be made without the HTTP module; its absence shows when Download
// runs.
TEST_F(DownloaderTest, WithoutTheHttpModuleTheDownloadObjectIsMissing) {
    StartAll(false);
    IPkgDownloader* downloader = DownloaderOf(L"");
    ASSERT_NE(downloader, nullptr);
    EXPECT_FALSE(downloader->Download());
    EXPECT_EQ(FailureText(), L"获取下载对象出错");
}

TEST_F(DownloaderTest, ADroppedConnectionResumesWithTheRestOfThePiece) {
    StartAll();
    // The connection breaks 5000 bytes into b.dll's piece, when the pieces of a.txt and empty.txt
    // are complete.
    const uint64_t cut = PieceOffset(2) + 5000;
    const std::wstring faults = L"drop=" + std::to_wstring(cut) + L",from=" + std::to_wstring(PieceOffset(0));
    EXPECT_FALSE(DownloaderOf(faults)->Download());
    EXPECT_EQ(FailureText(), L"下载文件出错");
    NewRangeStarts();
    // This is a new list with a new downloader, so what it knows of the first attempt comes from
    // the files left on disk.
    ASSERT_TRUE(DownloaderOf(faults)->Download());
    const std::vector<uint64_t> starts = NewRangeStarts();
    // The resumed request starts at the exact byte where the connection broke, not at the start of
    // b.dll's piece.
    EXPECT_EQ(std::count(starts.begin(), starts.end(), cut), 1);
    EXPECT_EQ(std::count(starts.begin(), starts.end(), PieceOffset(0)), 0) << "complete pieces are not fetched again";
    ExpectSaved({0, 1, 2, 3});
}

TEST_F(DownloaderTest, APieceCorruptedOnceIsFetchedAgain) {
    StartAll();
    NewRangeStarts();
    ASSERT_TRUE(DownloaderOf(L"corrupt=" + std::to_wstring(PieceOffset(3) + 290) + L",from=" +
                                           std::to_wstring(PieceOffset(0)))->Download());
    const std::vector<uint64_t> starts = NewRangeStarts();
    // A count of one means the first pass reached this piece within a range that began earlier,
    // and that just the repeat starts here. The pieces before it are kept.
    EXPECT_EQ(std::count(starts.begin(), starts.end(), PieceOffset(3)), 1) << "asked again from the piece's start";
    ExpectSaved({0, 1, 2, 3});
}

TEST_F(DownloaderTest, ALocalFileThatIsNoPayloadIsReplaced) {
    StartAll();
    // 3000 bytes are more than a 512-byte header, so the file has to be refused for its content
    // and not for being too short.
    WriteBytes(LocalPath(), std::string(3000, 'x'));
    ASSERT_TRUE(DownloaderOf(L"")->Download());
    ExpectSaved({0, 1, 2, 3});
}

TEST_F(DownloaderTest, CancelDuringTheEntriesAndResume) {
    StartAll();
    IPkgDownloader* downloader = DownloaderOf(L"throttle=30000");
    ASSERT_NE(downloader, nullptr);
    // Download blocks the test's thread, so the cancel has to come from another one. The join
    // comes before the next DownloaderOf call, which releases the list that this downloader
    // belongs to.
    std::thread canceller([&] {
        Sleep(1500);
        downloader->Cancel();
    });
    EXPECT_FALSE(downloader->Download());
    canceller.join();
    EXPECT_EQ(FailureText(), L"用户取消");
    NewRangeStarts();
    ASSERT_TRUE(DownloaderOf(L"")->Download());
    const std::vector<uint64_t> starts = NewRangeStarts();
    ASSERT_GE(starts.size(), 2u);
    // starts[0] is the request for header and index, so starts[1] is the first one for pieces. At
    // PieceOffset(0) it would mean starting over.
    EXPECT_GT(starts[1], PieceOffset(0)) << "the pieces fetched before the cancel are kept";
    ExpectSaved({0, 1, 2, 3});
}

}  // namespace

namespace {

// Received chunks reach the piece file in blocks; a cancel between two block writes keeps what
// had arrived, and the resumed download goes on from the file's last byte to a payload whose files
// all match their digests.
TEST_F(DownloaderTest, ACancelInTheMiddleOfABlockResumesToFilesMatchingTheirDigests) {
    const uint64_t block = 1 << 20;  // the downloader's write block
    // Replaces the payload from SetUp, so the offsets and ExpectSaved now go by these two entries.
    // 2500000 bytes that hardly compress span two full blocks of 1048576 and part of a third.
    made_ = MakeVersion0({{"big.bin", Data(2500000, 9)}, {"after.txt", Data(20000, 10)}});
    WriteBytes(served_.File(L"big.bin"), made_.Bytes());
    StartAll();
    IPkgDownloader* downloader =
        Downloader(L"<pfile><binfile>" + served_.Url(L"big.bin", L"throttle=1000000") + L"</binfile></pfile>");
    ASSERT_NE(downloader, nullptr);
    const std::wstring piece = Path(L"tmp\\package_down\\big.bin.bin");
    std::thread canceller([&] {
        // Once the first block is written, part of the way through the next one. The downloader
        // holds the piece file without sharing: its size is read from the folder.
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // Waits until the piece file has a size, which is when the first block has been written.
        // It gives up after 6000 rounds of 5 ms, about 30 seconds, so a download that never starts
        // cannot hang the test.
        for (int i = 0; i < 6000 && !(GetFileAttributesExW(piece.c_str(), GetFileExInfoStandard, &data) &&
                                      (data.nFileSizeLow > 0 || data.nFileSizeHigh > 0));
             ++i) {
            Sleep(5);
        }
        Sleep(300);
        downloader->Cancel();
    });
    EXPECT_FALSE(downloader->Download());
    canceller.join();
    EXPECT_EQ(FailureText(), L"用户取消");
    // Measured after the join, when Download has returned and the piece file can be opened.
    const uint64_t kept = ReadBytes(piece).size();
    EXPECT_GT(kept, block);
    // A file of 1400000 bytes, for example, leaves 351424 over one block. A remainder of 0 would
    // mean that the part of a block still in memory was thrown away.
    EXPECT_NE(kept % block, 0u) << "the chunks received since the last block are written at the cancel";
    EXPECT_LT(kept, made_.pieces[0].zipfilelen);

    NewRangeStarts();
    // The file name in the address is the same, so the downloader finds the piece file kept from
    // the cancelled run.
    ASSERT_TRUE(Downloader(L"<pfile><binfile>" + served_.Url(L"big.bin") + L"</binfile></pfile>")->Download())
        << testing::PrintToString(FailureText());
    const std::vector<uint64_t> starts = NewRangeStarts();
    // The piece begins at PieceOffset(0) in the served file and kept bytes of it are there, so the
    // next byte needed is at their sum.
    EXPECT_EQ(std::count(starts.begin(), starts.end(), PieceOffset(0) + kept), 1) << "goes on after the last byte";
    EXPECT_EQ(std::count(starts.begin(), starts.end(), PieceOffset(0)), 0);
    ExpectSaved({0, 1});

    IBinFile* saved = static_cast<IBinFile*>(Factory()->CreateObject(L"BinFile"));
    ASSERT_NE(saved, nullptr);
    saved->Init(list, nullptr, nullptr);
    ASSERT_EQ(saved->Open(LocalPath().c_str()), 0);
    const std::wstring extracted = Path(L"extracted");
    // The result is the number of files extracted, here big.bin and after.txt.
    EXPECT_EQ(saved->ExtractAll(extracted.c_str()), 2);
    OwnedRef<IMarkup> files(saved->GetFileList());
    ASSERT_TRUE(files);
    ASSERT_TRUE(files->FindElement(L"files"));
    int checked = 0;
    while (files->FindChildElement(L"file")) {
        OwnedRef<IMarkupString> name(files->GetChildText());
        OwnedRef<IMarkupString> md5(files->GetChildAttribute(L"md5"));
        SCOPED_TRACE(testing::PrintToString(std::wstring(name->GetString())));
        // The digest is that of the unpacked file, so a byte lost or doubled where the two
        // downloads meet would show here.
        EXPECT_EQ(FromUtf8(Md5Hex(ReadBytes(extracted + L"\\" + name->GetString()))), md5->GetString());
        ++checked;
    }
    // Without this count the test would pass on an index with no entries, as the loop would check
    // nothing.
    EXPECT_EQ(checked, 2);
    DropRef(saved);
}

TEST_F(DownloaderTest, WithoutAManagerTheDownloadObjectIsMissing) {
    StartAll();
    // Makes the list that FindPackage below searches; this downloader itself is not run.
    ASSERT_NE(DownloaderOf(L""), nullptr);
    auto* bare = static_cast<IPkgDownloader*>(Factory()->CreateObject(L"Downloader"));
    ASSERT_NE(bare, nullptr);
    // Init accepts the missing manager; it is Download that fails, with the same text as when the
    // HTTP module is absent.
    EXPECT_TRUE(bare->Init(nullptr, FindPackage(list, L"client"), nullptr));
    EXPECT_EQ(bare->SetListener(bus_), 0);
    EXPECT_FALSE(bare->Download());
    EXPECT_EQ(FailureText(), L"获取下载对象出错");
    EXPECT_TRUE(served_.Requests().empty());
    // Made by CreateObject and not through a list, so the test itself holds the reference.
    DropRef(bare);
}

// Above 42.9 MB, bytes x 100 no longer fit 32 bits.
TEST_F(DownloaderTest, ProgressOfALargePayloadNeverGoesBackAndEndsAt100) {
    // 46 << 20 is 48234496 bytes. At 42949673 of them the percentage is 89, but 32-bit arithmetic
    // would wrap 4294967300 to 4 and report 0, which the check against last catches.
    made_ = MakeVersion0({{"big.bin", Data(46u << 20, 7)}, {"small.txt", Data(1000, 8)}});
    WriteBytes(served_.File(L"big.bin"), made_.Bytes());
    StartAll();
    IPkgDownloader* downloader = Downloader(L"<pfile><binfile>" + served_.Url(L"big.bin") + L"</binfile></pfile>");
    ASSERT_NE(downloader, nullptr);
    ASSERT_TRUE(downloader->Download()) << testing::PrintToString(FailureText());
    const std::vector<Message> messages = Outcome();
    int last = -1;
    for (const Message& message : messages) {
        // Skips the opening message about the size, whose value is text that stoi cannot read.
        if (message.key == Progress) {
            const int percent = std::stoi(message.value);
            EXPECT_GE(percent, last);
            EXPECT_LE(percent, 100);
            last = percent;
        }
    }
    // The last report has to be exactly 100, so neither wrapping nor rounding may leave the end
    // short.
    EXPECT_EQ(last, 100);
    ExpectSaved({0, 1});
}

}  // namespace
