/*
 * Wraps zlib in two ways. A cInflater object keeps one stream alive across calls: Start prepares
 * it, Inflate refills the input buffer from a file and fills the caller's memory, and End frees
 * zlib's state. Input left over from one Inflate call stays in m_pInput for the next, so the
 * buffer and m_zs must change together. InflateBlock is separate: it inflates a complete in-memory
 * stream with a local z_stream and touches no object.
 */
#include "io/zip_inflate.h"

#include <climits>
#include <cstring>

#include "core/guard.h"
#include "io/file.h"

cInflater::cInflater(int windowBits) : m_nWindowBits(windowBits), m_bStarted(0), m_nCode(Z_OK), m_bEnded(0), m_nInputRead(0), m_pInput(nullptr), m_nInputSize(0)
{
    memset(&m_zs, 0, sizeof(m_zs));
}

cInflater::~cInflater()
{
    GUARD_BEGIN("cInflater::~cInflater");
    End();
    if (m_pInput)
        cDebugSystem::SafeFree(m_pInput);
    m_pInput = nullptr;
    GUARD_END;
}

// Must succeed before Inflate can be used. It also clears the end mark and the input count, so
// InputRead starts again from 0.
int cInflater::Start()
{
    GUARD_BEGIN("cInflater::Start");
    m_bEnded = 0;
    m_nInputRead = 0;
    if (m_bStarted)
    {
        // A reset keeps zlib's state and window instead of building them again.
        m_nCode = inflateReset(&m_zs);
        if (m_nCode == Z_OK)
        {
            // inflateReset leaves the input fields alone; without this the new stream would begin
            // with leftover bytes of the old one.
            m_zs.next_in = nullptr;
            m_zs.avail_in = 0;
            return 1;
        }
        End();
    }
    // Null allocator fields make zlib use its default allocation functions.
    memset(&m_zs, 0, sizeof(m_zs));
    m_nCode = m_nWindowBits == INFLATE_ZLIB ? inflateInit(&m_zs) : inflateInit2(&m_zs, m_nWindowBits);
    m_bStarted = m_nCode == Z_OK ? 1 : 0;
    return m_bStarted;
    GUARD_END;
}

// Calling it again is harmless and returns 1. The input buffer is kept for a later Start and freed
// by the destructor.
int cInflater::End()
{
    GUARD_BEGIN("cInflater::End");
    if (!m_bStarted)
        return 1;
    m_bStarted = 0;
    int code = inflateEnd(&m_zs);
    m_zs.next_in = nullptr;
    m_zs.avail_in = 0;
    return code == Z_OK ? 1 : 0;
    GUARD_END;
}

eInflateStop cInflater::Inflate(cFile* source, int64_t chunk, void* dest, int64_t room, int64_t* produced)
{
    GUARD_BEGIN("cInflater::Inflate");
    *produced = 0;
    if (!m_bStarted)
    {
        m_nCode = Z_STREAM_ERROR;
        return INFLATE_FAILED;
    }
    if (m_bEnded)
        return INFLATE_END;
    unsigned char* out = static_cast<unsigned char*>(dest);
    while (*produced < room)
    {
        bool noInput = false;
        // Refills only when zlib has used up everything, so neither the read nor the reallocation
        // can destroy pending input.
        if (m_zs.avail_in == 0)
        {
            // A chunk of 3000 asks for 3000 bytes, one of 1000000 for 524288. A chunk of 0 reads
            // nothing and counts as no input.
            int64_t want = chunk < INFLATE_INPUT_SIZE ? chunk : static_cast<int64_t>(INFLATE_INPUT_SIZE);
            // A small entry needs no more than its own compressed size.
            if (want > m_nInputSize)
            {
                m_pInput = static_cast<unsigned char*>(cDebugSystem::SafeRealloc(static_cast<size_t>(want), m_pInput));
                m_nInputSize = want;
            }
            int64_t got = source && want > 0 ? source->Read(m_pInput, want) : 0;
            if (got < 0)
                return INFLATE_READ_FAILED;
            noInput = got == 0;
            m_nInputRead += static_cast<uint64_t>(got);
            m_zs.next_in = m_pInput;
            m_zs.avail_in = static_cast<uInt>(got);
        }
        int64_t left = room - *produced;
        m_zs.next_out = out + *produced;
        // zlib's avail_out is narrower than room, so a very large request is served in several
        // passes.
        m_zs.avail_out = left < UINT_MAX ? static_cast<uInt>(left) : UINT_MAX;
        uint64_t before = m_zs.total_out;
        // Even without new input zlib may still hold output from the last call.
        m_nCode = inflate(&m_zs, Z_SYNC_FLUSH);
        *produced += static_cast<int64_t>(m_zs.total_out - before);
        if (m_nCode == Z_STREAM_END)
        {
            m_bEnded = 1;
            return INFLATE_END;
        }
        // With no input left, another pass could not get further. Z_BUF_ERROR only means that zlib
        // made no progress, so it is reported as missing input, not as damage.
        if (noInput && (m_nCode == Z_OK || m_nCode == Z_BUF_ERROR))
            return *produced < room ? INFLATE_NO_INPUT : INFLATE_FULL;
        if (m_nCode != Z_OK)
            return INFLATE_FAILED;
    }
    return INFLATE_FULL;
    GUARD_END;
}

// The caller owns the block and must free it with cDebugSystem::SafeFree.
unsigned char* cInflater::InflateBlock(const void* in, uint32_t inSize, uint32_t maxOut, uint32_t* outSize)
{
    GUARD_BEGIN("cInflater::InflateBlock");
    *outSize = 0;
    if (!in)
        return nullptr;
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK)
        return nullptr;
    // Start near what deflate usually achieves and grow only while output arrives.
    uint64_t guess = static_cast<uint64_t>(inSize) * 4 + 0x10000;
    // For 1000 input bytes the guess is 4000 + 65536 = 69536, cut to maxOut if that is smaller.
    // The sum is done in 64 bits so that large inputs cannot wrap.
    uint32_t capacity = guess < maxOut ? static_cast<uint32_t>(guess) : maxOut;
    // One byte at least: zlib wants somewhere to write even when nothing comes.
    unsigned char* block = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(capacity ? capacity : 1));
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(in));
    zs.avail_in = inSize;
    int code;
    for (;;)
    {
        // Recomputed on each pass, because growing the block may move it.
        zs.next_out = block + zs.total_out;
        zs.avail_out = capacity - static_cast<uint32_t>(zs.total_out);
        code = inflate(&zs, Z_FINISH);
        // Unused output space means zlib stopped for some reason other than room, so growing would
        // not help. At maxOut no growth is allowed.
        if (code == Z_STREAM_END || zs.avail_out != 0 || capacity == maxOut)
            break;
        if (code != Z_OK && code != Z_BUF_ERROR)
            break;
        // Doubles up to the limit: 69536 becomes 139072, or 100000 when maxOut is 100000.
        uint64_t grown = static_cast<uint64_t>(capacity) * 2;
        capacity = grown < maxOut ? static_cast<uint32_t>(grown) : maxOut;
        block = static_cast<unsigned char*>(cDebugSystem::SafeRealloc(capacity, block));
    }
    inflateEnd(&zs);
    // A stream that did not reach its end is dropped whole; partial output is never returned.
    if (code != Z_STREAM_END)
    {
        cDebugSystem::SafeFree(block);
        return nullptr;
    }
    *outSize = static_cast<uint32_t>(zs.total_out);
    return block;
    GUARD_END;
}
