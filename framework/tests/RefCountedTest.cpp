/*
 * Checks two kinds of ownership: a reference count whose drop to zero destroys the object, and a
 * holder that deletes the one object it has. Probe reports its destructor through an int of the
 * test, so the result can still be read once the object is gone. The count tests read refCount
 * directly between calls, while the OwnedRef tests go by TextString::live, which must be back at 0
 * after each of them.
 */
#include "CountedRef.h"
#include "OwnedRef.h"
#include "RefCounted.h"
#include "TestDoubles.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// A counted object that reports its destruction.
class Probe final : public RefCounted<LoadedModuleDllStub> {
public:
    // The int must outlive the probe, because the destructor writes to it.
    explicit Probe(int* destructions) : destructions_(destructions) {}
    ~Probe() override { ++*destructions_; }

private:
    int* destructions_;
};

TEST(RefCounted, StartsAtOneAndTheDropToZeroDestroys) {
    int destructions = 0;
    Probe* probe = new Probe(&destructions);
    EXPECT_EQ(probe->refCount, 1);
    TakeRef(probe);
    EXPECT_EQ(probe->refCount, 2);
    EXPECT_FALSE(DropRef(probe));
    EXPECT_EQ(destructions, 0);
    EXPECT_TRUE(DropRef(probe));
    EXPECT_EQ(destructions, 1);
}

TEST(RefCounted, NullIsIgnored) {
    TakeRef(nullptr);
    EXPECT_FALSE(DropRef(nullptr));
}

TEST(RefCounted, CheckThrowsMinusOneWhileReferencesRemain) {
    struct Case {
        long count;
        bool throws;
    };
    // One remaining reference is enough to throw; 0 and the negative count pass.
    for (const Case& c : {Case{2, true}, Case{1, true}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.count);
        LoadedModuleDllStub object;
        object.refCount = c.count;
        if (!c.throws) {
            EXPECT_NO_THROW(CheckNoReferencesLeft(object));
            EXPECT_TRUE(MayDestroy(object));
            continue;
        }
        try {
            CheckNoReferencesLeft(object);
            ADD_FAILURE() << "no exception";
        } catch (int code) {
            EXPECT_EQ(code, -1);
        }
        EXPECT_FALSE(MayDestroy(object));
    }
}

// Without the memory bit slot 0 runs the destructors and leaves the memory to the caller.
TEST(RefCounted, DestroyWithoutTheMemoryBitOnlyDestructs) {
    int destructions = 0;
    alignas(Probe) unsigned char storage[sizeof(Probe)];
    Probe* probe = new (storage) Probe(&destructions);
    // A new probe counts 1, and CheckNoReferencesLeft accepts an object only from 0 down.
    probe->refCount = 0;
    probe->Destroy(0);
    EXPECT_EQ(destructions, 1);
}

TEST(CountedRef, DropsItsReferenceOnResetAndDestruction) {
    int destructions = 0;
    Probe* probe = new Probe(&destructions);
    TakeRef(probe);
    {
        CountedRef<Probe> first(probe);
        CountedRef<Probe> second(std::move(first));
        EXPECT_EQ(first.Get(), nullptr);
        second.Reset();
        // TakeRef raised the count to 2 and the holder adopted one of these without adding its
        // own, so a single Reset leaves 1.
        EXPECT_EQ(probe->refCount, 1);
        // Hands over the last reference, so the end of the scope destroys the probe.
        second.Reset(probe);
    }
    EXPECT_EQ(destructions, 1);
}

class OwnedRefTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(TextString::live, 0); }
};

TEST_F(OwnedRefTest, AssignDeletesTheObjectHeldSoFar) {
    OwnedRef<IMarkupString> held(new TextString(L"first"));
    held.Assign(new TextString(L"second"));
    EXPECT_EQ(TextString::live, 1);
    EXPECT_STREQ(held->GetString(), L"second");
    held.Assign(held.Get());  // the same object again is kept, not deleted
    EXPECT_EQ(TextString::live, 1);
    EXPECT_STREQ(held->GetString(), L"second");
    held.Assign(nullptr);
    EXPECT_EQ(TextString::live, 0);
    held.Assign(nullptr);
}

TEST_F(OwnedRefTest, TheHolderDeletesWhatItHoldsUnlessReleased) {
    { OwnedRef<IMarkupString> held(new TextString(L"text")); }
    EXPECT_EQ(TextString::live, 0);

    IMarkupString* kept = nullptr;
    {
        OwnedRef<IMarkupString> held(new TextString(L"text"));
        kept = held.Release();
    }
    EXPECT_EQ(TextString::live, 1);
    // After Release the holder no longer deletes the object; without this call TearDown would find
    // live at 1.
    kept->Destroy(DestroyFreesMemory);
}

}  // namespace
