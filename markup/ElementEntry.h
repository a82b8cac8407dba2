#pragma once

#include <cstdint>

// Element index: the high 16 bits select a segment of the record array, the low 16 bits the record.
// Index 0 is the document root.
using ElementIndex = uint32_t;

// One element of the document's index. Offsets and lengths count units of the document text.
// The start and end tag lengths and the nesting depth each have a word of their own, so that no
// length of a real document can spill into a neighbouring field.
struct ElementEntry
{
    // flags
    static constexpr uint32_t ParseError = 0x800000;  // on a parse root: the parse met a problem
    static constexpr uint32_t ErrorInside = 0x200000; // a bad tag or lone end tag was met inside
    static constexpr uint32_t Unended = 0x100000;     // a start tag without end tag
    static constexpr uint32_t FirstChild = 0x80000;   // first record of its child list
    static constexpr uint32_t Deleted = 0x20000;      // removed by an edit; never handed out again

    uint32_t start;          // offset of the element's "<"
    uint32_t length;         // through the end tag's ">", or the start tag's length without end tag
    uint32_t startTagLength; // "<" through ">"
    uint32_t endTagLength;   // "</", the name, ">"; 0 when there is none
    uint32_t flags;
    uint32_t depth;          // nesting depth, top-level elements 0
    ElementIndex parent;     // 0 for a top-level element
    ElementIndex firstChild;
    ElementIndex next;
    ElementIndex previous;   // the first child's holds the last sibling, so appending takes one step
};
