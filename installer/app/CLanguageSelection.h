// What the language dialog lists, preselects and maps to a language code: the languages that
// "Setup.xml" names for the current user-interface language, that have a pack and that a view
// package of the package list declares. The dialog's window draws from this.
#pragma once

#include <map>
#include <string>
#include <vector>

class CDeploySession;
class IModContainer;

// A language code as folders are named: 1 to 5 digits, optionally "_" and 1 to 5 digits
// ("2052_936", "1033"). Anything else names no language folder.
bool IsLanguageCode(const std::string& text);

// True when a package whose keywords hold "(ViewPack)" declares the code (any letter case) in its
// "language" element's "code" child.
bool HasViewPackFor(CDeploySession& session, const std::string& code);

struct LanguageChoice {
    std::string desc;
    std::string code;
};

class CLanguageSelection {
public:
    // The dialog's code starts as "1033" and then takes the application's current code.
    explicit CLanguageSelection(std::string currentCode = "1033") : m_strCode(std::move(currentCode)) {}

    // Reads "Setup.xml" of the setup folder: the entries in the order the dialog lists them and
    // the index of the current code (-1 when it is not listed). False when "Setup.xml" does not
    // load: the dialog then ends as if cancelled.
    bool FillLanguageList(IModContainer* container, CDeploySession& session,
                          const std::string& setupFolder, int* index);
    // The entry to select when the dialog opens: the current code's, else the first whose
    // description begins with "default" of "[LANGUAGE]" in "Language.ini" (any letter case);
    // -1 for none.
    int Preselect(const std::string& setupFolder, int index) const;
    // The code of a selected description: m_strCode takes it when the map holds the description.
    void SelectDescription(const std::string& desc);

    const std::vector<LanguageChoice>& Entries() const { return entries_; }
    const std::string& Code() const { return m_strCode; }

private:
    std::string m_strCode;
    std::map<std::string, std::string> m_mapDescToCode;
    std::vector<LanguageChoice> entries_;  // the combo box's entries, in their order
};
