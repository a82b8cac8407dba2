// Getters of BasicMarkupDocument: names, attributes, content and markup read out of the text.
// Included by MarkupDocumentImpl.h.

template <class Traits>
typename BasicMarkupDocument<Traits>::Scanner BasicMarkupDocument<Traits>::StartTagScanner(ElementIndex index) const
{
    const ElementEntry& entry = Record(index);
    Scanner scanner(documentText_.data(), documentText_.size(), documentFlags_);
    scanner.SetRange(entry.start + 1, entry.start + entry.startTagLength);
    return scanner;
}

template <class Traits>
typename BasicMarkupDocument<Traits>::String BasicMarkupDocument<Traits>::GetTagName(ElementIndex index) const
{
    if (!index || !IsLiveElement(index))
        return String();
    const ElementEntry& entry = Record(index);
    const Unit* text = documentText_.data();
    const size_t end = entry.start + entry.startTagLength;
    auto isStop = [](uint32_t c) {
        return Traits::IsSpace(c) || c == '<' || c == '>' || c == '=' || c == '\\' || c == '/' || c == '?' || c == '!' ||
               c == '"' || c == '\'' || c == ';';
    };
    size_t p = entry.start + 1;
    while (p < end && Traits::IsSpace(Traits::Code(text[p])))
        ++p;
    const size_t begin = p;
    while (p < end && !isStop(Traits::Code(text[p])))
        p += Traits::CharLength(text, p, end);
    if (p == begin && p < end)
        p += Traits::CharLength(text, p, end);
    return String(text + begin, p - begin);
}

template <class Traits>
typename BasicMarkupDocument<Traits>::String BasicMarkupDocument<Traits>::GetAttribute(ElementIndex index,
                                                                                       const Unit* name) const
{
    if (!index || !main_ || !name || !IsLiveElement(index))
        return String();
    Scanner scanner = StartTagScanner(index);
    if (!scanner.FindAttribute(name))
        return String();
    return UnescapeText<Traits>(documentText_.data() + scanner.TokenStart(), static_cast<ptrdiff_t>(scanner.TokenLength()));
}

template <class Traits>
typename BasicMarkupDocument<Traits>::String BasicMarkupDocument<Traits>::GetAttributeNameAt(int32_t number) const
{
    if (!main_ || number < 0 || !IsLiveElement(main_))
        return String();
    Scanner scanner = StartTagScanner(main_);
    if (!scanner.FindAttribute(nullptr, number))
        return String();
    return scanner.Token();
}

template <class Traits>
typename BasicMarkupDocument<Traits>::String BasicMarkupDocument<Traits>::GetElementData(ElementIndex index) const
{
    if (!index || !IsLiveElement(index))
        return String();
    const ElementEntry& entry = Record(index);
    if (entry.length == entry.startTagLength || entry.firstChild)
        return String();
    const Unit* text = documentText_.data();
    const size_t begin = entry.start + entry.startTagLength;
    const size_t end = entry.start + entry.length - entry.endTagLength;
    bool markup = false;
    for (size_t p = begin; p < end && !markup; p += Traits::CharLength(text, p, end))
        markup = Traits::Code(text[p]) == '<';
    if (!markup)
        return UnescapeText<Traits>(text + begin, static_cast<ptrdiff_t>(end - begin));

    // Comments, processing instructions and CDATA sections between the text: the text nodes and
    // the inside of the CDATA sections make the content.
    static constexpr size_t CDataOpen = 9;  // "<![CDATA["
    static constexpr size_t CDataClose = 3; // "]]>"
    String data;
    Scanner scanner(text, documentText_.size(), documentFlags_);
    scanner.SetRange(begin, end);
    NodeInfo<Traits> node;
    for (;;) {
        const int kind = scanner.NextNode(node);
        if (kind == NodeKind::EndOfText)
            break;
        if (kind == NodeKind::Text)
            data += UnescapeText<Traits>(text + node.start, static_cast<ptrdiff_t>(node.length));
        else if (kind == NodeKind::CDataSection && node.length >= CDataOpen + CDataClose)
            data.append(text + node.start + CDataOpen, node.length - CDataOpen - CDataClose);
        node.items.clear();
    }
    return data;
}

template <class Traits>
typename BasicMarkupDocument<Traits>::String BasicMarkupDocument<Traits>::GetSubDocument(ElementIndex index) const
{
    if (!index || !IsLiveElement(index))
        return String();
    const ElementEntry& entry = Record(index);
    const Unit* text = documentText_.data();
    const size_t length = documentText_.size();
    size_t end = entry.start + entry.length;
    // The whitespace after the element goes with it when a tag or the end of the text follows.
    size_t p = end;
    while (p < length && Traits::IsSpace(Traits::Code(text[p])))
        ++p;
    if (p == length || Traits::Code(text[p]) == '<')
        end = p;
    return String(text + entry.start, end - entry.start);
}
