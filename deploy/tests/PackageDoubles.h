// What Deploy's package tests stand on: a real module container from Tessel.dll (its documents are
// the ones Deploy reads), a factory double that hands it out, and package objects and lists that
// record what is done to them.
#pragma once

#include "IModContainer.h"
#include "IPkgObject.h"
#include "InterfaceStubs.h"
#include "MarkupText.h"
#include "ModuleLibrary.h"
#include "OwnedRef.h"
#include "ProgramFolder.h"
#include "RefCounted.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <malloc.h>

#include <string>
#include <vector>

using Journal = std::vector<std::wstring>;

// A factory whose container is Tessel's. Lives on the test's stack with the test's reference; a
// descriptor that counts it must give its count back.
class FactoryDouble : public PkgFactoryStub {
public:
    IModContainer* container = nullptr;
    IModContainer* GetContainer() override { return container; }
};

// A package object: notes Init, Uninit and its destruction in the journal under its name.
class RecordingObject final : public RefCounted<IPkgObject> {
public:
    RecordingObject(std::wstring name, Journal* journal) : name_(std::move(name)), journal_(journal) {}
    ~RecordingObject() override { journal_->push_back(name_ + L" destroyed"); }

    bool Init(IPkgManager*, IPkgInfo*, const wchar_t*) noexcept override {
        journal_->push_back(name_ + L" Init");
        return true;
    }
    void Uninit() noexcept override { journal_->push_back(name_ + L" Uninit"); }
    int32_t SetListener(IMsgBus*) noexcept override { return 0; }
    int32_t Cancel() noexcept override { return 0; }

private:
    std::wstring name_;
    Journal* journal_;
};

// A counted object on the heap that notes its destruction (a package list, another factory).
template <class Stub>
class Recorded final : public Stub {
public:
    Recorded(std::wstring name, Journal* journal) : name_(std::move(name)), journal_(journal) {}
    void Destroy(uint32_t flags) override {
        journal_->push_back(name_ + L" destroyed");
        if (flags & DestroyFreesMemory) {
            delete this;
        }
    }

private:
    ~Recorded() = default;
    std::wstring name_;
    Journal* journal_;
};

// Loads Tessel.dll from beside the test and makes a container with no configuration, shut down at
// the end; the factory double is checked to hold only the test's reference by then.
class PackageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(tessel_.Get(), nullptr) << "cannot load Tessel.dll";
        using Create = IModContainer* (*)();
        const auto create = reinterpret_cast<Create>(
            reinterpret_cast<void (*)()>(GetProcAddress(tessel_.Get(), "CreateModContainer")));
        ASSERT_NE(create, nullptr);
        factory.container = create();
        ASSERT_NE(factory.container, nullptr);
    }

    void TearDown() override {
        EXPECT_EQ(factory.refCount, 1) << "a descriptor kept its count on the factory";
        if (factory.container) {
            EXPECT_TRUE(factory.container->Shutdown());
        }
    }

    // A document of the container with the text.
    OwnedRef<IMarkup> Document(const std::wstring& text) {
        OwnedRef<IMarkup> document(factory.container->CreateDocument());
        EXPECT_TRUE(document && document->SetDocumentText(text.c_str()));
        return document;
    }

    FactoryDouble factory;
    Journal journal;

private:
    ModuleLibrary tessel_{LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str())};
};

// Drops the caller's reference.
inline void Drop(RefObject* object) {
    DropRef(object);
}

// The blocks in use on the C heap, which Deploy's code, Tessel.dll and the test all allocate from
// (msvcrt.dll's): the same count before and after some work means the work left nothing behind.
inline size_t LiveHeapBlocks() {
    _HEAPINFO entry = {};
    size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) {
            ++used;
        }
    }
    return used;
}
