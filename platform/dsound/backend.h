#pragma once
// What a backend of the DirectSound stand-in does: it makes sound. The
// front end keeps the whole state and every DirectSound rule and tells the
// backend only what changed; the backend answers where each buffer plays.
#include <cstdint>

#include "dsound.h"

namespace dsoundsim {

class cBuffer;

struct tCursor
{
    DWORD position;      // play cursor, bytes
    bool playing;        // false once a buffer that does not loop reached its end
    uint64_t advanced;   // bytes the cursor moved since the buffer was made (never wraps)
    DWORD lead = 0;      // bytes the write cursor leads by; 0: the front end's own lead
};

class cSoundBackend
{
public:
    virtual ~cSoundBackend() = default;
    virtual const char* Name() const = 0;
    // The call log is kept for devices on this backend.
    virtual bool Records() const { return false; }
    // The device takes the EAX 3.0 property sets.
    virtual bool Eax() const = 0;
    // Voices the device still has for 3D and for all buffers; false when
    // the front end accounts them from the configured device instead.
    // A backend that answers keeps no hardware memory (0 bytes, no limit).
    virtual bool FreeVoices(DWORD* all3D, DWORD* free3D, DWORD* allMixing, DWORD* freeMixing) const { return false; }

    // A refusal comes back as the DirectSound result for the caller.
    virtual HRESULT CreateBuffer(cBuffer* buffer) = 0;
    virtual void FreeBuffer(cBuffer* buffer) = 0;
    // bytes from offset of the buffer's memory were written.
    virtual HRESULT Upload(cBuffer* buffer, DWORD offset, DWORD bytes) = 0;
    // From its cursor, looping or not, at its frequency.
    virtual HRESULT Start(cBuffer* buffer, bool looping) = 0;
    virtual void Stop(cBuffer* buffer) = 0;
    virtual void SetPosition(cBuffer* buffer, DWORD position) = 0;
    virtual void SetFrequency(cBuffer* buffer, DWORD frequency) = 0;
    virtual void SetVolume(cBuffer* buffer, LONG volume) = 0;
    virtual tCursor Cursor(cBuffer* buffer) = 0;
    virtual void Set3D(cBuffer* buffer, const DS3DBUFFER& parameters) = 0;
    virtual void SetListener(const DS3DLISTENER& listener) = 0;
    // The primary buffer's volume: the level of everything the device mixes.
    virtual void SetMasterVolume(LONG volume) {}
    // The settings between Begin and EndBatch take effect together.
    virtual void BeginBatch() {}
    virtual void EndBatch() {}
    // The EAX 3.0 blocks as committed (112 and 72 bytes).
    virtual void SetListenerReverb(const uint8_t* block) = 0;
    virtual void SetBufferReverb(cBuffer* buffer, const uint8_t* block) = 0;
    // Milliseconds of sound rendered.
    virtual uint64_t RenderTimeMs() const = 0;
    // The recording backend's clock moves on (others ignore it).
    virtual void Advance(DWORD milliseconds) {}
};

cSoundBackend* CreateRecordBackend();
// Null when no device can be opened. eaxClass: 3D buffers send to the
// device's reverb.
cSoundBackend* CreateOpenALBackend(bool eaxClass);

}   // namespace dsoundsim
