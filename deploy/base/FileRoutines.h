// The flat routines Deploy's payload, download and installer code share: the negated last error,
// whole-file reads, zlib wrappers and MD5 hex digests. 8-bit paths are texts in the ANSI code page.
// Buffers handed out come from the C heap (free them with std::free or a ScopedBuffer). None of
// these throws; failures show only in the result.
#pragma once

// The calling thread's last system error as a negative number: 0 for none, -1 for a code above
// 0x7FFFFFFE.
int NegatedLastError() noexcept;

// Reads a whole file into a new zero-terminated buffer stored in *buffer; the caller frees it, also
// after a failed read. The result is the size; 0 when the file is missing or cannot be opened (the
// output untouched) or memory runs out; negative when the read failed (the system's error, -38 for
// a short read without one, -223 for a file too large for the result).
int ReadWholeFile(const char* path, unsigned char** buffer) noexcept;

// zlib compress (default level) and uncompress; the result is zlib's code (0, -5 destination too
// small, -4 no memory, -3 damaged data).
int CompressBuffer(unsigned char* destination, unsigned long* destinationLength,
                   const unsigned char* source, unsigned long sourceLength) noexcept;
int UncompressBuffer(unsigned char* destination, unsigned long* destinationLength,
                     const unsigned char* source, unsigned long sourceLength) noexcept;

// Compresses a whole file into a new buffer stored in *output (the caller frees it in every case)
// and its length: the bytes CompressBuffer gives for the file's content, read in blocks. 0 on
// success; 0 with no output for a missing or empty file; a failed read's negative result (as
// ReadWholeFile's); -5 when the output cannot be allocated; another zlib code.
int CompressFile(unsigned char** output, unsigned long* outputLength, const char* path) noexcept;

// The MD5 digest as 32 upper-case hexadecimal digits and a NUL into hex (at least 33 bytes).
// Returns 32.
int Md5HexOfBuffer(const unsigned char* bytes, int count, char* hex) noexcept;

// The MD5 digest of a file as above; 0 when the file is missing, unreadable or empty, and hex is
// then left as it was.
int Md5HexOfFile(const char* path, char* hex) noexcept;
