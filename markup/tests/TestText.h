#pragma once

#include "MarkupDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Literals in the document's unit type: wchar_t on Windows, char16_t in native builds.
#ifdef _WIN32
#define MT(text) L##text
#else
#define MT(text) u##text
#endif

using Unit = MarkupDocument::Unit;
using Text = MarkupDocument::String;

// The records of a parsed or edited document as the index promises them: every element's text lies
// inside its parent's content, begins with "<", ends its start tag and itself with ">" (an end tag
// begins with "</", an element written "/>" ends so), siblings follow in text order, child lists are
// linked both ways with the last sibling in the first one's `previous`, FirstChild marks exactly the
// first, depths count the nesting (unless the parse had to move children up), and every record
// below the next free index is either reached from the root or on the deleted list.
template <class Document>
::testing::AssertionResult RecordsAreConsistent(const Document& doc)
{
    const auto& text = doc.GetDocumentText();
    const ElementEntry& root = doc.GetElement(0);
    if (root.start != 0 || root.length != text.size() || root.startTagLength != 0)
        return ::testing::AssertionFailure() << "record 0 does not span the text";
    if (root.flags & ElementEntry::Deleted)
        return ::testing::AssertionFailure() << "record 0 is deleted";
    const bool checkDepth = !(root.flags & ElementEntry::ParseError);
    ElementIndex deleted = 0;
    for (ElementIndex d = doc.GetDeletedHead(); d; d = doc.GetElement(d).next) {
        if (d >= doc.GetNextFreeIndex() || ++deleted >= doc.GetNextFreeIndex())
            return ::testing::AssertionFailure() << "deleted list runs off at " << d;
        if (doc.GetElement(d).flags != ElementEntry::Deleted)
            return ::testing::AssertionFailure() << "record " << d << " on the deleted list has flags "
                                                 << doc.GetElement(d).flags;
    }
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
            if (e.endTagLength && (text[e.start + e.length - e.endTagLength] != '<' ||
                                   text[e.start + e.length - e.endTagLength + 1] != '/'))
                return ::testing::AssertionFailure() << "end tag of " << c << " does not begin with </";
            if (!e.endTagLength && e.length != e.startTagLength)
                return ::testing::AssertionFailure() << "element " << c << " has content but no end tag";
            if (e.length == e.startTagLength && !(e.flags & ElementEntry::Unended) && text[e.start + e.length - 2] != '/')
                return ::testing::AssertionFailure() << "element " << c << " without end tag does not end with />";
            if (e.flags & ElementEntry::Deleted)
                return ::testing::AssertionFailure() << "deleted element " << c << " is still linked";
            if (checkDepth && e.depth != (parent ? p.depth + 1 : 0))
                return ::testing::AssertionFailure() << "element " << c << " has depth " << e.depth;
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
    if (reached + deleted + 1 != doc.GetNextFreeIndex())
        return ::testing::AssertionFailure() << reached << " elements reached and " << deleted << " deleted of "
                                             << doc.GetNextFreeIndex() - 1;
    return ::testing::AssertionSuccess();
}

// The records describe the text exactly as a new parse of it would: the same tree of elements with
// the same offsets, tag lengths and unended marks (indices may differ), and the same depths unless
// the document came from a parse that had to move children up (which keeps their old depth).
template <class Document>
::testing::AssertionResult RecordsMatchReparse(const Document& doc)
{
    const Document fresh(doc.GetDocumentText().c_str(), doc.GetDocumentText().size());
    const bool checkDepth = !(doc.GetElement(0).flags & ElementEntry::ParseError);
    std::vector<std::pair<ElementIndex, ElementIndex>> open{{0, 0}};
    while (!open.empty()) {
        const auto [edited, parsed] = open.back();
        open.pop_back();
        ElementIndex a = doc.GetElement(edited).firstChild;
        ElementIndex b = fresh.GetElement(parsed).firstChild;
        for (; a && b; a = doc.GetElement(a).next, b = fresh.GetElement(b).next) {
            const ElementEntry& x = doc.GetElement(a);
            const ElementEntry& y = fresh.GetElement(b);
            if (x.start != y.start || x.length != y.length || x.startTagLength != y.startTagLength ||
                x.endTagLength != y.endTagLength || (checkDepth && x.depth != y.depth) ||
                (x.flags & ElementEntry::Unended) != (y.flags & ElementEntry::Unended))
                return ::testing::AssertionFailure()
                       << "element " << a << " at " << x.start << " (length " << x.length << ", tags " << x.startTagLength
                       << "/" << x.endTagLength << ") reparses at " << y.start << " (length " << y.length << ", tags "
                       << y.startTagLength << "/" << y.endTagLength << "), depth " << x.depth << " against " << y.depth;
            open.push_back({a, b});
        }
        if (a || b)
            return ::testing::AssertionFailure() << "children of element " << edited << " differ in number on reparse";
    }
    return ::testing::AssertionSuccess();
}

// The parse's scan (NodeScanner::NextMarkupNode) reports every node that is not text or whitespace
// exactly as NextNode does: kind, offsets, flags, the tag name as token, the syntax items, and the
// position after it.
template <class Traits>
::testing::AssertionResult MarkupNodesMatchNextNode(const typename Traits::Unit* text, size_t length)
{
    NodeScanner<Traits> every(text, length, 0);
    NodeScanner<Traits> markup(text, length, 0);
    NodeInfo<Traits> a;
    NodeInfo<Traits> b;
    for (;;) {
        int kind;
        do
            kind = every.NextNode(a);
        while (kind == NodeKind::Text || kind == NodeKind::Whitespace);
        const int markupKind = markup.NextMarkupNode(b);
        const bool named = kind == NodeKind::StartTag || kind == NodeKind::EndTag;
        if (markupKind != kind || b.kind != a.kind || b.start != a.start || b.length != a.length || b.flags != a.flags ||
            markup.Position() != every.Position() || b.items != a.items ||
            (named && (markup.TokenStart() != every.TokenStart() || markup.TokenEnd() != every.TokenEnd())))
            return ::testing::AssertionFailure()
                   << "node at " << a.start << ": kind " << kind << " length " << a.length << " flags " << a.flags
                   << " token " << every.TokenStart() << "-" << every.TokenEnd() << "; the parse's scan gives node at "
                   << b.start << ": kind " << markupKind << " length " << b.length << " flags " << b.flags << " token "
                   << markup.TokenStart() << "-" << markup.TokenEnd();
        if (kind == NodeKind::EndOfText)
            return ::testing::AssertionSuccess();
    }
}
