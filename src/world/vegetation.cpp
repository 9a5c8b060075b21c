// Vegetation: the host's plant kinds on the map's model names, the bushes
// entities push aside (bent while touched, swinging back through a damped
// table and resting one second after the last touch) and the wind switch
// the flush reads when it sways them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "math/box.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "model/bone.h"
#include "model/model_static.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"

namespace
{

constexpr float kVegDeg2Rad = 0.017453292f;

// A host's value limited to 0..45 (anything not at least 0 gives 0).
float VegLimit45(float v) { return v >= 0.0f ? std::min(v, 45.0f) : 0.0f; }

// A model name of the map (not necessarily terminated) equal to name, ignoring case.
int VegNameIs(const char (&stored)[BSP_MODEL_NAME_SIZE], const char* name)
{
    // The length check is needed besides the comparison: a stored "fern" compared over its own 4
    // characters would also match a host's "fern2". strnlen stops at the array's end when the name
    // fills it.
    const size_t len = strnlen(stored, BSP_MODEL_NAME_SIZE);
    return strlen(name) == len && strncasecmp(stored, name, len) == 0;
}

// The orientation of a placement from its angles in degrees; row 1 is up.
m3x3 VegRestRotation(const tVect3& degrees)
{
    const float x = degrees.x * kVegDeg2Rad, y = degrees.y * kVegDeg2Rad, z = degrees.z * kVegDeg2Rad;
    const float sx = FastSin(x), cx = FastCos(x), sy = FastSin(y), cy = FastCos(y), sz = FastSin(z), cz = FastCos(z);
    m3x3 m;
    // Zero angles give the identity. With only x at 90 degrees row 1 becomes about (0, 0, 1), so
    // the plant's up vector lies along +z.
    m.m[0][0] = cz * cy + sz * sy * sx, m.m[0][1] = sz * cx, m.m[0][2] = sz * cy * sx - cz * sy;
    m.m[1][0] = cz * sy * sx - sz * cy, m.m[1][1] = cz * cx, m.m[1][2] = cz * cy * sx + sz * sy;
    m.m[2][0] = sy * cx, m.m[2][1] = -sx, m.m[2][2] = cy * cx;
    return m;
}

tVect3 VegRow(const m3x3& m, int r) { return tVect3(m.m[r][0], m.m[r][1], m.m[r][2]); }

// A horizontal unit vector from v (y dropped), left as is when that is zero.
tVect3 VegFlat(tVect3 v)
{
    v.y = 0.0f;
    VectNor(v);
    return v;
}

}   // namespace

// The bend limit in radians, kept as raw float bytes in held244 and therefore copied out with
// memcpy. SetTreeTypes writes it for names that match a plant type; other names keep the bytes
// they had. The index is not checked here, so the caller must do it.
float cBspTree::GetBushMaxBend(int name) const
{
    float v;
    memcpy(&v, m_pModelNames[name].held244, sizeof(v));
    return v;
}

void cBspTree::FreeBushes()
{
    BspRelease(m_pBushes);
    m_nBushes = 0;
    m_nActiveBushes = 0;
    // Starts at 1 because new bushes carry frame 0: otherwise they would look already handled in
    // the first frame and UpdateBushes would skip them.
    m_nBushFrame = 1;
}

// Undoes the marks SetTreeTypes leaves on names, placements and leaves, then frees the bushes. The
// marks must go together with the array, since vegIndex is an index into it. Other flag bits are
// kept.
void cBspTree::ResetTreeTypes()
{
    GUARD_BEGIN("cBspTree::ResetTreeTypes()");
    for (int i = 0; i < m_nModelNames; ++i)
    {
        m_pModelNames[i].flags &= ~uint32_t(BSP_MODEL_NAME_BUSH | BSP_MODEL_NAME_TREE);
        m_pModelNames[i].treeType = -1;
    }
    for (int i = 0; i < m_nStaticModels; ++i)
    {
        m_pStaticModels[i].flags &= ~uint32_t(MODEL_PLACE_BUSH | MODEL_PLACE_TREE);
        m_pStaticModels[i].vegIndex = -1;
    }
    for (int i = 0; i < m_nLeafs; ++i)
        m_pLeafs[i].flags &= uint16_t(~BSP_LEAF_HAS_BUSH);
    FreeBushes();
    GUARD_END;
}

// Works in passes that depend on each other: names get their plant kind, placements take the flag
// from their name and are counted, the bush array is allocated at exactly that size and filled,
// and leaves are marked last. A null table just clears the previous state.
void cBspTree::SetTreeTypes(tTreeType* types, int count, int minBush, int maxBush)
{
    GUARD_BEGIN("cBspTree::SetTreeTypes()");
    ResetTreeTypes();
    for (int i = 0; i < m_nModelNames; ++i)
    {
        tBspModelName& n = m_pModelNames[i];
        for (int k = 0; types && k < count; ++k)
        {
            // The first entry that matches a name wins; later duplicates in the table are ignored.
            if (!types[k].name || !VegNameIs(n.name, types[k].name))
                continue;
            const int t = types[k].type;
            // Kinds from minBush to maxBush, both included, become bushes that entities can push;
            // any other matched kind is a tree.
            n.flags |= (t >= minBush && t <= maxBush) ? BSP_MODEL_NAME_BUSH : BSP_MODEL_NAME_TREE;
            n.treeType = t;
            // The limit of 45 makes this at most 6.75, while the bend below is at most about 0.785
            // radians.
            n.f240 = VegLimit45(types[k].sway) * 0.15f;
            const float bend = VegLimit45(types[k].bend) * kVegDeg2Rad;
            memcpy(n.held244, &bend, sizeof(bend));
            break;
        }
    }
    int bushes = 0;
    for (int j = 0; j < m_nStaticModels; ++j)
    {
        tBspModel& p = m_pStaticModels[j];
        if (p.name >= m_nModelNames)
            continue;
        if (m_pModelNames[p.name].flags & BSP_MODEL_NAME_BUSH)
        {
            p.flags |= MODEL_PLACE_BUSH;
            ++bushes;
        }
        else if (m_pModelNames[p.name].flags & BSP_MODEL_NAME_TREE)
            p.flags |= MODEL_PLACE_TREE;
    }
    if (bushes > 0)
    {
        m_pBushes = BspAlloc<tBspBush>(bushes);
        memset(static_cast<void*>(m_pBushes), 0, sizeof(tBspBush) * size_t(bushes));
        for (int j = 0; j < m_nStaticModels; ++j)
        {
            tBspModel& p = m_pStaticModels[j];
            if (!(p.flags & MODEL_PLACE_BUSH))
                continue;
            tBspBush& b = m_pBushes[m_nBushes];
            b.placement = j;
            b.frame = 0;
            b.state = 0;
            b.slot = -1;
            b.owner = nullptr;
            b.rest = VegRestRotation(p.rot);
            // The touch box keeps the full height but half the width and depth around the centre:
            // a bush 2 wide and 3 high is touched within 1 by 3. Brushing the outer leaves
            // therefore does not bend it.
            const tVect3 c = (p.bound.min + p.bound.max) * 0.5f, size = p.bound.max - p.bound.min;
            const tVect3 half(size.x * 0.25f, size.y * 0.5f, size.z * 0.25f);
            b.touchBox = tAABB(c - half, c + half);
            // Links both ways: the bush knows its placement and the placement its bush. Trees keep
            // the -1 set by ResetTreeTypes.
            p.vegIndex = int16_t(m_nBushes++);
        }
    }
    // Marked leaves let UpdateBushes pass over the others without walking their model lists.
    for (int l = 0; l < m_nLeafs; ++l)
    {
        tBspLeaf& leaf = m_pLeafs[l];
        for (int k = 0; leaf.modelList && k < leaf.numModels; ++k)
            if (leaf.modelList[k] < m_nStaticModels && (m_pStaticModels[leaf.modelList[k]].flags & MODEL_PLACE_BUSH))
            {
                leaf.flags |= BSP_LEAF_HAS_BUSH;
                break;
            }
    }
    GUARD_END;
}

// A calm wind turns the switch off and leaves the last direction as it was. The strength is used
// for the switch alone; the stored direction is horizontal.
void cBspTree::SetWind(const tVect3& wind)
{
    m_bWind = VectLen(wind) > 0.0001f;
    if (!m_bWind)
        return;
    m_vWindDir = tVect3(wind.x, 0.0f, wind.z);
    VectNor(m_vWindDir);
}

// Runs before the frame's UpdateBushes calls. Until the increment at the end, m_nBushFrame is
// still the previous frame's number, so a bush carrying it was touched last frame and keeps its
// angle, while the other active ones swing back.
void cBspTree::BeginBushesUpdate()
{
    GUARD_BEGIN("cBspTree::BeginBushesUpdate");
    for (int i = 0; i < m_nActiveBushes;)
    {
        tActiveBush& r = m_activeBushes[i];
        tBspBush& b = m_pBushes[r.bush];
        if (!(b.state & 0x3) || b.frame == m_nBushFrame)
        {
            ++i;
            continue;
        }
        const int elapsed = m_nTimeMs - r.time;
        if (elapsed >= 1000)
        {
            b.state = 0;
            b.slot = -1;
            tBspModel& p = m_pStaticModels[b.placement];
            if (p.instance)
            {
                // The swing is over, so the instance gets its exact rest pose instead of whatever
                // small bend was last applied.
                p.instance->SetRot(b.rest);
                p.instance->SetScale(p.scale);
            }
            // The last record fills the gap and its bush learns the new slot. i does not advance,
            // so the moved record is still handled in this pass.
            if (--m_nActiveBushes > i)
            {
                r = m_activeBushes[m_nActiveBushes];
                m_pBushes[r.bush].slot = int16_t(i);
            }
            continue;
        }
        // Spreads 1000 ms over 128 table entries: 300 ms gives 38.4, a blend of 0.6 of entry 38
        // and 0.4 of entry 39. At 999 ms k is 127 and k1 stays there too, instead of reading past
        // the table.
        const float x = float(elapsed) * 0.128f;
        const int k = std::clamp(BspRoundDown(x), 0, 127), k1 = std::min(k + 1, 127);
        const float f = x - float(k);
        b.angle = r.amplitude * ((1.0f - f) * m_cosTable[k] + f * m_cosTable[k1]);
        ++i;
    }
    // From here no bush counts as touched until UpdateBushes stamps it with the new number.
    ++m_nBushFrame;
    GUARD_END;
}

// Takes the next free record and ties bush and record together through slot. Returns 0 with the
// bush unchanged when all records are in use. Amplitude and side start at zero, so the caller
// fills in what it needs.
int cBspTree::ActivateBush(int bush)
{
    if (m_nActiveBushes >= BSP_ACTIVE_BUSHES)
        return 0;
    const int slot = m_nActiveBushes++;
    m_activeBushes[slot] = tActiveBush{bush, m_nTimeMs, 0.0f, tVect3(0, 0, 0)};
    m_pBushes[bush].slot = int16_t(slot);
    m_pBushes[bush].state = 1;
    return 1;
}

// Bends the bushes that one entity touches. Without a box the bend follows from the entity's
// distance; with one, the bush's stem is clipped against the box's planes and laid down as far as
// the box demands. velocity may be null.
void cBspTree::UpdateBushes(cObjEntity* entity, _tBox* box, tVect3* velocity, float depth)
{
    GUARD_BEGIN("cBspTree::UpdateBushes");
    if (!entity || !m_pBushes)
        return;
    const tAABB& bound = entity->GetAABB();
    const tVect3 epos = entity->GetPos();
    for (int leafIndex = FindFirstLeaf(entity); leafIndex != -1; leafIndex = FindNextLeaf())
    {
        const tBspLeaf& leaf = m_pLeafs[leafIndex];
        if (!(leaf.flags & BSP_LEAF_HAS_BUSH) || !leaf.modelList)
            continue;
        for (int m = 0; m < leaf.numModels; ++m)
        {
            if (leaf.modelList[m] >= m_nStaticModels)
                continue;
            const tBspModel& p = m_pStaticModels[leaf.modelList[m]];
            if (!p.instance || !(p.flags & MODEL_PLACE_BUSH) || p.vegIndex < 0 || p.vegIndex >= m_nBushes)
                continue;
            const int bi = p.vegIndex;
            tBspBush& b = m_pBushes[bi];
            // A bush still bent or swinging belongs to the entity that pushed it until it comes to
            // rest. The frame test stops a bush listed in several leaves from being bent twice in
            // one frame.
            if (((b.state & 0x3) && b.owner != entity) || b.frame == m_nBushFrame)
                continue;
            const tAABB& t = b.touchBox;
            if (!(bound.max.x > t.min.x && bound.min.x < t.max.x && bound.max.y > t.min.y && bound.min.y < t.max.y &&
                  bound.max.z > t.min.z && bound.min.z < t.max.z))
                continue;
            if (!box)
            {
                // The first meeting only notes who came and where; a later one needs that earlier
                // position to work out the movement and the direction of the bend.
                if (b.owner != entity)
                {
                    b.owner = entity;
                    b.ownerPos = epos;
                    continue;
                }
                if (!(b.state & 0x3) && !ActivateBush(bi))
                    continue;
                b.ownerMove = epos - b.ownerPos;
                b.frame = m_nBushFrame;
                // ownerPos still holds the position noted at the previous meeting; it is replaced
                // further down, after the angle has been worked out.
                const tVect3 v = p.instance->GetPos() - b.ownerPos;
                const float len = VectLen(v);
                if (len <= 0.0001f)
                    b.axis = xAxis;
                else
                {
                    tVect3 axis = Cross(yAxis, v * (1.0f / len));
                    // An entity taller than the touch box turns the axis round, so the bush leans
                    // the opposite way.
                    if (t.max.y < bound.max.y)
                        axis = axis * -1.0f;
                    b.axis = VegFlat(axis);
                }
                // 10 degrees for each unit of horizontal distance short of 1.5: 15 degrees at the
                // centre, 10 at a distance of 0.5, none from 1.5 on.
                b.angle = std::max(0.0f, 1.5f - VectLen(tVect3(v.x, 0.0f, v.z))) * 0.17453294f;
                b.ownerPos = epos;
                m_activeBushes[b.slot].time = m_nTimeMs;
                m_activeBushes[b.slot].amplitude = b.angle;
                continue;
            }
            // 1. The stem from the placement up its rest up vector.
            const tVect3 base = p.pos;
            // The stem is 0.5 shorter than the touch box, but at least 0.1 so that it keeps a
            // length: a height of 2 gives 1.5, a height of 0.4 gives 0.1.
            const float h = std::max(t.max.y - t.min.y - 0.5f, 0.1f);
            const tVect3 up = VegRow(b.rest, 1);
            // 2. The entity box's faces, grown sideways and below.
            _tPlane planes[6];
            for (int k = 0; k < 6; ++k)
            {
                planes[k] = box->planes[k];
                // A face square to the stem stays put, one parallel to it moves by 0.5, and one
                // whose normal is 60 degrees off the stem moves by 0.25.
                planes[k].d += 0.5f * (1.0f - std::fabs(Dot(planes[k].normal, up)));
            }
            planes[3].d += depth;
            // 3. The stem as it stands now, clipped to the box.
            tVect3 dir = up;
            if (b.state & 0x3)
            {
                // A quaternion takes half the angle; it turns the rest direction about the bend
                // axis to where the bush leans now.
                const float s = FastSin(b.angle * 0.5f);
                const m3x3 rot = BoneQuatToRot(tQuat(b.axis.x * s, b.axis.y * s, b.axis.z * s, FastCos(b.angle * 0.5f)));
                VectMul3x33(up, rot, dir);
            }
            tVect3 s0 = base, s1 = base + dir * h;
            int outside = 0;
            for (int k = 0; k < 6 && !outside; ++k)
            {
                const float d1 = PlaneDist(planes[k], s0), d2 = PlaneDist(planes[k], s1);
                if (d1 * d2 < 0.0f)
                {
                    // The end on the outer side (positive distance) is cut back to the plane: d1 =
                    // -1 and d2 = 3 move s1 to a quarter of the way from s0. The cut ends serve
                    // this test alone.
                    const tVect3 cut = s0 + (s1 - s0) * (d1 / (d1 - d2));
                    (d1 < 0.0f ? s1 : s0) = cut;
                }
                else if (d1 > 0.0f)
                    outside = 1;
            }
            // A miss leaves time and frame untouched, so a bush that was bent starts or continues
            // its swing back.
            if (outside)
                continue;
            // 4. A bush at rest starts bending away from the entity.
            if (!(b.state & 0x3))
            {
                if (!ActivateBush(bi))
                    continue;
                b.owner = entity;
                b.ownerPos = epos;
                // Points from the entity to the bush; with a velocity, the direction of travel
                // weighs equally because both are made unit length first.
                tVect3 push = p.instance->GetPos() - epos;
                if (velocity)
                    push = Unit(push) + Unit(*velocity);
                b.axis = VectLen(push) <= 0.0001f ? xAxis : VegFlat(Unit(Cross(up, push)));
                // The direction the stem leans towards: an up of +y and a push along +x give an
                // axis of -z and a side of +x. It is kept in the record so that later touches bend
                // the bush in the same plane until it rests.
                m_activeBushes[b.slot].side = Unit(Cross(b.axis, up));
            }
            // 5. The bend quad clipped to the box.
            const tVect3 side = m_activeBushes[b.slot].side;
            tVect3 poly[2][16];
            int n = 4;
            poly[0][0] = base;
            poly[0][1] = base + up * h;
            // 0.7071 makes the diagonal corner lie h from the base like the other two tips, so the
            // quad roughly covers the quarter circle the stem sweeps from upright to flat.
            poly[0][2] = base + (side + up) * (0.7071f * h);
            poly[0][3] = base + side * h;
            int cur = 0;
            for (int k = 0; k < 6 && n >= 3; ++k)
            {
                const tVect3* in = poly[cur];
                tVect3* out = poly[cur ^ 1];
                int m2 = 0;
                for (int i = 0; i < n; ++i)
                {
                    const tVect3& a = in[i];
                    const tVect3& c = in[(i + 1) % n];
                    const float da = PlaneDist(planes[k], a), dc = PlaneDist(planes[k], c);
                    // Keeps points on or inside the plane and adds one where an edge crosses it.
                    // Cutting a convex shape adds at most one corner per plane, so 4 corners grow
                    // to 10 at most and fit the 16.
                    if (da <= 0.0f && m2 < 16)
                        out[m2++] = a;
                    if (((da < 0.0f && dc > 0.0f) || (da > 0.0f && dc < 0.0f)) && m2 < 16)
                        out[m2++] = a + (c - a) * (da / (da - dc));
                }
                n = m2;
                cur ^= 1;
            }
            if (n < 3)
                continue;
            // 6. The angle down to the lowest point the box leaves of the quad.
            float lowest = 2.0f;
            for (int i = 0; i < n; ++i)
            {
                // d is the cosine of the angle between the stem at rest and this point, so the
                // smallest d marks the largest bend. Points straight up (d of 1) ask for none; if
                // only those remain, lowest stays 2 and the bush is skipped.
                const float d = Dot(Unit(poly[cur][i] - base), up);
                if (d < 1.0f)
                    lowest = std::min(lowest, d);
            }
            if (lowest > 1.0f)
                continue;
            float most = p.name < m_nModelNames ? GetBushMaxBend(p.name) : 0.0f;
            // Also turns NaN into 0, which keeps the two limits of the clamp below in order.
            most = most >= 0.0f ? most : 0.0f;   // a stored value is not trusted
            // A lowest of 0.7071 asks for about 0.785 radians, 45 degrees; a lowest of 0 asks for
            // 90 degrees and is cut to the model's limit.
            b.angle = std::clamp(std::acos(std::clamp(lowest, -1.0f, 1.0f)), -most, most);
            // Each touch restarts the clock and the amplitude, so the swing begins from this angle
            // once the touching stops.
            m_activeBushes[b.slot].time = m_nTimeMs;
            m_activeBushes[b.slot].amplitude = b.angle;
            b.frame = m_nBushFrame;
        }
    }
    GUARD_END;
}

// Lists the bushes touched since the last BeginBushesUpdate as indices into m_pBushes, so it must
// run before the next one raises the frame number. Bushes merely swinging back are left out. out
// needs room for max entries.
void cBspTree::EndBushesUpdate(int* out, int& n, int max)
{
    GUARD_BEGIN("cBspTree::EndBushesUpdate");
    n = 0;
    for (int i = 0; i < m_nActiveBushes && n < max; ++i)
        if (m_pBushes[m_activeBushes[i].bush].frame == m_nBushFrame)
            out[n++] = m_activeBushes[i].bush;
    GUARD_END;
}
