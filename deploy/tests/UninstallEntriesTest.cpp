// Uninstall entries written to and deleted from the machine's Uninstall key of the test prefix, for
// descriptors read from a package list. Run under ANSI code page 1252 and under 936: the element
// of the system's language and code page is chosen.
#include "PackageDoubles.h"
#include "PkgInfo.h"
#include "TempFolder.h"
#include "UninstallEntries.h"
#include "RegistryKey.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const wchar_t kUninstallKey[] = L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The packages of the tests; KEY1, KEY2 and CODE are replaced by each test's own key names and by
// this system's code.
const wchar_t kPackageList[] =
    L"<pkglist>\r\n"
    L"  <pkg name=\"two-languages\" version=\"1\">\r\n"
    L"    <uninstitem name=\"KEY1\" code=\"9999_1\">\r\n"
    L"      <item name=\"DisplayName\">First</item>\r\n"
    L"    </uninstitem>\r\n"
    L"    <uninstitem name=\"KEY2\" code=\"CODE\">\r\n"
    L"      <item name=\"DisplayName\">Demo \u6F14\u793A</item>\r\n"
    L"      <item name=\"InstallLocation\">%s</item>\r\n"
    L"      <item name=\"UninstallString\" pkg=\"tools\">\"%s\\uninst.exe\" /S</item>\r\n"
    L"      <item name=\"HelpLink\" pkg=\"missing\">%s\\help %s %d</item>\r\n"
    L"    </uninstitem>\r\n"
    L"  </pkg>\r\n"
    L"  <pkg name=\"no-match\" version=\"1\">\r\n"
    L"    <uninstitem name=\"KEY1\" code=\"9999_1\">\r\n"
    L"      <item name=\"DisplayName\">First</item>\r\n"
    L"      <item name=\"InstallLocation\">%s</item>\r\n"
    L"    </uninstitem>\r\n"
    L"    <uninstitem name=\"KEY2\" code=\"9998_2\"><item name=\"DisplayName\">Second</item></uninstitem>\r\n"
    L"  </pkg>\r\n"
    L"  <pkg name=\"sizes\" version=\"1\">\r\n"
    L"    <uninstitem name=\"KEY1\">\r\n"
    L"      <item name=\"Ten\">0123456789</item>\r\n"
    L"      <item name=\"Empty\"></item>\r\n"
    L"      <item name=\"Long\">LONG</item>\r\n"
    L"      <item name=\"Folder\">%s</item>\r\n"
    L"    </uninstitem>\r\n"
    L"  </pkg>\r\n"
    L"  <pkg name=\"empty-default\"><uninstitem name=\"\" code=\"CODE\"/><uninstitem name=\"KEY1\"/></pkg>\r\n"
    L"  <pkg name=\"empty-chosen\"><uninstitem name=\"KEY1\"><item name=\"A\">a</item></uninstitem>"
    L"<uninstitem name=\"\" code=\"CODE\"><item name=\"A\">a</item></uninstitem></pkg>\r\n"
    L"  <pkg name=\"nested-name\"><uninstitem name=\"KEY1\\KEY2\"><item name=\"A\">a</item></uninstitem></pkg>\r\n"
    L"  <pkg name=\"failing-value\">\r\n"
    L"    <uninstitem name=\"KEY1\">\r\n"
    L"      <item name=\"Before\">b</item><item name=\"HUGE\">x</item><item name=\"After\">a</item>\r\n"
    L"    </uninstitem>\r\n"
    L"  </pkg>\r\n"
    L"  <pkg name=\"without-entries\" version=\"3\"><keywords>(Main)</keywords></pkg>\r\n"
    L"  <pkg name=\"tools\"><install><dir>D:\\Tools</dir></install></pkg>\r\n"
    L"  <pkg name=\"not-installed\"><install/></pkg>\r\n"
    L"</pkglist>\r\n";

std::wstring Replaced(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::wstring SystemCode() {
    return std::to_wstring(GetSystemDefaultLangID()) + L"_" + std::to_wstring(GetACP());
}

// A factory that knows the installed packages of the list.
class InstalledPackages : public FactoryDouble {
public:
    std::map<std::wstring, IPkgInfo*> installed;
    IPkgInfo* OpenPkg(const wchar_t* path, bool anyProduct) override {
        EXPECT_TRUE(anyProduct);
        const auto found = installed.find(path ? path : L"");
        if (found == installed.end()) {
            return nullptr;
        }
        TakeRef(found->second);
        return found->second;
    }
};

class UninstallEntriesTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        keys_ = {UniqueName(L"UninstTest"), UniqueName(L"UninstTest")};
        installed_.container = factory.container;
        list_ = Document(Replaced(Replaced(Replaced(Replaced(kPackageList, L"KEY1", keys_[0]), L"KEY2", keys_[1]),
                                           L"CODE", SystemCode()),
                                  L"LONG", std::wstring(300, L'L')));
        tools_ = Package(L"tools");
        installed_.installed[L"tools"] = tools_;
    }

    void TearDown() override {
        for (IPkgInfo* package : packages_) {
            DropRef(package);
        }
        EXPECT_EQ(installed_.refCount, 1);
        for (const std::wstring& key : keys_) {
            RegistryKey root(OpenUninstall());
            SHDeleteKeyW(root.Get(), key.c_str());
        }
        PackageTest::TearDown();
    }

    static HKEY OpenUninstall() {
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &key);
        return key;
    }

    // The descriptor of the list's package of that name, held until the test ends.
    IPkgInfo* Package(const wchar_t* name) {
        OwnedRef<IMarkup> copy(list_->Clone());
        copy->RewindAll();
        copy->FindElement(L"pkglist");
        copy->EnterElement();
        while (copy->FindElement(L"pkg")) {
            DualString found;
            found.AttachMarkupString(copy->GetAttribute(L"name"));
            if (std::wstring(found.GetWide()) == name) {
                DualString text;
                text.AttachMarkupString(copy->GetMarkup());
                IPkgInfo* package = PkgInfo::Create(&installed_, text.GetWide(), nullptr);
                packages_.push_back(package);
                return package;
            }
        }
        ADD_FAILURE() << "no package " << testing::PrintToString(std::wstring(name));
        return nullptr;
    }

    bool KeyExists(const std::wstring& name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallKey) + L"\\" + name).c_str(), 0, KEY_READ,
                          &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }

    // The value's type and data, or type REG_NONE when there is none.
    struct Value {
        DWORD type = REG_NONE;
        DWORD size = 0;
        std::wstring text;
    };
    Value Read(const std::wstring& key, const wchar_t* name) {
        Value value;
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallKey) + L"\\" + key).c_str(), 0, KEY_READ,
                          &opened) != ERROR_SUCCESS) {
            return value;
        }
        RegistryKey owner(opened);
        // The value is written with its length without the terminator; the system stores the
        // terminator that follows the text (NT does the same), so the data reads as text + NUL.
        wchar_t data[1024] = {};
        value.size = sizeof data - sizeof(wchar_t);
        if (RegQueryValueExW(opened, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &value.size) !=
            ERROR_SUCCESS) {
            value.type = REG_NONE;
            return value;
        }
        value.text = data;
        return value;
    }

    std::vector<std::wstring> keys_;
    InstalledPackages installed_;
    OwnedRef<IMarkup> list_;
    IPkgInfo* tools_ = nullptr;
    std::vector<IPkgInfo*> packages_;
};

TEST_F(UninstallEntriesTest, TheCodeIsThisSystemsLanguageAndCodePage) {
    const char* acp = std::getenv("MARKUP_TEST_ACP");
    ASSERT_NE(acp, nullptr);
    if (std::string(acp) == "936") {
        EXPECT_EQ(SystemCode(), L"2052_936");
    } else {
        EXPECT_EQ(GetACP(), 1252u);
    }
}

TEST_F(UninstallEntriesTest, WritesTheElementOfThisSystemsCodeWithFoldersFilledIn) {
    ASSERT_TRUE(WriteUninstallKeys(Package(L"two-languages"), &installed_, L"C:\\Own %d\\Folder"));
    EXPECT_FALSE(KeyExists(keys_[0]));
    const Value name = Read(keys_[1], L"DisplayName");
    EXPECT_EQ(name.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(name.text, L"Demo \u6F14\u793A");
    EXPECT_EQ(name.size, 8 * sizeof(wchar_t));
    EXPECT_EQ(Read(keys_[1], L"InstallLocation").text, L"C:\\Own %d\\Folder");
    EXPECT_EQ(Read(keys_[1], L"UninstallString").text, L"\"D:\\Tools\\uninst.exe\" /S");
    // Only the first "%s" is filled, as text: the rest of the value is never a format.
    EXPECT_EQ(Read(keys_[1], L"HelpLink").text, L"C:\\Own %d\\Folder\\help %s %d");
}

TEST_F(UninstallEntriesTest, WithoutAMatchingCodeTheFirstElementIsWritten) {
    ASSERT_TRUE(WriteUninstallKeys(Package(L"no-match"), &installed_, L"C:\\Own"));
    EXPECT_EQ(Read(keys_[0], L"DisplayName").text, L"First");
    EXPECT_EQ(Read(keys_[0], L"InstallLocation").text, L"C:\\Own");
    EXPECT_FALSE(KeyExists(keys_[1]));
}

TEST_F(UninstallEntriesTest, ValueSizesAndLongValues) {
    // No factory: "%s" takes the own folder.
    ASSERT_TRUE(WriteUninstallKeys(Package(L"sizes"), nullptr, std::wstring(270, L'F').c_str()));
    const Value ten = Read(keys_[0], L"Ten");
    EXPECT_EQ(ten.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(ten.size, 22u) << "20 bytes written, the terminator added by the system";
    EXPECT_EQ(ten.text, L"0123456789");
    const Value empty = Read(keys_[0], L"Empty");
    EXPECT_EQ(empty.type, static_cast<DWORD>(REG_SZ));
    EXPECT_LE(empty.size, 2u);
    EXPECT_EQ(Read(keys_[0], L"Long").text, std::wstring(260, L'L'));
    EXPECT_EQ(Read(keys_[0], L"Folder").text, std::wstring(260, L'F'));
}

TEST_F(UninstallEntriesTest, RefusedKeyNamesWriteNothing) {
    for (const wchar_t* package : {L"empty-default", L"empty-chosen", L"nested-name"}) {
        EXPECT_FALSE(WriteUninstallKeys(Package(package), &installed_, L"C:\\Own")) << package;
        EXPECT_FALSE(KeyExists(keys_[0])) << package;
        EXPECT_FALSE(KeyExists(keys_[1])) << package;
    }
    // The Uninstall key itself got no value.
    RegistryKey root(OpenUninstall());
    EXPECT_NE(RegQueryValueExW(root.Get(), L"A", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

TEST_F(UninstallEntriesTest, AFailingValueStopsTheWriting) {
    list_.Assign(nullptr);
    list_ = Document(Replaced(Replaced(kPackageList, L"KEY1", keys_[0]), L"HUGE", std::wstring(20000, L'n')));
    EXPECT_FALSE(WriteUninstallKeys(Package(L"failing-value"), &installed_, L"C:\\Own"));
    EXPECT_EQ(Read(keys_[0], L"Before").text, L"b");
    EXPECT_EQ(Read(keys_[0], L"After").type, static_cast<DWORD>(REG_NONE));
}

TEST_F(UninstallEntriesTest, APackageWithoutEntriesWritesNothingAndSucceeds) {
    IPkgInfo* package = Package(L"without-entries");
    EXPECT_TRUE(WriteUninstallKeys(package, &installed_, L"C:\\Own"));
    EXPECT_TRUE(DeleteUninstallKeys(package));
    EXPECT_FALSE(WriteUninstallKeys(nullptr, &installed_, L"C:\\Own"));
    EXPECT_FALSE(DeleteUninstallKeys(nullptr));
}

TEST_F(UninstallEntriesTest, DeleteRemovesTheKeysOfEveryLanguage) {
    const std::wstring root = std::wstring(kUninstallKey) + L"\\";
    ASSERT_TRUE(WriteUninstallValue(L"DisplayName", L"one", (root + keys_[0] + L"\\").c_str()));
    ASSERT_TRUE(WriteUninstallValue(L"DisplayName", L"two", (root + keys_[1] + L"\\Sub\\").c_str()));
    IPkgInfo* package = Package(L"two-languages");
    EXPECT_TRUE(DeleteUninstallKeys(package));
    EXPECT_FALSE(KeyExists(keys_[0]));
    EXPECT_FALSE(KeyExists(keys_[1]));
    EXPECT_TRUE(DeleteUninstallKeys(package)) << "a missing key is no error";
}

TEST_F(UninstallEntriesTest, DeleteSkipsANameThatIsNotOneKey) {
    const std::wstring root = std::wstring(kUninstallKey) + L"\\";
    ASSERT_TRUE(WriteUninstallValue(L"DisplayName", L"kept", (root + keys_[0] + L"\\" + keys_[1]).c_str()));
    EXPECT_TRUE(DeleteUninstallKeys(Package(L"nested-name")));
    EXPECT_EQ(Read(keys_[0] + L"\\" + keys_[1], L"DisplayName").text, L"kept");
}

}  // namespace
