// Fuzz target: a document parsed from the input, then a sequence of moves and edits decoded from the
// rest of it. After every step the records must hold for the text and describe it as a new parse
// would (for texts that parse cleanly, see ParsesCleanly), the positions must name live elements that belong together, a refused edit must leave the
// text alone, and what an edit wrote must read back.
//
// Input: two bytes of length and that many bytes of document text, then operations: an opcode
// byte, a byte of options, and the strings the operation needs (a length byte and the bytes).

#include "FuzzInput.h"
#include "../tests/TestText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using Doc = MarkupDocument;

// Edits stop once the text is this long, so that each input stays quick.
constexpr size_t MaxText = 1 << 16;
constexpr int MaxSteps = 200;

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    Text Take(size_t length)
    {
        const size_t n = std::min(length, size_ - at_);
        Text text = UnitsFromBytes(data_ + at_, n);
        at_ += n;
        // Texts reach the document as zero-terminated strings.
        Text plain;
        for (const Unit u : text) {
            if (u)
                plain.push_back(u);
        }
        return plain;
    }
    Text String() { return Take(Byte()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void Check(bool condition, const char* what)
{
    if (!condition)
        FuzzFailure(what);
}

// Where a new parse is the measure of an edit: texts without bad tags (a stray "<", an unterminated
// tag; the records know nothing of them, so an edit next to one can join it to the new markup).
bool ParsesCleanly(const Text& text)
{
    Doc::Scanner scanner(text.data(), text.size(), 0);
    NodeInfo<MarkupTraits> node;
    for (;;) {
        const int kind = scanner.NextNode(node);
        if (kind == NodeKind::EndOfText)
            return true;
        if (kind == NodeKind::BadTag)
            return false;
        node.items.clear();
    }
}

void CheckDocument(const Doc& doc, bool compareWithParse)
{
    const ::testing::AssertionResult consistent = RecordsAreConsistent(doc);
    if (!consistent)
        FuzzFailure("records inconsistent", consistent.message());
    if (compareWithParse) {
        const ::testing::AssertionResult reparsed = RecordsMatchReparse(doc);
        if (!reparsed)
            FuzzFailure("records differ from a new parse", reparsed.message());
    }
    const ElementIndex parent = doc.GetParentPosition();
    const ElementIndex main = doc.GetMainPosition();
    const ElementIndex child = doc.GetChildPosition();
    Check(!parent || doc.IsLiveElement(parent), "parent position not live");
    Check(!main || (doc.IsLiveElement(main) && doc.GetElement(main).parent == parent), "main not a child of parent");
    Check(!child || (doc.IsLiveElement(child) && doc.GetElement(child).parent == main), "child not a child of main");
}

uint32_t InsertFlags(uint8_t options)
{
    return (options & 1 ? Doc::ChildLevel : 0) | (options & 2 ? Doc::InsertBefore : 0) |
           (options & 4 ? Doc::NoFormatting : 0);
}

int32_t Number(Reader& in)
{
    uint32_t number = 0;
    for (int shift = 0; shift < 32; shift += 8)
        number |= static_cast<uint32_t>(in.Byte()) << shift;
    return static_cast<int32_t>(number);
}

size_t Length16(Reader& in)
{
    const size_t low = in.Byte();
    return low | static_cast<size_t>(in.Byte()) << 8;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    auto doc = std::make_unique<Doc>();
    {
        const Text text = in.Take(Length16(in));
        doc->SetDocumentText(text.data(), text.size());
    }
    bool comparable = ParsesCleanly(doc->GetDocumentText());
    CheckDocument(*doc, comparable);

    for (int step = 0; step < MaxSteps && !in.Empty() && doc->GetDocumentText().size() < MaxText; ++step) {
        const uint8_t op = in.Byte();
        const uint8_t options = in.Byte();
        const Text before = doc->GetDocumentText();
        comparable = comparable && ParsesCleanly(before);
        const bool atChild = doc->GetChildPosition() && (options & 8);
        const ElementIndex target = atChild ? doc->GetChildPosition() : doc->GetMainPosition();
        bool refused = false;
        switch (op % 16) {
        case 0: {
            const Text path = options & 16 ? in.String() : Text();
            doc->FindElement(options & 16 ? path.c_str() : nullptr);
            break;
        }
        case 1: {
            const Text path = options & 16 ? in.String() : Text();
            doc->FindChildElement(options & 16 ? path.c_str() : nullptr);
            break;
        }
        case 2:
            doc->EnterElement();
            break;
        case 3:
            doc->LeaveElement();
            break;
        case 4:
            options % 3 == 0 ? doc->RewindChild() : options % 3 == 1 ? doc->RewindMain() : doc->RewindAll();
            break;
        case 5:
            doc->GoToElementIndex(static_cast<int32_t>(in.Byte() % (doc->GetNextFreeIndex() + 2)), options & 16);
            break;
        case 6: {
            const Text name = in.String();
            const Text text = in.String();
            const bool noText = options & 32;
            const uint32_t flags = InsertFlags(options);
            refused = !doc->AddElement(name.c_str(), noText ? nullptr : text.c_str(), flags);
            if (!refused) {
                const ElementIndex added = (flags & Doc::ChildLevel) ? doc->GetChildPosition() : doc->GetMainPosition();
                Check(doc->GetTagName(added) == name, "added element's name does not read back");
                Check(doc->GetElementData(added) == (noText ? Text() : text), "added element's text does not read back");
            }
            break;
        }
        case 7:
            refused = !doc->AddElementInt(in.String().c_str(), Number(in), InsertFlags(options));
            break;
        case 8: {
            const Text markup = in.Take(Length16(in));
            const ElementIndex nextFree = doc->GetNextFreeIndex();
            refused = !doc->AddSubDocument(markup.c_str(), InsertFlags(options)) && doc->GetNextFreeIndex() == nextFree;
            break;
        }
        case 9: {
            const Text name = in.String();
            const Text value = in.String();
            refused = !doc->SetAttribute(target, name.c_str(), value.c_str());
            if (!refused)
                Check(doc->GetAttribute(target, name.c_str()) == value, "attribute does not read back");
            break;
        }
        case 10:
            refused = !doc->SetAttributeInt(target, in.String().c_str(), Number(in));
            break;
        case 11: {
            const Text text = in.String();
            // AsCData, or escape flags; kept references do not read back as the text.
            const uint32_t flags = (options & 16 ? Doc::AsCData : 0) | (options & 32 ? KeepReferences : 0) |
                                   (options & 64 ? EscapeQuotes : 0);
            refused = !doc->SetElementData(target, text.c_str(), flags);
            if (!refused && !(flags & KeepReferences))
                Check(doc->GetElementData(target) == text, "element data does not read back");
            break;
        }
        case 12:
            refused = !doc->SetElementDataInt(target, Number(in));
            break;
        case 13:
            refused = !(atChild ? doc->RemoveChildElement() : doc->RemoveElement());
            break;
        case 14: {
            // By index, as the removal underneath both interface operations; the positions are then
            // the caller's to reset.
            const ElementIndex index = in.Byte() % (doc->GetNextFreeIndex() + 2);
            const bool live = index && doc->IsLiveElement(index);
            doc->RemoveElementAt(index);
            refused = !live;
            doc->RewindAll();
            break;
        }
        case 15: {
            const Text name = in.String();
            switch (options % 4) {
            case 0:
                doc->StorePosition(name.c_str(), options / 4 % 3);
                break;
            case 1:
                doc->RecallPosition(name.c_str(), options / 4 % 3);
                break;
            case 2: {
                auto copy = std::make_unique<Doc>();
                copy->CopyFrom(*doc);
                Check(copy->GetDocumentText() == doc->GetDocumentText(), "copy differs");
                doc = std::move(copy);
                break;
            }
            default:
                doc->SetDocumentText(name.c_str());
                comparable = ParsesCleanly(doc->GetDocumentText());
                break;
            }
            break;
        }
        }
        if (refused)
            Check(doc->GetDocumentText() == before, "a refused edit changed the text");
        CheckDocument(*doc, comparable);
    }
    doc->DescribeResult();
    return 0;
}
