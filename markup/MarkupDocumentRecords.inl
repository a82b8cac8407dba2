// Construction, records, positions and copying of BasicMarkupDocument. Included by
// MarkupDocumentImpl.h.

#include <algorithm>
#include <new>

template <class Traits>
BasicMarkupDocument<Traits>::BasicMarkupDocument()
{
    InitStorage();
    SetDocumentText(nullptr);
}

template <class Traits>
BasicMarkupDocument<Traits>::BasicMarkupDocument(const Unit* text)
{
    InitStorage();
    SetDocumentText(text);
}

template <class Traits>
BasicMarkupDocument<Traits>::BasicMarkupDocument(const Unit* text, size_t length)
{
    InitStorage();
    SetDocumentText(text, length);
}

template <class Traits>
void BasicMarkupDocument<Traits>::InitStorage() noexcept
{
    savedPositions_.Clear();
    elements_.Free();
    documentFlags_ = 0;
    nextFree_ = 0;
    deletedHead_ = 0;
    SetPositions(0, 0, 0);
}

template <class Traits>
void BasicMarkupDocument<Traits>::SetPositions(ElementIndex parent, ElementIndex main, ElementIndex child) noexcept
{
    parent_ = parent;
    main_ = main;
    child_ = child;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::IsLiveElement(ElementIndex index) const
{
    return index < nextFree_ && !(Record(index).flags & ElementEntry::Deleted);
}

template <class Traits>
ElementIndex BasicMarkupDocument<Traits>::AllocateElement()
{
    if (nextFree_ == UINT32_MAX)
        throw std::bad_alloc();
    if (nextFree_ >= elements_.Capacity())
        ReserveElements(0);
    return nextFree_++;
}

template <class Traits>
void BasicMarkupDocument<Traits>::ReserveElements(uint32_t count)
{
    uint64_t target = count;
    if (!count) {
        // Half as much again as is used, and never less than one more record.
        target = std::max<uint64_t>(static_cast<uint64_t>(nextFree_) + nextFree_ / 2, static_cast<uint64_t>(nextFree_) + 1);
        target = std::min<uint64_t>(target, UINT32_MAX);
    }
    if (elements_.Capacity() < target)
        elements_.Grow(static_cast<uint32_t>(target));
}

template <class Traits>
void BasicMarkupDocument<Traits>::CopyFrom(const BasicMarkupDocument& source)
{
    if (&source == this)
        return;
    String documentText(source.documentText_);
    String resultText(source.resultText_);
    ElementArray elements;
    elements.CopyFrom(source.elements_, source.nextFree_);
    SavedPositionStore<Traits> savedPositions = source.savedPositions_.Clone();

    documentText_.swap(documentText);
    resultText_.swap(resultText);
    elements_.Swap(elements);
    savedPositions_.Swap(savedPositions);
    nextFree_ = source.nextFree_;
    deletedHead_ = source.deletedHead_;
    documentFlags_ = source.documentFlags_;
    SetPositions(source.parent_, source.main_, source.child_);
}

// After a failed parse: no elements over the new text, and record 0 tells that the parse failed.
template <class Traits>
void BasicMarkupDocument<Traits>::ResetIndex() noexcept
{
    SetPositions(0, 0, 0);
    savedPositions_.Clear();
    deletedHead_ = 0;
    if (!elements_.Capacity()) {
        nextFree_ = 0; // only while under construction, which then fails
        return;
    }
    nextFree_ = 1;
    Record(0) = ElementEntry{};
    Record(0).length = static_cast<uint32_t>(std::min<size_t>(documentText_.size(), MaxTextLength));
    Record(0).flags = ElementEntry::ParseError;
}

template <class Traits>
void BasicMarkupDocument<Traits>::AppendChild(ElementIndex parent, ElementIndex element)
{
    const ElementIndex first = Record(parent).firstChild;
    if (!first) {
        Record(parent).firstChild = element;
        Record(element).previous = element;
        Record(element).flags |= ElementEntry::FirstChild;
        return;
    }
    const ElementIndex last = Record(first).previous;
    Record(last).next = element;
    Record(element).previous = last;
    Record(first).previous = element;
}
