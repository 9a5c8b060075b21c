// Two- and three-component float vectors: plain aggregates copied by value.
// Vectors are rows; a point is transformed as p * M (see matrix.h).
#pragma once

#include <cmath>

namespace math_detail {

// Normalization shared by both vector types: 1, or 0 (vector unchanged) when
// the length is exactly 0.
template <class V>
inline int Normalize(V& a)
{
    const float len = VectLen(a);
    if (len == 0.0f)
        return 0;
    a *= 1.0f / len;
    return 1;
}

template <class V>
inline V Normalized(const V& a)
{
    V u = a;
    Normalize(u);
    return u;
}

} // namespace math_detail

// ---------------------------------------------------------------- tVect2

struct tVect2
{
    float x, y;

    tVect2() = default;                           // components unset
    constexpr tVect2(float ax, float ay) : x(ax), y(ay) {}

    float& operator[](int i) { return i == 0 ? x : y; }
    float operator[](int i) const { return i == 0 ? x : y; }

    tVect2& operator+=(const tVect2& b) { x += b.x; y += b.y; return *this; }
    tVect2& operator-=(const tVect2& b) { x -= b.x; y -= b.y; return *this; }
    tVect2& operator*=(float s) { x *= s; y *= s; return *this; }
    tVect2& operator*=(const tVect2& b) { x *= b.x; y *= b.y; return *this; }        // component-wise
    tVect2& operator/=(float s) { const float r = 1.0f / s; x *= r; y *= r; return *this; }
    tVect2& operator/=(const tVect2& b) { x /= b.x; y /= b.y; return *this; }        // component-wise
};

inline float Dot(const tVect2& a, const tVect2& b) { return a.x * b.x + a.y * b.y; }
inline float operator|(const tVect2& a, const tVect2& b) { return Dot(a, b); }

inline tVect2 operator+(const tVect2& a, const tVect2& b) { return tVect2(a.x + b.x, a.y + b.y); }
inline tVect2 operator-(const tVect2& a, const tVect2& b) { return tVect2(a.x - b.x, a.y - b.y); }
inline tVect2 operator-(const tVect2& a) { return tVect2(-a.x, -a.y); }
inline tVect2 operator+(const tVect2& a) { return a; }
inline tVect2 operator*(float s, const tVect2& a) { return tVect2(s * a.x, s * a.y); }
inline tVect2 operator*(const tVect2& a, float s) { return tVect2(a.x * s, a.y * s); }
inline tVect2 operator*(const tVect2& a, const tVect2& b) { return tVect2(a.x * b.x, a.y * b.y); }
// Division multiplies by the reciprocal.
inline tVect2 operator/(const tVect2& a, float s) { const float r = 1.0f / s; return tVect2(a.x * r, a.y * r); }

// Exact comparison of every component: 1 or 0.
inline int operator==(const tVect2& a, const tVect2& b) { return a.x == b.x && a.y == b.y; }
inline int operator!=(const tVect2& a, const tVect2& b) { return !(a == b); }

inline float VectLenSquared(const tVect2& a) { return a.x * a.x + a.y * a.y; }
inline float VectLen(const tVect2& a) { return std::sqrt(VectLenSquared(a)); }

// Normalizes in place: 1, or 0 (vector unchanged) when the length is exactly 0.
inline int VectNor(tVect2& a) { return math_detail::Normalize(a); }

// The normalized copy; a zero vector comes back unchanged.
inline tVect2 Unit(const tVect2& a) { return math_detail::Normalized(a); }

// ---------------------------------------------------------------- tVect3

struct tVect3
{
    float x, y, z;

    tVect3() = default;                           // components unset
    constexpr tVect3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    tVect3& operator+=(const tVect3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    tVect3& operator-=(const tVect3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    tVect3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    tVect3& operator*=(const tVect3& b) { x *= b.x; y *= b.y; z *= b.z; return *this; }   // component-wise
    tVect3& operator/=(float s) { const float r = 1.0f / s; x *= r; y *= r; z *= r; return *this; }
    tVect3& operator/=(const tVect3& b) { x /= b.x; y /= b.y; z /= b.z; return *this; }   // component-wise
};

inline float Dot(const tVect3& a, const tVect3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float operator|(const tVect3& a, const tVect3& b) { return Dot(a, b); }

inline tVect3 Cross(const tVect3& a, const tVect3& b)
{
    return tVect3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline tVect3 operator^(const tVect3& a, const tVect3& b) { return Cross(a, b); }

inline tVect3 operator+(const tVect3& a, const tVect3& b) { return tVect3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline tVect3 operator-(const tVect3& a, const tVect3& b) { return tVect3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline tVect3 operator-(const tVect3& a) { return tVect3(-a.x, -a.y, -a.z); }
inline tVect3 operator+(const tVect3& a) { return a; }
inline tVect3 operator*(float s, const tVect3& a) { return tVect3(s * a.x, s * a.y, s * a.z); }
inline tVect3 operator*(const tVect3& a, float s) { return tVect3(a.x * s, a.y * s, a.z * s); }
inline tVect3 operator*(const tVect3& a, const tVect3& b) { return tVect3(a.x * b.x, a.y * b.y, a.z * b.z); }
// Division multiplies by the reciprocal.
inline tVect3 operator/(const tVect3& a, float s)
{
    const float r = 1.0f / s;
    return tVect3(a.x * r, a.y * r, a.z * r);
}

// Exact comparison of every component: 1 or 0.
inline int operator==(const tVect3& a, const tVect3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline int operator!=(const tVect3& a, const tVect3& b) { return !(a == b); }

inline float VectLenSquared(const tVect3& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
inline float VectLen(const tVect3& a) { return std::sqrt(VectLenSquared(a)); }

// Normalizes in place: 1, or 0 (vector unchanged) when the length is exactly 0.
inline int VectNor(tVect3& a) { return math_detail::Normalize(a); }

// The normalized copy; a zero vector comes back unchanged.
inline tVect3 Unit(const tVect3& a) { return math_detail::Normalized(a); }

// Sign bits: bit i set when component i is negative (bits 0, 1, 2 for x, y, z);
// a negative zero sets nothing. The same code is a plane's octant.
inline int VectOct(const tVect3& a)
{
    return (a.x < 0.0f ? 1 : 0) | (a.y < 0.0f ? 2 : 0) | (a.z < 0.0f ? 4 : 0);
}

// The dot product truncated toward zero to five decimals.
float TDot(const tVect3& a, const tVect3& b);
