// A second process for the cross-process install lock tests: it loads Tessel.dll (beside this
// program) and a container from the configuration file named on its command line, holding one
// Deploy package factory, subscribes to the factory's bus and answers commands from its standard
// input, one reply line each:
//   messages              the bus messages received so far, "key value" joined by ";"
//   respond KEY VALUE     posts the message (null source) on the factory's bus
//   lock N / unlock       IPkgManager::Lock (N) / Unlock of a list of its own
//   drop                  releases that list
//   hold NAME             opens the event NAME and keeps it open
//   stop                  shuts the container down
//   quit                  ends the program
// Started without a configuration it only waits for the end of its input.
#include "CountedRef.h"
#include "IModContainer.h"
#include "IMsgBus.h"
#include "IPkgFactory.h"
#include "IPkgManager.h"
#include "ModuleLibrary.h"
#include "ProgramFolder.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Recorder final : public IMsgListener {
public:
    int32_t OnMessage(const wchar_t*, const wchar_t* key, const wchar_t* value) override {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back(std::wstring(key ? key : L"(null)") + L" " + (value ? value : L"(null)"));
        return 0;
    }
    std::wstring Joined() {
        std::lock_guard<std::mutex> hold(lock_);
        std::wstring joined;
        for (const std::wstring& message : messages_) {
            joined += (joined.empty() ? L"" : L";") + message;
        }
        return joined;
    }

private:
    std::mutex lock_;
    std::vector<std::wstring> messages_;  // guarded by lock_
};

void Reply(const std::wstring& line) {
    std::wcout << line << std::endl;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::wstring line;
        while (std::getline(std::wcin, line)) {
        }
        return 0;
    }
    ModuleLibrary tessel(LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str()));
    auto create = tessel ? reinterpret_cast<IModContainer* (*)()>(reinterpret_cast<void (*)()>(
                               GetProcAddress(tessel.Get(), "CreateModContainer")))
                         : nullptr;
    IModContainer* container = create ? create() : nullptr;
    if (!container) {
        Reply(L"no container");
        return 2;
    }
    const int32_t loaded = container->LoadConfigFile(argv[1]);
    IModule* module = loaded >= 0 ? container->GetModule(L"deploy.IPkgFactory") : nullptr;
    CountedRef<IModule> factoryModule(module);
    auto* factory = static_cast<IPkgFactory*>(module);
    CountedRef<IMsgBus> bus(factory ? factory->GetMsgBus() : nullptr);
    Recorder recorder;
    uintptr_t cookie = 0;
    const bool subscribed = bus && bus->Subscribe(&recorder, &cookie);
    Reply(loaded < 0 ? L"failed " + std::to_wstring(loaded) : subscribed ? L"started" : L"no bus");

    CountedRef<IPkgManager> list;
    std::vector<UniqueHandle> held;
    std::wstring line;
    while (std::getline(std::wcin, line)) {
        std::wistringstream words(line);
        std::wstring command;
        words >> command;
        if (command == L"messages") {
            Reply(recorder.Joined());
        } else if (command == L"respond") {
            std::wstring key;
            std::wstring value;
            words >> key >> value;
            Reply(bus && bus->Post(nullptr, key.c_str(), value.c_str()) ? L"1" : L"0");
        } else if (command == L"lock" || command == L"unlock") {
            if (!list && factory) {
                IPkgManager* opened = nullptr;
                factory->OpenPkgList(&opened, nullptr);
                list.Reset(opened);
            }
            if (!list) {
                Reply(L"no list");
            } else if (command == L"lock") {
                int mode = 0;
                words >> mode;
                Reply(std::to_wstring(list->Lock(mode)));
            } else {
                Reply(list->Unlock() ? L"1" : L"0");
            }
        } else if (command == L"drop") {
            list.Reset();
            Reply(L"1");
        } else if (command == L"hold") {
            std::wstring name;
            words >> name;
            held.emplace_back(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str()));
            Reply(held.back() ? L"1" : L"0");
        } else if (command == L"stop") {
            list.Reset();
            if (subscribed) {
                bus->Unsubscribe(cookie);
            }
            bus.Reset();
            factoryModule.Reset();
            factory = nullptr;
            Reply(container && container->Shutdown() ? L"1" : L"0");
            container = nullptr;
        } else if (command == L"quit") {
            break;
        } else {
            Reply(L"unknown");
        }
    }
    list.Reset();
    if (container) {
        if (subscribed && bus) {
            bus->Unsubscribe(cookie);
        }
        bus.Reset();
        factoryModule.Reset();
        container->Shutdown();
    }
    return 0;
}
