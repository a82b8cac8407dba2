// Runs the checked setup program silently and waits for it.
#pragma once

#include "UniqueHandle.h"

#include <string>

inline constexpr wchar_t SetupArgument[] = L"/S";

// Starts `path` (absolute) with the one argument "/S" while `held` still keeps the file from being
// changed, lets go of it once the program has started, and waits until the program ends. False
// with the reason when it cannot be started; its exit status is not examined.
bool RunSetupAndWait(const std::wstring& path, UniqueHandle held, std::wstring& error);
