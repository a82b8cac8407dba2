/*
 * Gives each test a world of its own: a folder with copies of the libraries, unique registry and
 * lock event names, and a fresh container made by Tessel.dll. SetUp prepares these, then a Start
 * method writes deploy.xml and loads it into the container, after which Factory and OpenList hand
 * out the objects under test. TearDown takes things apart in the reverse sense, the list before
 * the container and the container before the check that Deploy.dll is gone. The remaining
 * functions move text between UTF-16, UTF-8 files and registry values, and build the XML that
 * tests feed in.
 */
#include "DeployFixture.h"

#include "ProgramFolder.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

std::mutex notesMutex;
Lines notes;  // guarded by notesMutex

}  // namespace

// The test module library's objects note their calls here.
extern "C" __declspec(dllexport) void RecordTestCall(const wchar_t* line) {
    std::lock_guard<std::mutex> hold(notesMutex);
    // Copies the characters, so the caller's buffer need not outlive the call.
    notes.emplace_back(line);
}

Lines TakeNotes() {
    std::lock_guard<std::mutex> hold(notesMutex);
    // Taking and clearing happen under one lock, so a note lands either in this batch or in the
    // next, never in both and never lost between them.
    return std::exchange(notes, {});
}

std::string Utf8(const std::wstring& text) {
    // The first call only measures. With the length passed explicitly no terminator is counted:
    // one character such as U+4E0B gives size 3. A length of 0 makes the call return 0, so empty
    // text comes back empty.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size,
                        nullptr, nullptr);
    return bytes;
}

std::wstring FromUtf8(const std::string& bytes) {
    // Measures first and fills second, as Utf8 does; the three bytes of U+4E0B give a size of 1.
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                         nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], size);
    return text;
}

void DeployTest::SetUp() {
    tessel_.Reset(LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str()));
    ASSERT_TRUE(tessel_) << "cannot load Tessel.dll";
    // GetProcAddress returns a generic function pointer; the result is null when the export is
    // missing, which the next check catches before the first call through it.
    create_ = reinterpret_cast<IModContainer* (*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(tessel_.Get(), "CreateModContainer")));
    ASSERT_NE(create_, nullptr);
    // The container loads these copies from the test's folder, not the ones beside the program;
    // TearDown looks for Deploy.dll under this same path.
    for (const wchar_t* library : {L"Deploy.dll", L"deploy_test_module.dll"}) {
        ASSERT_TRUE(CopyFileW(BesideThisProgram(library).c_str(), Path(library).c_str(), FALSE))
            << "cannot copy " << testing::PrintToString(std::wstring(library));
    }
    registryPath = L"Software\\" + UniqueName(L"DeployTest");
    const std::wstring lockStem = L"Global\\" + UniqueName(L"DeployTestLock");
    lockEvent1_ = lockStem + L"_1";
    lockEvent2_ = lockStem + L"_2";
    wchar_t current[MAX_PATH];
    // The arguments are evaluated before assign runs, so the buffer is filled by then; the
    // returned length leaves out the terminator.
    savedFolder_.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
    // Log files of log="0" go to the current folder.
    ASSERT_TRUE(CreateDirectoryW(Path(L"work").c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(Path(L"work").c_str()));
    // Throws away notes from before this test, so that its first TakeNotes starts from nothing.
    TakeNotes();
    container = create_();
    ASSERT_NE(container, nullptr);
}

void DeployTest::TearDown() {
    // The list goes first, since the container's Shutdown below is expected to find no holder
    // left.
    if (list) {
        DropRef(list);
        list = nullptr;
    }
    if (container) {
        EXPECT_TRUE(container->Shutdown()) << "something still holds the container";
        container = nullptr;
    }
    // Windows does not remove a folder that is a process's current one, so the test leaves "work"
    // here.
    SetCurrentDirectoryW(savedFolder_.c_str());
    // Asking by full path finds just the test's copy, and GetModuleHandleW adds no reference that
    // would keep it loaded.
    EXPECT_EQ(GetModuleHandleW(Path(L"Deploy.dll").c_str()), nullptr) << "Deploy.dll is still loaded";
    // The result is ignored: a test that stored no record has no key to delete.
    RegDeleteTreeW(HKEY_CURRENT_USER, registryPath.c_str());
    TakeNotes();
}

// For the registry path, regeditElement wins over options.registryPath, which wins over the
// fixture's registryPath. Texts go in unescaped, so callers pass them ready for XML.
std::wstring DeployTest::FactoryModule(const FactoryOptions& options) const {
    std::wstring element = L"<module name=\"" + options.name +
                           L"\" dll=\"Deploy\" function=\"CreatePkgFactoryModule\">\r\n";
    element += L"<product>" + options.product + L"</product>\r\n";
    element += L"<DefaultManageFile>" + options.manageFile + L"</DefaultManageFile>\r\n";
    if (!options.regeditElement.empty()) {
        element += options.regeditElement;
    } else {
        element += L"<RegeditPath>" +
                   (options.registryPath.empty() ? registryPath : options.registryPath) +
                   L"</RegeditPath>\r\n";
    }
    if (options.ownLockEvents) {
        element += L"<LockEventName E1=\"" + lockEvent1_ + L"\" E2=\"" + lockEvent2_ + L"\"/>\r\n";
    }
    element += options.extra;
    return element + L"</module>\r\n";
}

std::wstring DeployTest::TestFactoryModule() {
    return L"<module name=\"test.Factory\" dll=\"deploy_test_module\" function=\"CreateTestPkgFactory\"/>\r\n";
}

// WriteText saves UTF-8, matching the declared encoding. Callers take a negative result as
// failure.
int32_t DeployTest::Start(const std::wstring& modules, const std::wstring& attributes) {
    const std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<container " + attributes +
                             L">\r\n" + modules + L"</container>\r\n";
    WriteText(L"deploy.xml", xml);
    return container->LoadConfigFile(Path(L"deploy.xml").c_str());
}

void DeployTest::StartFactory(const FactoryOptions& options) {
    // A failed ASSERT leaves this helper only; the calling test runs on unless it checks for the
    // failure itself.
    ASSERT_GE(Start(FactoryModule(options) + TestFactoryModule()), 0);
}

// The second factory's records lie in a subkey of registryPath, so TearDown's one tree deletion
// removes both sets. Both factories get the same pair of lock event names.
void DeployTest::StartTwoFactories() {
    FactoryOptions other;
    other.name = L"other.Factory";
    other.manageFile = L"Other.xml";
    other.registryPath = OtherRegistryPath();
    ASSERT_GE(Start(FactoryModule() + FactoryModule(other) + TestFactoryModule()), 0);
}

// The caller releases list and its other references first, or Shutdown fails the test. Files and
// registry records stay, so a following Start sees what the earlier container left.
void DeployTest::Renew() {
    EXPECT_TRUE(container->Shutdown());
    container = create_();
    ASSERT_NE(container, nullptr);
}

std::string DeployTest::ErrorLog() const {
    for (const std::wstring& name : NamesIn(Path(L"work"))) {
        // The prefix is 9 characters long. The first matching file is returned, and empty text
        // when there is none.
        if (name.compare(0, 9, L"errorwarn") == 0) {
            return ReadBytes(Path(L"work\\" + name));
        }
    }
    return std::string();
}

// Returns a borrowed pointer: callers must not drop it, nor use it after Shutdown or Renew. The
// cast is unchecked, so the name has to be a package factory's.
IPkgFactory* DeployTest::Factory(const wchar_t* name) {
    IModule* module = container->GetModule(name);
    // The registry keeps the module alive while the test uses it.
    if (module) {
        DropRef(module);
    }
    return static_cast<IPkgFactory*>(module);
}

// The caller owns the returned reference, usually by storing it in list. A failure is noted
// without stopping the test, so callers check for null.
IPkgManager* DeployTest::OpenList(const wchar_t* file, IPkgFactory* factory) {
    IPkgManager* list = nullptr;
    const int32_t result = (factory ? factory : Factory())->OpenPkgList(&list, file);
    EXPECT_EQ(result, 0);
    return list;
}

void DeployTest::WriteText(const std::wstring& name, const std::wstring& text) {
    WriteBytes(Path(name), Utf8(text));
}

// Takes a full path, whereas WriteText takes a name inside the test's folder.
std::wstring DeployTest::ReadText(const std::wstring& path) {
    return FromUtf8(ReadBytes(path));
}

bool DeployTest::ReadRecordValue(const std::wstring& name, std::string& bytes, DWORD* type,
                                 const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (path.empty() ? registryPath : path).c_str(), 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD size = 0;
    DWORD valueType = 0;
    // Passing no buffer asks for type and size alone; the second call then fetches the bytes.
    bool found = RegQueryValueExW(key, name.c_str(), nullptr, &valueType, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        bytes.assign(size, '\0');
        found = RegQueryValueExW(key, name.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&bytes[0]), &size) == ERROR_SUCCESS;
        bytes.resize(size);
    }
    // A missing value under an existing key sets the type to 0, while a key that cannot be opened
    // leaves the caller's variable untouched.
    if (type) {
        *type = valueType;
    }
    RegCloseKey(key);
    return found;
}

std::wstring DeployTest::ReadRecord(const std::wstring& name, const std::wstring& path) {
    std::string bytes;
    if (!ReadRecordValue(name, bytes, nullptr, path)) {
        return std::wstring();
    }
    // wchar_t has 2 bytes on Windows, so 12 bytes become 6 characters and an odd last byte is
    // dropped. A missing record and an empty one both give empty text; ReadRecordValue tells them
    // apart.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

void DeployTest::WriteRecord(const std::wstring& name, const std::wstring& text, const std::wstring& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (path.empty() ? registryPath : path).c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Stored as raw UTF-16 without a terminator: "client" takes 12 bytes, which ReadRecord turns
    // back into the same text.
    RegSetValueExW(key, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>(text.size() * 2));
    RegCloseKey(key);
}

Lines PackageNames(IPkgManager* list) {
    Lines names;
    IPkgInfo** packages = nullptr;
    const int32_t count = list ? list->GetPackages(&packages) : 0;
    for (int32_t i = 0; i < count; ++i) {
        names.emplace_back(packages[i]->GetName());
    }
    // Sorting lets tests compare against a fixed list whatever order GetPackages gives. A null
    // list gives no names.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the first match without adding a reference, so callers do not drop it; null when the
// list is null or lacks the name.
IPkgInfo* FindPackage(IPkgManager* list, const std::wstring& name) {
    IPkgInfo** packages = nullptr;
    const int32_t count = list ? list->GetPackages(&packages) : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (name == packages[i]->GetName()) {
            return packages[i];
        }
    }
    return nullptr;
}

std::wstring PkgXml(const std::wstring& packages, const std::wstring& pkgman) {
    std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pkgxml>\r\n<pkglist>\r\n" +
                        packages + L"</pkglist>\r\n";
    // With no contents the pkgman element is left out altogether, not written empty.
    if (!pkgman.empty()) {
        text += L"<pkgman>\r\n" + pkgman + L"</pkgman>\r\n";
    }
    return text + L"</pkgxml>\r\n";
}

std::wstring InstallXml(const std::wstring& dir, const std::wstring& products) {
    std::wstring text = L"<install><dir>" + dir + L"</dir>";
    if (!products.empty()) {
        text += L"<prds><item name=\"" + products + L"\"/></prds>";
    }
    return text + L"</install>";
}
