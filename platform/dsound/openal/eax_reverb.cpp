// The EAX 3.0 blocks as EFX settings.
//
// Listener block (112 bytes) -> one EAX-reverb effect:
//   offset field                 EFX parameter                      conversion
//   0      environment           -                                  (a preset index; the values follow it)
//   4      environment size      -                                  not applied (already in the values)
//   8      environment diffusion AL_EAXREVERB_DIFFUSION             as is
//   12     room                  AL_EAXREVERB_GAIN                  level
//   16     room HF               AL_EAXREVERB_GAINHF                level
//   20     room LF               AL_EAXREVERB_GAINLF                level
//   24     decay time            AL_EAXREVERB_DECAY_TIME            as is (seconds)
//   28     decay HF ratio        AL_EAXREVERB_DECAY_HFRATIO         as is
//   32     decay LF ratio        AL_EAXREVERB_DECAY_LFRATIO         as is
//   36     reflections           AL_EAXREVERB_REFLECTIONS_GAIN      level
//   40     reflections delay     AL_EAXREVERB_REFLECTIONS_DELAY     as is (seconds)
//   44     reflections pan       AL_EAXREVERB_REFLECTIONS_PAN       z negated
//   56     reverb                AL_EAXREVERB_LATE_REVERB_GAIN      level
//   60     reverb delay          AL_EAXREVERB_LATE_REVERB_DELAY     as is
//   64     reverb pan            AL_EAXREVERB_LATE_REVERB_PAN       z negated
//   76     echo time             AL_EAXREVERB_ECHO_TIME             as is
//   80     echo depth            AL_EAXREVERB_ECHO_DEPTH            as is
//   84     modulation time       AL_EAXREVERB_MODULATION_TIME       as is
//   88     modulation depth      AL_EAXREVERB_MODULATION_DEPTH      as is
//   92     air absorption HF     AL_EAXREVERB_AIR_ABSORPTION_GAINHF level (per metre)
//   96     HF reference          AL_EAXREVERB_HFREFERENCE           as is (Hz)
//   100    LF reference          AL_EAXREVERB_LFREFERENCE           as is (Hz)
//   104    room roll-off factor  AL_EAXREVERB_ROOM_ROLLOFF_FACTOR   as is
//   108    flags                 AL_EAXREVERB_DECAY_HFLIMIT         the decay-HF-limit flag (0x20)
// "level" is hundredths of a decibel made linear: 10^(level / 2000). Each
// value is clamped to the parameter's EFX range.
//
// Buffer block (72 bytes) -> a source's direct and send low-pass filters
// (gain for the whole band, gain HF on top of it), in hundredths of a dB,
// the ratios first held to EAX's ranges (LF ratios 0..1, the others 0..10):
//   direct LF = direct + obstruction * obstruction LF ratio
//               + occlusion * occlusion LF ratio * occlusion direct ratio
//   direct HF = direct + direct HF + obstruction + occlusion * occlusion direct ratio
//   send LF   = room + occlusion * occlusion LF ratio * occlusion room ratio
//               + exclusion * exclusion LF ratio
//   send HF   = room + room HF + occlusion * occlusion room ratio + exclusion
//   gain = level(LF), gain HF = level(HF - LF), both within 0..1;
//   room roll-off factor  -> AL_ROOM_ROLLOFF_FACTOR
//   air absorption factor -> AL_AIR_ABSORPTION_FACTOR
//   outside volume HF     -> AL_CONE_OUTER_GAINHF (level)
// Doppler and roll-off factors stay with the listener's settings.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dsound/openal/al_backend.h"

namespace dsoundsim {

namespace {

int32_t GetI32(const uint8_t* block, size_t at)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; k++)
        v |= uint32_t(block[at + size_t(k)]) << (8 * k);
    return int32_t(v);
}

float GetF32(const uint8_t* block, size_t at)
{
    const uint32_t bits = uint32_t(GetI32(block, at));
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

float Clamp(float v, float low, float high)
{
    return std::isnan(v) ? low : std::min(high, std::max(low, v));
}

enum eConversion
{
    kAsIs,
    kLevelInt,     // a 32-bit integer level
    kLevelFloat,   // a float level
};

struct tListenerField
{
    size_t offset;
    eConversion conversion;
    ALenum parameter;
    float low, high;
};

const tListenerField kListenerFields[] = {
    {8, kAsIs, AL_EAXREVERB_DIFFUSION, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION},
    {12, kLevelInt, AL_EAXREVERB_GAIN, AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN},
    {16, kLevelInt, AL_EAXREVERB_GAINHF, AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF},
    {20, kLevelInt, AL_EAXREVERB_GAINLF, AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF},
    {24, kAsIs, AL_EAXREVERB_DECAY_TIME, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME},
    {28, kAsIs, AL_EAXREVERB_DECAY_HFRATIO, AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO},
    {32, kAsIs, AL_EAXREVERB_DECAY_LFRATIO, AL_EAXREVERB_MIN_DECAY_LFRATIO, AL_EAXREVERB_MAX_DECAY_LFRATIO},
    {36, kLevelInt, AL_EAXREVERB_REFLECTIONS_GAIN, AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
     AL_EAXREVERB_MAX_REFLECTIONS_GAIN},
    {40, kAsIs, AL_EAXREVERB_REFLECTIONS_DELAY, AL_EAXREVERB_MIN_REFLECTIONS_DELAY,
     AL_EAXREVERB_MAX_REFLECTIONS_DELAY},
    {56, kLevelInt, AL_EAXREVERB_LATE_REVERB_GAIN, AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
     AL_EAXREVERB_MAX_LATE_REVERB_GAIN},
    {60, kAsIs, AL_EAXREVERB_LATE_REVERB_DELAY, AL_EAXREVERB_MIN_LATE_REVERB_DELAY,
     AL_EAXREVERB_MAX_LATE_REVERB_DELAY},
    {76, kAsIs, AL_EAXREVERB_ECHO_TIME, AL_EAXREVERB_MIN_ECHO_TIME, AL_EAXREVERB_MAX_ECHO_TIME},
    {80, kAsIs, AL_EAXREVERB_ECHO_DEPTH, AL_EAXREVERB_MIN_ECHO_DEPTH, AL_EAXREVERB_MAX_ECHO_DEPTH},
    {84, kAsIs, AL_EAXREVERB_MODULATION_TIME, AL_EAXREVERB_MIN_MODULATION_TIME,
     AL_EAXREVERB_MAX_MODULATION_TIME},
    {88, kAsIs, AL_EAXREVERB_MODULATION_DEPTH, AL_EAXREVERB_MIN_MODULATION_DEPTH,
     AL_EAXREVERB_MAX_MODULATION_DEPTH},
    {92, kLevelFloat, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF,
     AL_EAXREVERB_MAX_AIR_ABSORPTION_GAINHF},
    {96, kAsIs, AL_EAXREVERB_HFREFERENCE, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE},
    {100, kAsIs, AL_EAXREVERB_LFREFERENCE, AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE},
    {104, kAsIs, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
     AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR},
};

constexpr uint32_t kDecayHFLimitFlag = 0x20;

// A pan vector with z negated, no longer than 1.
void SetPan(const tAlEntry& al, ALuint effect, ALenum parameter, const uint8_t* block, size_t at)
{
    float pan[3] = {GetF32(block, at), GetF32(block, at + 4), -GetF32(block, at + 8)};
    float length = 0;
    for (float& c : pan)
    {
        c = std::isfinite(c) ? c : 0.0f;
        length += c * c;
    }
    length = std::sqrt(length);
    if (length > 1.0f)
        for (float& c : pan)
            c /= length;
    al.effectfv(effect, parameter, pan);
}

}   // namespace

float LevelGain(float level)
{
    return std::pow(10.0f, level / 2000.0f);
}

void ApplyListenerReverb(const tAlEntry& al, ALuint effect, const uint8_t* block)
{
    for (const tListenerField& f : kListenerFields)
    {
        float v = f.conversion == kLevelInt     ? LevelGain(float(GetI32(block, f.offset)))
                  : f.conversion == kLevelFloat ? LevelGain(GetF32(block, f.offset))
                                                : GetF32(block, f.offset);
        al.effectf(effect, f.parameter, Clamp(v, f.low, f.high));
    }
    SetPan(al, effect, AL_EAXREVERB_REFLECTIONS_PAN, block, 44);
    SetPan(al, effect, AL_EAXREVERB_LATE_REVERB_PAN, block, 64);
    al.effecti(effect, AL_EAXREVERB_DECAY_HFLIMIT,
               (uint32_t(GetI32(block, 108)) & kDecayHFLimitFlag) ? AL_TRUE : AL_FALSE);
}

tBufferReverb BufferReverb(const uint8_t* block)
{
    const float direct = float(GetI32(block, 0));
    const float directHF = float(GetI32(block, 4));
    const float room = float(GetI32(block, 8));
    const float roomHF = float(GetI32(block, 12));
    const float obstruction = float(GetI32(block, 16));
    // Ratios within EAX's own ranges (one that is not a number counts as 0).
    const float obstructionLF = Clamp(GetF32(block, 20), 0, 1);
    const float occlusion = float(GetI32(block, 24));
    const float occlusionLF = Clamp(GetF32(block, 28), 0, 1);
    const float occlusionRoom = Clamp(GetF32(block, 32), 0, 10);
    const float occlusionDirect = Clamp(GetF32(block, 36), 0, 10);
    const float exclusion = float(GetI32(block, 40));
    const float exclusionLF = Clamp(GetF32(block, 44), 0, 1);

    const float directLow = direct + obstruction * obstructionLF + occlusion * occlusionLF * occlusionDirect;
    const float directHigh = direct + directHF + obstruction + occlusion * occlusionDirect;
    const float sendLow = room + occlusion * occlusionLF * occlusionRoom + exclusion * exclusionLF;
    const float sendHigh = room + roomHF + occlusion * occlusionRoom + exclusion;

    tBufferReverb r;
    r.directGain = Clamp(LevelGain(directLow), 0, 1);
    r.directGainHF = Clamp(LevelGain(directHigh - directLow), 0, 1);
    r.sendGain = Clamp(LevelGain(sendLow), 0, 1);
    r.sendGainHF = Clamp(LevelGain(sendHigh - sendLow), 0, 1);
    r.roomRolloff = Clamp(GetF32(block, 60), AL_MIN_ROOM_ROLLOFF_FACTOR, AL_MAX_ROOM_ROLLOFF_FACTOR);
    r.airAbsorption = Clamp(GetF32(block, 64), AL_MIN_AIR_ABSORPTION_FACTOR, AL_MAX_AIR_ABSORPTION_FACTOR);
    r.outsideGainHF = Clamp(LevelGain(float(GetI32(block, 48))), 0, 1);
    return r;
}

}   // namespace dsoundsim
