/*
 * Puts a noexcept interface over one owned document. A call runs in the document, mostly inside a
 * guard that turns a memory shortage into a failure value, and a text result is wrapped in a
 * string object for the caller. The setters and inserters that come in main and child, or add and
 * insert, variants meet in a few private helpers that take the element index or the insert flags
 * as an argument. Navigation moves positions kept in the document, and getters and edits work at
 * those positions, so a caller first finds or steps to an element and then reads or changes it.
 */
#include "Markup.h"

#include "MarkupString.h"

#include <new>
#include <utility>

namespace {

using Doc = MarkupDocument;

// The operation's result, or failure when memory runs out: the document throws nothing else, and
// apart from a parse, an operation that throws has left the document as it was.
template <class Result, class Operation>
Result OrWhenOutOfMemory(Result failure, Operation operation) noexcept
{
    // Only std::bad_alloc is caught. The function is noexcept, so an exception of another type
    // would end the program through std::terminate.
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

// A getter's text, computed in the document and moved into a new string object.
template <class Operation>
IMarkupString* StringResult(Operation operation) noexcept
{
    // Building the text and making the string object both run inside the guard, so running out of
    // memory in either gives null. A query that finds nothing gives an empty text instead, which
    // lets the caller tell the two cases apart.
    return OrWhenOutOfMemory<IMarkupString*>(nullptr, [&] { return MarkupString::Create(operation()); });
}

} // namespace

IMarkup* NewMarkup() noexcept
{
    return Markup::Create(nullptr);
}

Markup* Markup::Create(const MarkupDocument* source) noexcept
{
    // The nothrow form reports failure as null, which is needed because this allocation stands
    // outside the guard below.
    std::unique_ptr<Markup> markup(new (std::nothrow) Markup);
    if (!markup)
        return nullptr;
    const bool made = OrWhenOutOfMemory(false, [&] {
        // The constructor leaves document_ null and the slots use it without a check, so it must
        // be filled before the object is handed out.
        markup->document_ = std::make_unique<MarkupDocument>();
        if (source)
            markup->document_->CopyFrom(*source);
        return true;
    });
    // On failure the unique_ptr deletes the half-made object with any document it already holds.
    // On success ownership passes to the caller, who ends it through Destroy.
    return made ? markup.release() : nullptr;
}

void Markup::Destroy(uint32_t flags) noexcept
{
    if (flags & DestroyFreesMemory) {
        delete this;
        // The object is gone after the delete, so the destructor call below must not be reached.
        return;
    }
    // Without the flag only the destructor runs: the document is released, but the storage of the
    // object itself stays with the caller.
    this->~Markup();
}

IMarkup* Markup::Clone() noexcept
{
    // The copy gets a document of its own, filled by CopyFrom, and the caller owns it separately
    // from this object.
    return Create(document_.get());
}

IMarkup* Markup::CreateEmpty() noexcept
{
    return Create(nullptr);
}

// A new text is parsed, or a file loaded, into a document of its own that takes this one's place
// when the operation has run: a parse that runs out of memory halfway cannot leave this document
// with a text its records do not describe. The byte-order-mark bits carry over.
template <class Operation>
bool Markup::ReplaceDocument(Operation operation) noexcept
{
    return OrWhenOutOfMemory(false, [&] {
        auto replacement = std::make_unique<MarkupDocument>();
        // The flags are copied before the operation runs, so it starts from them and whatever it
        // changes in them is what stays.
        replacement->SetDocumentFlags(document_->GetDocumentFlags());
        // The old document is still alive here, so a pointer obtained from GetDocumentText can be
        // passed back in as the new text. If this throws, the swap is not reached and document_ is
        // untouched.
        const bool result = operation(*replacement);
        // The swap also happens when the result is false, so a text that does not parse still
        // replaces the old one. Afterwards replacement holds the old document and deletes it on
        // leaving, together with its positions and stored position names.
        document_.swap(replacement);
        return result;
    });
}

bool Markup::LoadFromFile(const wchar_t* path) noexcept
{
    // Checked before ReplaceDocument, so a null path keeps the current document. A load that runs
    // and returns false does not keep it.
    if (!path)
        return false;
    return ReplaceDocument([&](Doc& doc) { return doc.LoadFromFile(path); });
}

bool Markup::SetDocumentText(const wchar_t* text) noexcept
{
    return ReplaceDocument([&](Doc& doc) { return doc.SetDocumentText(text); });
}

bool Markup::IsWellFormed() noexcept
{
    return document_->IsWellFormed();
}

// False stands both for a path that was not found and for a memory shortage; the caller cannot
// tell them apart.
bool Markup::FindElement(const wchar_t* path) noexcept
{
    return OrWhenOutOfMemory(false, [&] { return document_->FindElement(path); });
}

bool Markup::FindChildElement(const wchar_t* path) noexcept
{
    return OrWhenOutOfMemory(false, [&] { return document_->FindChildElement(path); });
}

bool Markup::EnterElement() noexcept
{
    return OrWhenOutOfMemory(false, [&] { return document_->EnterElement(); });
}

bool Markup::LeaveElement() noexcept
{
    return OrWhenOutOfMemory(false, [&] { return document_->LeaveElement(); });
}

int32_t Markup::RewindChild() noexcept
{
    document_->RewindChild();
    // The returned index is that of the main element, although it is the child position that was
    // rewound.
    return document_->GetElementIndex(false);
}

int32_t Markup::RewindMain() noexcept
{
    document_->RewindMain();
    return document_->GetElementIndex(false);
}

int32_t Markup::RewindAll() noexcept
{
    document_->RewindAll();
    return document_->GetElementIndex(false);
}

// The position is looked up at the time of the call, so the result follows whatever navigation or
// edit came last.
IMarkupString* Markup::GetElementName() noexcept
{
    return StringResult([&] { return document_->GetTagName(document_->GetMainPosition()); });
}

IMarkupString* Markup::GetChildElementName() noexcept
{
    return StringResult([&] { return document_->GetTagName(document_->GetChildPosition()); });
}

IMarkupString* Markup::GetText() noexcept
{
    return StringResult([&] { return document_->GetElementData(document_->GetMainPosition()); });
}

IMarkupString* Markup::GetChildText() noexcept
{
    return StringResult([&] { return document_->GetElementData(document_->GetChildPosition()); });
}

IMarkupString* Markup::GetAttribute(const wchar_t* name) noexcept
{
    return StringResult([&] { return document_->GetAttribute(document_->GetMainPosition(), name); });
}

IMarkupString* Markup::GetChildAttribute(const wchar_t* name) noexcept
{
    return StringResult([&] { return document_->GetAttribute(document_->GetChildPosition(), name); });
}

IMarkupString* Markup::GetAttributeNameAt(int32_t number) noexcept
{
    return StringResult([&] { return document_->GetAttributeNameAt(number); });
}

bool Markup::StorePosition(const wchar_t* name) noexcept
{
    // Storing and recalling both use map 0, so a name stored here is looked up in the same map by
    // RecallPosition.
    return OrWhenOutOfMemory(false, [&] { return document_->StorePosition(name, 0); });
}

bool Markup::RecallPosition(const wchar_t* name) noexcept
{
    return OrWhenOutOfMemory(false, [&] { return document_->RecallPosition(name, 0); });
}

IMarkupString* Markup::DescribeResult() noexcept
{
    return StringResult([&] { return document_->DescribeResult(); });
}

const wchar_t* Markup::GetResultMarkup() noexcept
{
    // The pointer leads into the document's own string. It is valid until that string changes or
    // the document is replaced, so a caller who needs the text longer must copy it.
    return document_->GetResultText().c_str();
}

bool Markup::SaveToFile(const wchar_t* path) noexcept
{
    if (!path)
        return false;
    return OrWhenOutOfMemory(false, [&] { return document_->SaveToFile(path); });
}

const wchar_t* Markup::GetDocumentText() noexcept
{
    // Edits splice this text in place and a new text replaces the whole document, so the pointer
    // must not be kept across either.
    return document_->GetDocumentText().c_str();
}

bool Markup::AddElementAt(const wchar_t* name, const wchar_t* text, uint32_t insertFlags) noexcept
{
    // The flags choose the level and the side: with ChildLevel the element goes among main's
    // children around the child, without it beside main; InsertBefore picks the near side instead
    // of the far one.
    return OrWhenOutOfMemory(false, [&] { return document_->AddElement(name, text, insertFlags); });
}

bool Markup::AddElementIntAt(const wchar_t* name, int32_t number, uint32_t insertFlags) noexcept
{
    return OrWhenOutOfMemory(false, [&] { return document_->AddElementInt(name, number, insertFlags); });
}

bool Markup::AddElementInt(const wchar_t* name, int32_t number) noexcept
{
    // With no flag set, the element goes after main, or last when there is no main element.
    return AddElementIntAt(name, number, 0);
}

bool Markup::AddElement(const wchar_t* name, const wchar_t* text) noexcept
{
    return AddElementAt(name, text, 0);
}

bool Markup::InsertElementInt(const wchar_t* name, int32_t number) noexcept
{
    return AddElementIntAt(name, number, Doc::InsertBefore);
}

bool Markup::InsertElement(const wchar_t* name, const wchar_t* text) noexcept
{
    return AddElementAt(name, text, Doc::InsertBefore);
}

bool Markup::AddChildElementInt(const wchar_t* name, int32_t number) noexcept
{
    return AddElementIntAt(name, number, Doc::ChildLevel);
}

bool Markup::AddChildElement(const wchar_t* name, const wchar_t* text) noexcept
{
    return AddElementAt(name, text, Doc::ChildLevel);
}

bool Markup::InsertChildElementInt(const wchar_t* name, int32_t number) noexcept
{
    // The two flags are separate bits and combine: 0x4000 | 0x2000 gives 0x6000, before the child
    // among main's children.
    return AddElementIntAt(name, number, Doc::ChildLevel | Doc::InsertBefore);
}

bool Markup::InsertChildElement(const wchar_t* name, const wchar_t* text) noexcept
{
    return AddElementAt(name, text, Doc::ChildLevel | Doc::InsertBefore);
}

// A null value has no meaning here (an attribute is never set to "nothing"): refused.
bool Markup::SetAttributeOf(ElementIndex element, const wchar_t* name, const wchar_t* text) noexcept
{
    if (!text)
        return false;
    return OrWhenOutOfMemory(false, [&] { return document_->SetAttribute(element, name, text); });
}

bool Markup::SetAttributeIntOf(ElementIndex element, const wchar_t* name, int32_t number) noexcept
{
    return OrWhenOutOfMemory(false, [&] { return document_->SetAttributeInt(element, name, number); });
}

bool Markup::SetAttributeInt(const wchar_t* name, int32_t number) noexcept
{
    // The position is read outside the guard, which is fine because GetMainPosition just returns a
    // field.
    return SetAttributeIntOf(document_->GetMainPosition(), name, number);
}

bool Markup::SetAttribute(const wchar_t* name, const wchar_t* text) noexcept
{
    return SetAttributeOf(document_->GetMainPosition(), name, text);
}

bool Markup::SetChildAttributeInt(const wchar_t* name, int32_t number) noexcept
{
    return SetAttributeIntOf(document_->GetChildPosition(), name, number);
}

bool Markup::SetChildAttribute(const wchar_t* name, const wchar_t* text) noexcept
{
    return SetAttributeOf(document_->GetChildPosition(), name, text);
}

// A null markup is refused before the document empties its result text.
bool Markup::AddMarkupAt(const wchar_t* markup, uint32_t insertFlags) noexcept
{
    if (!markup)
        return false;
    // False does not prove that nothing changed: markup with two top-level elements is inserted
    // and still gives false.
    return OrWhenOutOfMemory(false, [&] { return document_->AddSubDocument(markup, insertFlags); });
}

bool Markup::AddMarkup(const wchar_t* markup) noexcept
{
    return AddMarkupAt(markup, 0);
}

bool Markup::InsertMarkup(const wchar_t* markup) noexcept
{
    return AddMarkupAt(markup, Doc::InsertBefore);
}

IMarkupString* Markup::GetMarkup() noexcept
{
    return StringResult([&] { return document_->GetSubDocument(document_->GetMainPosition()); });
}

bool Markup::AddChildMarkup(const wchar_t* markup) noexcept
{
    return AddMarkupAt(markup, Doc::ChildLevel);
}

bool Markup::InsertChildMarkup(const wchar_t* markup) noexcept
{
    return AddMarkupAt(markup, Doc::ChildLevel | Doc::InsertBefore);
}

IMarkupString* Markup::GetChildMarkup() noexcept
{
    return StringResult([&] { return document_->GetSubDocument(document_->GetChildPosition()); });
}

bool Markup::RemoveElement() noexcept
{
    // Main steps back to its previous sibling, so repeated calls remove backwards: with main on
    // the third of three siblings, three calls remove the third, second and first and leave main
    // at 0.
    return OrWhenOutOfMemory(false, [&] { return document_->RemoveElement(); });
}

bool Markup::RemoveChildElement() noexcept
{
    return OrWhenOutOfMemory(false, [&] { return document_->RemoveChildElement(); });
}

bool Markup::PutAttributeInt(const wchar_t* name, int32_t number) noexcept
{
    // The Put slots go through the matching Set slots, so a change to a Set slot changes both.
    return SetAttributeInt(name, number);
}

bool Markup::PutAttribute(const wchar_t* name, const wchar_t* text) noexcept
{
    return SetAttribute(name, text);
}

bool Markup::PutChildAttributeInt(const wchar_t* name, int32_t number) noexcept
{
    return SetChildAttributeInt(name, number);
}

bool Markup::PutChildAttribute(const wchar_t* name, const wchar_t* text) noexcept
{
    return SetChildAttribute(name, text);
}

// A null text is refused: emptying an element takes an empty text.
bool Markup::SetTextOf(ElementIndex element, const wchar_t* text, uint32_t textFlags) noexcept
{
    if (!text)
        return false;
    // The flags pass through unchanged: bit 0x01 asks for a CDATA section, and the other bits
    // control escaping.
    return OrWhenOutOfMemory(false, [&] { return document_->SetElementData(element, text, textFlags); });
}

bool Markup::SetTextIntOf(ElementIndex element, int32_t number) noexcept
{
    return OrWhenOutOfMemory(false, [&] { return document_->SetElementDataInt(element, number); });
}

bool Markup::SetTextInt(int32_t number) noexcept
{
    return SetTextIntOf(document_->GetMainPosition(), number);
}

bool Markup::SetText(const wchar_t* text, uint32_t textFlags) noexcept
{
    return SetTextOf(document_->GetMainPosition(), text, textFlags);
}

bool Markup::SetChildTextInt(int32_t number) noexcept
{
    return SetTextIntOf(document_->GetChildPosition(), number);
}

bool Markup::SetChildText(const wchar_t* text, uint32_t textFlags) noexcept
{
    return SetTextOf(document_->GetChildPosition(), text, textFlags);
}

IMarkupString* Markup::MakeString(const wchar_t* text) noexcept
{
    // The document is not involved; the string is made from the argument alone.
    return MarkupString::Copy(text);
}

int32_t Markup::GetElementIndex(bool child) noexcept
{
    return document_->GetElementIndex(child);
}

// An index that names no live element of this document moves nothing.
int32_t Markup::GoToElementIndex(int32_t index, bool child) noexcept
{
    // Both a refused index and a memory shortage arrive here as -1. With main at 5 and an index
    // that was not handed out, the document gives -1 and the caller gets 5, so a caller detects a
    // refusal by comparing positions, not by a negative result.
    const int32_t main = OrWhenOutOfMemory(-1, [&] { return document_->GoToElementIndex(index, child); });
    return main < 0 ? document_->GetElementIndex(false) : main;
}
