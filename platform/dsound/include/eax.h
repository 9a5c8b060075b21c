#pragma once
// EAX 3.0 as the sound driver uses it: the DirectSound class that offers
// it, the listener and buffer property sets (through IKsPropertySet) and
// their property blocks. The blocks are sent whole, so their layouts are
// fixed (little-endian, no padding).
#include <cstddef>

#include "dsound.h"

extern const GUID CLSID_EAXDirectSound;                  // {4FF53B81-1CE0-11D3-AAB8-00A0C95949D5}
extern const GUID DSPROPSETID_EAX30_ListenerProperties;  // {A8FA6882-B476-11D3-BDB9-00C0F02DDF87}
extern const GUID DSPROPSETID_EAX30_BufferProperties;    // {A8FA6881-B476-11D3-BDB9-00C0F02DDF87}

// Property ids; ORed with the deferred flag a setting waits for a commit
// (a listener set of DSPROPERTY_EAXLISTENER_NONE, or an immediate setting
// of the same set).
enum : ULONG
{
    DSPROPERTY_EAXLISTENER_NONE = 0,
    DSPROPERTY_EAXLISTENER_ALLPARAMETERS = 1,
    DSPROPERTY_EAXLISTENER_ENVIRONMENTSIZE = 3,
    DSPROPERTY_EAXBUFFER_NONE = 0,
    DSPROPERTY_EAXBUFFER_ALLPARAMETERS = 1,
    DSPROPERTY_EAXBUFFER_ROOM = 7,
    DSPROPERTY_EAXBUFFER_OBSTRUCTION = 9,
    DSPROPERTY_EAXBUFFER_OCCLUSION = 11,
    DSPROPERTY_EAXBUFFER_EXCLUSION = 15,
    DSPROPERTY_EAXLISTENER_DEFERRED = 0x80000000u,
    DSPROPERTY_EAXBUFFER_DEFERRED = 0x80000000u,
};

struct EAXVECTOR
{
    float x, y, z;
};

struct EAXLISTENERPROPERTIES
{
    uint32_t ulEnvironment;
    float flEnvironmentSize;
    float flEnvironmentDiffusion;
    int32_t lRoom;
    int32_t lRoomHF;
    int32_t lRoomLF;
    float flDecayTime;
    float flDecayHFRatio;
    float flDecayLFRatio;
    int32_t lReflections;
    float flReflectionsDelay;
    EAXVECTOR vReflectionsPan;
    int32_t lReverb;
    float flReverbDelay;
    EAXVECTOR vReverbPan;
    float flEchoTime;
    float flEchoDepth;
    float flModulationTime;
    float flModulationDepth;
    float flAirAbsorptionHF;
    float flHFReference;
    float flLFReference;
    float flRoomRolloffFactor;
    uint32_t ulFlags;
};

struct EAXBUFFERPROPERTIES
{
    int32_t lDirect;
    int32_t lDirectHF;
    int32_t lRoom;
    int32_t lRoomHF;
    int32_t lObstruction;
    float flObstructionLFRatio;
    int32_t lOcclusion;
    float flOcclusionLFRatio;
    float flOcclusionRoomRatio;
    float flOcclusionDirectRatio;
    int32_t lExclusion;
    float flExclusionLFRatio;
    int32_t lOutsideVolumeHF;
    float flDopplerFactor;
    float flRolloffFactor;
    float flRoomRolloffFactor;
    float flAirAbsorptionFactor;
    uint32_t ulFlags;
};

static_assert(sizeof(EAXVECTOR) == 12, "EAXVECTOR is 12 bytes");
static_assert(sizeof(EAXLISTENERPROPERTIES) == 112, "the EAX 3.0 listener block is 112 bytes");
static_assert(sizeof(EAXBUFFERPROPERTIES) == 72, "the EAX 3.0 buffer block is 72 bytes");
static_assert(offsetof(EAXLISTENERPROPERTIES, lReverb) == 56 && offsetof(EAXLISTENERPROPERTIES, ulFlags) == 108,
              "EAX 3.0 listener layout");
static_assert(offsetof(EAXBUFFERPROPERTIES, lOcclusion) == 24 && offsetof(EAXBUFFERPROPERTIES, lExclusion) == 40 &&
                  offsetof(EAXBUFFERPROPERTIES, ulFlags) == 68,
              "EAX 3.0 buffer layout");
