#pragma once

#include "ElementArray.h"
#include "ElementEntry.h"
#include "NodeScanner.h"
#include "PathCursor.h"
#include "SavedPositionStore.h"
#include "UnitTraits.h"

#include <cstddef>
#include <cstdint>
#include <string>

// An XML document held as one text plus an index of element records over it. The text is the only
// copy of the content: queries read straight out of it at the offsets the records give, so the text
// comes back exactly as it was set.
//
// Navigation works through three positions one level deep: the parent (whose children are walked,
// 0 = the document root), the main element (the current one, 0 = before the first) and the child
// (one child of the main element).
//
// Written once over its unit type (see UnitTraits.h); MarkupDocument is the UTF-16 build,
// AnsiMarkupDocument (AnsiMarkupDocument.h, Windows only) the 8-bit one.
//
// Memory: the only exception any operation throws is std::bad_alloc (also for a text too long for
// 32-bit offsets). After it, the document is still whole: a failed parse leaves an empty index (record
// 0 without children, marked ParseError) over the new text, and every other operation leaves the
// document as it was.
template <class Traits>
class BasicMarkupDocument
{
public:
    using Unit = typename Traits::Unit;
    using String = std::basic_string<Unit>;
    using Scanner = NodeScanner<Traits>;

    BasicMarkupDocument();
    explicit BasicMarkupDocument(const Unit* text);
    BasicMarkupDocument(const Unit* text, size_t length);
    BasicMarkupDocument(const BasicMarkupDocument&) = delete;
    BasicMarkupDocument& operator=(const BasicMarkupDocument&) = delete;

    // Records and storage
    void SetPositions(ElementIndex parent, ElementIndex main, ElementIndex child) noexcept;
    ElementIndex AllocateElement();
    void ReserveElements(uint32_t count);
    void CopyFrom(const BasicMarkupDocument& source);
    // The record of a live index (below the next free index); see IsLiveElement.
    const ElementEntry& GetElement(ElementIndex index) const { return elements_[index]; }
    bool IsLiveElement(ElementIndex index) const;
    ElementIndex GetNextFreeIndex() const { return nextFree_; }
    ElementIndex GetDeletedHead() const { return deletedHead_; }
    const ElementArray& GetElementArray() const { return elements_; }
    uint32_t GetDocumentFlags() const { return documentFlags_; }
    void SetDocumentFlags(uint32_t flags) { documentFlags_ = flags; }

    // Parsing and results
    bool SetDocumentText(const Unit* text);
    bool SetDocumentText(const Unit* text, size_t length);
    bool Parse();
    // Whole files, read and written through the file layer (MarkupDocumentFiles.cpp, Windows builds).
    bool LoadFromFile(const Unit* path);
    bool SaveToFile(const Unit* path);
    ElementIndex ParseChildren(ElementIndex root, Scanner& scanner);
    bool IsWellFormed() const;
    String DescribeResult() const { return DescribeResult(resultText_); }
    static String DescribeResult(const String& resultText);
    const String& GetDocumentText() const { return documentText_; }
    const String& GetResultText() const { return resultText_; }

    // Navigation
    bool FindElement(const Unit* path);
    bool FindChildElement(const Unit* path);
    bool EnterElement();
    bool LeaveElement();
    ElementIndex RewindChild();
    ElementIndex RewindMain();
    ElementIndex RewindAll();
    // -1 (positions unchanged) for an index that is negative, not handed out, or of a removed record.
    int32_t GoToElementIndex(int32_t index, bool child);
    int32_t GetElementIndex(bool child) const { return static_cast<int32_t>(child ? child_ : main_); }
    ElementIndex GetParentPosition() const { return parent_; }
    ElementIndex GetMainPosition() const { return main_; }
    ElementIndex GetChildPosition() const { return child_; }
    bool StorePosition(const Unit* name, int32_t mapNumber = 0);
    bool RecallPosition(const Unit* name, int32_t mapNumber = 0);

    // Queries; each returns an empty text when there is nothing to return.
    String GetTagName(ElementIndex index) const;
    String GetAttribute(ElementIndex index, const Unit* name) const;
    String GetAttributeNameAt(int32_t number) const;
    String GetElementData(ElementIndex index) const;
    String GetSubDocument(ElementIndex index) const;

    // Insert flags of AddElement and AddSubDocument (the last two are used inside the document).
    static constexpr uint32_t InsertBefore = 0x2000;   // before the reference (or first) instead of after it (or last)
    static constexpr uint32_t ChildLevel = 0x4000;     // among the main element's children, around the child
    static constexpr uint32_t ReplaceContent = 0x1000; // the markup replaces the parent's whole content
    static constexpr uint32_t NoFormatting = 0x02;     // no line breaks are added
    // Text flag of SetElementData; its other bits are escape flags (see TextEscaping.h).
    static constexpr uint32_t AsCData = 0x01;

    // Editing. Each edit splices the text in place and keeps every record true to it. An edit that is
    // refused returns false and changes nothing; names must start with a name-start character and
    // hold none of white space and < > = \ / ? ! " ' ; (so that the text reads back as written).
    // Main level: among the parent position's children around main, which becomes the new element.
    // ChildLevel: among main's children around child, which becomes the new element.
    bool AddElement(const Unit* name, const Unit* text, uint32_t insertFlags);
    bool AddElementInt(const Unit* name, int32_t number, uint32_t insertFlags);
    // Inserts the elements of a piece of markup. False, with nothing changed, when it holds no element
    // or does not parse cleanly (the result text tells why); several top-level elements are inserted
    // but also give false.
    bool AddSubDocument(const Unit* markup, uint32_t insertFlags);
    // Sets an attribute of the main element or the child element (the index of either).
    bool SetAttribute(ElementIndex element, const Unit* name, const Unit* value);
    bool SetAttributeInt(ElementIndex element, const Unit* name, int32_t number);
    // Replaces the content of an element that has no child elements.
    bool SetElementData(ElementIndex element, const Unit* text, uint32_t textFlags);
    bool SetElementDataInt(ElementIndex element, int32_t number);
    // Removes main (main becomes its previous sibling or 0, child 0) or child (child becomes its
    // previous sibling or 0).
    bool RemoveElement();
    bool RemoveChildElement();
    // Removes a live element with its subtree and the white space after it; returns its previous
    // sibling, 0 when it was the first child (or not a live element, which changes nothing).
    ElementIndex RemoveElementAt(ElementIndex element);
    // A CDATA section holding the text; a "]]>" inside is split over two sections.
    static String MakeCDataSection(const Unit* text);

private:
    static constexpr size_t MaxTextLength = UINT32_MAX - 1;

    void InitStorage() noexcept;
    ElementEntry& Record(ElementIndex index) { return elements_[index]; }
    const ElementEntry& Record(ElementIndex index) const { return elements_[index]; }
    void ResetIndex() noexcept;
    void AppendChild(ElementIndex parent, ElementIndex element);
    void CloseUnended(ElementIndex root, ElementIndex element, const Unit* name, size_t nameLength, size_t offset2);
    // A scanner over the text positioned just after the element's "<", bounded by its start tag.
    Scanner StartTagScanner(ElementIndex index) const;
    ElementIndex FindSibling(ElementIndex parent, ElementIndex after, const PathCursor<Traits>& path) const;

    // Editing internals. InsertMarkupText either completes or throws leaving the document as it was;
    // the others cannot fail.
    static bool IsWritableName(const Unit* name);
    bool EndsWithBareEquals(ElementIndex element) const;
    uint32_t ChildDepth(ElementIndex parent) const { return parent ? Record(parent).depth + 1 : 0; }
    size_t InsertMarkupText(ElementIndex parent, ElementIndex& reference, size_t& offset, uint32_t insertFlags,
                            String& markup);
    void LinkElement(ElementIndex parent, ElementIndex after, ElementIndex element) noexcept;
    ElementIndex UnlinkElement(ElementIndex element) noexcept;
    void AdjustOffsets(ElementIndex element, int64_t difference, bool skipChildren) noexcept;
    void FreeElement(ElementIndex element) noexcept;
    void FreeSubtree(ElementIndex element) noexcept;
    void DropDeletedPositions() noexcept;

    String documentText_;
    String resultText_;
    ElementIndex parent_ = 0;
    ElementIndex main_ = 0;
    ElementIndex child_ = 0;
    ElementIndex nextFree_ = 0;
    ElementIndex deletedHead_ = 0;
    uint32_t documentFlags_ = 0;
    SavedPositionStore<Traits> savedPositions_;
    ElementArray elements_;
};

using MarkupDocument = BasicMarkupDocument<MarkupTraits>;

// The UTF-16 build is compiled once, in MarkupDocument.cpp; other unit types include
// MarkupDocumentImpl.h where they are instantiated.
extern template class BasicMarkupDocument<MarkupTraits>;
