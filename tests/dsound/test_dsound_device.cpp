// The DirectSound stand-in end to end on the recording backend, then its
// rules case by case: capabilities, hardware accounting, injected
// failures, locks at every wrap position, volume and frequency, EAX
// deferred fields, notifications, the call log, and calls from a stream
// worker beside the host.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "test_dsound_support.h"

namespace {

// Neither location flag is in this set, so each test adds DSBCAPS_LOCHARDWARE or
// DSBCAPS_LOCSOFTWARE as it needs. CTRL3D limits its users to mono formats: creation refuses
// stereo together with it.
constexpr DWORD kStatic = DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;

// Writes counting bytes through a lock and carries the count over the wrap. Fill(b, 48, 32, 0) on
// a 64-byte buffer puts 0 to 15 at offsets 48 to 63 and 16 to 31 at offsets 0 to 15. A failed
// ASSERT leaves this helper only; the calling test goes on.
void Fill(IDirectSoundBuffer* b, DWORD offset, DWORD bytes, uint8_t first)
{
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    for (DWORD i = 0; i < n1; i++)
        static_cast<uint8_t*>(p1)[i] = uint8_t(first + i);
    // With no wrap n2 is 0, so the null p2 is not touched.
    for (DWORD i = 0; i < n2; i++)
        static_cast<uint8_t*>(p2)[i] = uint8_t(first + n1 + i);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
}

// The stream worker: waits for any of three piece events (or quit), notes
// which, and acknowledges.
struct tStreamWorker
{
    // The index is the message: a piece's event sits at that piece's number. When several are
    // signalled the wait returns the lowest index, so quit stands last and a pending piece is
    // still noted before the worker ends.
    HANDLE events[4];   // three pieces, quit
    HANDLE ack;
    // Written by the worker alone and read by the test only after the thread has ended, so it
    // needs no lock.
    std::vector<int> order;
};

// The exit code tells the two ways out apart: 0 after the quit event, 1 when five seconds pass
// without an event. The timeout keeps a missing notification from hanging the test.
DWORD StreamWorker(void* parameter)
{
    tStreamWorker* w = static_cast<tStreamWorker*>(parameter);
    for (;;)
    {
        const DWORD r = WaitForMultipleObjects(4, w->events, FALSE, 5000);
        if (r == WAIT_OBJECT_0 + 3 || r == WAIT_TIMEOUT)
            return r == WAIT_TIMEOUT;
        w->order.push_back(int(r - WAIT_OBJECT_0));
        // Signalled after the push, so once the host sees the acknowledgement the piece is already
        // in the list.
        SetEvent(w->ack);
    }
}

TEST_F(cDSoundTest, PlaysThroughTheRecordingDeviceEndToEnd)
{
    Start();   // 40 free hardware 3D buffers, EAX
    DSCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(m_ds->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwFreeHw3DAllBuffers, 40u);

    // A static 3D buffer in hardware, 100 ms of 22050 Hz mono, written
    // across its end in two regions.
    IDirectSoundBuffer* once = Buffer(kStatic | DSBCAPS_LOCHARDWARE, 4410);
    void *p1, *p2;
    DWORD n1, n2;
    // The buffer has 4410 bytes, so 1410 fit from offset 3000 and the other 590 go to its start.
    ASSERT_EQ(once->Lock(3000, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 1410u);
    EXPECT_EQ(n2, 590u);
    memset(p1, 0x11, n1);
    memset(p2, 0x22, n2);
    ASSERT_EQ(once->Unlock(p1, n1, p2, n2), DS_OK);
    // The second region must have landed at bytes 0 to 589 and the first at 3000 to 4409. Byte
    // 590, just past the wrapped part, still holds the zero of a fresh buffer.
    const std::vector<uint8_t> committed = dssim::CommittedBytes(once);
    EXPECT_EQ(committed[0], 0x22);
    EXPECT_EQ(committed[589], 0x22);
    EXPECT_EQ(committed[590], 0x00);
    EXPECT_EQ(committed[3000], 0x11);
    EXPECT_EQ(committed[4409], 0x11);
    ASSERT_EQ(m_ds->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwFreeHw3DAllBuffers, 39u);

    ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(once), DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOCHARDWARE));
    dssim::AdvanceSoundTime(99);
    EXPECT_EQ(Status(once) & DSBSTATUS_PLAYING, DWORD(DSBSTATUS_PLAYING));
    // 99 * 2205 / 100 is 2182 whole frames, and two bytes each make 4364. Dividing before the last
    // multiplication keeps the expected cursor on a frame boundary.
    EXPECT_EQ(PlayCursor(once), 99u * 2205 / 100 * 2);
    // This completes the 100 ms. A buffer that plays once then stops by itself and its cursor
    // returns to 0, while the location bit stays in the status.
    dssim::AdvanceSoundTime(1);
    EXPECT_EQ(Status(once), DWORD(DSBSTATUS_LOCHARDWARE));
    EXPECT_EQ(PlayCursor(once), 0u);

    // A looping one plays on; doubling its frequency doubles its speed.
    IDirectSoundBuffer* loop = Buffer(kStatic | DSBCAPS_LOCHARDWARE, 4410);
    ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    dssim::AdvanceSoundTime(250);
    EXPECT_EQ(Status(loop) & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    // 250 ms are 5512 whole frames; less two rounds of 2205 that leaves 1102 frames, or byte 2204.
    EXPECT_EQ(PlayCursor(loop), (250u * 2205 / 100) % 2205 * 2);
    ASSERT_EQ(loop->SetCurrentPosition(0), DS_OK);
    dssim::AdvanceSoundTime(20);
    EXPECT_EQ(PlayCursor(loop), 882u);
    ASSERT_EQ(loop->SetFrequency(44100), DS_OK);
    EXPECT_EQ(dssim::Frequency(loop), 44100u);
    dssim::AdvanceSoundTime(20);
    // The first 20 ms at 22050 Hz moved 441 frames, 882 bytes. The same time at 44100 Hz moves 882
    // frames, 1764 bytes, and the sum of 2646 is still short of the wrap at 4410.
    EXPECT_EQ(PlayCursor(loop), 882u + 1764u);

    // 3D parameters set deferred take effect at the commit only.
    IDirectSound3DBuffer* b3d = Query<IDirectSound3DBuffer>(loop, IID_IDirectSound3DBuffer);
    ASSERT_EQ(b3d->SetPosition(1, 2, 3, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(b3d->SetMode(DS3DMODE_HEADRELATIVE, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(m_listener->SetPosition(4, 5, 6, DS3D_DEFERRED), DS_OK);
    DS3DBUFFER params = {};
    params.dwSize = sizeof(params);
    DS3DLISTENER listener = {};
    listener.dwSize = sizeof(listener);
    ASSERT_EQ(b3d->GetAllParameters(&params), DS_OK);
    ASSERT_EQ(m_listener->GetAllParameters(&listener), DS_OK);
    EXPECT_EQ(params.vPosition.x, 0.0f);
    EXPECT_EQ(params.dwMode, DWORD(DS3DMODE_NORMAL));
    EXPECT_EQ(listener.vPosition.z, 0.0f);
    // One commit on the listener applies the pending settings of the listener and of the buffer
    // alike.
    ASSERT_EQ(m_listener->CommitDeferredSettings(), DS_OK);
    ASSERT_EQ(b3d->GetAllParameters(&params), DS_OK);
    ASSERT_EQ(m_listener->GetAllParameters(&listener), DS_OK);
    EXPECT_EQ(params.vPosition.y, 2.0f);
    EXPECT_EQ(params.dwMode, DWORD(DS3DMODE_HEADRELATIVE));
    EXPECT_EQ(listener.vPosition.z, 6.0f);

    // A streaming ring of three 20 ms pieces: a worker waiting on the
    // three notification events sees them in order across two wraps.
    constexpr DWORD piece = 882;
    IDirectSoundBuffer* ring = Buffer(DSBCAPS_LOCSOFTWARE | DSBCAPS_GETCURRENTPOSITION2 |
                                          DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME,
                                      3 * piece);
    IDirectSoundNotify* notify = Query<IDirectSoundNotify>(ring, IID_IDirectSoundNotify);
    tStreamWorker worker;
    // Auto-reset events: the wait that sees one also clears it, so each signal is counted once.
    for (HANDLE& e : worker.events)
        e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    worker.ack = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // The positions are given out of order on purpose. Each event keeps the index of its own
    // piece, so the expected order depends on the offsets and not on the place in this array.
    const DSBPOSITIONNOTIFY positions[3] = {{2 * piece, worker.events[2]}, {0, worker.events[0]},
                                            {piece, worker.events[1]}};
    // This has to come before Play, since a playing buffer refuses new positions.
    ASSERT_EQ(notify->SetNotificationPositions(3, positions), DS_OK);
    HANDLE thread = CreateThread(nullptr, 0, StreamWorker, &worker, 0, nullptr);
    ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Each step plays 441 frames, exactly one piece of 882 bytes, and so reaches one position.
    // Waiting for the acknowledgement before moving the clock again keeps two events from being
    // pending together, which the worker would then note by index rather than by time.
    for (int step = 0; step < 6; step++)
    {
        dssim::AdvanceSoundTime(20);
        ASSERT_EQ(WaitForSingleObject(worker.ack, 5000), WAIT_OBJECT_0) << "step " << step;
    }
    SetEvent(worker.events[3]);
    // The thread must have ended before its list is read, its handles are closed and the worker
    // struct on this stack goes away.
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0u);
    // The first step ends at byte 882, which is piece 1; the third wraps to offset 0. Starting to
    // play at 0 does not itself signal the position there.
    EXPECT_EQ(worker.order, (std::vector<int>{1, 2, 0, 1, 2, 0}));
    CloseHandle(thread);
    for (HANDLE e : worker.events)
        CloseHandle(e);
    CloseHandle(worker.ack);

    // The EAX blocks come back byte for byte.
    IKsPropertySet* props = Query<IKsPropertySet>(loop, IID_IKsPropertySet);
    ULONG support = 0;
    ASSERT_EQ(props->QuerySupport(DSPROPSETID_EAX30_BufferProperties, DSPROPERTY_EAXBUFFER_ALLPARAMETERS, &support),
              DS_OK);
    EXPECT_EQ(support, ULONG(KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET));
    uint8_t listenerBlock[112], bufferBlock[72], back[112];
    // The two blocks get different patterns, so an answer taken from the wrong property set would
    // not compare equal.
    for (size_t i = 0; i < sizeof(listenerBlock); i++)
        listenerBlock[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < sizeof(bufferBlock); i++)
        bufferBlock[i] = uint8_t(i * 5 + 3);
    // The listener's properties are reached through a buffer's property set too; the GUID picks
    // the target, not the object asked.
    ASSERT_EQ(props->Set(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS, nullptr, 0,
                         listenerBlock, 112),
              DS_OK);
    ASSERT_EQ(props->Set(DSPROPSETID_EAX30_BufferProperties, DSPROPERTY_EAXBUFFER_ALLPARAMETERS, nullptr, 0,
                         bufferBlock, 72),
              DS_OK);
    ULONG got = 0;
    ASSERT_EQ(props->Get(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS, nullptr, 0, back,
                         112, &got),
              DS_OK);
    EXPECT_EQ(got, 112u);
    EXPECT_EQ(memcmp(back, listenerBlock, 112), 0);
    ASSERT_EQ(props->Get(DSPROPSETID_EAX30_BufferProperties, DSPROPERTY_EAXBUFFER_ALLPARAMETERS, nullptr, 0, back, 72,
                         &got),
              DS_OK);
    EXPECT_EQ(got, 72u);
    EXPECT_EQ(memcmp(back, bufferBlock, 72), 0);
}

TEST_F(cDSoundTest, CallLogListsEveryCallInOrder)
{
    Start();
    // Drops what Start() logged, so the list begins with the buffer's creation.
    dssim::ClearCallLog();
    IDirectSoundBuffer* b = Buffer(DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLVOLUME, 64);
    // The log shows the argument as passed, -20000, not the value it is clamped to.
    b->SetVolume(-20000);
    Fill(b, 48, 32, 0);
    b->Play(0, 0, DSBPLAY_LOOPING);
    b->Stop();
    // The buffer was made without DSBCAPS_CTRLFREQUENCY, so this call fails. Of the calls expected
    // here it is the one whose line ends in an error code.
    b->SetFrequency(44100);
    const std::vector<std::string> expected = {
        "ds1.CreateSoundBuffer(LOCSOFTWARE|CTRLVOLUME, 64 bytes, 22050 Hz 1 ch 16 bit) = buf3",
        "buf3.SetVolume(-20000)",
        "buf3.Lock(48, 32) = 16 + 16",
        "buf3.Unlock(16, 16)",
        "buf3.Play(LOOPING)",
        "buf3.Stop()",
        "buf3.SetFrequency(44100) -> DSERR_CONTROLUNAVAIL",
    };
    std::vector<std::string> lines = dssim::CallLogLines();
    // Ids count on over the process; compare them as made here.
    const std::string id = dssim::ObjectId(b);
    for (std::string& line : lines)
    {
        for (size_t at; (at = line.find(id + ".")) != std::string::npos || (at = line.find("= " + id)) != std::string::npos;)
            line.replace(line.find(id, at), id.size(), "buf3");
        // Only a line that begins with the device's id is changed: the part before the first dot
        // becomes "ds1". A "ds" further along a line is left as it is.
        size_t at = line.find("ds");
        if (at == 0)
            line.replace(0, line.find('.'), "ds1");
    }
    EXPECT_EQ(lines, expected);
}

struct tCapsCase
{
    DWORD free3D;
    bool eax;
    DWORD createdIn;    // DSBSTATUS_ location of a LOCHARDWARE 3D buffer (0: refused)
};

TEST_F(cDSoundTest, CapabilitiesFollowTheConfiguredDevice)
{
    // Both buffer counts are paired with EAX on and off, which shows that the two settings do not
    // affect each other: the location follows the free buffers, the property sets follow the EAX
    // switch.
    const tCapsCase cases[] = {{0, true, 0}, {0, false, 0}, {40, true, DSBSTATUS_LOCHARDWARE},
                               {40, false, DSBSTATUS_LOCHARDWARE}};
    for (const tCapsCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.free3D << " free, EAX " << c.eax);
        dssim::tDeviceConfig config;
        config.free3DBuffers = c.free3D;
        config.freeMixingBuffers = c.free3D;
        config.eaxSupport = c.eax;
        Start(config);
        DSCAPS caps = {};
        caps.dwSize = sizeof(caps);
        ASSERT_EQ(m_ds->GetCaps(&caps), DS_OK);
        EXPECT_EQ(caps.dwFreeHw3DAllBuffers, c.free3D);
        EXPECT_EQ(caps.dwFreeHwMixingAllBuffers, c.free3D);

        HRESULT hr;
        IDirectSoundBuffer* hw = Buffer(kStatic | DSBCAPS_LOCHARDWARE, 64, &hr);
        EXPECT_EQ(hr, c.createdIn ? DS_OK : DSERR_INVALIDCALL);
        // A software buffer has to be available in each case, also on a device without hardware
        // buffers; the EAX probe below runs on it.
        IDirectSoundBuffer* sw = Buffer(kStatic | DSBCAPS_LOCSOFTWARE, 64);
        EXPECT_EQ(Status(sw), DWORD(DSBSTATUS_LOCSOFTWARE));
        if (hw)
        {
            EXPECT_EQ(Status(hw), c.createdIn);
        }

        // The EAX probe: the listener set answers only when EAX is offered.
        IKsPropertySet* props = Query<IKsPropertySet>(sw, IID_IKsPropertySet);
        EXPECT_EQ(props->Set(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_NONE, nullptr, 0, nullptr, 0),
                  c.eax ? DS_OK : E_NOTIMPL);
        // Starts at a value that is no valid answer, so the check for 0 proves that a refused
        // query writes its result as well.
        ULONG support = 99;
        EXPECT_EQ(props->QuerySupport(DSPROPSETID_EAX30_BufferProperties, 1, &support), c.eax ? DS_OK : E_NOTIMPL);
        EXPECT_EQ(support, c.eax ? ULONG(KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET) : 0u);
        // Runs the fixture's own cycle by hand, so the next case starts on a new device. The
        // closing SetUp() leaves a fixture for the framework's final TearDown().
        TearDown();
        SetUp();
    }
}

TEST_F(cDSoundTest, HardwareBuffersAndMemoryAreCountedAgainstTheDevice)
{
    dssim::tDeviceConfig config;
    config.free3DBuffers = 1;
    config.freeMixingBuffers = 2;
    config.freeMemory = 1000;
    Start(config);
    HRESULT hr;
    // Takes the only 3D buffer, one of the two mixing buffers and 400 of the 1000 bytes.
    IDirectSoundBuffer* first = Buffer(kStatic | DSBCAPS_LOCHARDWARE, 400);
    Buffer(kStatic | DSBCAPS_LOCHARDWARE, 400, &hr);
    EXPECT_EQ(hr, DSERR_INVALIDCALL);   // no 3D buffer left
    // 600 bytes are left, so 601 is one too many. The refused request takes nothing, as the next
    // one for exactly 600 succeeds.
    Buffer(DSBCAPS_LOCHARDWARE | DSBCAPS_CTRLVOLUME, 601, &hr);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    IDirectSoundBuffer* flat = Buffer(DSBCAPS_LOCHARDWARE | DSBCAPS_CTRLVOLUME, 600);
    // Memory is used up as well by now, yet the answer is DSERR_INVALIDCALL and not E_OUTOFMEMORY:
    // the buffer count is checked before the memory.
    Buffer(DSBCAPS_LOCHARDWARE, 4, &hr);
    EXPECT_EQ(hr, DSERR_INVALIDCALL);   // no mixing buffer left
    DSCAPS caps = {};
    caps.dwSize = sizeof(caps);
    m_ds->GetCaps(&caps);
    EXPECT_EQ(caps.dwFreeHw3DAllBuffers, 0u);
    EXPECT_EQ(caps.dwFreeHwMixingAllBuffers, 0u);
    EXPECT_EQ(caps.dwFreeHwMemBytes, 0u);
    EXPECT_EQ(m_ds->Compact(), DS_OK);
    // Releasing gives them back.
    m_owned.erase(std::find(m_owned.begin(), m_owned.end(), first));
    // Both buffers leave m_owned before the test releases them itself, so the list keeps no
    // pointer to a released object.
    m_owned.erase(std::find(m_owned.begin(), m_owned.end(), flat));
    first->Release();
    flat->Release();
    m_ds->GetCaps(&caps);
    EXPECT_EQ(caps.dwFreeHw3DAllBuffers, 1u);
    EXPECT_EQ(caps.dwFreeHwMixingAllBuffers, 2u);
    EXPECT_EQ(caps.dwFreeHwMemBytes, 1000u);
}

TEST_F(cDSoundTest, InjectedFailuresAnswerTheirCodes)
{
    for (HRESULT code : {E_OUTOFMEMORY, DSERR_CONTROLUNAVAIL, DSERR_INVALIDCALL, DSERR_ALLOCATED})
    {
        Start();
        // Set after Start(), so the count begins with this test's own buffers. The second creation
        // from here fails with the given code; the first and the third succeed, so the failure
        // strikes once.
        dssim::FailCall("CreateSoundBuffer", 2, code);
        HRESULT hr;
        EXPECT_NE(Buffer(kStatic, 64, &hr), nullptr);
        EXPECT_EQ(Buffer(kStatic, 64, &hr), nullptr);
        EXPECT_EQ(hr, code);
        EXPECT_NE(Buffer(kStatic, 64, &hr), nullptr);
        TearDown();
        SetUp();
    }
    for (const char* method : {"Initialize", "SetCooperativeLevel"})
    {
        dssim::FailCall(method, 1, DSERR_NODRIVER);
        // The device is made by hand here instead of through Start(), so that the result of each
        // setup call can be looked at separately.
        ASSERT_EQ(CoCreateInstance(CLSID_EAXDirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                                   reinterpret_cast<void**>(&m_ds)),
                  S_OK);
        const HRESULT init = m_ds->Initialize(nullptr);
        const HRESULT level = m_ds->SetCooperativeLevel(Window(), DSSCL_PRIORITY);
        EXPECT_EQ(init, strcmp(method, "Initialize") == 0 ? DSERR_NODRIVER : DS_OK);
        // A failed Initialize leaves the object uninitialised, and the next call says so. In the
        // other round Initialize succeeds and the injected code comes from SetCooperativeLevel
        // itself.
        EXPECT_EQ(level, strcmp(method, "Initialize") == 0 ? DSERR_UNINITIALIZED : DSERR_NODRIVER);
        TearDown();
        SetUp();
    }
}

TEST_F(cDSoundTest, WithoutDirectSoundOrItsEaxClassCreationFails)
{
    IDirectSound* ds = nullptr;
    const auto make = [&ds](const GUID& clsid) {
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound, reinterpret_cast<void**>(&ds));
    };
    dssim::SetBackend("none");
    EXPECT_EQ(make(CLSID_EAXDirectSound), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(make(CLSID_DirectSound), REGDB_E_CLASSNOTREG);
    // Neither refused creation has left a pointer behind.
    EXPECT_EQ(ds, nullptr);
    dssim::SetBackend("record");
    dssim::tDeviceConfig config;
    // Without the EAX class only that class is missing; plain DirectSound can still be created.
    config.eaxClass = false;
    dssim::SetDevice(config);
    EXPECT_EQ(make(CLSID_EAXDirectSound), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(make(CLSID_DirectSound), S_OK);
    EXPECT_EQ(ds->Initialize(nullptr), DS_OK);
    EXPECT_EQ(ds->Initialize(nullptr), DSERR_ALREADYINITIALIZED);
    // A returned count of 0 shows that creation handed out exactly one reference and that the
    // refused second Initialize added none.
    EXPECT_EQ(ds->Release(), 0u);
    config.directSound = false;
    dssim::SetDevice(config);
    EXPECT_EQ(make(CLSID_DirectSound), REGDB_E_CLASSNOTREG);
}

TEST_F(cDSoundTest, LocksSplitAtTheEndWhereverTheyStart)
{
    Start();
    constexpr DWORD size = 16;
    IDirectSoundBuffer* b = Buffer(DSBCAPS_LOCSOFTWARE, size);
    for (DWORD offset = 0; offset < size; offset++)
        for (DWORD bytes : {1u, 8u, size})
        {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " bytes " << bytes);
            void *p1 = nullptr, *p2 = nullptr;
            DWORD n1 = 0, n2 = 0;
            ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
            // What fits before the end comes first and the rest wraps. Offset 12 with 8 bytes
            // gives 4 and 4; offset 8 with 8 bytes just fits, so the second region is empty and
            // its pointer null.
            const DWORD first = std::min(bytes, size - offset);
            EXPECT_EQ(n1, first);
            EXPECT_EQ(n2, bytes - first);
            EXPECT_EQ(p2 != nullptr, bytes > first);
            // The second region starts at the buffer's first byte, so the distance between the two
            // pointers is the lock's offset. Without a second region there is nothing to measure
            // and the check compares the offset with itself.
            EXPECT_EQ(p2 ? static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2) : long(offset), long(offset));
            ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
        }
    // Without a second region the lock ends at the buffer's end.
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(n1, 4u);
    // A second lock, unlocks of other memory or more bytes than locked, a second unlock.
    void *q1, *q2;
    DWORD m1, m2;
    // Refused because the lock above is still held; a buffer has one lock at a time.
    EXPECT_EQ(b->Lock(0, 4, &q1, &m1, &q2, &m2, 0), DSERR_INVALIDCALL);
    ASSERT_EQ(b->Unlock(p1, 4, nullptr, 0), DS_OK);
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    uint8_t other[8];
    // The three refused unlocks must leave the lock in place, since the correct one after them
    // still succeeds. Only then is there nothing left to unlock.
    EXPECT_EQ(b->Unlock(other, 4, p2, 4), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(p1, 5, p2, 4), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(p1, 4, p2, 5), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(p1, 4, p2, 4), DS_OK);
    EXPECT_EQ(b->Unlock(p1, 4, p2, 4), DSERR_INVALIDCALL);
    // Locks past the buffer.
    EXPECT_EQ(b->Lock(size, 1, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(b->Lock(0, size + 1, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // With DSBLOCK_ENTIREBUFFER the byte count is ignored, so the 0 refused just above is accepted
    // here. The lock still starts at offset 5 and wraps, giving 11 and 5 bytes.
    ASSERT_EQ(b->Lock(5, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1 + n2, size);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(m_primary->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL);
}

TEST_F(cDSoundTest, VolumeClampsAndFrequencyChecksItsRange)
{
    Start();
    IDirectSoundBuffer* b = Buffer(DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY, 64);
    // A volume out of range is not an error: the call succeeds and the value is pulled to the
    // nearer end, -10000 or 0.
    const struct
    {
        LONG set, read;
    } volumes[] = {{-20000, -10000}, {-10000, -10000}, {-300, -300}, {0, 0}, {500, 0}};
    for (const auto& v : volumes)
    {
        ASSERT_EQ(b->SetVolume(v.set), DS_OK);
        // 1 lies outside the volume range, so a GetVolume that wrote nothing would not pass.
        LONG got = 1;
        ASSERT_EQ(b->GetVolume(&got), DS_OK);
        EXPECT_EQ(got, v.read) << v.set;
    }
    // Unlike volume, a frequency out of range is refused, not clamped. 99 and 200001 lie one step
    // outside the two ends.
    EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(200001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(11025), DS_OK);
    // Restores the rate of the format the buffer was created with, undoing the 11025 set before.
    EXPECT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    EXPECT_EQ(dssim::Frequency(b), 22050u);
    IDirectSoundBuffer* plain = Buffer(DSBCAPS_LOCSOFTWARE, 64);
    LONG v;
    // A control that was not asked for at creation is unavailable for reading as well as for
    // setting.
    EXPECT_EQ(plain->SetVolume(-5), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->GetVolume(&v), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(m_primary->SetVolume(-20000), DS_OK);
    EXPECT_EQ(m_primary->GetVolume(&v), DS_OK);
    EXPECT_EQ(v, -10000);
}

TEST_F(cDSoundTest, CreationChecksItsDescription)
{
    Start();
    WAVEFORMATEX bad = Pcm();
    // One channel of 16 bits makes frames of 2 bytes, so 3 contradicts the other fields.
    bad.nBlockAlign = 3;
    WAVEFORMATEX stereo = Pcm(22050, 2);
    const struct
    {
        const char* what;
        DWORD flags, bytes;
        WAVEFORMATEX format;
        HRESULT result;
    } cases[] = {
        {"inconsistent format", DSBCAPS_LOCSOFTWARE, 64, bad, DSERR_BADFORMAT},
        {"stereo 3D", DSBCAPS_CTRL3D, 64, stereo, DSERR_INVALIDPARAM},
        {"both locations", DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCHARDWARE, 64, Pcm(), DSERR_INVALIDPARAM},
        {"3 bytes", 0, 3, Pcm(), DSERR_INVALIDPARAM},
        {"too large", 0, DSBSIZE_MAX + 1, Pcm(), DSERR_INVALIDPARAM},
        {"3D with pan", DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, 64, Pcm(), DSERR_INVALIDPARAM},
    };
    for (const auto& c : cases)
    {
        HRESULT hr;
        EXPECT_EQ(Buffer(c.flags, c.bytes, &hr, c.format), nullptr) << c.what;
        EXPECT_EQ(hr, c.result) << c.what;
    }
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* again = nullptr;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &again, nullptr), DS_OK);
    EXPECT_EQ(again, m_primary);   // one primary buffer, counted
    again->Release();
    // A size that is not the structure's own is refused. The pointer still holds the primary
    // buffer from before, so the null check shows that a failed creation clears it.
    desc.dwSize = 12;
    EXPECT_EQ(m_ds->CreateSoundBuffer(&desc, &again, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(again, nullptr);
}

TEST_F(cDSoundTest, NotificationsAreSetWhileStoppedAndSignalAtTheStop)
{
    Start();
    IDirectSoundBuffer* b = Buffer(DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLPOSITIONNOTIFY, 441 * 2);   // 20 ms
    IDirectSoundNotify* notify = Query<IDirectSoundNotify>(b, IID_IDirectSoundNotify);
    // Manual-reset events stay signalled until reset, so the zero-length waits below can test them
    // without using them up.
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr), mid = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Valid offsets end at 881; 882 is the buffer's size and already past it.
    DSBPOSITIONNOTIFY past = {882, mid};
    EXPECT_EQ(notify->SetNotificationPositions(1, &past), DSERR_INVALIDPARAM);
    DSBPOSITIONNOTIFY none = {0, nullptr};
    EXPECT_EQ(notify->SetNotificationPositions(1, &none), DSERR_INVALIDPARAM);
    const DSBPOSITIONNOTIFY positions[2] = {{DSBPN_OFFSETSTOP, stop}, {440, mid}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(notify->SetNotificationPositions(2, positions), DSERR_INVALIDCALL);
    dssim::AdvanceSoundTime(9);   // 198 frames: 396 bytes
    EXPECT_EQ(WaitForSingleObject(mid, 0), WAIT_TIMEOUT);
    // Ten milliseconds are 220 whole frames, so the cursor reaches byte 440, exactly the position
    // asked for.
    dssim::AdvanceSoundTime(1);
    EXPECT_EQ(WaitForSingleObject(mid, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
    dssim::AdvanceSoundTime(100);   // plays out: the stop position signals
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
    // Cleared by hand so that the next wait proves a new signal: the stop position answers to an
    // explicit Stop() as well as to playing out.
    ResetEvent(stop);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
    IDirectSoundNotify* none2 = nullptr;
    // The interface is offered only by buffers created with DSBCAPS_CTRLPOSITIONNOTIFY.
    EXPECT_EQ(Buffer(DSBCAPS_LOCSOFTWARE, 64)->QueryInterface(IID_IDirectSoundNotify,
                                                              reinterpret_cast<void**>(&none2)),
              E_NOINTERFACE);
    CloseHandle(stop);
    CloseHandle(mid);
}

TEST_F(cDSoundTest, EaxSingleFieldsWaitForTheCommitWhenDeferred)
{
    Start();
    IKsPropertySet* props = Query<IKsPropertySet>(Buffer(kStatic, 64), IID_IKsPropertySet);
    const struct
    {
        ULONG id;
        // Each property id is paired with the place of its four bytes in the 72-byte block, so a
        // value set singly can be found again in the whole.
        size_t offset;
    } fields[] = {{7, 8}, {9, 16}, {11, 24}, {15, 40}};
    for (const auto& f : fields)
    {
        SCOPED_TRACE(f.id);
        // The value differs from field to field, -1241 for id 7 and -1243 for id 9, so one written
        // to the wrong place is noticed.
        int32_t before = 0, value = -1234 - int32_t(f.id), got = 0;
        ULONG n = 0;
        ASSERT_EQ(props->Get(DSPROPSETID_EAX30_BufferProperties, f.id, nullptr, 0, &before, 4, &n), DS_OK);
        ASSERT_EQ(props->Set(DSPROPSETID_EAX30_BufferProperties, f.id | DSPROPERTY_EAXBUFFER_DEFERRED, nullptr, 0,
                             &value, 4),
                  DS_OK);
        ASSERT_EQ(props->Get(DSPROPSETID_EAX30_BufferProperties, f.id, nullptr, 0, &got, 4, &n), DS_OK);
        EXPECT_EQ(got, before);
        // Sets no value of its own. Being sent without the deferred flag, it commits what is
        // pending, here the buffer's field although it goes to the listener set.
        ASSERT_EQ(props->Set(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_NONE, nullptr, 0, nullptr,
                             0),
                  DS_OK);
        uint8_t block[72];
        ASSERT_EQ(props->Get(DSPROPSETID_EAX30_BufferProperties, 1, nullptr, 0, block, 72, &n), DS_OK);
        memcpy(&got, block + f.offset, 4);
        EXPECT_EQ(got, value);
    }
    uint8_t small[8];
    ULONG n = 99;
    // Eight bytes cannot hold the 72-byte block. The call fails without a partial copy being
    // reported: the count goes from 99 to 0.
    EXPECT_EQ(props->Get(DSPROPSETID_EAX30_BufferProperties, 1, nullptr, 0, small, 8, &n), DSERR_INVALIDPARAM);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(props->Set(DSPROPSETID_EAX30_ListenerProperties, 1, nullptr, 0, small, 8), DSERR_INVALIDPARAM);
    EXPECT_EQ(props->Set(DSPROPSETID_EAX30_BufferProperties, 2, nullptr, 0, small, 4), E_NOTIMPL);
}

// A stream worker refills its ring (Lock, write, Unlock, cursor reads)
// while the host makes, plays and releases other buffers and moves the
// clock: the front end's one lock keeps both sides consistent.
struct tRefill
{
    IDirectSoundBuffer* ring;
    HANDLE stop;
    // Atomic because the worker raises it while the host polls it.
    std::atomic<int> refills{0};
};

DWORD Refiller(void* parameter)
{
    tRefill* r = static_cast<tRefill*>(parameter);
    // A wait of zero length only looks at the event, so the loop never sleeps and presses on the
    // lock as hard as it can.
    while (WaitForSingleObject(r->stop, 0) == WAIT_TIMEOUT)
    {
        DWORD play = 0, write = 0;
        r->ring->GetCurrentPosition(&play, &write);
        void *p1, *p2;
        DWORD n1, n2;
        // Starts at the write cursor, so the 512 bytes may wrap and p2 may be null or not. A
        // refused lock is simply tried again in the next round.
        if (r->ring->Lock(write, 512, &p1, &n1, &p2, &n2, 0) == DS_OK)
        {
            const int fill = r->refills.load() & 0xFF;
            memset(p1, fill, n1);
            if (p2)
                memset(p2, fill, n2);
            r->ring->Unlock(p1, n1, p2, n2);
            r->refills++;
        }
    }
    return 0;
}

TEST_F(cDSoundTest, AStreamWorkerAndTheHostCallAtTheSameTime)
{
    Start();
    tRefill r;
    r.ring = Buffer(DSBCAPS_LOCSOFTWARE | DSBCAPS_GETCURRENTPOSITION2, 4096);
    // Manual reset, so the stop request stays visible until the worker next looks.
    r.stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(r.ring->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    HANDLE worker = CreateThread(nullptr, 0, Refiller, &r, 0, nullptr);
    for (int i = 0; i < 300; i++)
    {
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        // Alternates between hardware and software. Each buffer is released before the next is
        // made, so 150 hardware creations succeed on a device with 40 to give, as long as every
        // release is counted.
        desc.dwFlags = kStatic | (i % 2 ? DSBCAPS_LOCHARDWARE : DSBCAPS_LOCSOFTWARE);
        desc.dwBufferBytes = 256;
        WAVEFORMATEX format = Pcm();
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* b = nullptr;
        ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
        b->Play(0, 0, 0);
        // 256 bytes last nearly 6 ms, so after 3 ms the buffer is released while it is still
        // playing.
        dssim::AdvanceSoundTime(3);
        b->Release();
    }
    // On a loaded machine the worker may not have run yet: give it time to
    // refill once before it is told to stop.
    for (int waited = 0; waited < 10000 && r.refills.load() == 0; waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SetEvent(r.stop);
    // The worker uses r, which lives on this stack, so it must have ended before the handles are
    // closed and the test returns.
    ASSERT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    CloseHandle(worker);
    CloseHandle(r.stop);
    EXPECT_GT(r.refills, 0);
}

}   // namespace
