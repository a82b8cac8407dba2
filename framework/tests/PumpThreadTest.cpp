#include "PumpThread.h"

#include "InterfaceStubs.h"
#include "RefCounted.h"
#include "TestThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// A bus factory that counts the calls of Pump; the test keeps it on the stack and never lets its
// count reach 0.
class CountingFactory final : public MsgBusFactoryStub {
public:
    void Pump() override {
        ++pumps;
        if (onPump) {
            onPump();
        }
    }

    std::atomic<int> pumps{0};
    std::function<void()> onPump;
};

TEST(PumpThreadTest, ItPumpsWhenWokenAndOnItsOwnUntilStopped) {
    CountingFactory factory;
    PumpThread pump;
    ASSERT_TRUE(pump.IsReady());
    EXPECT_FALSE(pump.IsRunning());
    ASSERT_TRUE(pump.Start(&factory));
    EXPECT_TRUE(pump.IsRunning());
    EXPECT_FALSE(pump.Start(&factory)) << "one thread per pump";

    EXPECT_TRUE(Eventually([&] { return factory.pumps >= 1; })) << "a first pass at once";
    const int before = factory.pumps;
    pump.Wake();
    EXPECT_TRUE(Eventually([&] { return factory.pumps > before; }));
    // Without waking, it pumps again at its period.
    const int woken = factory.pumps;
    EXPECT_TRUE(Eventually([&] { return factory.pumps >= woken + 2; }));

    pump.Stop();
    EXPECT_FALSE(pump.IsRunning());
    const int stopped = factory.pumps;
    pump.Wake();
    EXPECT_EQ(factory.pumps, stopped) << "the thread has ended";
    EXPECT_EQ(factory.refCount, 1) << "the thread's reference lasts only as long as a pass";
    pump.Stop();
}

// Stop from inside a pass (the container destroyed during a delivery) lets the thread run out by
// itself; the factory stays valid for that pass through the thread's own reference.
TEST(PumpThreadTest, StopOnThePumpThreadItself) {
    CountingFactory factory;
    auto pump = std::make_unique<PumpThread>();
    TestEvent started;
    TestEvent stopped;
    DWORD pumpThread = 0;
    factory.onPump = [&] {
        EXPECT_TRUE(started.Wait());
        if (pump) {
            EXPECT_EQ(factory.refCount, 2) << "the thread holds the factory while it pumps";
            pumpThread = GetCurrentThreadId();
            pump.reset();  // Stop, then the owner goes, on this very thread
            stopped.Set();
        }
    };
    ASSERT_TRUE(pump->Start(&factory));
    started.Set();
    ASSERT_TRUE(stopped.Wait());
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, pumpThread);
    if (thread) {
        EXPECT_EQ(WaitForSingleObject(thread, TestWaitMs), WAIT_OBJECT_0) << "the thread did not end";
        CloseHandle(thread);
    }
    EXPECT_TRUE(Eventually([&] { return factory.refCount == 1; }));
}

TEST(PumpThreadTest, NothingToStartOrStop) {
    PumpThread pump;
    EXPECT_FALSE(pump.Start(nullptr));
    pump.Wake();
    pump.Stop();
    pump.Stop();
}

}  // namespace
