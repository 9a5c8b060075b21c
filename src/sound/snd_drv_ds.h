#pragma once
// cSndDrvDS: the sound driver that plays through DirectSound (with the EAX
// 3.0 reverb when the device offers it). Sounds, waves and channels are
// integer handles into fixed tables: a handle is a slot index, read as a
// 16-bit unsigned value when the slot is addressed (so -1 is never valid).
//
//   sounds   384  cSample: one playable instance of a wave
//   waves    384  cWave: sample data shared by name, counted by references
//   channels 16..24 (32 until Init) cChannel: one secondary buffer playing one sound
//
// A sound keeps its channel after it stops, so its next Play reuses the
// buffer. Channels are few: an idle channel is taken before a playing one
// is stolen from the least important sound (streamed sounds are never
// robbed). Every message goes to the debug log on channel 11 (DS),
// 10 (SOUND) or 0.
#include <cstdint>

#include "core/debug_system.h"
#include "core/tab.h"
#include "sound/sound_driver.h"

#include <dsound.h>
#include <eax.h>

struct lua_State;

class cSndDrvDS : public cSndDrv
{
public:
    enum
    {
        MAX_SOUNDS = 384,
        MAX_WAVES = 384,
        MAX_PRESETS = 256,
        START_CHANNELS = 32,
    };
    // Flags of a sound.
    enum
    {
        SF_LOST = 0x2,        // lost its channel to a more important sound
        SF_HRTF = 0x4,        // head-related 3D processing asked for
        SF_LOOP = 0x8,
        SF_STREAMED = 0x10,
        SF_PRECACHE = 0x20,   // shown by the report
    };

    // One sound: an instance of a wave with its own level, pitch and 3D data.
    class cSample
    {
    public:
        cSample();
        ~cSample();
        cSample(const cSample&) = delete;
        cSample& operator=(const cSample&) = delete;

        int m_nWave;            // wave slot; -1 for streamed sounds
        int m_nPriority;        // higher is more important
        int m_nGain;            // hundredths of a decibel, -10000..0
        int m_nOcclusionAtt;    // hundredths of a decibel; only while EAX is not in use
        DS3DBUFFER* m_p3d;      // owned; null for a 2D sound
        int m_nChannel;         // -1: none
        float m_fStart;         // start position, 0..1 of the wave
        float m_fPitch;
        float m_fLength;        // seconds
        int m_nFlags;           // SF_
        const char* m_szName;   // the wave's name (an owned copy for a streamed sound)
        EAXBUFFERPROPERTIES m_eax;   // reverb send block
    };

    class cStreamingChannel;

    // One playing buffer.
    class cChannel
    {
    public:
        cChannel();
        // A streamed channel's worker is joined before its stream goes.
        ~cChannel();
        cChannel(const cChannel&) = delete;
        cChannel& operator=(const cChannel&) = delete;

        // One refill of a streamed channel's ring (the caller holds the
        // driver semaphore, or starts the stream): 1, or 0 when the ring
        // could not be written.
        int StreamPiece();

        int m_nSound;   // -1: none
        IDirectSoundBuffer* m_pBuffer;
        IDirectSound3DBuffer* m_p3d;        // 3D sounds only
        IKsPropertySet* m_pProperties;      // 3D sounds only
        cStreamingChannel* m_pStream;       // streamed sounds only (owned)
        int m_bVolumeChanged;
    };

    // Sample data shared by name.
    class cWave
    {
    public:
        cWave();
        ~cWave();
        cWave(const cWave&) = delete;
        cWave& operator=(const cWave&) = delete;

        uint8_t* m_pData;          // the "data" chunk (owned)
        int m_nBytes;
        WAVEFORMATEX* m_pFormat;   // the "fmt " chunk as read, at least 18 bytes (owned)
        char* m_szName;            // the name it was loaded by (owned)
        int m_nRefs;
        float m_fLength;           // seconds
    };

    // A reverb preset: a named EAX 3.0 listener block.
    class cPreset
    {
    public:
        cPreset();
        ~cPreset();
        cPreset(const cPreset&) = delete;
        cPreset& operator=(const cPreset&) = delete;

        char* m_szName;   // owned
        EAXLISTENERPROPERTIES m_block;
        int m_nRefs;
    };

    cSndDrvDS();
    ~cSndDrvDS() override;

    // ---- cSndDrv
    // Starts the device: 1, or 0 (logged) when there is none; a second Init gives 0.
    int Init(HWND window) override;
    int HasExtensions() override;
    // The first argument is not used: EAX in use, morphing as given.
    void UseExtensions(int use, int morphing) override;
    int NewSound(const char* wave, int priority, int use3d, int hrtf) override;
    // A sound read from its MS-ADPCM file while it plays; -1 without the
    // codec, the file or a free slot.
    int NewStreamingSound(const char* wave, int use3d, int hrtf) override;
    // Loads the wave from the open file (by name when file is null) unless
    // a wave of that name is loaded; either way it gains one reference.
    void PrecacheSample(const char* wave, cFile* file) override;
    float GetSampleLength(const char* wave, int use3d) override;
    void ReleaseSample(const char* wave) override;
    void BeginPrecache() override;
    void EndPrecache() override;
    int Play(int sound, int restart) override;
    int Stop(int sound) override;
    // 1 playing, 2 looping (3 for a playing loop), 4 stopped at its end or
    // robbed of its channel; 0 otherwise.
    int SoundState(int sound) override;
    int RefreshSound(float seconds) override;
    void ReleaseSound(int sound) override;
    void ReleaseAllSounds() override;
    int SetDV3(FLS_ENUMS id, const tVect3& v) override;
    int SetDF(FLS_ENUMS id, float v) override;
    int SetIDV3(int sound, FLS_ENUMS id, const tVect3& v) override;
    int Set(int sound, FLS_ENUMS id, float v) override;
    int GetDV3(FLS_ENUMS id, tVect3& v) override;
    int GetDF(FLS_ENUMS id, float& v) override;
    int GetIDV3(int sound, FLS_ENUMS id, tVect3& v) override;
    int Get(int sound, FLS_ENUMS id, float& v) override;
    // Id 29: the listener block of the current preset, through the device
    // (1 and nothing done without EAX, a preset or 112 bytes).
    int Set3(FLS_ENUMS id, void* block, int size) override;
    // Id 29: the device's listener block while EAX is in use.
    int Get3(FLS_ENUMS id, void* block, int size) override;
    // The preset of that name, ignoring case (one more reference); -1 for none.
    int LoadEnvironment(const char* name) override;
    // Finds or makes the preset and copies the 112-byte block into it.
    int LoadEnvironment(const char* name, void* block) override;
    void DeleteEnvironment(int environment) override;
    // Reads a preset script (1, 0 when a preset function fails, -1 when the
    // table is full) / writes every preset as one (0 when it cannot be written).
    int LoadEnvironmentScript(const char* name) override;
    int SaveEnvironmentScript(const char* name) override;
    // Called with each preset-script state just opened (null: nothing), so
    // that a harness can limit what a script may run or take.
    static void (*s_pfnPresetStateOpened)(lua_State* L);
    // The name of a DirectSound result ("Unknown DS Error" for others).
    virtual const char* GetErrorString(HRESULT result);

    // ---- sounds and channels
    int AllocSound();
    int AllocChannel(int sound);
    void ReleaseChannel(int channel);
    int CreatePlayBuffer(int channel, int sound);
    int PlayChannel(int channel, int sound, int restart);
    void Refresh3dSound();
    // The sound's reverb send block to its channel while EAX is in use.
    void PlaySetExtensions(int sound, int channel);
    int SetEnvironment(int sound, int level);
    int SetObstruction(int sound, int level);
    int SetExclusion(int sound, int level);
    int SetOcclusion(int sound, int level);

    // ---- streaming
    // A new stream of the streamed sound on a channel of its own, with its worker.
    int PlayStreaming(int sound, int restart);
    // One refill under the driver semaphore (skipped when it cannot be had); the worker's call.
    void RefreshStreaming(cChannel* channel);
    // Ends a channel's stream: no refill runs after it, the worker is joined
    // and the stream record destroyed.
    static void EndStream(cChannel* channel);

    // ---- reverb presets
    // A new preset in the lowest free slot (the one being defined); -1 when full.
    int NewPreset(const char* name);
    cPreset* PresetAt(int environment);
    // Applies a preset to the listener (or starts a morph to it); the current environment.
    void ApplyEnvironment(int environment);
    // One step of the one-second morph.
    void MorphStep();
    void SendListenerBlock(const EAXLISTENERPROPERTIES& block);
    static EAXLISTENERPROPERTIES DefaultListenerBlock();
    // 1 when every field lies within its validity range.
    static int CheckReverbBlock(const EAXLISTENERPROPERTIES& block);
    // Scales a vector longer than 1 to length 1.
    static void LimitPanVector(tVect3& v);
    // out := the block ratio r of the way from start to finish; 0 when
    // check is set and either end is out of range.
    static int MorphReverbBlocks(const EAXLISTENERPROPERTIES& start, const EAXLISTENERPROPERTIES& finish, float r,
                                 EAXLISTENERPROPERTIES& out, int check);

    // ---- waves
    // Find or load by name; the handle (one more reference) or -1.
    int LoadWave(const char* name);
    // Find by name, or load from the open file in one pass.
    int LoadWave(cFile* file, const char* name);
    void WaveRelease(int wave);
    // The header: the data byte count (0 on failure), the format block
    // (the caller's, freed with SafeFree) and the data's file offset.
    int LoadWaveInfo(const char* name, WAVEFORMATEX** format, int* dataOffset);
    int LoadWaveInfo(cFile* file, WAVEFORMATEX** format, int* dataOffset);
    // Header and data; the blocks are the caller's.
    int LoadWave(const char* name, void** data, WAVEFORMATEX** format);
    int LoadWave(cFile* file, void** data, WAVEFORMATEX** format);
    // The whole file in one pass, data included (a "data" before "fmt " loads).
    int LoadWaveInfo(cFile* file, void** data, WAVEFORMATEX** format);

    // ---- console
    // "snd_apiReport": sounds, channels and memory to channel 0.
    void Report();
    // "snd_debug_playing_refresh": the names of the playing sounds.
    void RefreshPlayingChannelsList();

    // Handle checks: 16-bit slot in range and occupied.
    cSample* SoundAt(int sound);
    // The channel when its slot is occupied and it holds a buffer.
    cChannel* LiveChannel(int channel);
    int ChannelCount() { return m_channels.GetSize(); }
    int SoundCount() const { return m_nSounds; }

    cTab<cChannel*> m_channels;
    cTab<cSample*> m_sounds;
    cTab<cWave*> m_waves;
    cTab<cPreset*> m_presets;
    int m_nDefiningPreset;
    int m_nEnvironment;
    EAXLISTENERPROPERTIES m_morphStart;
    EAXLISTENERPROPERTIES m_listenerBlock;
    float m_fMorphStart;
    int m_bMorphing;
    float m_fClock;
    IDirectSound* m_pDS;
    IDirectSoundBuffer* m_pPrimary;
    IDirectSound3DListener* m_pListener;
    IKsPropertySet* m_pEaxProperties;
    IDirectSoundBuffer* m_pEaxProbe;
    DS3DLISTENER m_listener;
    HWND m_hWnd;
    LONG m_nStartVolume;
    LONG m_nMasterVolume;
    int m_bHardware;
    int m_bEaxAvailable;
    int m_bEaxInUse;
    int m_bEnvMorphing;
    void* m_hCodecId;
    void* m_hCodec;
    int m_nSounds;
    char* m_szPlaying;
    HANDLE m_hSemaphore;

private:
    // The wave of that name (one more reference) or -1, with the lowest free slot.
    int FindWave(const char* name, int* free);
    void WarnMemory(int bytes);
    // A new wave record in slot owning data and format; the slot.
    int KeepWave(int slot, const char* name, void* data, WAVEFORMATEX* format, int bytes);
    int UseDevice();
    void CheckEaxSupport();
    void FindCodec();
    LONG ChannelVolume(const cSample* s) const;
    // A 3D record with the driver's defaults (tracked allocation).
    static DS3DBUFFER* New3dRecord();
};

// The driver alive now (null when none).
extern cSndDrvDS* g_pSndDrvDS;
// Bytes of wave data held ("snd_memory") and the advisory limit.
extern int g_nSoundMemory;
extern int g_nSoundMemoryLimit;
extern int g_nPlayingChannels;

// Frees a block of the tracked allocator; null is quietly nothing.
inline void FreeBlock(const void* block)
{
    if (block)
        cDebugSystem::SafeFree(const_cast<void*>(block));
}

// Two wave names are one when they have the same length and match ignoring
// case, with "\" and "/" alike.
int SameWaveName(const char* a, const char* b);
