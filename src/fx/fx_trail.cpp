// The trail ribbon and the trail effect.
#include "fx/fx_trail.h"

#include <cmath>

#include "core/guard.h"
#include "core/memory.h"
#include "fx/fx_ps.h"
#include "render/render.h"

// Keeps a short-lived strip of left and right point pairs behind a moving frame and turns it into
// fading quads. cFXTrail and cModTrail both wrap one ribbon: Alloc has to run before Step keeps
// anything, Step adds, ages and drops pairs, and Draw reads what Step left. The effect steps only
// while playing and rebuilds its own box, whereas the modifier borrows frame and box from its
// effect. Life, interval and width are read as they are used, but a changed capacity counts only
// from the next Alloc.
cFXTrailRibbon::cFXTrailRibbon()
    : m_nPoints(0), m_pPoints(nullptr), m_nRoom(0), m_fAcc(0.0f), m_fLife(0.5f), m_fInterval(0.02f), m_fWidth(0.2f),
      m_nMaxPoints(10), m_Color(1.0f, 1.0f, 1.0f, 1.0f), m_nShader(-1)
{
}

cFXTrailRibbon::~cFXTrailRibbon()
{
    Free();
}

void cFXTrailRibbon::Alloc()
{
    GUARD_BEGIN("cFXTrailRibbon::Alloc");
    Free();
    m_nRoom = m_nMaxPoints > 0 ? (m_nMaxPoints < FXTRAIL_MAX_POINTS ? m_nMaxPoints : FXTRAIL_MAX_POINTS) : 0;
    // One record at least, so an allocated ribbon is told from a missing one.
    m_pPoints = snew_array<tFXTrailPoint>(static_cast<size_t>(m_nRoom > 0 ? m_nRoom : 1));
    m_nPoints = 0;
    m_fAcc = 0.0f;
    GUARD_END;
}

void cFXTrailRibbon::Free()
{
    if (m_pPoints)
        sdelete_array(m_pPoints);
    // Cleared so that a repeated call, as when Destroy is followed by the destructors, finds
    // nothing to free.
    m_pPoints = nullptr;
    m_nPoints = 0;
    m_nRoom = 0;
}

void cFXTrailRibbon::Step(float dt, const m4x4& tm, tAABB& bound)
{
    GUARD_BEGIN("cFXTrailRibbon::Step");
    if (!m_pPoints)
        return;
    m_fAcc += dt;
    if (m_fAcc > m_fInterval)
    {
        // Keeps the remainder and drops the missed intervals: with 0.02, a step of 0.05 adds one
        // pair, not two, and leaves about 0.01. An interval of 0 skips fmod, whose result would
        // not be a number.
        m_fAcc = m_fInterval > 0.0f ? std::fmod(m_fAcc, m_fInterval) : 0.0f;
        if (m_nPoints < m_nRoom)
        {
            tFXTrailPoint& p = m_pPoints[m_nPoints++];
            VectMul4x4(tVect3(-m_fWidth * 0.5f, 0.0f, 0.0f), tm, p.left);
            VectMul4x4(tVect3(m_fWidth * 0.5f, 0.0f, 0.0f), tm, p.right);
            p.age = 0.0f;
        }
    }
    int kept = 0;
    for (int i = 0; i < m_nPoints; ++i)
    {
        tFXTrailPoint p = m_pPoints[i];
        p.age += dt;
        if (p.age >= m_fLife)
            continue;
        // Compacts in place; kept never passes i, so no unread point is overwritten, and index 0
        // stays the oldest, as Draw expects.
        m_pPoints[kept++] = p;
        bound.Add(p.left);
        bound.Add(p.right);
    }
    m_nPoints = kept;
    GUARD_END;
}

// A channel 0..1 scaled to a byte, held at the byte's ends.
static uint32_t FXTrailByte(float v)
{
    const float b = v * 255.0f;
    // Written as a negation so that a value that is not a number also gives 0 and never reaches
    // the cast.
    if (!(b > 0.0f))
        return 0;
    return b >= 255.0f ? 255u : static_cast<uint32_t>(b);
}

int cFXTrailRibbon::Draw() const
{
    GUARD_BEGIN("cFXTrailRibbon::Draw");
    if (!m_pPoints || m_nPoints == 0)
        return 0;
    if (m_nShader == -1)
        return -1;
    if (!render)
        return 0;
    render->SetShader(m_nShader);
    tVXColor q[4];
    static_assert(sizeof(tVXColor) == 24, "the renderer's COLOR vertex");
    unsigned short indices[6] = {2, 1, 0, 2, 3, 1};
    // The oldest pair starts with colour 0, which makes its end fully transparent whatever its
    // age.
    SetVertex(q[0], m_pPoints[0].left, 0u, 0.0f, 1.0f);
    SetVertex(q[1], m_pPoints[0].right, 0u, 0.0f, 0.0f);
    const uint32_t rgb = FXTrailByte(m_Color.r) << 16 | FXTrailByte(m_Color.g) << 8 | FXTrailByte(m_Color.b);
    for (int i = 1; i < m_nPoints; ++i)
    {
        const tFXTrailPoint& p = m_pPoints[i];
        // At age 0.25 of life 0.5 the fade is 0.5, giving alpha 127.
        const float fade = m_fLife > 0.0f ? 1.0f - p.age / m_fLife : 0.0f;
        const uint32_t colour = FXTrailByte(fade) << 24 | rgb;
        // The divisor is at least 1, because the loop body needs two points.
        const float u = static_cast<float>(i) / static_cast<float>(m_nPoints - 1);
        SetVertex(q[2], p.left, colour, u, 1.0f);
        SetVertex(q[3], p.right, colour, u, 0.0f);
        render->PushDynamicElements(q, 4, indices, 6, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 2,
                                    RENDER_FLAG_VIEW);
        // The new edge becomes the next quad's first edge, so neighbours share it without a gap.
        q[0] = q[2];
        q[1] = q[3];
    }
    return 0;
    GUARD_END;
}

cFXTrail::cFXTrail()
{
    m_nClassID = CLASSID_CFXTRAIL;
    m_nLifeArg5 = 0;
}

cFXTrail::~cFXTrail()
{
    cFXTrail::Destroy();
}

int cFXTrail::Init()
{
    GUARD_BEGIN("cFXTrail::Init");
    m_Ribbon.Alloc();
    SendCmd(1);
    return 0;
    GUARD_END;
}

void cFXTrail::Destroy()
{
    m_Ribbon.Free();
}

int cFXTrail::Update(float dt)
{
    GUARD_BEGIN("cFXTrail::Update");
    // While paused or frozen nothing ages and the box stays, yet Draw still shows the ribbon.
    if (m_nStatus != FXSTATUS_PLAYING)
        return 0;
    m_Bound = tAABB(m_vPos, 0.01f);
    m_Ribbon.Step(dt, FXEffectMatrix(m_vRot, m_vPos), m_Bound);
    return 0;
    GUARD_END;
}

int cFXTrail::Draw()
{
    return m_Ribbon.Draw();
}

void cFXTrail::SendCmd(int cmd)
{
    if (cmd == 1 || cmd == 3 || cmd == 5)
        m_nStatus = cmd;
}

cModTrail::cModTrail() : cModBase(CLASSID_CMODTRAIL, MODCALL_INIT | MODCALL_UPDATE | MODCALL_DRAW)
{
}

cModTrail::~cModTrail()
{
    cModTrail::Destroy();
}

int cModTrail::Init()
{
    GUARD_BEGIN("cModTrail::Init");
    m_Ribbon.Alloc();
    return 0;
    GUARD_END;
}

void cModTrail::Destroy()
{
    m_Ribbon.Free();
}

int cModTrail::Update(float dt)
{
    GUARD_BEGIN("cModTrail::Update");
    if (!m_pFX || m_pFX->m_nClassID != CLASSID_CFXG)
        return -1;
    // The effect's box is extended, not reset: the effect owns it.
    m_Ribbon.Step(dt, FXEffectMatrix(m_pFX->m_vRot, m_pFX->m_vPos), m_pFX->m_Bound);
    return 0;
    GUARD_END;
}

int cModTrail::Draw()
{
    GUARD_BEGIN("cModTrail::Draw");
    const int result = m_Ribbon.Draw();
    // Skipped on -1, when nothing was pushed for lack of a shader.
    if (result == 0 && m_Ribbon.m_nPoints > 0 && render)
        render->Flush();
    return result;
    GUARD_END;
}
