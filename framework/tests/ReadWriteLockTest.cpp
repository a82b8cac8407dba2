// The test's own thread never makes a call that may wait: such calls run on a Worker, and the test
// waits for them with a bound, so a lock that never lets a thread in fails the test instead of
// hanging it. What a state admits is probed from a fresh thread with calls that do not wait.
#include "ReadWriteLock.h"

#include "TestThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Far beyond any honest wait, even a starved one; only a stuck lock reaches it.
constexpr auto kBound = std::chrono::milliseconds(TestWaitMs);

// A one-shot flag that threads wait for with a bound.
class Flag
{
public:
    void Set()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool IsSet()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return set_;
    }
    // True when the flag was set within the bound.
    bool Wait()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, kBound, [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Runs a body on its own thread.
class Worker
{
public:
    explicit Worker(std::function<void()> body)
        : thread_([this, body] {
              body();
              done_.Set();
          })
    {
    }
    ~Worker()
    {
        if (Finish())
            return;
        // Joining would hang and detaching would leave the thread on a lock that is about to go.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "%s: a worker thread is stuck in the lock; ending the test run\n",
                     test ? test->name() : "?");
        std::fflush(stderr);
        std::_Exit(1);
    }
    // True when the body has ended within the bound.
    bool Finish()
    {
        if (!thread_.joinable())
            return true;
        if (!done_.Wait())
            return false;
        thread_.join();
        return true;
    }

private:
    Flag done_;
    std::thread thread_;
};

// Gives a worker time to reach its wait inside the lock. The assertions hold whether or not it got
// there; the pause only makes the tested interleaving the likely one.
void LetWorkerReachTheLock()
{
    std::this_thread::sleep_for(50ms);
}

bool OnFreshThread(const std::function<bool()>& call)
{
    bool result = false;
    std::thread([&] { result = call(); }).join();
    return result;
}

// Would another thread get the side now, without waiting?
bool OthersCanRead(ReadWriteLock& lock)
{
    return OnFreshThread([&] { return lock.LockRead(false) && lock.UnlockRead(); });
}

bool OthersCanWrite(ReadWriteLock& lock)
{
    return OnFreshThread([&] { return lock.LockWrite(false) && lock.UnlockWrite(); });
}

}  // namespace

TEST(ReadWriteLock, ReadersShareTheLock)
{
    ReadWriteLock lock;
    std::atomic<int> reading{0};
    Flag leave;
    const auto reader = [&] {
        ASSERT_TRUE(lock.LockRead(true));
        ++reading;
        leave.Wait();
        EXPECT_TRUE(lock.UnlockRead());
    };
    {
        Worker first(reader), second(reader), third(reader);
        EXPECT_TRUE(Eventually([&] { return reading == 3; }));
        EXPECT_TRUE(OthersCanRead(lock));
        EXPECT_FALSE(OthersCanWrite(lock));
        leave.Set();
    }
    EXPECT_TRUE(OthersCanWrite(lock));
}

TEST(ReadWriteLock, CallsWithoutWaitRefuseWhenTheyWouldWait)
{
    struct Case
    {
        bool holderWrites;
        bool canRead;
        bool canWrite;
    };
    for (const Case test : {Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(test.holderWrites ? "write-held" : "read-held");
        ReadWriteLock lock;
        ASSERT_TRUE(test.holderWrites ? lock.LockWrite(false) : lock.LockRead(false));
        EXPECT_EQ(OthersCanRead(lock), test.canRead);
        EXPECT_EQ(OthersCanWrite(lock), test.canWrite);
        EXPECT_TRUE(lock.Unlock(!test.holderWrites));
        EXPECT_TRUE(OthersCanWrite(lock));
    }
}

TEST(ReadWriteLock, WaitersEnterOnlyAfterTheWriterLeaves)
{
    ReadWriteLock lock;
    ASSERT_TRUE(lock.LockWrite(false));
    std::atomic<bool> writerLeft{false};
    const auto enter = [&](bool read) {
        return [&, read] {
            ASSERT_TRUE(read ? lock.LockRead(true) : lock.LockWrite(true));
            EXPECT_TRUE(writerLeft);
            EXPECT_TRUE(lock.Unlock(read));
        };
    };
    Worker reader(enter(true)), writer(enter(false));
    LetWorkerReachTheLock();
    writerLeft = true;
    EXPECT_TRUE(lock.UnlockWrite());
    EXPECT_TRUE(reader.Finish());
    EXPECT_TRUE(writer.Finish());
}

TEST(ReadWriteLock, WriterReentersAndReads)
{
    ReadWriteLock lock;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lock.LockWrite(false));

    ASSERT_TRUE(lock.LockRead(false));
    EXPECT_TRUE(lock.UnlockRead());
    EXPECT_FALSE(OthersCanRead(lock)) << "a nested read hold ended the write side";

    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(lock.UnlockWrite());
        EXPECT_FALSE(OthersCanRead(lock)) << "write side ended after " << i + 1 << " of 3 releases";
    }
    EXPECT_TRUE(lock.UnlockWrite());
    EXPECT_TRUE(OthersCanWrite(lock));
}

// Released in the other order, the writer's nested read hold outlives its write side.
TEST(ReadWriteLock, WriterKeepsItsNestedReadAfterTheWriteSideEnds)
{
    ReadWriteLock lock;
    ASSERT_TRUE(lock.LockWrite(false));
    ASSERT_TRUE(lock.LockRead(false));
    EXPECT_TRUE(lock.UnlockWrite());
    EXPECT_TRUE(OthersCanRead(lock));
    EXPECT_FALSE(OthersCanWrite(lock));
    EXPECT_TRUE(lock.UnlockRead());
    EXPECT_TRUE(OthersCanWrite(lock));
}

TEST(ReadWriteLock, ReleasingAHoldNotOwnedChangesNothing)
{
    ReadWriteLock lock;
    EXPECT_FALSE(lock.UnlockRead());
    EXPECT_FALSE(lock.UnlockWrite());

    ASSERT_TRUE(lock.LockWrite(false));
    EXPECT_FALSE(OnFreshThread([&] { return lock.UnlockWrite(); }));
    EXPECT_FALSE(lock.UnlockRead());
    EXPECT_FALSE(OthersCanRead(lock));
    EXPECT_TRUE(lock.UnlockWrite());

    ASSERT_TRUE(lock.LockRead(false));
    EXPECT_FALSE(OnFreshThread([&] { return lock.UnlockRead(); }));
    EXPECT_FALSE(OthersCanWrite(lock));
    EXPECT_TRUE(lock.UnlockRead());
    EXPECT_FALSE(lock.UnlockRead());
    EXPECT_TRUE(OthersCanWrite(lock));
}

// A reader cannot wait for the write side: it would wait for its own hold to end.
TEST(ReadWriteLock, ReaderCannotTakeTheWriteSide)
{
    ReadWriteLock lock;
    ASSERT_TRUE(lock.LockRead(false));
    EXPECT_FALSE(lock.LockWrite(true));
    EXPECT_TRUE(lock.UnlockRead());
    EXPECT_TRUE(OthersCanWrite(lock));
}

TEST(ReadWriteLock, WaitingWriterHoldsBackNewReadersButNotCurrentOnes)
{
    ReadWriteLock lock;
    ASSERT_TRUE(lock.LockRead(false));

    Flag writing, leave;
    std::atomic<bool> writerLeft{false};
    Worker writer([&] {
        ASSERT_TRUE(lock.LockWrite(true));
        writing.Set();
        leave.Wait();
        writerLeft = true;
        EXPECT_TRUE(lock.UnlockWrite());
    });
    ASSERT_TRUE(Eventually([&] { return !OthersCanRead(lock); })) << "the writer never queued";

    // The reader that the writer waits for goes on reading.
    ASSERT_TRUE(lock.LockRead(false));

    Worker lateReader([&] {
        ASSERT_TRUE(lock.LockRead(true));
        EXPECT_TRUE(writerLeft);
        EXPECT_TRUE(lock.UnlockRead());
    });
    LetWorkerReachTheLock();

    EXPECT_TRUE(lock.UnlockRead());
    EXPECT_FALSE(writing.IsSet()) << "the writer entered while a read hold remained";
    EXPECT_TRUE(lock.UnlockRead());
    ASSERT_TRUE(writing.Wait());
    EXPECT_FALSE(OthersCanRead(lock));

    leave.Set();
    EXPECT_TRUE(writer.Finish());
    EXPECT_TRUE(lateReader.Finish());
    EXPECT_TRUE(OthersCanWrite(lock));
}

TEST(ReadWriteGuard, HoldsItsSideForItsScope)
{
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "write");
        ReadWriteLock lock;
        {
            ReadWriteGuard guard(&lock, read, true, true);
            EXPECT_TRUE(guard.IsHeld());
            EXPECT_EQ(OthersCanRead(lock), read);
            EXPECT_FALSE(OthersCanWrite(lock));
        }
        EXPECT_TRUE(OthersCanWrite(lock));
    }
}

// The way a reader moves to the write side: release, then take.
TEST(ReadWriteGuard, TakesItsSideOnlyWhenAsked)
{
    ReadWriteLock lock;
    ReadWriteGuard reading(&lock, true, true, true);
    ReadWriteGuard writing(&lock, false, true, false);
    EXPECT_FALSE(writing.IsHeld());

    EXPECT_TRUE(reading.Unlock());
    EXPECT_FALSE(reading.IsHeld());
    EXPECT_TRUE(writing.Lock());
    EXPECT_TRUE(writing.IsHeld());
    EXPECT_FALSE(OthersCanRead(lock));
}

TEST(ReadWriteGuard, ThrowsLockErrorWhenItCannotLock)
{
    const auto thrown = [](ReadWriteLock* lock, bool read) {
        try {
            ReadWriteGuard guard(lock, read, true, true);
        } catch (const wchar_t* text) {
            return std::wstring(text);
        }
        return std::wstring(L"<nothing thrown>");
    };
    EXPECT_EQ(thrown(nullptr, true), L"Lock error");
    EXPECT_EQ(thrown(nullptr, false), L"Lock error");

    ReadWriteLock lock;
    ReadWriteGuard reading(&lock, true, true, true);
    EXPECT_EQ(thrown(&lock, false), L"Lock error");
}

TEST(ReadWriteGuard, DowngradeLetsWaitingReadersIn)
{
    ReadWriteLock lock;
    {
        ReadWriteGuard guard(&lock, false, true, true);
        Flag entered, leave;
        Worker reader([&] {
            ASSERT_TRUE(lock.LockRead(true));
            entered.Set();
            leave.Wait();
            EXPECT_TRUE(lock.UnlockRead());
        });
        LetWorkerReachTheLock();
        EXPECT_FALSE(entered.IsSet());

        ASSERT_TRUE(guard.Downgrade());
        EXPECT_FALSE(guard.IsWriteMode());
        EXPECT_TRUE(entered.Wait()) << "the reader was not let in beside the downgraded thread";
        EXPECT_FALSE(OthersCanWrite(lock));
        leave.Set();
        EXPECT_TRUE(reader.Finish());
        EXPECT_FALSE(OthersCanWrite(lock)) << "the downgraded hold was lost";
    }
    EXPECT_TRUE(OthersCanWrite(lock));
}

TEST(ReadWriteGuard, DowngradeOnlyFromTheSoleWriteHold)
{
    ReadWriteLock lock;
    {
        ReadWriteGuard reading(&lock, true, true, true);
        EXPECT_FALSE(reading.Downgrade());
    }
    {
        ReadWriteGuard idle(&lock, false, true, false);
        EXPECT_FALSE(idle.Downgrade());
    }
    for (const bool nestedRead : {false, true}) {
        SCOPED_TRACE(nestedRead ? "writer also reads" : "writer re-entered");
        ReadWriteGuard writing(&lock, false, true, true);
        ASSERT_TRUE(nestedRead ? lock.LockRead(false) : lock.LockWrite(false));
        EXPECT_FALSE(writing.Downgrade());
        EXPECT_TRUE(writing.IsWriteMode());
        EXPECT_FALSE(OthersCanRead(lock));
        EXPECT_TRUE(lock.Unlock(nestedRead));
    }
    EXPECT_TRUE(OthersCanWrite(lock));
}
