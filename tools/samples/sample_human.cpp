// The sample human: skeleton, body parts, skin and animation pak in code.
#include "sample_human.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/guard.h"
#include "core/memory.h"
#include "model/anim_keyframe.h"
#include "model/anim_math.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/bone_sound.h"
#include "model/model_anim.h"
#include "model/model_anim_pak.h"
#include "model/model_def.h"
#include "model/model_makeup.h"
#include "model/model_part.h"
#include "model/model_skin.h"
#include "model/part_human.h"

namespace {

struct tHumanBone
{
    const char* name;
    int parent;   // index, -1 for none
    tVect3 pos;   // in the parent's frame
};

// Root, the legs (Pelvis first), the torso (Spine first). From Spine on the
// frames have x up the spine, y to the character's left and z forward.
const int kBoneCount = 18;
const tHumanBone kBones[kBoneCount] = {
    {"Root", -1, tVect3(0, 0, 0)},
    {"Pelvis", 0, tVect3(0, 1.0f, 0)},
    {"LThigh", 1, tVect3(-0.15f, 0, 0)},
    {"LShin", 2, tVect3(0, -0.45f, 0)},
    {"LFoot", 3, tVect3(0, -0.45f, 0.05f)},
    {"RThigh", 1, tVect3(0.15f, 0, 0)},
    {"RShin", 5, tVect3(0, -0.45f, 0)},
    {"RFoot", 6, tVect3(0, -0.45f, 0.05f)},
    {"Spine", 1, tVect3(0, 0.1f, 0)},
    {"Waist", 8, tVect3(0.1f, 0, 0)},
    {"Belly", 9, tVect3(0.15f, 0, 0)},
    {"Chest", 10, tVect3(0.2f, 0, 0)},
    {"Neck", 11, tVect3(0.2f, 0, 0)},
    {"Head", 12, tVect3(0.15f, 0, 0)},
    {"LArm", 11, tVect3(0.15f, 0.2f, 0)},
    {"LHand", 14, tVect3(-0.5f, 0, 0)},
    {"RArm", 11, tVect3(0.15f, -0.2f, 0)},
    {"RHand", 16, tVect3(-0.5f, 0, 0)},
};
const int kSpine = 8;

// A step bone under each foot, a little below it: the legs' animations show
// it while its foot is down, and each time it is shown it plays the sound
// "Step" (every ground material).
struct tHumanStep
{
    const char* name;
    int foot;   // index in kBones
    double side;   // phase of its leg's swing
};
const tHumanStep kSteps[2] = {{"LStep", 4, 0.0}, {"RStep", 7, M_PI}};

// Bones the torso part turns itself: no animation drives them.
bool AimBone(const char* name)
{
    return !strcmp(name, "Spine") || !strcmp(name, "Waist") || !strcmp(name, "Belly") || !strcmp(name, "Chest");
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

cModelDef* BuildDef()
{
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* bones[kBoneCount];
    for (int i = 0; i < kBoneCount; ++i)
    {
        cBone* bone = snew<cBone>();
        skeleton->AddBone(bone);
        bone->SetBoneSkel(skeleton);
        bone->SetName(kBones[i].name);
        if (kBones[i].parent >= 0)
            bones[kBones[i].parent]->AddChild(bone);
        bone->SetPosRel(kBones[i].pos);
        // The spine's x axis points up; the torso bones inherit that frame.
        bone->SetRotRel(i == kSpine ? tVect3(0, 0, 90.0f) : tVect3(0, 0, 0));
        bone->SetScaleRel(tVect3(1, 1, 1));
        bones[i] = bone;
    }
    for (const tHumanStep& step : kSteps)
    {
        cBoneSoundStep* bone = snew<cBoneSoundStep>();
        skeleton->AddBone(bone);
        bone->SetBoneSkel(skeleton);
        bone->SetName(step.name);
        bones[step.foot]->AddChild(bone);
        bone->SetPosRel(tVect3(0, -0.05f, 0));
        bone->SetRotRel(tVect3(0, 0, 0));
        bone->SetScaleRel(tVect3(1, 1, 1));
        bone->SetParam("65535", "Step");
    }
    bones[0]->BuildMasks();
    skeleton->Rebuild();
    for (unsigned i = 0; i < skeleton->GetBoneCount(); ++i)
        skeleton->GetBone(int(i))->SetInitBound(tAABB(-0.08f, -0.08f, -0.08f, 0.08f, 0.08f, 0.08f));

    cModelPart* legs = CreateInstance<cModelPart>(cPartHumanLegs::m_replModel);
    legs->SetName("legs");
    legs->SetBase("Pelvis");
    def->AddPart(legs);
    cModelPart* torso = CreateInstance<cModelPart>(cPartHumanTorso::m_replModel);
    torso->SetName("torso");
    torso->SetBase("Spine");
    torso->SetParam("yaw", "Waist");
    torso->SetParam("pitch", "Belly");
    torso->SetParam("pitch2", "Chest");
    def->AddPart(torso);
    for (int p = 0; p < 2; ++p)
        def->GetPart(p)->GatherBones(def, p);
    return def;
}

// A rotation of degrees about axis 0 (x), 1 (y) or 2 (z) of the bone's frame.
tQuat QuatAbout(int axis, float degrees)
{
    const double h = double(degrees) * M_PI / 360.0;
    const float s = float(std::sin(h)), c = float(std::cos(h));
    return tQuat(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f, c);
}

struct tHumanAnim
{
    int part;
    const char* name;
    float length;   // seconds
    float stride;   // swing of thighs and arms, degrees (negative: played backwards)
    tVect3 velocity;
};

const tHumanAnim kAnims[] = {
    {0, "idle", 3.0f, 0.0f, tVect3(0, 0, 0)},
    {0, "walk", 1.0f, 30.0f, tVect3(0, 0, 1.2f)},
    {0, "walkback", 1.2f, -22.0f, tVect3(0, 0, -1.0f)},
    {0, "strafeleft", 1.0f, 18.0f, tVect3(-1.0f, 0, 0)},
    {0, "straferight", 1.0f, 18.0f, tVect3(1.0f, 0, 0)},
    {0, "turn", 0.6f, 12.0f, tVect3(0, 0, 0)},
    {1, "idle", 3.0f, 0.0f, tVect3(0, 0, 0)},
    {1, "walk", 1.0f, 30.0f, tVect3(0, 0, 0)},
};

// The rotation of a bone at key k of keys: thighs, shins and arms of the
// two sides in opposite phase; a slow nod of the head otherwise.
tQuat Swing(const char* bone, const tHumanAnim& anim, int k, int keys)
{
    const double phase = 2.0 * M_PI * double(k) / double(keys);
    const std::string name = bone;
    const double side = name[0] == 'R' ? M_PI : 0.0;
    const double stride = anim.stride;
    if (name.find("Thigh") != std::string::npos)
        return QuatAbout(0, float(stride * std::sin(phase + side)));
    if (name.find("Shin") != std::string::npos)
        return QuatAbout(0, float(std::fabs(stride) * 0.6 * (1.0 + std::sin(phase + side + 0.5 * M_PI))));
    // Arms hang from the chest, whose y axis is the side axis; they swing
    // against the legs.
    if (name == "LArm" || name == "RArm")
        return QuatAbout(1, float(stride * 0.7 * std::sin(phase + side)));
    if (name == "Head")
        return QuatAbout(1, float(3.0 * std::sin(phase)));
    return QuatAbout(0, 0.0f);
}

// Keyed bones of an animation of the part: every bone but those it aims.
bool Keyed(cModelPart* part, unsigned b)
{
    return !AimBone(part->GetBone(int(b))->GetName());
}

// The step bone of this name, or null.
const tHumanStep* StepOf(const char* bone)
{
    for (const tHumanStep& step : kSteps)
        if (!strcmp(bone, step.name))
            return &step;
    return nullptr;
}

// A step bone is shown at key k while its foot is down: the back half of
// its leg's swing. Animations that do not swing the legs never show it.
bool FootDown(const tHumanStep& step, const tHumanAnim& anim, int k, int keys)
{
    const double phase = 2.0 * M_PI * double(k) / double(keys);
    return anim.stride != 0.0f && std::sin(phase + step.side) * double(anim.stride) < 0.0;
}

cModelAnimPak* BuildPak(cModelDef* def)
{
    const int keys = 16;
    cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    pak->SetName("human.pak");
    unsigned controls = 0, steps = 0;
    for (const tHumanAnim& a : kAnims)
    {
        cModelPart* part = def->GetPart(a.part);
        for (unsigned b = 0; b < part->GetBoneCount(); ++b)
        {
            controls += Keyed(part, b) ? 1u : 0u;
            steps += StepOf(part->GetBone(int(b))->GetName()) ? 1u : 0u;
        }
    }
    pak->GetPool32().SetSize(controls * 3u * keys);
    pak->GetPool16().SetSize(controls * 4u * keys + steps * ((keys + 15u) / 16u));
    cModelAnim::SetAnimCanvas(pak);
    for (const tHumanAnim& a : kAnims)
    {
        cModelPart* part = def->GetPart(a.part);
        cModelAnimBone* anim = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
        anim->SetName(a.name);
        anim->SetLength(a.length);
        anim->SetLoopable(1);
        anim->SetSpeedFactor(1.0f);
        anim->SetBlendIn(0.2f);
        anim->SetBlendOut(0.2f);
        anim->SetVelocity(a.velocity);
        anim->Create(part->GetBoneCount());
        for (unsigned b = 0; b < part->GetBoneCount(); ++b)
        {
            if (!Keyed(part, b))
                continue;
            cBone* bone = part->GetBone(int(b));
            cAnimKeyFrame* control = CreateInstance<cAnimKeyFrame>(cAnimKeyFrame::m_replModel);
            control->SetParent(anim);
            const tHumanStep* step = StepOf(bone->GetName());
            if (step)
                control->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT | ANIM_CHANNEL_VIS, keys, keys, keys);
            else
                control->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT, keys, keys);
            for (int k = 0; k < keys; ++k)
            {
                control->GetPosChannel()[k] = bone->GetPosRel();
                control->GetRotChannel()[k] = PackQuat(Swing(bone->GetName(), a, k, keys));
                if (step)
                    control->SetVisKey(unsigned(k), FootDown(*step, a, k, keys) ? 1 : 0);
            }
            anim->SetControl(int(b), control);
        }
        pak->AddAnim(static_cast<unsigned short>(a.part), anim);
    }
    cModelAnim::ClearAnimCanvas();
    return pak;
}

}   // namespace

int BuildSampleHuman(const char* folder)
{
    GUARD_BEGIN("BuildSampleHuman");
    const std::string dir = std::string(folder) + "/Models/Human";
    mkdir((std::string(folder) + "/Models").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    const std::string model = dir + "/human.model", skin = dir + "/human.skin", pak = dir + "/human.pak";
    if (Exists(model) && Exists(skin) && Exists(pak))
        return 1;
    cModelDef* def = BuildDef();
    def->Save(model.c_str());
    {
        cModelSkin humanSkin(def);
        humanSkin.CreateMakeup()->SetName("Default");
        humanSkin.Save(skin.c_str(), "human.model");
    }
    cModelAnimPak* animations = BuildPak(def);
    animations->Save(pak.c_str());
    animations->Destroy();
    sdelete(def);
    return Exists(model) && Exists(skin) && Exists(pak) ? 1 : 0;
    GUARD_END;
}
