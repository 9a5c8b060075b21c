// Drawing the rain: drop quads facing the camera for the leaves seen this
// pass, the seeded splash triggers and the splash meshes.
#include <cmath>

#include "core/guard.h"
#include "platform/crt.h"
#include "platform/mm_timer.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "world/bsp_rain.h"
#include "world/bsp_tree.h"

namespace
{
// Two triangles sharing the diagonal from corner 0 to corner 2; they rely on Quad writing its
// corners in order around the outline.
uint16_t s_quadIndices[6] = {0, 1, 2, 0, 2, 3};
// Life of a splash in seconds. DrawSlops fades by a factor of 10, the reciprocal of this, so the
// two must change together.
const float kSlopSeconds = 0.1f;
}   // namespace

// The order matters: the clock and m_vSide must be set before any Quad call, and m_nSlops must be
// cleared before DrawLeaf queues splashes, which DrawSlops then draws last.
void cBspRain::Draw()
{
    GUARD_BEGIN("cBspRain::Draw");
    if (!render || !m_pTree)
        return;
    m_fTime = float(GetTickCount()) * 0.001f;
    if (m_fTriggerBase == 0.0f)
        m_fTriggerBase = m_fTime;

    const cRenderCamera& camera = render->GetCamera();
    m_vCamera = camera.GetPosition();
    m_vForward = camera.GetZAxis();
    // The view direction turned a quarter in the horizontal plane, so the quads widen sideways
    // only. Looking straight up or down gives a zero vector, which the length test keeps from
    // being divided by zero.
    tVect3 side(m_vForward.z, 0.0f, -m_vForward.x);
    const float length = std::sqrt(side.x * side.x + side.z * side.z);
    if (length != 0.0f)
        side = side * (1.0f / length);
    // Half the width, since Quad steps this far to both sides of the drop.
    m_vSide = side * (m_fWidth * 0.5f);

    // Each drop is picked on average every two seconds.
    m_nSlops = 0;
    if (m_nDrops > 0)
    {
        const float rate = float(m_nDrops) * 0.5f;
        const int n = int(rate * (m_fTime - m_fTriggerBase));
        if (n > 0)
        {
            // Only the time spent on whole picks is consumed, so fractions carry over. With 100
            // drops the rate is 50 a second; after 0.05 s n is 2, the base moves 0.04 s and 0.01 s
            // remains.
            m_fTriggerBase += float(n) / rate;
            for (int i = 0; i < n; ++i)
            {
                tRainDrop& drop = m_pDrops[crt_rand() % m_nDrops];
                // A drop whose splash is still running is left alone, so its fade does not
                // restart.
                if ((drop.flags & RAIN_DROP_SPLASHES) && drop.splashTime + kSlopSeconds < m_fTime)
                    drop.splashTime = m_fTime;
            }
        }
    }

    // The smaller count keeps a leaf index valid both for the drop lists and for the tree's leafs.
    const int leafs = m_nLeafLists < m_pTree->m_nLeafs ? m_nLeafLists : m_pTree->m_nLeafs;
    if (!(cBspTree::drawmode & 1))
    {
        const int frame = m_pTree->GetDrawFrame();
        for (int leaf = 0; leaf < leafs; ++leaf)
            if (m_pTree->m_pLeafs[leaf].drawFrame == frame)
                DrawLeafWire(leaf);
    }
    else
    {
        render->SetShader(m_nShader);
        const int count = m_pTree->GetNumVisLeafs();
        const int* visible = m_pTree->GetVisLeafs();
        // Three indexes into the box's values, one for each axis; the corner they name stands for
        // the whole leaf in the distance test.
        const int* corner = cRenderCamera::m_nBoxIndexes[0][camera.GetPlanes()[1].octant & 7];
        const float eye = Dot(m_vForward, m_vCamera);
        for (int i = 0; i < count; ++i)
        {
            const int leaf = visible[i];
            if (leaf < 0 || leaf >= leafs)
                continue;
            if (m_fDistance != 0.0f)
            {
                const tAABB& box = m_pTree->m_pLeafs[leaf].bound;
                const tVect3 c(box.v(corner[0]), box.v(corner[1]), box.v(corner[2]));
                // Depth is measured along the view axis, not as a radius: with a limit of 1000 a
                // corner at depth 900 is drawn and one at 1000 is not. A limit of zero turns the
                // test off.
                if (!(Dot(m_vForward, c) - eye < m_fDistance))
                    continue;
            }
            DrawLeaf(leaf);
        }
    }
    DrawSlops();
    GUARD_END;
}

// Whole vertices are copied first so that the other fields come from the drop's top or bottom;
// then only the position and u change. The quad spans u from 0 to 0.5.
void cBspRain::Quad(const tRainDrop& drop, tVXBsp* out) const
{
    out[0] = drop.top;
    out[0].pos = drop.top.pos - m_vSide;
    out[0].u = 0.0f;
    out[1] = drop.top;
    out[1].pos = drop.top.pos + m_vSide;
    out[1].u = 0.5f;
    out[2] = drop.bottom;
    out[2].pos = drop.bottom.pos + m_vSide;
    out[2].u = 0.5f;
    out[3] = drop.bottom;
    out[3].pos = drop.bottom.pos - m_vSide;
    out[3].u = 0.0f;
}

// The leaf's drops not yet drawn this pass: stamped, then handed to draw
// with their four corners.
template <class F>
void cBspRain::ForLeafDrops(int leaf, F draw)
{
    if (leaf < 0 || leaf >= m_nLeafLists || !m_pLeafCounts)
        return;
    const int frame = m_pTree->GetDrawFrame();
    const uint16_t* list = m_pLeafDrops[leaf];
    tVXBsp quad[4];
    for (int k = 0; k < m_pLeafCounts[leaf]; ++k)
    {
        tRainDrop& drop = m_pDrops[list[k]];
        if (drop.drawFrame == frame)
            continue;
        // The stamp lives in the drop, so one that is listed in several visible leafs is still
        // drawn once a pass.
        drop.drawFrame = frame;
        Quad(drop, quad);
        draw(drop, quad);
    }
}

void cBspRain::DrawLeaf(int leaf)
{
    GUARD_BEGIN("cBspRain::DrawLeaf");
    ForLeafDrops(leaf, [this](tRainDrop& drop, tVXBsp* quad) {
        render->PushDynamicElements(quad, 4, s_quadIndices, 6, RENDER_VERTEX_BSP, RENDER_PRIMITIVE_TRIANGLELIST, 2,
                                    1);
        // Only drops drawn in this pass can queue a splash. One triggered earlier in the same Draw
        // has splashTime equal to m_fTime and so qualifies at once.
        if (m_fTime >= drop.splashTime && m_fTime < drop.splashTime + kSlopSeconds)
            AddSlop(drop);
    });
    GUARD_END;
}

void cBspRain::DrawLeafWire(int leaf)
{
    GUARD_BEGIN("cBspRain::DrawLeafWire");
    ForLeafDrops(leaf, [](tRainDrop&, tVXBsp* quad) {
        for (int e = 0; e < 4; ++e)
            render->DrawLine3D(quad[e].pos, quad[(e + 1) & 3].pos, 0xFFFF0000u);
    });
    GUARD_END;
}

void cBspRain::AddSlop(tRainDrop& drop)
{
    // When the array is full the splash is skipped for this pass only; its time stays in the drop,
    // so a later pass within its life can still queue it.
    if (m_nSlops >= RAIN_MAX_SLOPS)
        return;
    m_pSlops[m_nSlops++] = tRainSlop{drop.bottom.pos, drop.splashTime, drop.surface};
}

void cBspRain::DrawSlops()
{
    GUARD_BEGIN("cBspRain::DrawSlops");
    if (!m_nSlops)
        return;
    render->SetShader(m_nSlopShader);
    for (int s = 0; s < m_nSlops; ++s)
    {
        const tRainSlop& slop = m_pSlops[s];
        // Runs from 1 at the trigger to 0 after 0.1 s; at 0.05 s it is 0.5.
        const float fade = 1.0f - (m_fTime - slop.time) * 10.0f;
        unsigned int colour = 0xFFFFFF;
        if (slop.surface != -1)
        {
            unsigned int surface = 0xFFFFFFFF;
            m_pTree->GetSurfaceColor(slop.surface, slop.pos, surface);
            colour = 0;
            for (int shift = 0; shift < 24; shift += 8)
            {
                const unsigned byte = (surface >> shift) & 0xFF;
                // Doubles each colour channel and saturates it: 100 becomes 200, 128 and above
                // become 255. The top byte stays clear for the alpha added below.
                colour |= (byte >= 128 ? 255u : byte * 2u) << shift;
            }
        }
        for (int i = 0; i < RAIN_SLOP_VERTICES; ++i)
        {
            m_slopWork[i].pos = m_slopTemplate[i].pos + slop.pos;
            const float alpha = float(m_slopTemplate[i].color >> 24) * fade;
            // Alpha is held at zero from below, because a negative value shifted into the top byte
            // would come out as a large alpha. A template alpha of 200 at fade 0.5 gives 100.
            m_slopWork[i].color = colour | (uint32_t(alpha > 0.0f ? int(alpha) : 0) << 24);
        }
        render->PushDynamicElements(m_slopWork, RAIN_SLOP_VERTICES, m_slopIndices, RAIN_SLOP_INDICES,
                                    RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 15, 1);
    }
    GUARD_END;
}
