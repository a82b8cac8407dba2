// The language pack of the run: "Language.xml" of a language folder, held as a document of Tessel's
// container. Every text the Installer shows is looked up here by module, group and key.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

class IMarkup;
class IModContainer;

class CLanguagePack {
public:
    CLanguagePack() = default;
    virtual ~CLanguagePack();
    CLanguagePack(const CLanguagePack&) = delete;
    CLanguagePack& operator=(const CLanguagePack&) = delete;

    // The container that makes the pack's documents; the pack loads nothing without one.
    void SetContainer(IModContainer* container) noexcept;

    // 1 when the pack is loaded. A loaded pack stays as it is (a new language needs
    // UnloadLanguagePack first).
    int LoadLanguagePack(const std::string& folder, const std::string& file);
    void UnloadLanguagePack() noexcept;

    // The text, or an empty text, in the buffer: at most size - 1 bytes, never half a character.
    // Safe from several threads at once (the wizard and the install thread both look up texts).
    void LookupText(const char* module, const char* group, const char* key, char* buffer,
                    size_t size);
    // The same, as a string of at most maxBytes bytes.
    std::string LookupText(const char* module, const char* group, const char* key,
                           size_t maxBytes = 1023);

    HFONT GetPackFont() const noexcept { return font_; }
    int IsPackLoaded() const noexcept { return loaded_; }
    const std::string& PackPath() const noexcept { return packPath_; }

private:
    int LoadPackDocument(const std::string& path);
    int LoadPackFont();
    std::string FindText(const char* module, const char* group, const char* key);
    void DeleteDocument() noexcept;
    void DeleteFont() noexcept;

    IModContainer* container_ = nullptr;
    std::mutex lookupLock_;         // guards document_'s positions during a lookup
    IMarkup* document_ = nullptr;   // owned; deleted through slot 0
    std::string packPath_;
    int loaded_ = 0;
    HFONT font_ = nullptr;          // owned
};

// The text with every backslash followed by "r" made a carriage return.
std::string ExpandCarriageReturns(std::string text);
// The text cut to fit a buffer of the size with its terminator, never in the middle of a
// double-byte character of the ANSI code page.
std::string CutToBuffer(const std::string& text, size_t size);
