#pragma once
// A character rig for the model-part tests, the part fuzz harness and the
// part benchmark: a model definition with a skeleton of two parts (legs
// and torso), animation paks made as a tool makes them, model files and
// paks written and read back, and a model instance (cRigModel) that clones
// the definition's skeleton and parts as a model instance does.
//
//   cModelDef* def = BuildRigDef(3, 4);            // Root, legs 3 bones, torso 4
//   cModelAnimPak* pak = BuildRigPak(def, anims, 2);
//   cRigModel* model = snew<cRigModel>(def, "hero");
//   model->AddAnimPak(pak);
//
// Skeleton: bone 0 "Root"; "Pelvis" (legs base) under it with the legs'
// other bones "Leg1".. in a chain below it; "Spine" (torso base) under
// Pelvis with "Torso1".. in a chain. Every bone has a small box.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "model/anim_keyframe.h"
#include "model/anim_math.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model.h"
#include "model/model_anim.h"
#include "model/model_anim_pak.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_part.h"
#include "model_file_memory.h"
#include "skeleton_builder.h"

// ---- the model instance ----------------------------------------------------------------------------

class cRigModel : public cModel
{
public:
    // A named instance of def: a clone of its skeleton under the model and a
    // clone of each of its parts.
    cRigModel(cModelDef* def, const char* name) : m_pDef(def)
    {
        SetName(name);
        m_Offspring = cBoneMask(~uint64_t(0));   // moving the model moves every bone
        m_pBoneSkel = def->GetBoneSkel() ? def->GetBoneSkel()->Clone(this) : nullptr;
        for (int i = 0; i < def->GetPartCount(); ++i)
            m_parts.push_back(def->GetPart(i)->Clone(this));
    }
    // Parts last first (each still listed while it goes, so links to it
    // resolve), then the skeleton; the owner forgets the model.
    ~cRigModel() override
    {
        for (int i = int(m_parts.size()) - 1; i >= 0; --i)
        {
            m_parts[size_t(i)]->Destroy();
            m_parts[size_t(i)] = nullptr;
        }
        if (m_pBoneSkel)
            m_pBoneSkel->Destroy();
        m_pBoneSkel = nullptr;
        m_parts.clear();
        if (cObjEntity* owner = GetOwner())
            if (owner->GetModel() == this)
                owner->SetModel(nullptr);
    }
    cRigModel(const cRigModel&) = delete;
    cRigModel& operator=(const cRigModel&) = delete;

    cModelPart* GetPart(int index) override
    {
        return index >= 0 && index < int(m_parts.size()) ? m_parts[size_t(index)] : nullptr;
    }
    using cModel::GetPart;
    uint16_t GetPartCount() override { return uint16_t(m_parts.size()); }
    // The parts from the last to the first.
    void Update(float dt) override
    {
        for (int i = int(m_parts.size()) - 1; i >= 0; --i)
            if (m_parts[size_t(i)])
                m_parts[size_t(i)]->Update(dt);
    }
    void AddAnimPak(cModelAnimPak* pak)
    {
        for (cModelPart* part : m_parts)
            part->AddAnimPak(pak);
    }
    // GetTM on every bone, in index order.
    void PoseAll()
    {
        for (unsigned i = 0; m_pBoneSkel && i < m_pBoneSkel->GetBoneCount(); ++i)
            m_pBoneSkel->GetBone(int(i))->GetTM();
    }
    cBone* Bone(const char* name) { return static_cast<cBone*>(m_pBoneSkel->GetBone(name)); }
    cModelDef* GetDef() const { return m_pDef; }

private:
    cModelDef* m_pDef;
    std::vector<cModelPart*> m_parts;
};

// ---- the definition ----------------------------------------------------------------------------------

// The bones' rest offsets: the legs hang down, the torso goes up.
inline tVect3 RigLegOffset(int i)
{
    return tVect3(i % 2 ? 0.15f : -0.15f, -0.4f, 0.02f * float(i));
}
inline tVect3 RigTorsoOffset(int i)
{
    return tVect3(0.0f, 0.3f, -0.01f * float(i));
}

// Every bone's box: a cube of 0.2 (the meshes bound to a bone give it its
// box; model files do not store it).
inline void SetRigBoneBoxes(cBoneSkeleton* skeleton)
{
    for (unsigned i = 0; skeleton && i < skeleton->GetBoneCount(); ++i)
        skeleton->GetBone(int(i))->SetInitBound(tAABB(-0.1f, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f));
}

// A definition of legBones (Pelvis and Leg1..) and torsoBones (Spine and
// Torso1..) bones under Root, with the parts "legs" (base Pelvis) and
// "torso" (base Spine) of class partType, their bones gathered.
inline cModelDef* BuildRigDef(int legBones, int torsoBones,
                              const cModelReplicator& partType = cModelPart::m_replModel)
{
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* root = AddSkeletonBone(skeleton, "Root", nullptr, tVect3(0, 0, 0));
    cBone* pelvis = AddSkeletonBone(skeleton, "Pelvis", root, tVect3(0, 1.0f, 0));
    cBoneStatic* parent = pelvis;
    for (int i = 1; i < legBones; ++i)
        parent = AddSkeletonBone(skeleton, ("Leg" + std::to_string(i)).c_str(), parent, RigLegOffset(i));
    cBoneStatic* spine = AddSkeletonBone(skeleton, "Spine", pelvis, tVect3(0, 0.2f, 0));
    parent = spine;
    for (int i = 1; i < torsoBones; ++i)
        parent = AddSkeletonBone(skeleton, ("Torso" + std::to_string(i)).c_str(), parent, RigTorsoOffset(i));
    root->BuildMasks();
    skeleton->Rebuild();
    SetRigBoneBoxes(skeleton);
    const char* names[2] = {"legs", "torso"};
    const char* bases[2] = {"Pelvis", "Spine"};
    for (int p = 0; p < 2; ++p)
    {
        cModelPart* part = CreateInstance<cModelPart>(partType);
        part->SetName(names[p]);
        part->SetBase(bases[p]);
        def->AddPart(part);
    }
    for (int p = 0; p < 2; ++p)
        def->GetPart(p)->GatherBones(def, p);
    return def;
}

// ---- animations ------------------------------------------------------------------------------------

struct tRigAnim
{
    int part;          // list of the pak
    const char* name;
    float length;
    int loop;
    float speed;
    float blendIn;
    float blendOut;
    int keys;          // position and rotation keys of every bone
    tVect3 velocity;
};

// Rotation key k of bone b of animation a: degrees about y.
inline float RigKeyAngle(int a, int b, int k)
{
    return float((a + 1) * 10 * k + 5 * b);
}

inline tQuat RigQuatY(float degrees)
{
    const double h = double(degrees) * M_PI / 360.0;
    return tQuat(0.0f, float(std::sin(h)), 0.0f, float(std::cos(h)));
}

// Position key k of bone b of animation a.
inline tVect3 RigKeyPos(int a, int b, int k)
{
    return tVect3(0.01f * float(b), 0.1f + 0.05f * float(k) + 0.01f * float(a), 0.0f);
}

// A pak of the animations (each a bone animation with one key-frame control
// of controlType per bone of its part, position and rotation keys), built
// with the pak as the canvas.
inline cModelAnimPak* BuildRigPak(cModelDef* def, const tRigAnim* anims, int count,
                                  const cModelReplicator& controlType = cAnimKeyFrame::m_replModel)
{
    cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    pak->SetName("rig.pak");
    unsigned keys32 = 0, keys16 = 0;
    for (int a = 0; a < count; ++a)
    {
        const unsigned bones = def->GetPart(anims[a].part)->GetBoneCount();
        keys32 += bones * 3u * unsigned(anims[a].keys);
        keys16 += bones * 4u * unsigned(anims[a].keys);
    }
    pak->GetPool32().SetSize(keys32);
    pak->GetPool16().SetSize(keys16);
    cModelAnim::SetAnimCanvas(pak);
    for (int a = 0; a < count; ++a)
    {
        const tRigAnim& r = anims[a];
        const unsigned bones = def->GetPart(r.part)->GetBoneCount();
        cModelAnimBone* anim = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
        anim->SetName(r.name);
        anim->SetLength(r.length);
        anim->SetLoopable(r.loop);
        anim->SetSpeedFactor(r.speed);
        anim->SetBlendIn(r.blendIn);
        anim->SetBlendOut(r.blendOut);
        anim->SetVelocity(r.velocity);
        anim->Create(static_cast<unsigned short>(bones));
        for (unsigned b = 0; b < bones; ++b)
        {
            cAnimKeyFrame* control = CreateInstance<cAnimKeyFrame>(controlType);
            control->SetParent(anim);
            control->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT, r.keys, r.keys);
            for (int k = 0; k < r.keys; ++k)
            {
                control->GetPosChannel()[k] = RigKeyPos(a, int(b), k);
                control->GetRotChannel()[k] = PackQuat(RigQuatY(RigKeyAngle(a, int(b), k)));
            }
            anim->SetControl(int(b), control);
        }
        pak->AddAnim(static_cast<unsigned short>(r.part), anim);
    }
    cModelAnim::ClearAnimCanvas();
    return pak;
}

// Animations that hold no key data (model definitions keep no pools yet)
// for the definition's parts, which own them: per part a bone animation
// "stand" (slot 0 a plain control, slot 1 none), "step" derived from it
// (slot 0 shared, slot 1 a plain control of its own) and a plain animation
// "still".
inline void AddRecordAnims(cModelDef* def)
{
    for (int p = 0; p < def->GetPartCount(); ++p)
    {
        cModelPart* part = def->GetPart(p);
        cModelAnimBone* stand = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
        stand->SetName("stand");
        stand->SetLength(1.0f);
        stand->Create(2);
        cAnimControl* control = CreateInstance<cAnimControl>(cAnimControl::m_replModel);
        control->SetParent(stand);
        stand->SetControl(0, control);
        part->AddAnim(stand);
        cModelAnimBone* step = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
        step->SetName("step");
        step->SetLength(0.5f);
        step->SetLoopable(0);
        step->SetBaseAnim(stand);
        step->Create(2);
        step->SetControl(0, control);
        cAnimControl* own = CreateInstance<cAnimControl>(cAnimControl::m_replModel);
        own->SetParent(step);
        step->SetControl(1, own);
        part->AddAnim(step);
        cModelAnim* still = CreateInstance<cModelAnim>(cModelAnim::m_replModel);
        still->SetName("still");
        part->AddAnim(still);
    }
}

// ---- files -------------------------------------------------------------------------------------------

// The pak written and read back.
inline cModelAnimPak* ReloadPak(cModelAnimPak* pak)
{
    cModelFileSaveMem out;
    pak->Save(&out);
    cModelAnim::ClearAnimCanvas();
    cModelAnimPak* loaded = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    loaded->SetName(pak->GetName());
    cModelFileLoadMem in(out.Bytes(), "rig.pak");
    try
    {
        loaded->Load(&in);
    }
    catch (...)
    {
        loaded->Destroy();
        throw;
    }
    return loaded;
}

// A model file of the definition's skeleton and parts: header, MCT_SKELETON,
// MCT_PARTS, MCT_END.
inline std::string RigModelFileBytes(cModelDef* def)
{
    cModelFileSaveMem out;
    out.WriteHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION);
    if (def->GetBoneSkel())
    {
        out.BeginChunk(MCT_SKELETON);
        def->GetBoneSkel()->Save(&out);
        out.EndChunk();
    }
    out.BeginChunk(MCT_PARTS);
    def->WriteParts(&out);
    out.EndChunk();
    out.BeginChunk(MCT_END);
    return out.Bytes();
}

// Takes MCT_SKELETON and MCT_PARTS chunks into a definition.
class cRigDefChunkReader : public cModelChunkReader
{
public:
    explicit cRigDefChunkReader(cModelDef* def) : m_pDef(def) {}
    int ReadChunk(cModelFileLoad* file, unsigned short id) override
    {
        if (id == MCT_SKELETON)
        {
            if (cBoneSkeleton* old = m_pDef->GetBoneSkel())
                old->Destroy();
            m_pDef->SetBoneSkel(nullptr);
            m_pDef->SetBoneSkel(ReadSkeletonRecord(file));
            return 1;
        }
        if (id == MCT_PARTS)
        {
            m_pDef->ReadParts(file);
            return 1;
        }
        return 0;
    }

private:
    cModelDef* m_pDef;
};

// A definition read from a model file (its parts bound to its skeleton);
// errors pass on (the half-read definition destroyed).
inline cModelDef* LoadRigDef(const std::string& bytes, const char* path = "rig.model")
{
    cModelDef* def = snew<cModelDef>();
    try
    {
        cModelFileLoadMem file(bytes, path);
        file.CheckHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION, path, "model");
        cRigDefChunkReader reader(def);
        ModelFileReadChunks(&file, MODEL_FILE_MODEL, path, reader);
        def->FastGatherPartBones();
        SetRigBoneBoxes(def->GetBoneSkel());
    }
    catch (...)
    {
        sdelete(def);
        throw;
    }
    return def;
}

// ---- playing ---------------------------------------------------------------------------------------

// A client manager: parts of its entities with flag 0x2000 get plain machines.
class cClientManager : public cObjManager
{
public:
    int IsClient() override { return 1; }
};

// The MCT_PARTS payload of a definition.
inline std::string RigPartsBytes(cModelDef* def)
{
    cModelFileSaveMem out;
    def->WriteParts(&out);
    return out.Bytes();
}

// An instance of def plays every animation of every part and gives its
// box; then the definition is saved and read back, its parts to the same
// records. "" when all went as it should, else what did not. (A string of
// 255 bytes reads but does not write: such a definition is not saved.)
inline std::string ExerciseRigDef(cModelDef* def)
{
    cRigModel* model = snew<cRigModel>(def, "exercised");
    for (int p = 0; p < model->GetPartCount(); ++p)
    {
        cModelPart* part = model->GetPart(p);
        for (int i = 0; i < part->GetAnimCount(); ++i)
        {
            part->SetAnim(i, 0.0f, -1.0f);
            model->Update(0.3f);
            model->PoseAll();
        }
    }
    tAABB box;
    model->GetAABB(box);
    sdelete(model);
    std::string saved;
    try
    {
        saved = RigModelFileBytes(def);
    }
    catch (cBackTraceException&)
    {
        cDebugSystem::EnableMsgStorage(0);
        return "";
    }
    cModelDef* again = nullptr;
    try
    {
        again = LoadRigDef(saved);
    }
    catch (cBackTraceException&)
    {
        cDebugSystem::EnableMsgStorage(0);
        return "a saved definition did not load back";
    }
    const int same = RigPartsBytes(again) == RigPartsBytes(def);
    sdelete(again);
    return same ? "" : "the parts did not read back to the same records";
}

// A saved game's hero: a fresh instance of def with pak's animations, owned
// by a fresh entity in slot 0 of a fresh client manager, reads the game
// record and is relinked, plays on, saves again and goes. The record's
// result: 0, 1, or -1 when it raised. following: whether part 1 followed
// after relinking. problem: what went wrong beyond the record ("" when
// nothing did).
inline int PlayRigGame(cModelDef* def, cModelAnimPak* pak, const std::string& bytes, int* following = nullptr,
                       std::string* problem = nullptr)
{
    cRigModel* hero = snew<cRigModel>(def, "hero");
    hero->AddAnimPak(pak);
    cClientManager manager;
    cObjEntity* entity = snew<cObjEntity>();
    entity->SetFlags(ENTITY_FLAG_BODY_MACHINE);
    manager.AddEntity(entity);
    entity->SetModel(hero);
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    cByteStream in;
    in.SetBuf(data.empty() ? nullptr : data.data(), int(data.size()), 0);
    int result;
    try
    {
        result = hero->GameLoad(in);
    }
    catch (cBackTraceException&)
    {
        cDebugSystem::EnableMsgStorage(0);
        result = -1;
    }
    SetLoadSaveObjManager(&manager);
    BuildReferenceList();
    RelinkEntityReferences();
    ClearReferenceList();
    if (following)
        *following = hero->GetPart(1) ? hero->GetPart(1)->IsSyncChild() : 0;
    for (int i = 0; i < 3; ++i)
    {
        hero->Update(0.1f);
        hero->PoseAll();
    }
    tAABB box;
    hero->GetAABB(box);
    if (hero->GetPart(0))
        hero->GetPart(0)->SetAnim("jump");
    hero->Update(0.1f);
    cByteStream out;
    SetLoadSaveObjManager(&manager);
    BuildReferenceList();
    hero->GameSave(out);
    ClearReferenceList();
    sdelete(hero);
    if (problem)
        *problem = entity->GetRef() == 1 ? "" : "an entity reference left behind";
    entity->InternalRelease();
    return result;
}
