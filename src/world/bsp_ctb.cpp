// Distance culling of small static models: a cull class per placement from
// its size and its model name's cull size, far and near squared distances
// per class from the field of view, and the integer test the marking runs.
#include <strings.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "model/model_static.h"
#include "render/render.h"
#include "world/bsp_tree.h"

namespace
{

// A squared limit in the test's units: beyond the int range (or not a
// number) it is the largest int, which no distance passes.
int32_t SquaredLimit(float b)
{
    if (!(b < 4634.0f))
        return INT32_MAX;
    const float sq = (b * 10.0f) * (b * 10.0f);
    return sq >= 2147483647.0f ? INT32_MAX : int32_t(sq);
}

}  // namespace

void cBspTree::SetCtbCullSize(char* name, float size)
{
    GUARD_BEGIN("cBspTree::SetCtbCullSize");
    for (int i = 0; name && i < m_nModelNames; ++i)
    {
        tBspModelName& n = m_pModelNames[i];
        char field[BSP_MODEL_NAME_SIZE + 1];
        const size_t len = strnlen(n.name, BSP_MODEL_NAME_SIZE);
        memcpy(field, n.name, len);
        field[len] = 0;
        if (strcasecmp(field, name) != 0)
            continue;
        n.cullSize = size;
        if (size > 0.0f)
            n.flags |= MODEL_PLACE_CULL_BOUND;
        else
            n.flags &= ~uint32_t(MODEL_PLACE_CULL_BOUND);
        updateCtbInfo = 1;
        return;
    }
    cDebugSystem::SendToLog(CH_BSP, "could not set ctb size for %s !\n", name ? name : "(null)");
    GUARD_END;
}

void cBspTree::UpdateCtbInfo()
{
    GUARD_BEGIN("cBspTree::UpdateCtbInfo");
    if (!updateCtbInfo)
        return;
    // The cull measure; a size or multiplier of 0 or less measures as huge.
    auto measure = [&](const tBspModel& m) {
        const tVect3 side = m.bound.max - m.bound.min;
        float extent = side.x > side.y ? side.x : side.y;
        extent = extent > side.z ? extent : side.z;
        const float div = ctbCullSizeMul * m_pModelNames[m.name].cullSize;
        return div > 0.0f ? 0.05f * extent / div : 1e30f;
    };
    const float unit = 0.1f / (m_fScale != 0.0f ? m_fScale : 1.0f);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < m_nStaticModels; ++i)
    {
        tBspModel& m = m_pStaticModels[i];
        if (m.name >= m_nModelNames || !(m_pModelNames[m.name].flags & MODEL_PLACE_CULL_BOUND))
            continue;
        m.flags |= MODEL_PLACE_CULL_BOUND;
        float h = measure(m);
        h = h > 100.0f ? 100.0f : h;
        const tVect3 c = (m.bound.min + m.bound.max) * 0.5f;
        int32_t* rec = m_pCtbCentres[i];
        rec[0] = BspRoundDown(c.x / unit);
        rec[1] = BspRoundDown(c.y / unit);
        rec[2] = BspRoundDown(c.z / unit);
        const int k = int(std::nearbyint(h * unit * 0.5f + 0.49999988f));
        rec[3] = -(k * k);
        lo = h < lo ? h : lo;
        hi = h > hi ? h : hi;
    }
    const float step = 0.003921569f;
    for (int i = 0; i < 256; ++i)
    {
        const float f = (float(i) * step) * (float(i) * step) * float(i) * step;
        m_ctbClasses[i] = lo + (hi - lo) * f;
    }
    for (int i = 0; i < m_nStaticModels; ++i)
    {
        tBspModel& m = m_pStaticModels[i];
        if (!(m.flags & MODEL_PLACE_CULL_BOUND) || m.name >= m_nModelNames)
            continue;
        const float h = measure(m);
        int a = 0, b = 255;
        if (m_ctbClasses[0] > h)
            b = 0;
        while (a < b)
        {
            const int mid = (a + b + 1) / 2;
            if (m_ctbClasses[mid] <= h)
                a = mid;
            else
                b = mid - 1;
        }
        m.cullClass = uint8_t(a);
    }
    updateCtb = 1;
    updateCtbInfo = 0;
    GUARD_END;
}

void cBspTree::UpdateCtb()
{
    GUARD_BEGIN("cBspTree::UpdateCtb");
    if (!updateCtb)
        return;
    const float fov = render ? render->GetCamera().GetFov() : 90.0f;
    const float t = tanf(fov * 0.375f * 0.017453292f);
    for (int i = 0; i < 256; ++i)
    {
        const float b = m_ctbClasses[i] * 10.0f / t;
        float bn = b - 2000.0f * m_fScale;
        bn = bn < 0.0f ? 0.0f : bn;
        m_ctbDists[i][0] = SquaredLimit(b < 0.0f ? -b : b);
        m_ctbDists[i][1] = SquaredLimit(bn);
    }
    updateCtb = 0;
    GUARD_END;
}

int cBspTree::CtbTest(const tBspFlush& record, int placement)
{
    tBspModel& m = m_pStaticModels[placement];
    const int32_t* c = m_pCtbCentres[placement];
    // Summed in 64 bits and saturated: a camera far away must not overflow
    // the sum (one axis 46341 tenths away is past the int range already).
    int64_t d = c[3];
    for (int k = 0; k < 3 && d < INT32_MAX; ++k)
    {
        const int64_t e = int64_t(record.eyeTenths[k]) - c[k];
        d = e > 46340 || e < -46340 ? int64_t(INT32_MAX) : d + e * e;
    }
    const int64_t dist = d > INT32_MAX ? INT32_MAX : d;
    const int64_t far = m_ctbDists[m.cullClass][0], near = m_ctbDists[m.cullClass][1];
    if (dist > far)
        return 0;
    const float fade = dist <= near ? 1.0f : 1.0f - float(dist - near) / float(far - near);
    if (m.instance && m.instance->GetAlpha() != fade)
        m.instance->SetAlpha(fade);
    return 1;
}
