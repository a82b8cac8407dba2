#include "OwnedPaths.h"

#include <windows.h>

namespace {

std::wstring Lower(std::wstring text) {
    if (!text.empty()) {
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool AllDigits(std::wstring_view text) {
    if (text.empty()) {
        return false;
    }
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return false;
        }
    }
    return true;
}

std::wstring_view LastName(std::wstring_view path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::wstring NormalRelativePath(std::wstring_view relative) {
    if (relative.empty() || IsSeparator(relative.front()) || relative.find(L':') != std::wstring_view::npos) {
        return {};
    }
    std::wstring normal;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !IsSeparator(relative[end])) {
            ++end;
        }
        const std::wstring_view part = relative.substr(start, end - start);
        if (part == L"." || part == L"..") {
            return {};
        }
        if (!part.empty()) {
            if (!normal.empty()) {
                normal += L'\\';
            }
            normal += part;
        }
        start = end + 1;
    }
    return Lower(std::move(normal));
}

bool IsSaveLeftoverName(std::wstring_view name, std::wstring_view owner) {
    name = LastName(name);
    constexpr std::wstring_view suffix = L".tmp";
    if (name.size() <= suffix.size() || Lower(std::wstring(name.substr(name.size() - suffix.size()))) != suffix) {
        return false;
    }
    const std::wstring_view stem = name.substr(0, name.size() - suffix.size());
    const size_t dash = stem.rfind(L'-');
    if (dash == std::wstring_view::npos || !AllDigits(stem.substr(dash + 1))) {
        return false;
    }
    const size_t dot = stem.rfind(L'.', dash);
    if (dot == std::wstring_view::npos || dot == 0 || !AllDigits(stem.substr(dot + 1, dash - dot - 1))) {
        return false;
    }
    return owner.empty() || Lower(std::wstring(stem.substr(0, dot))) == Lower(std::wstring(LastName(owner)));
}

std::vector<std::wstring> SaveLeftoversOf(const std::wstring& file) {
    std::vector<std::wstring> leftovers;
    const size_t slash = file.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return leftovers;
    }
    struct Search {
        HANDLE handle;
        ~Search() {
            if (handle != INVALID_HANDLE_VALUE) {
                FindClose(handle);
            }
        }
    };
    WIN32_FIND_DATAW found;
    const Search search{FindFirstFileW((file + L".*.tmp").c_str(), &found)};
    if (search.handle == INVALID_HANDLE_VALUE) {
        return leftovers;
    }
    const std::wstring_view name = std::wstring_view(file).substr(slash + 1);
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsSaveLeftoverName(found.cFileName, name)) {
            leftovers.push_back(file.substr(0, slash + 1) + found.cFileName);
        }
    } while (FindNextFileW(search.handle, &found));
    return leftovers;
}

OwnedPaths::OwnedPaths(std::wstring_view root) {
    SetRoot(root);
}

void OwnedPaths::SetRoot(std::wstring_view root) {
    while (root.size() > 3 && IsSeparator(root.back())) {
        root.remove_suffix(1);
    }
    root_.assign(root);
    rootLower_ = Lower(root_);
    for (wchar_t& c : rootLower_) {
        c = c == L'/' ? L'\\' : c;
    }
    files_.clear();
    savedFiles_.clear();
    folders_.clear();
}

std::wstring OwnedPaths::Relative(std::wstring_view path) const {
    if (path.size() >= 2 && (path[1] == L':' || (IsSeparator(path[0]) && IsSeparator(path[1])))) {
        // A full path: it must lie below the root, with a separator at the root's end.
        if (rootLower_.empty()) {
            return {};
        }
        std::wstring lower = Lower(std::wstring(path));
        for (wchar_t& c : lower) {
            c = c == L'/' ? L'\\' : c;
        }
        const bool rootEndsInSeparator = rootLower_.back() == L'\\';
        if (lower.size() <= rootLower_.size() || lower.compare(0, rootLower_.size(), rootLower_) != 0 ||
            (!rootEndsInSeparator && lower[rootLower_.size()] != L'\\')) {
            return {};
        }
        return NormalRelativePath(std::wstring_view(lower).substr(rootLower_.size()).substr(rootEndsInSeparator ? 0 : 1));
    }
    return NormalRelativePath(path);
}

bool OwnedPaths::AddFile(std::wstring_view path) {
    std::wstring relative = Relative(path);
    if (relative.empty()) {
        return false;
    }
    files_.insert(relative);
    for (size_t cut = relative.find_last_of(L'\\'); cut != std::wstring::npos;
         cut = relative.find_last_of(L'\\')) {
        relative.resize(cut);
        folders_.insert(relative);
    }
    return true;
}

bool OwnedPaths::AddSavedFile(std::wstring_view path) {
    if (!AddFile(path)) {
        return false;
    }
    savedFiles_.insert(Relative(path));
    return true;
}

bool OwnedPaths::AddFolder(std::wstring_view path) {
    std::wstring relative = Relative(path);
    if (relative.empty()) {
        return false;
    }
    while (!relative.empty()) {
        folders_.insert(relative);
        const size_t cut = relative.find_last_of(L'\\');
        relative.resize(cut == std::wstring::npos ? 0 : cut);
    }
    return true;
}

bool OwnedPaths::OwnsFile(std::wstring_view path) const {
    const std::wstring relative = Relative(path);
    if (relative.empty()) {
        return false;
    }
    if (files_.count(relative) != 0) {
        return true;
    }
    // A stopped save's temporary copy belongs to the file it was to replace, when the product
    // saves that file so.
    if (!IsSaveLeftoverName(relative)) {
        return false;
    }
    const size_t dash = relative.rfind(L'-');
    const size_t dot = relative.rfind(L'.', dash);
    return savedFiles_.count(relative.substr(0, dot)) != 0;
}

bool OwnedPaths::OwnsFolder(std::wstring_view path) const {
    const std::wstring relative = Relative(path);
    return !relative.empty() && folders_.count(relative) != 0;
}

std::vector<std::wstring> OwnedPaths::Files() const {
    return {files_.begin(), files_.end()};
}

const wchar_t BackupMarkName[] = L"~installer-backup.mark";

std::vector<std::wstring> BackupFolderNames(std::wstring_view backup) {
    std::vector<std::wstring> names;
    if (!backup.empty() && IsSeparator(backup.back())) {
        backup.remove_suffix(1);
    }
    if (backup.size() < 2) {
        return names;
    }
    names.emplace_back(backup);
    constexpr std::wstring_view suffix = L"_backup";
    std::wstring_view stem = backup;
    if (stem.size() > suffix.size() && Lower(std::wstring(stem.substr(stem.size() - suffix.size()))) == suffix) {
        stem.remove_suffix(suffix.size());
    }
    for (int number = 2; number <= 20; ++number) {
        names.push_back(std::wstring(stem) + L"_" + std::to_wstring(number) + std::wstring(suffix));
    }
    return names;
}

std::vector<std::wstring> BackupFolderNamesOf(std::wstring_view install) {
    if (!install.empty() && IsSeparator(install.back())) {
        install.remove_suffix(1);
    }
    return install.empty() ? std::vector<std::wstring>() : BackupFolderNames(std::wstring(install) + L"_backup");
}

bool HasBackupMark(std::wstring_view folder, FileAttributesReader attributes) {
    if (folder.empty()) {
        return false;
    }
    const std::wstring mark = std::wstring(folder) + L"\\" + BackupMarkName;
    const DWORD found = attributes ? attributes(mark.c_str()) : GetFileAttributesW(mark.c_str());
    return found != INVALID_FILE_ATTRIBUTES && !(found & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring MarkedBackupOf(std::wstring_view install, FileAttributesReader attributes) {
    for (std::wstring& name : BackupFolderNamesOf(install)) {
        if (HasBackupMark(name, attributes)) {
            return std::move(name);
        }
    }
    return {};
}
