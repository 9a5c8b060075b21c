// Brush models: instances of the map's brush-model records, their lazy
// world update and their tests against the moved geometry.
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "render/render.h"
#include "render/render_resources.h"
#include "render/shader_manager.h"
#include "world/bsp_model_decals.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

namespace
{
const m4x4 kIdentity4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const m3x3 kIdentity3(1, 0, 0, 0, 1, 0, 0, 0, 1);
const float kMinBoundWidth = 0.4f;

template <class T>
T* CopyBlock(const T* src, size_t count)
{
    if (!src || count == 0)
        return nullptr;
    T* out = static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * count));
    memcpy(static_cast<void*>(out), src, sizeof(T) * count);
    return out;
}

template <class T>
T* AllocZero(size_t count)
{
    T* out = static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * count));
    memset(static_cast<void*>(out), 0, sizeof(T) * count);
    return out;
}

inline void FreeBlock(void* p)
{
    if (p)
        cDebugSystem::SafeFree(p);
}

inline tVect3 Rotate(const tVect3& v, const m3x3& m)
{
    tVect3 out;
    VectMul3x3Plain(v, m, out);
    return out;
}

m3x3 Transpose(const m3x3& m)
{
    return m3x3(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]);
}
}   // namespace

// ---- making and releasing ---------------------------------------------------------------------

cBspModel::cBspModel()
{
    Init();
    m_nFlags = 0;
    m_nDirty = 0;
    for (int i = 0; i < 3; ++i)
    {
        m_axes[i] = nullVect;
        m_axes[i][i] = 1.0f;
        m_extents[i] = 0.0f;
    }
    m_bound.Init();
    m_vLastPos = m_vPosRel;
}

void cBspModel::Init()
{
    GUARD_BEGIN("cBspModel::Init()");
    m_pDecals = snew<cBspModelDecals>(this);
    m_fAlpha = 1.0f;
    m_nParts = 0;
    m_pParts = nullptr;
    m_nMeshes = 0;
    m_pMeshes = nullptr;
    m_pBuffers = nullptr;
    m_invRot = kIdentity3;
    GUARD_END;
}

cBspModel::cBspModel(cBspTree* tree, int record) : cBspModel()
{
    GUARD_BEGIN("cBspModel::cBspModel()");
    if (!tree || record < 0 || record >= tree->m_nBrushModels)
        return;
    const tBspBrushModel& r = tree->m_pBrushModels[record];
    m_nFlags = r.flags;
    m_vPosRel = m_vLastPos = r.pos;
    m_bound = r.bound;
    m_mRotRel = r.rot;
    m_mTM = kIdentity4;
    for (int i = 0; i < 3; ++i)
    {
        // An axis of zero length has no direction: it stays the zero vector.
        m_extents[i] = VectLen(r.axes[i]);
        m_axes[i] = m_extents[i] > 0.0f ? r.axes[i] * (1.0f / m_extents[i]) : nullVect;
    }
    auto shaderHandle = [tree](int index) {
        return index >= 0 && index < tree->m_nModelShaders ? tree->m_pModelShaders[index].handle : -1;
    };
    if (r.numParts > 0 && r.parts)
    {
        m_pParts = CopyBlock(r.parts, size_t(r.numParts));
        m_nParts = r.numParts;
        for (int p = 0; p < m_nParts; ++p)
        {
            tBspModelPart& part = m_pParts[p];
            part.sides = CopyBlock(part.sides, size_t(part.numSides > 0 ? part.numSides : 0));
            if (!part.sides)
                part.numSides = 0;
            for (int k = 0; k < part.numSides; ++k)
            {
                tModelSide& side = part.sides[k];
                const size_t n = size_t(side.numPoints > 0 ? side.numPoints : 0);
                side.points = CopyBlock(side.points, n);
                side.normals = CopyBlock(side.normals, n);
                if (!side.points || !side.normals)
                    side.numPoints = 0;
                side.decalHead = -1;
                side.shader = shaderHandle(side.shader);
            }
        }
    }
    if (r.numMeshes > 0 && r.meshes)
    {
        m_pMeshes = CopyBlock(r.meshes, size_t(r.numMeshes));
        m_nMeshes = r.numMeshes;
        for (int i = 0; i < m_nMeshes; ++i)
        {
            tBspModelMesh& mesh = m_pMeshes[i];
            const size_t vertexSize = mesh.kind == 0 ? sizeof(tVXMesh) : mesh.kind == 1 ? sizeof(tVXBsp) : 0;
            mesh.verts = vertexSize && mesh.verts ? CopyBlock(static_cast<const uint8_t*>(mesh.verts),
                                                              vertexSize * mesh.numVerts)
                                                  : nullptr;
            mesh.indices = CopyBlock(mesh.indices, mesh.numIndices);
            if (!mesh.verts)
                mesh.numVerts = 0;
            if (!mesh.indices)
                mesh.numIndices = 0;
            mesh.shader = mesh.shader < 0 ? int16_t(-1) : int16_t(uint16_t(uint32_t(shaderHandle(mesh.shader))));
        }
    }
    // With hardware transform and lighting the meshes live in device buffers.
    if (render && render->GetCapability().bTnl && m_nMeshes > 0)
    {
        m_pBuffers = static_cast<tBspModelBuffers*>(cDebugSystem::SafeMalloc(sizeof(tBspModelBuffers) * size_t(m_nMeshes)));
        for (int i = 0; i < m_nMeshes; ++i)
        {
            tBspModelMesh& mesh = m_pMeshes[i];
            tBspModelBuffers& b = m_pBuffers[i];
            b.shader = b.vertexBuffer = b.indexBuffer = -1;
            if (!mesh.numVerts || !mesh.numIndices)
                continue;
            b.shader = mesh.shader;
            b.vertexBuffer = render->CreateBuffer(mesh.kind == 0 ? RENDER_BUFFER_MESH : RENDER_BUFFER_BSP, mesh.verts,
                                                  mesh.numVerts);
            b.indexBuffer = render->CreateBuffer(RENDER_BUFFER_INDEX16, mesh.indices, mesh.numIndices);
        }
    }
    m_nDirty = BSP_MODEL_MOVED | BSP_MODEL_TURNED;
    GUARD_END;
}

cBspModel::cBspModel(cBspTree* tree, const tBspBrush& brush) : cBspModel()
{
    GUARD_BEGIN("cBspModel::cBspModel()");
    const tVect3 centre = (brush.bound.min + brush.bound.max) * 0.5f;
    m_vPosRel = m_vLastPos = centre;
    m_bound = brush.bound;
    m_mRotRel = kIdentity3;
    m_mTM = kIdentity4;
    for (int i = 0; i < 3; ++i)
        m_extents[i] = brush.bound.max[i] - centre[i];
    m_nDirty = BSP_MODEL_MOVED | BSP_MODEL_TURNED;
    if (!tree || brush.numSides <= 0 || brush.firstSide < 0 || brush.firstSide + brush.numSides > tree->m_nBrushSides)
        return;
    m_pParts = AllocZero<tBspModelPart>(1);
    m_nParts = 1;
    tBspModelPart& part = m_pParts[0];
    part.flags = brush.flags;
    part.centre = nullVect;
    for (int i = 0; i < 3; ++i)
    {
        part.axes[i] = m_axes[i];
        part.half[i] = m_extents[i];
    }
    part.worldBound = brush.bound;
    // Every polygon draws with the model duplicate of the first side's surface shader.
    int shader = -1;
    const int firstSurf = tree->m_pBrushSides[brush.firstSide].surf;
    if (shaderManager && firstSurf >= 0 && firstSurf < tree->m_nSurfs)
    {
        shaderManager->BeginShadersLoad();
        shader = shaderManager->DuplicateBspShader(tree->m_pSurfs[firstSurf].shader);
        shaderManager->EndShadersLoad();
    }
    part.sides = AllocZero<tModelSide>(size_t(brush.numSides));
    part.numSides = brush.numSides;
    int numVerts = 0, numIndices = 0;
    for (int k = 0; k < brush.numSides; ++k)
    {
        const tBspBrushSide& bs = tree->m_pBrushSides[brush.firstSide + k];
        tModelSide& side = part.sides[k];
        side.decalHead = -1;
        side.shader = shader;
        const tSurfaceBsp* surf = bs.surf >= 0 && bs.surf < tree->m_nSurfs ? &tree->m_pSurfs[bs.surf] : nullptr;
        side.plane = tree->m_pPlanes[surf ? surf->plane : bs.plane];
        side.plane.d -= Dot(centre, side.plane.normal);
        if (bs.texVecs >= 0 && bs.texVecs < tree->m_nTexVecsInfos)
        {
            side.texVecs = tree->m_pTexVecsInfos[bs.texVecs];
            side.texVecs.sOffset += Dot(centre, side.texVecs.s);
            side.texVecs.tOffset += Dot(centre, side.texVecs.t);
        }
        if (!surf || !surf->verts || surf->numVerts <= 0)
            continue;
        side.numPoints = surf->numVerts;
        side.points = static_cast<tVect3*>(cDebugSystem::SafeMalloc(sizeof(tVect3) * size_t(side.numPoints)));
        side.normals = static_cast<tVect3*>(cDebugSystem::SafeMalloc(sizeof(tVect3) * size_t(side.numPoints)));
        for (int i = 0; i < side.numPoints; ++i)
        {
            side.points[i] = surf->verts[i].pos - centre;
            side.normals[i] = surf->verts[i].normal;
        }
        numVerts += side.numPoints;
        if (side.numPoints >= 3)
            numIndices += 3 * (side.numPoints - 2);
    }
    // One mesh of plain mesh vertices, each polygon a fan.
    if (numVerts > 0 && numVerts <= 0xFFFF && numIndices <= 0xFFFF)
    {
        m_pMeshes = AllocZero<tBspModelMesh>(1);
        m_nMeshes = 1;
        tBspModelMesh& mesh = m_pMeshes[0];
        mesh.shader = shader < 0 ? int16_t(-1) : int16_t(uint16_t(uint32_t(shader)));
        mesh.kind = 0;
        mesh.numVerts = uint16_t(numVerts);
        mesh.numIndices = uint16_t(numIndices);
        tVXMesh* verts = static_cast<tVXMesh*>(cDebugSystem::SafeMalloc(sizeof(tVXMesh) * size_t(numVerts)));
        uint16_t* indices = numIndices ? static_cast<uint16_t*>(cDebugSystem::SafeMalloc(2 * size_t(numIndices))) : nullptr;
        mesh.verts = verts;
        mesh.indices = indices;
        int v = 0, n = 0;
        for (int k = 0; k < part.numSides; ++k)
        {
            const tModelSide& side = part.sides[k];
            const int first = v;
            for (int i = 0; i < side.numPoints; ++i, ++v)
            {
                const tVect3 q = side.points[i] - side.plane.normal * side.plane.d;
                verts[v].pos = side.points[i];
                verts[v].normal = side.normals[i];
                verts[v].u = Dot(q, side.texVecs.s) + side.texVecs.sOffset;
                verts[v].v = Dot(q, side.texVecs.t) + side.texVecs.tOffset;
            }
            for (int i = 0; i + 2 < side.numPoints; ++i)
            {
                indices[n++] = uint16_t(first);
                indices[n++] = uint16_t(first + i + 1);
                indices[n++] = uint16_t(first + i + 2);
            }
        }
    }
    GUARD_END;
}

cBspModel::~cBspModel()
{
    GUARD_BEGIN("cBspModel::~cBspModel()");
    quietsdelete(m_pDecals);
    for (int p = 0; p < m_nParts; ++p)
    {
        for (int k = 0; k < m_pParts[p].numSides; ++k)
        {
            FreeBlock(m_pParts[p].sides[k].points);
            FreeBlock(m_pParts[p].sides[k].normals);
        }
        FreeBlock(m_pParts[p].sides);
    }
    FreeBlock(m_pParts);
    for (int i = 0; i < m_nMeshes; ++i)
    {
        FreeBlock(m_pMeshes[i].verts);
        FreeBlock(m_pMeshes[i].indices);
    }
    FreeBlock(m_pMeshes);
    if (m_pBuffers)
    {
        for (int i = 0; i < m_nMeshes && render; ++i)
        {
            if (m_pBuffers[i].vertexBuffer != -1)
                render->DeleteBuffer(m_pBuffers[i].vertexBuffer);
            if (m_pBuffers[i].indexBuffer != -1)
                render->DeleteBuffer(m_pBuffers[i].indexBuffer);
        }
        FreeBlock(m_pBuffers);
    }
    GUARD_END;
}

// ---- placement --------------------------------------------------------------------------------

void cBspModel::SetPos(const tVect3& p)
{
    if (p.x != m_vPosRel.x || p.y != m_vPosRel.y || p.z != m_vPosRel.z)
    {
        m_vPosRel = p;
        m_nDirty |= BSP_MODEL_MOVED;
    }
}

void cBspModel::SetRot(const m3x3& m)
{
    for (int i = 0; i < 3; ++i)
        if (std::fabs(m[i][i] - m_mRotRel[i][i]) > 1e-7f)
        {
            m_mRotRel = m;
            m_nDirty |= BSP_MODEL_TURNED;
            return;
        }
}

void cBspModel::SetTM(const m4x4& tm)
{
    GUARD_BEGIN("cBspModel::SetTM");
    SetPos(tm.Row(3));
    SetRot(m3x3(tm[0][0], tm[0][1], tm[0][2], tm[1][0], tm[1][1], tm[1][2], tm[2][0], tm[2][1], tm[2][2]));
    GUARD_END;
}

const m4x4& cBspModel::GetTM()
{
    GUARD_BEGIN("cBspModel::GetTM");
    if (m_nDirty)
        Update(0.0f);
    return m_mTM;
    GUARD_END;
}

void cBspModel::GetAABB(tAABB& box)
{
    GUARD_BEGIN("cBspModel::GetAABB");
    if (m_nDirty)
        Update(0.0f);
    box = m_bound;
    GUARD_END;
}

void cBspModel::PartCorners(const tBspModelPart& part, tVect3 corners[8]) const
{
    const tVect3 c = Rotate(part.centre, m_mRotRel) + m_vPosRel;
    tVect3 a[3];
    for (int i = 0; i < 3; ++i)
        a[i] = Rotate(part.axes[i] * part.half[i], m_mRotRel);
    for (int corner = 0; corner < 8; ++corner)
        corners[corner] = c + ((corner & 1) ? a[0] : -a[0]) + ((corner & 2) ? a[1] : -a[1]) + ((corner & 4) ? a[2] : -a[2]);
}

void cBspModel::RebuildPartBound(tBspModelPart& part)
{
    tAABB& b = part.worldBound;
    b.Init();
    if ((part.flags & BSP_PART_FLAT) || (m_nFlags & 1))
    {
        tVect3 corners[8];
        PartCorners(part, corners);
        for (const tVect3& corner : corners)
            b.Add(corner);
        return;
    }
    for (int k = 0; k < part.numSides; ++k)
        for (int i = 0; i < part.sides[k].numPoints; ++i)
            b.Add(Rotate(part.sides[k].points[i], m_mRotRel) + m_vPosRel);
}

void cBspModel::Update(float)
{
    GUARD_BEGIN("cBspModel::Update");
    if (!m_nDirty)
        return;
    m_mTM.SetRow(3, m_vPosRel);
    if (!(m_nDirty & BSP_MODEL_TURNED))
    {
        // A translation: bounds and plane distances follow, nothing is rotated.
        const tVect3 delta = m_vPosRel - m_vLastPos;
        m_bound.min += delta;
        m_bound.max += delta;
        for (int p = 0; p < m_nParts; ++p)
        {
            tBspModelPart& part = m_pParts[p];
            part.worldBound.min += delta;
            part.worldBound.max += delta;
            for (int k = 0; k < part.numSides; ++k)
                part.sides[k].worldDist += Dot(delta, part.sides[k].worldNormal);
        }
    }
    else
    {
        m_invRot = Transpose(m_mRotRel);
        for (int i = 0; i < 3; ++i)
            m_mTM.SetRow(i, m_mRotRel.Row(i));
        m_mTM[0][3] = m_mTM[1][3] = m_mTM[2][3] = 0.0f;
        m_mTM[3][3] = 1.0f;
        m_bound.Init();
        for (int p = 0; p < m_nParts; ++p)
        {
            tBspModelPart& part = m_pParts[p];
            for (int k = 0; k < part.numSides; ++k)
            {
                tModelSide& side = part.sides[k];
                side.worldNormal = Rotate(side.plane.normal, m_mRotRel);
                const tVect3 onPlane = Rotate(side.plane.normal * side.plane.d, m_mRotRel) + m_vPosRel;
                side.worldDist = Dot(onPlane, side.worldNormal);
            }
            RebuildPartBound(part);
            m_bound.Add(part.worldBound);
        }
        for (int k = 0; k < 3; ++k)
            if (m_bound.max[k] - m_bound.min[k] < kMinBoundWidth)
            {
                const float c = (m_bound.max[k] + m_bound.min[k]) * 0.5f;
                m_bound.min[k] = c - kMinBoundWidth * 0.5f;
                m_bound.max[k] = c + kMinBoundWidth * 0.5f;
            }
    }
    m_nDirty = 0;
    m_vLastPos = m_vPosRel;
    GUARD_END;
}

// ---- tests ------------------------------------------------------------------------------------

int cBspModel::PointInSolid(const tVect3& p) const
{
    for (int i = 0; i < m_nParts; ++i)
    {
        const tBspModelPart& part = m_pParts[i];
        if (part.flags & BSP_PART_FLAT)
            continue;
        int inside = 1;
        for (int k = 0; k < part.numSides && inside; ++k)
            inside = Dot(part.sides[k].worldNormal, p) <= part.sides[k].worldDist;
        if (inside)
            return 1;
    }
    return 0;
}

namespace
{
// The segment against one part. out, when given, gets the exit: side -1 when none.
int HitPart(const tVect3& pos, const m3x3& invRot, const tBspModelPart& part, const tVect3& from, const tVect3& to,
            tRayHitInfo* in, tRayHitInfo* out)
{
    if (out)
        out->side = -1;
    if (!(part.flags & BSP_PART_FLAT))
    {
        tVect3 start = from, end = to;
        int entry = -1, exit = -1;
        for (int i = 0; i < part.numSides; ++i)
        {
            const tModelSide& s = part.sides[i];
            const float d1 = Dot(s.worldNormal, start) - s.worldDist;
            const float d2 = Dot(s.worldNormal, end) - s.worldDist;
            if (d1 * d2 >= 0.0f)
            {
                if (d1 >= 0.0f)
                    return 0;
                continue;
            }
            const float t = d1 / (d1 - d2);
            const tVect3 p = start + (end - start) * t;
            if (d1 > 0.0f)
            {
                start = p;
                entry = i;
            }
            else
            {
                end = p;
                exit = i;
            }
        }
        if (entry == -1)
            return -1;
        if (in)
        {
            in->point = start;
            in->side = entry;
        }
        if (out)
        {
            out->side = exit;
            out->point = end;
        }
        return 1;
    }
    if (part.numSides < 1)
        return 0;
    const tModelSide& s = part.sides[0];
    const float d1 = Dot(s.worldNormal, from) - s.worldDist;
    const float d2 = Dot(s.worldNormal, to) - s.worldDist;
    if (part.numSides == 1 && d1 <= 0.0f)
        return 0;   // one-sided
    if (d1 * d2 >= 0.0f)
        return 0;
    const tVect3 p = from + (to - from) * (d1 / (d1 - d2));
    tVect3 q;
    VectMul3x3Plain(p - pos, invRot, q);
    const int a = (s.plane.type + 1) % 3, b = (s.plane.type + 2) % 3;
    // Inside when every edge puts the point on the same side. The first edge
    // that does not pass through the point decides the winding, so a point on
    // an edge (the first one included) counts as inside.
    int sign = 0;
    for (int k = 0; k < s.numPoints; ++k)
    {
        const tVect3& p0 = s.points[k];
        const tVect3& p1 = s.points[(k + 1) % s.numPoints];
        const float c = (p0[b] - p1[b]) * (p0[a] - q[a]) - (p0[a] - p1[a]) * (p0[b] - q[b]);
        if (sign == 0)
            sign = c > 0.0f ? 1 : c < 0.0f ? -1 : 0;
        else if ((sign > 0 && c < 0.0f) || (sign < 0 && c > 0.0f))
            return 0;
    }
    const int front = d1 > 0.0f;
    if (in)
    {
        in->point = p;
        in->side = front ? 0 : 1;
    }
    if (out)
    {
        out->point = p;
        out->side = front ? (part.numSides > 1 ? 1 : -1) : 0;
    }
    return 1;
}
}   // namespace

int cBspModel::RayHitBrush(const tVect3& from, const tVect3& to, int part, tRayHitInfo* info)
{
    GUARD_BEGIN("cBspModel::RayHitBrush");
    if (part < 0 || part >= m_nParts)
        return 0;
    return HitPart(m_vPosRel, m_invRot, m_pParts[part], from, to, info, nullptr);
    GUARD_END;
}

int cBspModel::RayHitBrush(const tVect3& from, const tVect3& to, int part, tRayHitInfo& in, tRayHitInfo& out)
{
    GUARD_BEGIN("cBspModel::RayHitBrush");
    if (part < 0 || part >= m_nParts)
        return 0;
    return HitPart(m_vPosRel, m_invRot, m_pParts[part], from, to, &in, &out);
    GUARD_END;
}

void cBspModel::SetLocal(tRayHitInfo& info)
{
    VectMul3x3Plain(info.point - m_vPosRel, m_invRot, info.localPoint);
    const tBspModelPart& part = m_pParts[info.brush];
    info.localNormal = info.side >= 0 && info.side < part.numSides ? part.sides[info.side].plane.normal : nullVect;
}

int cBspModel::RayHit(const tVect3& from, const tVect3& to, tRayHitInfo& info, int)
{
    GUARD_BEGIN("cBspModel::RayHit");
    return CastParts(from, to, info, nullptr);
    GUARD_END;
}

int cBspModel::RayHit(const tVect3& from, const tVect3& to, tRayHitInfo& in, tRayHitInfo& out, int)
{
    GUARD_BEGIN("cBspModel::RayHit");
    return CastParts(from, to, in, &out);
    GUARD_END;
}

int cBspModel::CastParts(const tVect3& from, const tVect3& to, tRayHitInfo& in, tRayHitInfo* out)
{
    if (m_nDirty)
        Update(0.0f);
    tVect3 end = to;
    int hit = 0;
    for (int i = 0; i < m_nParts; ++i)
    {
        if (m_pParts[i].flags & BSP_PART_NO_RAYS)
            continue;
        tRayHitInfo tmpIn, tmpOut;
        const int r = HitPart(m_vPosRel, m_invRot, m_pParts[i], from, end, &tmpIn, out ? &tmpOut : nullptr);
        if (r == -1)
            return -1;
        if (r != 1)
            continue;
        // Later parts only count when nearer.
        end = tmpIn.point;
        in.point = tmpIn.point;
        in.brush = i;
        in.side = tmpIn.side;
        hit = 1;
        if (out)
        {
            out->brush = tmpOut.side == -1 ? -1 : i;
            if (tmpOut.side != -1)
            {
                out->side = tmpOut.side;
                out->point = tmpOut.point;
            }
        }
    }
    if (!hit)
        return 0;
    SetLocal(in);
    if (out && out->brush != -1)
        SetLocal(*out);
    return 1;
}

int cBspModel::Point2Point(const tVect3& from, const tVect3& to, int)
{
    GUARD_BEGIN("cBspModel::Point2Point");
    if (m_nDirty)
        Update(0.0f);
    for (int i = 0; i < m_nParts; ++i)
        if (!(m_pParts[i].flags & (BSP_PART_NO_LOS | BSP_PART_NO_RAYS)) &&
            HitPart(m_vPosRel, m_invRot, m_pParts[i], from, to, nullptr, nullptr) != 0)
            return 0;
    return 1;
    GUARD_END;
}

// ---- drawing ----------------------------------------------------------------------------------

void cBspModel::Draw()
{
    GUARD_BEGIN("cBspModel::Draw");
    if (m_nDirty)
        Update(0.0f);
    if (!render)
        return;
    if (drawTnl && m_pBuffers)
    {
        for (int i = 0; i < m_nMeshes; ++i)
        {
            const tBspModelBuffers& b = m_pBuffers[i];
            if (b.shader == -1)
                continue;
            cRenderBuffer* indices = render->GetBuffer(b.indexBuffer);
            const int n = indices ? indices->GetSize() : 0;
            render->DrawBuffer(b.vertexBuffer, b.indexBuffer, m_mTM, b.shader, n / 3, RENDER_PRIMITIVE_TRIANGLELIST);
        }
    }
    else
    {
        for (int i = 0; i < m_nMeshes; ++i)
        {
            tBspModelMesh& mesh = m_pMeshes[i];
            if (mesh.shader == -1 || !mesh.verts || !mesh.indices)
                continue;
            if (mesh.kind == 0)
            {
                // The model's alpha goes into pass 0's diffuse.
                if (shaderManager)
                {
                    float a, r, g, bl;
                    shaderManager->GetDiffuse(mesh.shader, 0, a, r, g, bl);
                    shaderManager->SetDiffuse(mesh.shader, 0, m_fAlpha, r, g, bl);
                }
                render->DrawMesh(mesh.verts, mesh.numVerts, mesh.indices, mesh.numIndices, mesh.numIndices / 3, m_mTM,
                                 mesh.shader, RENDER_VERTEX_MESH, RENDER_PRIMITIVE_TRIANGLELIST);
            }
            else if (mesh.kind == 1)
            {
                render->SetWorld0(m_mTM);
                render->SetShader(mesh.shader);
                render->PushDynamicElements(mesh.verts, mesh.numVerts, mesh.indices, mesh.numIndices, RENDER_VERTEX_BSP,
                                            RENDER_PRIMITIVE_TRIANGLELIST, mesh.numIndices / 3, 3);
            }
        }
    }
    if (m_pDecals)
        m_pDecals->Draw();
    DrawDebugViews();
    GUARD_END;
}

int cBspModel::GetBlend()
{
    GUARD_BEGIN("cBspModel::GetBlend");
    unsigned blend = 0;
    for (int i = 0; i < m_nMeshes && shaderManager; ++i)
        if (m_pMeshes[i].shader != -1)
            blend |= shaderManager->GetBlend(m_pMeshes[i].shader);
    return int(blend);
    GUARD_END;
}

// ---- texture vectors of a world surface -----------------------------------------------------

void TexVecsFromSurf(const tSurfaceBsp& surface, tTexVecsInfo& out)
{
    GUARD_BEGIN("TexVecsFromSurf()");
    out = tTexVecsInfo();
    if (!surface.verts || surface.numVerts < 3)
        return;
    const tVXBsp& v0 = surface.verts[0];
    const tVXBsp& v1 = surface.verts[1];
    const tVXBsp& v2 = surface.verts[2];
    // s and t lie in the triangle's plane: s = a e1 + b e2 with
    // e_i . s = u_i - u0 (the same vectors the in-plane frame solves for).
    const tVect3 e1 = v1.pos - v0.pos, e2 = v2.pos - v0.pos;
    const float g11 = Dot(e1, e1), g12 = Dot(e1, e2), g22 = Dot(e2, e2);
    const float det = g11 * g22 - g12 * g12;
    if (std::fabs(det) <= 1e-12f * (g11 * g22 + 1e-30f))
        return;   // a degenerate triangle has no plane
    auto solve = [&](float d1, float d2) {
        const float a = (d1 * g22 - d2 * g12) / det;
        const float b = (d2 * g11 - d1 * g12) / det;
        return e1 * a + e2 * b;
    };
    out.s = solve(v1.u - v0.u, v2.u - v0.u);
    out.t = solve(v1.v - v0.v, v2.v - v0.v);
    out.sOffset = v0.u - Dot(v0.pos, out.s);
    out.tOffset = v0.v - Dot(v0.pos, out.t);
    GUARD_END;
}
