#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// Names of the elements open during a parse. Entry 0 is unused, so depth n is entry n.
template <class Unit>
class TagNameStack
{
public:
    using String = std::basic_string<Unit>;

    TagNameStack() : names_(new String[InitialEntries]), entries_(InitialEntries) {}

    uint32_t Depth() const { return depth_; }
    const String& Name(uint32_t depth) const { return names_[depth]; }

    void Push(const Unit* name, size_t length)
    {
        if (depth_ + 1 >= entries_) {
            std::unique_ptr<String[]> names(new String[2 * static_cast<size_t>(entries_)]);
            for (uint32_t i = 1; i <= depth_; ++i)
                names[i] = std::move(names_[i]);
            names_ = std::move(names);
            entries_ *= 2;
        }
        names_[depth_ + 1].assign(name, length);
        ++depth_;
    }

    void Pop()
    {
        if (depth_)
            --depth_;
    }

private:
    static constexpr uint32_t InitialEntries = 7;

    std::unique_ptr<String[]> names_;
    uint32_t entries_;
    uint32_t depth_ = 0;
};
