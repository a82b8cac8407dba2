// Small doubles of the contract's objects for the framework's tests: a document that only answers
// attributes, its string results, and a container that records what modules ask of it.
#pragma once

#include "InterfaceStubs.h"
#include "RefCounted.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// A string result; counts the live ones so that tests see every result deleted.
class TextString final : public IMarkupString {
public:
    inline static int live = 0;

    explicit TextString(std::wstring text) : text_(std::move(text)) { ++live; }
    ~TextString() { --live; }

    void Destroy(uint32_t flags) override {
        if (flags & DestroyFreesMemory) {
            delete this;
        }
    }
    const wchar_t* GetString() override { return text_.c_str(); }
    int32_t GetLength() override { return static_cast<int32_t>(text_.size()); }

private:
    std::wstring text_;
};

// A document positioned on one element: GetAttribute answers from the element's attributes (an
// empty text when absent, as the real document does, or null when told to run out of memory).
class ElementDouble : public MarkupStub {
public:
    std::map<std::wstring, std::wstring> attributes;
    bool outOfMemory = false;
    int attributeReads = 0;

    IMarkupString* GetAttribute(const wchar_t* name) override {
        ++attributeReads;
        if (outOfMemory) {
            return nullptr;
        }
        auto found = attributes.find(name);
        return new TextString(found == attributes.end() ? L"" : found->second);
    }
};

// A container that records the lookups and the release queue. Both lookups answer `answer`, with a
// reference taken for the caller.
class RecordingContainer : public ModContainerStub {
public:
    IModule* answer = nullptr;
    std::vector<std::wstring> modulesAsked;
    std::vector<std::pair<std::wstring, std::wstring>> modulesAskedFor;  // owner, name
    std::vector<ILoadedModuleDll*> releaseQueue;
    bool* destroyed = nullptr;

    ~RecordingContainer() {
        if (destroyed) {
            *destroyed = true;
        }
    }

    IModule* GetModule(const wchar_t* name) override {
        modulesAsked.emplace_back(name);
        TakeRef(answer);
        return answer;
    }
    IModule* GetModuleFor(const wchar_t* owner, const wchar_t* name) override {
        modulesAskedFor.emplace_back(owner, name);
        TakeRef(answer);
        return answer;
    }
    void QueueRelease(ILoadedModuleDll* record) override { releaseQueue.push_back(record); }
};

// A container destroyed through its RefObject part when its count reaches 0.
class CountedContainer final : public RefCounted<RecordingContainer> {};
