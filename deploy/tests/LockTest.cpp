// The cross-process install lock between the factories and lists of this process and of lock peer
// processes (LockPeer.cpp): the lock's results, the exit request on the bus and its refusal, the
// watcher's arming and ending, and the events' security.
#include "DeployFixture.h"

#include "LockEvents.h"
#include "LockPeerProcess.h"
#include "TestThreads.h"

#include <aclapi.h>

#include <atomic>
#include <memory>
#include <sddl.h>
#include <string>

namespace {

std::string Narrow(const std::wstring& text) {
    return Utf8(text);
}

bool EventExists(const std::wstring& name) {
    const UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    return static_cast<bool>(event);
}

// True when the event exists and is signalled.
bool EventSignalled(const std::wstring& name) {
    const UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    return event && WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

using PkgFactoryDefaultsTest = DeployTest;

class LockTest : public DeployTest {
protected:
    // A configuration for a lock peer: one Deploy factory as this test's factories are.
    std::wstring PeerConfig(const std::wstring& name) {
        WriteText(name + L".xml", L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  L"<container log=\"0\" msg=\"MsgBusFactory\">\r\n" +
                                      FactoryModule() + L"</container>\r\n");
        CreateDirectoryW(Path(name).c_str(), nullptr);
        return Path(name + L".xml");
    }
    // A peer whose factory has started.
    std::unique_ptr<LockPeerProcess> StartPeer(const std::wstring& name) {
        auto peer = std::make_unique<LockPeerProcess>(PeerConfig(name), Path(name));
        EXPECT_EQ(peer->ReadLine(), "started");
        return peer;
    }
    IPkgManager* NewList() {
        IPkgManager* made = nullptr;
        EXPECT_EQ(Factory()->NewPkgManager(L"lock", &made), 0);
        return made;
    }
    // Starts this process's factory and a Lock (3) of a new list on a thread of its own; returns
    // once the asked peer has the exit request on its bus.
    void StartAskingLock(LockPeerProcess& asked) {
        StartFactory();
        list = NewList();
        locker_ = std::make_unique<TestThread>([this] { lockResult_ = list->Lock(3); });
        ASSERT_TRUE(Eventually([&] { return asked.Command("messages") == "REQUEST EXIT"; }));
    }
    bool LockReturned() const { return locker_->HasEnded(); }
    int32_t LockResult() {
        locker_->Join();
        return lockResult_;
    }
    void TearDown() override {
        if (locker_ && !locker_->HasEnded() && list) {
            list->Unlock();  // a failed test leaves no thread waiting
        }
        locker_.reset();
        DeployTest::TearDown();
    }

private:
    std::unique_ptr<TestThread> locker_;
    std::atomic<int32_t> lockResult_{-100};
};

// The only test with the default names: it takes no lock, as factories of other test programs start
// with them meanwhile.
TEST_F(PkgFactoryDefaultsTest, ArmsThePortalUnderTheDefaultName) {
    FactoryOptions options;
    options.ownLockEvents = false;
    StartFactory(options);
    EXPECT_TRUE(EventExists(L"Global\\deploy.IPkgFactory_EVENTPORTAL1"));
}

TEST_F(LockTest, EventsGrantWaitSignalAndResetOnly) {
    StartFactory();
    list = NewList();
    ASSERT_EQ(list->Lock(0), 0);
    for (const std::wstring& name : {LockEvent1Name(), LockEvent2Name()}) {
        SCOPED_TRACE(Narrow(name));
        EXPECT_FALSE(UniqueHandle(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str())));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        const UniqueHandle event(OpenEventW(READ_CONTROL, FALSE, name.c_str()));
        ASSERT_TRUE(event) << "error " << GetLastError();
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(GetSecurityInfo(event.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
        EXPECT_TRUE(control & SE_DACL_PRESENT);
        EXPECT_TRUE(control & SE_DACL_PROTECTED);
        ASSERT_NE(dacl, nullptr);
        std::vector<std::wstring> granted;
        for (DWORD index = 0; index < dacl->AceCount; ++index) {
            void* entry = nullptr;
            ASSERT_TRUE(GetAce(dacl, index, &entry));
            const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            EXPECT_EQ(allowed->Mask, static_cast<ACCESS_MASK>(SYNCHRONIZE | EVENT_MODIFY_STATE));
            wchar_t* sid = nullptr;
            ASSERT_TRUE(ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &sid));
            granted.emplace_back(sid);
            LocalFree(sid);
        }
        LocalFree(descriptor);
        // Interactive users, the system account, and the owner with no more than that.
        EXPECT_EQ(granted, (std::vector<std::wstring>{L"S-1-5-4", L"S-1-5-18", L"S-1-3-4"}));
    }
}

TEST_F(LockTest, HandlesAreNotInherited) {
    // The peer makes E1, so this process's factory opens the existing event.
    auto peer = StartPeer(L"peer");
    StartFactory();
    list = NewList();
    ASSERT_EQ(list->Lock(0), 0);
    // A child started now would inherit every inheritable handle of this process.
    LockPeerProcess child;
    ASSERT_TRUE(child.Running());
    EXPECT_TRUE(list->Unlock());
    EXPECT_FALSE(EventExists(LockEvent2Name()));
    Drop(list);
    list = nullptr;
    EXPECT_EQ(peer->Command("stop"), "1");
    Renew();
    EXPECT_FALSE(EventExists(LockEvent1Name()));
}

TEST_F(LockTest, ModeZeroOnTwoListsOfTwoProcesses) {
    auto peer = StartPeer(L"peer");
    StartFactory();
    EXPECT_EQ(peer->Command("lock 0"), "0");
    EXPECT_TRUE(EventSignalled(LockEvent2Name()));  // made signalled in mode 0
    list = NewList();
    EXPECT_EQ(list->Lock(0), 1);
    EXPECT_TRUE(EventExists(LockEvent2Name())) << "a refused list keeps no lock alive, and closes none";
    EXPECT_EQ(peer->Command("unlock"), "1");
    EXPECT_FALSE(EventExists(LockEvent2Name()));
    EXPECT_EQ(list->Lock(0), 0);
    EXPECT_TRUE(list->Unlock());
    EXPECT_FALSE(EventExists(LockEvent2Name()));
}

TEST_F(LockTest, ModeOneTellsWhetherAnInstanceRuns) {
    StartFactory();
    list = NewList();
    // This process's own factory is no running instance.
    EXPECT_EQ(list->Lock(1), 0);
    EXPECT_TRUE(EventExists(LockEvent2Name()));
    EXPECT_FALSE(EventExists(LockEvent1Name()));
    EXPECT_TRUE(list->Unlock());
    EXPECT_FALSE(EventExists(LockEvent2Name()));
    EXPECT_TRUE(EventExists(LockEvent1Name())) << "Unlock arms the portal again";

    auto peer = StartPeer(L"peer");
    EXPECT_EQ(list->Lock(1), 2);
    EXPECT_FALSE(EventExists(LockEvent2Name()));
    EXPECT_EQ(peer->Command("messages"), "") << "mode 1 asks nothing";
    EXPECT_TRUE(list->Unlock());
}

// Watchers of other processes look for E2 all the time (every 5 s each while the lock is held, and
// at every start of a factory). A look must not keep E2 alive: when it did (it opened the event),
// a Lock just after an Unlock found E2 still there and was refused with 1, or with -1 when the
// look began between its test and its creation, although nobody held the lock.
TEST_F(LockTest, LooksForTheLockNeverMakeAFreeLockHeld) {
    StartFactory();
    IPkgManager* first = NewList();
    list = NewList();
    const std::wstring e2 = LockEvent2Name();
    std::atomic<bool> stop{false};
    std::atomic<unsigned> looks{0};
    std::vector<std::unique_ptr<TestThread>> watchers;
    for (int i = 0; i < 4; ++i) {
        watchers.push_back(std::make_unique<TestThread>([&] {
            while (!stop) {
                LockEventExists(e2.c_str());
                ++looks;
            }
        }));
    }
    int refused = 0;
    for (int round = 0; round < 200; ++round) {
        if (first->Lock(0) != 0) {
            ADD_FAILURE() << "round " << round << ": the first list was refused";
            break;
        }
        EXPECT_TRUE(LockEventExists(e2.c_str()));
        first->Unlock();
        EXPECT_FALSE(LockEventExists(e2.c_str()));
        const int32_t result = list->Lock(0);
        refused += result != 0;
        EXPECT_EQ(result, 0) << "round " << round << ": a free lock was refused";
        list->Unlock();
    }
    stop = true;
    watchers.clear();
    EXPECT_GT(looks.load(), 200u);
    EXPECT_EQ(refused, 0);
    Drop(first);
}

TEST_F(LockTest, ModeThreeAsksTheRunningInstanceOnceAndLocksWhenItStops) {
    auto peer = StartPeer(L"peer");
    StartAskingLock(*peer);
    // One request per watcher thread, however long the locker waits.
    Sleep(2500);
    EXPECT_EQ(peer->Command("messages"), "REQUEST EXIT");
    EXPECT_FALSE(LockReturned());
    EXPECT_EQ(peer->Command("stop"), "1");
    EXPECT_EQ(LockResult(), 0);
    EXPECT_TRUE(EventExists(LockEvent2Name()));
    EXPECT_TRUE(list->Unlock());
    EXPECT_FALSE(EventExists(LockEvent2Name()));
}

TEST_F(LockTest, RefusalInLowerCaseGivesMinusOneWhenAnInstanceStillRuns) {
    auto refusing = StartPeer(L"refusing");
    auto stopping = StartPeer(L"stopping");
    StartAskingLock(*refusing);
    ASSERT_TRUE(EventSignalled(LockEvent1Name()));
    EXPECT_EQ(refusing->Command("respond respond cancel_exit"), "1");
    ASSERT_TRUE(Eventually([&] { return !EventSignalled(LockEvent1Name()); }));
    EXPECT_FALSE(LockReturned()) << "a refusal shows only when E2 is signalled";
    EXPECT_EQ(stopping->Command("stop"), "1");
    EXPECT_EQ(LockResult(), -1);
    EXPECT_FALSE(EventExists(LockEvent2Name()));
}

TEST_F(LockTest, AnswersThatAreNotARefusalKeepTheRequest) {
    auto peer = StartPeer(L"peer");
    StartAskingLock(*peer);
    for (const char* answer : {"respond RESPOND EXIT", "respond ANSWER CANCEL_EXIT", "respond RESPOND CANCEL"}) {
        EXPECT_EQ(peer->Command(answer), "1");
    }
    // Each answer has reached the factory once the peer has seen them all on the bus.
    ASSERT_TRUE(Eventually([&] { return Count(peer->Command("messages"), "RESPOND CANCEL") == 1; }));
    EXPECT_TRUE(EventSignalled(LockEvent1Name()));
    EXPECT_TRUE(list->Unlock());
    EXPECT_EQ(LockResult(), 3);
}

TEST_F(LockTest, UnlockFromAnotherThreadEndsTheWait) {
    auto peer = StartPeer(L"peer");
    StartAskingLock(*peer);
    EXPECT_TRUE(list->Unlock());
    // Closed by the time Unlock returns, and the request withdrawn.
    EXPECT_FALSE(EventExists(LockEvent2Name()));
    EXPECT_FALSE(EventSignalled(LockEvent1Name()));
    EXPECT_EQ(LockResult(), 3);
}

TEST_F(LockTest, FactoryDoesNotStartWhileAnotherProcessHoldsTheLock) {
    auto peer = StartPeer(L"peer");
    EXPECT_EQ(peer->Command("lock 0"), "0");
    EXPECT_LT(Start(FactoryModule()), -100);
    EXPECT_NE(ErrorLog().find("StartLockEvent1 fail..."), std::string::npos) << ErrorLog();
    // The failed start gave its bus back.
    ASSERT_NE(Factory(), nullptr);
    EXPECT_EQ(Factory()->GetMsgBus(), nullptr);
    EXPECT_EQ(peer->Command("unlock"), "1");
    Renew();
    StartFactory();
}

TEST_F(LockTest, RunningFactoryArmsAgainOnceTheLockIsGone) {
    StartFactory();
    list = NewList();
    EXPECT_EQ(list->Lock(2), 0);
    EXPECT_FALSE(EventExists(LockEvent1Name()));
    // The list goes without Unlock: only the watcher can arm the portal again.
    Drop(list);
    list = nullptr;
    EXPECT_FALSE(EventExists(LockEvent2Name()));
    EXPECT_TRUE(Eventually([&] { return EventExists(LockEvent1Name()); }));
}

TEST_F(LockTest, StopEndsAWatcherThatWaitsForTheLock) {
    StartFactory();
    list = NewList();
    EXPECT_EQ(list->Lock(2), 0);
    // E2 outlives the list: the watcher keeps polling for it.
    const UniqueHandle e2(OpenEventW(SYNCHRONIZE, FALSE, LockEvent2Name().c_str()));
    ASSERT_TRUE(e2);
    Drop(list);
    list = nullptr;
    EXPECT_FALSE(EventExists(LockEvent1Name()));
    // The watcher returns on its own and drops its references: the container lets the library go.
    Renew();
    EXPECT_EQ(GetModuleHandleW(Path(L"Deploy.dll").c_str()), nullptr);
    EXPECT_FALSE(EventExists(LockEvent1Name()));
}

TEST_F(LockTest, FactoryWithoutBusArmsNothing) {
    StartFactory();
    list = NewList();
    EXPECT_EQ(list->Lock(0), 0);
    IPkgFactory* factory = Factory();
    factory->Stop();
    EXPECT_FALSE(EventExists(LockEvent1Name()));
    EXPECT_FALSE(list->Unlock());
    EXPECT_FALSE(EventExists(LockEvent1Name()));
    EXPECT_FALSE(EventExists(LockEvent2Name()));
}

}  // namespace
