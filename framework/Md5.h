// MD5 message digest (RFC 1321).
//
// MD5 is no longer collision resistant: it serves as a change digest (has a file or a
// configuration changed, did a copy arrive intact), never as proof of where data came from.
#pragma once

#include <cstdint>

struct Md5Context
{
    uint32_t state[4];
    uint32_t count[2];  // message length in bits, low word first
    unsigned char buffer[64];
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const unsigned char* bytes, unsigned int count);
// Writes the 16-byte digest and wipes the context.
void Md5Final(unsigned char digest[16], Md5Context* context);
