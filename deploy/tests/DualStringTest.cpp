// The string holder and the scope holders. Run once under ANSI code page 1252 and once under 936.
#include "DualString.h"
#include "IMarkup.h"
#include "ScopedHolders.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// A getter's result as a document hands it out; counts the live ones.
class TextResult final : public IMarkupString {
public:
    // Shared by the whole test program: TearDown expects 0, so a string left behind by one test
    // also fails the later tests of the fixture.
    inline static int live = 0;

    explicit TextResult(const wchar_t* text) : text_(text) { ++live; }
    // Takes one off the count whatever the flags say, but frees the object only when the
    // DestroyFreesMemory bit is set. No member may be used after delete this.
    void Destroy(uint32_t flags) override {
        --live;
        if (flags & DestroyFreesMemory) {
            delete this;
        }
    }
    const wchar_t* GetString() override { return text_.c_str(); }
    int32_t GetLength() override { return static_cast<int32_t>(text_.size()); }

private:
    ~TextResult() = default;
    std::wstring text_;
};

class DualStringTest : public testing::Test {
protected:
    // Runs after the test body has returned and its local holders are gone, so a string still
    // counted here was released by nobody.
    void TearDown() override { EXPECT_EQ(TextResult::live, 0) << "an attached string was not deleted"; }
};

TEST_F(DualStringTest, EmptyAssignmentsLeaveTheHolderEmpty) {
    struct Case {
        const char* what;
        int (*assign)(DualString&);
    };
    const Case cases[] = {
        {"null wide", [](DualString& s) { return s.AssignWide(nullptr); }},
        {"empty wide", [](DualString& s) { return s.AssignWide(L""); }},
        {"null narrow", [](DualString& s) { return s.AssignNarrow(nullptr); }},
        {"empty narrow", [](DualString& s) { return s.AssignNarrow(""); }},
        {"null attached", [](DualString& s) { s.AttachMarkupString(nullptr); return 0; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        DualString holder;
        // Gives the holder text first: on a fresh one, an assignment that did nothing at all would
        // pass the checks below.
        holder.AssignWide(L"before");
        EXPECT_EQ(test.assign(holder), 0);
        EXPECT_TRUE(holder.IsEmpty());
        // EXPECT_STREQ tells a null pointer from an empty string, so the getters of an empty
        // holder must return a real pointer.
        EXPECT_STREQ(holder.GetWide(), L"");
        EXPECT_STREQ(holder.GetNarrow(), "");
    }
    DualString fresh;
    EXPECT_TRUE(fresh.IsEmpty());
    EXPECT_STREQ(fresh.GetWide(), L"");
    EXPECT_STREQ(fresh.GetNarrow(), "");
}

TEST_F(DualStringTest, AssignmentsCopyTheText) {
    wchar_t wide[] = L"setup.bin";
    char narrow[] = "pkgs.xml";
    DualString a;
    DualString b;
    EXPECT_EQ(a.AssignWide(wide), 1);
    EXPECT_EQ(b.AssignNarrow(narrow), 1);
    // Changes the sources after the assignment: a holder that had kept the pointer would now show
    // "Xetup.bin". The converted forms are first asked for after this, so they must come from the
    // holder's own copy.
    wide[0] = L'X';
    narrow[0] = 'X';
    EXPECT_STREQ(a.GetWide(), L"setup.bin");
    EXPECT_STREQ(a.GetNarrow(), "setup.bin");
    EXPECT_STREQ(b.GetNarrow(), "pkgs.xml");
    EXPECT_STREQ(b.GetWide(), L"pkgs.xml");
}

TEST_F(DualStringTest, ConvertsOnceUntilTheNextAssignment) {
    DualString holder;
    holder.AssignNarrow("first");
    const wchar_t* once = holder.GetWide();
    EXPECT_STREQ(once, L"first");
    // Both sides are pointers, so this compares addresses and not text: the second call has to
    // hand back the buffer of the first.
    EXPECT_EQ(holder.GetWide(), once) << "converted a second time";
    holder.AssignNarrow("second");
    EXPECT_STREQ(holder.GetWide(), L"second");

    holder.AssignWide(L"third");
    const char* narrow = holder.GetNarrow();
    EXPECT_STREQ(narrow, "third");
    EXPECT_EQ(holder.GetNarrow(), narrow);
    holder.AssignWide(L"fourth");
    EXPECT_STREQ(holder.GetNarrow(), "fourth");
}

// The 8-bit form is the ANSI code page's: GBK under 936; under 1252 what it lacks becomes "?", never
// a look-alike (U+0100 would best-fit to "A").
TEST_F(DualStringTest, EightBitFormFollowsTheAnsiCodePage) {
    const UINT codePage = GetACP();
    ASSERT_TRUE(codePage == 1252 || codePage == 936) << codePage;
    const wchar_t chinese[] = L"\u4E2D\u6587.bin";
    DualString holder;
    holder.AssignWide(chinese);
    if (codePage == 936) {
        // Each of the two characters takes two bytes in GBK, so six wide characters become eight
        // bytes.
        EXPECT_STREQ(holder.GetNarrow(), "\xD6\xD0\xCE\xC4.bin");
        DualString back;
        back.AssignNarrow("\xD6\xD0\xCE\xC4.bin");
        EXPECT_STREQ(back.GetWide(), chinese);
        return;
    }
    EXPECT_STREQ(holder.GetNarrow(), "??.bin");
    holder.AssignWide(L"\u0100\u00E9");
    // U+0100 has no place in code page 1252, while U+00E9 is byte E9 there: replacing one
    // character must leave its neighbour alone.
    EXPECT_STREQ(holder.GetNarrow(), "?\xE9");
    DualString back;
    back.AssignNarrow("caf\xE9");
    EXPECT_STREQ(back.GetWide(), L"caf\u00E9");
}

TEST_F(DualStringTest, AttachedStringIsTheWideText) {
    DualString holder;
    // The holder takes ownership, so the test does not delete the string. The count of 1 after
    // both getters shows that converting leaves the attached string in place.
    holder.AttachMarkupString(new TextResult(L"Client"));
    EXPECT_FALSE(holder.IsEmpty());
    EXPECT_STREQ(holder.GetWide(), L"Client");
    EXPECT_STREQ(holder.GetNarrow(), "Client");
    EXPECT_EQ(TextResult::live, 1);

    // A holder that is not empty lets go of what it held first: the new string is always owned.
    holder.AttachMarkupString(new TextResult(L"Other"));
    EXPECT_EQ(TextResult::live, 1);
    EXPECT_STREQ(holder.GetNarrow(), "Other");
    // Plain text replaces the attached string, so the count falls to 0 and GetWide must convert
    // "plain" instead of reading the string that is gone.
    holder.AssignNarrow("plain");
    EXPECT_EQ(TextResult::live, 0);
    EXPECT_STREQ(holder.GetWide(), L"plain");

    holder.AttachMarkupString(new TextResult(L""));
    EXPECT_STREQ(holder.GetWide(), L"");
    EXPECT_STREQ(holder.GetNarrow(), "");
    holder.Clear();
    EXPECT_EQ(TextResult::live, 0);
    EXPECT_TRUE(holder.IsEmpty());

    {
        // The inner block ends the holder before the count is read, so its destructor has to do
        // the release.
        DualString scoped;
        scoped.AttachMarkupString(new TextResult(L"goes with the holder"));
    }
    EXPECT_EQ(TextResult::live, 0);
}

TEST_F(DualStringTest, ConversionStepsCountTheTerminator) {
    DualString holder;
    // Three characters and the terminator give 4. Empty text gives 0 and not 1, so 0 means that
    // nothing was converted, as it does for a null text or a null holder.
    EXPECT_EQ(DualString::ToNarrow(L"abc", &holder), 4);
    EXPECT_EQ(DualString::ToWide("abcd", &holder), 5);
    EXPECT_EQ(DualString::ToNarrow(nullptr, &holder), 0);
    EXPECT_EQ(DualString::ToNarrow(L"", &holder), 0);
    EXPECT_EQ(DualString::ToWide(nullptr, &holder), 0);
    EXPECT_EQ(DualString::ToWide("", &holder), 0);
    EXPECT_EQ(DualString::ToWide("abc", nullptr), 0);
    EXPECT_EQ(DualString::ToNarrow(L"abc", nullptr), 0);
}

TEST_F(DualStringTest, FormatJoinsPathsAndReturnsTheCapacity) {
    DualString holder;
    const wchar_t format[] = L"%s\\%s";
    const wchar_t folder[] = L"C:\\Program Files\\Merrow";
    // The result is the room set aside, not the length printed: 5 for the format, 1 for the
    // terminator, 23 for the folder and 8 for the file name make 37, while the text has 32
    // characters.
    EXPECT_EQ(holder.Format(format, folder, L"pkgs.xml"),
              static_cast<int>(std::wcslen(format) + 1 + std::wcslen(folder) + 8));
    EXPECT_STREQ(holder.GetWide(), L"C:\\Program Files\\Merrow\\pkgs.xml");
    EXPECT_STREQ(holder.GetNarrow(), "C:\\Program Files\\Merrow\\pkgs.xml");

    // Numbers get 32 characters of room each.
    EXPECT_EQ(holder.Format(L"%s-%d", L"part", -42), 6 + 4 + 32);
    EXPECT_STREQ(holder.GetWide(), L"part--42");

    // A null format changes nothing.
    EXPECT_EQ(holder.Format(nullptr), 0);
    EXPECT_STREQ(holder.GetWide(), L"part--42");

    // A format the room count does not size still prints whole, within its buffer.
    const std::wstring longText(300, L'x');
    const int capacity = holder.Format(L"[%5s]%c", longText.c_str(), L'!');
    EXPECT_EQ(capacity, 300 + 3 + 1);
    EXPECT_EQ(holder.GetWide(), L"[" + longText + L"]!");
    // The format has 8 characters and the terminator makes 9; %% takes no argument, so only "done"
    // adds to it.
    EXPECT_EQ(holder.Format(L"100%% %s", L"done"), 9 + 4);
    EXPECT_STREQ(holder.GetWide(), L"100% done");
}

TEST_F(DualStringTest, FormatReplacesAnAttachedString) {
    DualString holder;
    holder.AttachMarkupString(new TextResult(L"attached"));
    holder.Format(L"%s", L"formatted");
    EXPECT_EQ(TextResult::live, 0);
    EXPECT_STREQ(holder.GetWide(), L"formatted");
}

// An object deleted through slot 0 that records the argument, and may throw.
class Recorded final : public Deletable {
public:
    uint32_t* flags;
    bool fails;
    Recorded(uint32_t* seen, bool throws) : flags(seen), fails(throws) {}
    void Destroy(uint32_t given) override {
        *flags = given;
        // Deletes itself before throwing, so the failing case leaks nothing; no member is read
        // after the delete.
        if (fails) {
            delete this;
            throw 1;
        }
        delete this;
    }

private:
    ~Recorded() = default;
};

TEST(ScopedHolders, ScopedPtrDeletesThroughSlotZero) {
    struct Case {
        bool array;
        bool throws;
        uint32_t expected;
    };
    // Destroy receives 1 for a single object and 3 for an array. In the third case it throws while
    // held is being destroyed, and the test goes on only if the exception stays inside ScopedPtr.
    for (const Case& test : {Case{false, false, 1}, Case{true, false, 3}, Case{false, true, 1}}) {
        uint32_t seen = 0;
        {
            ScopedPtr<Recorded> held(new Recorded(&seen, test.throws), test.array);
            EXPECT_TRUE(held);
        }
        EXPECT_EQ(seen, test.expected);
    }
    uint32_t seen = 0;
    ScopedPtr<Recorded> held(new Recorded(&seen, true));
    // Release has to swallow the exception too and still let go of the pointer: the object has
    // deleted itself, and a second Destroy would reach freed memory.
    held.Release();
    EXPECT_FALSE(held);
    EXPECT_EQ(seen, 1u);
    held.Release();  // nothing held: nothing happens
}

TEST(ScopedHolders, ScopedBufferFreesOnce) {
    ScopedBuffer buffer(std::calloc(16, 1));
    EXPECT_TRUE(buffer);
    buffer.Free();
    EXPECT_FALSE(buffer);
    // Must find nothing left: a pointer kept after the first Free would be freed twice.
    buffer.Free();
    *buffer.Receive() = static_cast<unsigned char*>(std::malloc(8));
    EXPECT_NE(buffer.Get(), nullptr);
}

}  // namespace
