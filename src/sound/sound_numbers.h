#pragma once
// Floats that the host or a sound script hands in as integers (channel
// indices, loop counts, identifiers, zone numbers, gain percentages): NaN
// gives 0 and values beyond +-2^30 are held there, so that no conversion
// overflows and the sum or difference of two such values stays inside int.
inline int SoundInt(float v)
{
    if (!(v == v))
        return 0;
    if (v > 1073741824.0f)
        return 1 << 30;
    if (v < -1073741824.0f)
        return -(1 << 30);
    return static_cast<int>(v);
}
