// Waves of the DirectSound driver: the RIFF WAVE readers, find-or-load by
// name, references, the sound-memory count and the precache batch.
//
// WAVE files are outside input. A chunk is taken only when it lies inside
// the file, a format shorter than the 16 bytes of a PCM record or with an
// average rate of 0 is refused (the length divides by it), and the format
// block kept is never shorter than WAVEFORMATEX, so DirectSound reads no
// byte past it. The block's cbSize and an MS-ADPCM block's coefficient
// count are what the compression manager reads by: a format whose cbSize or
// coefficient table claims more bytes than its chunk holds is refused with
// a logged error. PCM gives cbSize no meaning (writers leave anything
// there): it is read as 0. RIFF pads odd chunks to an even size; some writers do not,
// so the pad byte is skipped unless a printable chunk id starts right at
// the stated end.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "sound/snd_drv_ds.h"

namespace {
constexpr int kMinFormat = 16;   // the PCM record without cbSize

bool ReadU32(cFile* file, uint32_t* out)
{
    uint8_t b[4];
    if (file->Read(b, 4) != 4)
        return false;
    *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool ReadId(cFile* file, char id[4])
{
    return file->Read(id, 4) == 4;
}

// Bytes between the position and the end of the file.
int64_t Remaining(cFile* file)
{
    return file->GetSize() - file->GetPos();
}

// The bytes an MS-ADPCM format's extra part names before its coefficient
// pairs: samples per block and the pair count.
constexpr uint32_t kAdpcmExtraHead = 4;

// Whether the format's cbSize and, for MS-ADPCM, its coefficient table fit
// in the size bytes of its chunk; logs what does not (the loader then logs
// the file's name).
bool FormatFitsChunk(const WAVEFORMATEX* format, uint32_t size)
{
    const uint32_t extra = size - uint32_t(sizeof(WAVEFORMATEX));
    if (format->cbSize > extra)
    {
        cDebugSystem::SendToLog(CH_DS, "Sound: a wave format claims %u bytes after it, its chunk holds %u\n",
                                unsigned(format->cbSize), unsigned(extra));
        return false;
    }
    if (format->wFormatTag == WAVE_FORMAT_ADPCM && format->cbSize >= kAdpcmExtraHead)
    {
        const uint8_t* count = reinterpret_cast<const uint8_t*>(format) + sizeof(WAVEFORMATEX) + 2;
        const uint32_t pairs = uint32_t(count[0]) | uint32_t(count[1]) << 8;
        if (kAdpcmExtraHead + 4 * pairs > format->cbSize)
        {
            cDebugSystem::SendToLog(CH_DS,
                                    "Sound: an MS-ADPCM wave format claims %u coefficient pairs, its chunk holds %u\n",
                                    unsigned(pairs), unsigned((format->cbSize - kAdpcmExtraHead) / 4));
            return false;
        }
    }
    return true;
}

// The "fmt " chunk of size bytes, into a block of at least WAVEFORMATEX's
// size (the tail zeroed); null when it is too short, cut off, its average
// rate is 0 or it claims more than it holds (FormatFitsChunk). A chunk too
// short for a whole cbSize has nothing after the record, and PCM has
// nothing after it whatever it says: cbSize 0.
WAVEFORMATEX* ReadFormat(cFile* file, uint32_t size)
{
    if (size < uint32_t(kMinFormat) || int64_t(size) > Remaining(file))
        return nullptr;
    const size_t block = size < sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : size;
    uint8_t* bytes = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(block));
    memset(bytes, 0, block);
    WAVEFORMATEX* format = reinterpret_cast<WAVEFORMATEX*>(bytes);
    if (file->Read(bytes, size) != int64_t(size) || format->nAvgBytesPerSec == 0)
    {
        FreeBlock(bytes);
        return nullptr;
    }
    if (size < uint32_t(sizeof(WAVEFORMATEX)) || format->wFormatTag == WAVE_FORMAT_PCM)
        format->cbSize = 0;
    else if (!FormatFitsChunk(format, size))
    {
        FreeBlock(bytes);
        return nullptr;
    }
    return format;
}

// After a chunk of odd size: skips the pad byte unless the four bytes at
// the stated end already form a printable chunk id (a writer without pads).
void SkipPad(cFile* file, uint32_t size)
{
    if (!(size & 1) || Remaining(file) <= 0)
        return;
    char id[4];
    const int64_t got = file->Read(id, 4);
    bool printable = got == 4;
    for (int i = 0; printable && i < 4; ++i)
        printable = id[i] >= 0x20 && id[i] <= 0x7E;
    file->Seek(printable ? -got : 1 - got, 1);
}

// Skips a chunk body; false when it runs past the end.
bool SkipChunk(cFile* file, uint32_t size)
{
    if (int64_t(size) > Remaining(file))
        return false;
    file->Seek(int64_t(size), 1);
    SkipPad(file, size);
    return true;
}

bool ReadRiffHeader(cFile* file)
{
    char id[4];
    uint32_t size = 0;
    return ReadId(file, id) && memcmp(id, "RIFF", 4) == 0 && ReadU32(file, &size) && ReadId(file, id) &&
           memcmp(id, "WAVE", 4) == 0;
}
}   // namespace

int SameWaveName(const char* a, const char* b)
{
    if (!a || !b)
        return 0;
    const size_t n = strlen(a);
    if (n != strlen(b))
        return 0;
    for (size_t i = 0; i < n; ++i)
    {
        char x = a[i] == '\\' ? '/' : a[i];
        char y = b[i] == '\\' ? '/' : b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return 0;
    }
    return 1;
}

int cSndDrvDS::LoadWaveInfo(cFile* file, WAVEFORMATEX** format, int* dataOffset)
{
    GUARD_BEGIN("cSndDrvDS::LoadWaveInfo");
    *format = nullptr;
    if (!file || !ReadRiffHeader(file))
        return 0;
    for (;;)
    {
        char id[4];
        uint32_t size = 0;
        if (!ReadId(file, id) || !ReadU32(file, &size))
            break;
        if (memcmp(id, "fmt ", 4) == 0)
        {
            FreeBlock(*format);
            *format = ReadFormat(file, size);
            if (!*format)
                break;
            SkipPad(file, size);
        }
        else if (memcmp(id, "data", 4) == 0)
        {
            // Without a format before it the samples cannot be described.
            if (!*format || size == 0 || int64_t(size) > Remaining(file) || size > 0x7FFFFFFFu)
                break;
            *dataOffset = int(file->GetPos());
            return int(size);
        }
        else
        {
            cDebugSystem::SendToLog(0, "Sound: Unknown chunk in wave %s\n", file->GetName() ? file->GetName() : "");
            if (!SkipChunk(file, size))
                break;
        }
        if (file->GetPos() >= file->GetSize())
            break;
    }
    FreeBlock(*format);
    *format = nullptr;
    return 0;
    GUARD_END;
}

int cSndDrvDS::LoadWaveInfo(cFile* file, void** data, WAVEFORMATEX** format)
{
    GUARD_BEGIN("cSndDrvDS::LoadWaveInfo");
    *data = nullptr;
    *format = nullptr;
    int bytes = 0;
    bool ok = file && ReadRiffHeader(file);
    while (ok)
    {
        char id[4];
        uint32_t size = 0;
        if (!ReadId(file, id) || !ReadU32(file, &size))
        {
            ok = false;
            break;
        }
        if (memcmp(id, "fmt ", 4) == 0)
        {
            FreeBlock(*format);
            *format = ReadFormat(file, size);
            ok = *format != nullptr;
            if (ok)
                SkipPad(file, size);
        }
        else if (memcmp(id, "data", 4) == 0)
        {
            ok = size > 0 && size <= 0x7FFFFFFFu && int64_t(size) <= Remaining(file);
            if (ok)
            {
                FreeBlock(*data);
                *data = cDebugSystem::SafeMalloc(size);
                ok = file->Read(*data, size) == int64_t(size);
                bytes = int(size);
                SkipPad(file, size);
            }
        }
        else
            ok = SkipChunk(file, size);
        if (ok && file->GetPos() >= file->GetSize())
            break;
    }
    // Samples without a format cannot be played: nothing is kept.
    if (!ok || !*data || !*format)
    {
        FreeBlock(*data);
        FreeBlock(*format);
        *data = nullptr;
        *format = nullptr;
        return 0;
    }
    return bytes;
    GUARD_END;
}

int cSndDrvDS::LoadWave(cFile* file, void** data, WAVEFORMATEX** format)
{
    GUARD_BEGIN("cSndDrvDS::LoadWave");
    *data = nullptr;
    int offset = 0;
    const int size = LoadWaveInfo(file, format, &offset);
    if (size <= 0)
        return 0;
    file->Seek(offset, 0);
    void* block = cDebugSystem::SafeMalloc(size_t(size));
    if (file->GetPos() != offset || file->Read(block, size) != size)
    {
        cDebugSystem::SendToLog(CH_SOUND, "Error in file. NOTE: file exists\n");
        FreeBlock(block);
        FreeBlock(*format);
        *format = nullptr;
        return 0;
    }
    *data = block;
    return size;
    GUARD_END;
}

int cSndDrvDS::LoadWaveInfo(const char* name, WAVEFORMATEX** format, int* dataOffset)
{
    GUARD_BEGIN("cSndDrvDS::LoadWaveInfo");
    *format = nullptr;
    if (!name)
        return 0;
    cFile* file = fileManager ? fileManager->Open(name, FILE_MODE_DEFAULT) : nullptr;
    if (!file)
    {
        cDebugSystem::SendToLog(CH_SOUND, "File %s not found\n", name);
        return 0;
    }
    const int size = LoadWaveInfo(file, format, dataOffset);
    cFileManager::Close(file);
    return size;
    GUARD_END;
}

int cSndDrvDS::LoadWave(const char* name, void** data, WAVEFORMATEX** format)
{
    GUARD_BEGIN("cSndDrvDS::LoadWave");
    *data = nullptr;
    *format = nullptr;
    if (!name)
        return 0;
    cFile* file = fileManager ? fileManager->Open(name, FILE_MODE_DEFAULT) : nullptr;
    if (!file)
    {
        cDebugSystem::SendToLog(CH_SOUND, "File %s not found\n", name);
        return 0;
    }
    const int size = LoadWave(file, data, format);
    cFileManager::Close(file);
    return size;
    GUARD_END;
}

int cSndDrvDS::FindWave(const char* name, int* free)
{
    *free = -1;
    for (int i = 0; i < m_waves.GetSize(); ++i)
    {
        cWave* w = m_waves[i];
        if (w && SameWaveName(w->m_szName, name))
        {
            ++w->m_nRefs;
            return i;
        }
        if (!w && *free < 0)
            *free = i;
    }
    return -1;
}

void cSndDrvDS::WarnMemory(int bytes)
{
    // Advisory only: the wave is loaded all the same.
    if (int64_t(g_nSoundMemory) + bytes > g_nSoundMemoryLimit)
        cDebugSystem::SendToLog(CH_DS, "You use too much sound memory\n");
}

int cSndDrvDS::KeepWave(int slot, const char* name, void* data, WAVEFORMATEX* format, int bytes)
{
    cWave* w = snew<cWave>();
    w->m_szName = sstrdup(name);
    w->m_pData = static_cast<uint8_t*>(data);
    w->m_pFormat = format;
    w->m_nBytes = bytes;
    w->m_fLength = float(bytes) / float(format->nAvgBytesPerSec);
    w->m_nRefs = 1;
    g_nSoundMemory += bytes;
    m_waves[slot] = w;
    return slot;
}

int cSndDrvDS::LoadWave(const char* name)
{
    GUARD_BEGIN("cSndDrvDS::LoadWave");
    if (!name)
        return -1;
    int free = -1;
    const int found = FindWave(name, &free);
    if (found >= 0 || free < 0)
        return found;
    WAVEFORMATEX* format = nullptr;
    int offset = 0;
    const int size = LoadWaveInfo(name, &format, &offset);
    FreeBlock(format);
    if (size <= 0)
    {
        cDebugSystem::SendToLog(CH_DS, "File '%s' not found or invalid\n", name);
        return -1;
    }
    WarnMemory(size);
    void* data = nullptr;
    WAVEFORMATEX* kept = nullptr;
    const int bytes = LoadWave(name, &data, &kept);
    if (bytes <= 0)
        return -1;
    return KeepWave(free, name, data, kept, bytes);
    GUARD_END;
}

int cSndDrvDS::LoadWave(cFile* file, const char* name)
{
    GUARD_BEGIN("cSndDrvDS::LoadWave");
    if (!name || !file)
        return -1;
    int free = -1;
    const int found = FindWave(name, &free);
    if (found >= 0 || free < 0)
        return found;
    void* data = nullptr;
    WAVEFORMATEX* format = nullptr;
    const int size = LoadWaveInfo(file, &data, &format);
    if (size <= 0)
    {
        cDebugSystem::SendToLog(CH_DS, "File '%s' not found or invalid\n", name);
        FreeBlock(data);
        FreeBlock(format);
        return -1;
    }
    WarnMemory(size);
    return KeepWave(free, name, data, format, size);
    GUARD_END;
}

void cSndDrvDS::WaveRelease(int wave)
{
    GUARD_BEGIN("cSndDrvDS::WaveRelease");
    const int slot = int(static_cast<uint16_t>(wave));
    if (slot >= m_waves.GetSize() || !m_waves[slot])
        return;
    cWave* w = m_waves[slot];
    if (--w->m_nRefs > 0)
        return;
    g_nSoundMemory -= w->m_nBytes;
    sdelete(w);
    m_waves[slot] = nullptr;
    GUARD_END;
}

void cSndDrvDS::PrecacheSample(const char* wave, cFile* file)
{
    GUARD_BEGIN("cSndDrvDS::PrecacheSample");
    if (file)
        LoadWave(file, wave);
    else
        LoadWave(wave);
    GUARD_END;
}

float cSndDrvDS::GetSampleLength(const char* wave, int)
{
    GUARD_BEGIN("cSndDrvDS::GetSampleLength");
    const int w = LoadWave(wave);
    return w < 0 ? 0.0f : m_waves[w]->m_fLength;
    GUARD_END;
}

void cSndDrvDS::ReleaseSample(const char* wave)
{
    GUARD_BEGIN("cSndDrvDS::ReleaseSample");
    for (int i = 0; i < m_waves.GetSize(); ++i)
        if (m_waves[i] && SameWaveName(m_waves[i]->m_szName, wave))
        {
            WaveRelease(i);
            return;
        }
    GUARD_END;
}

void cSndDrvDS::BeginPrecache()
{
    GUARD_BEGIN("cSndDrvDS::BeginPrecache");
    for (int i = 0; i < m_waves.GetSize(); ++i)
        if (m_waves[i])
            ++m_waves[i]->m_nRefs;
    GUARD_END;
}

void cSndDrvDS::EndPrecache()
{
    GUARD_BEGIN("cSndDrvDS::EndPrecache");
    for (int i = 0; i < m_waves.GetSize(); ++i)
        if (m_waves[i])
            WaveRelease(i);
    GUARD_END;
}
