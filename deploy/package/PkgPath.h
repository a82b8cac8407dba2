// Package paths: full package names whose segments are separated by "/" (a nested package is its
// parent's full name + "/" + its own name); "\" separates as well.
#pragma once

#include <string>

// The first segment and the rest. True when the path is its own last segment (no separator after
// its first character): first and rest are then both the whole path. A separator at index 0 does
// not split.
bool SplitFirstSegment(const std::wstring& path, std::wstring& first, std::wstring& rest);

// The text before the last separator; false (and the whole path) when there is none.
bool ParentPath(const std::wstring& path, std::wstring& parent);

// The text after the last separator; false (and the whole path) when there is none.
bool LastSegment(const std::wstring& path, std::wstring& last);

bool HasSeparator(const wchar_t* path);

// The first segment of a path only (the name of its installed record).
std::wstring FirstSegment(const std::wstring& path);

// A segment of the walk over install records: after one leading "\" or "/", up to the first "\",
// "|", "/" or "^". The rest starts after the first "\" of the path, or when it has none after the
// first "/"; `more` is true when text follows that separator. False for an empty segment or one of
// more than RecordSegmentMax characters (never cut: a cut name would select another package).
constexpr size_t RecordSegmentMax = 127;
bool SplitRecordSegment(const std::wstring& path, std::wstring& segment, std::wstring& rest, bool& more);
