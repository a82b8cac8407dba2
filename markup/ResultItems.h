#pragma once

#include "TextEscaping.h"
#include "TextRoutines.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The result text of a parse, load or save is itself markup: one empty element per item, without
// separators and without a root, for example <lone_end_tag tagname="b" offset="9"/>.

// Item flags of AddResultItem: which attribute takes the text value and which the number.
constexpr uint32_t ItemCount = 0x01;    // number as "count"
constexpr uint32_t ItemType = 0x02;     // text as "type"
constexpr uint32_t ItemN = 0x04;        // number as "n"
constexpr uint32_t ItemEncoding = 0x08; // text as "encoding"
constexpr uint32_t ItemLength = 0x10;   // number as "length"
constexpr uint32_t UpdateItem = 0x20;   // set the attributes of the first item of that name instead
constexpr uint32_t ItemMsg = 0x40;      // text as "msg"

// A result text stops growing once it holds this many units; an item is never cut short.
constexpr size_t ResultTextLimit = 1000;

namespace result_items_detail {

template <class Unit>
struct ItemAttribute
{
    const char* name = nullptr;
    std::basic_string<Unit> value;
};

// Items are only ever written by AddResultItem, so an item is "<" name, then for each attribute one
// space, its name, "=" and its escaped value in quotation marks, then "/>".
template <class Unit>
void UpdateItemAttributes(std::basic_string<Unit>& target, const char* itemName, const ItemAttribute<Unit>* attributes,
                          size_t count)
{
    const std::basic_string<Unit> name = Ascii<Unit>(itemName);
    size_t item = 0;
    for (;; ++item) {
        item = target.find(static_cast<Unit>('<'), item);
        if (item == std::basic_string<Unit>::npos)
            return;
        const size_t after = item + 1 + name.size();
        if (target.compare(item + 1, name.size(), name) == 0 && after < target.size() &&
            (target[after] == static_cast<Unit>(' ') || target[after] == static_cast<Unit>('/')))
            break;
    }
    for (size_t a = 0; a < count; ++a) {
        const std::basic_string<Unit> attributeName = Ascii<Unit>(attributes[a].name);
        size_t p = item + 1 + name.size();
        bool replaced = false;
        while (target[p] == static_cast<Unit>(' ')) {
            const size_t nameStart = p + 1;
            const size_t equals = target.find(static_cast<Unit>('='), nameStart);
            if (equals == std::basic_string<Unit>::npos)
                return;
            const size_t valueStart = equals + 2;
            const size_t valueEnd = target.find(static_cast<Unit>('"'), valueStart);
            if (valueEnd == std::basic_string<Unit>::npos)
                return;
            if (equals - nameStart == attributeName.size() && target.compare(nameStart, attributeName.size(), attributeName) == 0) {
                SpliceText(target, valueStart, valueEnd - valueStart, attributes[a].value.data(), attributes[a].value.size());
                replaced = true;
                break;
            }
            p = valueEnd + 1;
        }
        if (replaced)
            continue;
        std::basic_string<Unit> insertion(1, static_cast<Unit>(' '));
        insertion += attributeName;
        AppendAscii(insertion, "=\"");
        insertion += attributes[a].value;
        insertion.push_back(static_cast<Unit>('"'));
        SpliceText(target, p, 0, insertion.data(), insertion.size());
    }
}

} // namespace result_items_detail

// Appends one item (or with UpdateItem sets the attributes of the first item of that name, if any).
// The text value (null for none) becomes "type", "encoding", "msg" or else "tagname"; the number
// becomes "n", "count", "length" or else "offset" (not written when it is -1); number2 other than -1
// becomes "offset2". Values are escaped and written in quotation marks, in that order.
template <class Traits>
void AddResultItem(std::basic_string<typename Traits::Unit>& target, const char* itemName,
                   const typename Traits::Unit* textValue, size_t textLength, uint32_t itemFlags, int64_t number,
                   int64_t number2 = -1)
{
    using Unit = typename Traits::Unit;
    using result_items_detail::ItemAttribute;
    if (target.size() >= ResultTextLimit)
        return;
    ItemAttribute<Unit> attributes[3];
    size_t count = 0;
    if (textValue) {
        ItemAttribute<Unit>& attribute = attributes[count++];
        attribute.name = (itemFlags & ItemType) ? "type"
                         : (itemFlags & ItemEncoding) ? "encoding"
                         : (itemFlags & ItemMsg) ? "msg"
                                                 : "tagname";
        attribute.value = EscapeText<Traits>(textValue, textLength, EscapeQuotes);
    }
    const char* numberName = (itemFlags & ItemN) ? "n"
                             : (itemFlags & ItemCount) ? "count"
                             : (itemFlags & ItemLength) ? "length"
                             : number != -1 ? "offset"
                                            : nullptr;
    if (numberName) {
        attributes[count].name = numberName;
        AppendDecimal(attributes[count++].value, number);
    }
    if (number2 != -1) {
        attributes[count].name = "offset2";
        AppendDecimal(attributes[count++].value, number2);
    }
    if (itemFlags & UpdateItem) {
        result_items_detail::UpdateItemAttributes(target, itemName, attributes, count);
        return;
    }
    std::basic_string<Unit> item(1, static_cast<Unit>('<'));
    AppendAscii(item, itemName);
    for (size_t a = 0; a < count; ++a) {
        item.push_back(static_cast<Unit>(' '));
        AppendAscii(item, attributes[a].name);
        AppendAscii(item, "=\"");
        item += attributes[a].value;
        item.push_back(static_cast<Unit>('"'));
    }
    AppendAscii(item, "/>");
    target += item;
}

// Appends the items of one result text to another, item by item, while the target is below the
// limit.
template <class Unit>
void AppendResultItems(std::basic_string<Unit>& target, const std::basic_string<Unit>& items)
{
    size_t begin = 0;
    while (begin < items.size() && target.size() < ResultTextLimit) {
        // Values are escaped, so "/>" only ends items.
        size_t end = items.find(Ascii<Unit>("/>"), begin);
        end = end == std::basic_string<Unit>::npos ? items.size() : end + 2;
        target.append(items, begin, end - begin);
        begin = end;
    }
}
