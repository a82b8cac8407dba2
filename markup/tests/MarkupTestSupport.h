// Reading a document object through its slots only, for the tests of Markup.
#pragma once

#include "IMarkup.h"
#include "OwnedRef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <ostream>
#include <string>

using Doc = OwnedRef<IMarkup>;
using Str = OwnedRef<IMarkupString>;

// The text of a getter's result, which is then deleted through its slot 0; a null result fails.
inline std::wstring Read(IMarkupString* result)
{
    Str owned(result);
    if (!result) {
        ADD_FAILURE() << "a getter returned null";
        return L"(null)";
    }
    const wchar_t* text = result->GetString();
    EXPECT_EQ(static_cast<size_t>(result->GetLength()), std::wcslen(text));
    return std::wstring(text, static_cast<size_t>(result->GetLength()));
}

// What a caller sees of a document without moving it.
struct State
{
    std::wstring text, result;
    int32_t main, child;
    bool operator==(const State& o) const
    {
        return text == o.text && result == o.result && main == o.main && child == o.child;
    }
};

inline void PrintTo(const State& s, std::ostream* out)
{
    *out << "main " << s.main << ", child " << s.child << ", text " << ::testing::PrintToString(s.text)
         << ", result " << ::testing::PrintToString(s.result);
}

inline State StateOf(IMarkup& doc)
{
    return {doc.GetDocumentText(), doc.GetResultMarkup(), doc.GetElementIndex(false), doc.GetElementIndex(true)};
}

namespace markup_test_detail {

inline void Walk(IMarkup& doc, std::wstring& out)
{
    while (doc.FindElement(nullptr)) {
        out += Read(doc.GetMarkup()) + L"{";
        doc.EnterElement();
        Walk(doc, out);
        doc.LeaveElement();
        out += L"}";
    }
}

} // namespace markup_test_detail

// Every element's markup, in document order and nested as the records nest them: equal for two
// documents exactly when their records describe their texts alike. Walks a clone, so that the
// document's own positions stay.
inline std::wstring Structure(IMarkup& doc)
{
    Doc clone(doc.Clone());
    if (!clone) {
        ADD_FAILURE() << "Clone returned null";
        return L"(null)";
    }
    clone->RewindAll();
    std::wstring out;
    markup_test_detail::Walk(*clone.Get(), out);
    return out;
}
