// The markup document as other deliverables use it: Tessel.dll loaded by path, CreateMarkup found by
// name and ordinal, the document driven through IMarkup slots only, and every object it hands out
// deleted through its slot 0 before the library goes.
#include "IMarkup.h"
#include "ModuleLibrary.h"
#include "OwnedRef.h"
#include "ProgramFolder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using CreateMarkupFunction = IMarkup* (*)();
using Doc = OwnedRef<IMarkup>;

// The text of a getter's result, deleted through its slot 0 once read.
std::wstring Text(IMarkupString* result) {
    OwnedRef<IMarkupString> owned(result);
    if (!result) {
        ADD_FAILURE() << "a getter returned null";
        return L"(null)";
    }
    return std::wstring(result->GetString(), static_cast<size_t>(result->GetLength()));
}

class MarkupBlackBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tessel) << "cannot load Tessel.dll";
        create = reinterpret_cast<CreateMarkupFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(tessel.Get(), "CreateMarkup")));
        ASSERT_NE(create, nullptr);
    }

    ModuleLibrary tessel{LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str())};
    CreateMarkupFunction create = nullptr;
};

TEST_F(MarkupBlackBoxTest, CreateMarkupIsOrdinalOne) {
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(tessel.Get(), MAKEINTRESOURCEA(1))),
              reinterpret_cast<void*>(create));
}

TEST_F(MarkupBlackBoxTest, ADocumentIsParsedEditedSavedLoadedAndCloned) {
    Doc doc(create());
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->GetDocumentText(), L"");
    EXPECT_FALSE(doc->IsWellFormed());
    EXPECT_EQ(Text(doc->DescribeResult()), L"");

    // Parse, navigate, query.
    ASSERT_TRUE(doc->SetDocumentText(L"<container name=\"main\">\r\n"
                                     L"<module name=\"LogModule\" level=\"3\"/>\r\n"
                                     L"<module name=\"deploy\">\r\n"
                                     L"<pkg id=\"7\">text &amp; more</pkg>\r\n"
                                     L"</module>\r\n"
                                     L"</container>\r\n"));
    ASSERT_TRUE(doc->FindElement(L"container"));
    EXPECT_EQ(Text(doc->GetAttribute(L"name")), L"main");
    EXPECT_EQ(Text(doc->GetAttribute(L"missing")), L"");
    ASSERT_TRUE(doc->EnterElement());
    ASSERT_TRUE(doc->FindElement(L"module"));
    EXPECT_EQ(Text(doc->GetAttributeNameAt(1)), L"level");
    ASSERT_TRUE(doc->FindElement(L"module"));
    EXPECT_EQ(Text(doc->GetAttribute(L"name")), L"deploy");
    ASSERT_TRUE(doc->FindChildElement(L"pkg"));
    EXPECT_EQ(Text(doc->GetChildAttribute(L"id")), L"7");
    EXPECT_EQ(Text(doc->GetChildText()), L"text & more");
    EXPECT_TRUE(doc->StorePosition(L"pkg"));

    // Edit: attributes, a new child, new markup, a removal.
    EXPECT_TRUE(doc->SetChildAttributeInt(L"size", 1024));
    EXPECT_TRUE(doc->AddChildElement(L"file", L"a<b"));
    EXPECT_TRUE(doc->AddChildMarkup(L"<pkg id='8'/>"));
    EXPECT_EQ(Text(doc->GetChildMarkup()), L"<pkg id='8'/>\r\n");
    EXPECT_TRUE(doc->SetAttribute(L"state", L"installed"));
    EXPECT_TRUE(doc->RecallPosition(L"pkg"));
    EXPECT_EQ(Text(doc->GetChildAttribute(L"size")), L"1024");
    EXPECT_EQ(doc->RewindMain(), 0);
    ASSERT_TRUE(doc->FindElement(L"module"));
    EXPECT_TRUE(doc->RemoveElement());
    EXPECT_EQ(doc->RewindAll(), 0);
    const wchar_t* const edited = L"<container name=\"main\">\r\n"
                                  L"<module name=\"deploy\" state=\"installed\">\r\n"
                                  L"<pkg id=\"7\" size=\"1024\">text &amp; more</pkg>\r\n"
                                  L"<file>a&lt;b</file>\r\n"
                                  L"<pkg id='8'/>\r\n"
                                  L"</module>\r\n"
                                  L"</container>\r\n";
    EXPECT_STREQ(doc->GetDocumentText(), edited);

    // Save, and load into a new document.
    TempFolder folder;
    const std::wstring file = folder / L"document.xml";
    ASSERT_TRUE(doc->SaveToFile(file.c_str()));
    Doc loaded(doc->CreateEmpty());
    ASSERT_TRUE(loaded);
    EXPECT_STREQ(loaded->GetDocumentText(), L"");
    ASSERT_TRUE(loaded->LoadFromFile(file.c_str()));
    EXPECT_STREQ(loaded->GetDocumentText(), edited);
    EXPECT_STRNE(loaded->GetResultMarkup(), L"") << "the load describes what it read";
    ASSERT_TRUE(loaded->FindChildElement(L"module"));
    EXPECT_EQ(Text(loaded->GetChildAttribute(L"state")), L"installed");
    const int32_t module = loaded->GetElementIndex(true);

    // Clone: same position, independent text.
    Doc clone(loaded->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(Text(clone->GetChildElementName()), L"module");
    EXPECT_TRUE(clone->RemoveChildElement());
    EXPECT_STREQ(clone->GetDocumentText(), L"<container name=\"main\">\r\n</container>\r\n");
    EXPECT_STREQ(loaded->GetDocumentText(), edited);

    EXPECT_EQ(loaded->RewindAll(), 0);
    EXPECT_EQ(loaded->GoToElementIndex(module, false), module);
    EXPECT_EQ(Text(loaded->GetElementName()), L"module");
    EXPECT_EQ(Text(loaded->MakeString(L"made in Tessel")), L"made in Tessel");

    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"document.xml"})
        << "the folder holds more than the test wrote";
    EXPECT_TRUE(folder.Remove()) << "the document file is still open";
}

}  // namespace
