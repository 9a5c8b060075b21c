#pragma once
// A character written with the engine's own savers for the model manager
// tests and the skin and archive fuzzing: the rig definition (Root, Pelvis,
// Leg1, Spine, Torso1; parts legs and torso) as "m/hero.model", the skin
// "m/hero.skin" (makeups Default, Red and Blue; two levels; its own
// skeleton with the extra bone "Tail"; the first-person skin
// "hero_fp.skin"), "m/hero_fp.skin" and the animation pak "m/walk.pak".
//
// Level 0 of hero.skin holds two unit quads facing +z on Pelvis: mesh 0 at
// z = 0 and mesh 1 at z = 1 (so a ray down through both meets mesh 1
// first); level 1 holds one quad.
#include <sys/stat.h>

#include <string>

#include "core/memory.h"
#include "model/bone_skeleton.h"
#include "model/model_anim_pak.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_skin.h"
#include "mesh_test_support.h"
#include "model_part_rig.h"
#include "skeleton_builder.h"

inline tMeshSpec HeroQuad(float z, uint16_t shader = 0)
{
    tMeshSpec s = QuadSpec();
    s.bones = {"Pelvis"};
    s.shader = shader;
    for (auto& v : s.verts)
        v.pos.z = z;
    return s;
}

inline cModelLOD* HeroLevel(float distance, std::initializer_list<float> quads)
{
    cModelLOD* level = CreateInstance<cModelLOD>(cModelLOD::m_replModel);
    level->SetDistance(distance);
    for (float z : quads)
        level->AddMesh(BuildMesh(HeroQuad(z), level));
    return level;
}

inline void AddHeroMakeup(cModelSkin* skin, const char* name, const char* shader)
{
    cModelMakeup* makeup = skin->CreateMakeup();
    makeup->SetName(name);
    makeup->AddShader(shader);
}

// The skin's bytes as Save writes them into a file at path.
inline void WriteHeroSkin(const std::string& path, cModelDef* def, int firstPerson)
{
    cModelSkin skin(def);
    if (firstPerson)
    {
        skin.SetSkin1stPerson("hero_fp.skin");
        AddHeroMakeup(&skin, "Default", "Skin01");
        AddHeroMakeup(&skin, "Red", "Skin02");
        AddHeroMakeup(&skin, "Blue", "Skin01");
        skin.AddLOD(HeroLevel(10, {0.0f, 1.0f}));
        skin.AddLOD(HeroLevel(20, {0.0f}));
        cBoneSkeleton* own = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        cBone* root = AddSkeletonBone(own, "Root", nullptr, tVect3(0, 0, 0));
        cBone* pelvis = AddSkeletonBone(own, "Pelvis", root, tVect3(0, 1, 0));
        AddSkeletonBone(own, "Tail", pelvis, tVect3(0, 0, -0.5f));
        own->Rebuild();
        skin.SetBoneSkel(own);
    }
    else
    {
        AddHeroMakeup(&skin, "Default", "Skin01");
        AddHeroMakeup(&skin, "Red", "Skin02");
        skin.AddLOD(HeroLevel(-1, {0.0f}));
    }
    skin.Save(path.c_str(), "hero.model");
}

// Writes the hero's files under dir/m.
inline void WriteHeroFiles(const std::string& dir)
{
    mkdir((dir + "/m").c_str(), 0755);
    cModelDef* def = BuildRigDef(2, 2);
    def->Save((dir + "/m/hero.model").c_str());
    WriteHeroSkin(dir + "/m/hero.skin", def, 1);
    WriteHeroSkin(dir + "/m/hero_fp.skin", def, 0);
    std::vector<tRigAnim> anims;
    for (int p = 0; p < 2; ++p)
    {
        anims.push_back({p, "idle", 2.0f, 1, 1.0f, 0.1f, 0.2f, 5, tVect3(0, 0, 0)});
        anims.push_back({p, "walk", 1.0f, 1, 1.5f, 0.3f, 0.1f, 12, tVect3(0, 0, 2)});
    }
    cModelAnimPak* pak = BuildRigPak(def, anims.data(), int(anims.size()));
    pak->Save((dir + "/m/walk.pak").c_str());
    pak->Destroy();
    sdelete(def);
}
