#pragma once
// The wave format records of RIFF files, DirectSound and the audio
// compression manager. They are byte-packed (as the "fmt " chunk stores
// them), so a record may be read in place from any address of a chunk
// read from a file; fields are little-endian.
#include <cstdint>

#include "platform/win_types.h"

enum : WORD
{
    WAVE_FORMAT_PCM = 1,
    WAVE_FORMAT_ADPCM = 2,   // Microsoft ADPCM
};

#pragma pack(push, 1)
struct WAVEFORMATEX
{
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;   // bytes that follow this record
};

struct ADPCMCOEFSET
{
    int16_t iCoef1;
    int16_t iCoef2;
};

// Microsoft ADPCM: the format, then wNumCoef coefficient pairs (the seven
// standard ones here; a file's "fmt " chunk may hold another count, bounded
// by cbSize, which readers take from the chunk's bytes).
struct ADPCMWAVEFORMAT
{
    WAVEFORMATEX wfx;
    WORD wSamplesPerBlock;
    WORD wNumCoef;
    ADPCMCOEFSET aCoef[7];
};
#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(ADPCMCOEFSET) == 4, "ADPCMCOEFSET is 4 bytes");
static_assert(sizeof(ADPCMWAVEFORMAT) == 50, "ADPCMWAVEFORMAT with 7 pairs is 50 bytes");
