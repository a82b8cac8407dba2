// The package factory module as the container makes it: configuration, start and its failures, the
// digest of the manage file, objects by type name and the bus.
#include "DeployFixture.h"

#include "IMsgBus.h"
#include "IPkgObject.h"
#include "ProgramStart.h"

#include <wincrypt.h>

#include <string>

namespace {

// MD5 from the system's cryptographic provider: a digest computed apart from the code under test.
std::wstring SystemMd5(const void* bytes, size_t count) {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::wstring hex;
    if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) &&
        CryptHashData(hash, static_cast<const BYTE*>(bytes), static_cast<DWORD>(count), 0)) {
        BYTE digest[16];
        DWORD size = sizeof digest;
        if (CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
            static const wchar_t digits[] = L"0123456789ABCDEF";
            for (const BYTE byte : digest) {
                hex += digits[byte >> 4];
                hex += digits[byte & 15];
            }
        }
    }
    if (hash) {
        CryptDestroyHash(hash);
    }
    if (provider) {
        CryptReleaseContext(provider, 0);
    }
    return hex;
}

// The digest a factory must show for a manage file of this text, with the digests of the other
// shared factories folded in.
std::wstring ExpectedDigest(const std::wstring& fileText, const std::vector<std::wstring>& others = {}) {
    std::wstring clean;
    for (size_t at = 0; at < fileText.size();) {
        if (fileText.compare(at, 4, L"<!--") == 0) {
            const size_t end = fileText.find(L"-->", at + 4);
            at = end == std::wstring::npos ? fileText.size() : end + 3;
            continue;
        }
        const wchar_t c = fileText[at++];
        if (c != L' ' && c != L'\t' && c != L'\r' && c != L'\n') {
            clean += c;
        }
    }
    std::string folded;
    for (const wchar_t c : SystemMd5(clean.data(), clean.size() * 2)) {
        folded += static_cast<char>(c);
    }
    for (const std::wstring& other : others) {
        folded += '|';
        folded.append(reinterpret_cast<const char*>(other.data()), other.size() * 2);
    }
    return SystemMd5(folded.data(), folded.size());
}

const wchar_t manageText[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    L"<pkgxml>\r\n<!-- installed packages -->\r\n<pkglist>\r\n<pkg name=\"a\" version=\"2\"/>\r\n"
    L"</pkglist>\r\n<pkgman>\r\n</pkgman>\r\n</pkgxml>\r\n";

using PkgFactoryTest = DeployTest;

TEST_F(PkgFactoryTest, StartsFromTheContainerAndAnswersAsAPackageFactory) {
    StartFactory();
    IPkgFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(factory->GetInterfaceId(), L"deploy.IPkgFactory");
    EXPECT_STREQ(factory->GetProduct(), L"client");
    EXPECT_TRUE(factory->IsShared());
    // No manage file beside the library and no installed product: no digest.
    EXPECT_STREQ(factory->GetDigest(), L"");

    IMsgBus* bus = factory->GetMsgBus();
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(bus->Send(L"test", L"key", L"value"));
    Drop(bus);
}

TEST_F(PkgFactoryTest, CreateObjectKnowsOnlyItsTypeNames) {
    StartFactory();
    for (const wchar_t* name : {L"", L"Unknown", L"BinFile2", L"test.Factory"}) {
        EXPECT_EQ(Factory()->CreateObject(name), nullptr) << testing::PrintToString(std::wstring(name));
    }
    EXPECT_EQ(Factory()->CreateObject(nullptr), nullptr);
}

TEST_F(PkgFactoryTest, DigestIgnoresCommentsAndWhiteSpace) {
    WriteText(L"DefaultPkg.xml", manageText);
    StartFactory();
    const std::wstring first = Factory()->GetDigest();
    // The test factory answers as a package factory but is not shared: nothing is folded in.
    EXPECT_EQ(first, ExpectedDigest(manageText, {}));
    EXPECT_EQ(first.size(), 32u);

    // The manage file with one piece replaced, and whether the digest stays.
    struct Variant {
        const wchar_t* piece;
        const wchar_t* replacement;
        bool same;
    };
    const Variant variants[] = {
        {L"<pkglist>", L"<!-- a\r\nnote -->\t<pkglist >  ", true},
        {L"version=\"2\"", L"version=\"3\"", false},
    };
    for (const Variant& variant : variants) {
        Renew();
        std::wstring text = manageText;
        const std::wstring piece = variant.piece;
        text.replace(text.find(piece), piece.size(), variant.replacement);
        WriteText(L"DefaultPkg.xml", text);
        StartFactory();
        EXPECT_EQ(Factory()->GetDigest() == first, variant.same) << testing::PrintToString(text);
    }
}

TEST_F(PkgFactoryTest, DigestOfAnUnendedCommentRunsToTheEnd) {
    // A well-formed file whose text holds "<!--" with no "-->" after it.
    const std::wstring text = L"<pkgxml><pkglist><pkg name=\"a\"><![CDATA[<!--]]></pkg></pkglist></pkgxml>";
    WriteText(L"DefaultPkg.xml", text);
    StartFactory();
    EXPECT_EQ(Factory()->GetDigest(), ExpectedDigest(text));
}

TEST_F(PkgFactoryTest, DigestFoldsInTheOtherSharedFactory) {
    const std::wstring otherText = L"<pkgxml><pkglist/><pkgman/></pkgxml>";
    WriteText(L"DefaultPkg.xml", manageText);
    WriteText(L"Other.xml", otherText);
    FactoryOptions other;
    other.name = L"other.Factory";
    other.manageFile = L"Other.xml";
    other.registryPath = registryPath + L"\\other";
    ASSERT_GE(Start(FactoryModule() + FactoryModule(other) + TestFactoryModule()), 0);
    const std::wstring own = Factory()->GetDigest();
    const std::wstring second = Factory(L"other.Factory")->GetDigest();
    // The factory started first saw the other's digest still empty.
    const bool ownFirst = own == ExpectedDigest(manageText, {L""});
    if (ownFirst) {
        EXPECT_EQ(second, ExpectedDigest(otherText, {own}));
    } else {
        EXPECT_EQ(second, ExpectedDigest(otherText, {L""}));
        EXPECT_EQ(own, ExpectedDigest(manageText, {second}));
    }
}

TEST_F(PkgFactoryTest, StartWithoutABusFailsWithItsLogLine) {
    // No bus factory in the container.
    EXPECT_LT(Start(FactoryModule(), L"log=\"0\""), -300);
    container->Shutdown();
    container = nullptr;
    EXPECT_NE(ErrorLog().find("get m_pMsgBus fail..."), std::string::npos);
}

TEST_F(PkgFactoryTest, StartWithARefusedSubscriptionFailsWithItsLogLine) {
    FactoryOptions options;
    options.extra = L"<MsgBusModuleName>test.Bus</MsgBusModuleName>\r\n";
    EXPECT_LT(Start(FactoryModule(options) +
                    L"<module name=\"test.Bus\" dll=\"deploy_test_module\" function=\"CreateRefusingBusFactory\"/>"),
              -300);
    container->Shutdown();
    container = nullptr;
    EXPECT_NE(ErrorLog().find("m_pMsgBus Subscribe fail...this:0x"), std::string::npos);
}

TEST_F(PkgFactoryTest, ConfigWithoutANameIsRefused) {
    EXPECT_LT(Start(L"<module name=\"\" dll=\"Deploy\" function=\"CreatePkgFactoryModule\"/>"), -100);
}

// The root key a RegeditPath's RootKey selects, seen through the record OpenPkg finds there.
struct RootKeyCase {
    const wchar_t* rootKey;  // null: no attribute
    HKEY root;
    const wchar_t* folder;   // where a test key may be made under that root
};

TEST_F(PkgFactoryTest, RootKeySelectsTheRegistryRoot) {
    const RootKeyCase cases[] = {
        {nullptr, HKEY_CURRENT_USER, L"Software"},
        {L"", HKEY_CURRENT_USER, L"Software"},
        {L"hkey_users", HKEY_USERS, L".DEFAULT\\Software"},
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, L"Software"},
        // Anything else is the local machine.
        {L"HKLM", HKEY_LOCAL_MACHINE, L"Software"},
    };
    const std::wstring record =
        L"<pkg name=\"rooted\"><install><dir>C:\\rooted</dir></install></pkg>";
    for (const RootKeyCase& c : cases) {
        SCOPED_TRACE(c.rootKey ? c.rootKey : L"(none)");
        const std::wstring path = std::wstring(c.folder) + L"\\" + UniqueName(L"DeployRoot");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(c.root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"rooted", 0, REG_BINARY, reinterpret_cast<const BYTE*>(record.data()),
                       static_cast<DWORD>(record.size() * 2));
        RegCloseKey(key);

        FactoryOptions options;
        options.regeditElement = L"<RegeditPath" +
                        (c.rootKey ? L" RootKey=\"" + std::wstring(c.rootKey) + L"\"" : std::wstring()) +
                        L">" + path + L"</RegeditPath>\r\n";
        StartFactory(options);
        IPkgInfo* package = Factory()->OpenPkg(L"rooted", true);
        EXPECT_NE(package, nullptr);
        if (package) {
            EXPECT_STREQ(package->GetInstallDir(), L"C:\\rooted");
            Drop(package);
        }
        Renew();
        RegDeleteTreeW(c.root, path.c_str());
    }
}

}  // namespace

// Copies that saves of the manage file stopped by a kill left beside it go at the start; a copy
// of a process still running (its save may be going on) and files of other names stay.
TEST_F(PkgFactoryTest, StartRemovesTheCopiesStoppedSavesLeft) {
    // A process that stays until the test ends it: this program, started suspended.
    wchar_t self[MAX_PATH] = L"";
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION running = {};
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    ASSERT_TRUE(StartTestProcess(self, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                 &startup, &running))
        << StartFailure("CreateProcessW", self, GetLastError());
    CloseHandle(running.hThread);
    const std::wstring live = L"DefaultPkg.xml." + std::to_wstring(running.dwProcessId) + L"-77.tmp";
    struct Leftover {
        std::wstring name;
        bool removed;
    };
    const Leftover leftovers[] = {
        {L"DefaultPkg.xml.4000000-123456.tmp", true},
        {L"defaultpkg.XML.4000004-1.TMP", true},
        {live, false},
        {L"Other.xml.4000000-1.tmp", false},
        {L"DefaultPkg.xml.bak", false},
        {L"DefaultPkg.xml.12a-3.tmp", false},
    };
    WriteText(L"DefaultPkg.xml", manageText);
    for (const Leftover& leftover : leftovers) {
        WriteText(leftover.name, L"<pkgxml>");
    }
    FactoryOptions options;
    options.manageFile = Path(L"DefaultPkg.xml");
    StartFactory(options);
    for (const Leftover& leftover : leftovers) {
        EXPECT_EQ(GetFileAttributesW(Path(leftover.name).c_str()) == INVALID_FILE_ATTRIBUTES, leftover.removed)
            << testing::PrintToString(leftover.name);
    }
    EXPECT_EQ(Factory()->GetDigest(), ExpectedDigest(manageText, {}));
    TerminateProcess(running.hProcess, 0);
    WaitForSingleObject(running.hProcess, INFINITE);
    CloseHandle(running.hProcess);
}
