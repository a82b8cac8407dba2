#include "PkgPath.h"

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

}  // namespace

bool SplitFirstSegment(const std::wstring& path, std::wstring& first, std::wstring& rest) {
    const size_t backslash = path.find(L'\\');
    const size_t slash = path.find(L'/');
    // An index of 0 does not count, and neither does a missing one (npos is the largest value).
    size_t split = std::wstring::npos;
    if (backslash != 0) {
        split = backslash;
    }
    if (slash != 0 && slash < split) {
        split = slash;
    }
    if (split == std::wstring::npos) {
        first = path;
        rest = path;
        return true;
    }
    first = path.substr(0, split);
    rest = path.substr(split + 1);
    return false;
}

bool ParentPath(const std::wstring& path, std::wstring& parent) {
    const size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) {
        parent = path;
        return false;
    }
    parent = path.substr(0, last);
    return true;
}

bool LastSegment(const std::wstring& path, std::wstring& last) {
    const size_t at = path.find_last_of(L"\\/");
    if (at == std::wstring::npos) {
        last = path;
        return false;
    }
    last = path.substr(at + 1);
    return true;
}

bool HasSeparator(const wchar_t* path) {
    for (; path && *path; ++path) {
        if (IsSeparator(*path)) {
            return true;
        }
    }
    return false;
}

std::wstring FirstSegment(const std::wstring& path) {
    std::wstring first;
    std::wstring rest;
    SplitFirstSegment(path, first, rest);
    return first;
}

bool SplitRecordSegment(const std::wstring& fullPath, std::wstring& segment, std::wstring& rest,
                        bool& more) {
    std::wstring path = fullPath;
    if (!path.empty() && IsSeparator(path[0])) {
        path.erase(0, 1);
    }
    const size_t end = path.find_first_of(L"\\|/^");
    segment = path.substr(0, end);
    if (segment.empty() || segment.size() > RecordSegmentMax) {
        return false;
    }
    size_t separator = path.find(L'\\');
    if (separator == std::wstring::npos) {
        separator = path.find(L'/');
    }
    more = separator != std::wstring::npos && separator + 1 < path.size();
    rest = more ? path.substr(separator + 1) : std::wstring();
    return true;
}
