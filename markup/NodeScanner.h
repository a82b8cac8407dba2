#pragma once

#include "NodeInfo.h"
#include "ResultItems.h"
#include "UnitSearch.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Scans one text node by node, reads tag names and attributes, and compares names. Works over a
// range of the text (all of it by default): an attribute scan is bounded by its start tag and a
// content scan by the element's content. The current token is the range [TokenStart, TokenEnd).
template <class Traits>
class NodeScanner
{
public:
    using Unit = typename Traits::Unit;
    using String = std::basic_string<Unit>;

    // flags
    static constexpr uint32_t IgnoreCase = 0x08;    // names compare ASCII letters without regard to case
    static constexpr uint32_t QuotedToken = 0x8000; // the current token was a quoted value

    NodeScanner(const Unit* text, size_t length, uint32_t flags)
        : text_(text), length_(length), end_(length), flags_(flags & ~QuotedToken)
    {
    }

    // Scanning goes on from begin and stops at end.
    void SetRange(size_t begin, size_t end)
    {
        position_ = begin;
        end_ = end < length_ ? end : length_;
    }

    const Unit* Text() const { return text_; }
    size_t TextLength() const { return length_; }
    size_t Position() const { return position_; }
    uint32_t Flags() const { return flags_; }
    size_t TokenStart() const { return tokenStart_; }
    size_t TokenEnd() const { return tokenEnd_; }
    size_t TokenLength() const { return tokenEnd_ - tokenStart_; }
    String Token() const { return String(text_ + tokenStart_, tokenEnd_ - tokenStart_); }
    // The name of the attribute that FindAttribute matched.
    size_t SavedStart() const { return savedStart_; }
    size_t SavedLength() const { return savedLength_; }

    int NextNode(NodeInfo<Traits>& node);
    // The next node that is not text or whitespace, as NextNode would report it after passing over
    // those. A parse wants nothing else: text and whitespace make no records and no items.
    int NextMarkupNode(NodeInfo<Traits>& node);
    bool MatchName(const Unit* name) const;
    // MatchName for a name that lies in the scanned text (the parse's open elements): the answer
    // MatchName gives for a copy of it.
    bool MatchTextName(size_t start, size_t length) const;
    bool FindAttribute(const Unit* name, int index = 0);
    // Makes the name of the start tag whose "<" is at ltOffset the current token, read as NextNode
    // reads it.
    void ReadTagName(size_t ltOffset);

private:
    static constexpr uint32_t NoChar = 0xFFFFFFFF;

    uint32_t CodeAt(size_t pos) const { return Traits::Code(text_[pos]); }
    size_t Step(size_t pos) const { return pos + Traits::CharLength(text_, pos, end_); }
    void SetToken(size_t start, size_t end)
    {
        tokenStart_ = start;
        tokenEnd_ = end;
    }
    void SkipSpace()
    {
        while (position_ < end_ && Traits::IsSpace(CodeAt(position_)))
            position_ = Step(position_);
    }

    const Unit* text_;
    size_t length_;
    size_t end_;
    size_t position_ = 0;
    size_t tokenStart_ = 0;
    size_t tokenEnd_ = 0;
    uint32_t flags_;
    size_t savedStart_ = 0;
    size_t savedLength_ = 0;
};

template <class Traits>
int NodeScanner<Traits>::NextNode(NodeInfo<Traits>& node)
{
    enum State { Begin, Space, TextRun, AfterLt, AfterBang, AfterBangDash, AfterBangBracket, TagName, Body, DoctypeLevel };
    enum Terminator { Gt, PiEnd, CommentEnd, CDataEnd };

    const size_t start = position_;
    node.start = start;
    node.length = 0;
    node.flags = 0;
    auto finish = [&](int kind, size_t end) {
        node.kind = kind;
        node.length = end - start;
        position_ = end;
        return kind;
    };
    if (start >= end_)
        return finish(NodeKind::EndOfText, start);

    State state = Begin;
    int kind = NodeKind::BadTag; // of the construct being read; inside a document type, of the inner one
    Terminator terminator = Gt;
    bool inDoctype = false;
    bool trackValues = false;   // start tags and bad tags: quotes count only where a value is expected
    bool quotesAnywhere = false; // inside a document type (but not in its comments)
    bool expectValue = false;
    uint32_t quote = 0;
    size_t nameStart = 0;
    // The two characters before the current one; cleared where a terminator must not reach back.
    uint32_t previous = NoChar;
    uint32_t beforePrevious = NoChar;
    bool forget = false;

    auto syntaxItem = [&](const char* itemName) {
        AddResultItem<Traits>(node.items, itemName, nullptr, 0, 0, static_cast<int64_t>(start));
    };
    auto enterBadTag = [&](const char* itemName) {
        syntaxItem(itemName);
        kind = NodeKind::BadTag;
        terminator = Gt;
        trackValues = !inDoctype;
        quotesAnywhere = inDoctype;
        expectValue = false;
        quote = 0;
        state = Body;
    };
    auto enterBody = [&](int bodyKind, Terminator bodyTerminator, bool clearPrevious) {
        kind = bodyKind;
        terminator = bodyTerminator;
        trackValues = false;
        quotesAnywhere = false;
        expectValue = false;
        quote = 0;
        forget = clearPrevious;
        state = Body;
    };

    size_t p = start;
    while (p < end_) {
        const uint32_t c = CodeAt(p);
        switch (state) {
        case Begin:
            if (c == '<') {
                state = AfterLt;
                break;
            }
            state = Traits::IsSpace(c) ? Space : TextRun;
            continue;
        case Space: {
            // Runs of whitespace and of text are most of a document: they are read in loops of
            // their own, since nothing but their end matters (no quotes, no terminator).
            uint32_t d = c;
            while (Traits::IsSpace(d)) {
                p = Step(p);
                if (p >= end_)
                    return finish(NodeKind::Whitespace, end_);
                d = CodeAt(p);
            }
            if (d == '<')
                return finish(NodeKind::Whitespace, p);
            state = TextRun;
            continue;
        }
        case TextRun: {
            uint32_t d = c;
            while (d != '<' && d != '>') {
                p = Step(p);
                if (p >= end_)
                    return finish(NodeKind::Text, end_);
                d = CodeAt(p);
            }
            return finish(NodeKind::Text, d == '<' ? p : p + 1);
        }
        case AfterLt:
            if (Traits::IsNameStart(c)) {
                kind = NodeKind::StartTag;
                nameStart = p;
                state = TagName;
            } else if (c == '/') {
                kind = NodeKind::EndTag;
                nameStart = p + 1;
                state = TagName;
            } else if (c == '?') {
                kind = NodeKind::ProcessingInstruction;
                nameStart = p + 1;
                state = TagName;
                forget = true; // the "?" of "<?" does not end it
            } else if (c == '!') {
                state = AfterBang;
            } else {
                enterBadTag("first_tag_syntax");
                continue;
            }
            break;
        case AfterBang:
            if (c == '-') {
                state = AfterBangDash;
            } else if (!inDoctype && c == '[') {
                state = AfterBangBracket;
            } else if (!inDoctype && c == 'D') {
                inDoctype = true;
                quote = 0;
                state = DoctypeLevel;
            } else if (inDoctype && (c == 'E' || c == 'A' || c == 'N')) {
                enterBody(NodeKind::DocumentType, Gt, false);
                quotesAnywhere = true;
            } else {
                enterBadTag(inDoctype ? "doctype_tag_syntax" : "exclamation_tag_syntax");
                continue;
            }
            break;
        case AfterBangDash:
            if (c != '-') {
                enterBadTag("comment_tag_syntax");
                continue;
            }
            enterBody(NodeKind::Comment, CommentEnd, true);
            break;
        case AfterBangBracket:
            if (c != 'C') {
                enterBadTag("cdata_section_syntax");
                continue;
            }
            enterBody(NodeKind::CDataSection, CDataEnd, true);
            break;
        case TagName:
            if (Traits::IsSpace(c) || c == '/' || c == '>') {
                if (!inDoctype)
                    SetToken(nameStart, p);
                const bool instruction = kind == NodeKind::ProcessingInstruction;
                enterBody(kind, instruction ? PiEnd : Gt, false);
                trackValues = kind == NodeKind::StartTag && !inDoctype;
                quotesAnywhere = inDoctype;
                // A processing instruction's name may end in its "?" ("<?a?>").
                if (!instruction)
                    previous = beforePrevious = NoChar;
                continue;
            }
            break;
        case DoctypeLevel:
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (Traits::IsQuote(c)) {
                quote = c;
            } else if (c == '<') {
                state = AfterLt;
            } else if (c == '>') {
                return finish(NodeKind::DocumentType, p + 1);
            }
            break;
        case Body:
            if (c == '<' && kind == NodeKind::BadTag) {
                if (!inDoctype)
                    return finish(NodeKind::BadTag, p);
                quote = 0;
                state = DoctypeLevel;
                continue;
            }
            if (quote) {
                if (c == quote) {
                    quote = 0;
                    break;
                }
                // Inside a quoted part only its closing quote matters (and in a bad tag a "<"): the
                // run is read in a tight loop that remembers its last two characters, for a
                // terminator or "/>" right after the quote.
                const uint32_t stop = kind == NodeKind::BadTag ? '<' : quote;
                uint32_t last = previous;
                uint32_t beforeLast = beforePrevious;
                uint32_t d = c;
                do {
                    beforeLast = last;
                    last = d;
                    p = Step(p);
                    if (p >= end_)
                        break;
                    d = CodeAt(p);
                } while (d != quote && d != stop);
                previous = last;
                beforePrevious = beforeLast;
                continue;
            }
            if (trackValues && !expectValue && c != '=' && c != '>' && c != '<') {
                // Attribute names and the space between attributes, up to the next "=" or the end.
                uint32_t last = previous;
                uint32_t beforeLast = beforePrevious;
                uint32_t d = c;
                do {
                    beforeLast = last;
                    last = d;
                    p = Step(p);
                    if (p >= end_)
                        break;
                    d = CodeAt(p);
                } while (d != '=' && d != '>' && d != '<');
                previous = last;
                beforePrevious = beforeLast;
                continue;
            }
            if (trackValues) {
                if (c == '=') {
                    if (previous != '=')
                        expectValue = !expectValue;
                } else if (expectValue) {
                    expectValue = false;
                    if (Traits::IsQuote(c)) {
                        quote = c;
                        break;
                    }
                    if (Traits::IsSpace(c))
                        expectValue = true;
                }
            } else if (quotesAnywhere && Traits::IsQuote(c)) {
                quote = c;
                break;
            }
            if (c == '>') {
                const bool ends = terminator == Gt || (terminator == PiEnd && previous == '?') ||
                                  (terminator == CommentEnd && previous == '-' && beforePrevious == '-') ||
                                  (terminator == CDataEnd && previous == ']' && beforePrevious == ']');
                if (ends) {
                    if (inDoctype) {
                        quote = 0;
                        state = DoctypeLevel;
                        break;
                    }
                    if (kind == NodeKind::StartTag && previous == '/' &&
                        (beforePrevious == NoChar || Traits::IsSpace(beforePrevious) || Traits::IsQuote(beforePrevious)))
                        node.flags |= NodeInfo<Traits>::EmptyElement;
                    return finish(kind, p + 1);
                }
            }
            break;
        }
        if (forget) {
            previous = beforePrevious = NoChar;
            forget = false;
        } else {
            beforePrevious = previous;
            previous = c;
        }
        p = Step(p);
    }

    if (state == Space)
        return finish(NodeKind::Whitespace, end_);
    if (state == TextRun)
        return finish(NodeKind::Text, end_);
    if (state == TagName && !inDoctype)
        SetToken(nameStart, end_);
    const char* word = "tag";
    if (inDoctype)
        word = "document_type";
    else if (kind == NodeKind::StartTag)
        word = "start_tag";
    else if (kind == NodeKind::EndTag)
        word = "end_tag";
    else if (kind == NodeKind::CDataSection)
        word = "cdata_section";
    else if (kind == NodeKind::ProcessingInstruction)
        word = "processing_instruction";
    else if (kind == NodeKind::Comment)
        word = "comment";
    const String type = Ascii<Unit>(word);
    AddResultItem<Traits>(node.items, "unterminated_tag_syntax", type.c_str(), type.size(), ItemType,
                          static_cast<int64_t>(start));
    return finish(NodeKind::BadTag, end_);
}

template <class Traits>
int NodeScanner<Traits>::NextMarkupNode(NodeInfo<Traits>& node)
{
    if constexpr (!Traits::SingleUnitChars) {
        for (;;) {
            const int kind = NextNode(node);
            if (kind != NodeKind::Text && kind != NodeKind::Whitespace)
                return kind;
        }
    } else {
        // Text and whitespace end at the next "<" (a text node that ends after a ">" is followed by
        // another one), so the next node of interest starts there. Plain start and end tags are read
        // here as NextNode reads them; anything else, and a tag that the text ends inside, is left to
        // NextNode, which also writes the items.
        const size_t lt = FindUnit(text_, position_, end_, '<');
        position_ = lt;
        if (end_ - lt < 2)
            return NextNode(node);
        const uint32_t c = CodeAt(lt + 1);
        if (c == '/') {
            // The name runs to whitespace, "/" or ">"; the tag ends at the first ">" after it.
            const size_t nameEnd = FindTagNameEnd(text_, lt + 2, end_);
            const size_t gt = FindUnit(text_, nameEnd, end_, '>');
            if (gt >= end_)
                return NextNode(node);
            SetToken(lt + 2, nameEnd);
            node.kind = NodeKind::EndTag;
            node.start = lt;
            node.length = gt + 1 - lt;
            node.flags = 0;
            position_ = gt + 1;
            return NodeKind::EndTag;
        }
        if (!Traits::IsNameStart(c))
            return NextNode(node);

        // After the name only "=", quotes and ">" matter: an "=" (unless it follows another "=")
        // switches between expecting a value and not; where a value is expected a quote opens a value
        // that only the same quote closes, whitespace keeps the expectation and anything else starts
        // an unquoted value. The tag ends at the first ">" outside a quoted value.
        const size_t nameEnd = FindTagNameEnd(text_, lt + 2, end_);
        size_t p = nameEnd;
        bool expectValue = false;
        for (;;) {
            if (!expectValue) {
                p = FindEitherUnit(text_, p, end_, '=', '>');
                if (p >= end_)
                    return NextNode(node);
                if (CodeAt(p) == '>')
                    break;
                // An "=" never ends the name, so the unit before it belongs to the tag's body.
                expectValue = CodeAt(p - 1) != '=';
                ++p;
                if (expectValue && p < end_ && Traits::IsQuote(CodeAt(p))) {
                    // The usual name="value": the value runs to the same quote.
                    p = FindUnit(text_, p + 1, end_, CodeAt(p));
                    if (p >= end_)
                        return NextNode(node);
                    expectValue = false;
                    ++p;
                }
                continue;
            }
            if (p >= end_)
                return NextNode(node);
            const uint32_t v = CodeAt(p);
            if (v == '=') {
                expectValue = CodeAt(p - 1) == '=';
                ++p;
                continue;
            }
            if (Traits::IsSpace(v)) {
                ++p;
                continue;
            }
            expectValue = false;
            if (v == '>')
                break;
            if (Traits::IsQuote(v)) {
                p = FindUnit(text_, p + 1, end_, v);
                if (p >= end_)
                    return NextNode(node);
            }
            ++p;
        }
        // "/>" makes an empty element when the "/" follows the name, whitespace or a quote.
        bool empty = false;
        if (p > nameEnd && CodeAt(p - 1) == '/') {
            const uint32_t before = CodeAt(p - 2);
            empty = p - 1 == nameEnd || Traits::IsSpace(before) || Traits::IsQuote(before);
        }
        SetToken(lt + 1, nameEnd);
        node.kind = NodeKind::StartTag;
        node.start = lt;
        node.length = p + 1 - lt;
        node.flags = empty ? NodeInfo<Traits>::EmptyElement : 0;
        position_ = p + 1;
        return NodeKind::StartTag;
    }
}

template <class Traits>
bool NodeScanner<Traits>::MatchName(const Unit* name) const
{
    if (!name)
        return false;
    const size_t length = tokenEnd_ - tokenStart_;
    bool exact = !(flags_ & IgnoreCase);
    size_t i = 0;
    if (exact) {
        // Unit for unit, multi-unit characters included.
        for (; i < length; ++i) {
            if (name[i] == 0 || name[i] != text_[tokenStart_ + i])
                return false;
        }
    }
    while (i < length) {
        const size_t n = Traits::CharLength(text_, tokenStart_ + i, tokenEnd_);
        if (n > 1) {
            // A multi-unit character must match exactly, and from here on so must the rest.
            for (size_t k = 0; k < n; ++k) {
                if (name[i + k] == 0 || name[i + k] != text_[tokenStart_ + i + k])
                    return false;
            }
            exact = true;
            i += n;
            continue;
        }
        if (name[i] == 0)
            return false;
        const uint32_t a = CodeAt(tokenStart_ + i);
        const uint32_t b = Traits::Code(name[i]);
        if (a == b) {
            if (a >= 128)
                exact = true;
        } else if (exact || Traits::FoldAscii(a) != Traits::FoldAscii(b)) {
            return false;
        }
        ++i;
    }
    const uint32_t after = Traits::Code(name[length]);
    return after == 0 || after == ' ' || after == '=' || after == '/' || after == '[' || after == ']';
}

template <class Traits>
bool NodeScanner<Traits>::MatchTextName(size_t start, size_t length) const
{
    if (flags_ & IgnoreCase)
        return MatchName(String(text_ + start, length).c_str());
    // Unit for unit: the token must be the name or a part of it that a path step would end.
    const size_t tokenLength = tokenEnd_ - tokenStart_;
    if (tokenLength > length)
        return false;
    const size_t last = start > tokenStart_ ? start : tokenStart_;
    if (!SameUnitsWithoutNul(text_ + start, text_ + tokenStart_, tokenLength, length_ - last))
        return false;
    if (tokenLength == length)
        return true;
    const uint32_t after = CodeAt(start + tokenLength);
    return after == 0 || after == ' ' || after == '=' || after == '/' || after == '[' || after == ']';
}

template <class Traits>
bool NodeScanner<Traits>::FindAttribute(const Unit* name, int index)
{
    flags_ &= ~QuotedToken;
    auto isNameStop = [](uint32_t c) {
        return c == '=' || Traits::IsSpace(c) || c == '>' || c == '/' || c == '?';
    };
    // A name token runs to a stop character and holds at least one character.
    auto readName = [&]() {
        const size_t begin = position_;
        while (position_ < end_ && !isNameStop(CodeAt(position_)))
            position_ = Step(position_);
        if (position_ == begin && position_ < end_)
            position_ = Step(position_);
        SetToken(begin, position_);
    };
    auto takeSavedName = [&]() {
        SetToken(savedStart_, savedStart_ + savedLength_);
        position_ = savedStart_ + savedLength_;
        return true;
    };

    SkipSpace();
    readName(); // the tag name
    size_t afterPrevious = position_;
    bool pending = false;   // a matching name waits for its value
    bool valueNext = false; // an "=" was read
    int count = 0;
    for (;;) {
        SkipSpace();
        if (position_ >= end_) {
            if (!pending)
                return false;
            if (!valueNext)
                return takeSavedName();
            SetToken(position_, position_);
            return true;
        }
        const uint32_t c = CodeAt(position_);
        if (Traits::IsQuote(c)) {
            const size_t begin = Step(position_);
            size_t p = begin;
            while (p < end_ && CodeAt(p) != c)
                p = Step(p);
            SetToken(begin, p);
            position_ = p < end_ ? Step(p) : p;
            if (pending) {
                flags_ |= QuotedToken;
                return true;
            }
            valueNext = false;
            afterPrevious = position_;
            continue;
        }
        if (valueNext) {
            valueNext = false;
            // A value never begins at the tag's closing ">" or "/>": "<a b=>" gives b an empty value.
            const bool closing = c == '>' || (c == '/' && position_ + 1 < end_ && CodeAt(position_ + 1) == '>');
            if (closing) {
                if (pending) {
                    SetToken(position_, position_);
                    return true;
                }
            } else {
                const size_t begin = position_;
                while (position_ < end_ && !Traits::IsSpace(CodeAt(position_)) && CodeAt(position_) != '>')
                    position_ = Step(position_);
                SetToken(begin, position_);
                if (pending)
                    return true;
                afterPrevious = position_;
                continue;
            }
        }
        if (c == '>' || c == '/' || c == '?') {
            position_ = afterPrevious;
            if (!pending)
                return false;
            return takeSavedName();
        }
        if (c == '=') {
            position_ = Step(position_);
            afterPrevious = position_;
            valueNext = true;
            continue;
        }
        readName();
        afterPrevious = position_;
        if (pending)
            return takeSavedName(); // the matching name had no value
        if (!name) {
            if (count++ == index)
                return true;
            continue;
        }
        if (MatchName(name)) {
            pending = true;
            savedStart_ = tokenStart_;
            savedLength_ = tokenEnd_ - tokenStart_;
        }
    }
}

template <class Traits>
void NodeScanner<Traits>::ReadTagName(size_t ltOffset)
{
    const size_t begin = ltOffset + 1;
    size_t p = begin;
    while (p < end_) {
        const uint32_t c = CodeAt(p);
        if (Traits::IsSpace(c) || c == '/' || c == '>')
            break;
        p = Step(p);
    }
    SetToken(begin, p);
}
