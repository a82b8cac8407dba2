/*
 * Makes and frees the document object's string results; lack of memory comes back as null, because
 * an exception leaving these noexcept functions would end the program.
 */
#include "MarkupString.h"

#include <cstdint>
#include <new>
#include <utility>

MarkupString* MarkupString::Create(std::wstring&& text) noexcept
{
    if (text.size() > static_cast<size_t>(INT32_MAX))
        return nullptr;
    return new (std::nothrow) MarkupString(std::move(text));
}

MarkupString* MarkupString::Copy(const wchar_t* text) noexcept
{
    try {
        return Create(text ? std::wstring(text) : std::wstring());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void MarkupString::Destroy(uint32_t flags) noexcept
{
    if (flags & DestroyFreesMemory) {
        delete this;
        return;
    }
    // Ends the object's life but leaves its memory to the caller.
    this->~MarkupString();
}
