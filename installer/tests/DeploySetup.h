// Where the Installer stands: a folder of the test's own holding Tessel.dll, Deploy.dll, the
// framework tests' module library (fixture.dll) and a deploy.xml, and a container of Tessel.dll
// loaded from it. The libraries are built or copied beside the test program.
#pragma once

#include "IModContainer.h"
#include "ModuleLibrary.h"
#include "ProgramFolder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

inline std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

// Whether this program runs on a 64-bit system, asked another way than the bitness check asks.
inline bool SystemIs64Bit() {
    BOOL wow64 = FALSE;
    return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

// A module element of Deploy.dll (dll="Deploy.dll") or of the fixture library (dll="fixture.dll").
inline std::wstring ModuleElement(const std::wstring& name, const std::wstring& dll,
                                  const std::wstring& function, const std::wstring& attributes = L"",
                                  const std::wstring& children = L"") {
    std::wstring element = L"<module name=\"" + name + L"\" dll=\"" + dll + L"\" function=\"" + function +
                           L"\"" + (attributes.empty() ? L"" : L" " + attributes);
    return children.empty() ? element + L"/>\r\n" : element + L">" + children + L"</module>\r\n";
}

// The configuration text: no log files, a bus factory (the package factory needs one).
inline std::wstring ContainerConfig(const std::wstring& modules) {
    return L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<container msg=\"MsgBusFactory\">\r\n" + modules +
           L"</container>\r\n";
}

class DeploySetup {
public:
    DeploySetup() {
        for (const wchar_t* name : {L"Tessel.dll", L"Deploy.dll"}) {
            EXPECT_TRUE(CopyFileW(BesideThisProgram(name).c_str(), (folder / name).c_str(), FALSE))
                << "cannot copy " << testing::PrintToString(std::wstring(name));
        }
        EXPECT_TRUE(CopyFileW(BesideThisProgram(L"module_fixture.dll").c_str(),
                              (folder / L"fixture.dll").c_str(), FALSE));
    }
    ~DeploySetup() { Shutdown(); }
    DeploySetup(const DeploySetup&) = delete;
    DeploySetup& operator=(const DeploySetup&) = delete;

    bool WriteConfig(const std::wstring& modules) {
        return WriteBytes(folder / L"deploy.xml", Utf8(ContainerConfig(modules)));
    }

    // Writes deploy.xml with the modules and loads it into a new container; the load's result.
    int32_t Load(const std::wstring& modules) {
        const std::wstring path = folder / L"deploy.xml";
        if (!WriteConfig(modules)) {
            return -1000;
        }
        if (!container) {
            tessel_.Reset(LoadLibraryW((folder / L"Tessel.dll").c_str()));
            using CreateModContainerFunction = IModContainer* (*)();
            const auto create =
                tessel_ ? reinterpret_cast<CreateModContainerFunction>(reinterpret_cast<void (*)()>(
                              GetProcAddress(tessel_.Get(), "CreateModContainer")))
                        : nullptr;
            container = create ? create() : nullptr;
            if (!container) {
                ADD_FAILURE() << "no container from Tessel.dll";
                return -1000;
            }
        }
        return container->LoadConfigFile(path.c_str());
    }

    void Shutdown() {
        if (container) {
            EXPECT_TRUE(container->Shutdown()) << "something still holds the container";
            container = nullptr;
        }
        tessel_.Reset();
    }

    TempFolder folder;
    IModContainer* container = nullptr;

private:
    ModuleLibrary tessel_;
};
