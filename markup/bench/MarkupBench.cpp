// Parse throughput and peak memory of the markup document beside pugixml, tinyxml2, expat and
// libxml2, on the same inputs in one run; and the cost of appending file elements to a file list.
// Prints figures only.
//
//   markup_bench [--runs N] [--quick] [--mime PATH] [--parser NAME] [--input NAME] [--no-append]
//
// --parser and --input keep the parsers and inputs whose names begin with NAME (for profiling one
// parse: valgrind --tool=callgrind markup_bench --runs 1 --parser markup --input text --no-append).
//
// Each parser gets its input in memory in its own form: UTF-8 bytes for the others, UTF-16 text
// for the document (as a load leaves it). Throughput is the input's UTF-8 size over the median and
// over the best of the parses after the first. Peak memory is measured in a child process per parser and input: the growth of the
// process's peak resident size over its size before the parse, while the parsed document is held
// (so the copy of the text that each parser makes counts, the input does not).

#include "MarkupDocument.h"
#include "tests/Utf8Text.h"

#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Text = MarkupDocument::String;

// Only the markup parser reads text; the others read bytes. Throughput is figured from the size of
// bytes for all of them, so the rows stay comparable although the UTF-16 form has a different
// size.
struct Input
{
    std::string name;
    std::string bytes; // UTF-8
    Text text;         // the same as UTF-16
};

// ---------------------------------------------------------------------------------------------
// Inputs

// A fixed sequence, so that every run generates the same documents.
class Random
{
public:
    // A 64-bit linear congruential step. The low bits of such a state repeat with short periods,
    // so the upper 31 bits are returned; results are below 2^31.
    uint32_t Next()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    // n must not be 0, as it is the divisor.
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    // Each generator function makes its own Random and so starts from this seed again. An input is
    // therefore the same whether or not --input leaves the others out.
    uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

std::string Hex(Random& random, int digits)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < digits; ++i)
        out.push_back(hex[random.Below(16)]);
    return out;
}

std::string Word(Random& random)
{
    static const char* const words[] = {"client", "dialer", "driver", "network", "access", "card", "service",
                                        "update", "module", "setup", "data", "core", "helper", "pppoe"};
    return words[random.Below(sizeof words / sizeof *words)];
}

// A package list of the suite's shape: pkg elements with attributes, an environment element, a
// description and a list of file elements with six attributes each.
std::string MakePackageList(size_t targetBytes)
{
    Random random;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pkgs product=\"NetAccess\" version=\"3.2\">\r\n";
    // The size is tested only between packages, so the result runs past targetBytes by up to one
    // package and the closing tag, but every element is closed.
    for (size_t n = 0; out.size() < targetBytes; ++n) {
        // The number at the end keeps names distinct, since the few words repeat often.
        const std::string name = Word(random) + "-" + Word(random) + "-" + std::to_string(n);
        out += "  <pkg name=\"" + name + "\" version=\"" + std::to_string(1 + random.Below(9)) + "." +
               std::to_string(random.Below(20)) + "." + std::to_string(random.Below(100)) + "." +
               std::to_string(random.Below(5000)) + "\" parent=\"" + (n % 7 ? "core" : "") +
               "\" dir=\"%ProgramFiles%\\NetAccess\\" + name + "\" shared=\"" + std::to_string(n % 2) + "\">\r\n";
        out += "    <InstEnv os=\"xp;vista;7;10\" bits=\"" + std::string(n % 3 ? "32;64" : "64") + "\" lang=\"2052;1033\"/>\r\n";
        // Gives every description a reference, so that parsers also have to decode text, not just
        // copy it.
        out += "    <desc>Package " + name + " of the " + Word(random) + " &amp; " + Word(random) + " suite</desc>\r\n";
        out += "    <files>\r\n";
        // Between 2 and 11 files; every third one, from the first on, is an .exe.
        const uint32_t files = 2 + random.Below(10);
        for (uint32_t f = 0; f < files; ++f) {
            out += "      <file name=\"" + Word(random) + std::to_string(f) + (f % 3 ? ".dll" : ".exe") + "\" size=\"" +
                   std::to_string(random.Below(4000000)) + "\" md5=\"" + Hex(random, 32) + "\" version=\"1.0." +
                   std::to_string(random.Below(999)) + "\" reg=\"" + std::to_string(f % 2) + "\" dest=\"bin\"/>\r\n";
        }
        out += "    </files>\r\n  </pkg>\r\n";
    }
    out += "</pkgs>\r\n";
    return out;
}

// Long paragraphs of text with a few references, few elements.
std::string MakeTextHeavy(size_t targetBytes)
{
    Random random;
    std::string out = "<?xml version=\"1.0\"?>\n<book title=\"Release notes\">\n";
    for (size_t chapter = 0; out.size() < targetBytes; ++chapter) {
        out += "<chapter n=\"" + std::to_string(chapter) + "\">\n<title>Chapter " + std::to_string(chapter) + "</title>\n";
        // The size is tested here as well, so the last chapter may have fewer than eight
        // paragraphs. Each paragraph has 150 to 449 words.
        for (int para = 0; para < 8 && out.size() < targetBytes; ++para) {
            out += "<para>";
            const uint32_t words = 150 + random.Below(300);
            for (uint32_t w = 0; w < words; ++w) {
                out += Word(random);
                // The reference is tested first and wins where both patterns meet: word 10 is
                // followed by a comma, word 36 by the reference, and word 406, which fits both
                // (406 % 37 is 36, 406 % 11 is 10), by the reference.
                out += w % 37 == 36 ? " &amp; " : w % 11 == 10 ? ", " : " ";
            }
            // One hexadecimal and one decimal reference, so both forms are decoded. The input
            // itself stays pure ASCII; the non-ASCII characters appear only in the parsed
            // document.
            out += "&#x4E2D;&#25991; end.</para>\n";
        }
        out += "</chapter>\n";
    }
    out += "</book>\n";
    return out;
}

// False only when the file cannot be opened, and bytes is then left as it was. Binary mode keeps
// line ends as they are in the file.
bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Parsers: each parses the input and keeps its document until Drop.

class Parser
{
public:
    virtual ~Parser() = default;
    virtual const char* Name() const = 0;
    // Elements is to be asked between Parse and Drop, while the document is held. Each Parse must
    // be followed by Drop before the next one: LibXmlParser simply overwrites its pointer, and the
    // earlier document would leak.
    virtual void Parse(const Input& input) = 0;
    // Elements of the held document, to show that every parser did the whole job.
    virtual size_t Elements() = 0;
    virtual void Drop() = 0;
};

class MarkupParser : public Parser
{
public:
    const char* Name() const override { return "markup"; }
    void Parse(const Input& input) override
    {
        doc_ = std::make_unique<MarkupDocument>();
        doc_->SetDocumentText(input.text.data(), input.text.size());
    }
    // Taken from the next free element index, less one, so nothing has to be walked.
    size_t Elements() override { return doc_->GetNextFreeIndex() - 1; }
    void Drop() override { doc_.reset(); }

private:
    std::unique_ptr<MarkupDocument> doc_;
};

class PugiParser : public Parser
{
public:
    const char* Name() const override { return "pugixml"; }
    void Parse(const Input& input) override
    {
        doc_ = std::make_unique<pugi::xml_document>();
        doc_->load_buffer(input.bytes.data(), input.bytes.size());
    }
    size_t Elements() override
    {
        struct Counter : pugi::xml_tree_walker
        {
            size_t count = 0;
            bool for_each(pugi::xml_node& node) override
            {
                // The comparison adds 1 for an element and 0 for other nodes such as text or the
                // declaration. Returning true keeps the walk going.
                count += node.type() == pugi::node_element;
                return true;
            }
        } counter;
        doc_->traverse(counter);
        return counter.count;
    }
    void Drop() override { doc_.reset(); }

private:
    std::unique_ptr<pugi::xml_document> doc_;
};

class TinyParser : public Parser
{
public:
    const char* Name() const override { return "tinyxml2"; }
    void Parse(const Input& input) override
    {
        doc_ = std::make_unique<tinyxml2::XMLDocument>();
        doc_->Parse(input.bytes.data(), input.bytes.size());
    }
    size_t Elements() override { return Count(doc_->FirstChildElement()); }
    void Drop() override { doc_.reset(); }

private:
    // Goes along the siblings in a loop and recurses only for children, so the stack grows with
    // the depth of the document and not with the length of its file lists.
    static size_t Count(const tinyxml2::XMLElement* element)
    {
        size_t count = 0;
        for (; element; element = element->NextSiblingElement())
            count += 1 + Count(element->FirstChildElement());
        return count;
    }
    std::unique_ptr<tinyxml2::XMLDocument> doc_;
};

// A stream parser: it builds no document, so its figures are those of reading alone.
class ExpatParser : public Parser
{
public:
    const char* Name() const override { return "expat (no tree)"; }
    void Parse(const Input& input) override
    {
        // The object serves all runs of a measurement, so without this reset the count would add
        // up over the parses.
        count_ = 0;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &count_);
        XML_SetElementHandler(
            parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(data); },
            [](void*, const XML_Char*) {});
        // The last argument marks the buffer as the final one, so the whole document is parsed in
        // this single call. Its length is passed as an int, which the generated inputs of about 20
        // MB fit easily.
        XML_Parse(parser, input.bytes.data(), static_cast<int>(input.bytes.size()), 1);
        XML_ParserFree(parser);
    }
    size_t Elements() override { return count_; }
    void Drop() override {}

private:
    size_t count_ = 0;
};

class LibXmlParser : public Parser
{
public:
    const char* Name() const override { return "libxml2"; }
    void Parse(const Input& input) override
    {
        // XML_PARSE_HUGE lifts the library's built-in size limits and XML_PARSE_NONET keeps it
        // from fetching anything over the network. A failed parse gives null, which Elements
        // reports as 0.
        doc_ = xmlReadMemory(input.bytes.data(), static_cast<int>(input.bytes.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_HUGE);
    }
    size_t Elements() override { return doc_ ? Count(xmlDocGetRootElement(doc_)) : 0; }
    void Drop() override
    {
        if (doc_)
            xmlFreeDoc(doc_);
        doc_ = nullptr;
    }

private:
    static size_t Count(xmlNodePtr node)
    {
        size_t count = 0;
        for (; node; node = node->next) {
            if (node->type == XML_ELEMENT_NODE)
                count += 1 + Count(node->children);
        }
        return count;
    }
    xmlDocPtr doc_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Measuring

long StatusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line)) {
        // The colon must follow the key directly, so a key never matches a longer name that begins
        // with it. For "VmRSS:  1234 kB" the number is read from behind the colon; atol skips the
        // blanks, stops at the unit and gives 1234. A key that is not found gives -1.
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    }
    return -1;
}

void ResetPeak()
{
    // On Linux, writing 5 to this file sets the peak resident size (VmHWM) back to the current
    // resident size. If it cannot be opened, the old peak stays in force.
    const int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return;
    if (write(fd, "5", 1) != 1) {
        // Without the reset the peak includes the parent's history; the figure then only bounds it.
    }
    close(fd);
}

// Sent through a pipe as raw bytes, so it must stay free of pointers and of members that own
// memory. A time or peak of -1 means not measured; the parse table shows such times as 0 MB/s.
struct Figures
{
    double medianSeconds = -1;
    double bestSeconds = -1;
    double peakMegabytes = -1;
    size_t elements = 0;
};

// Runs the measurement in a child process, so that no parser's heap affects another's figures.
Figures InChild(const std::function<Figures()>& measure)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Figures();
    // Empties the output buffer before the fork, so the child does not inherit a copy of lines
    // still waiting to be printed.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Figures figures = measure();
        const ssize_t written = write(fds[1], &figures, sizeof figures);
        // Ends the child without running exit handlers, static destructors or the flushing of
        // inherited streams, which all belong to the parent.
        _exit(written == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
    }
    // The parent must close its own write end before reading. If the child dies without writing,
    // the read then returns 0; with the end still open it would wait forever.
    close(fds[1]);
    Figures figures;
    // A failed fork or a short read falls back to the unmeasured figures, so one crashing parser
    // costs its own row and the benchmark goes on.
    if (pid < 0 || read(fds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures))
        figures = Figures();
    close(fds[0]);
    // Collects the child, which leaves no zombie and lets the next measurement start only after
    // this one has ended.
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return figures;
}

// The first parse measures the peak; the following ones the speed. Memory freed between
// parses stays with the process, so that speed shows the parser's work rather than the cost of
// fresh pages, which is high and erratic on virtual machines.
Figures MeasureParse(Parser& parser, const Input& input, int runs)
{
    return InChild([&] {
        Figures figures;
        // With no mmap blocks and a trim threshold this high, freed memory stays in the heap for
        // the next parse. The settings are made in the child, so they end with it.
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT32_MAX);
        // Free memory left by the parent is given back first, so that reusing it counts as growth.
        malloc_trim(0);
        // The order matters: the resident size is read and the peak reset just before the parse,
        // and the peak is read right after it, before Elements or Drop can disturb it. A rise from
        // 50000 to 81200 kB gives 31200 / 1024, about 30.5 MB.
        const long before = StatusKilobytes("VmRSS");
        ResetPeak();
        auto start = Clock::now();
        parser.Parse(input);
        figures.bestSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        figures.peakMegabytes = static_cast<double>(StatusKilobytes("VmHWM") - before) / 1024.0;
        figures.elements = parser.Elements();
        parser.Drop();
        std::vector<double> times;
        // Starts at 1 because the parse above was the first run; six runs give five times. Drop
        // comes after the clock is read, so freeing the document is not timed.
        for (int run = 1; run < runs; ++run) {
            start = Clock::now();
            parser.Parse(input);
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            parser.Drop();
        }
        // With a single run the first parse has to supply the speed too, although it also pays for
        // fresh pages.
        if (times.empty())
            times.push_back(figures.bestSeconds);
        std::sort(times.begin(), times.end());
        figures.bestSeconds = times.front();
        const size_t middle = times.size() / 2;
        // An odd count has a middle element: of five sorted times, times[2]. For an even count the
        // two middle ones are averaged: of four, times[1] and times[2].
        figures.medianSeconds = times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
        return figures;
    });
}

// ---------------------------------------------------------------------------------------------
// Appending file elements with six attributes each

struct FileAttributes
{
    std::string values[6];
};
const char* const FileAttributeNames[6] = {"name", "size", "md5", "version", "reg", "dest"};

// Depends on n alone, so every library appends the same data. For n = 1000 the size is 7919000 %
// 4000000 = 3919000. The md5 value is 26 fixed characters and a six-digit number, 32 in all, as
// long as n stays below 900000.
FileAttributes MakeFileAttributes(size_t n)
{
    FileAttributes file;
    file.values[0] = "file" + std::to_string(n) + ".dll";
    file.values[1] = std::to_string(n * 7919 % 4000000);
    file.values[2] = "0123456789abcdef0123456789" + std::to_string(100000 + n);
    file.values[3] = "1.0." + std::to_string(n % 1000);
    file.values[4] = std::to_string(n % 2);
    file.values[5] = "bin";
    return file;
}

using AppendFunction = std::function<void(size_t count)>;

// Widens each char to one unit, which is a correct conversion for ASCII only. The attribute names
// and generated values are all ASCII.
Text Utf16(const std::string& ascii)
{
    return Text(ascii.begin(), ascii.end());
}

void AppendMarkup(size_t count)
{
    Text names[6];
    // The names are converted once, ahead of the loop, but the values are converted for each file.
    // That conversion is thus part of the time measured for this library.
    for (int a = 0; a < 6; ++a)
        names[a] = Utf16(FileAttributeNames[a]);
    MarkupDocument doc;
    doc.SetDocumentText(u"<files/>");
    doc.FindElement(nullptr);
    const Text file = u"file";
    for (size_t n = 0; n < count; ++n) {
        const FileAttributes values = MakeFileAttributes(n);
        doc.AddElement(file.c_str(), nullptr, MarkupDocument::ChildLevel);
        // Read right after AddElement, since the six SetAttribute calls below address the new
        // element by this index.
        const ElementIndex added = doc.GetChildPosition();
        for (int a = 0; a < 6; ++a)
            doc.SetAttribute(added, names[a].c_str(), Utf16(values.values[a]).c_str());
    }
}

void AppendPugi(size_t count)
{
    pugi::xml_document doc;
    pugi::xml_node files = doc.append_child("files");
    for (size_t n = 0; n < count; ++n) {
        const FileAttributes values = MakeFileAttributes(n);
        pugi::xml_node file = files.append_child("file");
        for (int a = 0; a < 6; ++a)
            file.append_attribute(FileAttributeNames[a]).set_value(values.values[a].c_str());
    }
}

void AppendTiny(size_t count)
{
    tinyxml2::XMLDocument doc;
    // The document owns the elements it creates and frees them when it goes out of scope, so
    // nothing is deleted here.
    tinyxml2::XMLElement* files = doc.NewElement("files");
    doc.InsertEndChild(files);
    for (size_t n = 0; n < count; ++n) {
        const FileAttributes values = MakeFileAttributes(n);
        tinyxml2::XMLElement* file = doc.NewElement("file");
        files->InsertEndChild(file);
        for (int a = 0; a < 6; ++a)
            file->SetAttribute(FileAttributeNames[a], values.values[a].c_str());
    }
}

void AppendLibXml(size_t count)
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr files = xmlNewNode(nullptr, BAD_CAST "files");
    xmlDocSetRootElement(doc, files);
    for (size_t n = 0; n < count; ++n) {
        const FileAttributes values = MakeFileAttributes(n);
        xmlNodePtr file = xmlNewChild(files, nullptr, BAD_CAST "file", nullptr);
        for (int a = 0; a < 6; ++a)
            xmlNewProp(file, BAD_CAST FileAttributeNames[a], BAD_CAST values.values[a].c_str());
    }
    // Frees the tree with all its nodes. The other append functions do the same in their
    // documents' destructors, so teardown is timed for all four.
    xmlFreeDoc(doc);
}

double MeasureAppend(const AppendFunction& append, size_t count, int runs)
{
    const Figures figures = InChild([&] {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT32_MAX);
        Figures best;
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            append(count);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // The first time is taken as it is: bestSeconds starts at -1, which would win every
            // comparison with std::min.
            best.bestSeconds = run ? std::min(best.bestSeconds, seconds) : seconds;
        }
        return best;
    });
    // Only this member is filled in; it stays -1 when the child failed.
    return figures.bestSeconds;
}

// ---------------------------------------------------------------------------------------------

void PrintRule()
{
    // As wide as a row of the parse table: its columns and the blanks between them add up to 102.
    std::printf("%s\n", std::string(102, '-').c_str());
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 6;
    bool quick = false;
    std::string mimePath = "/usr/share/mime/packages/freedesktop.org.xml";
    std::string onlyParser;
    std::string onlyInput;
    bool append = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value matches only if another argument follows. A trailing --runs
        // therefore ends in the usage message and exit code 2.
        if (arg == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, and anything below 1 is raised to 1, so the
            // measuring loops always run at least once.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--quick") {
            quick = true;
        } else if (arg == "--mime" && i + 1 < argc) {
            mimePath = argv[++i];
        } else if (arg == "--parser" && i + 1 < argc) {
            onlyParser = argv[++i];
        } else if (arg == "--input" && i + 1 < argc) {
            onlyInput = argv[++i];
        } else if (arg == "--no-append") {
            append = false;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--quick] [--mime PATH] [--parser NAME] [--input NAME] [--no-append]\n",
                         argv[0]);
            return 2;
        }
    }
    // Applied after all arguments are read, so --quick overrides --runs in whichever order they
    // come.
    if (quick)
        runs = 1;

    // True when name begins with prefix: "expat" selects "expat (no tree)". The empty default
    // selects everything, and a prefix longer than the name selects nothing.
    auto selected = [](const std::string& name, const std::string& prefix) { return name.compare(0, prefix.size(), prefix) == 0; };
    std::vector<Input> inputs;
    if (selected("MIME database", onlyInput)) {
        Input mime;
        if (ReadFile(mimePath, mime.bytes)) {
            mime.name = "MIME database";
            inputs.push_back(std::move(mime));
        } else {
            std::printf("(%s not found: the MIME database is left out)\n", mimePath.c_str());
        }
    }
    if (selected("package list", onlyInput))
        inputs.push_back(Input{"package list", MakePackageList(quick ? 200 * 1000 : 20 * 1000 * 1000), Text()});
    if (selected("text-heavy", onlyInput))
        inputs.push_back(Input{"text-heavy", MakeTextHeavy(quick ? 200 * 1000 : 10 * 1000 * 1000), Text()});
    // Converted once, before any child is forked. The children inherit the text, and its
    // conversion counts in neither the times nor the memory.
    for (Input& input : inputs)
        input.text = Utf8ToText(input.bytes);

    // These objects stay empty in this process: Parse runs only in the children, each on its own
    // copy, so no document is carried over from one input to the next.
    MarkupParser markup;
    PugiParser pugi;
    TinyParser tiny;
    ExpatParser expat;
    LibXmlParser libxml;
    std::vector<Parser*> parsers;
    for (Parser* parser : std::initializer_list<Parser*>{&markup, &pugi, &tiny, &expat, &libxml}) {
        if (selected(parser->Name(), onlyParser))
            parsers.push_back(parser);
    }

    std::printf("Parse: MB/s of the median and of the best of %d runs; peak = memory the first parse adds while its\n"
                "document is held\n",
                runs > 1 ? runs - 1 : 1);
    PrintRule();
    std::printf("%-14s %8s  %-16s %9s %9s %9s %9s %9s %10s\n", "input", "size MB", "parser", "MB/s", "x pugixml",
                "best MB/s", "peak MB", "x pugixml", "elements");
    PrintRule();
    for (const Input& input : inputs) {
        const double megabytes = static_cast<double>(input.bytes.size()) / 1e6;
        // Filled in the order of parsers, so index i means the same parser in both. All are
        // measured before a row is printed, because the markup row comes first and already needs
        // pugixml's figures for its ratios.
        std::vector<Figures> figures;
        Figures reference;
        for (Parser* parser : parsers) {
            figures.push_back(MeasureParse(*parser, input, runs));
            if (parser == &pugi)
                reference = figures.back();
        }
        // Gives 0 where either side is missing, for instance when --parser leaves pugixml out and
        // reference keeps its -1 values.
        auto ratio = [](double value, double base) { return base > 0 && value > 0 ? value / base : 0.0; };
        // 20 MB in 0.05 seconds gives 400 MB/s; an unmeasured time gives 0.
        auto throughput = [&](double seconds) { return seconds > 0 ? megabytes / seconds : 0; };
        for (size_t i = 0; i < figures.size(); ++i) {
            const double median = throughput(figures[i].medianSeconds);
            std::printf("%-14s %8.2f  %-16s %9.1f %9.2f %9.1f %9.1f %9.2f %10zu\n", i ? "" : input.name.c_str(),
                        megabytes, parsers[i]->Name(), median, ratio(median, throughput(reference.medianSeconds)),
                        throughput(figures[i].bestSeconds), figures[i].peakMegabytes,
                        ratio(figures[i].peakMegabytes, reference.peakMegabytes), figures[i].elements);
        }
        PrintRule();
    }
    if (!append)
        return 0;

    // The second size is ten times the first, so the ratio column shows how the cost grows: about
    // 10 when each append costs the same, towards 100 when it grows with the length of the list.
    const size_t small = quick ? 1000 : 10000;
    const size_t large = quick ? 10000 : 100000;
    struct Appender
    {
        const char* name;
        AppendFunction append;
    };
    std::vector<Appender> appenders;
    appenders.push_back({"markup", AppendMarkup});
    appenders.push_back({"pugixml", AppendPugi});
    appenders.push_back({"tinyxml2", AppendTiny});
    appenders.push_back({"libxml2", AppendLibXml});
    // The same prefix test as for parsing. Expat builds no tree and so has no entry here; with
    // --parser expat this table has no rows.
    appenders.erase(std::remove_if(appenders.begin(), appenders.end(),
                                   [&](const Appender& appender) { return !selected(appender.name, onlyParser); }),
                    appenders.end());

    std::printf("\nAppend file elements with six attributes each: best of %d runs\n", runs);
    PrintRule();
    std::printf("%-16s %14s %14s %14s %14s\n", "", (std::to_string(small) + " ms").c_str(),
                (std::to_string(large) + " ms").c_str(), "ratio", "us per file");
    PrintRule();
    for (const Appender& appender : appenders) {
        const double a = MeasureAppend(appender.append, small, runs);
        const double b = MeasureAppend(appender.append, large, runs);
        // Seconds become milliseconds for the two sizes and microseconds per file for the larger
        // one: 0.05 seconds for 100000 files is 50 ms, or 0.5 us each.
        std::printf("%-16s %14.1f %14.1f %14.1f %14.2f\n", appender.name, a * 1e3, b * 1e3, a > 0 ? b / a : 0,
                    b * 1e6 / static_cast<double>(large));
    }
    PrintRule();
    return 0;
}
