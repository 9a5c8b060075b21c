// The geometry base: defaults, placement, the base record and the colour
// of the debug drawing.
#include "physics/coll_geom.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "io/byte_stream.h"
#include "physics/coll_man.h"
#include "physics/rigid_body.h"
#include "physics/rigid_record.h"
#include "world/bsp_tree.h"

namespace COLLISION_BRUTE {

void CollPut(PHYSICS::tPhysContactGeomParam* rec, const tVect3& pos, const tVect3& normal, float depth)
{
    rec->pos[0] = pos.x, rec->pos[1] = pos.y, rec->pos[2] = pos.z;
    rec->normal[0] = normal.x, rec->normal[1] = normal.y, rec->normal[2] = normal.z;
    rec->depth = depth;
}

cCollGeom::cCollGeom()
    : m_nFlags(0), m_nType(0), m_pPos(nullptr), m_pRot(nullptr), m_pPhysModel(nullptr), m_pNext(nullptr),
      m_nCategory(0), m_nCollWith(1), m_nColour(0xFFFFFFFFu), m_nId(-1), m_pParent(nullptr), m_nLoadedBodyId(-1)
{
    EmptyBound();
}

cCollGeom::~cCollGeom()
{
    if (m_pParent)
        m_pParent->RemoveGeom(this);
}

void cCollGeom::EmptyBound()
{
    m_bound.min = tVect3(kCollEmptyBound, kCollEmptyBound, kCollEmptyBound);
    m_bound.max = tVect3(-kCollEmptyBound, -kCollEmptyBound, -kCollEmptyBound);
}

// With no storage to copy into (a loaded record may carry the flag), the
// pointer is kept as without the flag.
void cCollGeom::SetPos(float* p)
{
    if (!(m_nFlags & COLL_GEOM_OWNS_PLACEMENT) || !m_pPos)
        m_pPos = p;
    else if (p)
        for (int i = 0; i < 4; i++)
            m_pPos[i] = p[i];
}

void cCollGeom::SetRot(float* r)
{
    if (!(m_nFlags & COLL_GEOM_OWNS_PLACEMENT) || !m_pRot)
        m_pRot = r;
    else if (r)
        for (int i = 0; i < 12; i++)
            m_pRot[i] = r[i];
}

int cCollGeom::Save(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollGeom::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    stream->WriteDWord(m_nFlags);
    for (int i = 0; i < 3; i++)
        stream->WriteFloat(m_bound.min[i]);
    for (int i = 0; i < 3; i++)
        stream->WriteFloat(m_bound.max[i]);
    stream->WriteDWord(m_nType);
    stream->WriteDWord(m_nCategory);
    stream->WriteDWord(m_nCollWith);
    stream->WriteDWord(m_nColour);
    // Without a body: the id a load left for the owner, -1 for none.
    stream->WriteInt(m_pPhysModel ? GetBody()->GetId() : m_nLoadedBodyId);
    stream->WriteInt(m_nId);
    return PHYSICS::RecordResult(stream, start, kCollGeomRecordSize);
    GUARD_END;
}

int cCollGeom::Load(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollGeom::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    m_nFlags = stream->ReadDWord(0xFFFFFFFFu);
    for (int i = 0; i < 3; i++)
        m_bound.min[i] = stream->ReadFloat(m_bound.min[i]);
    for (int i = 0; i < 3; i++)
        m_bound.max[i] = stream->ReadFloat(m_bound.max[i]);
    const uint32_t type = stream->ReadDWord(0xFFFFFFFFu);
    m_nCategory = stream->ReadDWord(0xFFFFFFFFu);
    m_nCollWith = stream->ReadDWord(0xFFFFFFFFu);
    m_nColour = stream->ReadDWord(0xFFFFFFFFu);
    m_nLoadedBodyId = stream->ReadInt(-1);
    m_nId = stream->ReadInt(-1);
    m_pPhysModel = nullptr;
    // Placement storage belongs to this run, not to the record: only a
    // transform wrapper gives it (a record's bit would let a wrapper free a
    // body's vectors later).
    m_nFlags &= ~COLL_GEOM_OWNS_PLACEMENT;
    if (PHYSICS::RecordResult(stream, start, kCollGeomRecordSize) == 0)
        return 0;
    if (type != m_nType)
    {
        // The colliders are chosen by type: a record of another class is not this geometry's.
        cDebugSystem::SendToLog(CH_LOADSAVE, "Collision geometry record of type %u read by a geometry of type %u\n",
                                type, m_nType);
        return 0;
    }
    return kCollGeomRecordSize;
    GUARD_END;
}

void cCollGeom::GetAABB(tAABB& box)
{
    box = GetBound();
}

void cCollGeom::Draw()
{
    const PHYSICS::cPhysObject* body = GetBody();
    m_nColour = body && body->IsFlagSet(PHYSICS::PHYS_BODY_DISABLED) ? 0xFFAAAAAAu : 0xFFFFFFFFu;
}

tCollider cCollGeom::GetColliderFn(unsigned)
{
    return nullptr;
}

tAABB& cCollGeom::GetBound()
{
    return m_bound;
}

float cCollGeom::GetVolume() const
{
    return 0.0f;
}

void cCollGeom::Scale(float) {}

void cCollGeom::PrepareWorldCollTest()
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollGeom::PrepareWorldCollTest");
    if (g_bsp)
        g_bsp->SetHitCache(GetBound(), kCollWorldMask);
    GUARD_END;
}

} // namespace COLLISION_BRUTE
