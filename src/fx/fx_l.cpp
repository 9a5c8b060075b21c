// The line effect.
#include "fx/fx_l.h"

#include "core/guard.h"
#include "fx/fx_model_common.h"
#include "fx/fx_ps.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "platform/crt.h"
#include "render/render.h"
#include "render/shader_manager.h"

// Turns a position, a pair of angles and a length into one textured band, while the base class
// keeps time and status. Init has to run first, since it picks the length, both widths and the
// shader index that the later calls read. Update then refreshes the box and the colour for the
// current time, and Draw works out the far end again from the pose it finds.
tVect3 FXLineDirection(const tVect3& angles)
{
    const float x = angles.x * DEG2RAD;
    const float y = angles.y * DEG2RAD;
    const float cx = FastCos(x);
    // The factor cx shortens the horizontal part so the result keeps about unit length: angles (0,
    // 90, 0) give (1, 0, 0), and (90, 0, 0) give (0, -1, 0), straight down.
    return tVect3(FastSin(y) * cx, -FastSin(x), FastCos(y) * cx);
}

unsigned int FXRandomOpaqueColor()
{
    // The unused draws still advance the generator, so leaving them out would shift the random
    // values drawn after this call.
    int draws[12];
    for (int& d : draws)
        d = crt_rand();
    const auto channel = [](int d) { return static_cast<unsigned int>(d / 32767.0f * 255.0f); };
    return 0xFF000000u | channel(draws[5]) << 16 | channel(draws[7]) << 8 | channel(draws[9]);
}

cFXL::cFXL()
    : m_fLength(1.0f), m_nColor(0xFFFFFFFFu), m_nShader(-1), m_fSize0(0.2f), m_fSize1(0.2f), m_fLengthMin(1.0f),
      m_fLengthMax(1.0f), m_fSizeStart(0.2f), m_fSizeEnd(0.2f), m_fScaleMin(1.0f), m_fScaleMax(1.0f), m_bColorLoop(0),
      m_szShader(), m_bAnimLoop(1), m_bAnimAbsTime(0)
{
    m_nClassID = CLASSID_CFXL;
}

cFXL::~cFXL()
{
}

tVect3 cFXL::EndPoint() const
{
    return m_vPos + FXLineDirection(m_vRot) * m_fLength;
}

int cFXL::Init()
{
    GUARD_BEGIN("cFXL::Init");
    m_ColorKeys.m_nClamp = m_bColorLoop ? 0 : 1;
    m_nShader = shaderManager && m_szShader[0] ? shaderManager->GetShaderIndex(m_szShader) : -1;
    m_fLength = FXRandom(m_fLengthMin, m_fLengthMax);   // no draw when min equals max
    // One scale serves both ends, which keeps the taper: sizes 0.2 and 0.05 with scale 2 become
    // 0.4 and 0.1.
    const float scale = FXRandom(m_fScaleMin, m_fScaleMax);
    m_fSize0 = scale * m_fSizeStart;
    m_fSize1 = scale * m_fSizeEnd;
    m_nColor = FXRandomOpaqueColor();
    SendCmd(FXCMD_RESET);
    return 0;
    GUARD_END;
}

void cFXL::Destroy()
{
}

void cFXL::SendCmd(int cmd)
{
    GUARD_BEGIN("cFXL::SendCmd");
    LifeCommandKeepStart(cmd);
    GUARD_END;
}

int cFXL::Update(float dt)
{
    GUARD_BEGIN("cFXL::Update");
    // A negative answer means carry on; anything else is already Update's result.
    const int early = LifeBegin(dt);
    if (early >= 0)
        return early;
    if (LifeEnd(1))
        return 1;

    const tVect3 end = EndPoint();
    m_Bound = tAABB(m_vPos, 0.01f);
    const tVect3 w0(m_fSize0, m_fSize0, m_fSize0), w1(m_fSize1, m_fSize1, m_fSize1);
    // The width is applied on all three axes because the band turns to face the camera, so its
    // width can point in any direction.
    for (const tVect3& p : {m_vPos - w0, m_vPos + w0, end - w1, end + w1})
        for (int a = 0; a < 3; ++a)
        {
            if (p[a] < m_Bound.min[a])
                m_Bound.min[a] = p[a];
            if (p[a] > m_Bound.max[a])
                m_Bound.max[a] = p[a];
        }

    float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A life of zero reads the keys at 0 instead of dividing by it.
    m_ColorKeys.Get(m_fLife != 0.0f ? m_fTime / m_fLife : 0.0f, c);
    m_nColor = FXPackColor(c[0], c[1], c[2], c[3]);
    return 0;
    GUARD_END;
}

int cFXL::Draw()
{
    GUARD_BEGIN("cFXL::Draw");
    if (m_nShader == -1)
        return -1;
    if (m_nStatus != FXSTATUS_PLAYING || !render)
        return 0;
    const tVect3 end = EndPoint();
    const float t = m_bAnimAbsTime ? m_fTime : (m_fLife != 0.0f ? m_fTime / m_fLife : 0.0f);
    m_RectKeys.m_nClamp = m_bAnimLoop ? 0 : 1;
    // Stepping makes the rectangle jump from one key to the next, not slide across the texture.
    m_RectKeys.m_nInterpolation = KEYARRAY_STEP;
    float r[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    m_RectKeys.Get(t, r);
    tRect<float> rect(r[0], r[1], r[2], r[3]);
    render->DrawLineSprite(m_vPos, end, m_fSize0, m_fSize1, m_nColor, rect, m_nShader);
    return 0;
    GUARD_END;
}

void cFXL::DrawDebugInfo(float x, float y, cFont* font)
{
    cFXBase::DrawDebugInfo(x, y, font);
}
