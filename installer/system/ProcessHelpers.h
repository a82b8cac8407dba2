// Processes and COM libraries of an older installation: found by executable name, asked to close
// and ended; libraries listed by "reg.ini" unregistered.
#pragma once

#include <windows.h>

#include <string>

// The first process whose executable name equals the name (any letter case); never this process,
// never for an empty name.
bool FindProcessByName(const std::string& name, DWORD* id);

// 0 with the process's command line in the buffer (at most 511 bytes of it, cut to size - 1 and
// terminated); -1 when it cannot be read; the system error number when the process cannot be
// opened.
int GetProcessCommandLine(DWORD id, char* buffer, size_t size);

// WM_CLOSE to the process's top-level windows, then up to waitMs for it to end: 1 ended by itself,
// 2 ended by force, 0 not found or not ended.
int CloseProcess(DWORD id, DWORD waitMs);

// Ends every help viewer "hh.exe" whose command line names the file (any letter case); true when
// at least one was ended.
bool CloseHelpViewer(const std::string& helpFile);

// Calls the library's DllUnregisterServer; each step is written to the debugger output.
bool UnregisterDll(const std::string& path);

// Sets "SelkaPath" to the folder and unregisters the ".dll" and ".ocx" files that the folder's
// "reg.ini" lists (the compiler run-time libraries excepted).
void UnregisterAll(const std::string& folder);
