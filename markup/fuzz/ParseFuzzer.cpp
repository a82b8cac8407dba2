// Fuzz target: any bytes parsed as a document, then the whole tree walked through the positions and
// every getter, with the records checked against the text.

#include "FuzzInput.h"
#include "TextEscaping.h"
#include "../tests/TestText.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using Text = MarkupDocument::String;

void Check(bool condition, const char* what)
{
    if (!condition)
        FuzzFailure(what);
}

void CheckRecords(const MarkupDocument& doc)
{
    const ::testing::AssertionResult consistent = RecordsAreConsistent(doc);
    if (!consistent)
        FuzzFailure("records inconsistent", consistent.message());
}

// A name that a relative path can carry as its first step unchanged.
bool IsPlainName(const Text& name)
{
    for (const Unit u : name) {
        // The last range takes non-ASCII units below the surrogates; 0xD800 and up is not plain,
        // and neither is an empty name.
        const uint32_t c = static_cast<uint32_t>(u);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == ':' || c == '.' || c == '-' || (c >= 0x80 && c < 0xD800);
        if (!plain)
            return false;
    }
    return !name.empty();
}

// Expects FindElement to have just moved to the element; previous is the sibling visited before
// it, or 0 for the first. It moves the positions about, but returns with main on the same element
// and no child, which WalkTree needs to enter it.
void VisitMain(MarkupDocument& doc, ElementIndex previous, size_t visited)
{
    const Text& text = doc.GetDocumentText();
    const ElementIndex main = doc.GetMainPosition();
    const ElementEntry& entry = doc.GetElement(main);
    Check(entry.parent == doc.GetParentPosition(), "main element's parent is not the parent position");
    Check(doc.GetChildPosition() == 0, "finding an element keeps a child position");

    const Text name = doc.GetTagName(main);
    Check(!name.empty(), "element without a name");
    // Searches read a name up to whitespace, "/" or ">" only; where the getter stopped there too, the
    // name finds the element again from its previous sibling.
    const uint32_t afterName = static_cast<uint32_t>(text[entry.start + 1 + name.size()]);
    // afterName is the unit just past the tag name: with start 10 and a name of two units it is
    // unit 13, after the "<" at 10 and the name at 11 and 12.
    if (IsPlainName(name) && (MarkupTraits::IsSpace(afterName) || afterName == '/' || afterName == '>')) {
        // The search goes on from the main position, so it has to start at the previous sibling.
        // From the start of the level, the second of two siblings with the same name would lose to
        // the first.
        doc.SetPositions(doc.GetParentPosition(), previous, 0);
        Check(doc.FindElement(name.c_str()), "own name not found");
        Check(doc.GetMainPosition() == main, "own name found another element");
    }

    // An empty name marks the end of the attributes; the limit bounds the work on an element with
    // very many.
    for (int32_t n = 0; n < 4096; ++n) {
        const Text attribute = doc.GetAttributeNameAt(n);
        if (attribute.empty())
            break;
        const Text value = doc.GetAttribute(main, attribute.c_str());
        Check(value.size() <= text.size(), "attribute value longer than the text");
    }

    const Text data = doc.GetElementData(main);
    if (entry.firstChild)
        Check(data.empty(), "element data of an element with children");
    const Text markup = doc.GetSubDocument(main);
    // Only the first entry.length units are compared, so anything GetSubDocument returns after the
    // element itself is not judged. A shorter result fails.
    Check(markup.compare(0, entry.length, text, entry.start, entry.length) == 0, "markup differs from the text");

    ElementIndex children = 0;
    // Each call moves the child position to the next child, while main must stay put. The getters'
    // results are dropped: they are called to run on a child that is not the main element.
    while (doc.FindChildElement(nullptr)) {
        const ElementIndex child = doc.GetChildPosition();
        Check(doc.GetMainPosition() == main && doc.GetElement(child).parent == main, "child outside its parent");
        doc.GetTagName(child);
        doc.GetAttribute(child, name.c_str());
        doc.GetElementData(child);
        ++children;
    }
    // Both sides are negated to compare them as yes or no: 3 children and a firstChild of 7 agree,
    // 0 children and 7 do not.
    Check(!children == !entry.firstChild, "children not found");

    if (visited < 64) {
        // Keys are unique per visit, for example "k" and unit 0x105 in map 2 for visited = 5.
        // Without the 0x100, the first key would hold a zero unit and end early as a C string.
        const Text key = Text(1, static_cast<Unit>('k')) + static_cast<Unit>(0x100 + visited);
        const int32_t map = static_cast<int32_t>(visited % 3);
        doc.RewindChild();
        Check(doc.StorePosition(key.c_str(), map), "store failed");
        const ElementIndex parent = doc.GetParentPosition();
        // Clears the positions first, so that the recall has to restore them rather than find them
        // still in place.
        doc.RewindAll();
        Check(doc.RecallPosition(key.c_str(), map), "recall failed");
        Check(doc.GetMainPosition() == main && doc.GetParentPosition() == parent, "recall moved elsewhere");
    }
    doc.SetPositions(entry.parent, main, 0);
}

// Visits every element once, depth first, through FindElement, EnterElement and LeaveElement.
size_t WalkTree(MarkupDocument& doc)
{
    doc.RewindAll();
    size_t visited = 0;
    ElementIndex previous = 0;
    // For a root r with one child a: find r, enter, find a, enter, find nothing, leave to a, find
    // nothing, leave to r, find nothing, and the next leave fails and ends the walk. Childless
    // elements are entered too.
    for (;;) {
        if (doc.FindElement(nullptr)) {
            VisitMain(doc, previous, visited++);
            doc.RewindChild();
            Check(doc.EnterElement(), "enter failed");
            previous = 0;
            continue;
        }
        if (!doc.LeaveElement())
            break;
        // Leaving makes the element just left the main position, so the next search continues with
        // its following sibling.
        previous = doc.GetMainPosition();
    }
    return visited;
}

void CheckEscaping(const Text& text)
{
    for (const uint32_t flags : {0u, EscapeQuotes}) {
        const Text escaped = EscapeText<MarkupTraits>(text.data(), text.size(), flags);
        const Text back = UnescapeText<MarkupTraits>(escaped.data(), static_cast<ptrdiff_t>(escaped.size()));
        Check(back == text, "escaped text does not read back");
    }
    // Kept references turn into their characters when read, so this result may differ from the
    // text. These calls only have to run to the end.
    const Text kept = EscapeText<MarkupTraits>(text.data(), text.size(), KeepReferences);
    UnescapeText<MarkupTraits>(kept.data(), static_cast<ptrdiff_t>(kept.size()));
    UnescapeText<MarkupTraits>(text.data(), static_cast<ptrdiff_t>(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Text text = UnitsFromBytes(data, size);
    MarkupDocument doc;
    const bool wellFormed = doc.SetDocumentText(text.data(), text.size());
    Check(doc.GetDocumentText() == text, "text not kept");
    Check(wellFormed == doc.IsWellFormed(), "parse answer differs from IsWellFormed");
    // Empty text is the one case that may be not well formed and still have no result item.
    Check(wellFormed || !doc.GetResultText().empty() || text.empty(), "not well formed without a result item");
    CheckRecords(doc);
    const ::testing::AssertionResult sameNodes = MarkupNodesMatchNextNode<MarkupTraits>(text.data(), text.size());
    if (!sameNodes)
        FuzzFailure("the parse's scan differs from NextNode", sameNodes.message());
    // Index 0 belongs to no element, so after a parse of three elements the next free index is 4.
    Check(WalkTree(doc) + 1 == doc.GetNextFreeIndex(), "walk missed elements");
    doc.DescribeResult();

    // The input's first line as a path, at the top level and one level down.
    const Text path = text.substr(0, text.find(static_cast<Unit>('\n')));
    doc.RewindAll();
    doc.FindElement(path.c_str());
    doc.FindChildElement(path.c_str());

    // Indices as a caller might pass them, live or not.
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24
        // would not fit an int.
        const int32_t index = static_cast<int32_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                                                   static_cast<uint32_t>(data[i + 3]) << 24);
        for (const bool child : {false, true}) {
            // The remainder keeps the sign, so indices run from -1023 to 1023; four 0xFF bytes
            // give -1. An answer of -1 means no element was reached.
            const int32_t main = doc.GoToElementIndex(index % 1024, child);
            Check(main == -1 || doc.IsLiveElement(static_cast<ElementIndex>(main)), "went to a dead index");
        }
    }

    MarkupDocument copy;
    copy.CopyFrom(doc);
    Check(copy.GetDocumentText() == text && copy.GetNextFreeIndex() == doc.GetNextFreeIndex(), "copy differs");
    CheckRecords(copy);

    // The text read as a result text, and as text to escape.
    MarkupDocument::DescribeResult(text);
    CheckEscaping(text);
    return 0;
}
