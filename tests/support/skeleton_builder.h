#pragma once
// Bones added to a skeleton through the public interface, as the tests,
// fuzz harnesses and benchmarks build their skeletons in code.
#include "core/memory.h"
#include "math/vector.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"

// A bone of class B named name under parent (null: a root), appended to
// the skeleton, with its relative position, rotation angles and scale.
template <class B = cBone>
B* AddSkeletonBone(cBoneSkeleton* skeleton, const char* name, cBoneStatic* parent, const tVect3& pos,
                   const tVect3& angles = tVect3(0, 0, 0), const tVect3& scale = tVect3(1, 1, 1))
{
    B* bone = snew<B>();
    skeleton->AddBone(bone);
    bone->SetBoneSkel(skeleton);
    bone->SetName(name);
    if (parent)
        parent->AddChild(bone);
    bone->SetPosRel(pos);
    bone->SetRotRel(angles);
    bone->SetScaleRel(scale);
    return bone;
}
