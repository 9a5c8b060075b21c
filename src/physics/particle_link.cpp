/*
 * Keeps particle models in a set relation by moving their positions, without using forces. For the
 * rigid kinds ApplyConstraint measures the pair and InternalComp works out one correction applied
 * to both; the range link picks the limit that was crossed as the target and reuses that step.
 * Records pass from MemSave and MemLoad to the virtual WriteParams and ReadParams, which the plane
 * link overrides to store model indices. Those indices become pointers only when
 * ResolvePlaneModels runs, which has to wait until the owner's models are in place.
 */
#include "physics/particle_link.h"

#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "physics/particle_base.h"
#include "physics/particle_manager.h"

namespace {
// Twelve bytes of saved vector and 28 of parameters. An override of WriteParams must also produce
// 28, as the plane link does with four floats and three indices, or MemSave answers 0.
constexpr unsigned kLinkRecordBytes = 40;
constexpr uint32_t kNoModel = 0xFFFFFFFFu;
} // namespace

cPhysBaseLink::cPhysBaseLink()
    : m_pFirst(nullptr), m_pSecond(nullptr), m_pOwner(nullptr), m_pCollModel(nullptr), m_vSaved(nullVect),
      m_nType(PHYS_LINK_BASE), m_nFlags(LK_DRAWLINE | LK_DRAWRANGE | LK_DRAWSTATE), m_vDelta(nullVect),
      m_fParams{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}
{
}

cPhysBaseLink::~cPhysBaseLink() {}

void cPhysBaseLink::ComputeConstraint() {}
void cPhysBaseLink::ApplyConstraint() {}

void cPhysBaseLink::WriteParams(cByteStream* stream)
{
    for (float f : m_fParams)
        stream->WriteFloat(f);
}

void cPhysBaseLink::ReadParams(cByteStream* stream)
{
    for (float& f : m_fParams)
        f = stream->ReadFloat(f);
}

int cPhysBaseLink::MemSave(cByteStream* stream)
{
    GUARD_BEGIN("cPhysBaseLink::MemSave");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    PhysWriteVect(stream, m_vSaved);
    WriteParams(stream);
    return stream->GetPos() - start == kLinkRecordBytes ? 1 : 0;
    GUARD_END;
}

int cPhysBaseLink::MemLoad(cByteStream* stream)
{
    GUARD_BEGIN("cPhysBaseLink::MemLoad");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    PhysReadVect(stream, m_vSaved);
    ReadParams(stream);
    return stream->GetPos() - start == kLinkRecordBytes ? 1 : 0;
    GUARD_END;
}

void cPhysBaseLink::SetModels(cPhysBase* first, cPhysBase* second)
{
    m_pFirst = first;
    m_pSecond = second;
}

// The size comes from m_fParams, so the caller's array must hold at least seven floats. Null keeps
// the present values.
void cPhysBaseLink::SetParams(const float* params)
{
    if (params)
        memcpy(m_fParams, params, sizeof(m_fParams));
}

float* cPhysBaseLink::GetParams()
{
    // This is the live array, not a copy: writing through the pointer changes the link at once.
    return m_fParams;
}

int cPhysBaseLink::Save(cByteStream* stream)
{
    return MemSave(stream);
}

int cPhysBaseLink::Load(cByteStream* stream)
{
    return MemLoad(stream);
}

cPhysLinkFree::cPhysLinkFree()
{
    m_nType = PHYS_LINK_FREE;
}

cPhysLinkPlane::cPhysLinkPlane() : m_pPlane{nullptr, nullptr, nullptr}, m_nPlaneIndex{kNoModel, kNoModel, kNoModel}
{
    m_nType = PHYS_LINK_PLANE;
}

void cPhysLinkPlane::SetPlaneModels(cPhysBase* p, cPhysBase* q, cPhysBase* r)
{
    m_pPlane[0] = p;
    m_pPlane[1] = q;
    m_pPlane[2] = r;
}

void cPhysLinkPlane::ApplyConstraint()
{
    GUARD_BEGIN("cPhysLinkPlane::ApplyConstraint");
    if (!m_pFirst || !m_pPlane[0] || !m_pPlane[1] || !m_pPlane[2])
        return;
    const tVect3 P = m_pPlane[0]->GetPosition(), Q = m_pPlane[1]->GetPosition(), R = m_pPlane[2]->GetPosition();
    // P (1, 0, 0), Q (0, 0, 0) and R (0, 0, 1) give the normal (0, 1, 0). A first model at height
    // 2 then has f = 2 and moves to 1, and to 0.5 on the next call. If the three models lie in one
    // line, n and f are 0 and it stays put.
    tVect3 n = Cross(P - Q, Q - R);
    VectNor(n);
    m_fParams[0] = n.x;
    m_fParams[1] = n.y;
    m_fParams[2] = n.z;
    m_fParams[3] = Dot(n, P);
    const tVect3 A = m_pFirst->GetPosition();
    const float f = Dot(A - P, n);
    m_pFirst->SetPosition(A - (0.5f * f) * n);
    GUARD_END;
}

void cPhysLinkPlane::WriteParams(cByteStream* stream)
{
    for (int i = 0; i < 4; i++)
        stream->WriteFloat(m_fParams[i]);
    for (cPhysBase* model : m_pPlane)
    {
        // A missing owner, a missing model and a model the owner does not hold all end as
        // kNoModel, so the record keeps its length.
        const int index = m_pOwner && model ? m_pOwner->FindObj(model) : -1;
        stream->WriteDWord(index < 0 ? kNoModel : uint32_t(index));
    }
}

void cPhysLinkPlane::ReadParams(cByteStream* stream)
{
    for (int i = 0; i < 4; i++)
        m_fParams[i] = stream->ReadFloat(m_fParams[i]);
    for (int i = 0; i < 3; i++)
    {
        // The fallback is kNoModel rather than the old index, so a short stream cannot leave an
        // index from an earlier load to be resolved.
        m_nPlaneIndex[i] = stream->ReadDWord(kNoModel);
        // The parameter entries keep the bits as read.
        memcpy(&m_fParams[4 + i], &m_nPlaneIndex[i], 4);
    }
}

int cPhysLinkPlane::ResolvePlaneModels()
{
    GUARD_BEGIN("cPhysLinkPlane::ResolvePlaneModels");
    int found = 0;
    for (int i = 0; i < 3; i++)
    {
        // All three pointers are overwritten, including those given to SetPlaneModels. Without a
        // load before it the indices are still kNoModel, and the call clears them.
        m_pPlane[i] = m_pOwner && m_nPlaneIndex[i] != kNoModel ? m_pOwner->GetModel(m_nPlaneIndex[i]) : nullptr;
        found += m_pPlane[i] ? 1 : 0;
    }
    return found == 3 ? 1 : 0;
    GUARD_END;
}

cPhysLinkRigid::cPhysLinkRigid()
{
    m_nType = PHYS_LINK_RIGID;
}

void cPhysLinkRigid::ApplyConstraint()
{
    GUARD_BEGIN("cPhysLinkRigid::ApplyConstraint");
    if (!HasModels())
        return;
    m_vDelta = m_pFirst->GetPosition() - m_pSecond->GetPosition();
    InternalComp();
    GUARD_END;
}

// Expects m_vDelta to hold first minus second already, and leaves the correction in it instead of
// the distance.
void cPhysLinkRigid::InternalComp()
{
    GUARD_BEGIN("cPhysLinkRigid::InternalComp");
    if (!HasModels())
        return;
    const tVect3 A = m_pFirst->GetPosition(), B = m_pSecond->GetPosition();
    const float r2 = m_fParams[4] * m_fParams[4];
    const float sum = r2 + Dot(m_vDelta, m_vDelta);
    // Both zero: the models coincide and the target is 0, nothing to correct.
    if (sum == 0.0f)
        return;
    // Approximates the exact correction without a square root, so it is close only near the
    // target. With target 1, a distance of 1.1 becomes about 0.995, while 2 gives k = 1/5 - 0.5 =
    // -0.3 and ends at 0.8; repeated calls converge. A target of 0 gives k = -0.5, and both models
    // meet at the midpoint.
    const float k = r2 / sum - 0.5f;
    m_vDelta *= k;
    m_pFirst->SetPosition(A + m_vDelta);
    m_pSecond->SetPosition(B - m_vDelta);
    GUARD_END;
}

cPhysLinkRange::cPhysLinkRange()
{
    // The type is assigned, not added as a bit, so this replaces the PHYS_LINK_RIGID set by the
    // base constructor just before.
    m_nType = PHYS_LINK_RANGE;
}

void cPhysLinkRange::ApplyConstraint()
{
    GUARD_BEGIN("cPhysLinkRange::ApplyConstraint");
    if (!HasModels())
        return;
    m_vDelta = m_pFirst->GetPosition() - m_pSecond->GetPosition();
    const float h = Dot(m_vDelta, m_vDelta);
    // h is a squared distance, so this limit means 0.01 apart. Returning before the flags are
    // cleared leaves the state of the previous call in place.
    if (h < 0.0001f)
        return;
    const float minimum = m_fParams[2], maximum = m_fParams[3];
    m_nFlags &= ~(LK_PULLED | LK_PUSHED);
    if (h > maximum * maximum)
    {
        m_nFlags |= LK_PULLED;
        // InternalComp reads its target from parameter 4, so the limit must be stored first. With
        // a maximum of 2 and a distance of 3, h = 9 exceeds 4 and the models end about 1.85 apart.
        m_fParams[4] = maximum;
        InternalComp();
    }
    else if (h < minimum * minimum)
    {
        m_nFlags |= LK_PUSHED;
        m_fParams[4] = minimum;
        InternalComp();
    }
    GUARD_END;
}

// The value is matched whole, so combined type bits give null. A new link has no models and zero
// parameters; a rigid or range link given models but no parameters would draw the pair together to
// their midpoint, so call SetParams before the first ApplyConstraint.
cPhysBaseLink* PhysCreateLinks(uint32_t type)
{
    GUARD_BEGIN("PhysCreateLinks");
    switch (type)
    {
    case PHYS_LINK_BASE: return snew<cPhysBaseLink>();
    case PHYS_LINK_FREE: return snew<cPhysLinkFree>();
    case PHYS_LINK_PLANE: return snew<cPhysLinkPlane>();
    case PHYS_LINK_RIGID: return snew<cPhysLinkRigid>();
    case PHYS_LINK_RANGE: return snew<cPhysLinkRange>();
    default: return nullptr;
    }
    GUARD_END;
}
