// The pool effect: a decal grown and faded on the surface below the effect.
#include "fx/fx_pool.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "fx/fx_manager.h"
#include "platform/crt.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"

namespace {

// a + rand() / 32767 x (b - a); no draw when the range is exactly empty.
float FXPoolRandom(float a, float b)
{
    // Equal bounds skip the draw altogether, so a fixed size leaves the generator's sequence as it
    // was for whatever draws next.
    if (b - a == 0.0f)
        return a;
    // Both ends can come up, since a draw runs from 0 to 32767. Sizes 2 and 6 with a draw of 16383
    // give just under 4; a b below a runs down from a.
    return a + static_cast<float>(crt_rand()) / 32767.0f * (b - a);
}

// One ARGB channel scaled by k and truncated.
uint32_t FXPoolChannel(uint32_t colour, int shift, float k)
{
    // 0x80 at k 0.5 becomes 128 / 255 x 0.5 x 255, which is 64.
    const float v = static_cast<float>((colour >> shift) & 0xFFu) / 255.0f * k * 255.0f;
    // Written as a negation so that a k that is not a number ends here as well as a negative one;
    // neither may reach the conversion to unsigned.
    if (!(v > 0.0f))
        return 0;
    // The cap keeps a k above 1 from spilling into the neighbouring channel.
    return (v >= 255.0f ? 255u : static_cast<uint32_t>(v)) << shift;
}

}   // namespace

cFXPool::cFXPool()
    : m_fSize(0.0f), m_fBuiltSize(0.0f), m_fFinalSize(0.0f), m_fRotation(0.0f), m_nShader(-1), m_nColor(0xFFFFFFFFu),
      m_Hit(), m_nPieces(0), m_pPieces(nullptr), m_pVertices(nullptr), m_fGrow(1.0f), m_fFade(1.0f),
      m_fSizeMin(1.0f), m_fSizeMax(1.0f), m_bRandomRotation(1), m_nLighting(0), m_szShader(), m_nSplitMode(0)
{
    m_nClassID = CLASSID_CFXPOOL;
    m_fLifeMin = m_fLifeMax = 36000.0f;
    m_nLoops = 1;
    // No reset has hit a surface yet: nothing may be built from this record.
    m_Hit.type = RAYHIT_NONE;
    m_Hit.leaf = -1;
    m_Hit.surface = -1;
}

cFXPool::~cFXPool()
{
    cFXPool::Destroy();
}

// A failed shader lookup does not stop Init: the index stays -1, the decal is still built, and
// Draw answers -1.
int cFXPool::Init()
{
    GUARD_BEGIN("cFXPool::Init");
    if (!fxManager || !fxManager->m_pBsp)
        return -1;
    m_nShader = shaderManager && m_szShader[0] ? shaderManager->GetShaderIndex(m_szShader) : -1;
    // Frees the buffers of an earlier Init, so that running it again leaks nothing.
    Destroy();
    m_pPieces = snew_array<tSplitRectPoly>(FXPOOL_PIECES);
    m_pVertices = snew_array<tVXColor>(FXPOOL_VERTICES);
    // Comes last because the reset builds the first decal, which needs both buffers and the shader
    // index.
    SendCmd(FXCMD_RESET);
    return 0;
    GUARD_END;
}

void cFXPool::Destroy()
{
    GUARD_BEGIN("cFXPool::Destroy");
    if (m_pPieces)
        sdelete_array(m_pPieces);
    if (m_pVertices)
        sdelete_array(m_pVertices);
    m_pPieces = nullptr;
    m_pVertices = nullptr;
    // Fade loops over this count without testing the arrays, so it must drop to 0 together with
    // them.
    m_nPieces = 0;
    GUARD_END;
}

// Reset sends a stop back through here; that goes to LifeCommand, so the recursion ends after one
// level. Other commands are ignored.
void cFXPool::SendCmd(int cmd)
{
    GUARD_BEGIN("cFXPool::SendCmd");
    if (cmd == FXCMD_RESET)
    {
        Reset();
        return;
    }
    if (cmd == FXCMD_PLAY || cmd == FXCMD_STOP || cmd == FXCMD_PAUSE || cmd == FXCMD_FREEZE)
        LifeCommand(cmd);
    GUARD_END;
}

void cFXPool::Reset()
{
    GUARD_BEGIN("cFXPool::Reset");
    SendCmd(FXCMD_STOP);
    m_fFinalSize = FXPoolRandom(m_fSizeMin, m_fSizeMax);
    // The size is drawn before the turn; swapping them would give different values from the same
    // generator state.
    m_fRotation = m_bRandomRotation ? static_cast<float>(crt_rand()) / 32767.0f * 360.0f : 0.0f;
    m_Bound = tAABB(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    m_nPieces = 0;
    m_vOldPos = m_vPos;
    m_vOldRot = m_vRot;
    cBspTree* world = fxManager ? fxManager->m_pBsp : nullptr;
    if (!world)
        return;
    tRayHitInfo hit = {};
    hit.leaf = -1;
    hit.surface = -1;
    if (world->RayHit(m_vPos, tVect3(0.0f, -1.0f, 0.0f), kFXPoolRayLength, hit, kFXPoolRayFlags) != 1)
        return;
    m_Hit = hit;
    m_nColor = 0xFFFFFFFFu;
    // The hit's indices are checked against the world's counts before the surface colour or the
    // split uses them.
    const int surfaceValid = m_Hit.surface >= 0 && m_Hit.surface < world->m_nSurfs;
    if (m_nLighting == 1 || m_nLighting == 2)
    {
        // Mode 2 takes the ambient colour first, so that it remains as the fallback when the
        // surface index is out of range.
        if (lightEngine)
            m_nColor = lightEngine->GetAmbient();
        if (m_nLighting == 2 && surfaceValid)
            m_nColor = fxManager->GetSurfaceColor(m_Hit.surface, m_Hit.point);
    }
    if (surfaceValid && m_Hit.leaf >= 0 && m_Hit.leaf < world->m_nLeafs)
    {
        // Both sizes are set to the small square laid here, so Update rebuilds only after the size
        // has moved away from it.
        m_fSize = m_fBuiltSize = kFXPoolStartSize;
        Build(kFXPoolStartSize);
    }
    GUARD_END;
}

void cFXPool::Build(float s)
{
    GUARD_BEGIN("cFXPool::Build");
    // Cleared before the checks, so an early return leaves no piece to draw or fade.
    m_nPieces = 0;
    cBspTree* world = fxManager ? fxManager->m_pBsp : nullptr;
    // A pool that never hit a surface (or was never initialised) builds nothing.
    if (!world || !m_pPieces || !m_pVertices || m_Hit.leaf < 0 || m_Hit.surface < 0)
        return;
    SplitRect(world, m_Hit.leaf, m_Hit.surface, m_Hit.point, m_Hit.normal, m_nShader, tRect<float>(0.0f, 0.0f, 1.0f, 1.0f),
              s, m_fRotation, m_nColor, m_nPieces, m_pPieces, m_pVertices);
    if (m_nPieces < 1)
        return;
    // The box starts at the effect's own position, so it covers that point as well as every vertex
    // of the decal.
    m_Bound = tAABB(m_vPos, 0.01f);
    for (int p = 0; p < m_nPieces; ++p)
        for (int i = 0; i < m_pPieces[p].count; ++i)
            m_Bound.Add(m_pVertices[m_pPieces[p].first + i].pos);
    GUARD_END;
}

void cFXPool::Fade(float k)
{
    // Scales from the colour chosen at the reset, not from the vertices' present colour, so
    // repeated calls do not multiply up.
    const uint32_t c = FXPoolChannel(m_nColor, 24, k) | FXPoolChannel(m_nColor, 16, k) |
                       FXPoolChannel(m_nColor, 8, k) | FXPoolChannel(m_nColor, 0, k);
    for (int p = 0; p < m_nPieces; ++p)
        for (int i = 0; i < m_pPieces[p].count; ++i)
            m_pVertices[m_pPieces[p].first + i].color = c;
}

int cFXPool::Update(float dt)
{
    GUARD_BEGIN("cFXPool::Update");
    const int early = LifeBegin(dt);
    if (early >= 0)
        return early;
    if (LifeEnd(1))
        return 1;
    const float growTime = m_fGrow * m_fLife;
    // Life 10, grow 0.5 and final size 4 give a grow time of 5: at age 1.25 the size is 4 x
    // sqrt(0.25) = 2. A grow of 0 or less skips the division and shows the full size at once.
    if (m_fGrow <= 0.0f || m_fTime > growTime)
        m_fSize = m_fFinalSize;
    else
        m_fSize = m_fFinalSize * std::sqrt(m_fTime / growTime);
    if (std::fabs(m_fSize - m_fBuiltSize) > 0.001f)
    {
        m_fBuiltSize = m_fSize;
        Build(m_fSize);
    }
    const float fadeTime = m_fFade * m_fLife;
    // Runs after the rebuild, so that fresh vertices get this frame's fade too. Life 10 and fade
    // 0.25 fade over the last 2.5 seconds: at age 9 the factor is 1 / 2.5 = 0.4.
    if (m_fFade > 0.0f && m_fLife - m_fTime < fadeTime)
        Fade((m_fLife - m_fTime) / fadeTime);
    return 0;
    GUARD_END;
}

int cFXPool::Draw()
{
    GUARD_BEGIN("cFXPool::Draw");
    if (m_nStatus == FXSTATUS_REMOVE)
        return 1;
    if (m_nShader == -1 || m_fTime >= m_fLife || m_nPieces < 1 || !m_pPieces)
        return -1;
    if (!render)
        return 0;
    render->SetShader(m_nShader);
    const float h = m_Hit.point.y;
    unsigned short indices[3 * (DECAL_SPLIT_PIECE_VERTS - 2)];
    for (int p = 0; p < m_nPieces; ++p)
    {
        const tSplitRectPoly& piece = m_pPieces[p];
        const int n = piece.count;
        // Fewer than 3 vertices make no triangle, and more than the limit would overrun the index
        // array.
        if (n < 3 || n > DECAL_SPLIT_PIECE_VERTS)
            continue;
        tVXColor* v = m_pVertices + piece.first;
        int onFloor = 1, allHigh = 1;
        for (int i = 0; i < n; ++i)
        {
            onFloor &= std::fabs(v[i].pos.y - h) <= 0.016f ? 1 : 0;
            allHigh &= v[i].pos.y >= h + 0.2f ? 1 : 0;
        }
        // Floor mode drops a piece when a single vertex lies over 0.016 from the hit's height. The
        // other modes drop it only when every vertex is at least 0.2 above, so a piece climbing
        // from the floor stays.
        if (m_nSplitMode == FXPOOL_SPLIT_FLOOR ? !onFloor : allHigh)
            continue;
        // A fan around vertex 0, wound against the vertex order: 4 vertices give 0 2 1 and 0 3 2.
        for (int j = 0; j + 2 < n; ++j)
        {
            indices[3 * j] = 0;
            indices[3 * j + 1] = static_cast<unsigned short>(j + 2);
            indices[3 * j + 2] = static_cast<unsigned short>(j + 1);
        }
        render->PushDynamicElements(v, n, indices, 3 * (n - 2), RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST,
                                    n - 2, RENDER_FLAG_VIEW);
    }
    return 0;
    GUARD_END;
}
