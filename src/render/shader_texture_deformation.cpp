// Texture-coordinate deformations of a compiled stage.
#include "render/shader_texture_deformation.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "math/scalar.h"
#include "render/render.h"
#include "render/shader.h"
#include "render/shader_function.h"
#include "render/shader_interface.h"

namespace {

// Changes a stage's texture-coordinate matrix in place, each Apply adding its own transform after
// what the matrix already holds. Rotate, scale and translate read their parameters afresh through
// Value on every call. The matrix types keep a prepared factor in m_mT: Compile builds it once the
// parameters are set, and Apply refreshes it only for the inputs it watches. Rotate and scale
// share the static m_Mat as scratch, so its content means nothing between calls.
const float kDegToRad = 0.017453292f;
const float kHalfDegToRad = 0.008726646f;
const float kWrap = 128.0f;   // texture translations stay within (-128, 128)

// Bit-for-bit equality: a value that changed, NaN or not, counts as changed.
int SameBits(float a, float b)
{
    // Unlike ==, this takes a NaN as equal to the same NaN, so a lasting NaN does not cause a
    // rebuild on every Apply; 0 and -0 count as different.
    return memcmp(&a, &b, sizeof(float)) == 0 ? 1 : 0;
}

// Maps the projected range [-1, 1] of x, y and z to [0, 1]: P(r, c) becomes
// (P(r, c) + P(r, 3)) / 2 for columns 0 to 2.
void Bias(m4x4& p)
{
    // Column 3 yields w, so adding it before halving turns x/w into (x/w + 1) / 2 after the
    // divide: -1 gives 0 and 1 gives 1.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            p.m[r][c] = (p.m[r][c] + p.m[r][3]) * 0.5f;
}

void Zero(m4x4& p)
{
    memset(p.m, 0, sizeof(p.m));
}

// The renderer's copies of the current camera's frustum factors.
void CameraFactors(float& zx, float& zy)
{
    zx = render ? render->GetCamera().GetZMullX() : 0.0f;
    zy = render ? render->GetCamera().GetZMullY() : 0.0f;
}

}   // namespace

m4x4 cShaderTextureDeformation::m_Mat(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

// ---- base -------------------------------------------------------------------------------
cShaderTextureDeformation::cShaderTextureDeformation() : m_nType(SHADER_TEXDEF_TRANSLATE), m_pParams{} {}

cShaderTextureDeformation::~cShaderTextureDeformation()
{
    GUARD_BEGIN("cShaderTextureDeformation::~cShaderTextureDeformation");
    for (cShaderFunction*& f : m_pParams)
        cShader::ReleaseFunction(f);
    GUARD_END;
}

void cShaderTextureDeformation::Apply(m4x4&) {}

void cShaderTextureDeformation::Compile() {}

void cShaderTextureDeformation::SetParam(int i, cShaderFunction* function)
{
    GUARD_BEGIN("cShaderTextureDeformation::SetParam");
    // The held function is released first, so passing the one already in the slot needs a further
    // reference.
    cShader::ReleaseFunction(m_pParams[i]);
    m_pParams[i] = function;
    GUARD_END;
}

int cShaderTextureDeformation::GetNumParams() const
{
    return cShaderInterfaceTextureDeformation::GetNumFunctionsNeeded(m_nType);
}

float cShaderTextureDeformation::Value(int i) const
{
    // The 0 of an empty slot is neutral for offsets and angles but not for factors: a scale
    // without p2 collapses u onto the centre.
    return m_pParams[i] ? m_pParams[i]->GetValue() : 0.0f;
}

// ---- rotate, scale, translate ---------------------------------------------------------------
cShaderTextureDeformationRotate::cShaderTextureDeformationRotate()
{
    m_nType = SHADER_TEXDEF_ROTATE;
}

void cShaderTextureDeformationRotate::Apply(m4x4& M)
{
    const float a = Value(2) * kDegToRad;
    const float c = FastCos(a);
    const float s = FastSin(a);
    const float cu = Value(0);
    const float cv = Value(1);
    // This offset keeps the centre fixed: 90 degrees about (0.5, 0.5) gives tx = 1 and ty = 0, so
    // the centre maps to itself and (1, 0.5) to (0.5, 1).
    const float tx = cu - cu * c + cv * s;
    const float ty = cv - cu * s - cv * c;
    // Each new column needs both old ones, so they are read from the copy while M is overwritten.
    const m4x4& m = m_Mat = M;
    M.m[0][0] = m.m[0][0] * c - m.m[0][1] * s;
    M.m[0][1] = m.m[0][0] * s + m.m[0][1] * c;
    M.m[1][0] = m.m[1][0] * c - m.m[1][1] * s;
    M.m[1][1] = m.m[1][0] * s + m.m[1][1] * c;
    M.m[2][0] = m.m[2][0] * c - m.m[2][1] * s + tx;
    M.m[2][1] = m.m[2][0] * s + m.m[2][1] * c + ty;
    M.m[2][0] = std::fmod(M.m[2][0], kWrap);
    M.m[2][1] = std::fmod(M.m[2][1], kWrap);
}

cShaderTextureDeformationScale::cShaderTextureDeformationScale()
{
    m_nType = SHADER_TEXDEF_SCALE;
}

void cShaderTextureDeformationScale::Apply(m4x4& M)
{
    const float cu = Value(0);
    const float cv = Value(1);
    const float su = Value(2);
    const float sv = Value(3);
    const m4x4& m = m_Mat = M;
    M.m[0][0] = m.m[0][0] * su;
    M.m[0][1] = m.m[0][1] * sv;
    M.m[1][0] = m.m[1][0] * su;
    M.m[1][1] = m.m[1][1] * sv;
    // Factor 2 about centre 0.5 adds 0.5 - 1 = -0.5, so 0.5 stays put and 1 becomes 1.5.
    M.m[2][0] = std::fmod(m.m[2][0] * su + (cu - cu * su), kWrap);
    M.m[2][1] = std::fmod(m.m[2][1] * sv + (cv - cv * sv), kWrap);
}

cShaderTextureDeformationTranslate::cShaderTextureDeformationTranslate()
{
    m_nType = SHADER_TEXDEF_TRANSLATE;
}

void cShaderTextureDeformationTranslate::Apply(m4x4& M)
{
    // Dropping multiples of 128 keeps a steadily growing offset small enough for float fractions:
    // 130.25 becomes 2.25 and -130.25 becomes -2.25, the same place in a repeating texture.
    M.m[2][0] = std::fmod(M.m[2][0] + Value(0), kWrap);
    M.m[2][1] = std::fmod(M.m[2][1] + Value(1), kWrap);
}

// ---- texture matrix ---------------------------------------------------------------------------
cShaderTextureDeformationTextureMatrix::cShaderTextureDeformationTextureMatrix()
    : m_mT(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), m_bAnimated(0)
{
    m_nType = SHADER_TEXDEF_MATRIX;
}

void cShaderTextureDeformationTextureMatrix::Compile()
{
    GUARD_BEGIN("cShaderTextureDeformationTextureMatrix::Compile");
    float s[3], c[3];
    for (int i = 0; i < 3; ++i)
    {
        const float a = Value(i) * kDegToRad;
        s[i] = FastSin(a);
        c[i] = FastCos(a);
    }
    // For row vectors this turns by p0 about z, then p1 about x, then p2 about y.
    m4x4 R(s[0] * s[2] * s[1] + c[0] * c[2], s[0] * c[1], s[0] * c[2] * s[1] - c[0] * s[2], 0.0f,
           c[0] * s[2] * s[1] - s[0] * c[2], c[0] * c[1], c[0] * c[2] * s[1] + s[0] * s[2], 0.0f, s[2] * c[1], -s[1],
           c[2] * c[1], 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    for (int r = 0; r < 3; ++r)
    {
        const float scale = Value(3 + r);
        for (int k = 0; k < 4; ++k)
            R.m[r][k] *= scale;
    }
    // T undoes the scaled rotation, so a scale of 2 halves the coordinate. The inverse exists only
    // while p3 to p5 are all non-zero.
    m_mT = InvMat(R);
    // Written after the inversion, so the translation acts with its own sign and size.
    for (int k = 0; k < 3; ++k)
        m_mT.m[3][k] = Value(6 + k);
    m_bAnimated = 0;
    // Only the translation functions are tested; angles and scales keep their values from the last
    // Compile.
    for (int i = 6; i < 9; ++i)
        if (m_pParams[i] && m_pParams[i]->GetDependence() != 0)
            m_bAnimated = 1;
    GUARD_END;
}

void cShaderTextureDeformationTextureMatrix::Apply(m4x4& M)
{
    if (m_bAnimated)
        for (int k = 0; k < 3; ++k)
            m_mT.m[3][k] = Value(6 + k);
    Mul4x4(M, m_mT, M);
}

// ---- projective matrix ---------------------------------------------------------------------------
cShaderTextureDefTexProjMat::cShaderTextureDefTexProjMat() : m_fLastP0(0.0f), m_fLastP1(0.0f)
{
    m_nType = SHADER_TEXDEF_PROJECTIVE;
}

void cShaderTextureDefTexProjMat::Compile()
{
    GUARD_BEGIN("cShaderTextureDefTexProjMat::Compile");
    const float a0 = Value(0) * kHalfDegToRad;
    // The negative half angle makes m[1][1] negative, which flips v against the view's upward y.
    const float a1 = Value(1) * -kHalfDegToRad;
    const float n = Value(2);
    const float f = Value(3);
    // With n = 1 and f = 101, q is 1.01: depth 1 gives (1.01 - 1.01) / 1 = 0 and depth 101 gives
    // 101 / 101 = 1, before Bias. Near and far must differ.
    const float q = f / (f - n);
    Zero(m_mT);
    // The cotangent of the half angle: a 90 degree view gives 1, so x = z lies on the frustum's
    // edge. The angle must not be 0.
    m_mT.m[0][0] = FastCos(a0) / FastSin(a0);
    m_mT.m[1][1] = FastCos(a1) / FastSin(a1);
    m_mT.m[2][2] = q;
    m_mT.m[2][3] = 1.0f;
    m_mT.m[3][2] = -q * n;
    Bias(m_mT);
    // Apply compares against these two values alone, so a change of near or far waits for the next
    // Compile.
    m_fLastP0 = Value(0);
    m_fLastP1 = Value(1);
    GUARD_END;
}

void cShaderTextureDefTexProjMat::Apply(m4x4& M)
{
    if (!SameBits(Value(0), m_fLastP0) || !SameBits(Value(1), m_fLastP1))
        Compile();
    // P takes w from the depth, so its last column is not that of an affine matrix and the full
    // product is needed.
    MulFull4x4(M, m_mT, M);
}

// ---- projective matrix of the current camera -------------------------------------------------------
cShaderTextureDefTexProjMatCurCam::cShaderTextureDefTexProjMatCurCam() : m_fLastZx(0.0f), m_fLastZy(0.0f)
{
    m_nType = SHADER_TEXDEF_PROJECTIVE_CAMERA;
}

void cShaderTextureDefTexProjMatCurCam::Build(float zx, float zy)
{
    const float n = Value(0);
    const float f = Value(1);
    const float l = -zx * n;
    const float r = zx * n;
    const float b = -zy * n;
    const float t = zy * n;
    Zero(m_mT);
    // As r - l is 2 * zx * n, near cancels out: zx = 0.5 gives 2.
    m_mT.m[0][0] = 2.0f * n / (r - l);
    m_mT.m[1][1] = -2.0f * n / (t - b);
    m_mT.m[2][0] = (r + l) / (l - r);
    m_mT.m[2][1] = (t + b) / (b - t);
    m_mT.m[2][2] = f / (f - n);
    m_mT.m[2][3] = 1.0f;
    m_mT.m[3][2] = f * n / (n - f);
    Bias(m_mT);
    m_fLastZx = zx;
    m_fLastZy = zy;
}

void cShaderTextureDefTexProjMatCurCam::Compile()
{
    GUARD_BEGIN("cShaderTextureDefTexProjMatCurCam::Compile");
    float zx, zy;
    CameraFactors(zx, zy);
    Build(zx, zy);
    GUARD_END;
}

void cShaderTextureDefTexProjMatCurCam::Apply(m4x4& M)
{
    float zx, zy;
    // Read on every Apply, because the current camera may differ from one draw to the next.
    CameraFactors(zx, zy);
    if (!SameBits(zx, m_fLastZx) || !SameBits(zy, m_fLastZy))
        Build(zx, zy);
    MulFull4x4(M, m_mT, M);
}
