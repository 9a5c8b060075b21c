#pragma once
// The stream record of a playing streamed sound: its MS-ADPCM file, the
// conversion to 16-bit PCM, the ring of three pieces it refills and the
// worker thread that refills it when the play cursor crosses a piece.
#include <atomic>

#include "platform/msacm.h"
#include "sound/snd_drv_ds.h"

class cSndDrvDS::cStreamingChannel
{
public:
    enum
    {
        SOURCE_BYTES = 4096,   // compressed bytes of one conversion
        ACTIVE = 0x100,
        LOOPING = 0x200,
    };

    cStreamingChannel();
    // Closes the file, the conversion and the events; the worker must be gone.
    ~cStreamingChannel();
    cStreamingChannel(const cStreamingChannel&) = delete;
    cStreamingChannel& operator=(const cStreamingChannel&) = delete;

    // The worker's body: refills on each notification until the stream ends
    // or the finish event comes.
    static DWORD StreamProc(void* channel);
    // Reads up to n bytes at the file position, never past the data chunk.
    int BoundedRead(void* into, int n);
    bool Active() const { return (m_nFlags.load() & ACTIVE) != 0; }

    // How the worker ended, for the host to log once it has joined it (the
    // log is written from the host's thread only).
    enum
    {
        EXIT_NONE = 0,
        EXIT_FINISH = 1,   // woken by the finish event
        EXIT_ENDED = 2,    // the stream ended by itself
    };

    int m_nSound;
    int m_nDataOffset;
    std::atomic<int> m_nConsumed;   // source bytes taken, from the data start
    int m_nPiece;                   // P = 2 D
    int m_nDataSize;
    std::atomic<int> m_nFill;       // next ring byte to write
    int m_bStarted;
    std::atomic<int> m_nFlags;      // written by the worker and the host
    std::atomic<int> m_nExit;
    IDirectSoundNotify* m_pNotify;
    DSBPOSITIONNOTIFY m_positions[3];
    HANDLE m_hNotify;
    HANDLE m_hFinish;
    HANDLE m_hDone;
    std::atomic<int> m_nEndCount;
    HANDLE m_hThread;
    DWORD m_nThreadId;
    cFile* m_pFile;
    HACMSTREAM m_hAcm;
    WAVEFORMATEX* m_pSourceFormat;   // owned
    WAVEFORMATEX m_pcm;
    ACMSTREAMHEADER m_header;
    int m_bPrepared;
    int m_nD;   // PCM bytes of one conversion
    uint8_t* m_pSource;
    uint8_t* m_pDest;
    uint8_t* m_pStaging;
};
