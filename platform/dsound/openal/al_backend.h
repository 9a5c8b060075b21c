#pragma once
// The OpenAL Soft backend of the DirectSound stand-in: one device with one
// context. Each secondary buffer is one AL source, playing either one AL
// buffer that holds its whole memory or, for a buffer with notification
// positions, a queue of slices copied from its ring by a pump. Every call
// runs under the front end's lock; the pump of the default device is a
// thread of its own, the loopback device's runs inside its render call.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dsound/front_end.h"

namespace dsoundsim {

// Entry points reached through alcGetProcAddress / alGetProcAddress.
struct tAlEntry
{
    LPALCLOOPBACKOPENDEVICESOFT loopbackOpen = nullptr;
    LPALCISRENDERFORMATSUPPORTEDSOFT formatSupported = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    LPALDEFERUPDATESSOFT defer = nullptr;
    LPALPROCESSUPDATESSOFT process = nullptr;
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGENFILTERS genFilters = nullptr;
    LPALDELETEFILTERS deleteFilters = nullptr;
    LPALFILTERI filteri = nullptr;
    LPALFILTERF filterf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
};

// ---- the EAX 3.0 blocks in EFX terms (eax_reverb.cpp)

// The listener block onto an EAX-reverb effect.
void ApplyListenerReverb(const tAlEntry& al, ALuint effect, const uint8_t* block);
// What the buffer block asks of a source: its direct and send low-pass
// filters and two source factors.
struct tBufferReverb
{
    float directGain, directGainHF;
    float sendGain, sendGainHF;
    float roomRolloff, airAbsorption;
    float outsideGainHF;
};
tBufferReverb BufferReverb(const uint8_t* block);
// A level in hundredths of a decibel as a linear gain.
float LevelGain(float level);

// One slice of a ring in the source's queue.
struct tSlice
{
    ALuint buffer;
    DWORD offset;
    DWORD bytes;
};

struct tVoice
{
    cBuffer* owner = nullptr;
    ALuint source = 0;
    ALuint whole = 0;        // AL buffer of the whole memory
    ALenum format = 0;
    DWORD frame = 1;         // bytes a frame
    DWORD size = 0;          // bytes of whole frames in the buffer (what plays)
    bool is3D = false;
    bool playing = false;
    bool looping = false;
    bool attached = false;   // `whole` is the source's buffer
    bool dirty = true;       // memory changed since `whole` was filled
    DWORD position = 0;      // cursor while stopped; playing whole: last seen
    uint64_t advanced = 0;   // bytes the cursor moved, over every lap
    // As a ring: slices queued from head to tail.
    bool ring = false;
    DWORD slice = 0;
    DWORD head = 0;
    DWORD tail = 0;
    bool tailEnded = false;  // not looping: the buffer's end is queued
    std::deque<tSlice> queued;
    std::vector<ALuint> spare;
    ALuint directFilter = 0, sendFilter = 0;
    // The 3D settings OpenAL has (only what changes is sent again).
    DS3DBUFFER placed = {};
    bool isPlaced = false;
};

// Plays as a ring: it has notification positions on its way (not only at
// a stop), or it is not static, so what is written while it plays is heard.
bool PlaysAsRing(const cBuffer* buffer);

class cOpenALBackend final : public cSoundBackend
{
public:
    explicit cOpenALBackend(bool eaxClass) : m_eaxClass(eaxClass) {}
    ~cOpenALBackend() override;
    // Opens the device and its context; false leaves nothing open.
    bool Open(dssim::eOpenALDevice kind);

    const char* Name() const override { return "openal"; }
    bool Eax() const override { return m_slot != 0; }
    bool FreeVoices(DWORD* all3D, DWORD* free3D, DWORD* allMixing, DWORD* freeMixing) const override;
    HRESULT CreateBuffer(cBuffer* buffer) override;
    void FreeBuffer(cBuffer* buffer) override;
    HRESULT Upload(cBuffer* buffer, DWORD offset, DWORD bytes) override;
    HRESULT Start(cBuffer* buffer, bool looping) override;
    void Stop(cBuffer* buffer) override;
    void SetPosition(cBuffer* buffer, DWORD position) override;
    void SetFrequency(cBuffer* buffer, DWORD frequency) override;
    void SetVolume(cBuffer* buffer, LONG volume) override;
    tCursor Cursor(cBuffer* buffer) override;
    void Set3D(cBuffer* buffer, const DS3DBUFFER& parameters) override;
    void SetListener(const DS3DLISTENER& listener) override;
    void SetMasterVolume(LONG volume) override;
    void BeginBatch() override;
    void EndBatch() override;
    void SetListenerReverb(const uint8_t* block) override;
    void SetBufferReverb(cBuffer* buffer, const uint8_t* block) override;
    uint64_t RenderTimeMs() const override;

    bool Loopback() const { return m_loopback; }
    // Loopback only: frames of stereo float, the pump run between pieces.
    void Render(float* samples, DWORD frames);

private:
    void Current();
    // Reports (once per place) and clears an AL error; DS_OK when none.
    HRESULT Check(const char* what, HRESULT refusal = DSERR_INVALIDCALL);
    tVoice* Find(cBuffer* buffer);
    HRESULT FillWhole(tVoice& v);
    void Detach(tVoice& v);
    // The cursor brought up to date: a ring's played slices taken back and
    // the next ones queued; a whole buffer's offset read.
    void Refresh(tVoice& v);
    void RefreshWhole(tVoice& v);
    void PumpRing(tVoice& v);
    HRESULT QueueRing(tVoice& v);
    void Flush(tVoice& v);
    DWORD RingSlice(const tVoice& v) const;
    // Slices a ring keeps queued: two, and on a device that mixes ahead on
    // its own, enough to outlast two of its updates and two pumps.
    size_t RingDepth(const tVoice& v) const;
    // Every ring pumped, then every buffer's notifications.
    void Pump();
    void PumpThread();
    DWORD RenderPiece() const;
    void ApplyFilters(tVoice& v, const uint8_t* block);
    void Place2D(tVoice& v);

    bool m_eaxClass;
    bool m_loopback = false;
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    tAlEntry m_al;
    ALCint m_monoSources = 0, m_stereoSources = 0;
    DWORD m_aheadMs = 0;   // sound a ring keeps queued beyond its slices (default device)
    ALuint m_effect = 0, m_slot = 0;
    std::unordered_map<cBuffer*, tVoice> m_voices;
    std::vector<cBuffer*> m_order;   // voices in creation order (notifications in a stable order)
    bool m_directChannels = false;
    float m_rolloff = 1.0f;
    int m_batch = 0;
    std::set<std::string> m_reported;
    uint64_t m_renderedFrames = 0;
    std::chrono::steady_clock::time_point m_opened;
    std::thread m_pump;
    std::atomic<bool> m_stop{false};
};

}   // namespace dsoundsim
