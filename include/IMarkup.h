// The markup document as other deliverables see it, and the string results of its getters.
// Neither is counted: one holder owns each and deletes it through slot 0 (Destroy).
#pragma once

#include "RefObject.h"

#include <cstdint>

// A text handed out by a document. The receiver deletes it; the text lives as long as the object.
class IMarkupString : public Deletable {
public:
    // slot 0: Destroy
    virtual const wchar_t* GetString() = 0;  // 1: zero-terminated
    virtual int32_t GetLength() = 0;         // 2: in UTF-16 units

protected:
    ~IMarkupString() = default;
};

// Texts passed in are zero-terminated and only read during the call. Every getter that returns an
// IMarkupString returns a new object (empty text when there is nothing to return, null only when
// memory runs out). "main" and "child" are the document's current positions.
class IMarkup : public Deletable {
public:
    // slot 0: Destroy (destroys the document, then the object)
    virtual IMarkup* Clone() = 0;                                                        // 1
    virtual IMarkup* CreateEmpty() = 0;                                                  // 2
    virtual bool LoadFromFile(const wchar_t* path) = 0;                                  // 3
    virtual bool SetDocumentText(const wchar_t* text) = 0;                               // 4
    virtual bool IsWellFormed() = 0;                                                     // 5
    virtual bool FindElement(const wchar_t* path) = 0;                                   // 6
    virtual bool FindChildElement(const wchar_t* path) = 0;                              // 7
    virtual bool EnterElement() = 0;                                                     // 8
    virtual bool LeaveElement() = 0;                                                     // 9
    virtual int32_t RewindChild() = 0;                                                   // 10
    virtual int32_t RewindMain() = 0;                                                    // 11
    virtual int32_t RewindAll() = 0;                                                     // 12
    virtual IMarkupString* GetElementName() = 0;                                         // 13
    virtual IMarkupString* GetChildElementName() = 0;                                    // 14
    virtual IMarkupString* GetText() = 0;                                                // 15
    virtual IMarkupString* GetChildText() = 0;                                           // 16
    virtual IMarkupString* GetAttribute(const wchar_t* name) = 0;                        // 17
    virtual IMarkupString* GetChildAttribute(const wchar_t* name) = 0;                   // 18
    virtual IMarkupString* GetAttributeNameAt(int32_t number) = 0;                       // 19
    virtual bool StorePosition(const wchar_t* name) = 0;                                 // 20
    virtual bool RecallPosition(const wchar_t* name) = 0;                                // 21
    virtual IMarkupString* DescribeResult() = 0;                                         // 22
    virtual const wchar_t* GetResultMarkup() = 0;                                        // 23
    virtual bool SaveToFile(const wchar_t* path) = 0;                                    // 24
    virtual const wchar_t* GetDocumentText() = 0;                                        // 25
    virtual bool AddElementInt(const wchar_t* name, int32_t number) = 0;                 // 26
    virtual bool AddElement(const wchar_t* name, const wchar_t* text) = 0;               // 27
    virtual bool InsertElementInt(const wchar_t* name, int32_t number) = 0;              // 28
    virtual bool InsertElement(const wchar_t* name, const wchar_t* text) = 0;            // 29
    virtual bool AddChildElementInt(const wchar_t* name, int32_t number) = 0;            // 30
    virtual bool AddChildElement(const wchar_t* name, const wchar_t* text) = 0;          // 31
    virtual bool InsertChildElementInt(const wchar_t* name, int32_t number) = 0;         // 32
    virtual bool InsertChildElement(const wchar_t* name, const wchar_t* text) = 0;       // 33
    virtual bool SetAttributeInt(const wchar_t* name, int32_t number) = 0;               // 34
    virtual bool SetAttribute(const wchar_t* name, const wchar_t* text) = 0;             // 35
    virtual bool SetChildAttributeInt(const wchar_t* name, int32_t number) = 0;          // 36
    virtual bool SetChildAttribute(const wchar_t* name, const wchar_t* text) = 0;        // 37
    virtual bool AddMarkup(const wchar_t* markup) = 0;                                   // 38
    virtual bool InsertMarkup(const wchar_t* markup) = 0;                                // 39
    virtual IMarkupString* GetMarkup() = 0;                                              // 40
    virtual bool AddChildMarkup(const wchar_t* markup) = 0;                              // 41
    virtual bool InsertChildMarkup(const wchar_t* markup) = 0;                           // 42
    virtual IMarkupString* GetChildMarkup() = 0;                                         // 43
    virtual bool RemoveElement() = 0;                                                    // 44
    virtual bool RemoveChildElement() = 0;                                               // 45
    virtual bool PutAttributeInt(const wchar_t* name, int32_t number) = 0;               // 46
    virtual bool PutAttribute(const wchar_t* name, const wchar_t* text) = 0;             // 47
    virtual bool PutChildAttributeInt(const wchar_t* name, int32_t number) = 0;          // 48
    virtual bool PutChildAttribute(const wchar_t* name, const wchar_t* text) = 0;        // 49
    virtual bool SetTextInt(int32_t number) = 0;                                         // 50
    virtual bool SetText(const wchar_t* text, uint32_t textFlags) = 0;                   // 51
    virtual bool SetChildTextInt(int32_t number) = 0;                                    // 52
    virtual bool SetChildText(const wchar_t* text, uint32_t textFlags) = 0;              // 53
    virtual IMarkupString* MakeString(const wchar_t* text) = 0;                          // 54
    virtual int32_t GetElementIndex(bool child) = 0;                                     // 55
    virtual int32_t GoToElementIndex(int32_t index, bool child) = 0;                     // 56

protected:
    ~IMarkup() = default;
};
