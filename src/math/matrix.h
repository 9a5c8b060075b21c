// Float matrices in the row-vector convention: a vector is a row multiplied
// on the left (v' = v * M), the rows of a rotation are the images of the local
// x, y and z axes, and an m4x4 keeps its translation in row 3.
#pragma once

#include "math/vector.h"

// Nine floats, row-major: m[i][j], row i the image of local axis i.
struct m3x3
{
    float m[3][3];

    m3x3() = default;   // elements unset
    constexpr m3x3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}
    // Rotation about x, then about y (Rx * Ry), from sines and cosines:
    // rows (cy, 0, -sy), (sx sy, cx, sx cy), (cx sy, -sx, cx cy).
    m3x3(float sx, float cx, float sy, float cy);
    // Fills this matrix with Ry * Rx * Rz from the three sine and cosine
    // pairs (the order and elements of the six-argument m4x4 constructor);
    // returns *this.
    m3x3& FromSinCos(float sy, float cy, float sx, float cx, float sz, float cz);

    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }
    tVect3 Row(int i) const { return tVect3(m[i][0], m[i][1], m[i][2]); }
    void SetRow(int i, const tVect3& r) { m[i][0] = r.x; m[i][1] = r.y; m[i][2] = r.z; }
};

// Tag of the m4x4 rotation built about y first, then about x.
struct tRotYX {};
constexpr tRotYX ROT_YX{};

// Sixteen floats, row-major (element k is m[k / 4][k % 4]): rows 0-2 the
// rotation and scale, row 3 the translation; affine matrices have elements
// 3, 7, 11 = 0 and 15 = 1. A point becomes p * M3x3 + T.
struct m4x4
{
    float m[4][4];

    m4x4() = default;   // elements unset
    constexpr m4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
                   float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}
    // Rx * Ry from sines and cosines (as the m3x3 builder); no translation.
    m4x4(float sx, float cx, float sy, float cy);
    // Ry * Rx: rows (cy, sy sx, -sy cx), (0, cx, sx), (sy, -cy sx, cy cx); no translation.
    m4x4(tRotYX, float sy, float cy, float sx, float cx);
    // Ry * Rx * Rz; no translation.
    m4x4(float sy, float cy, float sx, float cx, float sz, float cz);

    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }
    float& Elem(int k) { return m[k >> 2][k & 3]; }
    float Elem(int k) const { return m[k >> 2][k & 3]; }
    tVect3 Row(int i) const { return tVect3(m[i][0], m[i][1], m[i][2]); }
    void SetRow(int i, const tVect3& r) { m[i][0] = r.x; m[i][1] = r.y; m[i][2] = r.z; }
    tVect3 Translation() const { return Row(3); }
};

// The two products every caller reaches through these exported, assignable
// pointers: out = a * b, and out = v * m. Both return out, which may also be
// one of the inputs.
extern m3x3& (*Mul3x31)(const m3x3& a, const m3x3& b, m3x3& out);
extern tVect3& (*VectMul3x33)(const tVect3& v, const m3x3& m, tVect3& out);

// The product a * b under its second name: a call through Mul3x31.
inline m3x3& MatMul3x3(const m3x3& a, const m3x3& b, m3x3& out) { return Mul3x31(a, b, out); }

// Determinant of the nine elements.
float MatDet3x3(const m3x3& m);

// The plain implementations behind the pointers.
m3x3& Mul3x3Plain(const m3x3& a, const m3x3& b, m3x3& out);
tVect3& VectMul3x3Plain(const tVect3& v, const m3x3& m, tVect3& out);

// The 3x3 parts multiplied; no translation, elements 3, 7, 11 = 0, 15 = 1.
m4x4& MulRot4x4(const m4x4& a, const m4x4& b, m4x4& out);

// Affine product, a applied first, then b: 3x3 part a3x3 * b3x3, translation
// a.T * b3x3 + b.T, elements 3, 7, 11 = 0 and 15 = 1 whatever the inputs hold.
m4x4& Mul4x4(const m4x4& a, const m4x4& b, m4x4& out);
m4x4 operator*(const m4x4& a, const m4x4& b);

// Full 4x4 product out = a * b, every element of both used (projections);
// out may be one of the inputs.
m4x4& MulFull4x4(const m4x4& a, const m4x4& b, m4x4& out);

// v * (3x3 part): directions, translation ignored.
tVect3& VectRot4x4(const tVect3& v, const m4x4& m, tVect3& out);

// v * (3x3 part) + translation: points.
tVect3& VectMul4x4(const tVect3& v, const m4x4& m, tVect3& out);

// Inverse of a general 4x4 matrix; the identity when the matrix is singular.
m4x4 InvMat(const m4x4& m);

// Right-handed rotation by angle degrees about the axis direction (any
// length); the identity for a zero axis. No translation.
m4x4& RotationAroundAxis(const tVect3& axis, float angle, m4x4& out);
