// A two-part character end to end: a model file with parts and a pak
// written and read back, an instance with an owner entity, host states
// driven by commands, following within and across models, cross-fades,
// a non-looping end, the cached box, ray hits on bones, and a game record
// restored into a fresh model.
#include <cmath>

#include "mesh_test_support.h"
#include "model_part_test_support.h"

namespace {

cTestPart* Part(cRigModel* model, int i)
{
    return static_cast<cTestPart*>(model->GetPart(i));
}

// Every key-frame control of the part's current animation.
std::vector<cCountingKeyFrame*> Controls(cModelPart* part)
{
    std::vector<cCountingKeyFrame*> controls;
    cModelAnimBone* anim = part->GetCurrentBoneAnim();
    for (int i = 0; anim && i < anim->GetControlCount(); ++i)
        controls.push_back(static_cast<cCountingKeyFrame*>(anim->GetControl(i)));
    return controls;
}

// Sample counts of the controls.
std::vector<int> Samples(const std::vector<cCountingKeyFrame*>& controls)
{
    std::vector<int> n;
    for (const cCountingKeyFrame* c : controls)
        n.push_back(c->m_nSamples);
    return n;
}

}   // namespace

TEST_F(cPartTest, TwoPartCharacterEndToEnd)
{
    // The definition and the pak as files: written by their savers, read back.
    cModelDef* built = Def(BuildRigDef(3, 4, cTestPart::m_replModel));
    cModelDef* def = Def(LoadRigDef(RigModelFileBytes(built)));
    ASSERT_EQ(def->GetPartCount(), 2);
    for (int p = 0; p < 2; ++p)
    {
        EXPECT_TRUE(def->GetPart(p)->IsKindOf(cTestPart::m_replModel));
        EXPECT_STREQ(def->GetPart(p)->GetName(), built->GetPart(p)->GetName());
        EXPECT_EQ(def->GetPart(p)->GetBoneMask(), built->GetPart(p)->GetBoneMask()) << "part bytes of the bones";
    }
    const std::vector<tRigAnim> anims = RigAnims();
    cModelAnimPak* made = Pak(BuildRigPak(def, anims.data(), int(anims.size()), cCountingKeyFrame::m_replModel));
    cModelAnimPak* pak = Pak(ReloadPak(made));

    cRigModel* hero = Model(def, "hero", pak);
    cTestPart* legs = Part(hero, 0);
    cTestPart* torso = Part(hero, 1);
    ASSERT_EQ(legs->GetAnimCount(), 3);
    ASSERT_EQ(legs->GetBoneCount(), 3);
    ASSERT_EQ(torso->GetBoneCount(), 4);

    // Ray hits on the rest pose: straight up under Leg2 (world (0, 0.2,
    // 0.06)) the box of Leg2 comes before the pelvis's.
    {
        tVect3 hit, local;
        const tVect3 start(0.0f, -5.0f, 0.06f);
        cBoneStatic* bone = legs->RayHitBone(start, tVect3(0, 1, 0), hit, &local);
        ASSERT_EQ(bone, hero->Bone("Leg2"));
        ExpectVectNear(hit, tVect3(0.0f, 0.1f, 0.06f), 1e-5f, "hit");
        // Into the bone's space, then through its inverse bind pose (here the
        // same translation once more).
        ExpectVectNear(local, tVect3(0.0f, -0.3f, -0.06f), 1e-5f, "local hit");
        EXPECT_EQ(legs->RayHitBone(start, tVect3(1, 0, 0), hit, nullptr), nullptr);
        ExpectVectNear(hit, tVect3(1000.0f, -5.0f, 0.06f), 1e-3f, "no hit");
    }

    cObjEntity* entity = Own(hero);
    ASSERT_NE(legs->GetBodyStateMachine(), nullptr) << "a client's entity with flag 0x2000 gives plain machines";
    ASSERT_NE(torso->GetBodyStateMachine(), nullptr);
    torso->SetSyncWith(legs);
    EXPECT_EQ(torso->GetSyncFromPart(), legs);
    EXPECT_EQ(legs->GetSyncPart(), torso);

    cBodyStateMachine* machine = legs->GetBodyStateMachine();
    cHostState* idle = snew<cHostState>("Idle", "idle", BODYCMD_FORWARD, 1, "Walk");
    cHostState* walk = snew<cHostState>("Walk", "walk", BODYCMD_FORWARD, 0, "Idle");
    machine->AddState(idle);
    machine->AddState(walk);
    ASSERT_EQ(machine->GotoState("Idle"), 1);
    EXPECT_EQ(legs->GetAnimIndex(), legs->GetAnimIndex("idle"));
    EXPECT_EQ(torso->GetAnimIndex(), torso->GetAnimIndex("idle")) << "plain names on one model";
    EXPECT_EQ(legs->GetBlendTime(), 0.0f) << "the first animation takes its pose at once";

    // A weapon whose torso follows the hero's legs: it looks for "legs/idle"
    // when it joins (which it lacks: no animation), for "legs/walk" before
    // "walk" when the legs change.
    cRigModel* weapon = Weapon();
    cModelPart* grip = weapon->GetPart(1);
    grip->SetSyncWith(legs);
    EXPECT_EQ(grip->GetAnimIndex(), -1);

    for (int i = 0; i < 3; ++i)
    {
        hero->Update(0.1f);
        weapon->Update(0.1f);
        hero->PoseAll();
    }
    EXPECT_FLOAT_EQ(legs->GetAnimElapsedTime(), 0.3f);
    EXPECT_EQ(torso->GetAnimElapsedTime(), legs->GetAnimElapsedTime()) << "the follower runs on the leader's time";
    EXPECT_EQ(grip->GetAnimElapsedTime(), legs->GetAnimElapsedTime()) << "the leader's time, playing nothing";

    // Forward: the Idle state moves to Walk, which cross-fades for walk's
    // blend-in plus idle's blend-out.
    cBone* leg = hero->Bone("Leg1");
    const tVect3 startPos = leg->GetPosRel();
    tBodyCommand forward = {BODYCMD_FORWARD, 0, tVect3(0, 0, 0)};
    EXPECT_EQ(hero->SetCommand(forward), 1);
    EXPECT_STREQ(machine->GetCurrentState(), "Walk");
    EXPECT_EQ(idle->m_nEnds, 1);
    EXPECT_EQ(walk->m_nBegins, 1);
    const int walkIndex = legs->GetAnimIndex("walk");
    EXPECT_EQ(legs->GetAnimIndex(), walkIndex);
    EXPECT_EQ(torso->GetAnimIndex(), torso->GetAnimIndex("walk"));
    EXPECT_EQ(grip->GetAnimIndex(), grip->GetAnimIndex("legs/walk")) << "\"%s/%s\" first across models";
    EXPECT_FLOAT_EQ(legs->GetBlendTime(), 0.3f + 0.2f);
    EXPECT_FLOAT_EQ(legs->GetBlendBase(), 0.0f);
    EXPECT_EQ(torso->GetBlendTime(), legs->GetBlendTime());
    EXPECT_FLOAT_EQ(legs->GetAnimSpeedFactor(), 1.5f);
    ExpectVectNear(legs->GetVelocity(), tVect3(0, 0, 3), 1e-6f, "velocity x speed factor");
    EXPECT_EQ(leg->GetBlendPos().x, startPos.x);
    EXPECT_EQ(leg->GetBlendPos().y, startPos.y);

    // One frame of 0.1 s at speed 1.5: the fade stands at 0.15 / 0.5, and
    // every bone samples once however often its transform is asked for.
    const std::vector<cCountingKeyFrame*> legControls = Controls(legs), torsoControls = Controls(torso);
    const std::vector<int> legBefore = Samples(legControls), torsoBefore = Samples(torsoControls);
    hero->Update(0.1f);
    hero->PoseAll();
    hero->PoseAll();
    tAABB box;
    hero->GetAABB(box);
    const std::vector<int> legAfter = Samples(legControls), torsoAfter = Samples(torsoControls);
    for (size_t i = 0; i < legAfter.size(); ++i)
        EXPECT_EQ(legAfter[i], legBefore[i] + 1) << "legs bone " << i;
    for (size_t i = 0; i < torsoAfter.size(); ++i)
        EXPECT_EQ(torsoAfter[i], torsoBefore[i] + 1) << "torso bone " << i;
    EXPECT_FLOAT_EQ(legs->GetAnimElapsedTime(), 0.15f);
    {
        // The sampled pose at 0.15 s, blended from the start pose by 0.3.
        tVect3 sampled(0, 0, 0);
        const cAnimKeyFrame* control = legControls[leg->GetIndexInPart()];
        AnimSampleChannel(control->GetPosChannel(), control->GetPosCount(), 0.15f, 1.0f, 1, sampled);
        const float f = 0.15f / 0.5f;
        ExpectVectNear(leg->GetPosRel(), startPos + f * (sampled - startPos), 1e-5f, "cross-faded position");
    }

    // The weapon stops following (it is not part of the hero's saved game).
    grip->SetSyncWith(nullptr);
    EXPECT_EQ(legs->GetSyncPart(), torso);
    EXPECT_EQ(grip->GetAnimIndex(), -1);

    // Past the fade the sampled pose stands alone.
    for (int i = 0; i < 4; ++i)
        hero->Update(0.1f);
    hero->PoseAll();
    EXPECT_EQ(legs->GetBlendTime(), 0.0f) << "a finished fade is cleared";
    {
        tVect3 sampled(0, 0, 0);
        const cAnimKeyFrame* control = legControls[leg->GetIndexInPart()];
        AnimSampleChannel(control->GetPosChannel(), control->GetPosCount(), legs->GetAnimElapsedTime(), 1.0f, 1,
                          sampled);
        ExpectVectNear(leg->GetPosRel(), sampled, 1e-6f, "sampled position");
    }

    // The cached box: computed once, kept until the model moves.
    hero->GetAABB(box);
    EXPECT_FALSE(hero->IsFlagSet(BONE_FLAG_TM_CHANGED));
    tAABB again;
    hero->GetAABB(again);
    EXPECT_EQ(again.min.x, box.min.x);
    EXPECT_EQ(again.max.y, box.max.y);
    hero->SetPos(tVect3(5, 0, 0));
    EXPECT_TRUE(hero->IsFlagSet(BONE_FLAG_TM_CHANGED));
    hero->GetAABB(again);
    EXPECT_NEAR(again.min.x, box.min.x + 5.0f, 1e-4f);
    EXPECT_NEAR(again.max.x, box.max.x + 5.0f, 1e-4f);
    EXPECT_NEAR(again.min.y, box.min.y, 1e-4f);
    EXPECT_LT(again.min.y, again.max.y);

    // The game record of the walking character, with angles on its parts.
    legs->SetRotAngles(tVect3(1, 2, 3));
    torso->SetRotAngles(tVect3(4, 5, 6));
    cByteStream saved;
    SetLoadSaveObjManager(m_managers[0]);
    BuildReferenceList();
    ASSERT_EQ(hero->GameSave(saved), 1);
    ClearReferenceList();

    // A non-looping animation ends at 100000000 and says so on every update.
    ASSERT_EQ(machine->SetAnim("jump"), 1);
    EXPECT_EQ(torso->GetAnimIndex(), torso->GetAnimIndex("jump"));
    hero->Update(0.3f);
    EXPECT_EQ(legs->m_nFinished, 0);
    hero->Update(0.3f);
    EXPECT_EQ(legs->GetAnimElapsedTime(), kAnimTimeEnded);
    EXPECT_EQ(legs->m_nFinished, 1);
    EXPECT_GT(legs->GetAnimStatus(), 1.0f);
    EXPECT_EQ(legs->GetAnimIndex(), legs->GetAnimIndex("jump")) << "ended, not stopped";
    EXPECT_EQ(torso->GetAnimElapsedTime(), kAnimTimeEnded);
    hero->Update(0.1f);
    EXPECT_EQ(legs->m_nFinished, 2);

    // Restored into a fresh model of a fresh entity in the same slot of another manager.
    cRigModel* copy = Model(def, "hero", pak);
    cObjManager* other = snew<cClientManager>();
    m_managers.push_back(other);
    cObjEntity* entity2 = snew<cObjEntity>();
    m_entities.push_back(entity2);
    entity2->SetFlags(ENTITY_FLAG_BODY_MACHINE);
    other->AddEntity(entity2);
    ASSERT_EQ(entity2->GetObjIdx(), entity->GetObjIdx());
    entity2->SetModel(copy);
    saved.Seek(0);
    ASSERT_EQ(copy->GameLoad(saved), 1);
    SetLoadSaveObjManager(other);
    BuildReferenceList();
    RelinkEntityReferences();
    ClearReferenceList();

    cTestPart* legs2 = Part(copy, 0);
    cTestPart* torso2 = Part(copy, 1);
    EXPECT_NEAR(copy->GetPos().x, 5.0f, 1e-5f);
    EXPECT_EQ(legs2->GetAnimIndex(), walkIndex);
    EXPECT_FLOAT_EQ(legs2->GetAnimElapsedTime(), 0.75f);
    ExpectVectNear(legs2->GetVelocity(), tVect3(0, 0, 3), 1e-6f, "velocity");
    ExpectVectNear(legs2->GetRotAngles(), tVect3(1, 2, 3), 0.0f, "legs angles");
    ExpectVectNear(torso2->GetRotAngles(), tVect3(4, 5, 6), 0.0f, "torso angles");
    EXPECT_EQ(torso2->GetSyncFromPart(), legs2) << "links after relinking";
    EXPECT_EQ(legs2->GetSyncPart(), torso2);
    ASSERT_NE(legs2->GetBodyStateMachine(), nullptr);
    EXPECT_EQ(legs2->GetBodyStateMachine()->IsLoaded(), 1);
    EXPECT_EQ(legs2->GetBodyStateMachine()->GetModelPart(), legs2);
    EXPECT_EQ(torso2->GetBodyStateMachine()->IsLoaded(), 1);
    EXPECT_EQ(copy->Bone("Leg1")->GetAnimControl(), legs2->GetCurrentBoneAnim()->GetControl(1))
        << "the restored animation drives the bones again";
    copy->Update(0.1f);
    EXPECT_EQ(torso2->GetAnimElapsedTime(), legs2->GetAnimElapsedTime());
}
