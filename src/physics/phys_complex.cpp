/*
 * Runs a group of particles as one model: each phase the outer manager calls on the compound is
 * passed to its own cPhysMan side, which works on the parts and links. ComputeForces and Integrate
 * also run the parts' counting and constraint phases, so those need no call of their own.
 * Integrate then watches the parts' collision records and drives the stop timer behind TestStop.
 * Saving and loading put the base record first, then the parts, then the centre's index, which can
 * only be resolved once the parts exist. The cloth fills the same structure with a grid of masses
 * and rigid links.
 */
#include "physics/phys_complex.h"

#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "physics/particle_link.h"
#include "physics/particle_mov.h"

cPhysComplex::cPhysComplex() : m_pCenter(nullptr), m_nCountdown(6), m_fStopTimer(5.0f)
{
    m_nType = PHYS_MODEL_COMPLEX;
    m_nIntegration = PHYS_INTEGRATE_VERLET;
}

cPhysComplex::~cPhysComplex()
{
    // Only the reference is dropped; the centre is not deleted here.
    m_pCenter = nullptr;
}

// The manager side's forms: the record through MemLoad / MemSave, 1.
int cPhysComplex::Load(cByteStream* stream)
{
    return cPhysMan::Load(stream);
}

int cPhysComplex::Save(cByteStream* stream)
{
    return cPhysMan::Save(stream);
}

void cPhysComplex::Draw()
{
    GUARD_BEGIN("cPhysComplex::Draw");
    if (m_nDrawFlags & 0x10000u)
        for (int i = 0; i < m_links.GetCount(); i++)
            m_links[i]->Draw();
    for (int i = 0; i < m_models.GetCount(); i++)
        m_models[i]->Draw();
    GUARD_END;
}

void cPhysComplex::ComputeForces()
{
    GUARD_BEGIN("cPhysComplex::ComputeForces");
    CountActors();
    cPhysMan::ComputeForces();
    ComputeConstraints();
    GUARD_END;
}

void cPhysComplex::Integrate(float dt)
{
    GUARD_BEGIN("cPhysComplex::Integrate");
    cPhysMan::Integrate(dt);
    ApplyConstraints();
    // A part with records counts once per step, however many it has. With 6 left and four parts
    // touching, one step leaves 2; testing for 0 before each part keeps the unsigned counter from
    // wrapping.
    for (int i = 0; m_nCountdown != 0 && i < m_models.GetCount(); i++)
        if (!m_models[i]->m_collisions.IsEmpty())
            --m_nCountdown;
    // The step that brings the countdown to 0 already pays its dt. At 0.01 s a step, 5 seconds
    // last about 500 steps, whether or not the parts still touch anything.
    if (m_nCountdown == 0)
        m_fStopTimer -= dt;
    GUARD_END;
}

void cPhysComplex::SolveCollisions()
{
    cPhysMan::SolveCollisions();
}

int cPhysComplex::MemSave(cByteStream* stream)
{
    GUARD_BEGIN("cPhysComplex::MemSave");
    // A null stream counts as success, with nothing written.
    if (!stream)
        return 1;
    int ok = cPhysBase::MemSave(stream);
    // The parts are written even when the base record failed; the failure only shows in the
    // result.
    ok &= cPhysMan::MemSave(stream);
    stream->WriteDWord(uint32_t(FindObj(m_pCenter)));   // -1 becomes 0xFFFFFFFF
    return ok && stream->IsValid() ? 1 : 0;
    GUARD_END;
}

int cPhysComplex::MemLoad(cByteStream* stream)
{
    GUARD_BEGIN("cPhysComplex::MemLoad");
    if (!cPhysBase::MemLoad(stream))
        return 0;
    cPhysMan::MemLoad(stream);
    if (stream->GetReadByteSize() < 4)
        return 0;
    const uint32_t centre = stream->ReadDWord();
    for (int i = 0; i < m_models.GetCount(); i++)
    {
        cPhysBase* m = m_models[i];
        // Verlet integration takes speed from the gap between the two positions, so equal ones
        // mean rest. For a part that is itself a compound with a centre, m_vPos becomes that
        // centre's position.
        m->m_vPrevPos = m->m_vPos;
        m->m_vPos = m->GetPosition();
    }
    // This has to follow the loading of the parts. The stored 0xFFFFFFFF lies past them and gives
    // a null centre, so GetPosition falls back to m_vPos.
    SetCenterIndex(centre);
    return 1;
    GUARD_END;
}

void cPhysComplex::ModifyInstForce(unsigned int i, const tPhysForce* force)
{
    for (int k = 0; k < m_models.GetCount(); k++)
        m_models[k]->ModifyInstForce(i, force);
}

void cPhysComplex::ModifyPermForce(unsigned int i, const tPhysForce* force)
{
    for (int k = 0; k < m_models.GetCount(); k++)
        m_models[k]->ModifyPermForce(i, force);
}

tVect3 cPhysComplex::GetPosition()
{
    return m_pCenter ? m_pCenter->GetPosition() : m_vPos;
}

void cPhysComplex::Dump()
{
    cPhysMan::Dump();
}

int cPhysComplex::CompImpulse(const tVect3& centre, const tVect3& impulse, float radius)
{
    GUARD_BEGIN("cPhysComplex::CompImpulse");
    for (int i = 0; i < m_models.GetCount(); i++)
    {
        cPhysBase* m = m_models[i];
        const tVect3 d = m->GetPosition() - centre;
        // The weight is not normalised: with radius 2, a part at distance 1 gets 3 times the
        // impulse, one at the centre 4 times, and one at distance 2 none.
        const float w = radius * radius - Dot(d, d);
        if (w > 0.0f)
            m->AddImpulse(w * impulse.x, w * impulse.y, w * impulse.z);
    }
    return m_models.GetCount();
    GUARD_END;
}

cPhysCloth::cPhysCloth()
{
    m_nType |= PHYS_MODEL_CLOTH;
}

void cPhysCloth::Draw()
{
    GUARD_BEGIN("cPhysCloth::Draw");
    for (int i = 0; i < m_links.GetCount(); i++)
        m_links[i]->Draw();
    GUARD_END;
}

void cPhysCloth::Create()
{
    GUARD_BEGIN("cPhysCloth::Create");
    int cell[25];
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++)
        {
            cPhysMov* m = snew<cPhysMov>();
            m->m_vPrevPos = m->m_vPos;
            m->SetPosition(tVect3(float(i), float(j), 0.0f));
            cell[5 * i + j] = cPhysMan::AddModel(m);
        }
    (void)cell;
    // An empty cloth: its grid is never made.
    cPhysMan::AddModel(unsigned(PHYS_MODEL_CLOTH));
    // Parts are addressed by index, so the grid must hold indices 0 to 24: Create expects a cloth
    // without parts.
    auto join = [this](int a, int b) {
        cPhysBaseLink* link = PhysCreateLinks(PHYS_LINK_RIGID);
        cPhysBase* first = GetModel(unsigned(a));
        cPhysBase* second = GetModel(unsigned(b));
        link->SetModels(first, second);
        // Rigid links hold their models at the distance they were made at.
        float params[7] = {0, 0, 0, 0, VectLen(first->GetPosition() - second->GetPosition()), 0, 0};
        link->SetParams(params);
        AddLink(link);
    };
    int r = 0;
    for (int j = 0; j < 25; j++)
    {
        // For j = 0 to 3 this links the first row. At j = 4 the divisor is 4 and r grows; from
        // then on r + 4 equals j every time, so no further neighbours are joined: 4 links here, 20
        // below.
        if (j == 0 || j % (r + 4) != 0)
            join(j, j + 1);
        else
            r += 1;
        // The last row has no next one; j = 20 would reach part 25, the empty cloth.
        if (j < 20)
            join(j, j + 5);
    }
    GUARD_END;
}
