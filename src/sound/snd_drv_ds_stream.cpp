// Streamed sounds of the DirectSound driver: an MS-ADPCM file read while it
// plays, converted piece by piece into a ring of three pieces by a worker
// thread of its own that the ring's notifications wake.
//
// The worker and the host share the driver's semaphore; a refill that
// cannot have it within its wait is skipped (the next notification tries
// again). Teardown always joins the worker before its record goes.
#include "sound/snd_drv_ds_stream.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "platform/win_sync.h"

// Feeds a looping DirectSound buffer with decoded audio while it plays. PlayStreaming sets up
// file, codec and ring and makes the first fill; after that StreamProc wakes on a notification,
// RefreshStreaming takes the semaphore and StreamPiece decodes just enough to catch up with the
// play position. m_nFill is the next ring byte to write, and m_nConsumed tracks the compressed
// bytes used. The ACTIVE flag ties the two threads together: StreamPiece clears it at the end of
// the data, after which RefreshSound releases the channel and EndStream joins the worker.
cSndDrvDS::cStreamingChannel::cStreamingChannel()
    : m_nSound(-1),
      m_nDataOffset(0),
      m_nConsumed(0),
      m_nPiece(0),
      m_nDataSize(0),
      m_nFill(0),
      m_bStarted(0),
      m_nFlags(0),
      m_nExit(EXIT_NONE),
      m_pNotify(nullptr),
      m_hNotify(nullptr),
      m_hFinish(nullptr),
      m_hDone(nullptr),
      m_nEndCount(0),
      m_hThread(nullptr),
      m_nThreadId(0),
      m_pFile(nullptr),
      m_hAcm(nullptr),
      m_pSourceFormat(nullptr),
      m_bPrepared(0),
      m_nD(0),
      m_pSource(nullptr),
      m_pDest(nullptr),
      m_pStaging(nullptr)
{
    memset(m_positions, 0, sizeof(m_positions));
    memset(&m_pcm, 0, sizeof(m_pcm));
    memset(&m_header, 0, sizeof(m_header));
}

// Runs for half-built streams too, since PlayStreaming can fail at any step, so the handles and
// interfaces are tested first. The worker must have ended by now: closing its thread handle does
// not wait for it.
cSndDrvDS::cStreamingChannel::~cStreamingChannel()
{
    if (m_pNotify)
        m_pNotify->Release();
    for (HANDLE h : {m_hNotify, m_hFinish, m_hDone, m_hThread})
        if (h)
            CloseHandle(h);
    if (m_hAcm)
    {
        // The header has to be unprepared while the codec stream is open and while the source and
        // destination blocks it points to still exist.
        if (m_bPrepared)
            acmStreamUnprepareHeader(m_hAcm, &m_header, 0);
        acmStreamClose(m_hAcm, 0);
    }
    FreeBlock(m_pSourceFormat);
    if (m_pFile)
        cFileManager::Close(m_pFile);
    FreeBlock(m_pSource);
    FreeBlock(m_pDest);
    FreeBlock(m_pStaging);
}

// Reads at most up to the end of the sample data, so chunks that follow it in the file are never
// decoded as sound. With 300 bytes left, a request for 1000 gives 300 and the next one 0. A failed
// read also counts as 0, which StreamPiece takes for the end.
int cSndDrvDS::cStreamingChannel::BoundedRead(void* into, int n)
{
    // The sum is made in 64 bits so that a large offset plus size cannot overflow.
    const int64_t end = int64_t(m_nDataOffset) + m_nDataSize;
    const int64_t left = end - m_pFile->GetPos();
    if (left <= 0 || n <= 0)
        return 0;
    const int64_t got = m_pFile->Read(into, n < left ? n : left);
    return got > 0 ? int(got) : 0;
}

// Body of the worker thread, one per stream. The channel and its stream must outlive it, which
// EndStream ensures by joining.
DWORD cSndDrvDS::cStreamingChannel::StreamProc(void* parameter)
{
    cChannel* channel = static_cast<cChannel*>(parameter);
    cStreamingChannel* s = channel->m_pStream;
    const HANDLE events[2] = {s->m_hNotify, s->m_hFinish};
    while (s->Active())
    {
        // The 10 ms limit lets the loop notice a cleared ACTIVE flag even when neither event
        // comes. If both are set, the notification wins because it has the lower index.
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, 10);
        if (woke == WAIT_OBJECT_0)
        {
            if (g_pSndDrvDS)
                g_pSndDrvDS->RefreshStreaming(channel);
        }
        else if (woke == WAIT_OBJECT_0 + 1)
        {
            // The reason is written before the thread ends and read by EndStream after the join,
            // so it needs no lock.
            s->m_nExit = EXIT_FINISH;
            SetEvent(s->m_hDone);
            return 0;
        }
    }
    s->m_nExit = EXIT_ENDED;
    SetEvent(s->m_hDone);
    return 0;
}

// Called on the worker thread. The semaphore keeps a refill from running while the host holds it,
// for instance while CreatePlayBuffer fills a buffer.
void cSndDrvDS::RefreshStreaming(cChannel* channel)
{
    if (!m_hSemaphore || WaitForSingleObject(m_hSemaphore, 2000) != WAIT_OBJECT_0)
        return;
    channel->StreamPiece();
    ReleaseSemaphore(m_hSemaphore, 1, nullptr);
}

// Fills the ring from m_nFill up to the write cursor. Say m_nD is 1000, so a piece is 2000 and the
// ring 6000. The first call writes 4000 bytes. When the cursor is next at 2100, 2100 - 4000 is
// negative and wraps to 4100, so four units of 1000 are written and m_nFill goes from 4000 to 8000
// - 6000 = 2000.
int cSndDrvDS::cChannel::StreamPiece()
{
    cStreamingChannel* s = m_pStream;
    if (!s || !m_pBuffer)
        return 0;
    const int ring = 3 * s->m_nPiece;
    int a;
    if (!s->m_bStarted)
    {
        // The buffer is not running yet, so no cursor can be asked; two of the three pieces are
        // filled.
        a = 2 * s->m_nPiece;
        s->m_bStarted = 1;
    }
    else
    {
        DWORD play = 0, write = 0;
        m_pBuffer->GetCurrentPosition(&play, &write);
        a = int(write);
    }
    a -= s->m_nFill.load();
    if (a < 0)
        a += ring;
    if (a > ring)
        a = ring;
    // Just whole codec units are written; the remainder, 100 bytes in the example, is left for the
    // next refill.
    const int n = a / s->m_nD;
    const int c = n * s->m_nD;
    int newFill = s->m_nFill.load() + c;
    if (newFill >= ring)
        newFill -= ring;
    int out = 0;
    // One conversion of what sits in the source buffer, appended to the staging bytes.
    auto convert = [&](int bytes) {
        // The one prepared header serves each conversion, so its length fields have to be set anew
        // every time.
        s->m_header.cbSrcLength = DWORD(bytes);
        s->m_header.cbSrcLengthUsed = 0;
        s->m_header.cbDstLengthUsed = 0;
        if (bytes > 0)
            acmStreamConvert(s->m_hAcm, &s->m_header, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END);
        const int made = int(s->m_header.cbDstLengthUsed);
        // Output beyond the space planned for this refill is dropped, so the staging block cannot
        // be overrun.
        const int room = c - out;
        const int kept = made < room ? made : room;
        if (kept > 0)
            memcpy(s->m_pStaging + out, s->m_pDest, size_t(kept));
        out += kept > 0 ? kept : 0;
        return int(s->m_header.cbSrcLengthUsed);
    };
    for (int i = 0; i < n; ++i)
    {
        const int read = s->BoundedRead(s->m_pSource, cStreamingChannel::SOURCE_BYTES);
        const int used = convert(read);
        if (read >= cStreamingChannel::SOURCE_BYTES)
            continue;
        // A short read means the data has ended. The refill is counted and the rest of it becomes
        // silence.
        if (!(s->m_nFlags.load() & cStreamingChannel::LOOPING))
        {
            ++s->m_nEndCount;
            break;
        }
        // Looping: the data starts again inside this conversion's share.
        s->m_pFile->Seek(s->m_nDataOffset, 0);
        // Tops up the unit with the bytes the tail did not use, so the loop point falls inside one
        // unit without a gap of silence being planned for it.
        convert(s->BoundedRead(s->m_pSource, cStreamingChannel::SOURCE_BYTES - used));
        // Negative so that the full SOURCE_BYTES added for this round at the end counts as
        // SOURCE_BYTES - used, the part read after the wrap.
        s->m_nConsumed = -used;
    }
    // Zero is silence in 16-bit PCM. Without this, old staging bytes would be heard after the end.
    if (out < c)
        memset(s->m_pStaging + out, 0, size_t(c - out));
    if (c > 0)
    {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // The locked range may cross the end of the ring and then comes in two parts: 4000 bytes
        // from offset 4000 of 6000 give 2000 and 2000. m_nFill moves on just after the write has
        // succeeded.
        if (FAILED(m_pBuffer->Lock(DWORD(s->m_nFill.load()), DWORD(c), &p1, &n1, &p2, &n2, 0)))
            return 0;
        memcpy(p1, s->m_pStaging, n1);
        if (p2 && n2)
            memcpy(p2, s->m_pStaging + n1, n2);
        if (FAILED(m_pBuffer->Unlock(p1, n1, p2, n2)))
            return 0;
    }
    // Six refills must meet the end first, so that audio already in the ring is played out. The
    // channel is not released here, because on the worker thread that would mean joining itself;
    // clearing ACTIVE leaves it to RefreshSound.
    if (s->m_nEndCount > 5)
    {
        m_pBuffer->Stop();
        s->m_nFlags.fetch_and(~int(cStreamingChannel::ACTIVE));
    }
    s->m_nFill = newFill;
    s->m_nConsumed += n * cStreamingChannel::SOURCE_BYTES;
    return 1;
}

// Registers the sound and works out its length; the codec and the ring are set up later, on each
// play. Returns the slot, or -1 without a codec, a name, a file, a free slot or usable wave data.
int cSndDrvDS::NewStreamingSound(const char* name, int use3d, int)
{
    GUARD_BEGIN("cSndDrvDS::NewStreamingSound");
    if (!m_hCodec || !name)
        return -1;
    char copy[256];
    snprintf(copy, sizeof(copy), "%s", name);
    cFile* file = fileManager ? fileManager->Open(copy, FILE_MODE_DEFAULT) : nullptr;
    if (!file)
    {
        cDebugSystem::SendToLog(CH_DS, "**** file not found: '%s'\n", copy);
        return -1;
    }
    cFileManager::Close(file);
    const int h = AllocSound();
    if (h < 0)
    {
        cDebugSystem::SendToLog(CH_DS, "**** no space for streaming sound: '%s'\n", copy);
        return -1;
    }
    cSample* s = m_sounds[h];
    // No wave is held, so ReleaseSound has none to give back.
    s->m_nWave = -1;
    s->m_nFlags |= SF_STREAMED;
    // The sound needs a copy of its own, since the local array goes away and PlayStreaming opens
    // the file by this name again.
    s->m_szName = sstrdup(copy);
    if (use3d)
        s->m_p3d = New3dRecord();
    WAVEFORMATEX* format = nullptr;
    int offset = 0;
    const int size = LoadWaveInfo(copy, &format, &offset);
    if (size <= 0)
    {
        FreeBlock(format);
        ++m_nSounds;   // ReleaseSound counts it out again
        ReleaseSound(h);
        return -1;
    }
    // Compressed bytes over compressed bytes per second: 110000 at 11000 gives 10 seconds.
    s->m_fLength = float(size) / float(format->nAvgBytesPerSec);
    FreeBlock(format);
    ++m_nSounds;
    return h;
    GUARD_END;
}

// Builds the stream in the order its parts depend on each other: format, codec, ring, file, first
// fill, notifications, 3D, start, and the worker last. Returns 1 when the stream runs and 0 after
// taking the channel down again.
int cSndDrvDS::PlayStreaming(int sound, int restart)
{
    GUARD_BEGIN("cSndDrvDS::PlayStreaming");
    cSample* s = SoundAt(sound);
    if (!s)
        return 0;
    sound = int(static_cast<uint16_t>(sound));
    const int channel = AllocChannel(sound);
    if (channel < 0)
        return 0;
    cChannel* c = snew<cChannel>();
    m_channels[channel] = c;
    cStreamingChannel* st = snew<cStreamingChannel>();
    c->m_pStream = st;
    st->m_nSound = sound;
    // Any failure from here on tears the channel down (its destructor ends the stream).
    auto fail = [&]() {
        ReleaseChannel(channel);
        return 0;
    };
    // The stream loads its own copy of the format, which its destructor frees.
    st->m_nDataSize = LoadWaveInfo(s->m_szName, &st->m_pSourceFormat, &st->m_nDataOffset);
    if (st->m_nDataSize <= 0 || !st->m_pSourceFormat)
        return fail();
    const WAVEFORMATEX& src = *st->m_pSourceFormat;
    // Decodes to 16-bit PCM at the source's rate and channel count. Stereo at 22050 Hz gives a
    // block of 4 bytes and 88200 bytes per second.
    st->m_pcm.wFormatTag = WAVE_FORMAT_PCM;
    st->m_pcm.nChannels = src.nChannels;
    st->m_pcm.nSamplesPerSec = src.nSamplesPerSec;
    st->m_pcm.wBitsPerSample = 16;
    st->m_pcm.nBlockAlign = WORD(src.nChannels * 2);
    st->m_pcm.nAvgBytesPerSec = DWORD(st->m_pcm.nBlockAlign) * src.nSamplesPerSec;
    DWORD d = 0;
    bool ok = acmStreamOpen(&st->m_hAcm, static_cast<HACMDRIVER>(m_hCodec), st->m_pSourceFormat, &st->m_pcm, nullptr,
                            0, 0, 0) == MMSYSERR_NOERROR;
    if (!ok)
        st->m_hAcm = nullptr;
    // The codec tells how much PCM one source block can give. Zero is refused because StreamPiece
    // divides by it, and the upper limit keeps the ring of six such units within an int.
    ok = ok && acmStreamSize(st->m_hAcm, cStreamingChannel::SOURCE_BYTES, &d, ACM_STREAMSIZEF_SOURCE) ==
                   MMSYSERR_NOERROR &&
         d > 0 && d <= 0x1000000u;
    if (ok)
    {
        st->m_nD = int(d);
        st->m_nPiece = 2 * st->m_nD;
        st->m_pSource = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(cStreamingChannel::SOURCE_BYTES));
        st->m_pDest = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(d));
        st->m_header.cbStruct = sizeof(st->m_header);
        st->m_header.pbSrc = st->m_pSource;
        st->m_header.cbSrcLength = cStreamingChannel::SOURCE_BYTES;
        st->m_header.pbDst = st->m_pDest;
        st->m_header.cbDstLength = d;
        ok = acmStreamPrepareHeader(st->m_hAcm, &st->m_header, 0) == MMSYSERR_NOERROR;
        // Recorded so that the destructor unprepares the header just when preparing it worked.
        st->m_bPrepared = ok ? 1 : 0;
    }
    if (!ok)
    {
        cDebugSystem::SendToLog(0, "SOUND: Cannot open acm stream\n");
        return fail();
    }
    DSBUFFERDESC desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    // Position notification has to be asked for at creation, or the events set further down would
    // be refused.
    desc.dwFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME;
    if (s->m_p3d)
    {
        desc.dwFlags |= DSBCAPS_CTRL3D;
        desc.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
    }
    desc.dwBufferBytes = DWORD(3 * st->m_nPiece);
    desc.lpwfxFormat = &st->m_pcm;
    if (FAILED(m_pDS->CreateSoundBuffer(&desc, &c->m_pBuffer, nullptr)))
    {
        c->m_pBuffer = nullptr;
        return fail();
    }
    // Integer division and multiplication round the start down to a whole number of source blocks:
    // 3.7 blocks become 3.
    st->m_nConsumed = int(float(st->m_nDataSize) * s->m_fStart) / cStreamingChannel::SOURCE_BYTES *
                      cStreamingChannel::SOURCE_BYTES;
    if (s->m_nFlags & SF_LOOP)
        st->m_nFlags.fetch_or(cStreamingChannel::LOOPING);
    // The file is read through the file layer's names, from the home
    // folders only: the worker reads it while the host goes on.
    st->m_pFile = fileManager ? fileManager->Open(s->m_szName, FILE_MODE_DEFAULT) : nullptr;
    if (!st->m_pFile || st->m_pFile->GetType() != FILE_TYPE_DISK)
        return fail();
    st->m_pFile->Seek(int64_t(st->m_nDataOffset) + st->m_nConsumed, 0);
    // As large as the ring, because a single refill is capped at that size.
    st->m_pStaging = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(3 * st->m_nPiece)));
    st->m_nFill = 0;
    // Runs without the semaphore, as the worker does not exist yet. Buffer, codec, file and
    // staging block must be ready by now.
    c->StreamPiece();
    if (FAILED(c->m_pBuffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&st->m_pNotify))))
    {
        st->m_pNotify = nullptr;
        cDebugSystem::SendToLog(CH_DS, "Cannot create a notify object for streaming\n");
        return fail();
    }
    // Auto-reset events, so one notification wakes the worker once and needs no clearing.
    st->m_hNotify = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    st->m_hFinish = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    st->m_hDone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // One event serves the start of each piece, so the worker learns that a boundary was passed
    // but not which; StreamPiece works that out from the cursor.
    for (int i = 0; i < 3; ++i)
        st->m_positions[i] = DSBPOSITIONNOTIFY{DWORD(i * st->m_nPiece), st->m_hNotify};
    // Positions can be set just while the buffer is stopped, so this has to stay ahead of Play.
    if (!st->m_hNotify || !st->m_hFinish || !st->m_hDone ||
        FAILED(st->m_pNotify->SetNotificationPositions(3, st->m_positions)))
        return fail();
    if (s->m_p3d)
    {
        if (FAILED(c->m_pBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&c->m_p3d))))
            c->m_p3d = nullptr;
        if (!c->m_p3d ||
            FAILED(c->m_pBuffer->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&c->m_pProperties))))
        {
            c->m_pProperties = nullptr;
            fail();
            // The channel does not know its sound yet, so the teardown cannot clear this side of
            // the link.
            s->m_nChannel = -1;
            return 0;
        }
    }
    c->m_pBuffer->SetVolume(ChannelVolume(s));
    if (s->m_p3d)
    {
        c->m_p3d->SetAllParameters(s->m_p3d, DS3D_IMMEDIATE);
        PlaySetExtensions(sound, channel);
        Refresh3dSound();
    }
    if (restart)
    {
        c->m_pBuffer->Stop();
        s->m_fStart = 0.0f;
    }
    s->m_nFlags &= ~SF_LOST;
    // Set before the thread is created, as StreamProc would otherwise find the stream inactive and
    // end at once.
    st->m_nFlags.fetch_or(cStreamingChannel::ACTIVE);
    // Looping keeps the ring turning whether or not the sound loops; a sound that does not loop is
    // ended by StreamPiece.
    c->m_pBuffer->Play(0, 0, DSBPLAY_LOOPING);
    s->m_nChannel = channel;
    c->m_nSound = sound;
    // Both links are in place before the worker starts, and if the thread cannot be created,
    // ReleaseChannel can clear them by itself.
    st->m_hThread = CreateThread(nullptr, 0, cStreamingChannel::StreamProc, c, 0, &st->m_nThreadId);
    if (!st->m_hThread)
        return fail();
    return 1;
    GUARD_END;
}

// The teardown of a streamed channel: no refill runs once the semaphore
// was had; the worker is told to finish and joined before its record goes.
void cSndDrvDS::EndStream(cChannel* c)
{
    cStreamingChannel* st = c->m_pStream;
    if (!st)
        return;
    HANDLE semaphore = g_pSndDrvDS ? g_pSndDrvDS->m_hSemaphore : nullptr;
    if (c->m_pBuffer)
    {
        // Waits for a refill in progress and gives the semaphore straight back. Keeping it would
        // leave the worker waiting in RefreshStreaming while the join below waits for the worker.
        if (semaphore && WaitForSingleObject(semaphore, 2000) == WAIT_OBJECT_0)
            ReleaseSemaphore(semaphore, 1, nullptr);
        c->m_pBuffer->Stop();
    }
    // Cleared ahead of the finish event, so the worker leaves by whichever it sees first; both
    // endings are normal.
    st->m_nFlags.fetch_and(~int(cStreamingChannel::ACTIVE));
    if (st->m_hThread)
    {
        SetEvent(st->m_hFinish);
        // Has no time limit, so this must never be reached from the worker thread itself.
        WaitForSingleObject(st->m_hThread, INFINITE);
        if (st->m_nExit == cStreamingChannel::EXIT_FINISH)
            cDebugSystem::SendToLog(CH_DS, "Thread: got the finish event... notify the main process and exit\n");
        else if (st->m_nExit == cStreamingChannel::EXIT_ENDED)
            cDebugSystem::SendToLog(CH_DS, "Thread exit\n");
    }
    sdelete(st);
    // With the pointer cleared, a second call for the same channel returns at the top.
    c->m_pStream = nullptr;
}
