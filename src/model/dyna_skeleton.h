#pragma once
// cDynaSkeleton ("DynaSkeletonBase"): the description of a model's
// physics-driven skeleton, held by a model definition (MCT_DYNASKEL) and
// cloned for each instance.
//
// Stand-in until the dyna skeleton is built: the type record, a record of
// nothing but the type id and cloning into a new empty object. A model file's
// MCT_DYNASKEL payload past the type id is skipped with its chunk. The
// dyna skeleton proper replaces dyna_skeleton_stub.cpp and keeps this interface.
#include "model/model_replicator.h"

class cModelFileLoad;
class cModelFileSave;

class cDynaSkeleton
{
public:
    typedef cDynaSkeleton tModelRoot;
    static cModelReplicator m_replModel;   // "DynaSkeletonBase", no parent
    static void* CreateModel();

    cDynaSkeleton() {}
    virtual ~cDynaSkeleton() {}
    cDynaSkeleton(const cDynaSkeleton&) = delete;
    cDynaSkeleton& operator=(const cDynaSkeleton&) = delete;

    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const { return m_replModel; }
    // Reads the record after the type id.
    virtual void Load(cModelFileLoad* file);
    // Writes the record, type id first.
    virtual void Save(cModelFileSave* file) const;
    // A new object of the same class holding the same description.
    virtual cDynaSkeleton* Clone() const;
};
