// Shadows: the frame's shadow records (a caster's box with one shadow-map
// shader per render light), the parallel camera a caster renders itself
// into a shadow map from, the projection of the maps onto the world (and in
// mode 3 onto the static models and entities around), and the blob shadow.
#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "math/constants.h"
#include "model/model_static.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "render/render_interface.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "render/shader_pass.h"
#include "render/shader_stage.h"
#include "render/shader_texture_deformation.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "world/light_pass.h"

namespace
{

const tColor kShadowWhite(1.0f, 1.0f, 1.0f, 1.0f);
constexpr float kShadowLift = 0.02f;
// Takes the place of shadowLength for directional lights. SetShadowDrawCamera and DrawShadowLight
// both pass it to DirShadow, so the map is rendered and projected from the same distance.
constexpr float kShadowDirDistance = 10.0f;

// The box corner lowest along a direction of that octant.
tVect3 ShadowNearCorner(const tAABB& box, int octant)
{
    // The table row gives three indices for box.v(): 0 or 3 for x, 1 or 4 for y, 2 or 5 for z. The
    // mask keeps the octant within eight rows.
    const int* c = boxxx[octant & 7][0];
    return tVect3(box.v(c[0]), box.v(c[1]), box.v(c[2]));
}

// What the gathering walk carries.
struct tShadowGather
{
    // The caster's box stretched along the light, which is the region searched for receivers.
    tAABB box;
    cObjEntity* caster;
    // The shadow map's centre and the light's direction; distances along the light are measured
    // from p.
    tVect3 p, z;
    // Must be the octant of z, since it picks the corner whose depth along z is tested.
    int octant;
    // The furthest a receiver's nearest corner may lie from p along z.
    float d;
    // Camera position and view axis, for the shadow distance test.
    tVect3 eye, view;
    cBspTree* world;
};

// The texture matrix of the first deformation of a stage, when it is one.
cShaderTextureDeformationTextureMatrix* ShadowStageMatrix(cShaderStage* stage)
{
    if (!stage || stage->GetNumTextureDeformation() < 1)
        return nullptr;
    // The type tag is checked before the static_cast. Any other deformation answers null, which
    // makes DrawShadowLight skip that pass.
    cShaderTextureDeformation* d = stage->GetTextureDeformation(0);
    return d && d->GetType() == SHADER_TEXDEF_MATRIX ? static_cast<cShaderTextureDeformationTextureMatrix*>(d)
                                                              : nullptr;
}

// 1 when the box's corners (but the two on its diagonal along the light)
// reach into the unit square of the projection.
int ShadowReaches(const tAABB& box, const m4x4& m, int octant)
{
    // The two corners at the ends of the diagonal project inside the outline formed by the other
    // six, so leaving them out does not change the range.
    const int* lo = boxxx[octant & 7][0];
    const int* hi = boxxx[octant & 7][1];
    // The ranges start inverted so that the first corner tested sets both ends.
    float u0 = 999.0f, u1 = -999.0f, v0 = 999.0f, v1 = -999.0f;
    for (int i = 0; i < 8; ++i)
    {
        // Each bit of i chooses one side of the box on one axis: i = 5 gives the indices 3, 1, 5.
        const int idx[3] = {(i & 1) ? 3 : 0, (i & 2) ? 4 : 1, (i & 4) ? 5 : 2};
        if ((idx[0] == lo[0] && idx[1] == lo[1] && idx[2] == lo[2]) ||
            (idx[0] == hi[0] && idx[1] == hi[1] && idx[2] == hi[2]))
            continue;
        const tVect3 q(box.v(idx[0]), box.v(idx[1]), box.v(idx[2]));
        // The point is a row vector with the translation in row 3. There is no divide by w because
        // the projection is parallel.
        const float u = q.x * m.m[0][0] + q.y * m.m[1][0] + q.z * m.m[2][0] + m.m[3][0];
        const float v = q.x * m.m[0][1] + q.y * m.m[1][1] + q.z * m.m[2][1] + m.m[3][1];
        u0 = std::min(u0, u), u1 = std::max(u1, u);
        v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
    // Compares the bounding rectangle in u and v, with touching edges counted in. A u range of 0.9
    // to 1.4 can pass, 1.1 to 1.4 cannot. A box may pass although its exact outline misses the
    // map.
    return u0 <= 1.0f && u1 >= 0.0f && v0 <= 1.0f && v1 >= 0.0f;
}

}   // namespace

int cLightEngine::GetShadowMode()
{
    // Without a render interface the mode is 1, for which the functions below hand out no shadow
    // maps; they do so just for 2 and 3.
    return renderInterface ? renderInterface->GetConfig().nShadowType : 1;
}

void cLightEngine::ReleaseAllShadowShaders()
{
    // Only the counters go back to zero. The shaders stay in m_shadowShaders and are handed out
    // again, so record numbers from before this call must not be used after it.
    m_nShadowShadersUsed = 0;
    m_nShadowRecords = 0;
}

int cLightEngine::GetShadowShader()
{
    const int mode = GetShadowMode();
    if ((mode != 2 && mode != 3) || m_nShadowShadersUsed >= LIGHT_SHADOW_RECORDS)
        return -1;
    // The pool is shared by the lights of all records, so a caster lit by three lights uses up
    // three entries.
    return m_shadowShaders[m_nShadowShadersUsed++];
}

int cLightEngine::GetShadowsOnBound(tAABB& box)
{
    GUARD_BEGIN("cLightEngine::GetShadowsOnBound");
    const int mode = GetShadowMode();
    if ((mode != 2 && mode != 3) || m_nRenderLights <= 0 || m_nShadowRecords >= LIGHT_SHADOW_RECORDS)
        return -1;
    // The slot is filled in place but counted only at the final return, so leaving early keeps it
    // free for the next caster.
    tShadowRecord& r = m_shadowRecords[m_nShadowRecords];
    r.numLights = std::min(m_nRenderLights, int(LIGHT_SHADOW_LIGHTS));
    r.box = box;
    for (int i = 0; i < r.numLights; ++i)
    {
        const int shader = GetShadowShader();
        if (shader == -1)
        {
            if (r.numLights == 1)
                return -1;
            // The pool ran dry at light i, so the record keeps the lights before it: with three
            // lights and no shader left at i = 2, it holds two.
            r.numLights = i;
            break;
        }
        const tLightRecord& l = m_renderLights[i];
        // The values are copied, so drawing the record later does not depend on m_renderLights
        // staying the same.
        r.shader[i] = shader;
        r.kind[i] = l.kind;
        r.position[i] = l.position;
        r.shadowLength[i] = l.shadowLength;
        r.direction[i] = l.light.direction;
    }
    return m_nShadowRecords++;
    GUARD_END;
}

void cLightEngine::SetShadowDrawCamera(int record, int k, cRenderCamera& camera)
{
    GUARD_BEGIN("cLightEngine::SetShadowDrawCamera");
    if (!m_pMap)
        return;
    // Neither index is checked: record has to come from GetShadowsOnBound and k has to be below
    // its numLights.
    tShadowRecord& r = m_shadowRecords[record];
    tShadowData data = {};
    // Light kinds other than these and the directional one leave the camera untouched.
    if (r.kind[k] == 0 || r.kind[k] == 1)
        m_pMap->PointShadowFake(r.position[k], r.shadowLength[k], kShadowWhite, r.box, data, 0, kShadowLift);
    else if (r.kind[k] == LIGHT_RECORD_DIRECTIONAL)
        m_pMap->DirShadow(r.direction[k], kShadowDirDistance, kShadowWhite, r.box, data, 0, 0.5f, kShadowLift);
    else
        return;
    // DrawShadowLight derives its matrix from the same record through the same two functions,
    // which is what makes the rendered map line up with its projection.
    camera.SetParallelPosAndRot(data.uSize, data.vSize, data.centre, data.dir, data.vAxis);
    GUARD_END;
}

void cLightEngine::DrawShadowsOnBound(int record, cObjEntity* caster)
{
    GUARD_BEGIN("cLightEngine::DrawShadowsOnBound");
    if (!render || !m_pMap)
        return;
    const tShadowRecord& r = m_shadowRecords[record];
    const tAABB& box = r.box;
    float opacity = 0.5f, f;
    // The value at the middle of the box in x and z sets the strength: f = 0 gives 0.2 and f = 1
    // gives about 0.5. Where there is no value, 0.5 stays.
    if (LightDirMapAt(m_pMap, (box.min.x + box.max.x) * 0.5f, (box.min.z + box.max.z) * 0.5f, f))
        opacity = 0.300003f * f + 0.2f;
    // Fading out over the last 5 units before the shadow distance.
    const tVect3& view = render->GetCamera().GetZAxis();
    // The depth still left between the box's corner nearest the camera and the shadow distance,
    // measured along the view axis.
    const float w = m_fShadowDist - Dot(ShadowNearCorner(box, VectOct(view)) - render->GetCameraPos(), view);
    // The factor 0.2 is 1/5, so the fade joins without a step at w = 5. With w = 2 an opacity of
    // 0.5 becomes 0.2, and beyond the distance it is 0.
    if (w < 5.0f)
        opacity = std::max(w, 0.0f) * opacity * 0.2f;
    for (int k = 0; k < r.numLights; ++k)
        DrawShadowLight(r, k, caster, opacity);
    GUARD_END;
}

void cLightEngine::DrawShadowLight(const tShadowRecord& r, int k, cObjEntity* caster, float opacity)
{
    const int directional = r.kind[k] == LIGHT_RECORD_DIRECTIONAL;
    const float d = directional ? kShadowDirDistance : r.shadowLength[k];
    // How far the caster's box is stretched when looking for receivers: 5 for a directional light,
    // although its projection distance is 10, and the full shadow length otherwise.
    const float e = directional ? 5.0f : d;
    tShadowData data = {};
    if (directional)
        m_pMap->DirShadow(r.direction[k], d, kShadowWhite, r.box, data, 1, opacity, kShadowLift);
    else if (r.kind[k] == 0 || r.kind[k] == 1)
        m_pMap->PointShadowFake(r.position[k], d, kShadowWhite, r.box, data, 1, kShadowLift);
    else
        return;
    const tVect3 X = data.uAxis, Y = data.vAxis, Z = data.dir;
    const float w = data.uSize, h = data.vSize;
    // Written as negated comparisons so that NaN is refused too; all three values are divisors
    // below.
    if (!(w > 0.0f) || !(h > 0.0f) || !(d > 0.0f))
        return;
    // Row-vector projection: u along X, v against Y over the map, the third along the light.
    const tVect3 c = data.centre + Z * (VectLen(r.box.max - r.box.min) * 0.5f);
    m4x4 m = i4x4;
    for (int a = 0; a < 3; ++a)
    {
        m.m[a][0] = X[a] / w;
        m.m[a][1] = -Y[a] / h;
        m.m[a][2] = Z[a];
        m.m[a][3] = 0.0f;
    }
    // The offsets put c at u = v = 0.5 and depth 0. With unit axes, a point w/2 along X from c
    // gets u = 1, and one h/2 along Y gets v = 0.
    m.m[3][0] = -Dot(c, X) / w + 0.5f;
    m.m[3][1] = Dot(c, Y) / h + 0.5f;
    m.m[3][2] = -Dot(c, Z);
    m.m[3][3] = 1.0f;
    // The fade texture's u runs along the light over d.
    m4x4 fade = m;
    // Scales depth so that -d to d covers a width of 1, and the 0.5 added below moves that to 0 to
    // 1. With d = 10, a depth of 4 gives 0.7.
    for (int a = 0; a < 4; ++a)
        fade.m[a][0] = m.m[a][2] * (0.5f / d);
    fade.m[3][0] += 0.5f;
    const int shader = r.shader[k];
    if (shaderManager)
        if (cShader* s = shaderManager->GetShader(shader))
        {
            int set = 0;
            for (int g = 0; g < 2; ++g)
            {
                // Only a group with exactly one pass of two stages can take the two matrices.
                if (s->GetNumPasses(g) != 1 || s->GetPass(g, 0)->GetNumStages() != 2)
                    continue;
                cShaderPass* pass = s->GetPass(g, 0);
                cShaderTextureDeformationTextureMatrix* m0 = ShadowStageMatrix(pass->GetStage(0));
                cShaderTextureDeformationTextureMatrix* m1 = ShadowStageMatrix(pass->GetStage(1));
                // Both are checked before either is written, so a pass never gets the map matrix
                // without the fade matrix.
                if (!m0 || !m1)
                    continue;
                m0->SetMat(m);
                m1->SetMat(fade);
                set = 1;
            }
            if (set)
                shaderManager->SetDiffuse(shader, 0, opacity, 0.0f, 0.0f, 0.0f);
        }
    if (GetShadowMode() == 3)
    {
        tShadowGather g;
        g.box = r.box;
        for (const tVect3& corner : {r.box.min, r.box.max})
        {
            // Both corners are moved along the light and merged in, so the box covers start and
            // end. For light straight down and e = 5, a y range of 0 to 2 becomes -5 to 2.
            const tVect3 moved = corner + Z * e;
            for (int a = 0; a < 3; ++a)
            {
                g.box.min[a] = std::min(g.box.min[a], moved[a]);
                g.box.max[a] = std::max(g.box.max[a], moved[a]);
            }
        }
        g.caster = caster;
        g.p = data.centre;
        g.z = Z;
        g.octant = VectOct(Z);
        g.d = d;
        g.eye = render->GetCameraPos();
        g.view = render->GetCamera().GetZAxis();
        g.world = m_pMap;
        // The stashes are refilled for each light, so without this reset the receivers of the
        // previous light would be drawn again.
        m_nNumShadowedModels = m_nNumShadowedEnts = 0;
        m_pMap->UserLeafsInBound(g.box, GatherModelsAndEntsLeafCallBack, &g);
        for (int i = 0; i < m_nNumShadowedModels; ++i)
        {
            tBspModel* p = m_pMap->GetStaticModel(m_shadowedModelsStash[i]);
            // The gathering tests are coarse; this one drops models that lie beside the map.
            if (p && p->instance && ShadowReaches(p->bound, m, g.octant))
                p->instance->DrawShadowed(shader, m, opacity);
        }
        for (int i = 0; i < m_nNumShadowedEnts; ++i)
            if (ShadowReaches(m_shadowedEntsStash[i]->GetAABB(), m, g.octant))
                m_shadowedEntsStash[i]->DrawShadowed(shader, m, opacity);
    }
    // The world's own triangles, made by the shadow call above, are drawn in every mode that gets
    // here.
    if (data.tris.vertexCount > 0 && data.tris.indexCount >= 3 && data.tris.verts && data.tris.indices)
    {
        render->SetShader(shader);
        render->PushDynamicElements(data.tris.verts, data.tris.vertexCount, data.tris.indices, data.tris.indexCount,
                                    RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, data.tris.indexCount / 3, 1);
    }
}

int cLightEngine::GatherModelsAndEntsLeafCallBack(int leafIndex, void* context)
{
    tShadowGather& g = *static_cast<tShadowGather*>(context);
    cBspTree& world = *g.world;
    const int frame = world.GetDrawFrame();
    const int viewOct = VectOct(g.view);
    // The box must touch the stretched caster box, start within the shadow distance from the eye,
    // and start within d along the light. Using the lowest corner keeps a box that is only partly
    // in range.
    auto stays = [&](const tAABB& b) {
        return b.Touch(g.box) && Dot(ShadowNearCorner(b, viewOct) - g.eye, g.view) <= m_fShadowDist &&
               Dot(ShadowNearCorner(b, g.octant) - g.p, g.z) <= g.d;
    };
    const tBspLeaf& leaf = world.m_pLeafs[leafIndex];
    for (int i = 0; leaf.modelList && i < leaf.numModels; ++i)
    {
        const uint16_t pi = leaf.modelList[i];
        const tBspModel* p = world.GetStaticModel(pi);
        // Models not drawn in the current frame are passed over, so they receive no shadow.
        if (!p || p->drawFrame != frame || !stays(p->bound))
            continue;
        // A model can be listed in several leaves, and a second entry would darken it twice. Once
        // the stash is full, further models are dropped.
        if (std::find(m_shadowedModelsStash, m_shadowedModelsStash + m_nNumShadowedModels, pi) !=
                m_shadowedModelsStash + m_nNumShadowedModels ||
            m_nNumShadowedModels >= LIGHT_SHADOW_STASH)
            continue;
        m_shadowedModelsStash[m_nNumShadowedModels++] = pi;
    }
    // FindNextEnt takes no argument, so the world holds the position of this walk; starting
    // another one inside the loop would disturb it.
    for (cObjEntity* e = world.FindFirstEnt(leafIndex); e; e = world.FindNextEnt())
    {
        // The caster is left out so that it does not receive its own shadow.
        if (e == g.caster || (e->GetRFlags() & 0x1) || e->m_nDrawFrame != frame || !stays(e->GetAABB()))
            continue;
        if (std::find(m_shadowedEntsStash, m_shadowedEntsStash + m_nNumShadowedEnts, e) !=
                m_shadowedEntsStash + m_nNumShadowedEnts ||
            m_nNumShadowedEnts >= LIGHT_SHADOW_STASH)
            continue;
        m_shadowedEntsStash[m_nNumShadowedEnts++] = e;
    }
    return 1;
}

void cLightEngine::DrawShadowSimpleOnBound(tAABB& box)
{
    GUARD_BEGIN("cLightEngine::DrawShadowSimpleOnBound");
    if (!render || !m_pMap)
        return;
    tAABB b = box;
    // The search runs from the box's middle height to 2 below its bottom: a y range of 0 to 4
    // becomes -2 to 2.
    b.max.y = (box.min.y + box.max.y) * 0.5f;
    b.min.y -= 2.0f;
    const tVect3 c((b.min.x + b.max.x) * 0.5f, b.max.y, (b.min.z + b.max.z) * 0.5f);
    // The average of the x and z extents, so the blob is as wide as it is deep: a 2 by 4 box gives
    // 3.
    const float span = ((b.max.x - b.min.x) + (b.max.z - b.min.z)) * 0.5f;
    if (!(span > 0.0f))
        return;
    const float s = 1.0f / span;
    const tVect3 uAxis = xAxis * s, vAxis = zAxis * s;
    int list[LIGHT_BLOB_SURFS];
    int count = 0;
    m_pMap->LightSurfsInBound(b, c, list, count, LIGHT_BLOB_SURFS);
    auto makeVertex = [&](const tVXBsp& in, tVXColor& out) {
        // Dividing by span through the axes makes the texture cover one span around c: with span
        // 3, a vertex 1.5 along uAxis gets u = 1.
        SetVertex(out, in.pos, 0xFF000000u, Dot(in.pos - c, uAxis) + 0.5f, Dot(in.pos - c, vAxis) + 0.5f);
    };
    for (int i = 0; i < count; ++i)
    {
        const int si = list[i];
        if (si < 0 || si >= m_pMap->m_nSurfs)
            continue;
        const tSurfaceBsp& surf = m_pMap->m_pSurfs[si];
        if (surf.numVerts <= 0 || surf.numIndices < 3 || !surf.verts || !surf.indices)
            continue;
        const _tPlane& plane = LightSurfPlane(*m_pMap, si);
        // Nearly vertical surfaces are skipped, since a projection that ignores height would smear
        // the blob down them. Both signs of the normal pass.
        if (plane.normal.y > -0.1f && plane.normal.y < 0.1f)
            continue;
        render->SetShader(m_nDynamicShader);
        LightPushSurface(surf, m_passVerts, m_passIndices, LIGHT_BLOB_VERTS, makeVertex);
    }
    GUARD_END;
}
