#pragma once
// MD5 message digest with the reference interface of RFC 1321, offered to
// the host:
//
//   tMD5_CTX ctx;  MD5Init(&ctx);  MD5Update(&ctx, data, size);
//   unsigned char digest[16];  MD5Final(digest, &ctx);
#include <cstdint>

// The digest context, 88 bytes; copying it copies the running digest.
struct tMD5_CTX
{
    uint32_t state[4];          // A, B, C, D
    uint32_t count[2];          // bits processed, low word first
    unsigned char buffer[64];   // input not yet transformed
};
static_assert(sizeof(tMD5_CTX) == 88, "tMD5_CTX is 88 bytes");

// Starts a digest.
void MD5Init(tMD5_CTX* context);
// Adds count bytes; complete 64-byte blocks are transformed at once.
void MD5Update(tMD5_CTX* context, const unsigned char* input, unsigned int count);
// Pads, writes the 16-byte digest and wipes the context (all 88 bytes 0).
void MD5Final(unsigned char digest[16], tMD5_CTX* context);
