/*
 * Decodes the framing of compiled script files and reads the payload of one chunk under a byte
 * budget. A caller reads the header first, then gives a cXscReader the payload limit. Every typed
 * read passes through Bytes, which checks the budget with Need and then lowers it, so the reads
 * must follow the record's field order. Integers are put together from single bytes, which makes
 * them independent of host byte order and alignment.
 */
#include "script/xsc_reader.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "io/file.h"

unsigned XscChunkMaskBit(int id)
{
    GUARD_BEGIN("XscChunkMaskBit");
    switch (id)
    {
    case SCRCHUNK_EXP: return SCR_MASK_EXP;
    case SCRCHUNK_GLFNC: return SCR_MASK_GLFNC;
    case SCRCHUNK_CLS: return SCR_MASK_CLS;
    case SCRCHUNK_ID: return SCR_MASK_ID;
    case SCRCHUNK_STR: return SCR_MASK_STR;
    case SCRCHUNK_COD: return SCR_MASK_COD;
    case SCRCHUNK_CLSINF: return SCR_MASK_CLSINF;
    case SCRCHUNK_DEP: return SCR_MASK_DEP;
    case SCRCHUNK_LNK: return SCR_MASK_LNK;
    default: return 0;
    }
    GUARD_END;
}

const char* XscChunkName(int id)
{
    GUARD_BEGIN("XscChunkName");
    static const char* const names[] = {nullptr, "INFO", "EXP", "GLFNC", "CLS", "ID", "STR",
                                        "COD",   "CLSINF", "DEP", "LNK", "FILEINFO"};
    // The table is indexed by the id itself, so its order has to follow the SCRCHUNK values; entry
    // 0 only fills the unused id.
    return id >= 1 && id <= SCRCHUNK_FILEINFO ? names[id] : nullptr;
    GUARD_END;
}

int XscReadChunkHeader(cFile* file, tXscChunkHeader& header)
{
    GUARD_BEGIN("XscReadChunkHeader");
    uint8_t bytes[XSC_CHUNK_HEADER];
    const int64_t got = file->Read(bytes, XSC_CHUNK_HEADER);
    // A read result below zero is treated like the end of the file.
    if (got <= 0)
        return 0;
    if (got != XSC_CHUNK_HEADER)
        return -1;
    header.m_aSig[0] = static_cast<char>(bytes[0]);
    header.m_aSig[1] = static_cast<char>(bytes[1]);
    // The cast keeps the sign: a byte of 0xFF becomes id -1, which has neither a mask bit nor a
    // name.
    header.m_nId = static_cast<int8_t>(bytes[2]);
    header.m_nVersion = bytes[3];
    // Lowest byte first: 10 01 00 00 in hex gives 0x110, a chunk of 272 bytes with its header.
    header.m_nSize = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    return 1;
    GUARD_END;
}

int cXscReader::Bytes(void* dest, int64_t count)
{
    GUARD_BEGIN("cXscReader::Bytes");
    if (!Need(count))
        return 0;
    if (count == 0)
        return 1;
    const int64_t got = m_pFile->Read(dest, count);
    // A short read still lowers the budget by what arrived, so m_nLeft keeps in step with the file
    // position even when the call fails.
    if (got > 0)
        m_nLeft -= got;
    return got == count ? 1 : 0;
    GUARD_END;
}

int cXscReader::U32(uint32_t& value)
{
    GUARD_BEGIN("cXscReader::U32");
    uint8_t b[4];
    if (!Bytes(b, 4))
        return 0;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return 1;
    GUARD_END;
}

int cXscReader::I32(int32_t& value)
{
    GUARD_BEGIN("cXscReader::I32");
    uint32_t word;
    if (!U32(word))
        return 0;
    value = static_cast<int32_t>(word);
    return 1;
    GUARD_END;
}

int cXscReader::Name(uint32_t length, char** name)
{
    GUARD_BEGIN("cXscReader::Name");
    *name = nullptr;
    if (length == 0)
        return 1;
    if (!Need(length))
        return 0;
    char* text = static_cast<char*>(cDebugSystem::SafeMalloc(size_t(length) + 1));
    // The budget was tested above, but the file itself can end sooner, so the block is given back
    // and *name stays null.
    if (!Bytes(text, length))
    {
        cDebugSystem::SafeFree(text);
        return 0;
    }
    text[length] = 0;
    *name = text;
    return 1;
    GUARD_END;
}
