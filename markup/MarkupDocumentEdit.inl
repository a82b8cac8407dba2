// Editing of BasicMarkupDocument: new elements and markup, attributes, content and removal, each
// spliced into the text in place with the records kept true to it. Included by MarkupDocumentImpl.h.
//
// Every edit does all that can fail (building its texts, allocating records, growing the text) before
// it changes anything, so that std::bad_alloc leaves the document as it was.

#include <new>

namespace markup_edit_detail {

template <class Unit>
void Append(std::basic_string<Unit>& out, const Unit* text)
{
    out.append(text, std::char_traits<Unit>::length(text));
}

template <class Unit>
std::basic_string<Unit> Decimal(int32_t number)
{
    std::basic_string<Unit> text;
    AppendDecimal(text, number);
    return text;
}

} // namespace markup_edit_detail

template <class Traits>
bool BasicMarkupDocument<Traits>::IsWritableName(const Unit* name)
{
    if (!name || !*name || !Traits::IsNameStart(Traits::Code(name[0])))
        return false;
    const size_t length = std::char_traits<Unit>::length(name);
    for (size_t i = 0; i < length; i += Traits::CharLength(name, i, length)) {
        const uint32_t c = Traits::Code(name[i]);
        if (Traits::IsSpace(c) || Traits::IsQuote(c) || c == '<' || c == '>' || c == '=' || c == '\\' || c == '/' ||
            c == '?' || c == '!' || c == ';')
            return false;
    }
    return true;
}

template <class Traits>
typename BasicMarkupDocument<Traits>::String BasicMarkupDocument<Traits>::MakeCDataSection(const Unit* text)
{
    const String end = Ascii<Unit>("]]>");
    String section = Ascii<Unit>("<![CDATA[");
    const String source = text ? String(text) : String();
    const size_t length = source.size();
    size_t from = 0;
    size_t i = 0;
    while (i < length) {
        if (source.compare(i, end.size(), end) != 0) {
            i += Traits::CharLength(source.data(), i, length);
            continue;
        }
        // "]]" closes this section, ">" opens the next.
        section.append(source, from, i - from);
        AppendAscii(section, "]]]]><![CDATA[>");
        i = from = i + end.size();
    }
    section.append(source, from, String::npos);
    section += end;
    return section;
}

// Computes where markup goes below the parent, adds the line breaks, opens up a parent that has no
// content yet, and splices the text. On return, offset is where the markup itself begins, markup is
// the whole text that was inserted, and reference is the element after which new records are linked
// (0: first). Returns the length of the text that was replaced.
template <class Traits>
size_t BasicMarkupDocument<Traits>::InsertMarkupText(ElementIndex parent, ElementIndex& reference, size_t& offset,
                                                     uint32_t insertFlags, String& markup)
{
    const ElementEntry& p = Record(parent);
    const bool formatting = !(insertFlags & NoFormatting);
    const bool replace = (insertFlags & ReplaceContent) != 0;
    const bool emptyForm = parent && p.startTagLength == p.length;
    const bool unended = emptyForm && (p.flags & ElementEntry::Unended);
    const bool bare = parent && p.endTagLength && p.length == p.startTagLength + p.endTagLength;
    const Unit* text = documentText_.data();
    const size_t textLength = documentText_.size();

    size_t at;
    if (reference) {
        const ElementEntry& r = Record(reference);
        at = (insertFlags & InsertBefore) ? r.start : r.start + r.length;
    } else if (emptyForm) {
        at = p.start + p.startTagLength - (unended ? 0 : 1);
    } else if (insertFlags & (InsertBefore | ReplaceContent)) {
        at = p.start + p.startTagLength;
    } else {
        at = parent ? p.start + p.length - p.endTagLength : textLength;
    }
    // New markup goes directly before the next tag, after the line break that leads to it.
    if (formatting && !replace && !emptyForm) {
        size_t next = at;
        while (next < textLength && Traits::IsSpace(Traits::Code(text[next])))
            ++next;
        if (next == textLength || Traits::Code(text[next]) == '<')
            at = next;
    }

    ElementIndex after = reference;
    if (!reference && !(insertFlags & InsertBefore))
        after = p.firstChild ? Record(p.firstChild).previous : 0;
    else if (reference && (insertFlags & InsertBefore))
        after = (Record(reference).flags & ElementEntry::FirstChild) ? 0 : Record(reference).previous;

    const String lineBreak = formatting ? Ascii<Unit>("\r\n") : String();
    String inserted;
    String parentName;
    size_t spliceAt = at;
    size_t removed = 0;
    offset = at;
    if (emptyForm) {
        // "<p/>" becomes "<p>" markup "</p>" (the "/" is replaced); an unended "<p>" gets its end tag.
        Scanner scanner(text, textLength, documentFlags_);
        scanner.SetRange(p.start, p.start + p.startTagLength);
        scanner.ReadTagName(p.start);
        parentName = scanner.Token();
        inserted = Ascii<Unit>(">") + lineBreak + markup + lineBreak + Ascii<Unit>("</") + parentName;
        spliceAt = p.start + p.length - (unended ? 1 : 2);
        removed = unended ? 0 : 1;
        offset = at + lineBreak.size();
    } else if (replace) {
        inserted = markup + lineBreak;
        removed = p.length - p.startTagLength - p.endTagLength;
    } else if (bare) {
        inserted = lineBreak + markup + lineBreak;
        offset = at + lineBreak.size();
    } else {
        inserted = markup + lineBreak;
    }
    if (textLength - removed + inserted.size() > MaxTextLength)
        throw std::bad_alloc();
    SpliceText(documentText_, spliceAt, removed, inserted.data(), inserted.size());

    if (emptyForm) {
        ElementEntry& opened = Record(parent);
        if (unended)
            opened.flags &= ~ElementEntry::Unended;
        else
            --opened.startTagLength;
        opened.endTagLength = static_cast<uint32_t>(parentName.size() + 3);
    }
    reference = after;
    markup.swap(inserted);
    return removed;
}

template <class Traits>
void BasicMarkupDocument<Traits>::LinkElement(ElementIndex parent, ElementIndex after, ElementIndex element) noexcept
{
    ElementEntry& e = Record(element);
    e.parent = parent;
    e.depth = ChildDepth(parent);
    if (after) {
        e.flags &= ~ElementEntry::FirstChild;
        e.next = Record(after).next;
        if (e.next)
            Record(e.next).previous = element;
        else
            Record(Record(parent).firstChild).previous = element;
        Record(after).next = element;
        e.previous = after;
        return;
    }
    e.flags |= ElementEntry::FirstChild;
    const ElementIndex first = Record(parent).firstChild;
    if (first) {
        e.next = first;
        e.previous = Record(first).previous;
        Record(first).previous = element;
        Record(first).flags &= ~ElementEntry::FirstChild;
    } else {
        e.next = 0;
        e.previous = element;
    }
    Record(parent).firstChild = element;
}

// Takes the element out of its parent's list and frees its subtree; returns its previous sibling, 0
// when it was the first child.
template <class Traits>
ElementIndex BasicMarkupDocument<Traits>::UnlinkElement(ElementIndex element) noexcept
{
    const ElementEntry& e = Record(element);
    ElementEntry& parent = Record(e.parent);
    ElementIndex previous = 0;
    if (e.flags & ElementEntry::FirstChild) {
        parent.firstChild = e.next;
        if (e.next) {
            ElementEntry& next = Record(e.next);
            next.previous = e.previous;
            next.flags |= ElementEntry::FirstChild;
        }
    } else {
        previous = e.previous;
        Record(previous).next = e.next;
        if (e.next)
            Record(e.next).previous = previous;
        else
            Record(parent.firstChild).previous = previous;
    }
    FreeSubtree(element);
    return previous;
}

// After a change of the given length at the element (its start tag or content, or the element
// itself): every element behind it in the text moves, every element around it grows, and the
// element itself (with skipChildren also its descendants) stays.
template <class Traits>
void BasicMarkupDocument<Traits>::AdjustOffsets(ElementIndex element, int64_t difference, bool skipChildren) noexcept
{
    if (!element || !Record(element).startTagLength)
        return;
    // Offsets never leave 32 bits: the text is kept below 4 G units.
    const uint32_t d = static_cast<uint32_t>(difference);
    ElementIndex around = Record(element).parent;
    ElementIndex x = element;
    bool descend = !skipChildren;
    for (;;) {
        if (descend && Record(x).firstChild) {
            x = Record(x).firstChild;
            Record(x).start += d;
            continue;
        }
        descend = true;
        while (!Record(x).next) {
            x = Record(x).parent;
            if (x != around)
                continue;
            ElementEntry& a = Record(x);
            a.length += d;
            // The document root, or the temporary root of a subdocument parse.
            if (!a.startTagLength)
                return;
            around = a.parent;
        }
        x = Record(x).next;
        Record(x).start += d;
    }
}

template <class Traits>
void BasicMarkupDocument<Traits>::FreeElement(ElementIndex element) noexcept
{
    ElementEntry& e = Record(element);
    e.flags = ElementEntry::Deleted;
    e.next = deletedHead_;
    deletedHead_ = element;
}

// Deepest first, without recursion: a document may nest deeper than the stack allows.
template <class Traits>
void BasicMarkupDocument<Traits>::FreeSubtree(ElementIndex element) noexcept
{
    ElementIndex x = element;
    while (Record(x).firstChild)
        x = Record(x).firstChild;
    for (;;) {
        if (x == element) {
            FreeElement(x);
            return;
        }
        const ElementIndex next = Record(x).next;
        const ElementIndex parent = Record(x).parent;
        FreeElement(x);
        if (!next) {
            x = parent;
            continue;
        }
        x = next;
        while (Record(x).firstChild)
            x = Record(x).firstChild;
    }
}

template <class Traits>
void BasicMarkupDocument<Traits>::DropDeletedPositions() noexcept
{
    savedPositions_.RemoveIf([this](ElementIndex index) { return !IsLiveElement(index); });
}

template <class Traits>
bool BasicMarkupDocument<Traits>::AddElement(const Unit* name, const Unit* text, uint32_t insertFlags)
{
    const bool childLevel = (insertFlags & ChildLevel) != 0;
    if (!IsWritableName(name) || (childLevel && !main_))
        return false;
    const ElementIndex parent = childLevel ? main_ : parent_;
    ElementIndex reference = childLevel ? child_ : main_;

    String markup = Ascii<Unit>("<");
    markup_edit_detail::Append(markup, name);
    const size_t nameLength = markup.size() - 1;
    uint32_t startTagLength;
    uint32_t endTagLength = 0;
    if (text && *text) {
        markup.push_back(static_cast<Unit>('>'));
        startTagLength = static_cast<uint32_t>(markup.size());
        markup += EscapeText<Traits>(text, 0);
        AppendAscii(markup, "</");
        markup_edit_detail::Append(markup, name);
        markup.push_back(static_cast<Unit>('>'));
        endTagLength = static_cast<uint32_t>(nameLength + 3);
    } else {
        AppendAscii(markup, "/>");
        startTagLength = static_cast<uint32_t>(markup.size());
    }
    const uint32_t length = static_cast<uint32_t>(markup.size());

    const ElementIndex element = AllocateElement();
    size_t offset = 0;
    size_t replaced = 0;
    try {
        replaced = InsertMarkupText(parent, reference, offset, insertFlags, markup);
    } catch (...) {
        --nextFree_;
        throw;
    }
    ElementEntry& e = Record(element);
    e = ElementEntry{};
    e.start = static_cast<uint32_t>(offset);
    e.length = length;
    e.startTagLength = startTagLength;
    e.endTagLength = endTagLength;
    LinkElement(parent, reference, element);
    AdjustOffsets(element, static_cast<int64_t>(markup.size()) - static_cast<int64_t>(replaced), false);
    if (childLevel)
        SetPositions(parent_, main_, element);
    else
        SetPositions(parent_, element, 0);
    return true;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::AddElementInt(const Unit* name, int32_t number, uint32_t insertFlags)
{
    return AddElement(name, markup_edit_detail::Decimal<Unit>(number).c_str(), insertFlags);
}

template <class Traits>
bool BasicMarkupDocument<Traits>::AddSubDocument(const Unit* markup, uint32_t insertFlags)
{
    // The result text is emptied even when the markup is refused; it comes back only when memory runs
    // out.
    String previousResult;
    previousResult.swap(resultText_);
    const bool childLevel = (insertFlags & ChildLevel) != 0;
    if (childLevel && !main_)
        return false;
    const ElementIndex parent = childLevel ? main_ : parent_;
    ElementIndex reference = childLevel ? child_ : main_;
    const size_t sourceLength = markup ? std::char_traits<Unit>::length(markup) : 0;
    const ElementIndex nextFree = nextFree_;
    try {
        if (sourceLength > MaxTextLength)
            throw std::bad_alloc();
        // The markup is parsed under a temporary root, with offsets counted from its start.
        const ElementIndex root = AllocateElement();
        Record(root) = ElementEntry{};
        Record(root).depth = ChildDepth(parent);
        if (sourceLength) {
            Scanner scanner(markup, sourceLength, documentFlags_);
            ParseChildren(root, scanner);
        }
        const ElementIndex first = Record(root).firstChild;
        if (!first || (Record(root).flags & ElementEntry::ParseError)) {
            // Nothing is inserted; the records the parse made were never handed out.
            nextFree_ = nextFree;
            return false;
        }
        const ElementIndex last = Record(first).previous;
        const size_t begin = Record(first).start;
        String inserted(markup + begin, Record(last).start + Record(last).length - begin);
        size_t offset = 0;
        const size_t replaced = InsertMarkupText(parent, reference, offset, insertFlags, inserted);

        // The parsed records move to their place in the text and join the parent's children.
        AdjustOffsets(first, static_cast<int64_t>(offset) - static_cast<int64_t>(begin), false);
        Record(first).start = static_cast<uint32_t>(offset);
        ElementIndex after = reference;
        for (ElementIndex e = first; e;) {
            const ElementIndex next = Record(e).next;
            LinkElement(parent, after, e);
            after = e;
            e = next;
        }
        FreeElement(root);
        AdjustOffsets(last, static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(replaced), true);
        if (childLevel)
            SetPositions(parent_, main_, first);
        else
            SetPositions(parent_, first, 0);
        return first == last;
    } catch (...) {
        nextFree_ = nextFree;
        resultText_.swap(previousResult);
        throw;
    }
}

template <class Traits>
bool BasicMarkupDocument<Traits>::SetAttribute(ElementIndex element, const Unit* name, const Unit* value)
{
    if (!element || !main_ || !IsLiveElement(element) || !IsWritableName(name))
        return false;
    const Unit none[] = {0};
    const String escaped = EscapeText<Traits>(value ? value : none, EscapeQuotes);
    const Unit* text = documentText_.data();
    const ElementEntry& x = Record(element);
    // The attribute list ends before the start tag's ">".
    const size_t close = x.start + x.startTagLength - 1;
    Scanner scanner = StartTagScanner(element);
    const String quote(1, static_cast<Unit>('"'));
    String inserted;
    size_t at;
    size_t removed = 0;
    if (scanner.FindAttribute(name)) {
        size_t begin = scanner.TokenStart();
        size_t end = scanner.TokenEnd();
        const bool quoted = (scanner.Flags() & Scanner::QuotedToken) != 0;
        if (!quoted && begin == scanner.SavedStart() && end - begin == scanner.SavedLength()) {
            // Written without "=" and value: the value follows the name.
            at = end;
            inserted = Ascii<Unit>("=") + quote + escaped + quote;
        } else {
            if (quoted) {
                --begin;
                ++end;
            } else if (begin == end) {
                // "b=" before ">" or "/>": the value goes right after the "=".
                while (begin > x.start && Traits::IsSpace(Traits::Code(text[begin - 1])))
                    --begin;
                end = begin;
            }
            at = begin;
            removed = end - begin;
            inserted = quote + escaped + quote;
        }
    } else {
        at = scanner.Position();
        // After a last attribute written "c=" with nothing before the ">", the new attribute would
        // read as c's value: c gets its empty value written out first.
        if (at > x.start && Traits::Code(text[at - 1]) == '=' && EndsWithBareEquals(element))
            inserted = quote + quote;
        inserted += Ascii<Unit>(" ");
        markup_edit_detail::Append(inserted, name);
        inserted += Ascii<Unit>("=") + quote + escaped + quote;
    }
    // A quote left open in the start tag runs over its ">": no place for the attribute there.
    if (at + removed > close)
        return false;
    if (documentText_.size() - removed + inserted.size() > MaxTextLength)
        throw std::bad_alloc();

    // The new start tag must read as a start tag that ends where it is meant to. Odd attribute lists
    // can change that: after "<a b=/>" (a start tag: the "/" reads as b's value), "<a b="v"/>" reads
    // as an empty element. An element without end tag simply becomes one; an element with content
    // would lose it on the next parse, so the edit is refused.
    String tag(text + x.start, x.startTagLength);
    SpliceText(tag, at - x.start, removed, inserted.data(), inserted.size());
    Scanner check(tag.data(), tag.size(), documentFlags_);
    NodeInfo<Traits> node;
    if (check.NextNode(node) != NodeKind::StartTag || node.length != tag.size())
        return false;
    // Nor may it change the name the end tag is matched against: in "<a?b>" the attribute scan
    // stops the name at "?", where the tag's own name goes on.
    Scanner before(text + x.start, x.startTagLength, documentFlags_);
    NodeInfo<Traits> old;
    before.NextNode(old);
    if (check.TokenLength() != before.TokenLength() ||
        tag.compare(check.TokenStart(), check.TokenLength(), text + x.start + before.TokenStart(),
                    before.TokenLength()) != 0)
        return false;
    // And the attribute must read back as set.
    check.SetRange(1, tag.size());
    if (!check.FindAttribute(name) || check.TokenLength() != escaped.size() ||
        tag.compare(check.TokenStart(), escaped.size(), escaped) != 0)
        return false;
    const bool nowEmpty = (node.flags & NodeInfo<Traits>::EmptyElement) != 0;
    const bool wasEmpty = x.length == x.startTagLength && !(x.flags & ElementEntry::Unended);
    if (nowEmpty != wasEmpty && !(nowEmpty && (x.flags & ElementEntry::Unended)))
        return false;
    SpliceText(documentText_, at, removed, inserted.data(), inserted.size());

    const int64_t difference = static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(removed);
    ElementEntry& changed = Record(element);
    changed.startTagLength += static_cast<uint32_t>(difference);
    changed.length += static_cast<uint32_t>(difference);
    if (nowEmpty)
        changed.flags &= ~ElementEntry::Unended;
    AdjustOffsets(element, difference, false);
    return true;
}

// Whether the element's last attribute is a name and "=" followed by nothing but the tag's end.
template <class Traits>
bool BasicMarkupDocument<Traits>::EndsWithBareEquals(ElementIndex element) const
{
    size_t lastName = 0;
    for (int index = 0;; ++index) {
        Scanner scanner = StartTagScanner(element);
        if (!scanner.FindAttribute(nullptr, index))
            break;
        lastName = scanner.TokenEnd();
    }
    if (!lastName)
        return false;
    const Unit* text = documentText_.data();
    const ElementEntry& x = Record(element);
    const size_t end = x.start + x.startTagLength;
    auto skipSpace = [&](size_t p) {
        while (p < end && Traits::IsSpace(Traits::Code(text[p])))
            ++p;
        return p;
    };
    size_t p = skipSpace(lastName);
    if (p >= end || Traits::Code(text[p]) != '=')
        return false;
    p = skipSpace(p + 1);
    return p < end && (Traits::Code(text[p]) == '>' ||
                       (Traits::Code(text[p]) == '/' && p + 1 < end && Traits::Code(text[p + 1]) == '>'));
}

template <class Traits>
bool BasicMarkupDocument<Traits>::SetAttributeInt(ElementIndex element, const Unit* name, int32_t number)
{
    return SetAttribute(element, name, markup_edit_detail::Decimal<Unit>(number).c_str());
}

template <class Traits>
bool BasicMarkupDocument<Traits>::SetElementData(ElementIndex element, const Unit* text, uint32_t textFlags)
{
    if (!element || !IsLiveElement(element) || Record(element).firstChild)
        return false;
    const Unit none[] = {0};
    String content = (textFlags & AsCData) ? MakeCDataSection(text) : EscapeText<Traits>(text ? text : none, textFlags);
    ElementIndex reference = 0;
    size_t offset = 0;
    const size_t replaced = InsertMarkupText(element, reference, offset, ReplaceContent | NoFormatting, content);
    const int64_t difference = static_cast<int64_t>(content.size()) - static_cast<int64_t>(replaced);
    AdjustOffsets(element, difference, true);
    ElementEntry& changed = Record(element);
    changed.length += static_cast<uint32_t>(difference);
    changed.flags &= ~ElementEntry::ErrorInside;
    return true;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::SetElementDataInt(ElementIndex element, int32_t number)
{
    return SetElementData(element, markup_edit_detail::Decimal<Unit>(number).c_str(), 0);
}

template <class Traits>
ElementIndex BasicMarkupDocument<Traits>::RemoveElementAt(ElementIndex element)
{
    if (!element || !IsLiveElement(element))
        return 0;
    const ElementEntry& e = Record(element);
    const Unit* text = documentText_.data();
    const size_t textLength = documentText_.size();
    const size_t begin = e.start;
    size_t end = e.start + e.length;
    // The white space after the element goes with it when a tag or the end of the text follows.
    size_t next = end;
    while (next < textLength && Traits::IsSpace(Traits::Code(text[next])))
        ++next;
    if (next == textLength || Traits::Code(text[next]) == '<')
        end = next;
    documentText_.erase(begin, end - begin);
    AdjustOffsets(element, -static_cast<int64_t>(end - begin), true);
    const ElementIndex previous = UnlinkElement(element);
    DropDeletedPositions();
    return previous;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::RemoveElement()
{
    if (!main_)
        return false;
    const ElementIndex previous = RemoveElementAt(main_);
    SetPositions(parent_, previous, 0);
    return true;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::RemoveChildElement()
{
    if (!child_)
        return false;
    const ElementIndex previous = RemoveElementAt(child_);
    SetPositions(parent_, main_, previous);
    return true;
}
