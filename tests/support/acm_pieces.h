#pragma once
// Converts MS-ADPCM through the compression manager as a streamed sound
// does: one stream from the source format to its 16-bit PCM, one header
// prepared with a source buffer of a piece's size and a destination of
// acmStreamSize(piece) bytes (plus guard bytes of 0xA5 behind it), and
// each piece copied into the source buffer and converted.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/msacm.h"

// The 16-bit PCM of a source format's channels and rate.
inline WAVEFORMATEX PcmFor(const WAVEFORMATEX& source)
{
    WAVEFORMATEX pcm = {};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = source.nChannels;
    pcm.nSamplesPerSec = source.nSamplesPerSec;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = WORD(2 * source.nChannels);
    pcm.nAvgBytesPerSec = pcm.nBlockAlign * pcm.nSamplesPerSec;
    return pcm;
}

class cAcmPieces
{
public:
    static constexpr BYTE kGuard = 0xA5;

    cAcmPieces(const WAVEFORMATEX* source, HACMDRIVER driver = nullptr, DWORD piece = 4096, size_t guard = 0)
    {
        const WAVEFORMATEX pcm = PcmFor(*source);
        m_open = acmStreamOpen(&m_stream, driver, source, &pcm, nullptr, 0, 0, 0);
        if (m_open != MMSYSERR_NOERROR)
            return;
        m_size = acmStreamSize(m_stream, piece, &m_destination, ACM_STREAMSIZEF_SOURCE);
        if (m_size != MMSYSERR_NOERROR)
            return;
        m_source.resize(piece);
        m_output.assign(m_destination + guard, kGuard);
        m_header.cbStruct = sizeof(m_header);
        m_header.pbSrc = m_source.data();
        m_header.cbSrcLength = piece;
        m_header.pbDst = m_output.data();
        m_header.cbDstLength = m_destination;
        m_prepare = acmStreamPrepareHeader(m_stream, &m_header, 0);
    }
    ~cAcmPieces()
    {
        if (Ready())
        {
            m_header.cbSrcLength = DWORD(m_source.size());
            acmStreamUnprepareHeader(m_stream, &m_header, 0);
        }
        if (m_stream)
            acmStreamClose(m_stream, 0);
    }
    cAcmPieces(const cAcmPieces&) = delete;
    cAcmPieces& operator=(const cAcmPieces&) = delete;

    MMRESULT OpenResult() const { return m_open; }
    // Open, sized and prepared.
    bool Ready() const { return m_open == MMSYSERR_NOERROR && m_size == MMSYSERR_NOERROR && m_prepare == MMSYSERR_NOERROR; }
    DWORD DestinationSize() const { return m_destination; }

    // Converts n bytes (at most a piece) as the streaming refill does.
    MMRESULT Convert(const void* data, size_t n)
    {
        m_header.cbSrcLength = DWORD(std::min(n, m_source.size()));
        memcpy(m_source.data(), data, m_header.cbSrcLength);
        return acmStreamConvert(m_stream, &m_header, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END);
    }
    // Every piece of data in turn; the PCM samples of all of them.
    std::vector<int16_t> ConvertAll(const std::string& data, std::vector<DWORD>* used = nullptr)
    {
        std::vector<int16_t> out;
        for (size_t at = 0; at < data.size(); at += m_source.size())
        {
            if (Convert(data.data() + at, data.size() - at) != MMSYSERR_NOERROR)
                break;
            if (used)
                used->push_back(m_header.cbSrcLengthUsed);
            const size_t samples = m_header.cbDstLengthUsed / 2;
            const size_t first = out.size();
            out.resize(first + samples);
            memcpy(out.data() + first, m_output.data(), samples * 2);
        }
        return out;
    }

    const ACMSTREAMHEADER& Header() const { return m_header; }
    const std::vector<BYTE>& Output() const { return m_output; }
    HACMSTREAM Stream() const { return m_stream; }

private:
    HACMSTREAM m_stream = nullptr;
    MMRESULT m_open = MMSYSERR_ERROR, m_size = MMSYSERR_ERROR, m_prepare = MMSYSERR_ERROR;
    DWORD m_destination = 0;
    std::vector<BYTE> m_source, m_output;
    ACMSTREAMHEADER m_header = {};
};
