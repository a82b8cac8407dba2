// What the tests of Deploy's package factory share: a folder of the test's own holding Deploy.dll,
// the test module library and the configuration, a container from Tessel.dll that loads them, a
// registry key of the test's own under HKEY_CURRENT_USER, and the notes of the test objects.
#pragma once

#include "CountedRef.h"
#include "IModContainer.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "ModuleLibrary.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using Lines = std::vector<std::wstring>;

// The notes of the test objects since the last call.
Lines TakeNotes();

std::string Utf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& bytes);

// A module element of Deploy's package factory with the test's registry path.
struct FactoryOptions {
    std::wstring name = L"deploy.IPkgFactory";
    std::wstring product = L"client";
    std::wstring manageFile = L"DefaultPkg.xml";
    std::wstring registryPath;  // the fixture's own when empty
    std::wstring regeditElement;  // the whole RegeditPath element instead, when not empty
    std::wstring extra;         // further children
    // The test's own lock events (LockEvent1Name, LockEvent2Name); false: the default names.
    bool ownLockEvents = true;
};

class DeployTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::wstring FactoryModule(const FactoryOptions& options = FactoryOptions()) const;
    // The test module library's package factory "test.Factory".
    static std::wstring TestFactoryModule();
    // Writes deploy.xml with these modules and loads it; the container's result.
    int32_t Start(const std::wstring& modules,
                  const std::wstring& attributes = L"log=\"0\" msg=\"MsgBusFactory\"");
    // Starts one Deploy factory (and the test factory) and fails the test when that fails.
    void StartFactory(const FactoryOptions& options = FactoryOptions());
    // Starts this factory and a second one, "other.Factory", whose manage file is Other.xml and
    // whose records are under OtherRegistryPath(); the test factory beside them.
    void StartTwoFactories();
    std::wstring OtherRegistryPath() const { return registryPath + L"\\other"; }
    // The names of the cross-process lock events of every factory the test starts: its own, so
    // that tests of other programs running meanwhile never meet them.
    const std::wstring& LockEvent1Name() const { return lockEvent1_; }
    const std::wstring& LockEvent2Name() const { return lockEvent2_; }
    // Shuts the container down and makes a new, empty one.
    void Renew();

    IPkgFactory* Factory(const wchar_t* name = L"deploy.IPkgFactory");
    IPkgManager* OpenList(const wchar_t* file, IPkgFactory* factory = nullptr);

    // A file of the test's folder, as UTF-8.
    void WriteText(const std::wstring& name, const std::wstring& text);
    std::wstring ReadText(const std::wstring& path);
    std::wstring Path(const std::wstring& name) const { return folder / name; }
    // The error and warning lines the log module wrote (in the current folder, which is not the
    // library's folder: names must resolve against the library's folder, not the current one).
    std::string ErrorLog() const;

    // The raw bytes of an installed record and its type; false when there is no value.
    bool ReadRecordValue(const std::wstring& name, std::string& bytes, DWORD* type = nullptr,
                         const std::wstring& registryPath = L"");
    std::wstring ReadRecord(const std::wstring& name, const std::wstring& registryPath = L"");
    void WriteRecord(const std::wstring& name, const std::wstring& text,
                     const std::wstring& registryPath = L"");

    TempFolder folder;
    std::wstring registryPath;  // under HKEY_CURRENT_USER, deleted at the end
    IModContainer* container = nullptr;
    IPkgManager* list = nullptr;  // a list of the test's, released at the end

private:
    ModuleLibrary tessel_;
    IModContainer* (*create_)() = nullptr;
    std::wstring savedFolder_;
    std::wstring lockEvent1_;
    std::wstring lockEvent2_;
};

// The names of a list's packages, sorted.
Lines PackageNames(IPkgManager* list);
IPkgInfo* FindPackage(IPkgManager* list, const std::wstring& name);

// A package list text with these pkglist and pkgman contents.
std::wstring PkgXml(const std::wstring& packages, const std::wstring& pkgman = L"");

// Commits with an install record naming the folder and products.
std::wstring InstallXml(const std::wstring& dir, const std::wstring& products = L"client");

// Drops a reference the way every holder does.
inline void Drop(RefObject* object) {
    DropRef(object);
}
