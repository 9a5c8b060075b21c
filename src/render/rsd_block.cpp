/*
 * Moves stream-data blocks between files and memory as little-endian fields, with checks on the
 * reading side only. ReadU32 goes through ReadBytes, which compares the request with Left before
 * touching the file, and Holds makes the same comparison for a whole array before it is allocated.
 * Failed checks end in Fail, which adds the class name and passes the text to RSDRefuse for
 * logging. Both return 0, so a caller can log and leave in one return statement.
 */
#include "render/rsd_block.h"

#include <cstdarg>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/file.h"
#include "io/pak_stdio.h"
#include "io/stream_endian.h"

int64_t cRSDBlockReader::Left() const
{
    GUARD_BEGIN("cRSDBlockReader::Left");
    if (!m_pFile)
        return 0;
    // A position beyond the end counts as nothing left, which also keeps the cast to unsigned in
    // Holds from producing a huge number.
    const int64_t left = m_pFile->GetSize() - m_pFile->GetPos();
    return left > 0 ? left : 0;
    GUARD_END;
}

int RSDRefuse(const char* format, ...)
{
    GUARD_BEGIN("RSDRefuse");
    va_list args;
    va_start(args, format);
    cDebugSystem::SendToLogv(LOG_ERROR, format, args);
    va_end(args);
    return 0;
    GUARD_END;
}

// The message is formatted first and then passed on as a %s argument, so a percent sign in it is
// not read as a format again.
int cRSDBlockReader::Fail(const char* format, ...)
{
    GUARD_BEGIN("cRSDBlockReader::Fail");
    char message[512];
    va_list args;
    va_start(args, format);
    if (CrtVsnprintf(message, sizeof(message), format, args) < 0)
        message[0] = 0;
    va_end(args);
    return RSDRefuse("Stream data '%s': %s\n", m_szClass ? m_szClass : "", message);
    GUARD_END;
}

int cRSDBlockReader::Holds(uint64_t count, uint64_t itemSize, const char* what)
{
    GUARD_BEGIN("cRSDBlockReader::Holds");
    const uint64_t left = static_cast<uint64_t>(Left());
    // Dividing what is left avoids count * itemSize, which could overflow and pass the test.
    if (itemSize != 0 && count > left / itemSize)
        return Fail("%s %llu needs %llu bytes, the block holds %llu", what, static_cast<unsigned long long>(count),
                    static_cast<unsigned long long>(itemSize), static_cast<unsigned long long>(left));
    return 1;
    GUARD_END;
}

int cRSDBlockReader::ReadBytes(void* dest, int64_t count, const char* what)
{
    GUARD_BEGIN("cRSDBlockReader::ReadBytes");
    // A count of zero or less succeeds without touching dest or the file, even when there is no
    // file.
    if (count <= 0)
        return 1;
    if (!m_pFile || count > Left() || m_pFile->Read(dest, count) != count)
        return Fail("the block ends inside the %s", what);
    return 1;
    GUARD_END;
}

int cRSDBlockReader::ReadU32(uint32_t& value, const char* what)
{
    GUARD_BEGIN("cRSDBlockReader::ReadU32");
    unsigned char bytes[4];
    // value is left unchanged on failure.
    if (!ReadBytes(bytes, 4, what))
        return 0;
    value = LoadLE32(bytes);
    return 1;
    GUARD_END;
}

int RSDWriteU32(FILE* file, uint32_t value)
{
    GUARD_BEGIN("RSDWriteU32");
    unsigned char bytes[4];
    StoreLE32(bytes, value);
    PakFwrite(bytes, 1, 4, file);
    return 4;
    GUARD_END;
}

int RSDWriteBytes(FILE* file, const void* data, size_t count)
{
    GUARD_BEGIN("RSDWriteBytes");
    if (count)
        PakFwrite(data, 1, count, file);
    return static_cast<int>(count);
    GUARD_END;
}
