#pragma once
// The DirectSound stand-in's front end: the device and its buffers with the
// whole shadow state. One process-wide lock guards all of it (a stream
// worker locks its ring while the host makes other buffers); every
// interface call takes it. Events are signalled under it (win_sync's own
// lock comes after it, never before).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsound.h"
#include "eax.h"
#include "platform/dsound/backend.h"
#include "platform/dsound/sim_config.h"

namespace dsoundsim {

class cDevice;
class cBuffer;

std::recursive_mutex& FrontLock();
typedef std::lock_guard<std::recursive_mutex> tHold;

// ---- shared state (sim_config.cpp)
const dssim::tDeviceConfig& DeviceConfig();
// Counts a call of method; an injected failure gives its code, else DS_OK.
HRESULT InjectedFault(const char* method);
cSoundBackend* MakeBackend(bool eaxClass);   // null for "none" or no device to open
bool DirectSoundOffered();
dssim::eOpenALDevice OpenALDeviceChoice();
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool LogsCalls(const cDevice* device);   // the device exists and its backend records
// A call's line: the text, and " -> NAME" for a failure.
void LogCall(HRESULT hr, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define DSSIM_LOG(device, hr, ...)             \
    do                                         \
    {                                          \
        if (LogsCalls(device))                 \
            LogCall((hr), __VA_ARGS__);        \
    } while (0)
cMessageSink& Messages();
std::string FlagNames(DWORD flags);
void RegisterDevice(cDevice* device);
void UnregisterDevice(cDevice* device);
std::vector<cDevice*>& Devices();
void AdvanceAll(DWORD milliseconds);
int& LiveCount();

// A counted interface that forwards its counting to its owner.
#define DSSIM_FORWARD_COUNT(owner)                                         \
    ULONG AddRef() override { return (owner)->AddRef(); }                  \
    ULONG Release() override { return (owner)->Release(); }                \
    HRESULT QueryInterface(REFIID iid, void** object) override { return (owner)->QueryInterface(iid, object); }

class cDevice final : public IDirectSound
{
public:
    cDevice(bool eaxClass);
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override;
    HRESULT GetCaps(DSCAPS* caps) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT Compact() override;
    HRESULT Initialize(const GUID* device) override;

    const char* Id() const { return m_id; }
    cSoundBackend* Backend() const { return m_backend.get(); }
    bool Logs() const { return m_backend && m_backend->Records(); }
    bool EaxOffered() const { return m_eax && m_backend && m_backend->Eax(); }
    void Advance(DWORD milliseconds);
    void BufferGone(cBuffer* buffer);
    const std::vector<cBuffer*>& Buffers() const { return m_buffers; }
    // Listener (the primary buffer's 3D interface).
    DS3DLISTENER m_listener;
    DS3DLISTENER m_listenerDeferred;
    bool m_listenerPending = false;
    void Commit();
    // EAX listener block, committed and deferred.
    uint8_t m_reverb[112];
    uint8_t m_reverbDeferred[112];
    bool m_reverbPending = false;
    void CommitReverb();

private:
    ~cDevice();
    HRESULT MakeBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out);

    ULONG m_refs = 1;
    char m_id[16];
    bool m_eax;
    bool m_initialized = false;
    DWORD m_level = 0;
    std::unique_ptr<cSoundBackend> m_backend;
    cBuffer* m_primary = nullptr;
    std::vector<cBuffer*> m_buffers;   // secondary buffers alive
    DWORD m_hw3D = 0, m_hwMixing = 0, m_hwBytes = 0;   // held by hardware buffers
};

class cBuffer final : public IDirectSoundBuffer
{
public:
    cBuffer(cDevice* device, const DSBUFFERDESC& desc, bool hardware);
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2, DWORD* bytes2,
                 DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) override;

    const char* Id() const { return m_id; }
    DWORD Flags() const { return m_flags; }
    bool Primary() const { return (m_flags & DSBCAPS_PRIMARYBUFFER) != 0; }
    bool Hardware() const { return m_hardware; }
    DWORD Bytes() const { return DWORD(m_memory.size()); }
    uint8_t* Memory() { return m_memory.data(); }
    const WAVEFORMATEX& Format() const { return m_format; }
    DWORD CurrentFrequency() const { return m_frequency; }
    LONG Volume() const { return m_volume; }
    bool Looping() const { return m_looping; }
    // What the backend answered when the buffer was made.
    HRESULT Created() const { return m_created; }
    // Where the backend keeps its state of this buffer.
    void* m_backendData = nullptr;
    // Moves the shadow cursor to the backend's, signalling the notification
    // positions passed (and the stop ones when it ended).
    void Update();
    void Commit();         // deferred 3D settings
    void CommitReverb();   // deferred EAX fields
    void Orphan() { m_device = nullptr; }

    // 3D parameters, committed and deferred.
    DS3DBUFFER m_3d;
    DS3DBUFFER m_3dDeferred;
    bool m_3dPending = false;
    // EAX buffer block, committed and deferred (fields by byte offset).
    uint8_t m_reverb[72];
    uint8_t m_reverbDeferred[72];
    bool m_reverbPending = false;
    std::vector<DSBPOSITIONNOTIFY> m_notify;   // by offset; stop ones last
    bool m_playing = false;
    cDevice* m_device;

private:
    ~cBuffer();
    DWORD WriteCursor() const;
    void StopNotifications();

    class c3D final : public IDirectSound3DBuffer
    {
    public:
        explicit c3D(cBuffer* owner) : m_owner(owner) {}
        DSSIM_FORWARD_COUNT(m_owner)
        HRESULT GetAllParameters(DS3DBUFFER* parameters) override;
        HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) override;
        HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
        HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
        HRESULT SetMode(DWORD mode, DWORD apply) override;
        HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) override;
        HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) override;

    private:
        HRESULT Change(const char* method, const DS3DBUFFER& to, DWORD apply, const char* what);
        cBuffer* m_owner;
    };
    class cListener final : public IDirectSound3DListener
    {
    public:
        explicit cListener(cBuffer* owner) : m_owner(owner) {}
        DSSIM_FORWARD_COUNT(m_owner)
        HRESULT GetAllParameters(DS3DLISTENER* parameters) override;
        HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) override;
        HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
        HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
        HRESULT SetOrientation(D3DVALUE frontX, D3DVALUE frontY, D3DVALUE frontZ, D3DVALUE topX, D3DVALUE topY,
                               D3DVALUE topZ, DWORD apply) override;
        HRESULT CommitDeferredSettings() override;

    private:
        HRESULT Change(const char* method, const DS3DLISTENER& to, DWORD apply, const char* what);
        cBuffer* m_owner;
    };
    class cProperties final : public IKsPropertySet
    {
    public:
        explicit cProperties(cBuffer* owner) : m_owner(owner) {}
        DSSIM_FORWARD_COUNT(m_owner)
        HRESULT Get(REFGUID set, ULONG id, void* instance, ULONG instanceLength, void* data, ULONG dataLength,
                    ULONG* returned) override;
        HRESULT Set(REFGUID set, ULONG id, void* instance, ULONG instanceLength, void* data,
                    ULONG dataLength) override;
        HRESULT QuerySupport(REFGUID set, ULONG id, ULONG* support) override;

    private:
        cBuffer* m_owner;
    };
    class cNotify final : public IDirectSoundNotify
    {
    public:
        explicit cNotify(cBuffer* owner) : m_owner(owner) {}
        DSSIM_FORWARD_COUNT(m_owner)
        HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

    private:
        cBuffer* m_owner;
    };

    ULONG m_refs = 1;
    char m_id[16];
    DWORD m_flags;
    bool m_hardware;
    WAVEFORMATEX m_format = {};
    std::vector<uint8_t> m_memory;
    LONG m_volume = 0;
    DWORD m_frequency = 0;
    bool m_looping = false;
    // The lock handed out (one at a time).
    bool m_locked = false;
    DWORD m_lockOffset = 0, m_lock1 = 0, m_lock2 = 0;
    // Cursor as last seen.
    DWORD m_position = 0;
    uint64_t m_advanced = 0;
    DWORD m_lead = 0;   // the backend's write-cursor lead; 0: our own
    HRESULT m_created = DS_OK;
    c3D m_3dInterface{this};
    cListener m_listenerInterface{this};
    cProperties m_properties{this};
    cNotify m_notifyInterface{this};
};

// Default EAX 3.0 blocks (the values the driver starts from).
void DefaultListenerReverb(uint8_t* block);
void DefaultBufferReverb(uint8_t* block);
DS3DBUFFER Default3D();

}   // namespace dsoundsim
