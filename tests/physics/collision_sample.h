#pragma once
// The sample collision manager of the save tests and the fuzzing seeds: a
// particle, a ray, a box, an ellipsoid and a complex with two particle
// children, each with flags, groups and a dimension of its own.
#include <string>

#include "io/byte_stream.h"
#include "physics/collision_complex.h"
#include "physics/collision_manager.h"

inline void FillSampleCollManager(cCollManager& man)
{
    const tCMType kinds[5] = {CM_TYPE_PARTICLE, CM_TYPE_RAY, CM_TYPE_BOX, CM_TYPE_ELLIPSYS, CM_TYPE_COMPLEX};
    for (int i = 0; i < 5; i++)
    {
        cCollModel* m = man.GetModel(unsigned(man.AddModel(kinds[i])));
        m->SetDimension(tVect3(0.1f * float(i + 1), 0.2f, 0.3f + float(i)));
        m->SetFlag(CM_DRAWSPHERE << (i % 3));
        m->GroupMember(i + 1);
        m->GroupMember(32 - i);
    }
    auto* complex = static_cast<cCMComplex*>(man.GetModel(4));
    for (int i = 0; i < 2; i++)
    {
        cCollModel* child = complex->GetModel(unsigned(complex->cCollManager::AddModel(CM_TYPE_PARTICLE)));
        child->SetDimension(tVect3(0.5f, 0.5f + float(i), 0.5f));
        child->GroupMember(7 + i);
    }
    complex->SetBound(tAABB());
}

// The manager's "CollManager" block.
inline std::string SavedCollBytes(cCollManager& man)
{
    cByteStream s;
    man.Save(&s);
    return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
}
