#pragma once
// MS-ADPCM fixtures made with libsndfile: generated 16-bit PCM encoded as
// a RIFF WAVE file (SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM) in memory, the
// file's chunks, and libsndfile's own decode of a whole file, the
// reference a conversion must match. libsndfile picks the block align
// from rate x channels: 256 below 12000, 512 below 23000, 1024 below
// 44000, 2048 above.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace adpcm_fixture {

struct tMemoryFile
{
    std::string bytes;
    sf_count_t position = 0;
};

inline sf_count_t Length(void* user) { return sf_count_t(static_cast<tMemoryFile*>(user)->bytes.size()); }
inline sf_count_t Seek(sf_count_t offset, int whence, void* user)
{
    tMemoryFile* f = static_cast<tMemoryFile*>(user);
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->position + offset : Length(user) + offset;
    f->position = std::max<sf_count_t>(0, to);
    return f->position;
}
inline sf_count_t Read(void* out, sf_count_t count, void* user)
{
    tMemoryFile* f = static_cast<tMemoryFile*>(user);
    sf_count_t n = std::max<sf_count_t>(0, std::min(count, Length(user) - f->position));
    memcpy(out, f->bytes.data() + f->position, size_t(n));
    f->position += n;
    return n;
}
inline sf_count_t Write(const void* in, sf_count_t count, void* user)
{
    tMemoryFile* f = static_cast<tMemoryFile*>(user);
    if (f->bytes.size() < size_t(f->position + count))
        f->bytes.resize(size_t(f->position + count));
    memcpy(&f->bytes[size_t(f->position)], in, size_t(count));
    f->position += count;
    return count;
}
inline sf_count_t Tell(void* user) { return static_cast<tMemoryFile*>(user)->position; }

// frames of interleaved PCM: a few tones and a little noise, the same for a
// given seed on every machine.
inline std::vector<int16_t> TestPcm(int channels, int rate, int frames, uint32_t seed = 1)
{
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels));
    uint32_t state = seed;
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
        {
            state = state * 1664525u + 1013904223u;
            const double t = double(i) / rate;
            const double v = 9000 * std::sin(2 * M_PI * (220 + 110 * c) * t) + 5000 * std::sin(2 * M_PI * 1375 * t) +
                             double(int32_t(state >> 16) % 1500);
            pcm[size_t(i) * size_t(channels) + size_t(c)] = int16_t(std::lround(v));
        }
    return pcm;
}

// The MS-ADPCM WAVE file of the PCM ("" if libsndfile refuses).
inline std::string EncodeAdpcm(int channels, int rate, const std::vector<int16_t>& pcm)
{
    tMemoryFile file;
    SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
    SF_INFO info = {};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sf)
        return "";
    sf_writef_short(sf, pcm.data(), sf_count_t(pcm.size() / size_t(channels)));
    sf_close(sf);
    return file.bytes;
}

// libsndfile's decode of a whole file, interleaved (empty if it refuses).
inline std::vector<int16_t> DecodeWhole(const std::string& bytes)
{
    tMemoryFile file;
    file.bytes = bytes;
    SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
    SF_INFO info = {};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf)
        return {};
    std::vector<int16_t> pcm(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_short(sf, pcm.data(), info.frames);
    pcm.resize(size_t(std::max<sf_count_t>(got, 0)) * size_t(info.channels));
    sf_close(sf);
    return pcm;
}

// The body of the first chunk with the id in a RIFF file, and where it
// starts ("" and npos when missing; a body cut short by the file's end is
// what is left of it).
inline std::string Chunk(const std::string& riff, const char* id, size_t* at = nullptr)
{
    size_t p = 12;
    while (p + 8 <= riff.size())
    {
        uint32_t size = 0;
        for (int k = 0; k < 4; k++)
            size |= uint32_t(uint8_t(riff[p + 4 + size_t(k)])) << (8 * k);
        if (riff.compare(p, 4, id) == 0)
        {
            if (at)
                *at = p + 8;
            return riff.substr(p + 8, std::min<size_t>(size, riff.size() - p - 8));
        }
        p += 8 + size + (size & 1);
    }
    if (at)
        *at = std::string::npos;
    return "";
}

}   // namespace adpcm_fixture
