#pragma once
// The parent model the skin and archive harnesses resolve against: the rig
// definition written as "m/hero.model" into the harness's home folder,
// which the file manager mounts once; and a seed skin of that model (three
// makeups, its own skeleton with an extra bone, one empty level) written
// with the engine's saver.
#include <sys/stat.h>

#include <string>

#include "core/memory.h"
#include "fuzz_support.h"
#include "io/file_manager.h"
#include "model/bone_skeleton.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_manager.h"
#include "model/model_skin.h"
#include "model_part_rig.h"
#include "platform/message_box.h"
#include "skeleton_builder.h"

inline void FuzzHeroHome()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    SetMessageBoxAnswer(IDNO);   // a failed assertion raises
    std::string dir = FuzzTempDir() + "/m";
    mkdir(dir.c_str(), 0755);
    cModelDef* def = BuildRigDef(2, 2);
    def->Save((dir + "/hero.model").c_str());
    sdelete(def);
    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
}

inline std::string FuzzHeroSkinBytes()
{
    FuzzHeroHome();
    cModelSkin skin(nullptr);
    skin.SetSkin1stPerson("hero_fp.skin");
    for (const char* name : {"Red", "Blue", "Green"})
    {
        cModelMakeup* makeup = skin.CreateMakeup();
        makeup->SetName(name);
        makeup->AddShader("Skin01");
    }
    cModelLOD* level = CreateInstance<cModelLOD>(cModelLOD::m_replModel);
    level->SetDistance(-1.0f);
    skin.AddLOD(level);
    cBoneSkeleton* own = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* root = AddSkeletonBone(own, "Root", nullptr, tVect3(0, 0, 0));
    AddSkeletonBone(own, "Tail", root, tVect3(0, 0, -1));
    own->Rebuild();
    skin.SetBoneSkel(own);
    const std::string path = FuzzTempDir() + "/m/seed.skin";
    skin.Save(path.c_str(), "hero.model");
    return FuzzReadDiskFile(path);
}
