// libFuzzer harness of the model definition's ".model" file, the makeup
// record and the level-of-detail record. The first byte chooses the reader
// (0: model file, 1: makeup, 2: level of detail); the rest is the input.
// Each input either loads or raises the engine error; nothing is read
// outside the input and nothing leaks. A definition or makeup that loaded
// is saved again, and that file must load and save to the same size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "model/bone.h"
#include "model/bone_light.h"
#include "model/bone_skeleton.h"
#include "model/dyna_control.h"
#include "model/dyna_skeleton.h"
#include "model/mesh_rigid.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_lod.h"
#include "model/model_mesh.h"
#include "model/model_makeup.h"
#include "model/model_part.h"
#include "model_file_memory.h"
#include "physics/particle_link.h"
#include "physics/phys_complex.h"
#include "platform/message_box.h"
#include "skeleton_builder.h"

namespace {

std::string SaveDef(cModelDef* def)
{
    cModelFileSaveMem out;
    def->Save(&out);
    return out.Bytes();
}

// Loads bytes into a new definition; null when the load raised.
cModelDef* LoadDef(const std::string& bytes)
{
    cModelDef* def = snew<cModelDef>();
    def->SetName("fuzz.model");
    cModelFileLoadMem file(bytes, "fuzz.model");
    try
    {
        def->Load(&file);
    }
    catch (const cBackTraceException&)
    {
        sdelete(def);
        def = nullptr;
    }
    if (file.m_nOverreads)
        FuzzFail("a model file was read past its end");
    return def;
}

template <class T>
std::string SaveRecord(const T& object)
{
    cModelFileSaveMem out;
    object.Save(&out);
    return out.Bytes();
}

void FuzzDef(const std::string& bytes)
{
    cModelDef* def = LoadDef(bytes);
    if (!def)
        return;
    // A ragdoll that loaded rebuilds its physics in an instance without error.
    if (def->GetDynaSkel())
        def->RemoveInstance(def->CreateInstance(0));
    // Strings of 255 bytes read but do not write: such files are not saved.
    bool longString = false;
    for (int i = 0; i < def->GetPartCount(); ++i)
        longString = longString || (def->GetPart(i)->GetName() && std::string(def->GetPart(i)->GetName()).size() > 254);
    if (!longString)
    {
        const std::string saved = SaveDef(def);
        cModelDef* again = LoadDef(saved);
        if (!again)
            FuzzFail("a saved definition does not load");
        // Bone fields may move in their last bits through a load (angles
        // kept as transforms): the layout must hold, not every bit.
        else if (SaveDef(again).size() != saved.size())
            FuzzFail("a reloaded definition saves a file of another size");
        sdelete(again);
    }
    sdelete(def);
}

void FuzzMakeup(const std::string& bytes)
{
    cModelMakeup makeup;
    cModelFileLoadMem file(bytes, "fuzz.skin");
    try
    {
        makeup.Load(&file);
    }
    catch (const cBackTraceException&)
    {
        if (file.m_nOverreads)
            FuzzFail("a makeup was read past its end");
        return;
    }
    const std::string saved = SaveRecord(makeup);
    cModelMakeup again;
    cModelFileLoadMem in(saved, "fuzz.skin");
    again.Load(&in);
    if (SaveRecord(again) != saved)
        FuzzFail("a reloaded makeup saves other bytes");
}

void FuzzLevel(const std::string& bytes)
{
    cModelFileLoadMem file(bytes, "fuzz.skin");
    cModelLOD* level = nullptr;
    try
    {
        level = CreateInstance<cModelLOD>(&file);
        if (level)
            level->Load(&file);
    }
    catch (const cBackTraceException&)
    {
    }
    if (file.m_nOverreads)
        FuzzFail("a level of detail was read past its end");
    if (level)
        level->Destroy();
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(s);
    cBone* root = AddSkeletonBone(s, "Root", nullptr, tVect3(0, 1, 0));
    AddSkeletonBone<cBoneLight>(s, "Lamp", root, tVect3(0, 1, 0));
    s->Rebuild();
    cModelPart* part = def->CreateModelPart("ModelPart");
    part->SetName("body");
    part->SetBase("Root");
    def->SetCustomProp("mass", "80");
    m4x4 m = i4x4;
    m.Elem(13) = 3.0f;
    def->SetMatTransform(m);
    seeds.push_back(std::string(1, '\0') + SaveDef(def));
    sdelete(def);

    // A ragdoll: a compound particle model of two points and a rigid link,
    // one link control on the root bone.
    {
        cModelDef* rag = snew<cModelDef>();
        cBoneSkeleton* rs = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        rag->SetBoneSkel(rs);
        cBone* hip = AddSkeletonBone(rs, "Root", nullptr, tVect3(0, 1, 0));
        AddSkeletonBone(rs, "Knee", hip, tVect3(0, -0.5f, 0));
        rs->Rebuild();
        cDynaSkeletonComplex* dyna = CreateInstance<cDynaSkeletonComplex>(cDynaSkeletonComplex::m_replModel);
        dyna->CreatePhysModel(2);
        dyna->GetComplex()->cPhysMan::AddModel(5u);
        dyna->GetComplex()->cPhysMan::AddModel(5u);
        const int l = dyna->GetComplex()->AddLink(8u);
        dyna->GetComplex()->GetLink(unsigned(l))->SetModels(dyna->GetComplex()->GetModel(0), dyna->GetComplex()->GetModel(1));
        cDynaControl* c = dyna->CreateControl("DynaLink");
        c->SetParam("bone", "Root");
        c->SetParam("bone2", "Knee");
        c->SetParam("link", "0");
        rag->SetDynaSkel(dyna);
        seeds.push_back(std::string(1, '\0') + SaveDef(rag));
        sdelete(rag);
    }

    cModelMakeup makeup;
    makeup.SetName("red");
    makeup.AddShader("Skin01");
    makeup.AddShader("Skin02");
    seeds.push_back(std::string(1, '\1') + SaveRecord(makeup));

    cModelLOD level;
    seeds.push_back(std::string(1, '\2') + SaveRecord(level));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetMessageBoxAnswer(IDNO);   // a failed assertion raises
    if (size < 1)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3)
    {
    case 0: FuzzDef(bytes); break;
    case 1: FuzzMakeup(bytes); break;
    default: FuzzLevel(bytes); break;
    }
    FuzzEndInput();
    return 0;
}
