// Starting an outside program (the archiver, a self-extracting archive) and waiting for its end.
#pragma once

// Runs `"program" arguments` hidden, without inherited handles, and waits without a time limit. A
// working folder, when given, becomes this process's current folder and the program's starting
// folder. The result is 0 for exit code 0, else the exit code negated (-1 for a code that would not
// come out negative); the negated system error when the program cannot be started.
int RunProcess(const wchar_t* program, const wchar_t* arguments, const wchar_t* workingFolder) noexcept;
