// The biped body bone (pelvis height, scaled samples) and the compensator
// bone (world rotation held against its ancestors' turns).
#include "model/bone_bipbody.h"
#include "model_part_test_support.h"

namespace {

// Root, then "Bip" (a biped body bone of that pelvis height) and "Leg1"
// under it; part "legs" based on Bip.
cModelDef* BipDef(float height)
{
    // Links the parts in dependency order: the skeleton goes to the definition first, the bones
    // follow parent before child because each call takes its parent, and masks and rebuild come
    // once the tree is complete.
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* root = AddSkeletonBone(skeleton, "Root", nullptr, tVect3(0, 0, 0));
    cBoneBipBody* bip = AddSkeletonBone<cBoneBipBody>(skeleton, "Bip", root, tVect3(0, 1, 0));
    bip->SetPelvisHeight(height);
    AddSkeletonBone(skeleton, "Leg1", bip, tVect3(0, -0.5f, 0));
    root->BuildMasks();
    skeleton->Rebuild();
    SetRigBoneBoxes(skeleton);
    // The part gets its base name and joins the definition before GatherBones runs, since that
    // call is handed the definition and has to find the bones under "Bip".
    cModelPart* legs = CreateInstance<cModelPart>(cModelPart::m_replModel);
    legs->SetName("legs");
    legs->SetBase("Bip");
    def->AddPart(legs);
    legs->GatherBones(def, 0);
    return def;
}

// Root, "Spin" under it, "Comp" (a compensator) under Spin.
cModelDef* CompDef()
{
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* root = AddSkeletonBone(skeleton, "Root", nullptr, tVect3(0, 0, 0));
    cBone* spin = AddSkeletonBone(skeleton, "Spin", root, tVect3(0, 1, 0));
    AddSkeletonBone<cBoneCompensator>(skeleton, "Comp", spin, tVect3(0.5f, 0, 0));
    root->BuildMasks();
    skeleton->Rebuild();
    return def;
}

// Checks the nine entries one by one with an absolute tolerance of 1e-5, so a failure names the
// entry and the stage of the test passed in `what`.
void ExpectRotNear(const m3x3& got, const m3x3& want, const char* what)
{
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            EXPECT_NEAR(got.m[a][b], want.m[a][b], 1e-5f) << what << " [" << a << "][" << b << "]";
}

// Copies the upper left 3x3 block, which leaves out the translation in the fourth row of the
// transform.
m3x3 Rot(const m4x4& tm)
{
    return m3x3(tm.m[0][0], tm.m[0][1], tm.m[0][2], tm.m[1][0], tm.m[1][1], tm.m[1][2], tm.m[2][0], tm.m[2][1],
                tm.m[2][2]);
}

}   // namespace

TEST_F(cPartTest, BipBodyKeepsItsPelvisHeightInTheRecordNotInClones)
{
    cModelDef* def = Def(BipDef(0.9f));
    // Saving to bytes and loading again shows that the height is part of the record. This skeleton
    // is not handed to the fixture through Def, so the test destroys it itself.
    cBoneSkeleton* loaded = LoadSkeletonFile(SkeletonFileBytes(def->GetBoneSkel()));
    cBoneStatic* bip = loaded->GetBone("Bip");
    ASSERT_TRUE(bip && bip->IsKindOf("BoneBipBody"));
    EXPECT_FLOAT_EQ(static_cast<cBoneBipBody*>(bip)->GetPelvisHeight(), 0.9f);
    // Even a deep clone (second argument 1) starts at height 0, so code that needs the height must
    // ask the loaded or built bone.
    cBoneStatic* clone = bip->Clone(nullptr, 1);
    ASSERT_TRUE(clone->IsKindOf(cBoneBipBody::m_replModel));
    EXPECT_FLOAT_EQ(static_cast<cBoneBipBody*>(clone)->GetPelvisHeight(), 0.0f);
    clone->Destroy();
    // The ratio of two skeletons' "Bip" bones.
    cModelDef* tall = Def(BipDef(1.8f));
    // The ratio is this skeleton's height over the other's, 0.9 / 1.8 = 0.5. A null skeleton puts
    // it back to the neutral 1.
    loaded->ComputeRelativePelvisHeight(tall->GetBoneSkel());
    EXPECT_FLOAT_EQ(loaded->GetPelvisHeight(), 0.5f);
    loaded->ComputeRelativePelvisHeight(nullptr);
    EXPECT_FLOAT_EQ(loaded->GetPelvisHeight(), 1.0f);
    loaded->Destroy();
    // A skeleton whose biped record is cut short is refused.
    const std::string file = SkeletonFileBytes(def->GetBoneSkel());
    int loadedCuts = 0;
    // The cut stops short of the last six bytes: a file of 100 bytes is tried at lengths 0 to 93.
    // Adding 6 on the left, not subtracting it from the unsigned size, avoids a wrap on a tiny
    // file.
    for (size_t cut = 0; cut + 6 < file.size(); ++cut)
    {
        try
        {
            // A null result and a raised exception both count as a refusal; a returned skeleton
            // alone is counted, and destroyed so that the loop leaks nothing.
            if (cBoneSkeleton* s = LoadSkeletonFile(file.substr(0, cut)))
            {
                s->Destroy();
                ++loadedCuts;
            }
        }
        catch (cBackTraceException&)
        {
            cDebugSystem::EnableMsgStorage(0);
        }
    }
    EXPECT_EQ(loadedCuts, 0);
}

TEST_F(cPartTest, TheRatioScalesEachFreshSampleOnce)
{
    const tRigAnim anims[] = {{0, "walk", 1.0f, 1, 1.0f, 0.0f, 0.0f, 4, tVect3(0, 0, 1)}};
    cModelDef* plainDef = Def(BipDef(0.9f));
    cModelDef* halfDef = Def(BipDef(0.9f));
    // This definition serves just as the divisor. The ratio is set on halfDef before its model is
    // made, and the assertion on the model's skeleton shows that the instance takes it over.
    cModelDef* tall = Def(BipDef(1.8f));
    halfDef->GetBoneSkel()->ComputeRelativePelvisHeight(tall->GetBoneSkel());
    cRigModel* plain = Model(plainDef, "plain", Pak(BuildRigPak(plainDef, anims, 1)));
    cRigModel* half = Model(halfDef, "half", Pak(BuildRigPak(halfDef, anims, 1)));
    ASSERT_FLOAT_EQ(half->GetBoneSkel()->GetPelvisHeight(), 0.5f);
    // Both models run the same animation for the same time, so the ratio is the one difference
    // between their samples.
    for (cRigModel* m : {plain, half})
    {
        m->GetPart(0)->SetAnim("walk");
        m->Update(0.3f);
        m->PoseAll();
    }
    const float y = plain->Bone("Bip")->GetPosRel().y;
    // Guards the comparison below: with y at 0, half of it would match whether or not the scaling
    // took place.
    ASSERT_NE(y, 0.0f);
    EXPECT_FLOAT_EQ(half->Bone("Bip")->GetPosRel().y, 0.5f * y);
    // Without a fresh sample nothing compounds.
    half->Bone("Bip")->UpdateAnimation();
    // Scaling the stored position again on each call would give 0.25 y and then 0.125 y here
    // instead of 0.5 y.
    half->Bone("Bip")->UpdateAnimation();
    EXPECT_FLOAT_EQ(half->Bone("Bip")->GetPosRel().y, 0.5f * y);
    half->Update(0.0f);
    half->PoseAll();
    EXPECT_FLOAT_EQ(half->Bone("Bip")->GetPosRel().y, 0.5f * y);
}

TEST_F(cPartTest, AnActiveCompensatorHoldsItsWorldRotation)
{
    cModelDef* def = Def(CompDef());
    cRigModel* model = Model(def, "comp");
    cBone* spin = model->Bone("Spin");
    cBone* comp = model->Bone("Comp");
    ASSERT_TRUE(comp->IsFlagSet(BONE_FLAG_VISIBLE));
    // Taken before any turn, as the rotation that Comp has to keep when Spin moves under it.
    const m3x3 held = Rot(comp->GetTM());
    spin->SetRotRel(tVect3(0, 40, 0));
    ExpectRotNear(Rot(comp->GetTM()), held, "an ancestor turned");
    // Its position follows the hierarchy.
    const tVect3 pos = comp->GetPos();
    // Comp sits at (0.5, 0, 0) in Spin's frame, so its world x is half of Spin's x row plus Spin's
    // position. With Spin at x 0 and turned by 40 degrees that is 0.5 * 0.766 = 0.383.
    EXPECT_NEAR(pos.x, spin->GetTM().m[0][0] * 0.5f + spin->GetPos().x, 1e-5f);
    // It turns with the model.
    model->SetRot(tVect3(0, 30, 0));
    // The expected rows are the model's second row, its negated first row and its third row: a
    // fixed quarter turn about z, followed by the model's rotation. Spin's 40 degrees do not
    // appear in it.
    const m3x3 g = model->GetRot();
    const m3x3 want(g.m[1][0], g.m[1][1], g.m[1][2], -g.m[0][0], -g.m[0][1], -g.m[0][2], g.m[2][0], g.m[2][1],
                    g.m[2][2]);
    ExpectRotNear(Rot(comp->GetTM()), want, "the model turned");
    // Deactivated: the plain transform.
    model->GetBoneSkel()->ActivateCompensators(0);
    // Comp has no relative rotation of its own, so without compensation its world rotation equals
    // that of its parent.
    ExpectRotNear(Rot(comp->GetTM()), spin->GetRot(), "deactivated");
    // A definition's skeleton (no model): the plain transform too.
    cBoneStatic* defSpin = def->GetBoneSkel()->GetBone("Spin");
    cBoneStatic* defComp = def->GetBoneSkel()->GetBone("Comp");
    // Compensators were switched off on the model's skeleton alone, so this case tests the missing
    // model and not that switch.
    defSpin->SetRotRel(tVect3(0, 25, 0));
    ASSERT_TRUE(defComp->IsFlagSet(BONE_FLAG_VISIBLE));
    ExpectRotNear(Rot(defComp->GetTM()), defSpin->GetRot(), "definition");
}
