#pragma once
// cInflater: the zlib inflate side that compressed ARC entries (zlib
// streams) and deflated ZIP members (raw deflate) read through. It pulls
// compressed input from a cFile in chunks into a 512 KB buffer of its own
// and inflates into the caller's memory; the caller decides what to log.
#include <cstdint>

#include <zlib.h>

class cFile;

enum
{
    INFLATE_ZLIB = 15,    // zlib header, default window (ARC)
    INFLATE_RAW = -15,    // raw deflate data, no header (ZIP)
    INFLATE_INPUT_SIZE = 0x80000,
};

// Why Inflate stopped.
enum eInflateStop
{
    INFLATE_FULL,         // the room was filled; more may follow
    INFLATE_END,          // the stream ended
    INFLATE_NO_INPUT,     // the source delivered no more compressed bytes
    INFLATE_FAILED,       // zlib reported an error (Code, Message)
    INFLATE_READ_FAILED,  // the source reported a device error
};

class cInflater
{
public:
    // windowBits: INFLATE_ZLIB or INFLATE_RAW. Nothing is set up yet.
    explicit cInflater(int windowBits);
    ~cInflater();
    cInflater(const cInflater&) = delete;
    cInflater& operator=(const cInflater&) = delete;

    // Sets the stream up (again from the start when it is set up already,
    // dropping buffered input). 0 when zlib refuses.
    int Start();
    // Releases zlib's state; 0 when zlib reports a fault (state released all the same).
    int End();
    int IsStarted() const { return m_bStarted; }
    int IsEnded() const { return m_bEnded; }

    // Inflates into dest until room bytes have come out or the stream stops.
    // Empty input is refilled with one source Read of min(chunk, 512 KB)
    // bytes. *produced receives the bytes written to dest.
    eInflateStop Inflate(cFile* source, int64_t chunk, void* dest, int64_t room, int64_t* produced);

    // Compressed bytes taken from the source since Start.
    uint64_t InputRead() const { return m_nInputRead; }
    // Bytes the stream has produced since Start.
    uint64_t TotalOut() const { return m_zs.total_out; }
    unsigned AvailIn() const { return m_zs.avail_in; }
    // zlib's last result and text (never null).
    int Code() const { return m_nCode; }
    const char* Message() const { return m_zs.msg ? m_zs.msg : ""; }

    // Inflates a whole zlib stream held in memory into a block from
    // cDebugSystem::SafeMalloc of at most maxOut bytes, grown as output
    // arrives (a size claimed by a header is never allocated up front).
    // Null unless the stream ends within maxOut bytes; *outSize receives
    // the bytes produced.
    static unsigned char* InflateBlock(const void* in, uint32_t inSize, uint32_t maxOut, uint32_t* outSize);

private:
    z_stream m_zs;
    int m_nWindowBits;
    int m_bStarted;
    int m_nCode;
    int m_bEnded;              // the stream is complete: nothing more to read or inflate
    uint64_t m_nInputRead;
    unsigned char* m_pInput;   // sized by the first refill, at most INFLATE_INPUT_SIZE bytes
    int64_t m_nInputSize;
};
