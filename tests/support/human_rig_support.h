#pragma once
// A human character for the body control tests and the fuzz harness: the
// rig's skeleton (Root, Pelvis with Leg1.., Spine with Torso1..Torso3) with
// legs part 0 of class "HumanLegs" (base Pelvis) and torso part 1 of class
// "HumanTorso" (base Spine; yaw bone Torso1, pitch Torso2, pitch2 Torso3),
// written as a model file and read back.
#include <string>

#include "model/part_human.h"
#include "model_part_rig.h"

// The definition as built in code (not saved yet).
inline cModelDef* BuildHumanDef()
{
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* root = AddSkeletonBone(skeleton, "Root", nullptr, tVect3(0, 0, 0));
    cBone* pelvis = AddSkeletonBone(skeleton, "Pelvis", root, tVect3(0, 1.0f, 0));
    cBoneStatic* parent = pelvis;
    for (int i = 1; i < 3; ++i)
        parent = AddSkeletonBone(skeleton, ("Leg" + std::to_string(i)).c_str(), parent, RigLegOffset(i));
    cBoneStatic* spine = AddSkeletonBone(skeleton, "Spine", pelvis, tVect3(0, 0.2f, 0));
    parent = spine;
    for (int i = 1; i < 4; ++i)
        parent = AddSkeletonBone(skeleton, ("Torso" + std::to_string(i)).c_str(), parent, RigTorsoOffset(i));
    root->BuildMasks();
    skeleton->Rebuild();
    SetRigBoneBoxes(skeleton);
    cModelPart* legs = CreateInstance<cModelPart>(cPartHumanLegs::m_replModel);
    legs->SetName("legs");
    legs->SetBase("Pelvis");
    def->AddPart(legs);
    cModelPart* torso = CreateInstance<cModelPart>(cPartHumanTorso::m_replModel);
    torso->SetName("torso");
    torso->SetBase("Spine");
    torso->SetParam("yaw", "Torso1");
    torso->SetParam("pitch", "Torso2");
    torso->SetParam("pitch2", "Torso3");
    def->AddPart(torso);
    for (int p = 0; p < 2; ++p)
        def->GetPart(p)->GatherBones(def, p);
    return def;
}

// The human's model file.
inline std::string HumanModelFile()
{
    cModelDef* def = BuildHumanDef();
    const std::string bytes = RigModelFileBytes(def);
    sdelete(def);
    return bytes;
}
