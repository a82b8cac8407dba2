#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Node kinds that NodeScanner::NextNode reports.
namespace NodeKind {
constexpr int EndTag = 0;
constexpr int StartTag = 1;
constexpr int Text = 2;
constexpr int Whitespace = 4;
constexpr int CDataSection = 8;
constexpr int ProcessingInstruction = 16;
constexpr int Comment = 32;
constexpr int DocumentType = 64;
constexpr int BadTag = -1;
constexpr int EndOfText = -2;
} // namespace NodeKind

// What NodeScanner::NextNode reports for one node. The items text collects the syntax items of the
// scan and keeps them across nodes until the caller takes them.
template <class Traits>
struct NodeInfo
{
    static constexpr uint32_t EmptyElement = 0x10000; // a start tag that ends in "/>"

    int kind = NodeKind::EndOfText;
    size_t start = 0;
    size_t length = 0;
    uint32_t flags = 0;
    std::basic_string<typename Traits::Unit> items;
};
