#pragma once
// DirectSound 8 as the engine's sound driver calls it: the DirectSound
// object made through COM, sound buffers with their 3D, notification and
// property-set interfaces, the primary buffer's 3D listener, and the
// records, flags and results these use. Every interface is counted
// (AddRef / Release) and answers QueryInterface for the interfaces of the
// same object.
//
// Behind them is the stand-in of platform/dsound: one front end keeps the
// whole state and DirectSound's rules (checks, volumes, cursors,
// notifications, deferred 3D settings, the EAX property sets, hardware
// accounting) and hands the sound to a backend (platform/dsound/sim_config.h).
// Identifiers are the stand-in's own except where the EAX 3.0 interface
// fixes them (eax.h).
#include <cstdint>

#include "platform/com.h"
#include "platform/d3d_vector.h"
#include "platform/wave_format.h"
#include "platform/win_types.h"

typedef float D3DVALUE;

// ---- results

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DS_NO_VIRTUALIZATION = ComResult(0x0878000A);
constexpr HRESULT DSERR_UNSUPPORTED = ComResult(0x80004001);
constexpr HRESULT DSERR_NOINTERFACE = ComResult(0x80004002);
constexpr HRESULT DSERR_GENERIC = ComResult(0x80004005);
constexpr HRESULT DSERR_NOAGGREGATION = ComResult(0x80040110);
constexpr HRESULT CO_E_NOTINITIALIZED = ComResult(0x800401F0);
constexpr HRESULT DSERR_ACCESSDENIED = ComResult(0x80070005);
constexpr HRESULT DSERR_OUTOFMEMORY = ComResult(0x8007000E);
constexpr HRESULT DSERR_INVALIDPARAM = ComResult(0x80070057);
constexpr HRESULT DSERR_ALLOCATED = ComResult(0x8878000A);
constexpr HRESULT DSERR_CONTROLUNAVAIL = ComResult(0x8878001E);
constexpr HRESULT DSERR_INVALIDCALL = ComResult(0x88780032);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = ComResult(0x88780046);
constexpr HRESULT DSERR_BADFORMAT = ComResult(0x88780064);
constexpr HRESULT DSERR_NODRIVER = ComResult(0x88780078);
constexpr HRESULT DSERR_ALREADYINITIALIZED = ComResult(0x88780082);
constexpr HRESULT DSERR_BUFFERLOST = ComResult(0x88780096);
constexpr HRESULT DSERR_OTHERAPPHASPRIO = ComResult(0x887800A0);
constexpr HRESULT DSERR_UNINITIALIZED = ComResult(0x887800AA);
constexpr HRESULT DSERR_BUFFERTOOSMALL = ComResult(0x887800B4);
constexpr HRESULT DSERR_DS8_REQUIRED = ComResult(0x887800BE);
constexpr HRESULT DSERR_OBJECTNOTFOUND = ComResult(0x88781161);

// ---- classes, interfaces, 3D algorithms

extern const GUID CLSID_DirectSound;
extern const GUID IID_IDirectSound;
extern const GUID IID_IDirectSound8;
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSound3DBuffer;
extern const GUID IID_IDirectSound3DListener;
extern const GUID IID_IKsPropertySet;
extern const GUID IID_IDirectSoundNotify;
extern const GUID GUID_NULL;
extern const GUID DS3DALG_DEFAULT;   // GUID_NULL
extern const GUID DS3DALG_NO_VIRTUALIZATION;
extern const GUID DS3DALG_HRTF_FULL;
extern const GUID DS3DALG_HRTF_LIGHT;

// ---- flags and limits

enum : DWORD
{
    DSSCL_NORMAL = 1,
    DSSCL_PRIORITY = 2,
    DSSCL_EXCLUSIVE = 3,
    DSSCL_WRITEPRIMARY = 4,

    DSBCAPS_PRIMARYBUFFER = 0x1,
    DSBCAPS_STATIC = 0x2,
    DSBCAPS_LOCHARDWARE = 0x4,
    DSBCAPS_LOCSOFTWARE = 0x8,
    DSBCAPS_CTRL3D = 0x10,
    DSBCAPS_CTRLFREQUENCY = 0x20,
    DSBCAPS_CTRLPAN = 0x40,
    DSBCAPS_CTRLVOLUME = 0x80,
    DSBCAPS_CTRLPOSITIONNOTIFY = 0x100,
    DSBCAPS_STICKYFOCUS = 0x4000,
    DSBCAPS_GLOBALFOCUS = 0x8000,
    DSBCAPS_GETCURRENTPOSITION2 = 0x10000,
    DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000,

    DSBPLAY_LOOPING = 0x1,
    DSBLOCK_FROMWRITECURSOR = 0x1,
    DSBLOCK_ENTIREBUFFER = 0x2,

    DSBSTATUS_PLAYING = 0x1,
    DSBSTATUS_BUFFERLOST = 0x2,
    DSBSTATUS_LOOPING = 0x4,
    DSBSTATUS_LOCHARDWARE = 0x8,
    DSBSTATUS_LOCSOFTWARE = 0x10,
    DSBSTATUS_TERMINATED = 0x20,

    DSCAPS_PRIMARYMONO = 0x1,
    DSCAPS_PRIMARYSTEREO = 0x2,
    DSCAPS_PRIMARY8BIT = 0x4,
    DSCAPS_PRIMARY16BIT = 0x8,
    DSCAPS_CONTINUOUSRATE = 0x10,
    DSCAPS_SECONDARYMONO = 0x100,
    DSCAPS_SECONDARYSTEREO = 0x200,
    DSCAPS_SECONDARY8BIT = 0x400,
    DSCAPS_SECONDARY16BIT = 0x800,

    DS3D_IMMEDIATE = 0,
    DS3D_DEFERRED = 1,
    DS3DMODE_NORMAL = 0,
    DS3DMODE_HEADRELATIVE = 1,
    DS3DMODE_DISABLE = 2,

    DSBPN_OFFSETSTOP = 0xFFFFFFFFu,
    DSBFREQUENCY_ORIGINAL = 0,
    DSBFREQUENCY_MIN = 100,
    DSBFREQUENCY_MAX = 200000,
    DSBSIZE_MIN = 4,
    DSBSIZE_MAX = 0x0FFFFFFF,

    KSPROPERTY_SUPPORT_GET = 1,
    KSPROPERTY_SUPPORT_SET = 2,
};

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;

// ---- records

// Holds a pointer: its size is the platform's; dwSize = sizeof(DSBUFFERDESC).
struct DSBUFFERDESC
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;   // 0 for the primary buffer
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;   // null for the primary buffer
    GUID guid3DAlgorithm;        // with DSBCAPS_CTRL3D; GUID_NULL: the default
};

struct DSCAPS
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};

struct DS3DBUFFER
{
    DWORD dwSize;   // 64
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle;    // degrees, 0..360
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;    // hundredths of a decibel
    D3DVALUE flMinDistance;     // > 0
    D3DVALUE flMaxDistance;
    DWORD dwMode;               // DS3DMODE_
};

struct DS3DLISTENER
{
    DWORD dwSize;   // 64
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    D3DVALUE flDistanceFactor;
    D3DVALUE flRolloffFactor;
    D3DVALUE flDopplerFactor;
};

// An event signalled when the play cursor reaches dwOffset (DSBPN_OFFSETSTOP:
// when the buffer stops). Holds a handle: pointer-sized.
struct DSBPOSITIONNOTIFY
{
    DWORD dwOffset;
    HANDLE hEventNotify;
};

static_assert(sizeof(DSCAPS) == 96, "DSCAPS is 96 bytes");
static_assert(sizeof(DS3DBUFFER) == 64, "DS3DBUFFER is 64 bytes");
static_assert(sizeof(DS3DLISTENER) == 64, "DS3DLISTENER is 64 bytes");

// ---- interfaces

class IDirectSoundBuffer;

class IDirectSound : public IUnknown
{
public:
    // Secondary buffers need a PCM format (8 or 16 bits, 1 or 2 channels, a
    // consistent block align and byte rate) and DSBSIZE_MIN..MAX bytes; 3D
    // buffers are mono. DSBCAPS_LOCHARDWARE fails when the device has no
    // free hardware buffer (DSERR_INVALIDCALL) or memory (E_OUTOFMEMORY)
    // left. A second primary buffer is the first one again (counted).
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
    // dwSize must be sizeof(DSCAPS).
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    // Needs the priority level.
    virtual HRESULT Compact() = 0;
    // device null: the default device. Every other call before it answers
    // DSERR_UNINITIALIZED.
    virtual HRESULT Initialize(const GUID* device) = 0;

protected:
    ~IDirectSound() = default;
};

class IDirectSoundBuffer : public IUnknown
{
public:
    // Byte offsets of the play and write cursors (the write cursor is the
    // first byte that is safe to write: a little ahead of the play cursor
    // while playing). Either pointer may be null.
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // bytes from offset, handed out as one region or, across the end, two;
    // region 2 is null/0 when the lock does not wrap (or region2 is null:
    // the lock then ends at the buffer's end). One lock at a time per buffer.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2, DWORD* bytes2,
                         DWORD flags) = 0;
    // Plays from the play cursor; a buffer without DSBPLAY_LOOPING stops at
    // its end. The primary buffer needs DSBPLAY_LOOPING.
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    // Hundredths of a decibel, clamped to DSBVOLUME_MIN..DSBVOLUME_MAX.
    virtual HRESULT SetVolume(LONG volume) = 0;
    // Samples per second, DSBFREQUENCY_MIN..MAX; DSBFREQUENCY_ORIGINAL is the format's rate.
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    // Commits the bytes written; the pointers must be those Lock gave.
    virtual HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

// 3D parameters of a buffer; DS3D_DEFERRED settings wait for the listener's
// CommitDeferredSettings.
class IDirectSound3DBuffer : public IUnknown
{
public:
    virtual HRESULT GetAllParameters(DS3DBUFFER* parameters) = 0;
    virtual HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) = 0;
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
    virtual HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) = 0;

protected:
    ~IDirectSound3DBuffer() = default;
};

// The listener, from the primary buffer made with DSBCAPS_CTRL3D.
class IDirectSound3DListener : public IUnknown
{
public:
    virtual HRESULT GetAllParameters(DS3DLISTENER* parameters) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) = 0;
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SetOrientation(D3DVALUE frontX, D3DVALUE frontY, D3DVALUE frontZ, D3DVALUE topX, D3DVALUE topY,
                                   D3DVALUE topZ, DWORD apply) = 0;
    // Applies the deferred settings of the listener and of every 3D buffer.
    virtual HRESULT CommitDeferredSettings() = 0;

protected:
    ~IDirectSound3DListener() = default;
};

// Property sets of a buffer (the EAX 3.0 sets, eax.h). instance data is
// not used by these sets.
class IKsPropertySet : public IUnknown
{
public:
    // Copies the property into data (dataLength bytes at least); returned
    // gets the byte count.
    virtual HRESULT Get(REFGUID set, ULONG id, void* instance, ULONG instanceLength, void* data, ULONG dataLength,
                        ULONG* returned) = 0;
    virtual HRESULT Set(REFGUID set, ULONG id, void* instance, ULONG instanceLength, void* data,
                        ULONG dataLength) = 0;
    // KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET for what the device offers.
    virtual HRESULT QuerySupport(REFGUID set, ULONG id, ULONG* support) = 0;

protected:
    ~IKsPropertySet() = default;
};

// Of a buffer made with DSBCAPS_CTRLPOSITIONNOTIFY, while it is stopped.
class IDirectSoundNotify : public IUnknown
{
public:
    // Replaces the positions (count 0 removes them): offsets inside the
    // buffer or DSBPN_OFFSETSTOP, each with an event (win_sync.h).
    virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;

protected:
    ~IDirectSoundNotify() = default;
};

typedef IDirectSound* LPDIRECTSOUND;
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;
typedef IDirectSound3DBuffer* LPDIRECTSOUND3DBUFFER;
typedef IDirectSound3DListener* LPDIRECTSOUND3DLISTENER;
typedef IKsPropertySet* LPKSPROPERTYSET;
typedef IDirectSoundNotify* LPDIRECTSOUNDNOTIFY;
