#pragma once
// cModelDef: the shared, loaded form of one ".model" file (skeleton, parts,
// animation pools, skins, instances). Only what meshes reach through it is
// here so far, the skeleton; the model definition's own work completes the
// class around these members and keeps them.
#include "model/bone_skeleton.h"

class cModelDef
{
public:
    cModelDef() : m_pBoneSkel(nullptr) {}
    // Destroys the skeleton it holds.
    ~cModelDef()
    {
        if (m_pBoneSkel)
            m_pBoneSkel->Destroy();
    }
    cModelDef(const cModelDef&) = delete;
    cModelDef& operator=(const cModelDef&) = delete;

    // The bone skeleton, or null.
    cBoneSkeleton* GetBoneSkel() const { return m_pBoneSkel; }
    // Replaces the pointer; the old skeleton is not destroyed.
    void SetBoneSkel(cBoneSkeleton* skeleton) { m_pBoneSkel = skeleton; }

private:
    cBoneSkeleton* m_pBoneSkel;   // owned
};
