#pragma once
// cFXBoneTest: the particle-system fixture with the effect manager started,
// the classic generator seeded, and a test skeleton holding a root bone and
// an effect bone "fx" at the origin (the owner the bone modifiers look
// through). A test class adds its own bones in AddBones(); the skeleton is
// rebuilt after them and destroyed at the end of each test.
#include "fx_ps_test_support.h"
#include "model/bone_fx.h"
#include "model/bone_skeleton.h"
#include "model/model_replicator.h"
#include "platform/crt.h"
#include "skeleton_builder.h"

class cFXBoneTest : public cFXPSTest
{
protected:
    void SetUp() override
    {
        cFXPSTest::SetUp();
        StartFX();
        crt_srand(97);
        m_skel = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        m_root = AddSkeletonBone(m_skel, "root", nullptr, tVect3(0, 0, 0));
        m_bone = AddSkeletonBone<cBoneFx>(m_skel, "fx", m_root, tVect3(0, 0, 0));
        AddBones();
        m_skel->Rebuild();
    }
    void TearDown() override
    {
        m_skel->Destroy();
        cFXPSTest::TearDown();
    }
    // The test class's further bones, children of m_root.
    virtual void AddBones() {}

    cBoneSkeleton* m_skel = nullptr;
    cBone* m_root = nullptr;
    cBoneFx* m_bone = nullptr;
};
