#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

// Names of the elements open during a parse. A text does not change while it is parsed, so each
// name is kept as its place in that text rather than as a copy. Entry 0 is unused, so depth n is
// entry n.
class TagNameStack
{
public:
    struct Name
    {
        uint32_t start;  // offset of the name's first unit in the parsed text
        uint32_t length; // in units
    };

    TagNameStack() : names_(new Name[InitialEntries]), entries_(InitialEntries) {}

    uint32_t Depth() const { return depth_; }
    const Name& At(uint32_t depth) const { return names_[depth]; }

    void Push(size_t start, size_t length)
    {
        if (depth_ + 1 >= entries_) {
            std::unique_ptr<Name[]> names(new Name[2 * static_cast<size_t>(entries_)]);
            for (uint32_t i = 1; i <= depth_; ++i)
                names[i] = names_[i];
            names_ = std::move(names);
            entries_ *= 2;
        }
        ++depth_;
        names_[depth_] = Name{static_cast<uint32_t>(start), static_cast<uint32_t>(length)};
    }

    void Pop()
    {
        if (depth_)
            --depth_;
    }

private:
    static constexpr uint32_t InitialEntries = 7;

    std::unique_ptr<Name[]> names_;
    uint32_t entries_;
    uint32_t depth_ = 0;
};
