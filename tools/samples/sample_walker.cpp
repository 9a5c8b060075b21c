// The sample walker: skeleton, parts, skin and animation pak in code.
#include "sample_walker.h"

#include <sys/stat.h>

#include <cmath>
#include <string>

#include "core/guard.h"
#include "core/memory.h"
#include "model/anim_keyframe.h"
#include "model/anim_math.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model_anim.h"
#include "model/model_anim_pak.h"
#include "model/model_def.h"
#include "model/model_makeup.h"
#include "model/model_part.h"
#include "model/model_skin.h"

namespace {

// Builds the sample walker from a constant bone table and saves it as a model, a skin and an
// animation pak. BuildSampleWalker is the entry point: BuildDef turns the table into a skeleton
// with two parts, and both the skin and BuildPak work from that one definition, so it has to
// outlive them. BuildPak samples Swing at evenly spaced keys for each bone of each part and packs
// the angles as rotations about x.
struct tWalkerBone
{
    const char* name;
    int parent;   // index, -1 for none
    // Offset from the parent, not from Root: the left foot rests at 1.0 - 0.45 - 0.45 = 0.1 above
    // Root.
    tVect3 pos;
};

// Root, the legs (Pelvis first), the torso (Spine first).
const tWalkerBone kBones[12] = {
    {"Root", -1, tVect3(0, 0, 0)},          {"Pelvis", 0, tVect3(0, 1.0f, 0)},
    {"LThigh", 1, tVect3(-0.15f, 0, 0)},    {"LShin", 2, tVect3(0, -0.45f, 0)},
    {"LFoot", 3, tVect3(0, -0.45f, 0.05f)}, {"RThigh", 1, tVect3(0.15f, 0, 0)},
    {"RShin", 5, tVect3(0, -0.45f, 0)},     {"RFoot", 6, tVect3(0, -0.45f, 0.05f)},
    {"Spine", 1, tVect3(0, 0.2f, 0)},       {"Chest", 8, tVect3(0, 0.3f, 0)},
    {"Neck", 9, tVect3(0, 0.25f, 0)},       {"Head", 10, tVect3(0, 0.15f, 0)},
};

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
    cBone* bones[12];
    for (int i = 0; i < 12; ++i)
    {
        cBone* bone = snew<cBone>();
        skeleton->AddBone(bone);
        bone->SetBoneSkel(skeleton);
        bone->SetName(kBones[i].name);
        // The table must list each parent before its children, as bones[] is filled in the same
        // pass.
        if (kBones[i].parent >= 0)
            bones[kBones[i].parent]->AddChild(bone);
        bone->SetPosRel(kBones[i].pos);
        bone->SetRotRel(tVect3(0, 0, 0));
        bone->SetScaleRel(tVect3(1, 1, 1));
        bones[i] = bone;
    }
    // Runs from the root once the whole hierarchy is linked.
    bones[0]->BuildMasks();
    skeleton->Rebuild();
    for (int i = 0; i < 12; ++i)
        bones[i]->SetInitBound(tAABB(-0.08f, -0.08f, -0.08f, 0.08f, 0.08f, 0.08f));
    const char* names[2] = {"legs", "torso"};
    const char* bases[2] = {"Pelvis", "Spine"};
    for (int p = 0; p < 2; ++p)
    {
        cModelPart* part = CreateInstance<cModelPart>(cModelPart::m_replModel);
        part->SetName(names[p]);
        part->SetBase(bases[p]);
        def->AddPart(part);
    }
    for (int p = 0; p < 2; ++p)
        def->GetPart(p)->GatherBones(def, p);
    return def;
}

// A quaternion holds the half angle, hence 360 and not 180: 30 degrees gives sin 15 = 0.259 for x
// and cos 15 = 0.966 for w.
tQuat QuatX(float degrees)
{
    const double h = double(degrees) * M_PI / 360.0;
    return tQuat(float(std::sin(h)), 0.0f, 0.0f, float(std::cos(h)));
}

// The swing of a part's bone at key k of keys: thighs and shins of the two
// sides in opposite phase for the walk, a slow sway for the idle.
float Swing(const char* bone, int walk, int k, int keys)
{
    // k stops at keys - 1, so the first pose is not repeated at the end: key 15 of 16 stands at
    // 337.5 degrees.
    const double phase = 2.0 * M_PI * double(k) / double(keys);
    const std::string name = bone;
    const double side = name[0] == 'R' ? M_PI : 0.0;
    if (!walk)
        return name == "Chest" ? float(4.0 * std::sin(phase)) : 0.0f;
    if (name.find("Thigh") != std::string::npos)
        return float(30.0 * std::sin(phase + side));
    // The 1 + sin form keeps the shin between 0 and 40 degrees, so the knee bends one way only. At
    // key 0 the left shin is at 40 and the right at 0.
    if (name.find("Shin") != std::string::npos)
        return float(20.0 * (1.0 + std::sin(phase + side + 0.5 * M_PI)));
    // Twice the phase, as one cycle holds a step of each leg.
    if (name == "Chest")
        return float(5.0 * std::sin(2.0 * phase));
    return 0.0f;
}

cModelAnimPak* BuildPak(cModelDef* def)
{
    const int keys = 16;
    cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    pak->SetName("walk.pak");
    unsigned bones = 0;
    for (int p = 0; p < 2; ++p)
        bones += def->GetPart(p)->GetBoneCount();
    // Room for two animations (idle and walk) of every part bone: three values per position key
    // here, four per rotation key below. With 11 bones that makes 1056 and 1408.
    pak->GetPool32().SetSize(2 * bones * 3u * keys);
    pak->GetPool16().SetSize(2 * bones * 4u * keys);
    cModelAnim::SetAnimCanvas(pak);
    for (int walk = 0; walk < 2; ++walk)
        for (int p = 0; p < 2; ++p)
        {
            cModelPart* part = def->GetPart(p);
            cModelAnimBone* anim = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
            anim->SetName(walk ? "walk" : "idle");
            anim->SetLength(walk ? 1.0f : 3.0f);
            anim->SetLoopable(1);
            anim->SetSpeedFactor(1.0f);
            anim->SetBlendIn(0.2f);
            anim->SetBlendOut(0.2f);
            anim->SetVelocity(tVect3(0, 0, walk ? 1.2f : 0.0f));
            anim->Create(part->GetBoneCount());
            for (unsigned b = 0; b < part->GetBoneCount(); ++b)
            {
                cBone* bone = part->GetBone(int(b));
                cAnimKeyFrame* control = CreateInstance<cAnimKeyFrame>(cAnimKeyFrame::m_replModel);
                control->SetParent(anim);
                control->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT, keys, keys);
                for (int k = 0; k < keys; ++k)
                {
                    // Every key repeats the rest position, so only the rotation moves the bone.
                    control->GetPosChannel()[k] = bone->GetPosRel();
                    control->GetRotChannel()[k] = PackQuat(QuatX(Swing(bone->GetName(), walk, k, keys)));
                }
                anim->SetControl(int(b), control);
            }
            pak->AddAnim(static_cast<unsigned short>(p), anim);
        }
    // The canvas is set by a static call and would otherwise stay set after this function.
    cModelAnim::ClearAnimCanvas();
    return pak;
}

}   // namespace

int BuildSampleWalker(const char* folder)
{
    GUARD_BEGIN("BuildSampleWalker");
    const std::string dir = std::string(folder) + "/Models/Walker";
    mkdir((std::string(folder) + "/Models").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    const std::string model = dir + "/walker.model", skin = dir + "/walker.skin", pak = dir + "/walk.pak";
    // If even one file is missing, all three are built and saved again.
    if (Exists(model) && Exists(skin) && Exists(pak))
        return 1;
    cModelDef* def = BuildDef();
    def->Save(model.c_str());
    {
        // The inner scope destroys the skin before the definition it was made from is deleted.
        cModelSkin walkerSkin(def);
        walkerSkin.CreateMakeup()->SetName("Default");
        walkerSkin.Save(skin.c_str(), "walker.model");
    }
    cModelAnimPak* animations = BuildPak(def);
    animations->Save(pak.c_str());
    animations->Destroy();
    sdelete(def);
    // Success is judged by the files on disk, which also covers a failed mkdir above.
    return Exists(model) && Exists(skin) && Exists(pak) ? 1 : 0;
    GUARD_END;
}
