#pragma once

#include "MarkupFileFlags.h"

#include <cstdint>
#include <string>

// Reads a whole markup file into text: the byte-order mark and the declared encoding decide how its
// bytes become the document's text. The result text (optional) receives one item per step; the
// flags (optional) give the stream's starting bits and receive the mark bits of the file just read.
// An encoding argument (optional) overrides the encoding of a file without a UTF-16 mark, or
// receives it. On failure the text is empty.
template <class Traits>
bool ReadMarkupFile(const typename Traits::Unit* path, std::basic_string<typename Traits::Unit>& text,
                    std::basic_string<typename Traits::Unit>* resultText, uint32_t* flags,
                    std::basic_string<typename Traits::Unit>* encoding);

// Writes text as a whole markup file, with the mark that the flags name, in the encoding that the
// mark, the text's own declaration (else UTF-8) or the encoding argument gives. The target is only
// replaced once the new file is complete; on failure it is left as it was.
template <class Traits>
bool WriteMarkupFile(const typename Traits::Unit* path, const std::basic_string<typename Traits::Unit>& text,
                     std::basic_string<typename Traits::Unit>* resultText, uint32_t* flags,
                     std::basic_string<typename Traits::Unit>* encoding);
