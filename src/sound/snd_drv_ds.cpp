// The DirectSound driver's life: construction, device start-up with the
// EAX probe and the codec search, teardown, the console report, the
// playing list and the result names.
#include "sound/snd_drv_ds.h"

#include <cstdio>
#include <cstring>

#include "app/console.h"
#include "app/console_func.h"
#include "app/console_slot.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "platform/dsound/sim_config.h"
#include "platform/msacm.h"
#include "platform/win_sync.h"

// The destructor clears this pointer when it still names the driver being destroyed.
cSndDrvDS* g_pSndDrvDS = nullptr;
int g_nSoundMemory = 0;
// In bytes: 8388608 / 1048576 = 8, which Report prints as 8.00.
int g_nSoundMemoryLimit = 8388608;
int g_nPlayingChannels = 0;

// The EAX 3.0 listener block the driver starts with.
EAXLISTENERPROPERTIES cSndDrvDS::DefaultListenerBlock()
{
    // Levels in this block are in hundredths of a decibel, so an lRoom of -1000 is -10 dB, and
    // times are in seconds. Fields not set below stay zero from the initialiser.
    EAXLISTENERPROPERTIES b = {};
    b.ulEnvironment = 0;
    b.flEnvironmentSize = 7.5f;
    b.flEnvironmentDiffusion = 1.0f;
    b.lRoom = -1000;
    b.lRoomHF = -100;
    b.lRoomLF = 0;
    b.flDecayTime = 1.49f;
    b.flDecayHFRatio = 0.83f;
    b.flDecayLFRatio = 1.0f;
    b.lReflections = -2602;
    b.flReflectionsDelay = 0.007f;
    b.lReverb = 200;
    b.flReverbDelay = 0.011f;
    b.flEchoTime = 0.25f;
    b.flEchoDepth = 0.0f;
    b.flModulationTime = 0.25f;
    b.flModulationDepth = 0.0f;
    b.flAirAbsorptionHF = -5.0f;
    b.flHFReference = 5000.0f;
    b.flLFReference = 250.0f;
    b.flRoomRolloffFactor = 0.0f;
    b.ulFlags = 0x3F;
    return b;
}

namespace {

// The codec search's answer: the Microsoft ADPCM codec's driver id.
BOOL FindAdpcmCodec(HACMDRIVERID driver, DWORD_PTR instance, DWORD support)
{
    // Returning TRUE asks the compression manager for the next driver, so a driver without support
    // flags, or one whose details can't be read, is merely passed over.
    if (!support)
        return TRUE;
    ACMDRIVERDETAILS details;
    memset(&details, 0, sizeof(details));
    // The compression manager requires the structure size to be filled in before the call.
    details.cbStruct = sizeof(details);
    if (acmDriverDetails(driver, &details, 0) != MMSYSERR_NOERROR)
        return TRUE;
    if (details.fccType == ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC && details.wMid == 1 && details.wPid == 33)
    {
        *reinterpret_cast<HACMDRIVERID*>(instance) = driver;
        // FALSE stops the enumeration, so the first match is kept. The id went through instance
        // into the local variable of FindCodec.
        return FALSE;
    }
    return TRUE;
}

// The DirectSound stand-in's and the compression manager's own messages
// (refused arguments, bad blocks) go to the DS channel; any thread may send.
void PlatformMessage(const char* line)
{
    // The line is passed as an argument rather than as the format, so a percent sign inside it is
    // printed as it stands.
    cDebugSystem::SendToLog(CH_DS, "%s", line);
}

// The destructor removes console slots by this list, so it must hold the same names that the
// constructor registers. A name left out would leave its slot behind after the driver is gone.
const char* const s_consoleNames[] = {"snd_memory", "snd_playingchannels", "snd_apiReport", "snd_debug_playing",
                                      "snd_debug_playing_refresh"};
}   // namespace

// A new sample has no wave and no channel: -1 lies below every table index.
cSndDrvDS::cSample::cSample()
    : m_nWave(-1),
      m_nPriority(120),
      m_nGain(0),
      m_nOcclusionAtt(0),
      m_p3d(nullptr),
      m_nChannel(-1),
      m_fStart(0.0f),
      m_fPitch(1.0f),
      m_fLength(0.0f),
      m_nFlags(0),
      m_szName(nullptr)
{
    // The whole block is zeroed first, so only the properties whose neutral or starting value is
    // not zero need a line below.
    memset(&m_eax, 0, sizeof(m_eax));
    m_eax.flOcclusionLFRatio = 0.25f;
    m_eax.flOcclusionRoomRatio = 1.5f;
    m_eax.flOcclusionDirectRatio = 1.0f;
    m_eax.flExclusionLFRatio = 1.0f;
    m_eax.flAirAbsorptionFactor = 1.0f;
    m_eax.ulFlags = 7;
}

cSndDrvDS::cSample::~cSample()
{
    // Only a streamed sample frees its name here. For other samples the pointer is left alone, so
    // SF_STREAMED must not change while the sample holds a name.
    if (m_nFlags & SF_STREAMED)
        FreeBlock(m_szName);
    if (m_p3d)
        FreeBlock(m_p3d);
}

// With m_nSound at -1 the channel counts as unbound, and both Report and the playing list skip it.
cSndDrvDS::cChannel::cChannel()
    : m_nSound(-1), m_pBuffer(nullptr), m_p3d(nullptr), m_pProperties(nullptr), m_pStream(nullptr), m_bVolumeChanged(0)
{
}

cSndDrvDS::cChannel::~cChannel()
{
    // The stream is ended first, while the channel still holds its buffer and interfaces. Each
    // interface pointer then gives up its own COM reference.
    if (m_pStream)
        EndStream(this);
    if (m_pBuffer)
        m_pBuffer->Release();
    if (m_p3d)
        m_p3d->Release();
    if (m_pProperties)
        m_pProperties->Release();
}

cSndDrvDS::cWave::cWave() : m_pData(nullptr), m_nBytes(0), m_pFormat(nullptr), m_szName(nullptr), m_nRefs(0), m_fLength(0.0f)
{
}

// The wave owns its sample data, its format block and its name, and all three go with it.
cSndDrvDS::cWave::~cWave()
{
    FreeBlock(m_pData);
    FreeBlock(m_pFormat);
    FreeBlock(m_szName);
}

// Prepares tables, default reverb values, message routing and console entries only. No sound
// device is opened until Init, so the interface pointers stay null and the destructor can run on a
// driver that was never started.
cSndDrvDS::cSndDrvDS()
    : m_nDefiningPreset(-1),
      m_nEnvironment(-1),
      m_fMorphStart(0.0f),
      m_bMorphing(0),
      m_fClock(0.0f),
      m_pDS(nullptr),
      m_pPrimary(nullptr),
      m_pListener(nullptr),
      m_pEaxProperties(nullptr),
      m_pEaxProbe(nullptr),
      m_hWnd(nullptr),
      m_nStartVolume(0),
      m_nMasterVolume(0),
      m_bHardware(0),
      m_bEaxAvailable(0),
      m_bEaxInUse(0),
      m_bEnvMorphing(0),
      m_hCodecId(nullptr),
      m_hCodec(nullptr),
      m_nSounds(0),
      m_szPlaying(nullptr),
      m_hSemaphore(nullptr)
{
    GUARD_BEGIN("cSndDrvDS::cSndDrvDS");
    // A provisional channel table; Init sizes it again once the device has reported its hardware
    // buffers.
    m_channels.Init(START_CHANNELS);
    m_sounds.Init(MAX_SOUNDS);
    m_waves.Init(MAX_WAVES);
    m_presets.Init(MAX_PRESETS);
    m_listenerBlock = DefaultListenerBlock();
    // The morph start begins equal to the current listener block, so the two do not differ before
    // a first change of environment.
    m_morphStart = m_listenerBlock;
    memset(&m_listener, 0, sizeof(m_listener));
    // Both libraries report through the same function, and the destructor resets both callbacks to
    // null.
    dssim::SetMessageCallback(PlatformMessage);
    AcmSetMessageCallback(PlatformMessage);
    // The driver also works without a console; the variables and commands are then simply not
    // registered.
    if (console)
    {
        console->AddVar(SLOT_READONLY, "snd_memory", CVAR_INT, nullptr, &g_nSoundMemory, "-100000000", "100000000");
        console->AddVar(SLOT_READONLY, "snd_playingchannels", CVAR_INT, nullptr, &g_nPlayingChannels, "0", "65536");
        console->AddMemberFunc("snd_apiReport", this, ConsoleMethod(&cSndDrvDS::Report), -1);
        // This variable has no storage behind it. Its text is set by RefreshPlayingChannelsList
        // through the slot.
        console->AddVar(SLOT_READONLY, "snd_debug_playing", CVAR_STRING, nullptr, nullptr, nullptr, nullptr);
        console->AddMemberFunc("snd_debug_playing_refresh", this, ConsoleMethod(&cSndDrvDS::RefreshPlayingChannelsList),
                               -1);
    }
    GUARD_END;
}

cSndDrvDS::~cSndDrvDS()
{
    GUARD_BEGIN("cSndDrvDS::~cSndDrvDS");
    // Sounds go first, while the device and its interfaces still exist.
    ReleaseAllSounds();
    // The command slots hold this object's address, so they must be gone before the object is, or
    // a console command would call into freed memory.
    if (console)
        for (const char* name : s_consoleNames)
            console->RemoveSlot(name);
    FreeBlock(m_szPlaying);
    m_szPlaying = nullptr;
    // Each preset is owned by the table; clearing its entry after deletion leaves no dangling
    // pointer there.
    for (int i = m_presets.GetSize() - 1; i >= 0; --i)
    {
        if (m_presets[i])
            sdelete(m_presets[i]);
        m_presets[i] = nullptr;
    }
    if (m_pListener)
        m_pListener->Release();
    m_pListener = nullptr;
    if (m_pPrimary)
    {
        // Puts back the volume that UseDevice read at start-up. This has to happen before the
        // release, while the interface is still held.
        m_pPrimary->SetVolume(m_nStartVolume);
        m_pPrimary->Release();
    }
    m_pPrimary = nullptr;
    if (m_pEaxProperties)
        m_pEaxProperties->Release();
    m_pEaxProperties = nullptr;
    if (m_pEaxProbe)
        m_pEaxProbe->Release();
    m_pEaxProbe = nullptr;
    // The device is released after the listener, the primary buffer and the EAX objects that were
    // obtained through it.
    if (m_pDS)
        m_pDS->Release();
    m_pDS = nullptr;
    // The global is cleared only if it points here, so destroying one driver does not unhook
    // another that has taken its place.
    if (g_pSndDrvDS == this)
        g_pSndDrvDS = nullptr;
    dssim::SetMessageCallback(nullptr);
    AcmSetMessageCallback(nullptr);
    if (m_hSemaphore)
        CloseHandle(m_hSemaphore);
    m_hSemaphore = nullptr;
    if (m_hCodec)
        acmDriverClose(static_cast<HACMDRIVER>(m_hCodec), 0);
    m_hCodec = nullptr;
    GUARD_END;
}

// Opens the device, then chooses the channel count from what the hardware reports. Returns 0
// without touching the channel table or creating the semaphore when the device can't be opened.
int cSndDrvDS::Init(HWND window)
{
    GUARD_BEGIN("cSndDrvDS::Init");
    // Stored before UseDevice runs, because the cooperative level is set for this window.
    m_hWnd = window;
    if (!UseDevice())
        return 0;
    DSCAPS caps;
    memset(&caps, 0, sizeof(caps));
    // DirectSound requires dwSize to be set before GetCaps. Since the structure is zeroed first, a
    // failed call leaves zero free buffers and leads to the software count below.
    caps.dwSize = sizeof(caps);
    m_pDS->GetCaps(&caps);
    const int free3d = int(caps.dwFreeHw3DAllBuffers);
    // The default for a device without free 3D hardware buffers. Otherwise the reported number is
    // capped: 64 free buffers give 24 channels with EAX and 16 without, while 8 free buffers give
    // 8 either way.
    int count = 16;
    if (free3d > 0)
    {
        m_bHardware = 1;
        // m_bEaxAvailable is final by now, since UseDevice has already run the EAX probe, which
        // may clear it.
        const int cap = m_bEaxAvailable ? 24 : 16;
        count = free3d < cap ? free3d : cap;
    }
    else
        m_bHardware = 0;
    cDebugSystem::SendToLog(CH_DS, "Num of hardware channels (reported): %d used:\n", free3d);
    m_channels.Init(count);
    // With an initial and maximum count of 1 the semaphore admits one holder at a time and starts
    // out free.
    m_hSemaphore = CreateSemaphore(nullptr, 1, 1, nullptr);
    return 1;
    GUARD_END;
}

// Creates the device object, preferring the EAX class and falling back to plain DirectSound, then
// sets up the primary buffer, the 3D listener, the EAX probe and the codec. Returns 1 on success.
// A device that is already open makes the call return 0 and stay as it is.
int cSndDrvDS::UseDevice()
{
    GUARD_BEGIN("cSndDrvDS::UseDevice");
    if (m_pDS)
        return 0;
    // The EAX class first: with it the device offers the reverb property sets.
    if (SUCCEEDED(CoCreateInstance(CLSID_EAXDirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                                   reinterpret_cast<void**>(&m_pDS))))
    {
        // An object made through CoCreateInstance must be initialised before any other use; null
        // selects the default playback device.
        if (SUCCEEDED(m_pDS->Initialize(nullptr)))
        {
            m_bEaxAvailable = 1;
            cDebugSystem::SendToLog(CH_DS, "Successfully initialized Direct Sound with EAX support\n");
        }
        else
        {
            // The EAX object exists but can't be used. Releasing it and clearing the pointer is
            // what makes the fallback below run.
            m_pDS->Release();
            m_pDS = nullptr;
        }
    }
    else
        m_pDS = nullptr;
    if (!m_pDS)
    {
        if (FAILED(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                                    reinterpret_cast<void**>(&m_pDS))))
        {
            // The pointer is reset on failure because the destructor and the test at the top of
            // this method both judge the device by it.
            m_pDS = nullptr;
            cDebugSystem::SendToLog(CH_DS, "Could not initialize Direct Sound: dsound.dll exists ?\n");
            return 0;
        }
        if (FAILED(m_pDS->Initialize(nullptr)))
        {
            cDebugSystem::SendToLog(CH_DS, "Could not initialize DS primary device\n");
            m_pDS->Release();
            m_pDS = nullptr;
            return 0;
        }
    }
    // Set before any buffer is created, as DirectSound expects. Priority level lets the
    // application control the primary buffer's format.
    if (FAILED(m_pDS->SetCooperativeLevel(m_hWnd, DSSCL_PRIORITY)))
    {
        cDebugSystem::SendToLog(CH_DS, "Could not set the cooperative level\n");
        m_pDS->Release();
        m_pDS = nullptr;
        return 0;
    }
    DSBUFFERDESC desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    // CTRL3D is needed to obtain the listener from this buffer, and CTRLVOLUME to read and restore
    // its volume. A primary buffer takes no size and no format in its description, so those fields
    // stay zero.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    if (FAILED(m_pDS->CreateSoundBuffer(&desc, &m_pPrimary, nullptr)))
    {
        m_pPrimary = nullptr;
        cDebugSystem::SendToLog(CH_DS, "Could not create primary sound buffer\n");
        return 0;
    }
    // Kept in m_nStartVolume so that the destructor can restore it; the master volume starts from
    // the same value.
    m_pPrimary->GetVolume(&m_nStartVolume);
    m_nMasterVolume = m_nStartVolume;
    // A primary buffer can only be played looping. Keeping it running holds the mixer active even
    // while no sound plays.
    m_pPrimary->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(m_pPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&m_pListener))))
    {
        m_pListener = nullptr;
        cDebugSystem::SendToLog(CH_DS, "Could not create 3d Listener\n");
        return 0;
    }
    // Worth probing only when the EAX class was opened. The probe can still withdraw
    // m_bEaxAvailable, but it does not make start-up fail.
    if (m_bEaxAvailable)
        CheckEaxSupport();
    // A missing codec is no error for the device: the handles stay null and the method still
    // returns 1.
    FindCodec();
    return 1;
    GUARD_END;
}

// Tests EAX 3.0 in practice: it creates a small 3D buffer, gets its property set interface, makes
// an empty listener call and asks for access to the buffer properties. A failure at any step
// clears m_bEaxAvailable.
void cSndDrvDS::CheckEaxSupport()
{
    GUARD_BEGIN("cSndDrvDS::CheckEaxSupport");
    bool ok = false;
    try
    {
        WAVEFORMATEX format;
        memset(&format, 0, sizeof(format));
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = 22050;
        format.wBitsPerSample = 16;
        // Derived from the fields above: 1 channel of 16 bits is 2 bytes per sample, and 22050
        // samples of 2 bytes are 44100 bytes per second.
        format.nBlockAlign = 2;
        format.nAvgBytesPerSec = 44100;
        DSBUFFERDESC desc;
        memset(&desc, 0, sizeof(desc));
        desc.dwSize = sizeof(desc);
        // The EAX property sets are reached through a 3D secondary buffer, hence CTRL3D.
        desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRL3D;
        // 64 bytes hold 32 samples. The buffer is not played here, so it needs no more than a
        // token size.
        desc.dwBufferBytes = 64;
        desc.lpwfxFormat = &format;
        HRESULT hr = m_pDS->CreateSoundBuffer(&desc, &m_pEaxProbe, nullptr);
        if (SUCCEEDED(hr))
            hr = m_pEaxProbe->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&m_pEaxProperties));
        // hr holds the result of whichever step ran last, so this catches both a failed buffer and
        // a failed interface query.
        if (FAILED(hr))
        {
            m_pEaxProperties = nullptr;
            cDebugSystem::SendToLog(CH_DS, "Could not create a sound buffer - %s\n", GetErrorString(hr));
        }
        else if (SUCCEEDED(m_pEaxProperties->Set(DSPROPSETID_EAX30_ListenerProperties, DSPROPERTY_EAXLISTENER_NONE,
                                                 nullptr, 0, nullptr, 0)))
        {
            // Both bits are required: a device that lets the buffer properties be set but not
            // read, or the reverse, does not count as supporting EAX.
            ULONG support = 0;
            ok = SUCCEEDED(m_pEaxProperties->QuerySupport(DSPROPSETID_EAX30_BufferProperties,
                                                          DSPROPERTY_EAXBUFFER_ALLPARAMETERS, &support)) &&
                 (support & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)) ==
                     (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
        }
    }
    catch (...)
    {
        // An exception during the probe is taken as missing EAX and does not reach UseDevice.
        ok = false;
    }
    if (!ok)
    {
        cDebugSystem::SendToLog(CH_DS, "Cannot set a EAX property. Ignoring EAX properties\n");
        // Only the flag changes. The probe buffer and any property interface already obtained are
        // kept until the destructor releases them.
        m_bEaxAvailable = 0;
    }
    GUARD_END;
}

void cSndDrvDS::FindCodec()
{
    GUARD_BEGIN("cSndDrvDS::FindCodec");
    HACMDRIVERID id = nullptr;
    // The search runs synchronously, so passing the address of a local is fine. NOLOCAL limits it
    // to global drivers, and id stays null when none matches.
    acmDriverEnum(FindAdpcmCodec, reinterpret_cast<DWORD_PTR>(&id), ACM_DRIVERENUMF_NOLOCAL);
    m_hCodecId = id;
    if (id)
    {
        HACMDRIVER opened = nullptr;
        // m_hCodec is set only after a successful open, so the destructor closes nothing that was
        // not opened. The id is kept even if opening fails.
        if (acmDriverOpen(&opened, id, 0) == MMSYSERR_NOERROR)
            m_hCodec = opened;
    }
    GUARD_END;
}

// Holds the probe's verdict, so it means something only after Init.
int cSndDrvDS::HasExtensions()
{
    return m_bEaxAvailable;
}

// Records the choice without any device call. The first parameter is ignored, and the second
// decides whether environments morph.
void cSndDrvDS::UseExtensions(int, int morphing)
{
    GUARD_BEGIN("cSndDrvDS::UseExtensions");
    m_bEaxInUse = 1;
    m_bEnvMorphing = morphing;
    cDebugSystem::SendToLog(CH_DS, "Using EAX\n");
    GUARD_END;
}

cSndDrvDS::cSample* cSndDrvDS::SoundAt(int sound)
{
    // Only the low 16 bits select the slot: 0x20005 leads to slot 5. The cast also rules out a
    // negative index, so one upper bound test is enough.
    const int slot = int(static_cast<uint16_t>(sound));
    return slot < m_sounds.GetSize() ? m_sounds[slot] : nullptr;
}

cSndDrvDS::cChannel* cSndDrvDS::LiveChannel(int channel)
{
    const int slot = int(static_cast<uint16_t>(channel));
    if (slot >= m_channels.GetSize())
        return nullptr;
    cChannel* c = m_channels[slot];
    // A channel that exists but has no buffer is answered with null as well, so callers can use
    // m_pBuffer of the result directly.
    return c && c->m_pBuffer ? c : nullptr;
}

// Logs every sound, then each channel bound to an existing sound, then the totals. It changes
// nothing in the driver.
void cSndDrvDS::Report()
{
    GUARD_BEGIN("cSndDrvDS::Report");
    cDebugSystem::SendToLog(0, "%39s|\n", "");
    cDebugSystem::SendToLog(0,
                            "/------------------------------ Begin DS Report ------------------------------\\\n");
    int sounds = 0;
    for (int i = 0; i < m_sounds.GetSize(); ++i)
    {
        cSample* s = m_sounds[i];
        if (!s)
            continue;
        ++sounds;
        // Names may be null, and a null must not reach a %s conversion.
        const char* name = s->m_szName ? s->m_szName : "";
        if (s->m_nFlags & SF_STREAMED)
            cDebugSystem::SendToLog(0, "%d: streaming%s: %s\n", i, (s->m_nFlags & SF_PRECACHE) ? " Precache" : "",
                                    name);
        else
            cDebugSystem::SendToLog(0, "%d: %s%s\n", i, (s->m_nFlags & SF_PRECACHE) ? "Precache " : "", name);
    }
    int used = 0;
    for (int i = 0; i < m_channels.GetSize(); ++i)
    {
        cChannel* c = m_channels[i];
        // The sign must be tested before SoundAt, which would cut -1 down to 65535 and look that
        // slot up.
        cSample* s = c && c->m_nSound >= 0 ? SoundAt(c->m_nSound) : nullptr;
        if (!s)
            continue;
        // Counts bound channels, whether or not their buffers are playing at the moment.
        ++used;
        cDebugSystem::SendToLog(0, "channel %d: '%s' prio %d\n", i, s->m_szName ? s->m_szName : "", s->m_nPriority);
    }
    int waves = 0;
    for (int i = 0; i < m_waves.GetSize(); ++i)
        waves += m_waves[i] != nullptr;
    cDebugSystem::SendToLog(0, "nSounds: %d; nWaves: %d; used mem: %.2f/%.2f; channels: %d\n", sounds, waves,
                            double(g_nSoundMemory) / 1048576.0, double(g_nSoundMemoryLimit) / 1048576.0, used);
    cDebugSystem::SendToLog(0,
                            "\\------------------------------- End DS Report -------------------------------/\n");
    GUARD_END;
}

// Builds a text with one sound name per line in two passes: the first measures, the second writes.
// The first counts every bound channel and the second only those playing, so the measured size is
// an upper limit.
void cSndDrvDS::RefreshPlayingChannelsList()
{
    GUARD_BEGIN("cSndDrvDS::RefreshPlayingChannelsList");
    size_t sum = 0;
    for (int i = 0; i < m_channels.GetSize(); ++i)
    {
        cChannel* c = m_channels[i];
        cSample* s = c && c->m_nSound >= 0 ? SoundAt(c->m_nSound) : nullptr;
        // One extra byte for each line break: the names "a" and "bc" need 2 + 3 = 5 bytes, and the
        // block gets 6 with the final NUL.
        if (s)
            sum += strlen(s->m_szName ? s->m_szName : "") + 1;
    }
    // The old text is freed before the early return, so m_szPlaying is null when no channel has a
    // sound.
    FreeBlock(m_szPlaying);
    m_szPlaying = nullptr;
    if (sum == 0)
        return;
    m_szPlaying = static_cast<char*>(cDebugSystem::SafeMalloc(sum + 1));
    size_t at = 0;
    // Makes the text a valid empty string in case channels are bound but none is playing.
    m_szPlaying[0] = 0;
    for (int i = 0; i < m_channels.GetSize(); ++i)
    {
        cChannel* c = m_channels[i];
        cSample* s = c && c->m_nSound >= 0 ? SoundAt(c->m_nSound) : nullptr;
        DWORD status = 0;
        // The order matters: the sound and buffer are tested before GetStatus is called, and the
        // status is read only if that call succeeded.
        if (!s || !c->m_pBuffer || FAILED(c->m_pBuffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING))
            continue;
        // The limit shrinks by what is already written, and each name starts on the NUL of the one
        // before it.
        const int n = snprintf(m_szPlaying + at, sum + 1 - at, "%s\n", s->m_szName ? s->m_szName : "");
        if (n > 0)
            at += size_t(n);
    }
    if (cConsoleSlot* slot = console ? console->FindSlot("snd_debug_playing") : nullptr)
        slot->SetString(m_szPlaying);
    GUARD_END;
}

// Finds the name by a linear search and returns a static string, so the caller must not free it.
// The result is never null.
const char* cSndDrvDS::GetErrorString(HRESULT result)
{
    static const struct
    {
        uint32_t code;
        const char* name;
    } names[] = {
        {0x00000000, "DS_OK"},
        {0x0878000A, "DS_NO_VIRTUALIZATION"},
        {0x80004001, "DSERR_UNSUPPORTED"},
        {0x80004002, "DSERR_NOINTERFACE"},
        {0x80004005, "DSERR_GENERIC"},
        {0x80040110, "DSERR_NOAGGREGATION"},
        {0x800401F0, "CO_E_NOTINITIALIZED"},
        {0x80070005, "DSERR_ACCESSDENIED"},
        {0x8007000E, "DSERR_OUTOFMEMORY"},
        {0x80070057, "DSERR_INVALIDPARAM"},
        {0x8878000A, "DSERR_ALLOCATED"},
        {0x8878001E, "DSERR_CONTROLUNAVAIL"},
        {0x88780032, "DSERR_INVALIDCALL"},
        {0x88780046, "DSERR_PRIOLEVELNEEDED"},
        {0x88780064, "DSERR_BADFORMAT"},
        {0x88780078, "DSERR_NODRIVER"},
        {0x88780082, "DSERR_ALREADYINITIALIZED"},
        {0x88780096, "DSERR_BUFFERLOST"},
        {0x887800A0, "DSERR_OTHERAPPHASPRIO"},
        {0x887800AA, "DSERR_UNINITIALIZED"},
        {0x887800B4, "DSERR_BUFFERTOOSMALL"},
        {0x887800BE, "DSERR_DS8_REQUIRED"},
        {0x88781161, "DSERR_OBJECTNOTFOUND"},
    };
    // The result is compared as unsigned, because HRESULT is signed and failure codes have the top
    // bit set, while the table holds unsigned values.
    for (const auto& n : names)
        if (n.code == static_cast<uint32_t>(result))
            return n.name;
    return "Unknown DS Error";
}
