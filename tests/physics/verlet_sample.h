#pragma once
// The sample particle-system manager of the "PhysManager" tests and the
// fuzzing seeds: a base model, two point masses (one of mass 2), a rigid
// model, links of every kind (the plane link on three of the models, one
// link with a missing model), a cloth and a compound model with a centre.
#include <string>
#include <vector>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "physics/particle_link.h"
#include "physics/particle_manager.h"
#include "physics/particle_rigid.h"
#include "physics/phys_complex.h"

inline void FillSampleVerlet(cPhysMan& man)
{
    const unsigned kinds[4] = {1, 5, 5, 13};
    for (int i = 0; i < 4; i++)
    {
        cPhysBase* m = man.GetModel(unsigned(man.AddModel(kinds[i])));
        m->SetPosition(tVect3(float(i), 2.0f + float(i), -1.0f));
    }
    man.GetModel(2)->SetMass(2.0f);
    man.GetModel(3)->SetOrientation(m3x3(0, 1, 0, -1, 0, 0, 0, 0, 1));
    const uint32_t links[5] = {PHYS_LINK_BASE, PHYS_LINK_FREE, PHYS_LINK_PLANE, PHYS_LINK_RIGID, PHYS_LINK_RANGE};
    for (int k = 0; k < 5; k++)
    {
        cPhysBaseLink* l = man.GetLink(unsigned(man.AddLink(links[k])));
        l->SetModels(man.GetModel(unsigned(k % 4)), k == 1 ? nullptr : man.GetModel(unsigned((k + 1) % 4)));
        float p[7] = {0.1f * float(k), 0, 0, 0.5f, 1.0f + float(k), 0, 0};
        l->SetParams(p);
    }
    static_cast<cPhysLinkPlane*>(man.GetLink(2))->SetPlaneModels(man.GetModel(0), man.GetModel(1), man.GetModel(3));

    cPhysCloth* cloth = static_cast<cPhysCloth*>(PhysCreateModel(PHYS_MODEL_CLOTH));
    cloth->Create();
    cloth->SetCenterIndex(12);
    man.AddModel(cloth);

    cPhysComplex* body = static_cast<cPhysComplex*>(PhysCreateModel(PHYS_MODEL_COMPLEX));
    body->m_vPos = tVect3(5, 5, 5);   // a compound model places itself only through its record
    body->cPhysMan::AddModel(5u);
    body->cPhysMan::AddModel(13u);
    body->GetModel(1)->SetPosition(tVect3(0, 1, 0));
    body->cPhysMan::AddLink(unsigned(PHYS_LINK_RIGID));
    body->GetLink(0)->SetModels(body->GetModel(0), body->GetModel(1));
    body->SetCenterIndex(1);
    man.AddModel(body);
}

// The manager's "PhysManager" block.
inline std::string SavedVerletBytes(cPhysMan& man)
{
    cByteStream s;
    man.Save(&s);
    return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
}

// Loads bytes into the manager: 1 loaded, 0 raised.
inline int LoadVerletBytes(cPhysMan& man, const std::string& bytes)
{
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    cByteStream s;
    s.SetBuf(copy.empty() ? nullptr : copy.data(), int(copy.size()), 0);
    try
    {
        return man.Load(&s);
    }
    catch (const cBackTraceException&)
    {
        cDebugSystem::EnableMsgStorage(0);
        return 0;
    }
}
