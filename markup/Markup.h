// The markup document as the other deliverables hold it: IMarkup over one owned MarkupDocument.
#pragma once

#include "IMarkup.h"
#include "MarkupDocument.h"

#include <cstdint>
#include <memory>

// A new document object over an empty document, as CreateMarkup and the container hand it out; null
// when memory runs out.
IMarkup* NewMarkup() noexcept;

// Every slot forwards to the document. No exception leaves a slot: when memory runs out, a slot
// returns null, false or an empty text and the document stays as it was.
class Markup final : public IMarkup
{
public:
    // Over an empty document, or over a copy of source; null when memory runs out.
    static Markup* Create(const MarkupDocument* source) noexcept;

    // Public because the std::unique_ptr in Create deletes through it; holders of the interface
    // use Destroy.
    ~Markup() = default;

    // Ends the object's life in either case; the DestroyFreesMemory bit decides whether its
    // storage is freed as well. The object must not be used afterwards.
    void Destroy(uint32_t flags) noexcept override;
    // The caller owns the returned object and must destroy it; null when memory runs out.
    IMarkup* Clone() noexcept override;
    IMarkup* CreateEmpty() noexcept override;
    // Apart from a null path or a memory shortage, the previous document is given up even when
    // this returns false.
    bool LoadFromFile(const wchar_t* path) noexcept override;
    bool SetDocumentText(const wchar_t* text) noexcept override;
    bool IsWellFormed() noexcept override;
    bool FindElement(const wchar_t* path) noexcept override;
    bool FindChildElement(const wchar_t* path) noexcept override;
    bool EnterElement() noexcept override;
    bool LeaveElement() noexcept override;
    // All three rewinds return the main index after the move, where 0 means before the first
    // element.
    int32_t RewindChild() noexcept override;
    int32_t RewindMain() noexcept override;
    int32_t RewindAll() noexcept override;
    // String objects returned by the getters are new ones for each call; null means memory ran
    // out, not that the text is empty.
    IMarkupString* GetElementName() noexcept override;
    IMarkupString* GetChildElementName() noexcept override;
    IMarkupString* GetText() noexcept override;
    IMarkupString* GetChildText() noexcept override;
    IMarkupString* GetAttribute(const wchar_t* name) noexcept override;
    IMarkupString* GetChildAttribute(const wchar_t* name) noexcept override;
    IMarkupString* GetAttributeNameAt(int32_t number) noexcept override;
    // Stored names belong to the current document, so loading a file or setting a new text drops
    // them.
    bool StorePosition(const wchar_t* name) noexcept override;
    bool RecallPosition(const wchar_t* name) noexcept override;
    IMarkupString* DescribeResult() noexcept override;
    // Borrowed from the document, unlike the string objects above: the caller does not free it,
    // and a later operation may invalidate it.
    const wchar_t* GetResultMarkup() noexcept override;
    bool SaveToFile(const wchar_t* path) noexcept override;
    const wchar_t* GetDocumentText() noexcept override;
    // The Add forms place the new element after the reference position and the Insert forms before
    // it. The new element then becomes the main element or, for the Child forms, the child, so a
    // run of Add calls keeps the order in which they were made.
    bool AddElementInt(const wchar_t* name, int32_t number) noexcept override;
    bool AddElement(const wchar_t* name, const wchar_t* text) noexcept override;
    bool InsertElementInt(const wchar_t* name, int32_t number) noexcept override;
    bool InsertElement(const wchar_t* name, const wchar_t* text) noexcept override;
    bool AddChildElementInt(const wchar_t* name, int32_t number) noexcept override;
    bool AddChildElement(const wchar_t* name, const wchar_t* text) noexcept override;
    bool InsertChildElementInt(const wchar_t* name, int32_t number) noexcept override;
    bool InsertChildElement(const wchar_t* name, const wchar_t* text) noexcept override;
    // Applies to the main element; the Child forms apply to the child. A null text is refused,
    // while an empty one is passed on.
    bool SetAttributeInt(const wchar_t* name, int32_t number) noexcept override;
    bool SetAttribute(const wchar_t* name, const wchar_t* text) noexcept override;
    bool SetChildAttributeInt(const wchar_t* name, int32_t number) noexcept override;
    bool SetChildAttribute(const wchar_t* name, const wchar_t* text) noexcept override;
    // The markup may not be null. A false result can also mean that several top-level elements
    // went in.
    bool AddMarkup(const wchar_t* markup) noexcept override;
    bool InsertMarkup(const wchar_t* markup) noexcept override;
    IMarkupString* GetMarkup() noexcept override;
    bool AddChildMarkup(const wchar_t* markup) noexcept override;
    bool InsertChildMarkup(const wchar_t* markup) noexcept override;
    IMarkupString* GetChildMarkup() noexcept override;
    bool RemoveElement() noexcept override;
    bool RemoveChildElement() noexcept override;
    // The four Put slots have the same effect as the Set slots of the same ending.
    bool PutAttributeInt(const wchar_t* name, int32_t number) noexcept override;
    bool PutAttribute(const wchar_t* name, const wchar_t* text) noexcept override;
    bool PutChildAttributeInt(const wchar_t* name, int32_t number) noexcept override;
    bool PutChildAttribute(const wchar_t* name, const wchar_t* text) noexcept override;
    bool SetTextInt(int32_t number) noexcept override;
    // The text replaces the content of an element without child elements; null is refused.
    bool SetText(const wchar_t* text, uint32_t textFlags) noexcept override;
    bool SetChildTextInt(int32_t number) noexcept override;
    bool SetChildText(const wchar_t* text, uint32_t textFlags) noexcept override;
    IMarkupString* MakeString(const wchar_t* text) noexcept override;
    int32_t GetElementIndex(bool child) noexcept override;
    // Returns the main index after the call even when child is true, and the unchanged main index
    // when the move is refused.
    int32_t GoToElementIndex(int32_t index, bool child) noexcept override;

private:
    // Private, because a new object has no document yet; Create supplies one before anyone can
    // call a slot.
    Markup() = default;

    // Defined in Markup.cpp, where its callers are; a template used from another source file would
    // need its definition here.
    template <class Operation>
    bool ReplaceDocument(Operation operation) noexcept;
    // The helpers below carry the null checks and the memory guard for the public slots, so a new
    // variant should go through them rather than call the document directly.
    bool AddElementAt(const wchar_t* name, const wchar_t* text, uint32_t insertFlags) noexcept;
    bool AddElementIntAt(const wchar_t* name, int32_t number, uint32_t insertFlags) noexcept;
    bool AddMarkupAt(const wchar_t* markup, uint32_t insertFlags) noexcept;
    bool SetAttributeOf(ElementIndex element, const wchar_t* name, const wchar_t* text) noexcept;
    bool SetAttributeIntOf(ElementIndex element, const wchar_t* name, int32_t number) noexcept;
    bool SetTextOf(ElementIndex element, const wchar_t* text, uint32_t textFlags) noexcept;
    bool SetTextIntOf(ElementIndex element, int32_t number) noexcept;

    // Not null once Create has succeeded. ReplaceDocument exchanges the whole document, so no
    // reference into it may be kept across a load or a new text.
    std::unique_ptr<MarkupDocument> document_;
};
