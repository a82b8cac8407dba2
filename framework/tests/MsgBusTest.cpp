/*
 * Exercises the message bus through its public calls and checks deliveries, reference counts and
 * thread identity. Buses come from a fresh factory, and most listeners write into one shared
 * journal. A message is either sent, which delivers inside the call, or posted, which queues it
 * until Pump runs. A post is accepted only while the factory has a notifier or a container, so a
 * test sets one before it expects a post to succeed. Stop breaks the reference cycle between the
 * factory and its named buses, and the fixture relies on that to check after each test that
 * nothing is still held. The later tests put posting, pumping, stopping and unsubscribing on
 * separate threads.
 */
#include "MsgBusFactory.h"

#include "BusDoubles.h"
#include "CountedRef.h"
#include "TestThreads.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Trace = std::vector<std::wstring>;

// Gives each test its own factory, journal, listeners and notifier. The journal is declared before
// the listeners because they are constructed with a reference to it. TearDown runs while all
// members are still alive, so Stop can let go of the notifier and the subscriptions before those
// objects are destroyed.
class MsgBusTest : public ::testing::Test {
protected:
    // Named buses and the factory hold each other until Stop; afterwards only the test's own
    // reference may be left.
    void TearDown() override {
        // Some tests have already called Stop themselves, so a second call has to be harmless.
        factory->Stop();
        // The test body's local references are gone by now. Each living bus holds the factory, so
        // a leaked bus shows up here as a count above 1, and so does a leaked message, through the
        // bus it holds.
        EXPECT_EQ(factory->refCount, 1) << "a bus or a queued message was not released";
    }

    // GetBus hands over a reference that is already counted, and CountedRef adopts it without
    // adding another: a new private bus therefore has a count of 1. A null name asks for a private
    // bus. The check is EXPECT because ASSERT cannot be used in a function that returns a value.
    CountedRef<IMsgBus> Bus(const wchar_t* name = nullptr) {
        CountedRef<IMsgBus> bus(factory->GetBus(name));
        EXPECT_TRUE(bus);
        return bus;
    }

    // Checks that the cookie handed out equals the listener's own Cookie(), which lets the tests
    // unsubscribe later without keeping it. A failed ASSERT leaves only this helper; the calling
    // test runs on.
    static void Subscribe(IMsgBus* bus, RecordingListener& listener) {
        uintptr_t cookie = 0;
        ASSERT_TRUE(bus->Subscribe(&listener, &cookie));
        ASSERT_EQ(cookie, listener.Cookie());
    }

    CountedRef<MsgBusFactory> factory{MsgBusFactory::Create()};
    Journal journal;
    RecordingListener first{journal, L"first"};
    RecordingListener second{journal, L"second"};
    RecordingListener third{journal, L"third"};
    CountingNotifier notifier;
};

TEST_F(MsgBusTest, NamedBusesAreSharedAndPrivateBusesAreNew) {
    CountedRef<IMsgBus> named = Bus(L"events");
    EXPECT_EQ(named->refCount, 2) << "the factory's reference and the caller's";
    CountedRef<IMsgBus> again = Bus(L"events");
    EXPECT_EQ(again.Get(), named.Get());
    // The factory's reference, plus one each for `named` and `again`, which are the same bus.
    EXPECT_EQ(named->refCount, 3);
    CountedRef<IMsgBus> otherCase = Bus(L"Events");
    EXPECT_NE(otherCase.Get(), named.Get()) << "names are case-sensitive";

    CountedRef<IMsgBus> private1 = Bus();
    CountedRef<IMsgBus> private2 = Bus();
    EXPECT_NE(private1.Get(), private2.Get());
    EXPECT_EQ(private1->refCount, 1) << "a private bus is the caller's alone";
    // The four buses are \"events\", \"Events\" and the two private ones. `again` is a second
    // reference to an existing bus and so adds nothing to the factory's count.
    EXPECT_EQ(factory->refCount, 1 + 4) << "each bus holds its factory";
}

TEST_F(MsgBusTest, SendReachesTheNewestSubscriptionFirstWithTheTextsAsGiven) {
    CountedRef<IMsgBus> bus = Bus();
    Subscribe(bus.Get(), first);
    Subscribe(bus.Get(), second);
    Subscribe(bus.Get(), third);

    EXPECT_TRUE(bus->Send(L"src", L"key", L"value"));
    // Send delivers a message even when all three texts are null, whereas Pump drops a posted one
    // like that.
    EXPECT_TRUE(bus->Send(nullptr, nullptr, nullptr));

    const std::vector<Heard> heard = journal.Entries();
    // Two messages times three listeners. Entries 0 to 2 belong to the first message and 3 to 5 to
    // the second, so i % 3 gives the position within a delivery.
    ASSERT_EQ(heard.size(), 6u);
    const wchar_t* const order[] = {L"third", L"second", L"first"};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].listener, order[i % 3]);
        // Send calls the listeners in the caller's own thread, before it returns.
        EXPECT_EQ(heard[i].thread, GetCurrentThreadId());
        if (i < 3) {
            EXPECT_EQ(heard[i].source, Text(L"src"));
            EXPECT_EQ(heard[i].key, Text(L"key"));
            EXPECT_EQ(heard[i].value, Text(L"value"));
        } else {
            EXPECT_FALSE(heard[i].source || heard[i].key || heard[i].value);
        }
    }
}

TEST_F(MsgBusTest, SubscribeRefusesANullListenerAndUnsubscribeAnUnknownCookie) {
    CountedRef<IMsgBus> bus = Bus();
    // An arbitrary starting value, which shows that a refused Subscribe leaves the caller's
    // variable untouched.
    uintptr_t cookie = 7;
    EXPECT_FALSE(bus->Subscribe(nullptr, &cookie));
    EXPECT_EQ(cookie, 7u);
    EXPECT_TRUE(bus->Subscribe(&first, nullptr)) << "the cookie is optional";
    EXPECT_FALSE(bus->Unsubscribe(0));
    EXPECT_FALSE(bus->Unsubscribe(second.Cookie()));
    EXPECT_TRUE(bus->Unsubscribe(first.Cookie()));
    // The listener had a single subscription and the call before ended it, so the same cookie is
    // now unknown.
    EXPECT_FALSE(bus->Unsubscribe(first.Cookie()));
}

// Every subscription hears every message; Unsubscribe ends the oldest one of the listener.
TEST_F(MsgBusTest, EachSubscriptionHearsAndUnsubscribeEndsTheOldest) {
    CountedRef<IMsgBus> bus = Bus(L"events");
    Subscribe(bus.Get(), first);
    Subscribe(bus.Get(), second);
    Subscribe(bus.Get(), first);

    bus->Send(nullptr, L"1", nullptr);
    // The cookie stands for the listener, not for one subscription, so a listener subscribed twice
    // needs two calls.
    EXPECT_TRUE(bus->Unsubscribe(first.Cookie()));
    bus->Send(nullptr, L"2", nullptr);
    EXPECT_TRUE(bus->Unsubscribe(first.Cookie()));
    bus->Send(nullptr, L"3", nullptr);

    // Subscribed in the order first, second, first, message 1 runs from newest to oldest. Ending
    // the oldest leaves second and then the newer first, so message 2 reaches first before second.
    // Had the newer one been ended, message 2 would have read second, first.
    EXPECT_EQ(journal.Trace(), (Trace{L"first:1", L"second:1", L"first:1", L"first:2", L"second:2",
                                      L"second:3"}));
}

TEST_F(MsgBusTest, AFreeStandingFactoryPostsOnlyWithANotifierAndDeliversWhenPumped) {
    CountedRef<IMsgBus> bus = Bus(L"events");
    Subscribe(bus.Get(), first);

    EXPECT_FALSE(bus->Post(L"s", L"before", L"v")) << "nobody would pump it";
    // SetNotifier returns the notifier it replaces, which is null here because none was set.
    EXPECT_EQ(factory->SetNotifier(&notifier), nullptr);
    EXPECT_TRUE(bus->Post(L"s", L"after", L"v"));
    EXPECT_EQ(notifier.calls, 1);
    EXPECT_EQ(notifier.lastThread, GetCurrentThreadId());
    EXPECT_EQ(journal.Size(), 0u) << "nothing is delivered before Pump";

    // Pumping from another thread than the one that posted makes the thread recorded below tell
    // the two apart.
    TestThread pumper([&] { factory->Pump(); });
    pumper.Join();
    const std::vector<Heard> heard = journal.Entries();
    // Only one entry: the post refused earlier was not queued for later either.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].key, Text(L"after"));
    EXPECT_EQ(heard[0].thread, pumper.Id()) << "posted messages are delivered by the pumping thread";

    EXPECT_EQ(factory->SetNotifier(nullptr), &notifier);
    EXPECT_FALSE(bus->Post(L"s", L"cleared", L"v"));
}

// Post copies the texts at once; Pump delivers oldest first across buses and drops a message that
// has no text at all.
TEST_F(MsgBusTest, PostCopiesTheTextsAndPumpDeliversOldestFirst) {
    factory->SetNotifier(&notifier);
    CountedRef<IMsgBus> one = Bus(L"one");
    CountedRef<IMsgBus> two = Bus();
    Subscribe(one.Get(), first);
    Subscribe(two.Get(), second);

    struct Case {
        IMsgBus* bus;
        const wchar_t* source;
        const wchar_t* key;
        const wchar_t* value;
    };
    // The two buses alternate, so a queue emptied bus by bus would deliver in a different order
    // from the one expected below.
    const Case cases[] = {
        {one.Get(), L"s1", L"k1", L"v1"},   {two.Get(), nullptr, L"k2", nullptr},
        {one.Get(), L"s3", nullptr, nullptr}, {two.Get(), nullptr, nullptr, L"v4"},
        {one.Get(), nullptr, nullptr, nullptr}, {two.Get(), L"", L"", L""},
    };
    for (const Case& c : cases) {
        // Post gets pointers into these short-lived strings, which are changed right after the
        // call. A queued message that kept the pointers instead of copies would not deliver the
        // original texts.
        std::wstring source = c.source ? c.source : L"", key = c.key ? c.key : L"",
                     value = c.value ? c.value : L"";
        EXPECT_TRUE(c.bus->Post(c.source ? source.c_str() : nullptr, c.key ? key.c_str() : nullptr,
                                c.value ? value.c_str() : nullptr));
        source.assign(L"overwritten");
        key.assign(L"overwritten");
        value.assign(L"overwritten");
    }
    EXPECT_EQ(notifier.calls, 6) << "the textless message is queued too";
    // The factory and the caller account for 2; cases 0, 2 and 4 were posted to this bus and
    // account for 3.
    EXPECT_EQ(one->refCount, 2 + 3) << "each queued message holds its bus";

    factory->Pump();
    // Back to 2, so the dropped message released its bus just as the delivered ones did.
    EXPECT_EQ(one->refCount, 2);
    const std::vector<Heard> heard = journal.Entries();
    ASSERT_EQ(heard.size(), 5u) << "nobody hears a message without text";
    // Case 4 is missing because all its texts are null. Case 5 is delivered: an empty text still
    // counts as a text.
    const size_t delivered[] = {0, 1, 2, 3, 5};
    for (size_t i = 0; i < 5; ++i) {
        const Case& c = cases[delivered[i]];
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].listener, c.bus == one.Get() ? L"first" : L"second");
        EXPECT_EQ(heard[i].source, TextOf(c.source));
        EXPECT_EQ(heard[i].key, TextOf(c.key));
        EXPECT_EQ(heard[i].value, TextOf(c.value));
    }
}

TEST_F(MsgBusTest, StopDiscardsTheQueueForgetsNamedBusesAndEndsPosting) {
    factory->SetNotifier(&notifier);
    CountedRef<IMsgBus> named = Bus(L"events");
    CountedRef<IMsgBus> unnamed = Bus();
    Subscribe(named.Get(), first);
    Subscribe(unnamed.Get(), second);
    ASSERT_TRUE(named->Post(L"s", L"queued", L"v"));
    ASSERT_TRUE(unnamed->Post(L"s", L"queued", L"v"));

    factory->Stop();
    // Before Stop the count was 3: the factory, the caller and the queued message.
    EXPECT_EQ(named->refCount, 1) << "the factory's reference and the queued message's are gone";
    EXPECT_EQ(unnamed->refCount, 1);
    factory->Pump();
    EXPECT_EQ(journal.Size(), 0u) << "queued messages are discarded";
    EXPECT_EQ(factory->SetNotifier(nullptr), nullptr) << "the notifier was cleared";
    factory->SetNotifier(nullptr);

    EXPECT_FALSE(named->Post(L"s", L"late", L"v"));
    EXPECT_FALSE(unnamed->Post(L"s", L"late", L"v"));
    EXPECT_TRUE(named->Send(L"s", L"sent", L"v")) << "a held bus still delivers at once";
    EXPECT_EQ(journal.Trace(), (Trace{L"first:sent"}));

    // A stopped factory still hands out buses. `named` is still held, so its address cannot be
    // reused and the comparison below is meaningful. The fixture's own Stop must let go of this
    // new bus as well, or the final count would be off.
    CountedRef<IMsgBus> renewed = Bus(L"events");
    EXPECT_NE(renewed.Get(), named.Get());
    renewed->Send(L"s", L"renewed", L"v");
    // The one entry is \"sent\" from above; the old bus's subscription did not carry over to the
    // new bus.
    EXPECT_EQ(journal.Size(), 1u) << "the new bus has no subscribers";
}

// A bus may outlive its factory's container: once the factory has stopped, a post must not reach
// the container, which may be gone.
TEST_F(MsgBusTest, ABusThatOutlivesItsContainerNoLongerPosts) {
    // Allocated by hand so that it can be deleted while the bus is still in use.
    auto* container = new PumpContainer();
    factory->SetContainer(container);
    CountedRef<IMsgBus> bus = Bus(L"events");
    Subscribe(bus.Get(), first);

    EXPECT_TRUE(bus->Post(L"s", L"k", L"v")) << "a factory with a container needs no notifier";
    EXPECT_EQ(container->wakes, 1);
    EXPECT_TRUE(container->wake.IsSet());
    EXPECT_EQ(notifier.calls, 0);

    factory->Stop();
    EXPECT_FALSE(bus->Post(L"s", L"k", L"v"));
    EXPECT_EQ(container->wakes, 1);
    delete container;
    // The container's memory is freed by now, so Post has to refuse before it touches the
    // container.
    EXPECT_FALSE(bus->Post(L"s", L"k", L"v"));
    factory->Pump();
    EXPECT_EQ(journal.Size(), 0u);
}

// The pump thread empties the whole queue once woken: one wake per batch is enough.
TEST_F(MsgBusTest, APostWakesTheContainerWhenItStartsABatch) {
    PumpContainer container;
    factory->SetContainer(&container);
    // With both a container and a notifier set, the container is the one that is told.
    factory->SetNotifier(&notifier);
    CountedRef<IMsgBus> bus = Bus();
    Subscribe(bus.Get(), first);

    for (const wchar_t* key : {L"1", L"2", L"3"}) {
        EXPECT_TRUE(bus->Post(nullptr, key, nullptr));
    }
    // The first post found the queue empty and woke the container; the second and third joined a
    // batch that was already announced.
    EXPECT_EQ(container.wakes, 1);
    factory->Pump();
    EXPECT_TRUE(bus->Post(nullptr, L"4", nullptr));
    EXPECT_EQ(container.wakes, 2);
    factory->Pump();
    EXPECT_EQ(journal.Trace(), (Trace{L"first:1", L"first:2", L"first:3", L"first:4"}));
    EXPECT_EQ(notifier.calls, 0) << "the container's pump thread does the pumping";
    // The container is a local and is destroyed before TearDown runs, so the factory must let go
    // of it here.
    factory->Stop();
}

TEST_F(MsgBusTest, QueuedMessagesHoldTheirBusAndBusesHoldTheirFactory) {
    factory->SetNotifier(&notifier);
    CountedRef<IMsgBus> bus = Bus();
    EXPECT_EQ(factory->refCount, 2);
    ASSERT_TRUE(bus->Post(L"s", L"k", L"v"));
    EXPECT_EQ(bus->refCount, 2);

    // Release gives up the pointer without dropping its reference, and DropRef then drops it,
    // taking the count from 2 to 1. From here on `factory` is empty and only the bus keeps `kept`
    // alive.
    MsgBusFactory* kept = factory.Release();
    DropRef(kept);
    EXPECT_EQ(kept->refCount, 1) << "the bus is the factory's only holder now, and both still work";
    Subscribe(bus.Get(), first);
    kept->Pump();
    EXPECT_EQ(journal.Trace(), (Trace{L"first:k"}));
    EXPECT_EQ(bus->refCount, 1);

    // TearDown needs `factory` again. Reset adopts a reference without adding one, so it has to be
    // taken first, while the bus still keeps the object alive.
    TakeRef(kept);
    factory.Reset(kept);
}

TEST_F(MsgBusTest, TheWindowSlotsRefuseAndDeliverNothing) {
    factory->SetNotifier(&notifier);
    CountedRef<IMsgBus> bus = Bus(L"events");
    Subscribe(bus.Get(), first);
    EXPECT_FALSE(bus->PostToWindow(L"s", L"k", L"v"));
    EXPECT_FALSE(bus->SendToWindow(L"s", L"k", L"v"));
    factory->Pump();
    EXPECT_EQ(journal.Size(), 0u);
    EXPECT_EQ(notifier.calls, 0);
    // The factory's reference and the caller's; a queued message would have made it 3.
    EXPECT_EQ(bus->refCount, 2) << "nothing was left holding the bus";
}

// A subscription made during a delivery hears the next message; one ended during a delivery and
// not yet called is passed over.
TEST_F(MsgBusTest, SubscriptionsChangedDuringADeliveryTakeEffectAtOnce) {
    CountedRef<IMsgBus> bus = Bus();
    // Second is subscribed before first, so first is called earlier and its hook can end second's
    // subscription before second's turn comes.
    Subscribe(bus.Get(), second);
    first.hook = [&](const wchar_t* key) {
        if (std::wstring(key) == L"1") {
            EXPECT_TRUE(bus->Unsubscribe(second.Cookie()));
            EXPECT_TRUE(bus->Subscribe(&third, nullptr));
        }
    };
    Subscribe(bus.Get(), first);

    bus->Send(nullptr, L"1", nullptr);
    bus->Send(nullptr, L"2", nullptr);
    // Third joined during message 1 and does not hear it. For message 2 it is the newest and so
    // comes before first.
    EXPECT_EQ(journal.Trace(), (Trace{L"first:1", L"third:2", L"first:2"}));
}

// Runs on a thread of its own: waiting for its own delivery would never end.
TEST_F(MsgBusTest, AListenerMayUnsubscribeItselfDuringItsDelivery) {
    CountedRef<IMsgBus> bus = Bus();
    Subscribe(bus.Get(), second);
    first.hook = [&](const wchar_t*) { EXPECT_TRUE(bus->Unsubscribe(first.Cookie())); };
    // Being the newest, first is called before second, so the trace also shows that leaving in
    // mid-delivery does not cut second off from message 1.
    Subscribe(bus.Get(), first);

    TestThread sender([&] {
        bus->Send(nullptr, L"1", nullptr);
        bus->Send(nullptr, L"2", nullptr);
    });
    sender.Join();
    EXPECT_EQ(journal.Trace(), (Trace{L"first:1", L"second:1", L"second:2"}));
}

TEST_F(MsgBusTest, AListenerMaySendOnTheBusItIsHearing) {
    CountedRef<IMsgBus> bus = Bus(L"events");
    Subscribe(bus.Get(), second);
    first.hook = [&](const wchar_t* key) {
        // Without this check the inner message would trigger another send, and so on without end.
        if (std::wstring(key) == L"outer") {
            EXPECT_TRUE(bus->Send(nullptr, L"inner", nullptr));
        }
    };
    Subscribe(bus.Get(), first);

    bus->Send(nullptr, L"outer", nullptr);
    // The inner send runs to its end inside first's call, so second hears \"inner\" before
    // \"outer\".
    EXPECT_EQ(journal.Trace(), (Trace{L"first:outer", L"first:inner", L"second:inner", L"second:outer"}));
}

TEST_F(MsgBusTest, AThrowingListenerDoesNotKeepTheMessageFromTheOthers) {
    CountedRef<IMsgBus> bus = Bus();
    Subscribe(bus.Get(), first);
    // An int is not derived from std::exception, so a handler for that type alone would miss it.
    // Second sits in the middle of the order: third is called before the throw and first after it.
    second.hook = [](const wchar_t*) { throw 42; };
    Subscribe(bus.Get(), second);
    Subscribe(bus.Get(), third);

    EXPECT_TRUE(bus->Send(nullptr, L"k", nullptr));
    EXPECT_EQ(journal.Trace(), (Trace{L"third:k", L"second:k", L"first:k"}));
}

// The notifier is called with no lock of the factory held: a host may pump right there. Runs on a
// thread of its own so that a held lock would end the test instead of hanging it.
TEST_F(MsgBusTest, TheNotifierRunsInThePostingThreadWithoutTheFactoryLock) {
    CountedRef<IMsgBus> bus = Bus(L"events");
    Subscribe(bus.Get(), first);
    // Runs inside Post. Pump finds the message here, so it must be queued before the notifier is
    // called.
    notifier.hook = [&] {
        factory->Pump();
        CountedRef<IMsgBus> same(factory->GetBus(L"events"));
        EXPECT_EQ(same.Get(), bus.Get());
    };
    factory->SetNotifier(&notifier);

    TestThread poster([&] { EXPECT_TRUE(bus->Post(L"s", L"k", L"v")); });
    poster.Join();
    const std::vector<Heard> heard = journal.Entries();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].thread, poster.Id());
    EXPECT_EQ(notifier.lastThread, poster.Id());
}

// The container's pump thread as the factory sees it: woken by posts, pumping until told to end.
class PumpThread {
public:
    // Members are initialised in the order of their declaration, so the thread may already run
    // before container_ is bound. The lambda therefore uses the constructor's parameter and not
    // the member.
    PumpThread(MsgBusFactory* factory, PumpContainer& container)
        : thread_([this, factory, &container] {
              while (!done_) {
                  container.wake.Wait();
                  factory->Pump();
              }
          }),
          container_(container) {}
    ~PumpThread() {
        // The flag is set before the wake, so the thread, once woken, pumps a last time and then
        // leaves the loop. In the opposite order it could see the old flag and go back to waiting.
        done_ = true;
        container_.wake.Set();
        thread_.Join();
    }
    DWORD Id() const { return thread_.Id(); }

private:
    // Declared before thread_ because the new thread reads it straight away.
    std::atomic<bool> done_{false};
    TestThread thread_;
    PumpContainer& container_;
};

TEST_F(MsgBusTest, ManyThreadsPostWhileAnotherPumps) {
    constexpr int Posters = 8;
    constexpr int PostsEach = 500;
    PumpContainer container;
    factory->SetContainer(&container);
    CountedRef<IMsgBus> bus = Bus(L"events");
    Subscribe(bus.Get(), first);
    {
        // The inner scope ends the pump thread before Stop is called and before the container goes
        // away.
        PumpThread pump(factory.Get(), container);
        std::vector<std::unique_ptr<TestThread>> posters;
        for (int p = 0; p < Posters; ++p) {
            posters.push_back(std::make_unique<TestThread>([&bus, p] {
                for (int i = 0; i < PostsEach; ++i) {
                    EXPECT_TRUE(bus->Post(nullptr, std::to_wstring(p).c_str(), std::to_wstring(i).c_str()));
                }
            }));
        }
        // Destroying the thread objects waits for the threads to finish, so all 8 * 500 = 4000
        // posts have been made after this line.
        posters.clear();
        EXPECT_TRUE(Eventually([&] { return journal.Size() == Posters * PostsEach; }));

        // Each poster's messages arrive once each, in the order it posted them.
        std::vector<int> next(Posters, 0);
        for (const Heard& heard : journal.Entries()) {
            const int p = std::stoi(*heard.key);
            // The key is the poster's number and the value its running count. Posters may
            // interleave freely, but within one poster a lost, repeated or reordered message
            // breaks the sequence.
            EXPECT_EQ(std::stoi(*heard.value), next[p]++);
            EXPECT_EQ(heard.thread, pump.Id());
        }
        // Only a lower bound holds: how many posts share one wake depends on timing.
        EXPECT_GE(container.wakes, 1);
    }
    factory->Stop();
}

// Posts racing with Stop: every post that starts after Stop has returned fails and reaches no
// container; nothing posted before is delivered later or left holding the bus.
TEST_F(MsgBusTest, StopWhilePostingEndsEveryLaterPost) {
    constexpr int Posters = 6;
    PumpContainer container;
    factory->SetContainer(&container);
    CountedRef<IMsgBus> bus = Bus();
    Subscribe(bus.Get(), first);
    std::atomic<bool> stopped{false};
    std::atomic<int> accepted{0};
    std::atomic<int> triesAfterStop{0};
    {
        PumpThread pump(factory.Get(), container);
        std::vector<std::unique_ptr<TestThread>> posters;
        for (int p = 0; p < Posters; ++p) {
            posters.push_back(std::make_unique<TestThread>([&] {
                for (int after = 0; after < 200;) {
                    // Read before the post. `stopped` is set only after Stop has returned, so true
                    // means that this post starts after Stop. A post that overlaps Stop sees false
                    // and may go either way.
                    const bool afterStop = stopped;
                    const bool posted = bus->Post(L"s", L"k", L"v");
                    if (afterStop) {
                        EXPECT_FALSE(posted);
                        // Only tries made after Stop count towards the 200, so the posters keep
                        // running until `stopped` is set.
                        ++after;
                        ++triesAfterStop;
                    } else if (posted) {
                        ++accepted;
                    }
                }
            }));
        }
        EXPECT_TRUE(Eventually([&] { return accepted > 500; }));
        factory->Stop();
        // Read after Stop has returned. Posts may still be in progress in other threads, and none
        // of them may wake the container from now on.
        const int wakesAtStop = container.wakes;
        stopped = true;
        posters.clear();
        EXPECT_EQ(triesAfterStop, Posters * 200);
        EXPECT_EQ(container.wakes, wakesAtStop) << "a post after Stop reached the container";
    }
    // The pump thread has ended with the scope above, so the journal no longer changes by itself.
    const size_t heard = journal.Size();
    // Fewer may be heard than were accepted, because Stop discards what is still queued.
    EXPECT_LE(heard, static_cast<size_t>(accepted.load()));
    factory->Pump();
    EXPECT_EQ(journal.Size(), heard) << "a message outlived Stop";
    EXPECT_EQ(bus->refCount, 1);
}

// A listener blocked in another thread's delivery: Unsubscribe returns only after that call ends.
TEST_F(MsgBusTest, UnsubscribeWaitsForAnotherThreadsDeliveryToEnd) {
    CountedRef<IMsgBus> bus = Bus();
    TestEvent entered;
    TestEvent release;
    std::atomic<bool> callEnded{false};
    first.hook = [&](const wchar_t* key) {
        // Only this message blocks; the probes sent further down must pass straight through.
        if (std::wstring(key) == L"block") {
            entered.Set();
            EXPECT_TRUE(release.Wait());
            callEnded = true;
        }
    };
    Subscribe(bus.Get(), first);

    TestThread sender([&] { bus->Send(nullptr, L"block", nullptr); });
    ASSERT_TRUE(entered.Wait());
    std::atomic<bool> returned{false};
    bool endedBeforeReturn = false;
    TestThread unsubscriber([&] {
        EXPECT_TRUE(bus->Unsubscribe(first.Cookie()));
        // Taken right after Unsubscribe returns: if it had not waited for the blocked call, this
        // would still be false. A plain bool is enough because it is read only after the join.
        endedBeforeReturn = callEnded;
        returned = true;
    });
    // Once probes stop reaching the listener its subscription is gone, and Unsubscribe must be
    // waiting for the blocked call.
    EXPECT_TRUE(Eventually([&] {
        // Cleared before each probe, so a size of 0 means that this probe reached nobody. The
        // sends also have to get through while the other delivery is still blocked.
        journal.Clear();
        bus->Send(nullptr, L"probe", nullptr);
        return journal.Size() == 0;
    }));
    EXPECT_FALSE(returned);
    release.Set();
    unsubscriber.Join();
    sender.Join();
    EXPECT_TRUE(endedBeforeReturn);
}

// The owner frees a listener as soon as Unsubscribe returns; a broadcast that copied the
// subscription before must not call it afterwards.
TEST_F(MsgBusTest, ADeliveryUnderWayPassesOverASubscriptionEndedMeanwhile) {
    CountedRef<IMsgBus> bus = Bus();
    std::atomic<bool> freed{false};
    second.hook = [&](const wchar_t*) { EXPECT_FALSE(freed) << "called after Unsubscribe returned"; };
    // Subscribed first and therefore called last: its turn is still to come while the other
    // listener blocks the delivery.
    Subscribe(bus.Get(), second);
    TestEvent entered;
    TestEvent release;
    first.hook = [&](const wchar_t*) {
        entered.Set();
        EXPECT_TRUE(release.Wait());
    };
    Subscribe(bus.Get(), first);

    TestThread sender([&] { bus->Send(nullptr, L"k", nullptr); });
    ASSERT_TRUE(entered.Wait());
    // Returns although the delivery is still under way, because this listener itself is not being
    // called.
    EXPECT_TRUE(bus->Unsubscribe(second.Cookie()));
    freed = true;
    release.Set();
    sender.Join();
    EXPECT_EQ(journal.Trace(), (Trace{L"first:k"}));
}

// Senders and pumpers against listeners that keep leaving and coming back: no listener is called
// between the return of its Unsubscribe and its next Subscribe.
TEST_F(MsgBusTest, NoCallReachesAListenerBetweenUnsubscribeAndItsNextSubscribe) {
    constexpr int Churners = 4;
    constexpr int Rounds = 300;
    // Calls made for each round a churner ends. Callers that ran freely took the processor from
    // the churners: starved, the test took minutes instead of milliseconds.
    constexpr int CallsPerRound = 4;
    factory->SetNotifier(&notifier);
    CountedRef<IMsgBus> bus = Bus(L"events");

    struct Churned : IMsgListener {
        std::atomic<bool> away{true};
        std::atomic<int> strayCalls{0};
        int32_t OnMessage(const wchar_t*, const wchar_t*, const wchar_t*) override {
            if (away) {
                ++strayCalls;
            }
            return 0;
        }
    };
    // Churned holds atomics and cannot be copied or moved, so the vector is created at its final
    // size and does not grow.
    std::vector<Churned> listeners(Churners);
    std::atomic<bool> done{false};
    // Set when a churner has just unsubscribed: the moment a stray call would land.
    TestEvent sendTurn(false), postTurn(false);
    // Makes up to four calls, then waits for the next turn. `done` is checked inside the batch
    // too, so the end does not have to wait for a full batch.
    const auto callsPaced = [&done](TestEvent& turn, const std::function<void()>& call) {
        while (!done) {
            for (int i = 0; i < CallsPerRound && !done; ++i) {
                call();
            }
            turn.Wait();
        }
    };
    {
        TestThread sender([&] { callsPaced(sendTurn, [&] { bus->Send(nullptr, L"sent", nullptr); }); });
        TestThread poster([&] {
            callsPaced(postTurn, [&] {
                bus->Post(nullptr, L"posted", nullptr);
                factory->Pump();
            });
        });
        std::vector<std::unique_ptr<TestThread>> churners;
        for (Churned& listener : listeners) {
            churners.push_back(std::make_unique<TestThread>([&bus, &listener, &sendTurn, &postTurn] {
                uintptr_t cookie = 0;
                for (int round = 0; round < Rounds; ++round) {
                    // Cleared before Subscribe because a call may arrive before Subscribe has even
                    // returned. For the same reason it is set again only once Unsubscribe has
                    // returned.
                    listener.away = false;
                    ASSERT_TRUE(bus->Subscribe(&listener, &cookie));
                    // Offers the processor to another ready thread, giving calls a chance to land
                    // while the listener is subscribed.
                    Sleep(0);
                    ASSERT_TRUE(bus->Unsubscribe(cookie));
                    listener.away = true;
                    sendTurn.Set();
                    postTurn.Set();
                }
            }));
        }
        churners.clear();
        // Set before the two events, so a caller woken from its wait sees it and leaves instead of
        // starting another round.
        done = true;
        sendTurn.Set();
        postTurn.Set();
    }
    for (Churned& listener : listeners) {
        EXPECT_EQ(listener.strayCalls, 0);
    }
}

}  // namespace
