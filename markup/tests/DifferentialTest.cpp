// The document against expat on every XML file of a few Debian packages that tools/setup.sh installs:
// for each file that expat accepts, the same elements in the same order, each with the same
// attributes (as written, in order, values after unescaping), and the same text in every element
// without child elements.

#include "TestText.h"
#include "Utf8Text.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Real XML that the packages install: the MIME database (shared-mime-info, its source file and the
// per-type files it generates), the ISO code lists (iso-codes), the keyboard rules (xkb-data) and
// the font configuration (fontconfig-config).
struct Source
{
    const char* package;
    const char* folder;
    const char* extension;
};
const Source Sources[] = {
    {"shared-mime-info", "/usr/share/mime", ".xml"},
    {"iso-codes", "/usr/share/xml/iso-codes", ".xml"},
    {"xkb-data", "/usr/share/X11/xkb/rules", ".xml"},
    {"fontconfig-config", "/usr/share/fontconfig/conf.avail", ".conf"},
    {"fontconfig-config", "/etc/fonts", ".conf"},
};

struct Element
{
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    bool leaf = true;
    std::u16string text; // leaf elements only
};

std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    for (const char16_t u : text) {
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(u));
            out += escaped;
        }
    }
    return out;
}

// expat's view: elements in document order. Text of an element is collected in runs between
// comments, processing instructions and CDATA boundaries; the document drops runs of whitespace
// alone that stand between such constructs, so these are marked to be dropped the same way.
class ExpatReader
{
public:
    bool Read(const std::string& bytes, std::string& error)
    {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &ExpatReader::Start, &ExpatReader::End);
        XML_SetCharacterDataHandler(parser, &ExpatReader::Characters);
        XML_SetCommentHandler(parser, &ExpatReader::Comment);
        XML_SetProcessingInstructionHandler(parser, &ExpatReader::Instruction);
        XML_SetCdataSectionHandler(parser, &ExpatReader::CDataStart, &ExpatReader::CDataEnd);
        parser_ = parser;
        const bool accepted = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
        if (!accepted)
            error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser));
        XML_ParserFree(parser);
        return accepted;
    }

    std::vector<Element> elements;

private:
    struct Open
    {
        size_t element;
        std::vector<std::pair<bool, std::u16string>> runs; // (in CDATA, text)
        bool markup = false;                                // comments, instructions or CDATA inside
    };

    static ExpatReader& Self(void* data) { return *static_cast<ExpatReader*>(data); }

    static void Start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        ExpatReader& self = Self(data);
        if (!self.open_.empty())
            self.elements[self.open_.back().element].leaf = false;
        Element element;
        element.name = Utf8ToText(name, std::char_traits<char>::length(name));
        // Only the attributes written in the file, not the defaults of the document type.
        const int specified = XML_GetSpecifiedAttributeCount(self.parser_);
        for (int i = 0; i < specified; i += 2) {
            element.attributes.emplace_back(Utf8ToText(attributes[i], std::char_traits<char>::length(attributes[i])),
                                            Utf8ToText(attributes[i + 1], std::char_traits<char>::length(attributes[i + 1])));
        }
        self.open_.push_back(Open{self.elements.size(), {}, false});
        self.elements.push_back(std::move(element));
    }

    static void End(void* data, const XML_Char*)
    {
        ExpatReader& self = Self(data);
        const Open& open = self.open_.back();
        Element& element = self.elements[open.element];
        if (element.leaf) {
            for (const auto& [cdata, run] : open.runs) {
                const bool blank = run.find_first_not_of(u" \t\r\n") == std::u16string::npos;
                if (cdata || !open.markup || !blank)
                    element.text += run;
            }
        }
        self.open_.pop_back();
    }

    static void Characters(void* data, const XML_Char* text, int length)
    {
        ExpatReader& self = Self(data);
        if (self.open_.empty())
            return;
        Open& open = self.open_.back();
        if (self.newRun_ || open.runs.empty())
            open.runs.emplace_back(self.inCData_, std::u16string());
        self.newRun_ = false;
        open.runs.back().second += Utf8ToText(text, static_cast<size_t>(length));
    }

    void Boundary()
    {
        newRun_ = true;
        if (!open_.empty())
            open_.back().markup = true;
    }
    static void Comment(void* data, const XML_Char*) { Self(data).Boundary(); }
    static void Instruction(void* data, const XML_Char*, const XML_Char*) { Self(data).Boundary(); }
    static void CDataStart(void* data)
    {
        Self(data).Boundary();
        Self(data).inCData_ = true;
    }
    static void CDataEnd(void* data)
    {
        Self(data).Boundary();
        Self(data).inCData_ = false;
    }

    XML_Parser parser_ = nullptr;
    std::vector<Open> open_;
    bool newRun_ = false;
    bool inCData_ = false;
};

// The document's view, walked through the positions.
std::vector<Element> ReadWithDocument(MarkupDocument& doc)
{
    std::vector<Element> elements;
    doc.RewindAll();
    for (;;) {
        if (doc.FindElement(nullptr)) {
            const ElementIndex main = doc.GetMainPosition();
            Element element;
            element.name = doc.GetTagName(main);
            for (int32_t n = 0;; ++n) {
                Text name = doc.GetAttributeNameAt(n);
                if (name.empty())
                    break;
                Text value = doc.GetAttribute(main, name.c_str());
                element.attributes.emplace_back(std::move(name), std::move(value));
            }
            element.leaf = doc.GetElement(main).firstChild == 0;
            if (element.leaf)
                element.text = doc.GetElementData(main);
            elements.push_back(std::move(element));
            doc.EnterElement();
            continue;
        }
        if (!doc.LeaveElement())
            break;
    }
    return elements;
}

// XML normalises attribute values (each whitespace character becomes a space, and values of
// attributes that the document type declares as tokens are trimmed and collapsed); the document
// returns them as written. Both sides are compared in that normal form.
std::u16string NormalizeAttribute(const std::u16string& value)
{
    std::u16string out;
    bool space = true;
    for (const char16_t c : value) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out.push_back(u' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

std::string Say(std::ostream& out)
{
    return static_cast<std::ostringstream&>(out).str();
}

// The first difference between the two views, empty when they agree.
std::string Compare(const std::vector<Element>& expected, const std::vector<Element>& actual)
{
    std::ostringstream diff;
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        const Element& e = expected[i];
        const Element& a = actual[i];
        diff << "element " << i << " <" << ToUtf8(e.name) << ">: ";
        if (e.name != a.name)
            return Say(diff << "name " << ToUtf8(a.name));
        if (e.attributes.size() != a.attributes.size())
            return Say(diff << a.attributes.size() << " attributes, expat " << e.attributes.size());
        for (size_t k = 0; k < e.attributes.size(); ++k) {
            if (e.attributes[k].first != a.attributes[k].first)
                return Say(diff << "attribute " << ToUtf8(a.attributes[k].first) << ", expat " << ToUtf8(e.attributes[k].first));
            if (NormalizeAttribute(e.attributes[k].second) != NormalizeAttribute(a.attributes[k].second))
                return Say(diff << "attribute " << ToUtf8(e.attributes[k].first) << "=\"" << ToUtf8(a.attributes[k].second)
                             << "\", expat \"" << ToUtf8(e.attributes[k].second) << "\"");
        }
        if (e.leaf != a.leaf)
            return Say(diff << (a.leaf ? "no children" : "children") << ", expat the opposite");
        if (e.text != a.text)
            return Say(diff << "text \"" << ToUtf8(a.text) << "\", expat \"" << ToUtf8(e.text) << "\"");
        diff.str("");
    }
    if (expected.size() != actual.size())
        return Say(diff << actual.size() << " elements, expat " << expected.size());
    return std::string();
}

struct Totals
{
    size_t compared = 0;
    size_t rejected = 0;
    size_t elements = 0;
};
Totals totals;
// The font configuration links its chosen files from /etc/fonts/conf.d: each file is compared once.
std::set<fs::path> seen;

class TotalsReport : public ::testing::Environment
{
public:
    void TearDown() override
    {
        std::printf("differential: %zu files compared with expat (%zu elements), %zu rejected by expat and skipped\n",
                    totals.compared, totals.elements, totals.rejected);
    }
};
::testing::Environment* const totalsReport = ::testing::AddGlobalTestEnvironment(new TotalsReport);

class DifferentialTest : public ::testing::TestWithParam<Source>
{
};

TEST_P(DifferentialTest, AgreesWithExpatOnEveryFile)
{
    const Source& source = GetParam();
    ASSERT_TRUE(fs::is_directory(source.folder)) << source.folder << " is missing (Debian package " << source.package
                                                 << ", installed by tools/setup.sh)";
    std::set<fs::path> files;
    size_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source.folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != source.extension)
            continue;
        ++found;
        if (seen.insert(fs::canonical(entry.path())).second)
            files.insert(fs::canonical(entry.path()));
    }
    ASSERT_GT(found, 0u) << "no file of " << source.package << " in " << source.folder;
    size_t compared = 0;
    for (const fs::path& path : files) {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ExpatReader expat;
        std::string error;
        if (!expat.Read(bytes, error)) {
            ++totals.rejected;
            std::printf("expat rejects %s (%s): skipped\n", path.c_str(), error.c_str());
            continue;
        }
        // The files are UTF-8; a byte-order mark is no part of the text.
        const size_t bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        const Text text = Utf8ToText(bytes.data() + bom, bytes.size() - bom);
        MarkupDocument doc;
        EXPECT_TRUE(doc.SetDocumentText(text.data(), text.size()))
            << path << ": " << ToUtf8(doc.DescribeResult());
        EXPECT_TRUE(RecordsAreConsistent(doc)) << path;
        const std::string difference = Compare(expat.elements, ReadWithDocument(doc));
        EXPECT_EQ(difference, "") << path;
        ++compared;
        totals.elements += expat.elements.size();
    }
    totals.compared += compared;
    std::printf("%s: %zu files compared of %zu found (links to files seen before, and files expat rejects, are not)\n",
                source.folder, compared, found);
}

INSTANTIATE_TEST_SUITE_P(Packages, DifferentialTest, ::testing::ValuesIn(Sources),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             std::string name = info.param.folder;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
