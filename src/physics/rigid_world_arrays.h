#pragma once
// Helpers shared by the world's two steps: world inertia tensors and the
// carving of one grow-once block into 16-byte aligned arrays.
#include <cstddef>

namespace PHYSICS {

// out = R X Rt for 3 x 4 matrices (the fourth floats of out set to 0).
inline void RotateTensor(const float* R, const float* X, float* out)
{
    float t[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[i * 3 + j] = R[i * 4] * X[j] + R[i * 4 + 1] * X[4 + j] + R[i * 4 + 2] * X[8 + j];
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            out[i * 4 + j] = t[i * 3] * R[j * 4] + t[i * 3 + 1] * R[j * 4 + 1] + t[i * 3 + 2] * R[j * 4 + 2];
        out[i * 4 + 3] = 0.0f;
    }
}

// out = M v (M 3 x 4, v three floats).
inline void MulMatVec(const float* M, const float* v, float* out)
{
    out[0] = M[0] * v[0] + M[1] * v[1] + M[2] * v[2];
    out[1] = M[4] * v[0] + M[5] * v[1] + M[6] * v[2];
    out[2] = M[8] * v[0] + M[9] * v[1] + M[10] * v[2];
}

// Bytes that count elements of T take in a carved block.
template <class T>
constexpr size_t Bytes(size_t count)
{
    return (count * sizeof(T) + 15) & ~static_cast<size_t>(15);
}

// Carves count elements of T, 16-byte aligned, from a byte cursor.
template <class T>
T* Carve(char*& cursor, size_t count)
{
    T* out = reinterpret_cast<T*>(cursor);
    cursor += Bytes<T>(count);
    return out;
}

} // namespace PHYSICS
