// The bus when memory runs out: every allocation of an operation is made to fail in turn, and the
// operation must either succeed or fail cleanly (false or null, nothing half done, no leak).
#include "MsgBusFactory.h"

#include "AllocationBudget.h"
#include "BusDoubles.h"
#include "CountedRef.h"

#include <gtest/gtest.h>

namespace {

// Runs the operation with `budget` allocations allowed; true when it reports success.
template <class Operation>
bool WithAllocations(long budget, Operation operation) {
    SetAllocationBudget(budget);
    const bool succeeded = operation();
    SetAllocationBudget(-1);
    return succeeded;
}

// Gives the operation 0, 1, 2, ... allocations until it succeeds; `check` runs after each attempt
// with its outcome. Returns the number of failed attempts.
template <class Operation, class Check>
int UntilItSucceeds(Operation operation, Check check) {
    for (long budget = 0; budget < 100; ++budget) {
        SCOPED_TRACE(testing::Message() << "allocations allowed: " << budget);
        const bool succeeded = WithAllocations(budget, operation);
        check(succeeded);
        if (succeeded) {
            return static_cast<int>(budget);
        }
    }
    ADD_FAILURE() << "never succeeded";
    return -1;
}

class MsgBusMemoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        factory->Stop();
        EXPECT_EQ(factory->refCount, 1);
    }

    CountedRef<MsgBusFactory> factory{MsgBusFactory::Create()};
    Journal journal;
    RecordingListener listener{journal, L"listener"};
    CountingNotifier notifier;
};

TEST_F(MsgBusMemoryTest, GetBusGivesNullAndLeavesNoHalfMadeBus) {
    const wchar_t* const names[] = {nullptr, L"events"};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(name ? "named" : "private");
        CountedRef<IMsgBus> bus;
        const int failures = UntilItSucceeds([&] {
            bus.Reset(factory->GetBus(name));
            return static_cast<bool>(bus);
        },
                                             [&](bool succeeded) {
                                                 EXPECT_EQ(factory->refCount, succeeded ? 2 : 1);
                                             });
        EXPECT_GE(failures, 1);
        EXPECT_EQ(bus->refCount, name ? 2 : 1);
        if (name) {
            CountedRef<IMsgBus> again(factory->GetBus(name));
            EXPECT_EQ(again.Get(), bus.Get());
        }
    }
}

TEST_F(MsgBusMemoryTest, AFailedPostQueuesNothingAndTellsNobody) {
    factory->SetNotifier(&notifier);
    CountedRef<IMsgBus> bus(factory->GetBus(L"events"));
    ASSERT_TRUE(bus->Subscribe(&listener, nullptr));
    const int failures = UntilItSucceeds([&] { return bus->Post(L"source", L"key", L"value"); },
                                         [&](bool succeeded) {
                                             EXPECT_EQ(notifier.calls, succeeded ? 1 : 0);
                                             EXPECT_EQ(bus->refCount, succeeded ? 3 : 2);
                                         });
    EXPECT_GE(failures, 1);
    factory->Pump();
    EXPECT_EQ(journal.Trace(), (std::vector<std::wstring>{L"listener:key"}));
}

TEST_F(MsgBusMemoryTest, AFailedSubscribeOrSendChangesNothing) {
    CountedRef<IMsgBus> bus(factory->GetBus(nullptr));
    uintptr_t cookie = 0;
    EXPECT_GE(UntilItSucceeds([&] { return bus->Subscribe(&listener, &cookie); },
                              [&](bool succeeded) {
                                  EXPECT_EQ(cookie, succeeded ? listener.Cookie() : 0u);
                                  EXPECT_EQ(bus->Unsubscribe(listener.Cookie()), succeeded);
                              }),
              1);
    // Counts without allocating: its own allocations would fail too.
    struct Counter : IMsgListener {
        int calls = 0;
        int32_t OnMessage(const wchar_t*, const wchar_t*, const wchar_t*) override { return ++calls; }
    } counter;
    ASSERT_TRUE(bus->Subscribe(&counter, nullptr));
    EXPECT_GE(UntilItSucceeds([&] { return bus->Send(nullptr, L"key", nullptr); },
                              [&](bool succeeded) { EXPECT_EQ(counter.calls, succeeded ? 1 : 0); }),
              1);
}

}  // namespace
