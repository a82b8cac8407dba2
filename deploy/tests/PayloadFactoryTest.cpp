// Payload file and bound-payload objects made by Deploy.dll's package factory in a Tessel
// container: by type name, and through a package list whose pkgman entry configures them. Also the
// archiver's registry entry, which decides whether a version 1 configuration stays version 1.

#include "BinFile.h"
#include "DeployFixture.h"
#include "IMarkup.h"
#include "IMsgBus.h"
#include "IPackFile.h"
#include "OwnedRef.h"
#include "PayloadBytes.h"
#include "PayloadPaths.h"
#include "ProgramFolder.h"

#include <memory>
#include <string>

using namespace payload_bytes;

namespace {

const wchar_t ArchiverKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WinRAR.exe";

bool ArchiverKeyExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ArchiverKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The archiver's entry while the object lives; none before and after.
class ArchiverEntry {
public:
    explicit ArchiverEntry(const std::wstring* path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ArchiverKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (key && path) {
            RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path->c_str()),
                           static_cast<DWORD>((path->size() + 1) * sizeof(wchar_t)));
        }
        if (key) {
            RegCloseKey(key);
        }
    }
    ~ArchiverEntry() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, ArchiverKey); }
    ArchiverEntry(const ArchiverEntry&) = delete;
    ArchiverEntry& operator=(const ArchiverEntry&) = delete;
};

const unsigned char* Data(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

template <class T>
struct Dropped {
    void operator()(T* object) const { DropRef(object); }
};
using BinFilePtr = std::unique_ptr<IBinFile, Dropped<IBinFile>>;
using PackFilePtr = std::unique_ptr<IPackFile, Dropped<IPackFile>>;

std::wstring Text(IMarkupString* string)
{
    OwnedRef<IMarkupString> held(string);
    return held && held->GetString() ? held->GetString() : L"";
}

class PayloadFactoryTest : public DeployTest {
protected:
    void SetUp() override
    {
        DeployTest::SetUp();
        ASSERT_FALSE(ArchiverKeyExists()) << "the prefix holds an archiver entry of another test";
        CreateDirectoryW(Path(L"tmp").c_str(), nullptr);
        redirect_.reset(new TempRedirect(Path(L"tmp")));
    }
    void TearDown() override
    {
        if (list_) {
            Drop(list_);
        }
        redirect_.reset();
        DeployTest::TearDown();
    }

    BinFilePtr CreateBinFile() { return BinFilePtr(static_cast<IBinFile*>(Factory()->CreateObject(L"binfile"))); }

    // The package list's BinFile of package "client", configured by the pkgman entry's element.
    IBinFile* Configured(const std::wstring& element)
    {
        WriteText(L"pkgs.xml", PkgXml(L"<pkg name=\"client\"/>", L"<pkg name=\"client\">" + element + L"</pkg>\r\n"));
        list_ = OpenList(L"pkgs.xml");
        if (!list_) {
            return nullptr;
        }
        return static_cast<IBinFile*>(list_->GetObject(L"BinFile", FindPackage(list_, L"client")));
    }

    IPkgManager* list_ = nullptr;
    std::unique_ptr<TempRedirect> redirect_;
};

TEST_F(PayloadFactoryTest, MadeByTypeName)
{
    StartFactory();
    for (const wchar_t* name : {L"BinFile", L"binfile", L"BINFILE"}) {
        BinFilePtr file(static_cast<IBinFile*>(Factory()->CreateObject(name)));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->GetHeaderSize(), 512);
        EXPECT_STREQ(file->GetPath(), L"");
        EXPECT_EQ(file->Cancel(), 0);
        // Slots 16 to 18 come with building and extracting payloads.
        EXPECT_EQ(file->AddFile(L"C:\\x"), -1);
    }
    for (const wchar_t* name : {L"PackFile", L"packfile"}) {
        PackFilePtr pack(static_cast<IPackFile*>(Factory()->CreateObject(name)));
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->Open(Path(L"deploy.xml").c_str()), -2);
        EXPECT_EQ(pack->GetPackageInfo(), nullptr);
    }
}

TEST_F(PayloadFactoryTest, FileListOfAnOpenedPayload)
{
    StartFactory();
    const Payload made = MakeVersion0({{"Update\\a.txt", "alpha alpha"}, {"empty.txt", ""}, {"b.dll", "bbbb"}});
    WriteBytes(Path(L"a.bin"), made.Bytes());
    IBinFile* file = Configured(L"<BinFile factory=\"deploy.IPkgFactory\" fname=\"BinFile\"/>");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFileList(), nullptr) << "no entries";
    ASSERT_EQ(file->Open(Path(L"a.bin").c_str()), 0);
    ASSERT_EQ(file->WriteEntry(L"b.dll", Data(made.pieces[2].bytes), static_cast<int32_t>(made.pieces[2].bytes.size())),
              0);

    OwnedRef<IMarkup> list(file->GetFileList());
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->FindElement(L"files"));
    for (const Piece& piece : made.pieces) {
        SCOPED_TRACE(piece.name);
        ASSERT_TRUE(list->FindChildElement(L"file"));
        EXPECT_EQ(Text(list->GetChildText()), FromUtf8(piece.name));
        EXPECT_EQ(Text(list->GetChildAttribute(L"md5")), FromUtf8(piece.md5));
        EXPECT_EQ(Text(list->GetChildAttribute(L"zipmd5")), FromUtf8(piece.zipmd5));
        EXPECT_EQ(Text(list->GetChildAttribute(L"ch5")), piece.name == "b.dll" ? L"ok" : L"");
        EXPECT_EQ(Text(list->GetChildAttribute(L"filelen")), std::to_wstring(piece.filelen));
        EXPECT_EQ(Text(list->GetChildAttribute(L"zipfilelen")), std::to_wstring(piece.zipfilelen));
        EXPECT_EQ(Text(list->GetChildAttribute(L"zipfilepos")), std::to_wstring(piece.zipfilepos));
    }
    EXPECT_FALSE(list->FindChildElement(L"file"));
}

TEST_F(PayloadFactoryTest, VersionOneWithoutTheArchiverStaysZeroAndTheSourceGoesWithTheObject)
{
    StartFactory();
    WriteBytes(Path(L"a.bin"), MakeVersion0({{"a.txt", "a"}}).Bytes());
    IBinFile* file = Configured(
        L"<BinFile factory=\"deploy.IPkgFactory\" fname=\"BinFile\"><version>1</version>"
        L"<FileBindFlag>1</FileBindFlag></BinFile>");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(static_cast<BinFile*>(file)->GetVersion(), 0);
    EXPECT_FALSE(ArchiverKeyExists());
    ASSERT_EQ(file->Open(Path(L"a.bin").c_str()), 0);
    // Closing the list ends the object, which takes its source along.
    Drop(list_);
    list_ = nullptr;
    EXPECT_FALSE(Exists(Path(L"a.bin")));
    EXPECT_EQ(NamesIn(Path(L"tmp\\SelkaSetup")), std::vector<std::wstring>());
}

TEST_F(PayloadFactoryTest, VersionOneWithTheArchiverStaysOne)
{
    StartFactory();
    const std::wstring folder = L"C:\\Program Files\\WinRAR";
    ArchiverEntry entry(&folder);
    IBinFile* file = Configured(L"<BinFile factory=\"deploy.IPkgFactory\" fname=\"BinFile\"><version>1</version></BinFile>");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(static_cast<BinFile*>(file)->GetVersion(), 1);
    Drop(list_);
    list_ = nullptr;
    EXPECT_TRUE(Exists(Path(L"pkgs.xml")));
}

TEST_F(PayloadFactoryTest, ArchiverPath)
{
    wchar_t path[MAX_PATH] = L"untouched";
    EXPECT_EQ(GetArchiverPath(path), -1);
    EXPECT_STREQ(path, L"untouched");
    EXPECT_FALSE(ArchiverKeyExists()) << "the key was created by a lookup";
    {
        ArchiverEntry withoutValue(nullptr);
        EXPECT_EQ(GetArchiverPath(path), -2);
    }
    {
        const std::wstring tooLong(140, L'x');
        ArchiverEntry entry(&tooLong);
        EXPECT_EQ(GetArchiverPath(path), -2);
    }
    const std::wstring folder = L"C:\\Tools";
    ArchiverEntry entry(&folder);
    EXPECT_EQ(GetArchiverPath(nullptr), 18);
    EXPECT_EQ(GetArchiverPath(path), 18);
    EXPECT_STREQ(path, L"C:\\Tools\\winrar.exe");
}

TEST_F(PayloadFactoryTest, ListenerIsCountedAndOnlyOne)
{
    StartFactory();
    BinFilePtr file = CreateBinFile();
    ASSERT_TRUE(file);
    IMsgBus* bus = Factory()->GetMsgBus();
    ASSERT_NE(bus, nullptr);
    IModule* busModule = container->GetModule(L"MsgBusFactory");
    ASSERT_NE(busModule, nullptr);
    IMsgBus* other = static_cast<IMsgBusFactory*>(busModule)->GetBus(nullptr);
    DropRef(busModule);
    ASSERT_NE(other, nullptr);

    const long count = bus->refCount;
    EXPECT_EQ(file->SetListener(bus), 0);
    EXPECT_EQ(bus->refCount, count + 1);
    EXPECT_EQ(file->SetListener(other), -2);
    EXPECT_EQ(file->SetListener(nullptr), 0);
    EXPECT_EQ(bus->refCount, count);
    EXPECT_EQ(file->SetListener(other), 0);
    const long otherCount = other->refCount;
    file.reset();
    EXPECT_EQ(other->refCount, otherCount - 1);
    Drop(other);
    Drop(bus);
}

TEST_F(PayloadFactoryTest, PackFileBindsTheFactorysPayloads)
{
    StartFactory();
    const std::wstring exe = Path(L"target.exe");
    ASSERT_TRUE(CopyFileW(BesideThisProgram(L"bind_target.exe").c_str(), exe.c_str(), FALSE));
    const Payload made = MakeVersion0({{"a.txt", "alpha"}});
    WriteBytes(Path(L"a.bin"), made.Bytes());
    {
        PackFilePtr pack(static_cast<IPackFile*>(Factory()->CreateObject(L"PackFile")));
        BinFilePtr payload = CreateBinFile();
        ASSERT_TRUE(pack && payload);
        ASSERT_EQ(payload->Open(Path(L"a.bin").c_str()), 0);
        ASSERT_EQ(pack->Open(exe.c_str()), 0);
        const wchar_t* name = nullptr;
        ASSERT_TRUE(pack->AddBinFile(payload.get(), &name));
        EXPECT_STREQ(name, L"10000");
        pack->SetPackageInfo(L"<info/>");
        ASSERT_EQ(pack->Save(), 0);
    }
    PackFilePtr pack(static_cast<IPackFile*>(Factory()->CreateObject(L"PackFile")));
    ASSERT_EQ(pack->Open(exe.c_str()), 1);
    EXPECT_STREQ(pack->GetPackageInfo(), L"<info/>");
    IBinFile* first = nullptr;
    EXPECT_EQ(pack->GetBinFiles(&first), 1);
    BinFilePtr taken(first);
    ASSERT_TRUE(taken);
    EXPECT_EQ(ReadBytes(taken->GetPath()), made.Bytes());
}

} // namespace
