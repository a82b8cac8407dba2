#pragma once

#include <cstdint>

// Bits that a document's flags share with the file stream. The mark bits say which byte-order mark
// the document's file had (set by a load, used again by a save); the mode bits live only while a
// stream is open.
constexpr uint32_t FileUtf16LE = 0x01;
constexpr uint32_t FileUtf8Bom = 0x04;
constexpr uint32_t FileUtf16BE = 0x80;
constexpr uint32_t FileMarkBits = FileUtf16LE | FileUtf8Bom | FileUtf16BE;
constexpr uint32_t ReadFileMode = 0x10;
constexpr uint32_t WriteFileMode = 0x20;
constexpr uint32_t AppendFileMode = 0x40;
constexpr uint32_t FileModeBits = ReadFileMode | WriteFileMode | AppendFileMode;
