// Until the full markup object ships, these objects read documents only: loading, navigation and
// queries work, every edit and SaveToFile answer false. Module configuration needs no more.
#include "MarkupObjects.h"

#include <new>
#include <string>
#include <utility>

namespace {

class ConfigString final : public IMarkupString {
public:
    explicit ConfigString(std::wstring text) : text_(std::move(text)) {}

    void Destroy(uint32_t flags) noexcept override {
        if (flags & DestroyFreesMemory) {
            delete this;
            return;
        }
        this->~ConfigString();
    }
    const wchar_t* GetString() noexcept override { return text_.c_str(); }
    int32_t GetLength() noexcept override { return static_cast<int32_t>(text_.size()); }

private:
    ~ConfigString() = default;

    std::wstring text_;
};

// Every operation of the document may throw std::bad_alloc; no exception may leave a slot.
template <class Result, class Body>
Result Shielded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

class ConfigMarkup final : public IMarkup {
public:
    static ConfigMarkup* Make(const MarkupDocument* source) noexcept {
        return Shielded(static_cast<ConfigMarkup*>(nullptr), [&] {
            auto* markup = new ConfigMarkup();
            if (source) {
                try {
                    markup->document_.CopyFrom(*source);
                } catch (...) {
                    delete markup;
                    throw;
                }
            }
            return markup;
        });
    }

    void Destroy(uint32_t flags) noexcept override {
        if (flags & DestroyFreesMemory) {
            delete this;
            return;
        }
        this->~ConfigMarkup();
    }
    IMarkup* Clone() noexcept override { return Make(&document_); }
    IMarkup* CreateEmpty() noexcept override { return Make(nullptr); }
    bool LoadFromFile(const wchar_t* path) noexcept override {
        return Shielded(false, [&] { return path && document_.LoadFromFile(path); });
    }
    bool SetDocumentText(const wchar_t* text) noexcept override {
        return Shielded(false, [&] { return document_.SetDocumentText(text); });
    }
    bool IsWellFormed() noexcept override { return document_.IsWellFormed(); }
    bool FindElement(const wchar_t* path) noexcept override {
        return Shielded(false, [&] { return document_.FindElement(path); });
    }
    bool FindChildElement(const wchar_t* path) noexcept override {
        return Shielded(false, [&] { return document_.FindChildElement(path); });
    }
    bool EnterElement() noexcept override { return document_.EnterElement(); }
    bool LeaveElement() noexcept override { return document_.LeaveElement(); }
    int32_t RewindChild() noexcept override { return Index(document_.RewindChild()); }
    int32_t RewindMain() noexcept override { return Index(document_.RewindMain()); }
    int32_t RewindAll() noexcept override { return Index(document_.RewindAll()); }
    IMarkupString* GetElementName() noexcept override {
        return Text([&] { return document_.GetTagName(document_.GetMainPosition()); });
    }
    IMarkupString* GetChildElementName() noexcept override {
        return Text([&] { return document_.GetTagName(document_.GetChildPosition()); });
    }
    IMarkupString* GetText() noexcept override {
        return Text([&] { return document_.GetElementData(document_.GetMainPosition()); });
    }
    IMarkupString* GetChildText() noexcept override {
        return Text([&] { return document_.GetElementData(document_.GetChildPosition()); });
    }
    IMarkupString* GetAttribute(const wchar_t* name) noexcept override {
        return Text([&] { return document_.GetAttribute(document_.GetMainPosition(), name); });
    }
    IMarkupString* GetChildAttribute(const wchar_t* name) noexcept override {
        return Text([&] { return document_.GetAttribute(document_.GetChildPosition(), name); });
    }
    IMarkupString* GetAttributeNameAt(int32_t number) noexcept override {
        return Text([&] { return document_.GetAttributeNameAt(number); });
    }
    bool StorePosition(const wchar_t* name) noexcept override {
        return Shielded(false, [&] { return document_.StorePosition(name); });
    }
    bool RecallPosition(const wchar_t* name) noexcept override {
        return Shielded(false, [&] { return document_.RecallPosition(name); });
    }
    IMarkupString* DescribeResult() noexcept override {
        return Text([&] { return document_.DescribeResult(); });
    }
    const wchar_t* GetResultMarkup() noexcept override {
        return document_.GetResultText().c_str();
    }
    bool SaveToFile(const wchar_t*) noexcept override { return false; }
    const wchar_t* GetDocumentText() noexcept override {
        return document_.GetDocumentText().c_str();
    }
    bool AddElementInt(const wchar_t*, int32_t) noexcept override { return false; }
    bool AddElement(const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool InsertElementInt(const wchar_t*, int32_t) noexcept override { return false; }
    bool InsertElement(const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool AddChildElementInt(const wchar_t*, int32_t) noexcept override { return false; }
    bool AddChildElement(const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool InsertChildElementInt(const wchar_t*, int32_t) noexcept override { return false; }
    bool InsertChildElement(const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool SetAttributeInt(const wchar_t*, int32_t) noexcept override { return false; }
    bool SetAttribute(const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool SetChildAttributeInt(const wchar_t*, int32_t) noexcept override { return false; }
    bool SetChildAttribute(const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool AddMarkup(const wchar_t*) noexcept override { return false; }
    bool InsertMarkup(const wchar_t*) noexcept override { return false; }
    IMarkupString* GetMarkup() noexcept override {
        return Text([&] { return document_.GetSubDocument(document_.GetMainPosition()); });
    }
    bool AddChildMarkup(const wchar_t*) noexcept override { return false; }
    bool InsertChildMarkup(const wchar_t*) noexcept override { return false; }
    IMarkupString* GetChildMarkup() noexcept override {
        return Text([&] { return document_.GetSubDocument(document_.GetChildPosition()); });
    }
    bool RemoveElement() noexcept override { return false; }
    bool RemoveChildElement() noexcept override { return false; }
    bool PutAttributeInt(const wchar_t*, int32_t) noexcept override { return false; }
    bool PutAttribute(const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool PutChildAttributeInt(const wchar_t*, int32_t) noexcept override { return false; }
    bool PutChildAttribute(const wchar_t*, const wchar_t*) noexcept override { return false; }
    bool SetTextInt(int32_t) noexcept override { return false; }
    bool SetText(const wchar_t*, uint32_t) noexcept override { return false; }
    bool SetChildTextInt(int32_t) noexcept override { return false; }
    bool SetChildText(const wchar_t*, uint32_t) noexcept override { return false; }
    IMarkupString* MakeString(const wchar_t* text) noexcept override {
        return Text([&] { return std::wstring(text ? text : L""); });
    }
    int32_t GetElementIndex(bool child) noexcept override {
        return document_.GetElementIndex(child);
    }
    int32_t GoToElementIndex(int32_t index, bool child) noexcept override {
        return document_.GoToElementIndex(index, child);
    }

private:
    ConfigMarkup() = default;
    ~ConfigMarkup() = default;

    static int32_t Index(ElementIndex index) noexcept { return static_cast<int32_t>(index); }

    template <class Compute>
    static IMarkupString* Text(Compute&& compute) noexcept {
        return Shielded(static_cast<IMarkupString*>(nullptr),
                        [&] { return new ConfigString(compute()); });
    }

    MarkupDocument document_;
};

}  // namespace

IMarkup* NewMarkup() noexcept {
    return ConfigMarkup::Make(nullptr);
}

IMarkup* NewMarkupCopy(const MarkupDocument& document) noexcept {
    return ConfigMarkup::Make(&document);
}
