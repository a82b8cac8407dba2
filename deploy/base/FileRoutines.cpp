#include "FileRoutines.h"

#include "FileSystemSeam.h"
#include "Md5.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Read in pieces no larger than this: one ReadFile is limited to a DWORD, and digests of large
// files must not hold the whole file. A block this small comes from the heap's reused memory; a
// larger one is fresh virtual memory on every call, and faulting its pages in cost more than the
// reads themselves (a digest of many small files ran at a tenth of the speed).
constexpr DWORD kReadBlock = 1u << 16;

UniqueHandle OpenForReading(const char* path) noexcept {
    if (!path) {
        return UniqueHandle();
    }
    return UniqueHandle(FsCreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN));
}

// A failed or short read: the system's error, else the end of the file came early.
int ReadFailure() noexcept {
    const int error = NegatedLastError();
    return error ? error : -static_cast<int>(ERROR_HANDLE_EOF);
}

// Each digest byte as two upper-case digits, then a NUL.
void WriteHex(const unsigned char digest[16], char* hex) noexcept {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    hex[32] = '\0';
}

// compress and uncompress share their arguments; the lengths are zlib's uLongf.
int CallZlib(int (*call)(Bytef*, uLongf*, const Bytef*, uLong), unsigned char* destination,
             unsigned long* destinationLength, const unsigned char* source, unsigned long sourceLength) noexcept {
    if (!destinationLength) {
        return Z_STREAM_ERROR;
    }
    uLongf length = *destinationLength;
    const int result = call(destination, &length, source, sourceLength);
    *destinationLength = length;
    return result;
}

// Opens a file to be read whole: 1 with the file and its size, 0 when it cannot be opened, negative
// when its size cannot be read or does not fit the int results.
int OpenWholeFile(const char* path, UniqueHandle& file, int& size) noexcept {
    file = OpenForReading(path);
    if (!file) {
        return 0;
    }
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file.Get(), &length)) {
        return ReadFailure();
    }
    if (length.QuadPart > INT_MAX) {
        return -static_cast<int>(ERROR_FILE_TOO_LARGE);
    }
    size = static_cast<int>(length.QuadPart);
    return 1;
}

// zlib's compress at the default level over the file's bytes, read block by block instead of held
// whole: the same bytes out. Z_BUF_ERROR when the output runs out of room; a failed or short read
// gives its negative result.
int DeflateFile(HANDLE file, int size, unsigned char* block, unsigned char* destination,
                unsigned long* destinationLength) noexcept {
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        return ReadFailure();
    }
    z_stream stream = {};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        return Z_MEM_ERROR;
    }
    stream.next_out = destination;
    stream.avail_out = static_cast<uInt>(*destinationLength);
    int remaining = size;
    int result = Z_OK;
    while (result == Z_OK) {
        const DWORD wanted = static_cast<DWORD>(remaining) < kReadBlock ? static_cast<DWORD>(remaining) : kReadBlock;
        DWORD got = 0;
        SetLastError(ERROR_SUCCESS);
        if (wanted > 0 && (!ReadFile(file, block, wanted, &got, nullptr) || got == 0)) {
            result = ReadFailure();
            break;
        }
        remaining -= static_cast<int>(got);
        stream.next_in = block;
        stream.avail_in = got;
        const int flush = remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            const int step = deflate(&stream, flush);
            if (step == Z_STREAM_END) {
                result = Z_STREAM_END;
            } else if (step != Z_OK) {
                result = step;
            } else if (stream.avail_out == 0) {
                result = Z_BUF_ERROR;
            }
        } while (result == Z_OK && (stream.avail_in > 0 || flush == Z_FINISH));
    }
    *destinationLength = stream.total_out;
    deflateEnd(&stream);
    return result == Z_STREAM_END ? Z_OK : result;
}

}  // namespace

int NegatedLastError() noexcept {
    const DWORD code = GetLastError();
    if (code > 0x7FFFFFFEu) {
        return -1;
    }
    return -static_cast<int>(code);
}

int ReadWholeFile(const char* path, unsigned char** buffer) noexcept {
    if (!buffer) {
        return 0;
    }
    UniqueHandle file;
    int size = 0;
    const int opened = OpenWholeFile(path, file, size);
    if (opened <= 0) {
        return opened;
    }
    const int total = size;
    unsigned char* bytes = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(total) + 1, 1));
    *buffer = bytes;
    if (!bytes) {
        return 0;
    }
    int done = 0;
    while (done < total) {
        const DWORD wanted = static_cast<DWORD>(total - done) < kReadBlock ? static_cast<DWORD>(total - done) : kReadBlock;
        DWORD got = 0;
        SetLastError(ERROR_SUCCESS);
        if (!ReadFile(file.Get(), bytes + done, wanted, &got, nullptr) || got == 0) {
            return ReadFailure();
        }
        done += static_cast<int>(got);
    }
    return total;
}

int CompressBuffer(unsigned char* destination, unsigned long* destinationLength,
                   const unsigned char* source, unsigned long sourceLength) noexcept {
    return CallZlib(compress, destination, destinationLength, source, sourceLength);
}

int UncompressBuffer(unsigned char* destination, unsigned long* destinationLength,
                     const unsigned char* source, unsigned long sourceLength) noexcept {
    return CallZlib(uncompress, destination, destinationLength, source, sourceLength);
}

int CompressFile(unsigned char** output, unsigned long* outputLength, const char* path) noexcept {
    if (!output || !outputLength) {
        return 0;
    }
    UniqueHandle file;
    int size = 0;
    const int opened = OpenWholeFile(path, file, size);
    if (opened <= 0) {
        return opened;
    }
    if (size == 0) {
        return 0;
    }
    // Room for the worst case at once: data that does not compress grows by a few bytes per block,
    // which 100 bytes over the size only covers for small files.
    unsigned long capacity = static_cast<unsigned long>(size < 1024 ? 1024 : size) + 100;
    const unsigned long bound = compressBound(static_cast<uLong>(size));
    if (bound > capacity) {
        capacity = bound;
    }
    unsigned char* compressed = static_cast<unsigned char*>(std::malloc(capacity));
    *output = compressed;
    if (!compressed) {
        return Z_BUF_ERROR;
    }
    unsigned char* block = static_cast<unsigned char*>(std::malloc(kReadBlock));
    if (!block) {
        return Z_MEM_ERROR;
    }
    int result = Z_BUF_ERROR;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *outputLength = capacity;
        std::memset(compressed, 0, capacity);
        result = DeflateFile(file.Get(), size, block, compressed, outputLength);
        if (result != Z_BUF_ERROR) {
            break;
        }
        capacity += 100;
        unsigned char* grown = static_cast<unsigned char*>(std::realloc(compressed, capacity));
        if (!grown) {
            break;
        }
        compressed = grown;
        *output = compressed;
    }
    std::free(block);
    return result;
}

int Md5HexOfBuffer(const unsigned char* bytes, int count, char* hex) noexcept {
    Md5Context context;
    Md5Init(&context);
    if (bytes && count > 0) {
        Md5Update(&context, bytes, static_cast<unsigned int>(count));
    }
    unsigned char digest[16];
    Md5Final(digest, &context);
    WriteHex(digest, hex);
    return 32;
}

int Md5HexOfFile(const char* path, char* hex) noexcept {
    if (!hex) {
        return 0;
    }
    UniqueHandle file = OpenForReading(path);
    if (!file) {
        return 0;
    }
    unsigned char* block = static_cast<unsigned char*>(std::malloc(kReadBlock));
    if (!block) {
        return 0;
    }
    Md5Context context;
    Md5Init(&context);
    unsigned long long total = 0;
    bool failed = false;
    for (;;) {
        DWORD got = 0;
        if (!FsReadFile(file.Get(), block, kReadBlock, &got)) {
            failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        Md5Update(&context, block, got);
        total += got;
    }
    std::free(block);
    unsigned char digest[16];
    Md5Final(digest, &context);
    if (failed || total == 0) {
        return 0;
    }
    WriteHex(digest, hex);
    return 32;
}
