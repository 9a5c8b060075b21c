// The compression manager's one codec: MS-ADPCM to 16-bit PCM through
// libsndfile. A conversion presents libsndfile a RIFF WAVE file made of a
// small header (the stream's format as the "fmt " chunk, the size of the
// "data" chunk) followed, without a copy, by the whole blocks of the
// caller's source buffer, read through libsndfile's virtual I/O.
#include "platform/msacm.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

// Only the address of the single instance, g_msAdpcm, matters: it is the driver id that callers
// get from acmDriverEnum and hand back.
struct HACMDRIVERID__
{
    int unused;
};

struct HACMDRIVER__
{
    // Guarded by the lock in Handles(); acmDriverClose refuses while it is above 0.
    int streams = 0;   // open streams on this driver
};

struct HACMSTREAM__
{
    // Null when the stream was opened without a driver; no driver's count is touched then.
    HACMDRIVER driver = nullptr;
    int channels = 0;
    int blockAlign = 0;
    int samplesPerBlock = 0;
    int predictors = 0;              // valid predictor indices: 0 .. predictors-1
    // Decode rewrites the two size fields in here for each conversion, which is one reason a
    // stream cannot serve two threads at once.
    std::vector<uint8_t> header;     // RIFF header up to the data chunk's bytes
    // Shared by both messages of acmStreamConvert: whichever comes first silences the other.
    bool reported = false;           // a bad block was reported for this stream
};

namespace {

HACMDRIVERID__ g_msAdpcm;

// The coefficient table libsndfile decodes with holds the seven standard
// pairs; a predictor index at or past it is not decodable.
constexpr int kDecoderCoefficients = 7;

// The registry of open handles. A handle is looked up here before it is dereferenced, so a closed
// or made-up pointer gives MMSYSERR_INVALHANDLE instead of a read through it. The lock also covers
// the drivers' stream counts.
struct tHandles
{
    std::mutex lock;
    std::unordered_set<const void*> drivers;
    std::unordered_set<const void*> streams;
};

// Created on first use and never destroyed, so handles can still be closed while other static
// objects are being torn down.
tHandles& Handles()
{
    static tHandles* handles = new tHandles;
    return *handles;
}

cMessageSink& Messages()
{
    static cMessageSink* sink = new cMessageSink;
    return *sink;
}

// The lock is released on return, so the answer holds only as long as no other thread closes the
// stream. Callers must not close a stream that is still in use.
bool LiveStream(HACMSTREAM stream)
{
    tHandles& h = Handles();
    std::lock_guard<std::mutex> hold(h.lock);
    return stream && h.streams.count(stream) != 0;
}

// Low byte first, as RIFF requires, whatever the byte order of the host.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Overwrites four bytes in place, where Put32 appends; Decode uses it to patch sizes into a
// finished header.
void Set32(uint8_t* at, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        at[k] = uint8_t(v >> (8 * k));
}

// Reads byte by byte, so the address needs no alignment.
uint16_t Get16(const uint8_t* at)
{
    return uint16_t(at[0] | at[1] << 8);
}

// What acmStreamOpen learns from a source format read from a file.
struct tAdpcmFormat
{
    int channels, blockAlign, samplesPerBlock, coefficients;
    uint32_t rate;
    const uint8_t* table;   // coefficient pairs
};

// Checks a source format and fills f from it; f may be partly filled when the result is false. The
// extension follows the 18 bytes of the base record: samples per block at 18, the coefficient
// count at 20, the pairs from 22. The test for cbSize of at least 4 comes first because it covers
// the reads at 18 and 20.
bool ReadAdpcmFormat(const WAVEFORMATEX* source, tAdpcmFormat& f)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(source);
    if (source->wFormatTag != WAVE_FORMAT_ADPCM || source->nChannels < 1 || source->nChannels > 2 ||
        source->wBitsPerSample != 4 || source->nSamplesPerSec == 0 || source->cbSize < 4)
        return false;
    f.channels = source->nChannels;
    f.blockAlign = source->nBlockAlign;
    f.rate = source->nSamplesPerSec;
    // Each channel's block header is 7 bytes; the rest are 4-bit samples,
    // and the header holds two samples of its own.
    if (f.blockAlign <= 7 * f.channels)
        return false;
    f.samplesPerBlock = Get16(bytes + 18);
    // Two samples per byte, shared among the channels, plus the two in the header: a mono block of
    // 256 bytes holds (256 - 7) * 2 + 2 = 500, a stereo block of 1024 holds 1010 * 2 / 2 + 2 =
    // 1012.
    if (f.samplesPerBlock != (f.blockAlign - 7 * f.channels) * 2 / f.channels + 2)
        return false;
    f.coefficients = Get16(bytes + 20);
    // The count and the samples field take 4 bytes and each pair 4 more, so seven pairs need a
    // cbSize of at least 32. This must pass before the table is read.
    if (f.coefficients < 1 || 4 + 4 * f.coefficients > source->cbSize)
        return false;
    f.table = bytes + 22;
    // libsndfile decodes with the standard pairs whatever the file says: a
    // table of other values would decode wrongly, so it is refused.
    static const int16_t kStandard[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208},
                                            {392, -232}};
    // Pairs past the seventh are not compared; acmStreamConvert turns blocks that use them into
    // silence.
    for (int i = 0; i < std::min(f.coefficients, kDecoderCoefficients); i++)
        if (int16_t(Get16(f.table + 4 * i)) != kStandard[i][0] || int16_t(Get16(f.table + 4 * i + 2)) != kStandard[i][1])
            return false;
    return true;
}

bool IsPcmFor(const WAVEFORMATEX* d, const tAdpcmFormat& f)
{
    return d->wFormatTag == WAVE_FORMAT_PCM && d->nChannels == f.channels && d->nSamplesPerSec == f.rate &&
           d->wBitsPerSample == 16 && d->nBlockAlign == 2 * f.channels;
}

// The RIFF header of a file holding the format: "RIFF", "WAVE", "fmt " with
// the format (its coefficient count capped at the decoder's table, cbSize
// exactly what follows), "data" with its size left 0 (set per conversion
// together with the RIFF size).
std::vector<uint8_t> MakeHeader(const WAVEFORMATEX* source, const tAdpcmFormat& f)
{
    const int pairs = std::min(f.coefficients, kDecoderCoefficients);
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // 18 bytes of base record, 4 of extension fields and 4 per pair: 50 for seven pairs, which
    // makes the whole header 78 bytes.
    Put32(h, 22 + 4 * uint32_t(pairs));
    Put16(h, WAVE_FORMAT_ADPCM);
    Put16(h, uint32_t(f.channels));
    Put32(h, f.rate);
    Put32(h, source->nAvgBytesPerSec);
    Put16(h, uint32_t(f.blockAlign));
    Put16(h, 4);
    Put16(h, 4 + 4 * uint32_t(pairs));
    Put16(h, uint32_t(f.samplesPerBlock));
    Put16(h, uint32_t(pairs));
    h.insert(h.end(), f.table, f.table + 4 * pairs);
    // The data size must stay the last four bytes, since Decode finds it by counting back from the
    // end.
    h.insert(h.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0});
    return h;
}

// The file libsndfile reads: the header, then the blocks. Predictor bytes
// of blocks marked bad read as 0 (the block's output is silenced after).
struct tVirtualFile
{
    const uint8_t* header;
    sf_count_t headerSize;
    const uint8_t* data;
    sf_count_t dataSize;
    // Counts across header and data as one file, from 0 to headerSize + dataSize.
    sf_count_t position;
    // Block numbers counted from the start of data.
    const std::vector<uint32_t>* badBlocks;
    int blockAlign;
    int channels;
};

sf_count_t FileLength(void* user)
{
    const tVirtualFile* f = static_cast<const tVirtualFile*>(user);
    return f->headerSize + f->dataSize;
}

sf_count_t FileSeek(sf_count_t offset, int whence, void* user)
{
    tVirtualFile* f = static_cast<tVirtualFile*>(user);
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->position + offset : FileLength(user) + offset;
    // Clamping to the file keeps FileRead from computing an offset before the header or past the
    // blocks.
    f->position = std::max<sf_count_t>(0, std::min(to, FileLength(user)));
    return f->position;
}

// One read may span both parts: with a 78-byte header, 20 bytes from position 70 take 8 from the
// header and 12 from the data. At the end of the file the count comes back short.
sf_count_t FileRead(void* out, sf_count_t count, void* user)
{
    tVirtualFile* f = static_cast<tVirtualFile*>(user);
    uint8_t* to = static_cast<uint8_t*>(out);
    sf_count_t done = 0;
    if (f->position < f->headerSize && count > 0)
    {
        sf_count_t n = std::min(count, f->headerSize - f->position);
        memcpy(to, f->header + f->position, size_t(n));
        f->position += n;
        done += n;
    }
    // Also reached right after the header part, once that has moved the position exactly to
    // headerSize.
    if (done < count && f->position >= f->headerSize)
    {
        const sf_count_t at = f->position - f->headerSize;
        const sf_count_t n = std::min(count - done, f->dataSize - at);
        if (n > 0)
        {
            memcpy(to + done, f->data + at, size_t(n));
            // A block starts with one predictor byte per channel. A read may begin or end inside a
            // block, so each of these bytes is patched only if it falls within the range just
            // copied; with 256-byte blocks, channel 1 of block 2 sits at 513. The caller's source
            // buffer itself is left unchanged.
            for (uint32_t block : *f->badBlocks)
                for (int c = 0; c < f->channels; c++)
                {
                    const sf_count_t p = sf_count_t(block) * f->blockAlign + c;
                    if (p >= at && p < at + n)
                        to[done + (p - at)] = 0;
                }
            f->position += n;
            done += n;
        }
    }
    return done;
}

// Fills the write slot of the virtual I/O table; the file is opened for reading, so nothing is
// accepted.
sf_count_t FileWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t FileTell(void* user)
{
    return static_cast<const tVirtualFile*>(user)->position;
}

// Decodes blocks whole blocks of source into frames of out; the frames
// decoded (fewer only when libsndfile refuses).
sf_count_t Decode(HACMSTREAM s, const uint8_t* source, uint32_t blocks, const std::vector<uint32_t>& badBlocks,
                  int16_t* out)
{
    std::vector<uint8_t>& header = s->header;
    const uint32_t dataSize = blocks * uint32_t(s->blockAlign);
    // The RIFF size leaves out its own first 8 bytes: a 78-byte header with one 256-byte block
    // gives 326.
    Set32(header.data() + 4, uint32_t(header.size()) - 8 + dataSize);
    Set32(header.data() + header.size() - 4, dataSize);
    // Borrows the header, the source and the bad block list without copying, so all three must
    // stay unchanged until sf_close.
    tVirtualFile file = {header.data(), sf_count_t(header.size()), source, sf_count_t(dataSize), 0, &badBlocks,
                         s->blockAlign, s->channels};
    SF_VIRTUAL_IO io = {FileLength, FileSeek, FileRead, FileWrite, FileTell};
    SF_INFO info = {};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf)
        return 0;
    sf_count_t frames = 0;
    // sf_readf_short writes frames times the file's channel count, so a different count would not
    // match the room in out.
    if (info.channels == s->channels)
        frames = sf_readf_short(sf, out, sf_count_t(blocks) * s->samplesPerBlock);
    sf_close(sf);
    return std::max<sf_count_t>(frames, 0);
}

}   // namespace

MMRESULT acmDriverEnum(ACMDRIVERENUMCB callback, DWORD_PTR instance, DWORD flags)
{
    if (!callback)
        return MMSYSERR_INVALPARAM;
    if (flags & ~(ACM_DRIVERENUMF_NOLOCAL | ACM_DRIVERENUMF_DISABLED))
        return MMSYSERR_INVALFLAG;
    // With a single driver there is nothing left to enumerate, so the callback's answer is not
    // needed.
    callback(&g_msAdpcm, instance, ACMDRIVERDETAILS_SUPPORTF_CODEC);
    return MMSYSERR_NOERROR;
}

MMRESULT acmDriverDetails(HACMDRIVERID driver, ACMDRIVERDETAILS* details, DWORD flags)
{
    if (driver != &g_msAdpcm)
        return MMSYSERR_INVALHANDLE;
    if (!details || details->cbStruct < sizeof(DWORD))
        return MMSYSERR_INVALPARAM;
    if (flags != 0)
        return MMSYSERR_INVALFLAG;
    ACMDRIVERDETAILS d = {};
    // The record is built in full and then only this many bytes are copied, so a caller with a
    // shorter structure gets its leading fields and nothing is written past them.
    d.cbStruct = static_cast<DWORD>(std::min<size_t>(details->cbStruct, sizeof(d)));
    d.fccType = ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC;
    d.wMid = 1;
    d.wPid = 33;
    d.vdwACM = 0x04000000;
    d.vdwDriver = 0x04000000;
    d.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
    d.cFormatTags = 2;
    strcpy(d.szShortName, "MS-ADPCM");
    strcpy(d.szLongName, "Microsoft ADPCM (libsndfile)");
    memcpy(details, &d, d.cbStruct);
    return MMSYSERR_NOERROR;
}

// Each call gives a separate handle with its own stream count, to be released with acmDriverClose.
MMRESULT acmDriverOpen(HACMDRIVER* opened, HACMDRIVERID driver, DWORD flags)
{
    if (!opened)
        return MMSYSERR_INVALPARAM;
    *opened = nullptr;
    if (driver != &g_msAdpcm)
        return MMSYSERR_INVALHANDLE;
    if (flags != 0)
        return MMSYSERR_INVALFLAG;
    HACMDRIVER d = new HACMDRIVER__;
    tHandles& h = Handles();
    std::lock_guard<std::mutex> hold(h.lock);
    h.drivers.insert(d);
    *opened = d;
    return MMSYSERR_NOERROR;
}

MMRESULT acmDriverClose(HACMDRIVER driver, DWORD flags)
{
    tHandles& h = Handles();
    std::lock_guard<std::mutex> hold(h.lock);
    // The lookup comes before any access to the driver, so closing the same handle twice is
    // reported as an invalid handle.
    if (!driver || !h.drivers.count(driver))
        return MMSYSERR_INVALHANDLE;
    if (flags != 0)
        return MMSYSERR_INVALFLAG;
    if (driver->streams > 0)
        return ACMERR_BUSY;
    h.drivers.erase(driver);
    delete driver;
    return MMSYSERR_NOERROR;
}

// Checks arguments, driver and formats in that order, then proves the format with a trial decode
// before registering anything. A query runs the same trial, so its answer matches what a real open
// would find in the format.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, DWORD_PTR, DWORD_PTR, DWORD flags)
{
    const bool query = (flags & ACM_STREAMOPENF_QUERY) != 0;
    if (stream)
        *stream = nullptr;
    if ((!stream && !query) || !source || !destination || filter)
        return MMSYSERR_INVALPARAM;
    if (flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME))
        return MMSYSERR_INVALFLAG;
    {
        // Held just for the lookup, so the trial decode does not hold up other streams. The driver
        // must stay open until this call returns, as its count is raised further down.
        tHandles& h = Handles();
        std::lock_guard<std::mutex> hold(h.lock);
        if (driver && !h.drivers.count(driver))
            return MMSYSERR_INVALHANDLE;
    }
    tAdpcmFormat f;
    if (!ReadAdpcmFormat(source, f) || !IsPcmFor(destination, f))
        return ACMERR_NOTPOSSIBLE;

    HACMSTREAM s = new HACMSTREAM__;
    s->driver = driver;
    s->channels = f.channels;
    s->blockAlign = f.blockAlign;
    s->samplesPerBlock = f.samplesPerBlock;
    s->predictors = std::min(f.coefficients, kDecoderCoefficients);
    s->header = MakeHeader(source, f);
    // libsndfile must accept the format: one silent block (predictor 0,
    // delta 16, samples 0) decodes before the stream is handed out.
    std::vector<uint8_t> silent(size_t(f.blockAlign), 0);
    // The 16-bit deltas follow the predictor bytes, so their low bytes sit at 1 for mono and at 2
    // and 4 for stereo.
    for (int c = 0; c < f.channels; c++)
        silent[size_t(f.channels + 2 * c)] = 16;
    std::vector<int16_t> frames(size_t(f.samplesPerBlock) * size_t(f.channels));
    const bool decodes = Decode(s, silent.data(), 1, {}, frames.data()) == f.samplesPerBlock;
    // The stream is not in the registry yet and no count was raised, so deleting it is all the
    // cleanup needed.
    if (!decodes || query)
    {
        delete s;
        return decodes ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
    }
    tHandles& h = Handles();
    std::lock_guard<std::mutex> hold(h.lock);
    if (driver)
        driver->streams++;
    h.streams.insert(s);
    *stream = s;
    return MMSYSERR_NOERROR;
}

// Counts whole blocks in one unit and converts them to the other. With mono blocks of 256 bytes
// and 500 samples, 1000 source bytes hold 3 blocks and give 3000 PCM bytes, while 2500 PCM bytes
// have room for 2 blocks and give 512 source bytes.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags)
{
    if (!LiveStream(stream))
        return MMSYSERR_INVALHANDLE;
    if (!output)
        return MMSYSERR_INVALPARAM;
    *output = 0;
    const uint32_t pcmBlock = uint32_t(stream->samplesPerBlock) * uint32_t(stream->channels) * 2;
    uint32_t blocks;
    if (flags == ACM_STREAMSIZEF_SOURCE)
        blocks = input / uint32_t(stream->blockAlign);
    else if (flags == ACM_STREAMSIZEF_DESTINATION)
        blocks = input / pcmBlock;
    else
        return MMSYSERR_INVALFLAG;
    if (blocks == 0)
        return ACMERR_NOTPOSSIBLE;
    *output = flags == ACM_STREAMSIZEF_SOURCE ? blocks * pcmBlock : blocks * uint32_t(stream->blockAlign);
    return MMSYSERR_NOERROR;
}

// The prepared lengths are kept in the header's driver words: a conversion
// may use less, never more.
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags)
{
    if (!LiveStream(stream))
        return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst ||
        header->cbSrcLength == 0 || header->cbDstLength == 0)
        return MMSYSERR_INVALPARAM;
    if (flags != 0)
        return MMSYSERR_INVALFLAG;
    // Assigned rather than added, so a DONE flag from earlier use of the header is cleared too.
    header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    header->dwReservedDriver[0] = header->cbSrcLength;
    header->dwReservedDriver[1] = header->cbDstLength;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags)
{
    if (!LiveStream(stream))
        return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    // Only the PREPARED flag goes; DONE and the used lengths stay readable. Another conversion
    // needs a new acmStreamPrepareHeader.
    header->fdwStatus &= ~DWORD(ACMSTREAMHEADER_STATUSF_PREPARED);
    return MMSYSERR_NOERROR;
}

// Finds the blocks that cannot be decoded, decodes the whole run in one pass, then writes silence
// over whatever failed. Undecodable audio still returns success; errors are kept for bad handles,
// arguments, flags and headers.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags)
{
    if (!LiveStream(stream))
        return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst)
        return MMSYSERR_INVALPARAM;
    if (flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
        return MMSYSERR_INVALFLAG;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    // The lengths may shrink between conversions, as for a short last buffer, but not grow past
    // what was prepared.
    if (header->cbSrcLength > header->dwReservedDriver[0] || header->cbDstLength > header->dwReservedDriver[1])
        return MMSYSERR_INVALPARAM;
    header->fdwStatus &= ~DWORD(ACMSTREAMHEADER_STATUSF_DONE);

    HACMSTREAM s = stream;
    const uint32_t frameBytes = uint32_t(s->channels) * 2;
    const uint32_t pcmBlock = uint32_t(s->samplesPerBlock) * frameBytes;
    // The tighter buffer decides: 1024 source bytes hold 4 blocks of 256, but 2500 destination
    // bytes take only 2 blocks of 1000, so 512 bytes are used and 2000 written.
    const uint32_t blocks = std::min(header->cbSrcLength / uint32_t(s->blockAlign), header->cbDstLength / pcmBlock);
    const uint8_t* source = header->pbSrc;

    // Blocks whose predictor index the decoder has no coefficients for.
    std::vector<uint32_t> bad;
    // One bad channel condemns the whole block, and leaving the inner loop at once lists each
    // block a single time.
    for (uint32_t b = 0; b < blocks; b++)
        for (int c = 0; c < s->channels; c++)
            if (source[size_t(b) * size_t(s->blockAlign) + size_t(c)] >= s->predictors)
            {
                bad.push_back(b);
                break;
            }
    if (!bad.empty() && !s->reported)
    {
        s->reported = true;
        Messages().Send("acm: MS-ADPCM block %u has a predictor index past the %d coefficients; it plays as silence\n",
                        bad.front(), s->predictors);
    }

    // Never above cbDstLength, because blocks was limited by it; the writes below all stay within
    // this size.
    const size_t outBytes = size_t(blocks) * pcmBlock;
    sf_count_t frames = 0;
    if (blocks > 0)
    {
        // libsndfile writes shorts: straight into an aligned destination,
        // through a scratch buffer otherwise.
        if (reinterpret_cast<uintptr_t>(header->pbDst) % alignof(int16_t) == 0)
            frames = Decode(s, source, blocks, bad, reinterpret_cast<int16_t*>(header->pbDst));
        else
        {
            std::vector<int16_t> scratch(outBytes / 2);
            frames = Decode(s, source, blocks, bad, scratch.data());
            memcpy(header->pbDst, scratch.data(), outBytes);
        }
    }
    const size_t decoded = size_t(frames) * frameBytes;
    // A short or refused decode is filled up with zeros, so the reported length never covers
    // leftover bytes of the destination.
    if (decoded < outBytes)
    {
        memset(header->pbDst + decoded, 0, outBytes - decoded);
        if (!s->reported)
        {
            s->reported = true;
            Messages().Send("acm: libsndfile decoded %zu of %zu bytes; the rest plays as silence\n", decoded, outBytes);
        }
    }
    // Bad blocks went through the decoder with predictor 0 to keep the later blocks in place;
    // their output is wiped now. Each block yields the same number of bytes, so its number gives
    // the position directly.
    for (uint32_t b : bad)
        memset(header->pbDst + size_t(b) * pcmBlock, 0, pcmBlock);
    header->cbSrcLengthUsed = blocks * uint32_t(s->blockAlign);
    header->cbDstLengthUsed = uint32_t(outBytes);
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

// Lowers the count that keeps acmDriverClose from succeeding. The driver pointer is still valid
// here, because a driver cannot be closed while this stream counts on it.
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags)
{
    tHandles& h = Handles();
    std::lock_guard<std::mutex> hold(h.lock);
    if (!stream || !h.streams.count(stream))
        return MMSYSERR_INVALHANDLE;
    if (flags != 0)
        return MMSYSERR_INVALFLAG;
    if (stream->driver)
        stream->driver->streams--;
    h.streams.erase(stream);
    delete stream;
    return MMSYSERR_NOERROR;
}

void AcmSetMessageCallback(tMessageCallback callback)
{
    Messages().SetCallback(callback);
}

// Queries and failed opens never enter the set, so they are not counted.
int AcmOpenStreamCount()
{
    tHandles& h = Handles();
    std::lock_guard<std::mutex> hold(h.lock);
    return int(h.streams.size());
}
