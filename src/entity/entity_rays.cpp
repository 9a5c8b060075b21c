// The base entity's ray and line-of-sight tests against its model: skinned
// models answer by bone, brush models by brush and side.
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "math/constants.h"
#include "math/vector.h"
#include "model/model.h"
#include "model/model_mesh.h"
#include "world/ray_hit_info.h"

namespace
{
// The thickness a bone hit reports: bones have no exit point.
constexpr float kBoneThickness = 0.2f;
// How far the directional form casts into a brush model.
constexpr float kBrushRayLength = 9999.0f;

void ResetRecord(tRayHitInfo& info)
{
    info.type = RAYHIT_NONE;
    info.brush = 0;
    info.side = 0;
}
}   // namespace

int cObjEntity::RayHit(const tVect3& from, const tVect3& to, tRayHitInfo& hitIn, tRayHitInfo& hitOut,
                       float& thickness, int& part)
{
    GUARD_BEGIN("cObjEntity::RayHit");
    thickness = 0.0f;
    part = 0;
    if (!m_pModel)
        return 0;
    ResetRecord(hitIn);
    ResetRecord(hitOut);
    switch (m_pModel->GetModelType())
    {
    case MODEL_TYPE_MESH:
        if (!static_cast<cModelMesh*>(m_pModel)->RayHitBone(from, Unit(to - from), hitIn.point, &hitIn.localPoint))
            return 0;
        thickness = kBoneThickness;
        hitIn.type = RAYHIT_ENTITY;
        return 1;
    case MODEL_TYPE_BRUSH:
        // A segment that ends inside the brush has no exit side and leaves
        // hitOut's point alone: its thickness then runs to the segment's end.
        hitOut.point = to;
        if (m_pModel->RayHit(from, to, hitIn, hitOut, 0) != 1)
            return 0;
        thickness = VectLen(hitOut.point - hitIn.point);
        hitIn.type = RAYHIT_ENTITY;
        hitOut.type = RAYHIT_ENTITY;
        return 1;
    default:
        return 0;
    }
    GUARD_END;
}

int cObjEntity::RayHit(const tVect3& from, const tVect3& dir, tVect3& local, tVect3& point, float& thickness,
                       int& part, tVect3& normal, int& brush, int& side)
{
    GUARD_BEGIN("cObjEntity::RayHit");
    thickness = 0.0f;
    part = 0;
    normal = xAxis;
    brush = -1;
    side = -1;
    if (!m_pModel)
        return 0;
    switch (m_pModel->GetModelType())
    {
    case MODEL_TYPE_MESH:
        if (!static_cast<cModelMesh*>(m_pModel)->RayHitBone(from, dir, point, &local))
            return 0;
        thickness = kBoneThickness;
        return 1;
    case MODEL_TYPE_BRUSH:
    {
        tRayHitInfo record = {};
        record.type = RAYHIT_NONE;
        record.brush = -1;
        record.side = -1;
        if (m_pModel->RayHit(from, from + dir * kBrushRayLength, record, 0) != 1)
            return 0;
        point = record.point;
        local = record.localPoint;
        normal = record.localNormal;
        brush = record.brush;
        side = record.side;
        return 1;
    }
    default:
        return 0;
    }
    GUARD_END;
}

int cObjEntity::Point2Point(const tVect3& start, const tVect3& end)
{
    GUARD_BEGIN("cObjEntity::Point2Point");
    if (!m_pModel)
        return 1;
    if (m_pModel->GetModelType() != MODEL_TYPE_BRUSH)
        return 0;
    return m_pModel->Point2Point(start, end, 0x147e3f);
    GUARD_END;
}
