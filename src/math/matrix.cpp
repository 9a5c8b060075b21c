/*
 * Builds rotation matrices from sines and cosines and computes determinants, products, vector
 * transforms and a general inverse. RowTimes3x3 is the shared kernel: the 3x3 products and vector
 * transforms go through it, and Rot4x4Into adds the fixed fourth column for the two affine
 * products. The matrix products assemble their result in a local and copy it to out last, so out
 * may be one of the inputs. MulFull4x4 and InvMat work on all sixteen elements instead of assuming
 * an affine matrix.
 */
#include "math/matrix.h"

#include <cmath>

#include "math/constants.h"
#include "math/scalar.h"

// The x pair comes first here, while FromSinCos takes the y pair first; swapped pairs compile
// silently because every argument is a float.
m3x3::m3x3(float sx, float cx, float sy, float cy)
    : m{{cy, 0.0f, -sy}, {sx * sy, cx, sx * cy}, {cx * sy, -sx, cx * cy}}
{
}

m4x4::m4x4(float sx, float cx, float sy, float cy)
    : m{{cy, 0.0f, -sy, 0.0f}, {sx * sy, cx, sx * cy, 0.0f}, {cx * sy, -sx, cx * cy, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}
{
}

// The tag selects this overload, since the untagged constructor also takes four floats but builds
// the opposite order, Rx * Ry.
m4x4::m4x4(tRotYX, float sy, float cy, float sx, float cx)
    : m{{cy, sy * sx, -sy * cx, 0.0f}, {0.0f, cx, sx, 0.0f}, {sy, -cy * sx, cy * cx, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}
{
}

// With sz = 0 and cz = 1 this reduces to the tRotYX matrix above.
m4x4::m4x4(float sy, float cy, float sx, float cx, float sz, float cz)
    : m{{cy * cz - sy * sx * sz, sy * sx * cz + cy * sz, -sy * cx, 0.0f},
        {-cx * sz, cx * cz, sx, 0.0f},
        {cy * sx * sz + sy * cz, sy * sz - cy * sx * cz, cy * cx, 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f}}
{
}

m3x3& m3x3::FromSinCos(float sy, float cy, float sx, float cx, float sz, float cz)
{
    // Going through the m4x4 constructor keeps the element formulas in one place, so both types
    // agree.
    const m4x4 r(sy, cy, sx, cx, sz, cz);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = r.m[i][j];
    return *this;
}

float MatDet3x3(const m3x3& a)
{
    // Expansion along row 0: a diagonal of 2, 3, 4 gives 2 * (3 * 4 - 0) = 24.
    return a.m[0][0] * (a.m[1][1] * a.m[2][2] - a.m[1][2] * a.m[2][1]) -
           a.m[0][1] * (a.m[1][0] * a.m[2][2] - a.m[1][2] * a.m[2][0]) +
           a.m[0][2] * (a.m[1][0] * a.m[2][1] - a.m[1][1] * a.m[2][0]);
}

namespace {

// The row vector v times the 3x3 part of m (an m3x3 or an m4x4).
template <class M>
tVect3 RowTimes3x3(float x, float y, float z, const M& m)
{
    return tVect3(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0],
                  x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1],
                  x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2]);
}

template <class M>
tVect3 RowTimes3x3(const tVect3& v, const M& m) { return RowTimes3x3(v.x, v.y, v.z, m); }

// The 3x3 parts of a and b multiplied into the 3x3 part of r.
template <class M>
void Mul3x3Into(const M& a, const M& b, M& r)
{
    // r must not be b: row 0 of r is written before row 1 is computed, and row 1 still reads all
    // of b's rows.
    for (int i = 0; i < 3; i++)
    {
        const tVect3 row = RowTimes3x3(a.m[i][0], a.m[i][1], a.m[i][2], b);
        r.m[i][0] = row.x;
        r.m[i][1] = row.y;
        r.m[i][2] = row.z;
    }
}

} // namespace

m3x3& Mul3x3Plain(const m3x3& a, const m3x3& b, m3x3& out)
{
    m3x3 r;
    Mul3x3Into(a, b, r);
    out = r;
    return out;
}

tVect3& VectMul3x3Plain(const tVect3& v, const m3x3& m, tVect3& out)
{
    out = RowTimes3x3(v, m);
    return out;
}

// Reassigning a pointer affects only calls made through it; the 4x4 functions below use the
// templates directly.
m3x3& (*Mul3x31)(const m3x3&, const m3x3&, m3x3&) = Mul3x3Plain;
tVect3& (*VectMul3x33)(const tVect3&, const m3x3&, tVect3&) = VectMul3x3Plain;

namespace {

// The 3x3 parts of a and b multiplied into r's 3x3 part, elements 3, 7, 11
// cleared and 15 set; the translation row is left to the caller.
void Rot4x4Into(const m4x4& a, const m4x4& b, m4x4& r)
{
    Mul3x3Into(a, b, r);
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    r.m[3][3] = 1.0f;
}

} // namespace

m4x4& MulRot4x4(const m4x4& a, const m4x4& b, m4x4& out)
{
    m4x4 r;
    Rot4x4Into(a, b, r);
    // A default-constructed m4x4 is unset and Rot4x4Into skips these three elements, so they must
    // be cleared here.
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    out = r;
    return out;
}

m4x4& Mul4x4(const m4x4& a, const m4x4& b, m4x4& out)
{
    m4x4 r;
    Rot4x4Into(a, b, r);
    // From (p * A + Ta) * B + Tb: with a.T = (1, 0, 0), b scaling by 2 and b.T = (0, 5, 0), the
    // row becomes (2, 5, 0).
    r.SetRow(3, RowTimes3x3(a.Translation(), b) + b.Translation());
    out = r;
    return out;
}

m4x4 operator*(const m4x4& a, const m4x4& b)
{
    m4x4 r;
    Mul4x4(a, b, r);
    return r;
}

m4x4& MulFull4x4(const m4x4& a, const m4x4& b, m4x4& out)
{
    m4x4 r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    out = r;
    return out;
}

tVect3& VectRot4x4(const tVect3& v, const m4x4& m, tVect3& out)
{
    out = RowTimes3x3(v, m);
    return out;
}

tVect3& VectMul4x4(const tVect3& v, const m4x4& m, tVect3& out)
{
    // Column 3 of m is not read and nothing is divided by w, so a projection matrix does not give
    // projected points here.
    out = RowTimes3x3(v, m) + m.Translation();
    return out;
}

m4x4 InvMat(const m4x4& src)
{
    // Cofactor expansion in double through the 2x2 minors of the upper and
    // lower row pairs.
    double a[16];
    for (int k = 0; k < 16; k++)
        a[k] = src.Elem(k);

    // s0 to s5 take rows 0 and 1 over column pairs 01, 02, 03, 12, 13, 23. Each pairs with the c
    // minor of rows 2 and 3 over the two remaining columns, so s0 goes with c5 and s5 with c0.
    const double s0 = a[0] * a[5] - a[4] * a[1];
    const double s1 = a[0] * a[6] - a[4] * a[2];
    const double s2 = a[0] * a[7] - a[4] * a[3];
    const double s3 = a[1] * a[6] - a[5] * a[2];
    const double s4 = a[1] * a[7] - a[5] * a[3];
    const double s5 = a[2] * a[7] - a[6] * a[3];

    const double c5 = a[10] * a[15] - a[14] * a[11];
    const double c4 = a[9] * a[15] - a[13] * a[11];
    const double c3 = a[9] * a[14] - a[13] * a[10];
    const double c2 = a[8] * a[15] - a[12] * a[11];
    const double c1 = a[8] * a[14] - a[12] * a[10];
    const double c0 = a[8] * a[13] - a[12] * a[9];

    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Only an exact zero or a non-finite determinant is rejected; a nearly singular matrix is
    // still inverted and may give huge elements. The caller gets no other sign of failure than the
    // identity.
    if (det == 0.0 || !std::isfinite(det))
        return i4x4;
    const double inv = 1.0 / det;

    // Transposed cofactors over the determinant: for a diagonal of 2, 2, 2, 1, c5 = 2 and det = 8,
    // so element 0 is 2 * 2 / 8 = 0.5.
    const double r[16] = {
        (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv,   (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv,
        (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv, (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv,

        (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv,  (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv,
        (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv, (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv,

        (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv,   (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv,
        (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv, (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv,

        (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv,  (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv,
        (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv, (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv,
    };
    m4x4 out;
    for (int k = 0; k < 16; k++)
        out.Elem(k) = static_cast<float>(r[k]);
    return out;
}

m4x4& RotationAroundAxis(const tVect3& axis, float angle, m4x4& out)
{
    // VectNor works in place, so the caller's axis is copied first.
    tVect3 k = axis;
    if (!VectNor(k))
    {
        out = i4x4;
        return out;
    }
    // The formula below needs a unit k. For 90 degrees about z, s = 1 and c is about 0, so row 0
    // comes out near (0, 1, 0): x turns towards y.
    const float rad = angle * DEG2RAD;
    const float s = FastSin(rad);
    const float c = FastCos(rad);
    const float t = 1.0f - c;
    // Row-vector form: the transpose of c I + s [k]x + (1 - c) k k^T.
    out = m4x4(t * k.x * k.x + c, t * k.x * k.y + s * k.z, t * k.x * k.z - s * k.y, 0.0f,
               t * k.y * k.x - s * k.z, t * k.y * k.y + c, t * k.y * k.z + s * k.x, 0.0f,
               t * k.z * k.x + s * k.y, t * k.z * k.y - s * k.x, t * k.z * k.z + c, 0.0f,
               0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}
