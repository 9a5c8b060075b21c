// The entity tests' and the demo's lamp model (entity_lamp_model.h).
#include "entity_lamp_model.h"

#include <sys/stat.h>

#include <string>

#include "core/guard.h"
#include "core/memory.h"
#include "model/bone_light.h"
#include "model/bone_skeleton.h"
#include "model/model.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_mesh.h"
#include "model/model_skin.h"
#include "sample_mesh.h"
#include "skeleton_builder.h"

namespace
{

// The box of half size 8 standing on the origin of the bone "Body".
void EntityLampAddBox(cModelLOD* level)
{
    // Four vertices for each of 6 faces and two triangles of three indices per face: 24 and 36.
    // With its centre at y = 8 and a half size of 8 the box spans y from 0 to 16, so its top meets
    // the "Hook" bone.
    tVXTMesh verts[24];
    uint16_t indices[36];
    FillSampleBox(8.0f, tVect3(0, 8, 0), 0xFFC0C0C0u, verts, indices);
    static const char* const bones[1] = {"Body"};
    cSampleMesh<cMeshRigidPrelit>* box = snew<cSampleMesh<cMeshRigidPrelit>>();
    box->Fill(0, bones, 1, verts, 24, indices, 36, nullptr);
    box->SetParent(level);
    level->AddMesh(box);
}

// Tests presence only; it says nothing about what the file holds.
bool EntityLampExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}   // namespace

int BuildEntityLampModel(const char* folder)
{
    GUARD_BEGIN("BuildEntityLampModel");
    // A null folder means the current directory.
    const std::string root = folder ? folder : ".";
    // mkdir makes one level at a time, so the outer folder comes first. The results are ignored
    // because an existing folder also gives an error; a real failure shows in the final check.
    mkdir((root + "/Models").c_str(), 0755);
    mkdir((root + "/Models/Lamp").c_str(), 0755);
    const std::string model = root + "/Models/Lamp/lamp.model", skin = root + "/Models/Lamp/lamp.skin";
    // Kept files are not compared with the model built below, so a change to it takes effect only
    // once a file is deleted. If either is missing, both are written again.
    if (EntityLampExists(model) && EntityLampExists(skin))
        return 1;
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* body = AddSkeletonBone(skeleton, "Body", nullptr, tVect3(0, 0, 0));
    AddSkeletonBone(skeleton, "Hook", body, tVect3(0, 16, 0));
    AddSkeletonBone<cBoneLightOmni>(skeleton, "Bulb", body, tVect3(0, 12, 0));
    AddSkeletonBone<cBoneLightSpot>(skeleton, "Beam", body, tVect3(8, 8, 0), tVect3(90, 0, 0));
    // Done once all four bones hang in the tree and before the definition is saved.
    body->BuildMasks();
    skeleton->Rebuild();
    def->Save(model.c_str());
    {
        // The skin is built on the definition, so the inner block ends its life before the
        // definition is deleted.
        cModelSkin lampSkin(def);
        cModelMakeup* makeup = lampSkin.CreateMakeup();
        makeup->SetName("Default");
        makeup->AddShader("PropCrate");
        cModelLOD* level = CreateInstance<cModelLOD>(cModelLOD::m_replModel);
        level->SetDistance(-1);
        level->SetSkin(&lampSkin);
        EntityLampAddBox(level);
        lampSkin.AddLOD(level);
        // The model is passed by its bare file name, without the root folder.
        lampSkin.Save(skin.c_str(), "lamp.model");
    }
    sdelete(def);
    // The savers' own results are not looked at; success means that both files can be found.
    return EntityLampExists(model) && EntityLampExists(skin) ? 1 : 0;
    GUARD_END;
}

void EntityLampLightsOn(cModel* model)
{
    // The type test must come before the static_cast, which checks nothing itself.
    if (!model || model->GetModelType() != MODEL_TYPE_MESH)
        return;
    cModelMesh* mesh = static_cast<cModelMesh*>(model);
    // The indices stay signed until tested: a missing bone's -1 would become 65535 as uint16_t.
    // Each lamp is handled alone, so a model with just one of them still gets it lit.
    const int bulb = mesh->GetLightIndex("Bulb"), beam = mesh->GetLightIndex("Beam");
    if (cBoneLight* light = bulb >= 0 ? mesh->GetLight(uint16_t(bulb)) : nullptr)
    {
        light->SetIntensity(1.0f);
        light->SetColor(tVect3(0.4f, 0.3f, 0.15f));
        light->SetRange(120.0f);
    }
    if (cBoneLight* light = beam >= 0 ? mesh->GetLight(uint16_t(beam)) : nullptr)
    {
        light->SetIntensity(0.8f);
        light->SetColor(tVect3(0.15f, 0.2f, 0.4f));
        light->SetRange(250.0f);
        light->SetInnerAngle(20.0f);
        light->SetOuterAngle(35.0f);
    }
}
