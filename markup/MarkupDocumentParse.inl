// Parsing, the result text and DescribeResult of BasicMarkupDocument. Included by
// MarkupDocumentImpl.h.

#include <new>

template <class Traits>
bool BasicMarkupDocument<Traits>::SetDocumentText(const Unit* text)
{
    return SetDocumentText(text, text ? std::char_traits<Unit>::length(text) : 0);
}

template <class Traits>
bool BasicMarkupDocument<Traits>::SetDocumentText(const Unit* text, size_t length)
{
    if (length > MaxTextLength)
        throw std::bad_alloc();
    String copy;
    if (text)
        copy.assign(text, length);
    if (!text) {
        // An empty document gives back the records of a large one (a minimal array replaces them).
        ElementArray minimal;
        minimal.Grow(8);
        elements_.Swap(minimal);
        nextFree_ = 1;
        Record(0) = ElementEntry{};
    }
    documentText_.swap(copy);
    resultText_.clear();
    return Parse();
}

template <class Traits>
bool BasicMarkupDocument<Traits>::Parse()
{
    SetPositions(0, 0, 0);
    savedPositions_.Clear();
    try {
        const uint32_t length = static_cast<uint32_t>(documentText_.size());
        ReserveElements(length / 64 + 8);
        nextFree_ = 1;
        deletedHead_ = 0;
        Record(0) = ElementEntry{};
        if (length) {
            Scanner scanner(documentText_.data(), length, documentFlags_);
            const ElementIndex first = ParseChildren(0, scanner);
            Record(0).length = length;
            if (!first) {
                AddResultItem<Traits>(resultText_, "no_root_element", nullptr, 0, 0, -1);
            } else {
                Record(0).firstChild = first;
                if (Record(first).next)
                    AddResultItem<Traits>(resultText_, "root_has_sibling", nullptr, 0, 0, -1);
            }
        }
    } catch (...) {
        ResetIndex();
        throw;
    }
    SetPositions(0, 0, 0);
    return IsWellFormed();
}

template <class Traits>
ElementIndex BasicMarkupDocument<Traits>::ParseChildren(ElementIndex root, Scanner& scanner)
{
    TagNameStack stack;
    NodeInfo<Traits> node;
    const Unit* text = scanner.Text();
    const uint32_t rootDepth = Record(root).depth;
    ElementIndex parent = root;
    ElementIndex first = 0;
    for (;;) {
        const int kind = scanner.NextMarkupNode(node);
        if (kind == NodeKind::EndOfText)
            break;
        if (kind == NodeKind::StartTag) {
            // Records may move while one is allocated: they are reached by index only.
            const ElementIndex element = AllocateElement();
            if (!first)
                first = element;
            ElementEntry& entry = Record(element);
            entry = ElementEntry{};
            entry.parent = parent;
            entry.start = static_cast<uint32_t>(node.start);
            entry.startTagLength = static_cast<uint32_t>(node.length);
            entry.depth = rootDepth + stack.Depth();
            AppendChild(parent, element);
            if (node.flags & NodeInfo<Traits>::EmptyElement) {
                Record(element).length = static_cast<uint32_t>(node.length);
                continue;
            }
            stack.Push(scanner.TokenStart(), scanner.TokenLength());
            parent = element;
            continue;
        }
        if (kind == NodeKind::EndTag) {
            uint32_t level = stack.Depth();
            ElementIndex match = parent;
            while (level && !scanner.MatchTextName(stack.At(level).start, stack.At(level).length)) {
                --level;
                match = Record(match).parent;
            }
            if (!level) {
                Record(root).flags |= ElementEntry::ParseError;
                Record(parent).flags |= ElementEntry::ErrorInside;
                AddResultItem<Traits>(resultText_, "lone_end_tag", text + scanner.TokenStart(), scanner.TokenLength(), 0,
                                      static_cast<int64_t>(node.start));
                continue;
            }
            ElementEntry& matched = Record(match);
            matched.length = static_cast<uint32_t>(node.start + node.length - matched.start);
            matched.endTagLength = static_cast<uint32_t>(node.length);
            while (stack.Depth() > level) {
                CloseUnended(root, parent, text + stack.At(stack.Depth()).start, stack.At(stack.Depth()).length,
                             node.start + 1);
                parent = Record(parent).parent;
                stack.Pop();
            }
            parent = Record(match).parent;
            stack.Pop();
            continue;
        }
        if (kind == NodeKind::BadTag) {
            Record(root).flags |= ElementEntry::ParseError;
            Record(parent).flags |= ElementEntry::ErrorInside;
            AppendResultItems(resultText_, node.items);
            node.items.clear();
        }
        // CDATA sections, comments, processing instructions and document types have no records
        // (nor have text and whitespace, which the scanner passes over).
    }
    while (stack.Depth()) {
        CloseUnended(root, parent, text + stack.At(stack.Depth()).start, stack.At(stack.Depth()).length,
                     scanner.TextLength());
        parent = Record(parent).parent;
        stack.Pop();
    }
    return first;
}

// A start tag without end tag: the element keeps just its start tag and its children move up to
// follow it in its parent.
template <class Traits>
void BasicMarkupDocument<Traits>::CloseUnended(ElementIndex root, ElementIndex element, const Unit* name,
                                               size_t nameLength, size_t offset2)
{
    Record(root).flags |= ElementEntry::ParseError;
    ElementEntry& entry = Record(element);
    entry.flags |= ElementEntry::Unended;
    entry.length = entry.startTagLength;
    entry.endTagLength = 0;
    const ElementIndex up = entry.parent;
    if (entry.flags & ElementEntry::ErrorInside) {
        entry.flags &= ~ElementEntry::ErrorInside;
        Record(up).flags |= ElementEntry::ErrorInside;
    }
    const ElementIndex first = entry.firstChild;
    entry.firstChild = 0;
    if (first) {
        const ElementIndex last = Record(first).previous;
        for (ElementIndex c = first; c; c = Record(c).next)
            Record(c).parent = up;
        Record(first).flags &= ~ElementEntry::FirstChild;
        Record(first).previous = element;
        Record(element).next = first;
        Record(Record(up).firstChild).previous = last;
    }
    AddResultItem<Traits>(resultText_, "unended_start_tag", name, nameLength, 0,
                          static_cast<int64_t>(Record(element).start), static_cast<int64_t>(offset2));
}

template <class Traits>
bool BasicMarkupDocument<Traits>::IsWellFormed() const
{
    if (!nextFree_)
        return false;
    const ElementEntry& root = Record(0);
    return !(root.flags & ElementEntry::ParseError) && root.firstChild && !Record(root.firstChild).next;
}

template <class Traits>
typename BasicMarkupDocument<Traits>::String BasicMarkupDocument<Traits>::DescribeResult(const String& resultText)
{
    BasicMarkupDocument items(resultText.data(), resultText.size());
    String description;
    bool errorSeen = false;
    while (items.FindElement(nullptr)) {
        const ElementIndex item = items.GetMainPosition();
        const String name = items.GetTagName(item);
        auto attribute = [&](const char* attributeName) {
            return items.GetAttribute(item, Ascii<Unit>(attributeName).c_str());
        };
        auto is = [&](const char* itemName) { return EqualsAscii(name, itemName); };
        String piece;
        bool error = true;
        if (is("root_has_sibling")) {
            AppendAscii(piece, "root element has sibling");
        } else if (is("no_root_element")) {
            AppendAscii(piece, "no root element");
        } else if (is("lone_end_tag")) {
            AppendAscii(piece, "lone end tag '");
            piece += attribute("tagname");
            AppendAscii(piece, "' at offset ");
            piece += attribute("offset");
        } else if (is("unended_start_tag")) {
            AppendAscii(piece, "start tag '");
            piece += attribute("tagname");
            AppendAscii(piece, "' at offset ");
            piece += attribute("offset");
            AppendAscii(piece, " expecting end tag at offset ");
            piece += attribute("offset2");
        } else if (is("first_tag_syntax") || is("exclamation_tag_syntax") || is("doctype_tag_syntax") ||
                   is("comment_tag_syntax") || is("cdata_section_syntax")) {
            AppendAscii(piece, "tag syntax error at offset ");
            piece += attribute("offset");
            AppendAscii(piece, is("first_tag_syntax")         ? " expecting tag name / ! or ?"
                               : is("exclamation_tag_syntax") ? " expecting 'DOCTYPE' [ or -"
                               : is("doctype_tag_syntax")     ? " expecting markup declaration"
                               : is("comment_tag_syntax")     ? " expecting - to begin comment"
                                                              : " expecting 'CDATA'");
        } else if (is("unterminated_tag_syntax")) {
            AppendAscii(piece, "unterminated tag at offset ");
            piece += attribute("offset");
        } else {
            error = false;
            if (is("file_error")) {
                piece = attribute("msg");
            } else if (is("bom")) {
                AppendAscii(piece, "BOM +");
            } else if (is("read") || is("write") || is("converted_to") || is("converted_from")) {
                if (is("converted_to"))
                    AppendAscii(piece, "to ");
                const String encoding = attribute("encoding");
                if (!encoding.empty()) {
                    piece += encoding;
                    AppendAscii(piece, " ");
                }
                AppendAscii(piece, "length ");
                piece += attribute("length");
                if (is("converted_from"))
                    AppendAscii(piece, " to");
            } else if (is("nulls_removed")) {
                AppendAscii(piece, "removed ");
                piece += attribute("count");
                AppendAscii(piece, " nulls");
            } else if (is("conversion_loss")) {
                AppendAscii(piece, "(chars lost in conversion!)");
            } else if (is("utf8_detection")) {
                AppendAscii(piece, "(used UTF-8 detection)");
            } else if (is("endian_swap")) {
                AppendAscii(piece, "endian swap");
            } else if (is("truncation_error")) {
                AppendAscii(piece, "encoding ");
                piece += attribute("encoding");
                AppendAscii(piece, " adjustment error");
            }
        }
        // Only the first error explains the outcome; later ones follow from it.
        if (error) {
            if (errorSeen)
                continue;
            errorSeen = true;
        }
        if (piece.empty())
            continue;
        if (!description.empty())
            description.push_back(static_cast<Unit>(' '));
        description += piece;
    }
    return description;
}
