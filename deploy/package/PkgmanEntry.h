// The pkgman entry of a package: its own `pkg` element out of a `pkgman` element, holding the type
// elements (such as `MyInstaller` with `factory` and `fname`) that make its objects.
#pragma once

#include <string>

class IMarkup;

// `pkgman` is a document positioned inside a pkgman element whose markup `entry` holds; `work` is
// a document to build in. The entry becomes the `pkg` element named `name` (compared without
// regard to case, kept as written there), else a new `pkg` element of that name holding a copy of
// every child of `default`.
void BuildPkgmanEntry(const wchar_t* name, IMarkup& pkgman, IMarkup& work, std::wstring& entry);

// Makes an entry as small as the defaults allow: `pkgman` is positioned inside a pkgman element,
// `work` a document to edit in. The entry's children that equal the `default` children in order
// (each default attribute, compared exactly) are removed up to the first one missing or different;
// an entry left with no child becomes empty. A text that is not well formed, or no `default`
// element, changes nothing.
void ReducePkgmanEntry(IMarkup& pkgman, IMarkup& work, std::wstring& entry);
