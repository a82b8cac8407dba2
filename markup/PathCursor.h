#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A path argument, checked for syntax. Paths are steps separated by "/": a name, at most one
// predicate in brackets ("[2]", "[@attr]", "[@attr='v']", "[@attr=v]" or any other plain run), and
// optionally a last step "@attr". A leading "/" makes the path absolute, "//" makes it an anywhere
// path of one step. Searches use only the kind and the first step's name.
template <class Traits>
class PathCursor
{
public:
    using Unit = typename Traits::Unit;

    static constexpr int Invalid = -1;
    static constexpr int NoPath = 0; // null or empty: any element
    static constexpr int Relative = 1;
    static constexpr int Absolute = 2;
    static constexpr int Anywhere = 3;

    explicit PathCursor(const Unit* path) : path_(path)
    {
        length_ = path ? std::char_traits<Unit>::length(path) : 0;
        kind_ = length_ ? Check() : NoPath;
    }

    int Kind() const { return kind_; }
    const Unit* Path() const { return path_; }
    // The first step's name, running on into the rest of the path (NodeScanner::MatchName stops at
    // the step's end).
    const Unit* FirstStepName() const { return path_ + firstName_; }
    size_t FirstStepNameOffset() const { return firstName_; }
    // Offset of a trailing "@attr" step's name, 0 when there is none.
    size_t AttributeNameOffset() const { return attributeName_; }
    // Length of the last predicate's attribute value ("[@a='v']" gives 1).
    size_t PredicateValueLength() const { return predicateValueLength_; }

private:
    uint32_t CodeAt(size_t pos) const { return pos < length_ ? Traits::Code(path_[pos]) : 0; }
    bool AtEnd() const { return offset_ >= length_; }
    void Step() { offset_ += Traits::CharLength(path_, offset_, length_); }
    static bool IsRunChar(uint32_t c) { return c != ' ' && c != '=' && c != '/' && c != '[' && c != ']'; }
    void SkipRun()
    {
        while (!AtEnd() && IsRunChar(CodeAt(offset_)))
            Step();
    }

    int Check()
    {
        int kind = Relative;
        if (CodeAt(0) == '/') {
            kind = CodeAt(1) == '/' ? Anywhere : Absolute;
            offset_ = kind == Anywhere ? 2 : 1;
        }
        firstName_ = offset_;
        for (;;) {
            // A step must begin here.
            if (AtEnd())
                return Invalid;
            SkipRun();
            if (!AtEnd() && CodeAt(offset_) == '[' && !CheckPredicate())
                return Invalid;
            if (AtEnd())
                return kind;
            if (CodeAt(offset_) != '/' || kind == Anywhere)
                return Invalid;
            Step();
            if (!AtEnd() && CodeAt(offset_) == '@') {
                Step();
                attributeName_ = offset_;
                SkipRun();
                return AtEnd() ? kind : Invalid;
            }
        }
    }

    // From "[" through "]".
    bool CheckPredicate()
    {
        Step();
        const uint32_t c = CodeAt(offset_);
        if (!AtEnd() && c >= '1' && c <= '9') {
            while (!AtEnd() && Traits::IsDigit(CodeAt(offset_)))
                Step();
        } else if (!AtEnd() && c == '@') {
            Step();
            SkipRun();
            if (!AtEnd() && CodeAt(offset_) == '=') {
                Step();
                const uint32_t quote = CodeAt(offset_);
                if (!AtEnd() && Traits::IsQuote(quote)) {
                    Step();
                    const size_t value = offset_;
                    while (!AtEnd() && CodeAt(offset_) != quote)
                        Step();
                    if (AtEnd())
                        return false;
                    predicateValueLength_ = offset_ - value;
                    Step();
                } else {
                    const size_t value = offset_;
                    while (!AtEnd() && CodeAt(offset_) != ']')
                        Step();
                    predicateValueLength_ = offset_ - value;
                }
            }
        } else {
            SkipRun();
        }
        if (AtEnd() || CodeAt(offset_) != ']')
            return false;
        Step();
        return true;
    }

    const Unit* path_;
    size_t length_ = 0;
    int kind_ = NoPath;
    size_t offset_ = 0;
    size_t firstName_ = 0;
    size_t attributeName_ = 0;
    size_t predicateValueLength_ = 0;
};
