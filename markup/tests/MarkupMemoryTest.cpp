// Running out of memory in a slot: each allocation of the slot fails in turn. The slot returns null
// or false, no exception leaves it (they are noexcept: one would end the program), and the document
// is as it was.

#include "AllocationBudget.h"
#include "FileTestSupport.h"
#include "Markup.h"
#include "MarkupTestSupport.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <new>
#include <string>

namespace {

const wchar_t* const Fixture = L"<r k='v'>\r\n<a x='1'>text &amp; more</a>\r\n<b><c/></b>\r\n</r>\r\n<z>";

Doc PositionedDocument()
{
    Doc doc(NewMarkup());
    EXPECT_TRUE(doc);
    doc->SetDocumentText(Fixture);
    doc->FindChildElement(L"a");
    doc->StorePosition(L"saved");
    return doc;
}

// A created object or string is deleted at once; success when there was one.
bool Made(Deletable* made)
{
    if (made)
        made->Destroy(DestroyFreesMemory);
    return made != nullptr;
}

struct Snapshot
{
    State state;
    std::wstring structure;
    bool saved; // the saved position is still there
};

Snapshot SnapshotOf(IMarkup& doc)
{
    Doc clone(doc.Clone());
    const bool saved = clone && clone->RecallPosition(L"saved");
    return {StateOf(doc), Structure(doc), saved};
}

void ExpectSame(const Snapshot& now, const Snapshot& before, bool exceptResult, const std::string& where)
{
    State state = now.state;
    if (exceptResult)
        state.result = before.state.result;
    EXPECT_EQ(state, before.state) << where;
    EXPECT_EQ(now.structure, before.structure) << where;
    EXPECT_EQ(now.saved, before.saved) << where;
}

struct Case
{
    const char* slot;
    std::function<bool(IMarkup&)> run; // true: the slot did what it was asked
    bool allocates;                    // at least its first allocation can fail
};

// How a failed run must have left the document.
using FailureCheck = std::function<void(IMarkup& doc, const Snapshot& before, const std::string& where)>;

void ExpectUnchanged(IMarkup& doc, const Snapshot& before, const std::string& where)
{
    ExpectSame(SnapshotOf(doc), before, false, where);
}

// Each case runs on a new document with its n-th allocation failing, n = 0, 1, ... until it
// succeeds; every failure is checked with the allocations back.
void RunWithEachAllocationFailing(const Case& c, const FailureCheck& check = ExpectUnchanged)
{
    for (long n = 0; n < 100000; ++n) {
        Doc doc = PositionedDocument();
        const Snapshot before = SnapshotOf(*doc.Get());
        SetAllocationBudget(n);
        const bool done = c.run(*doc.Get());
        SetAllocationBudget(-1);
        if (done) {
            if (c.allocates) {
                EXPECT_GT(n, 0) << c.slot << " never ran out of memory";
            }
            return;
        }
        check(*doc.Get(), before, std::string(c.slot) + ", allocation " + std::to_string(n) + " failing");
        if (::testing::Test::HasFailure())
            return;
    }
    ADD_FAILURE() << c.slot << " never succeeded";
}

TEST(MarkupMemoryTest, CreationReturnsNull)
{
    for (long n = 0;; ++n) {
        SetAllocationBudget(n);
        IMarkup* created = NewMarkup();
        SetAllocationBudget(-1);
        if (created) {
            EXPECT_GT(n, 1) << "the object and its document are allocated";
            EXPECT_STREQ(created->GetDocumentText(), L"");
            created->Destroy(DestroyFreesMemory);
            break;
        }
    }
    const Case cases[] = {
        {"Clone", [](IMarkup& d) { return Made(d.Clone()); }, true},
        {"CreateEmpty", [](IMarkup& d) { return Made(d.CreateEmpty()); }, true},
        {"MakeString", [](IMarkup& d) { return Made(d.MakeString(L"a text longer than a short string's room")); },
         true},
    };
    for (const Case& c : cases)
        RunWithEachAllocationFailing(c);
}

TEST(MarkupMemoryTest, GettersReturnNull)
{
    const Case cases[] = {
        {"GetElementName", [](IMarkup& d) { return Made(d.GetElementName()); }, true},
        {"GetChildElementName", [](IMarkup& d) { return Made(d.GetChildElementName()); }, true},
        {"GetText", [](IMarkup& d) { return Made(d.GetText()); }, true},
        {"GetChildText", [](IMarkup& d) { return Made(d.GetChildText()); }, true},
        {"GetAttribute", [](IMarkup& d) { return Made(d.GetAttribute(L"k")); }, true},
        {"GetChildAttribute", [](IMarkup& d) { return Made(d.GetChildAttribute(L"x")); }, true},
        {"GetAttributeNameAt", [](IMarkup& d) { return Made(d.GetAttributeNameAt(0)); }, true},
        {"DescribeResult", [](IMarkup& d) { return Made(d.DescribeResult()); }, true},
        {"GetMarkup", [](IMarkup& d) { return Made(d.GetMarkup()); }, true},
        {"GetChildMarkup", [](IMarkup& d) { return Made(d.GetChildMarkup()); }, true},
    };
    for (const Case& c : cases)
        RunWithEachAllocationFailing(c);
}

TEST(MarkupMemoryTest, ParsesAndEditsReturnFalseAndChangeNothing)
{
    const Case cases[] = {
        {"SetDocumentText", [](IMarkup& d) { return d.SetDocumentText(L"<new><x/></new>"); }, true},
        {"SetDocumentText null",
         [](IMarkup& d) {
             d.SetDocumentText(nullptr); // never well-formed
             return !*d.GetDocumentText();
         },
         true},
        {"StorePosition", [](IMarkup& d) { return d.StorePosition(L"another name"); }, true},
        {"AddElementInt", [](IMarkup& d) { return d.AddElementInt(L"n", 12345); }, true},
        {"AddElement", [](IMarkup& d) { return d.AddElement(L"n", L"text"); }, true},
        {"InsertElement", [](IMarkup& d) { return d.InsertElement(L"n", nullptr); }, true},
        {"AddChildElement", [](IMarkup& d) { return d.AddChildElement(L"n", L"<text>"); }, true},
        {"InsertChildElementInt", [](IMarkup& d) { return d.InsertChildElementInt(L"n", -1); }, true},
        {"SetAttribute", [](IMarkup& d) { return d.SetAttribute(L"k", L"a longer value than before"); }, true},
        {"SetChildAttributeInt", [](IMarkup& d) { return d.SetChildAttributeInt(L"y", 7); }, true},
        {"PutChildAttribute", [](IMarkup& d) { return d.PutChildAttribute(L"x", L"'2'"); }, true},
        {"AddMarkup", [](IMarkup& d) { return d.AddMarkup(L"<m><n/><n/></m>"); }, true},
        {"InsertChildMarkup", [](IMarkup& d) { return d.InsertChildMarkup(L"<m a='&lt;'/>"); }, true},
        {"SetChildText", [](IMarkup& d) { return d.SetChildText(L"new & text", 0); }, true},
        {"SetChildText as CDATA", [](IMarkup& d) { return d.SetChildText(L"]]>", 1); }, true},
        {"SetChildTextInt", [](IMarkup& d) { return d.SetChildTextInt(99); }, true},
        {"RemoveChildElement", [](IMarkup& d) { return d.RemoveChildElement(); }, false},
        {"FindElement", [](IMarkup& d) { return d.FindElement(L"z"); }, false},
        {"RecallPosition", [](IMarkup& d) { return d.RecallPosition(L"saved"); }, false},
    };
    for (const Case& c : cases)
        RunWithEachAllocationFailing(c);
}

TEST(MarkupMemoryTest, FilesFailWithoutHarm)
{
    TempFolder folder;
    const std::wstring path = folder / L"doc.xml";
    const std::string earlier = "<earlier/>";
    WriteBytes(path, earlier);

    // A failed save never leaves half a file: the earlier one, or the whole new one when memory ran out
    // after it was in place. The result text may tell of the failure.
    const std::string saved(Fixture, Fixture + std::wcslen(Fixture)); // ASCII: its UTF-8 bytes
    const Case save{"SaveToFile", [&](IMarkup& d) { return d.SaveToFile(path.c_str()); }, true};
    RunWithEachAllocationFailing(save, [&](IMarkup& doc, const Snapshot& before, const std::string& where) {
        ExpectSame(SnapshotOf(doc), before, true, where);
        const std::string bytes = ReadBytes(path);
        EXPECT_TRUE(bytes == earlier || bytes == saved) << where << ": " << bytes;
        WriteBytes(path, earlier);
    });

    // A load that runs out of memory leaves the document as it was, or fails as a load does: an
    // empty document that describes the failure.
    WriteBytes(path, "<loaded><x/></loaded>");
    const Case load{"LoadFromFile", [&](IMarkup& d) { return d.LoadFromFile(path.c_str()); }, true};
    RunWithEachAllocationFailing(load, [](IMarkup& doc, const Snapshot& before, const std::string& where) {
        if (*doc.GetDocumentText()) {
            ExpectUnchanged(doc, before, where);
            return;
        }
        EXPECT_STRNE(doc.GetResultMarkup(), L"") << where;
        EXPECT_FALSE(doc.IsWellFormed()) << where;
        EXPECT_EQ(Structure(doc), L"") << where;
    });
}

} // namespace

// The document on its own (the 8-bit build calls it directly): when memory runs out while a file is
// read, the text may be empty or half read, and the records must describe that text, never the old one.
TEST(MarkupDocumentLoad, RunningOutOfMemoryLeavesRecordsTrueToTheText)
{
    const std::wstring path = FixturePath("utf16le-bom.xml");
    bool loaded = false;
    for (long budget = 0; !loaded && budget < 10000; ++budget) {
        MarkupDocument doc(L"<old><a/><b><c/></b></old>");
        SetAllocationBudget(budget);
        try {
            loaded = doc.LoadFromFile(path.c_str());
        } catch (const std::bad_alloc&) {
        }
        SetAllocationBudget(-1);
        EXPECT_TRUE(RecordsAreConsistent(doc)) << "allocation " << budget;
    }
    EXPECT_TRUE(loaded);
}
