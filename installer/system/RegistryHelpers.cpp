#include "RegistryHelpers.h"

#include "RegistryKey.h"

#include <cstring>

namespace {

const char TemKey[] = "SOFTWARE\\Halvo_Portal_Mini\\tem\\";
const char DefaultSetupInfoKey[] = "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe\\SetupInfo\\";
const char SystemSetKey[] = "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\systemset\\";
constexpr size_t LongestSetupInfoKey = 259;

bool QueryIntoBuffer(HKEY key, const char* name, char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return false;
    }
    buffer[0] = '\0';
    DWORD bytes = static_cast<DWORD>(size);
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) !=
        ERROR_SUCCESS) {
        buffer[0] = '\0';
        return false;
    }
    // A value stored without its terminating zero needs room for one.
    if (bytes == size && buffer[size - 1] != '\0') {
        buffer[0] = '\0';
        return false;
    }
    buffer[bytes < size ? bytes : size - 1] = '\0';
    return true;
}

RegistryKey CreateKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return RegistryKey();
    }
    return RegistryKey(key);
}

bool SetString(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

// Empty when the key would be longer than the registry paths the Installer keeps.
std::string SetupInfoKey(const char* key, bool appendSeparator) {
    std::string path;
    if (key) {
        path = key;
        if (appendSeparator) {
            path += "\\";
        }
    } else {
        path = ReadTemValue("SetupInfoRegPath");
        if (path.empty()) {
            path = DefaultSetupInfoKey;
        }
    }
    return path.size() <= LongestSetupInfoKey ? path : std::string();
}

}  // namespace

bool ReadHklmValue(const char* key, const char* name, char* buffer, size_t size) {
    if (buffer && size > 0) {
        buffer[0] = '\0';
    }
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegistryKey owner(opened);
    return QueryIntoBuffer(owner.Get(), name, buffer, size);
}

std::string ReadTemValue(const char* name, const char* key) {
    if (key && std::strlen(key) > 511) {
        return {};
    }
    char buffer[512] = "";
    ReadHklmValue(key ? key : TemKey, name, buffer, sizeof buffer);
    std::string text = buffer;
    // "|" may be the second byte of a double-byte character: only single ones are line breaks.
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) {
            ++i;
        } else if (text[i] == '|') {
            text[i] = '\n';
        }
    }
    return text;
}

bool ReadSetupInfoValue(const char* name, char* buffer, size_t size, const char* key) {
    if (buffer && size > 0) {
        buffer[0] = '\0';
    }
    const std::string path = SetupInfoKey(key, true);
    HKEY opened = nullptr;
    if (path.empty() ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegistryKey owner(opened);
    return QueryIntoBuffer(owner.Get(), name, buffer, size);
}

bool WriteSetupInfoValue(const char* name, const char* text, const char* key) {
    const std::string path = SetupInfoKey(key, false);
    if (path.empty()) {
        return false;
    }
    RegistryKey opened = CreateKey(HKEY_LOCAL_MACHINE, path);
    return opened && SetString(opened.Get(), name, text);
}

int WriteRegString(const char* name, const char* text, const char* key, HKEY root) {
    if (std::strlen(text) >= 260) {
        return 0;
    }
    RegistryKey opened = CreateKey(root, key && *key ? key : SystemSetKey);
    return opened && SetString(opened.Get(), name, text) ? 1 : 0;
}

bool DeleteRegistryKey(const char* parent, const char* subKey) {
    // An empty sub key would empty the parent itself.
    if (!subKey || !*subKey) {
        return false;
    }
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent, 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegistryKey owner(opened);
    return RegDeleteTreeA(owner.Get(), subKey) == ERROR_SUCCESS;
}
