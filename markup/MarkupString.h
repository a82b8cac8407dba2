// The string results of the document object: a text made in Tessel is also freed by Tessel's code.
#pragma once

#include "IMarkup.h"

#include <cstdint>
#include <string>

class MarkupString final : public IMarkupString
{
public:
    // Takes the text over; null when memory runs out or the text is too long for a 32-bit length.
    static MarkupString* Create(std::wstring&& text) noexcept;
    // A copy of the text (a null text gives an empty one); null when memory runs out.
    static MarkupString* Copy(const wchar_t* text) noexcept;

    ~MarkupString() = default;

    void Destroy(uint32_t flags) noexcept override;
    const wchar_t* GetString() noexcept override { return text_.c_str(); }
    int32_t GetLength() noexcept override { return static_cast<int32_t>(text_.size()); }

private:
    explicit MarkupString(std::wstring&& text) noexcept : text_(std::move(text)) {}

    std::wstring text_;
};
