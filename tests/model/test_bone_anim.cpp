// Animated bones: controls, cross-fades (start pose, shorter arc, end),
// the pose-held flag, bones outside skeletons or parts, pose snapshots;
// the instance copy of a skeleton; the model base class's copy and record.
#include <cmath>

#include "model_part_test_support.h"

namespace {

// Hands out one fixed rotation and position.
class cFixedControl : public cAnimControl
{
public:
    void Transform(float, tVect3& pos, tQuat& rot, tVect3&, cBone*) override
    {
        ++m_nSamples;
        pos = m_pos;
        rot = m_rot;
    }
    tVect3 m_pos = tVect3(0, 0, 0);
    tQuat m_rot = tQuat(0, 0, 0, 1);
    int m_nSamples = 0;
};

void ExpectRotNear(const m3x3& got, const m3x3& want, float tolerance, const char* what)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[r][c], want[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

}   // namespace

TEST_F(cPartTest, CrossFadesRunFromTheStartPoseToTheSampledOne)
{
    cRigModel* model = RigModel();
    cModelPart* legs = model->GetPart(0);
    cBoneSkeleton* skeleton = model->GetBoneSkel();
    cBone* pelvis = model->Bone("Pelvis");
    // A fade of 1 s from 0.4 s on.
    ASSERT_EQ(legs->SetAnim(legs->GetAnimIndex("idle"), 0.4f, 1.0f), 1);
    const tQuat q0 = BoneRotToQuat(BoneAnglesToRot(tVect3(0, 40, 0)));
    pelvis->SetRotRel(BoneQuatToRot(q0));
    pelvis->SetPosRel(tVect3(1, 2, 3));
    cFixedControl control;
    control.m_pos = tVect3(3, 2, 1);
    control.m_rot = tQuat(-q0.x, -q0.y, -q0.z, -q0.w);   // the same rotation, the other sign
    pelvis->SetAnimControl(&control);
    EXPECT_EQ(pelvis->GetBlendPos().x, 1.0f);
    EXPECT_NEAR(pelvis->GetBlendQuat().w, q0.w, 1e-6f);
    auto resample = [&](float time) {
        legs->SetAnimElapsedTime(time);
        skeleton->InvalidateAnim(pelvis->GetIndexInModel());
        skeleton->InvalidateTM(pelvis->GetIndexInModel());
        pelvis->GetTM();
    };

    resample(0.4f);   // f = 0: the start pose
    EXPECT_FLOAT_EQ(pelvis->GetPosRel().x, 1.0f);
    ExpectRotNear(pelvis->GetRotRel(), BoneQuatToRot(q0), 1e-5f, "f = 0");
    resample(0.9f);   // f = 0.5: halfway; q and -q give that one rotation
    EXPECT_FLOAT_EQ(pelvis->GetPosRel().x, 2.0f);
    EXPECT_FLOAT_EQ(pelvis->GetPosRel().z, 2.0f);
    ExpectRotNear(pelvis->GetRotRel(), BoneQuatToRot(q0), 1e-4f, "q against -q");
    resample(1.4f);   // the end of the window: the sampled pose unchanged
    EXPECT_EQ(pelvis->GetPosRel().x, 3.0f);
    EXPECT_EQ(legs->GetBlendTime(), 1.0f) << "not past the window yet";

    // Sampled once per invalidation however often the transform is asked for.
    const int samples = control.m_nSamples;
    pelvis->GetTM();
    model->Bone("Leg2")->GetTM();
    EXPECT_EQ(control.m_nSamples, samples);

    // Flag 0x0008: the pose is held.
    pelvis->SetFlag(BONE_FLAG_POSE_HELD);
    control.m_pos = tVect3(9, 9, 9);
    resample(1.6f);
    EXPECT_EQ(control.m_nSamples, samples);
    EXPECT_EQ(pelvis->GetPosRel().x, 3.0f);
    pelvis->ResetFlag(BONE_FLAG_POSE_HELD);

    // Release: the animation bit goes, the pose stays.
    skeleton->InvalidateAnim(pelvis->GetIndexInModel());
    pelvis->ReleaseAnimControl();
    EXPECT_FALSE(skeleton->IsAnimInvalid(pelvis->GetIndexInModel()));
    EXPECT_EQ(pelvis->GetAnimControl(), nullptr);
    EXPECT_EQ(pelvis->GetPosRel().x, 3.0f);
    legs->StopAnimation(0);
}

TEST_F(cPartTest, SnapshotsKeepTheCrossFadeState)
{
    cRigModel* model = RigModel();
    cModelPart* legs = model->GetPart(0);
    legs->SetAnim("idle");
    legs->Update(0.3f);
    model->PoseAll();
    legs->SetAnim("walk");   // a fade starts from the idle pose
    cBone* leg = model->Bone("Leg1");
    const tVect3 start = leg->GetBlendPos();
    const tQuat rot = leg->GetBlendQuat();
    model->GetBoneSkel()->SaveState();
    legs->Update(0.1f);
    model->PoseAll();
    legs->SetAnim("jump");   // a fade from the pose half-way to walking
    legs->Update(0.2f);
    model->PoseAll();
    EXPECT_NE(leg->GetBlendPos().y, start.y);
    model->GetBoneSkel()->RestoreState();
    EXPECT_EQ(leg->GetBlendPos().y, start.y);
    EXPECT_EQ(leg->GetBlendQuat().w, rot.w);
}

TEST_F(cModelTest, BonesOutsideSkeletonsOrPartsKeepTheirPose)
{
    cFixedControl control;
    control.m_pos = tVect3(5, 5, 5);
    cBone loose;
    loose.SetAnimControl(&control);
    EXPECT_EQ(loose.GetAnimControl(), &control) << "without a skeleton it is only stored";
    loose.UpdateAnimation();
    loose.UpdateVisAnimation();
    EXPECT_EQ(control.m_nSamples, 0) << "no part: no times to sample at";
    EXPECT_EQ(loose.GetPosRel().x, 0.0f);
    loose.ReleaseAnimControl();
    EXPECT_EQ(loose.GetAnimControl(), nullptr);
}

TEST_F(cModelTest, SkeletonsCloneForAModelInstance)
{
    cModelDef* def = BuildRigDef(2, 2);
    cBoneSkeleton* skeleton = def->GetBoneSkel();
    skeleton->GetBone(0)->SetPosRel(tVect3(0, 5, 0));
    cModel model;
    cBoneSkeleton* clone = skeleton->Clone(&model);
    EXPECT_EQ(skeleton->GetBone(0)->GetPosRel().y, 0.0f) << "the definition's root is reset to the identity";
    ASSERT_EQ(clone->GetBoneCount(), skeleton->GetBoneCount());
    EXPECT_EQ(clone->GetModel(), &model);
    EXPECT_EQ(clone->GetBone(0)->GetParent(), &model);
    for (unsigned i = 0; i < clone->GetBoneCount(); ++i)
    {
        const cBoneStatic* a = skeleton->GetBone(int(i));
        const cBoneStatic* b = clone->GetBone(int(i));
        EXPECT_EQ(b->GetName(), a->GetName()) << "the name is shared";
        EXPECT_TRUE(b->IsFlagSet(BONE_FLAG_SHARED_NAME));
        EXPECT_EQ(b->GetOffspring(), a->GetOffspring());
        EXPECT_EQ(b->GetBoneSkel(), clone);
        if (i)
        {
            EXPECT_EQ(b->GetParent(), clone->GetBone(a->GetParent()->GetIndexInModel()));
        }
        EXPECT_TRUE(clone->IsTMInvalid(int(i)));
        EXPECT_TRUE(clone->IsAnimInvalid(int(i)));
    }
    model.SetPos(tVect3(0, 0, 7));
    EXPECT_EQ(clone->GetBone(3)->GetPos().z, 7.0f);
    clone->Destroy();

    // A null model fails the assertion; continued, the root hangs under nothing.
    SetMessageBoxAnswer(IDYES);
    cBoneSkeleton* orphan = skeleton->Clone(nullptr);
    EXPECT_EQ(orphan->GetBone(0)->GetParent(), nullptr);
    orphan->Destroy();
    sdelete(def);
}

TEST_F(cModelTest, ModelCopiesOwnTheirNameAndRecordsRefuseCuts)
{
    cModel a;
    a.SetName("hero$red");
    cObjEntity* owner = snew<cObjEntity>();
    a.SetOwner(owner);
    a.SetPos(tVect3(1, 2, 3));
    cModel b(a);
    EXPECT_STREQ(b.GetName(), "hero$red");
    EXPECT_NE(b.GetName(), a.GetName());
    EXPECT_EQ(b.GetOwner(), owner);
    EXPECT_EQ(b.GetPosRel().z, 3.0f);
    cModel c;
    c = b;
    EXPECT_STREQ(c.GetName(), "hero$red");
    EXPECT_NE(c.GetName(), b.GetName());
    a.SetOwner(nullptr);
    b.SetOwner(nullptr);
    c.SetOwner(nullptr);
    owner->InternalRelease();

    // The model's record: 36 bytes; every cut of it leaves the model as it was.
    cByteStream s;
    a.SetRot(tVect3(0, 90, 0));
    a.SetScaleRel(tVect3(2, 2, 2));
    ASSERT_EQ(a.GameSave(s), 1);
    ASSERT_EQ(s.GetSize(), 36u);
    std::vector<uint8_t> bytes(s.GetBuf(), s.GetBuf() + s.GetSize());
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        cModel d;
        d.SetName("copy");
        cByteStream in;
        in.SetBuf(bytes.data(), int(cut), 0);
        EXPECT_EQ(d.GameLoad(in), 0) << cut;
        EXPECT_EQ(d.GetPosRel().x, 0.0f) << cut;
    }
    EXPECT_EQ(CountOf(LogText(), "Unexpected end of the game record of model copy"), 36);
    cModel e;
    cByteStream in;
    in.SetBuf(bytes.data(), int(bytes.size()), 0);
    ASSERT_EQ(e.GameLoad(in), 1);
    EXPECT_NEAR(e.GetPos().y, 2.0f, 1e-6f);
    EXPECT_NEAR(e.GetRotAngles().y, 90.0f, 1e-3f);
    EXPECT_EQ(e.GetScaleRel().x, 2.0f);
}

TEST_F(cPartTest, PartsAreFoundByNameAndIndex)
{
    cRigModel* model = RigModel();
    EXPECT_EQ(model->GetPart("torso"), model->GetPart(1));
    EXPECT_EQ(model->GetPart("Torso"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(model->GetPart(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(model->GetPart(1)->GetPartIndex(), 1);
    // Two parts of one name: the lower index.
    cModelDef* def = Def(BuildRigDef(2, 2));
    def->GetPart(1)->SetName("legs");
    cRigModel* twins = Model(def, "twins");
    EXPECT_EQ(twins->GetPart("legs"), twins->GetPart(0));
    // A part outside any model has no index.
    EXPECT_EQ(m_defs[0]->GetPart(0)->GetPartIndex(), -1);
    EXPECT_EQ(model->GetPart(2), nullptr);
    EXPECT_EQ(model->GetPart(0)->GetAnim(model->GetPart(0)->GetAnimCount()), nullptr);
    EXPECT_EQ(model->GetPart(0)->IsFlagSet(0), 1);
}
