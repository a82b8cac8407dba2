// Values under HKEY_LOCAL_MACHINE that the Installer reads and writes: the "tem" values, the
// SetupInfo key (setup path, links) and the client's "systemset" key. Reads never create a key.
#pragma once

#include <windows.h>

#include <string>

// The value, terminated, when it fits the buffer with its terminating zero; false otherwise (the
// buffer then holds an empty text).
bool ReadHklmValue(const char* key, const char* name, char* buffer, size_t size);

// A value of the "tem" key (or of the given key), every "|" made a line feed; empty when missing.
std::string ReadTemValue(const char* name, const char* key = nullptr);

// The SetupInfo key: the given key, else the "tem" value "SetupInfoRegPath", else
// "SOFTWARE\Halvo_Portal_Mini\Pando_pppoe\SetupInfo\".
bool ReadSetupInfoValue(const char* name, char* buffer, size_t size, const char* key = nullptr);
bool WriteSetupInfoValue(const char* name, const char* text, const char* key = nullptr);

// A REG_SZ value below root\key (the "systemset" key when key is empty); texts of 260 bytes or
// more are not written. 1 written, 0 not.
int WriteRegString(const char* name, const char* text, const char* key = nullptr,
                   HKEY root = HKEY_LOCAL_MACHINE);

// Deletes HKEY_LOCAL_MACHINE\parent\subKey with everything below it; true when it was deleted.
bool DeleteRegistryKey(const char* parent, const char* subKey);
