// Finding, moving and saved positions of BasicMarkupDocument. Included by MarkupDocumentImpl.h.

template <class Traits>
ElementIndex BasicMarkupDocument<Traits>::FindSibling(ElementIndex parent, ElementIndex after,
                                                      const PathCursor<Traits>& path) const
{
    // Absolute and anywhere paths, and paths that fail the syntax check, match nothing.
    const int kind = path.Kind();
    if (kind != PathCursor<Traits>::NoPath && kind != PathCursor<Traits>::Relative)
        return 0;
    ElementIndex element = after ? Record(after).next : Record(parent).firstChild;
    for (; element; element = Record(element).next) {
        if (kind == PathCursor<Traits>::NoPath)
            return element;
        Scanner scanner(documentText_.data(), documentText_.size(), documentFlags_);
        const ElementEntry& entry = Record(element);
        scanner.SetRange(entry.start, entry.start + entry.startTagLength);
        scanner.ReadTagName(entry.start);
        if (scanner.MatchName(path.FirstStepName()))
            return element;
    }
    return 0;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::FindElement(const Unit* path)
{
    const ElementIndex found = FindSibling(parent_, main_, PathCursor<Traits>(path));
    if (!found)
        return false;
    SetPositions(parent_, found, 0);
    return true;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::FindChildElement(const Unit* path)
{
    if (!main_)
        FindElement(nullptr);
    // A parent without elements has no main element to search in.
    if (!main_)
        return false;
    const ElementIndex found = FindSibling(main_, child_, PathCursor<Traits>(path));
    if (!found)
        return false;
    const ElementIndex main = Record(found).parent;
    SetPositions(Record(main).parent, main, found);
    return true;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::EnterElement()
{
    if (!main_)
        return false;
    SetPositions(main_, child_, 0);
    return true;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::LeaveElement()
{
    if (!parent_)
        return false;
    SetPositions(Record(parent_).parent, parent_, main_);
    return true;
}

template <class Traits>
ElementIndex BasicMarkupDocument<Traits>::RewindChild()
{
    SetPositions(parent_, main_, 0);
    return main_;
}

template <class Traits>
ElementIndex BasicMarkupDocument<Traits>::RewindMain()
{
    SetPositions(parent_, 0, 0);
    return main_;
}

template <class Traits>
ElementIndex BasicMarkupDocument<Traits>::RewindAll()
{
    SetPositions(0, 0, 0);
    return main_;
}

template <class Traits>
int32_t BasicMarkupDocument<Traits>::GoToElementIndex(int32_t index, bool child)
{
    if (index < 0 || !IsLiveElement(static_cast<ElementIndex>(index)))
        return -1;
    const ElementIndex element = static_cast<ElementIndex>(index);
    if (child) {
        const ElementIndex main = Record(element).parent;
        SetPositions(Record(main).parent, main, element);
    } else {
        SetPositions(Record(element).parent, element, 0);
    }
    return static_cast<int32_t>(main_);
}

template <class Traits>
bool BasicMarkupDocument<Traits>::StorePosition(const Unit* name, int32_t mapNumber)
{
    if (!name || mapNumber < 0)
        return false;
    auto* map = savedPositions_.GetMap(static_cast<uint32_t>(mapNumber), true);
    using Entry = SavedPosition<Unit>;
    if (child_)
        map->Store(name, child_, Entry::ChildKind);
    else if (main_)
        map->Store(name, main_, Entry::MainKind);
    else
        map->Store(name, parent_, 0);
    return true;
}

template <class Traits>
bool BasicMarkupDocument<Traits>::RecallPosition(const Unit* name, int32_t mapNumber)
{
    if (!name || mapNumber < 0)
        return false;
    const auto* map = savedPositions_.GetMap(static_cast<uint32_t>(mapNumber), true);
    const auto* entry = map->Find(name);
    if (!entry || !IsLiveElement(entry->index))
        return false;
    using Entry = SavedPosition<Unit>;
    const ElementIndex index = entry->index;
    if (entry->kindFlags & Entry::ChildKind) {
        const ElementIndex main = Record(index).parent;
        SetPositions(Record(main).parent, main, index);
    } else if (entry->kindFlags & Entry::MainKind) {
        SetPositions(Record(index).parent, index, 0);
    } else {
        SetPositions(index, 0, 0);
    }
    return true;
}
