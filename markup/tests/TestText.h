#pragma once

#include "MarkupDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Literals in the document's unit type: wchar_t on Windows, char16_t in native builds.
#ifdef _WIN32
#define MT(text) L##text
#else
#define MT(text) u##text
#endif

using Unit = MarkupDocument::Unit;
using Text = MarkupDocument::String;

// The records of a parsed document as the index promises them: every element's text lies inside its
// parent's content, siblings follow in text order, child lists are linked both ways with the last
// sibling in the first one's `previous`, FirstChild marks exactly the first, and every record below
// the next free index is reached from the root.
template <class Document>
::testing::AssertionResult RecordsAreConsistent(const Document& doc)
{
    const auto& text = doc.GetDocumentText();
    const ElementEntry& root = doc.GetElement(0);
    if (root.start != 0 || root.length != text.size() || root.startTagLength != 0)
        return ::testing::AssertionFailure() << "record 0 does not span the text";
    ElementIndex reached = 0;
    std::vector<ElementIndex> open{0};
    while (!open.empty()) {
        const ElementIndex parent = open.back();
        open.pop_back();
        const ElementEntry& p = doc.GetElement(parent);
        size_t contentBegin = parent ? p.start + p.startTagLength : 0;
        const size_t contentEnd = parent ? p.start + p.length - p.endTagLength : text.size();
        const ElementIndex first = p.firstChild;
        ElementIndex before = 0;
        for (ElementIndex c = first; c; c = doc.GetElement(c).next) {
            const ElementEntry& e = doc.GetElement(c);
            ++reached;
            if (e.parent != parent)
                return ::testing::AssertionFailure() << "element " << c << " has parent " << e.parent << ", not " << parent;
            if (((e.flags & ElementEntry::FirstChild) != 0) != (c == first))
                return ::testing::AssertionFailure() << "FirstChild mark wrong on " << c;
            if (c != first && e.previous != before)
                return ::testing::AssertionFailure() << "previous of " << c << " is " << e.previous;
            if (e.start < contentBegin || e.start + e.length > contentEnd)
                return ::testing::AssertionFailure() << "element " << c << " outside its parent's content";
            if (e.length < e.startTagLength + e.endTagLength || e.startTagLength < 2)
                return ::testing::AssertionFailure() << "tag lengths of " << c << " do not fit";
            if (text[e.start] != '<' || text[e.start + e.length - 1] != '>' ||
                text[e.start + e.startTagLength - 1] != '>')
                return ::testing::AssertionFailure() << "element " << c << " does not begin with < and end with >";
            if ((e.flags & ElementEntry::Unended) && (e.length != e.startTagLength || e.firstChild))
                return ::testing::AssertionFailure() << "unended element " << c << " keeps content";
            contentBegin = e.start + e.length;
            before = c;
            if (e.firstChild)
                open.push_back(c);
        }
        if (first && doc.GetElement(first).previous != before)
            return ::testing::AssertionFailure() << "first child of " << parent << " does not hold the last sibling";
    }
    if (reached + 1 != doc.GetNextFreeIndex())
        return ::testing::AssertionFailure() << reached << " elements reached of " << doc.GetNextFreeIndex() - 1;
    return ::testing::AssertionSuccess();
}
