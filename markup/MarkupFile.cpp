/*
 * Reads a whole file into a text, or writes a whole text to a file, through a stream that lives
 * for one call. Both directions start from the caller's flags, join the results of opening and
 * transfer, and hand both back, on failure too; a null pointer skips either.
 */
#include "MarkupFile.h"

#include "AnsiTraits.h"
#include "MarkupFileStream.h"
#include "ResultItems.h"
#include "UnitTraits.h"

template <class Traits>
bool ReadMarkupFile(const typename Traits::Unit* path, std::basic_string<typename Traits::Unit>& text,
                    std::basic_string<typename Traits::Unit>* resultText, uint32_t* flags,
                    std::basic_string<typename Traits::Unit>* encoding)
{
    using String = std::basic_string<typename Traits::Unit>;
    MarkupFileStream<Traits> stream((flags ? *flags : 0) | ReadFileMode);
    bool read = stream.Open(path);
    String items = stream.ResultText();
    // The old text goes even when opening failed; swapping with a temporary also releases its
    // memory.
    String().swap(text);
    if (read) {
        stream.ApplyEncodingArgument(encoding);
        // The rest of the file is read as one block: size 100 at position 2 gives 98.
        stream.SetBlockLength(stream.FileSize() - stream.Position());
        read = stream.ReadText(text);
        stream.Close();
        AppendResultItems(items, stream.ResultText());
        if (!read)
            String().swap(text);
    }
    if (resultText)
        resultText->swap(items);
    // The mode bits describe this stream alone; left in, they would make a later SaveToFile
    // refuse.
    if (flags)
        *flags = stream.Flags() & ~FileModeBits;
    return read;
}

template <class Traits>
bool WriteMarkupFile(const typename Traits::Unit* path, const std::basic_string<typename Traits::Unit>& text,
                     std::basic_string<typename Traits::Unit>* resultText, uint32_t* flags,
                     std::basic_string<typename Traits::Unit>* encoding)
{
    using String = std::basic_string<typename Traits::Unit>;
    MarkupFileStream<Traits> stream((flags ? *flags : 0) | WriteFileMode);
    // The encoding is chosen first, and if that fails the file is not opened.
    bool written = stream.ChooseWriteEncoding(text, encoding) && stream.Open(path);
    String items = stream.ResultText();
    if (written) {
        written = stream.WriteText(text.data(), static_cast<int64_t>(text.size()));
        // Close stands first so that it also runs after a failed write.
        written = stream.Close() && written;
        AppendResultItems(items, stream.ResultText());
    }
    if (resultText)
        resultText->swap(items);
    if (flags)
        *flags = stream.Flags() & ~FileModeBits;
    return written;
}

// The templates are defined in this source file, so other files can link only to the
// instantiations listed here.
template bool ReadMarkupFile<MarkupTraits>(const Utf16Unit*, std::basic_string<Utf16Unit>&, std::basic_string<Utf16Unit>*,
                                           uint32_t*, std::basic_string<Utf16Unit>*);
template bool WriteMarkupFile<MarkupTraits>(const Utf16Unit*, const std::basic_string<Utf16Unit>&,
                                            std::basic_string<Utf16Unit>*, uint32_t*, std::basic_string<Utf16Unit>*);

// The 8-bit build reads only.
template bool ReadMarkupFile<AnsiTraits>(const char*, std::string&, std::string*, uint32_t*, std::string*);
