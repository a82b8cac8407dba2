// Tessel.dll as its users see it: loaded by path, creation functions found by name and ordinal,
// objects used through their slots only.
#include "IMsgBus.h"

#include "ModuleLibrary.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using CreateMsgBusFactoryFunction = IMsgBusFactory* (*)();

template <class Function>
Function Export(HMODULE library, const char* nameOrOrdinal) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, nameOrOrdinal)));
}

// Drops one reference the way every holder does.
void Drop(RefObject* object) {
    if (InterlockedDecrement(&object->refCount) == 0) {
        object->Destroy(DestroyFreesMemory);
    }
}

class Listener : public IMsgListener {
public:
    int32_t OnMessage(const wchar_t* source, const wchar_t* key, const wchar_t* value) override {
        heard.push_back(std::wstring(source ? source : L"(null)") + L"|" + (key ? key : L"(null)") + L"|" +
                        (value ? value : L"(null)"));
        return 0;
    }
    std::vector<std::wstring> heard;
};

class Notifier : public IMsgBusNotifier {
public:
    void OnMessageQueued() override { ++calls; }
    int calls = 0;
};

class TesselExportsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(tessel.Get(), nullptr) << "cannot load Tessel.dll"; }

    ModuleLibrary tessel{LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str())};
};

TEST_F(TesselExportsTest, CreateMsgBusFactoryIsFoundByNameAndByOrdinal) {
    const auto byName = Export<CreateMsgBusFactoryFunction>(tessel.Get(), "CreateMsgBusFactory");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(Export<CreateMsgBusFactoryFunction>(tessel.Get(), MAKEINTRESOURCEA(3)), byName);
}

// A host without a container: a notifier, a named bus, a post delivered by Pump, a send delivered
// at once, Stop, and every object released before the library goes.
TEST_F(TesselExportsTest, AFreeStandingFactoryCarriesMessagesThroughItsSlots) {
    const auto create = Export<CreateMsgBusFactoryFunction>(tessel.Get(), "CreateMsgBusFactory");
    ASSERT_NE(create, nullptr);
    IMsgBusFactory* factory = create();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->refCount, 1);
    EXPECT_EQ(factory->GetName(), nullptr);
    EXPECT_TRUE(factory->Start());

    IMsgBus* bus = factory->GetBus(L"deploy");
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(factory->GetBus(L"deploy"), bus);
    Drop(bus);
    Listener listener;
    uintptr_t cookie = 0;
    ASSERT_TRUE(bus->Subscribe(&listener, &cookie));

    EXPECT_FALSE(bus->Post(nullptr, L"REQUEST", L"EXIT")) << "no notifier yet";
    Notifier notifier;
    EXPECT_EQ(factory->SetNotifier(&notifier), nullptr);
    EXPECT_TRUE(bus->Post(nullptr, L"REQUEST", L"EXIT"));
    EXPECT_EQ(notifier.calls, 1);
    EXPECT_TRUE(listener.heard.empty());
    factory->Pump();
    EXPECT_TRUE(bus->Send(L"Installer", L"2", L"-1"));
    EXPECT_EQ(listener.heard, (std::vector<std::wstring>{L"(null)|REQUEST|EXIT", L"Installer|2|-1"}));
    EXPECT_FALSE(bus->PostToWindow(L"s", L"k", L"v"));

    EXPECT_TRUE(bus->Unsubscribe(cookie));
    factory->Stop();
    EXPECT_FALSE(bus->Post(nullptr, L"REQUEST", L"EXIT"));
    EXPECT_EQ(bus->refCount, 1) << "Stop dropped the factory's reference to the named bus";
    EXPECT_EQ(factory->refCount, 2) << "the bus holds its factory";
    Drop(bus);
    EXPECT_EQ(factory->refCount, 1);
    Drop(factory);
}

}  // namespace
