/*
 * Holds what the collision shapes share: the swept box, the saved record, the radii and the test
 * against one plane. The plane test first asks the virtual ComputeCollRad for the shape's reach,
 * then compares the last and the current position, so both must be set for the step beforehand.
 * The base TestCollisions only empties the records and reports nothing.
 */
#include "physics/collision_model.h"

#include <cmath>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "physics/collision_manager.h"
#include "physics/particle_base.h"

// Both radii start at 0 although the default dimension is 0.1 long; they are computed later, from
// SetDimension or the plane test.
cCollModel::cCollModel()
    : m_vPos(nullVect), m_mRot(o3x3), m_vLastPos(nullVect), m_mLastRot(o3x3), m_nFlags(0), m_nStatus(0),
      m_nGroupMask(0), m_pBsp(nullptr), m_fBoundRad(0.0f), m_fCollRad(0.0f),
      m_vDim(COLL_PARTICLE_HALF, COLL_PARTICLE_HALF, COLL_PARTICLE_HALF), m_collisions(16, 16), m_pParent(nullptr),
      m_nType(CM_TYPE_BASE), m_pPhysModel(nullptr), m_pPhysLink(nullptr), m_bound(nullVect, nullVect),
      m_bNoWorldLogged(0)
{
}

cCollModel::~cCollModel() {}

int cCollModel::Save(cByteStream* stream)
{
    GUARD_BEGIN("cCollModel::Save");
    if (!stream)
        return 0;
    stream->WriteDWord(m_nType);
    stream->WriteDWord(m_nFlags);
    stream->WriteDWord(m_nGroupMask);
    PhysWriteVect(stream, m_vDim);
    return stream->IsValid() ? 1 : 0;
    GUARD_END;
}

int cCollModel::Load(cByteStream* stream)
{
    GUARD_BEGIN("cCollModel::Load");
    if (!stream)
        return 0;
    if (stream->GetReadByteSize() < 24)
    {
        cDebugSystem::SendToLog(CH_COLL, "Collision model record cut short: %u of 24 bytes\n",
                                stream->GetReadByteSize());
        return 0;
    }
    // Everything is read into locals first, so a refused record leaves the model unchanged,
    // although the stream has moved on.
    const uint32_t type = stream->ReadDWord();
    const uint32_t flags = stream->ReadDWord();
    const uint32_t mask = stream->ReadDWord();
    tVect3 dim = nullVect;
    PhysReadVect(stream, dim);
    // The kind is the object's: a record of another kind would make its
    // readers treat this model as that kind.
    if (type != m_nType)
    {
        cDebugSystem::SendToLog(CH_COLL, "Collision model record of type 0x%X read into a model of type 0x%X\n", type,
                                m_nType);
        return 0;
    }
    if (!std::isfinite(dim.x) || !std::isfinite(dim.y) || !std::isfinite(dim.z))
    {
        cDebugSystem::SendToLog(CH_COLL, "Collision model record with a dimension that is not a number\n");
        return 0;
    }
    m_nFlags = flags;
    m_nGroupMask = mask;
    m_vDim = dim;
    return 1;
    GUARD_END;
}

// Covers the whole move of the step: with last x 0, current x 3 and radius 1, the box runs from -1
// to 4 in x.
void cCollModel::GetAABB(tAABB& box)
{
    const float r = m_fBoundRad;
    box.min = tVect3(std::fmin(m_vPos.x, m_vLastPos.x) - r, std::fmin(m_vPos.y, m_vLastPos.y) - r,
                     std::fmin(m_vPos.z, m_vLastPos.z) - r);
    box.max = tVect3(std::fmax(m_vPos.x, m_vLastPos.x) + r, std::fmax(m_vPos.y, m_vLastPos.y) + r,
                     std::fmax(m_vPos.z, m_vLastPos.z) + r);
}

void cCollModel::SetDimension(const tVect3& d)
{
    GUARD_BEGIN("cCollModel::SetDimension");
    m_vDim = d;
    ComputeBoundSph();
    GUARD_END;
}

void cCollModel::SetBound(const tAABB& box)
{
    m_bound = box;
}

void cCollModel::DumpModel() const
{
    GUARD_BEGIN("cCollModel::DumpModel");
    if (!m_pParent)
        return;
    // A debugging hook with no output: of what it would print (the group
    // mask in binary, the index in the parent) only the look-up shows, as
    // the parent's not-a-member error when the model is not in its table.
    m_pParent->GetModelIdx(this);
    GUARD_END;
}

void cCollModel::SetBsp(cBspTree* world)
{
    GUARD_BEGIN("cCollModel::SetBsp");
    if (!world)
        ENGINE_ERROR(CH_COLL, "No BSP set.\nExiting now.\n");
    m_pBsp = world;
    GUARD_END;
}

void cCollModel::ComputeBoundSph()
{
    m_fBoundRad = VectLen(m_vDim);
}

// The normal is unused because a sphere reaches equally far in every direction.
void cCollModel::ComputeCollRad(const tVect3&)
{
    ComputeBoundSph();
    m_fCollRad = m_fBoundRad;
}

int cCollModel::PreTestCollision(const _tPlane& plane)
{
    GUARD_BEGIN("cCollModel::PreTestCollision");
    ComputeCollRad(plane.normal);
    // Each value is a position's signed distance from the plane, less the radius. With normal +y,
    // d 0 and radius 1, a move from y 3 to 0.5 gives s0 = 2 and s1 = -0.5, a crossing; from 0.5 to
    // 0.2 both are negative, so none. Moving back out counts too, as the product ignores
    // direction.
    const float s1 = Dot(plane.normal, m_vPos) - plane.d - m_fCollRad;
    const float s0 = Dot(plane.normal, m_vLastPos) - plane.d - m_fCollRad;
    if (s1 * s0 < 0.0f)
    {
        // Bits are only added here: a later miss leaves them set until ResetStatus.
        m_nStatus |= CM_STATUS_CROSSED | CM_STATUS_SWEPT;
        return 1;
    }
    return 0;
    GUARD_END;
}

int cCollModel::TestCollisions()
{
    m_collisions.Reset();
    m_nFlags &= ~CM_COLLIDED;
    return 0;
}

cBspTree* cCollModel::TestedWorld()
{
    // Logged once per model, since a test on every step would otherwise repeat the line.
    if (!m_pBsp && !m_bNoWorldLogged)
    {
        m_bNoWorldLogged = 1;
        cDebugSystem::SendToLog(CH_COLL, "Collision model of type 0x%X tested without a world: no collisions\n", m_nType);
    }
    return m_pBsp;
}
