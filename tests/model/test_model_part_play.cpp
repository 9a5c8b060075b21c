// Part playback and following: starting, cross-fading, explicit blends,
// the current index, stopping, the smooth change, the speed factor, ends,
// forwarding across models, refused and broken links, synchronising models.
#include <functional>

#include "model_part_test_support.h"

namespace {

cTestPart* Legs(cRigModel* model)
{
    return static_cast<cTestPart*>(model->GetPart(0));
}

cTestPart* Torso(cRigModel* model)
{
    return static_cast<cTestPart*>(model->GetPart(1));
}

}   // namespace

// ---- starting animations -------------------------------------------------------------------------

TEST_F(cPartTest, SetAnimStartsFadesAndHoldsAsTheEdgeCasesSay)
{
    cRigModel* model = RigModel();
    cTestPart* legs = Legs(model);
    const int idle = legs->GetAnimIndex("idle"), walk = legs->GetAnimIndex("walk"), jump = legs->GetAnimIndex("jump");

    // Fresh: the new pose at once, no fade (the bones sampled, their bits clear).
    EXPECT_EQ(legs->GetBlendTime(), -1.0f);
    ASSERT_EQ(legs->SetAnim(idle, 0.0f, -1.0f), 1);
    EXPECT_EQ(legs->GetBlendTime(), 0.0f);
    EXPECT_EQ(legs->GetBlendBase(), 0.0f);
    cBone* pelvis = model->Bone("Pelvis");
    EXPECT_FALSE(model->GetBoneSkel()->IsAnimInvalid(pelvis->GetIndexInModel()));
    EXPECT_EQ(pelvis->GetPosRel().y, RigKeyPos(0, 0, 0).y);

    // Automatic: walk's blend-in plus idle's blend-out.
    legs->Update(0.4f);
    ASSERT_EQ(legs->SetAnim(walk, 0.0f, -1.0f), 1);
    EXPECT_FLOAT_EQ(legs->GetBlendTime(), 0.3f + 0.2f);
    EXPECT_EQ(legs->GetAnimElapsedTime(), 0.0f);
    EXPECT_EQ(legs->GetAnimSpeedFactor(), 1.5f);

    // Explicit: the elapsed time runs on, the window starts at 0.
    legs->Update(0.2f);
    const float now = legs->GetAnimElapsedTime();
    ASSERT_EQ(legs->SetAnim(jump, 0.0f, 0.25f), 1);
    EXPECT_EQ(legs->GetAnimElapsedTime(), now);
    EXPECT_EQ(legs->GetBlendBase(), 0.0f);
    EXPECT_EQ(legs->GetBlendTime(), 0.25f);

    // The current index: only the time moves, even to 0.
    const tVect3 blendStart = pelvis->GetBlendPos();
    const cAnimControl* control = pelvis->GetAnimControl();
    ASSERT_EQ(legs->SetAnim(jump, 0.0f, -1.0f), 1);
    EXPECT_EQ(legs->GetAnimElapsedTime(), 0.0f);
    EXPECT_EQ(legs->GetBlendTime(), 0.25f);
    EXPECT_EQ(pelvis->GetAnimControl(), control);
    EXPECT_EQ(pelvis->GetBlendPos().y, blendStart.y);

    // Speed factor 0 cancels the running fade.
    legs->SetAnimSpeedFactor(0.0f);
    EXPECT_EQ(legs->GetBlendTime(), 0.0f);
    EXPECT_EQ(legs->GetBlendBase(), 0.0f);

    // Out of range (and null): stopped, 0.
    for (int bad : {-1, 3, 999})
    {
        legs->SetAnim(idle, 0.0f, -1.0f);
        EXPECT_EQ(legs->SetAnim(bad, 0.0f, -1.0f), 0) << bad;
        EXPECT_EQ(legs->GetAnimIndex(), -1) << bad;
        EXPECT_EQ(legs->GetAnimElapsedTime(), kAnimTimeEnded) << bad;
        EXPECT_EQ(pelvis->GetAnimControl(), nullptr) << bad;
    }
    // StopAnimation(1): the next start takes its pose at once again.
    legs->SetAnim(idle, 0.0f, -1.0f);
    legs->StopAnimation(1);
    EXPECT_EQ(legs->GetBlendTime(), -1.0f);
    EXPECT_EQ(legs->GetAnimStatus(), kAnimTimeEnded);
}

TEST_F(cPartTest, SetAnimSmoothKeepsThePhase)
{
    cTestPart* legs = Legs(RigModel());
    // Without an animation: a plain start.
    EXPECT_EQ(legs->SetAnimSmooth("idle"), 1);
    EXPECT_EQ(legs->GetAnimElapsedTime(), 0.0f);
    legs->Update(1.4f);   // 70 % of the 2 s idle
    EXPECT_FLOAT_EQ(legs->GetAnimStatus(), 0.7f);
    EXPECT_EQ(legs->SetAnimSmooth("idle"), 1) << "the current one";
    EXPECT_EQ(legs->SetAnimSmooth("run"), 0) << "absent";
    EXPECT_EQ(legs->SetAnimSmooth("walk"), 1);
    EXPECT_EQ(legs->GetAnimIndex(), legs->GetAnimIndex("walk"));
    EXPECT_FLOAT_EQ(legs->GetAnimElapsedTime(), 1.4f);
}

TEST_F(cPartTest, SetAnimByNameLogsWhyItFails)
{
    cRigModel* model = RigModel();
    cTestPart* legs = Legs(model);
    EXPECT_EQ(legs->SetAnim("run"), 0);
    EXPECT_NE(LogText().find("Could not set anim 'run' on bone 'Pelvis' on model 'hero'"), std::string::npos);
    // A part without base bone (a definition part whose base is unknown).
    cModelPart* lost = CreateInstance<cModelPart>(cModelPart::m_replModel);
    lost->SetName("lost");
    EXPECT_EQ(lost->SetAnim("walk"), 0);
    EXPECT_EQ(lost->SetAnim(0, 0.0f, -1.0f), 0);
    lost->Destroy();
    EXPECT_NE(LogText().find("Could not set anim 'walk' there is no base bone, on model ''"), std::string::npos);
}

// ---- advancing and ending --------------------------------------------------------------------------

TEST_F(cPartTest, UpdateAdvancesByTheSpeedFactorAndEndsOnce)
{
    cTestPart* legs = Legs(RigModel());
    legs->SetAnim("walk");   // speed 1.5, loops, 1 s
    legs->Update(0.5f);
    EXPECT_FLOAT_EQ(legs->GetAnimElapsedTime(), 0.75f);
    legs->Update(0.5f);
    EXPECT_FLOAT_EQ(legs->GetAnimElapsedTime(), 1.5f) << "a looping animation's time runs on";
    EXPECT_FLOAT_EQ(legs->GetAnimStatus(), 1.5f);
    EXPECT_EQ(legs->m_nFinished, 0);

    legs->SetAnim("jump");   // 0.5 s, does not loop
    legs->Update(0.49f);
    EXPECT_EQ(legs->m_nFinished, 0);
    legs->Update(0.02f);
    EXPECT_EQ(legs->GetAnimElapsedTime(), kAnimTimeEnded);
    EXPECT_EQ(legs->m_nFinished, 1);
    legs->Update(0.02f);
    EXPECT_EQ(legs->m_nFinished, 2) << "again on every update after the end";
    EXPECT_EQ(legs->GetAnimIndex(), legs->GetAnimIndex("jump"));
}

// ---- following -----------------------------------------------------------------------------------

TEST_F(cPartTest, FollowersTakeTheLeadersAnimationAndTime)
{
    cRigModel* hero = RigModel();
    Own(hero);
    cTestPart* legs = Legs(hero);
    cTestPart* torso = Torso(hero);
    legs->SetAnim("walk");
    legs->Update(0.2f);
    torso->SetSyncWith(legs);
    EXPECT_EQ(torso->GetAnimIndex(), torso->GetAnimIndex("walk"));
    EXPECT_EQ(torso->GetAnimElapsedTime(), legs->GetAnimElapsedTime());

    // The leader forwards starts, times and stops.
    legs->SetAnim("jump");
    EXPECT_EQ(torso->GetAnimIndex(), torso->GetAnimIndex("jump"));
    EXPECT_EQ(torso->GetBlendTime(), legs->GetBlendTime());
    legs->SetAnimElapsedTime(0.125f);
    EXPECT_EQ(torso->GetAnimElapsedTime(), 0.125f);
    legs->StopAnimation(1);
    EXPECT_EQ(torso->GetAnimIndex(), -1);
    EXPECT_EQ(torso->GetBlendTime(), -1.0f);

    // Leaving: the part stops, and its machine begins its state again.
    legs->SetAnim("walk");
    cHostState* state = snew<cHostState>("Aim", "", 0, 0, "");
    torso->GetBodyStateMachine()->AddState(state);
    torso->GetBodyStateMachine()->GotoState("Aim");
    torso->SetSyncWith(nullptr);
    EXPECT_EQ(torso->GetAnimIndex(), -1);
    EXPECT_EQ(state->m_nBegins, 2);
    EXPECT_EQ(legs->GetSyncPart(), nullptr);
    EXPECT_EQ(legs->IsSyncParent(), 0);
}

TEST_F(cPartTest, ForwardingAcrossModelsFallsBackToThePlainNameOrRaises)
{
    cRigModel* hero = RigModel();
    Own(hero);
    cModelPart* grip = Weapon()->GetPart(1);
    cTestPart* legs = Legs(hero);
    grip->SetSyncWith(legs);

    legs->SetAnim("walk");
    EXPECT_EQ(grip->GetAnimIndex(), grip->GetAnimIndex("legs/walk"));
    legs->SetAnim("idle");
    EXPECT_EQ(grip->GetAnimIndex(), grip->GetAnimIndex("idle")) << "no \"legs/idle\": the plain name";
    // With flag 0x0001 the follower takes plain names even across models.
    grip->SetFlag(MODEL_PART_FLAG_PLAIN_NAMES);
    legs->SetAnim("walk");
    EXPECT_EQ(grip->GetAnimIndex(), grip->GetAnimIndex("walk"));
    grip->ResetFlag(MODEL_PART_FLAG_PLAIN_NAMES);

    // Neither name: the leader raises after its own time and fade are set.
    EXPECT_THROW(legs->SetAnim(legs->GetAnimIndex("jump"), 0.0f, -1.0f), cBackTraceException);
    EXPECT_NE(LogText().find("Could not forward animation jump from legs to torso model hero"), std::string::npos);
    EXPECT_EQ(legs->GetAnimIndex(), legs->GetAnimIndex("walk")) << "partly updated: the index not yet";
    EXPECT_FLOAT_EQ(legs->GetBlendTime(), 0.05f + 0.1f);
    grip->SetSyncWith(nullptr);
}

TEST_F(cPartTest, RefusedLinksAndPartsThatGoAway)
{
    cRigModel* hero = RigModel();
    cTestPart* legs = Legs(hero);
    cTestPart* torso = Torso(hero);
    // Without an owner entity no link can name the parts.
    torso->SetSyncWith(legs);
    EXPECT_EQ(torso->IsSyncChild(), 0);
    EXPECT_NE(LogText().find("Part torso cannot follow part legs: both need a model with an owner entity"),
              std::string::npos);

    Own(hero);
    // Following itself, or a part that follows it, is refused.
    legs->SetSyncWith(legs);
    EXPECT_EQ(legs->IsSyncChild(), 0);
    torso->SetSyncWith(legs);
    ASSERT_EQ(torso->GetSyncFromPart(), legs);
    legs->SetSyncWith(torso);
    EXPECT_EQ(legs->IsSyncChild(), 0);
    EXPECT_EQ(CountOf(LogText(), "it leads that part"), 2);

    // A follower of another model that goes leaves the leader's list; a
    // leader that goes leaves its followers free.
    cRigModel* other = Model(m_defs[0], "other", m_paks[0]);
    Own(other);
    Torso(other)->SetSyncWith(legs);
    EXPECT_EQ(legs->GetSyncPart(), Torso(other));
    Legs(other)->SetSyncWith(Torso(hero));
    m_models.pop_back();
    sdelete(other);
    EXPECT_EQ(legs->GetSyncPart(), torso) << "the list goes on after the destroyed follower";
    EXPECT_EQ(torso->GetSyncPart(), nullptr);
    legs->SetAnim("walk");
    EXPECT_EQ(torso->GetAnimIndex(), torso->GetAnimIndex("walk"));

    cRigModel* third = Model(m_defs[0], "third", m_paks[0]);
    Own(third);
    Legs(third)->SetSyncWith(torso);
    ASSERT_EQ(torso->GetSyncPart(), Legs(third));
    m_models.erase(m_models.begin());
    sdelete(hero);
    EXPECT_EQ(Legs(third)->IsSyncChild(), 0);
    Legs(third)->Update(0.1f);
}

// A part's game record with no animation whose three links name parts of
// the entity numbered 0 (-1: no link).
static std::vector<uint8_t> LinkRecord(int firstFollower, int leader, int next)
{
    cByteStream s;
    s.WriteInt16(-1);
    for (int i = 0; i < 7; ++i)
        s.WriteFloat(0.0f);
    s.WriteInt16(-1);
    for (int part : {firstFollower, leader, next})
    {
        s.WriteDWord(part < 0 ? 0xFFFFFFFFu : 0u);
        if (part >= 0)
            s.WriteByte(uint8_t(part));
    }
    s.WriteWord(0);
    return std::vector<uint8_t>(s.GetBuf(), s.GetBuf() + s.GetSize());
}

// Loads the records into the parts, then relinks against the first manager.
static void LoadLinks(cObjManager* manager, const std::vector<std::pair<cModelPart*, std::vector<uint8_t>>>& records)
{
    for (const auto& r : records)
    {
        std::vector<uint8_t> bytes = r.second;
        cByteStream in;
        in.SetBuf(bytes.data(), int(bytes.size()), 0);
        ASSERT_EQ(r.first->GameLoad(in), 1);
        EXPECT_EQ(r.first->IsSyncChild(), 0) << "pending until relinked";
    }
    SetLoadSaveObjManager(manager);
    BuildReferenceList();
    RelinkEntityReferences();
    ClearReferenceList();
}

TEST_F(cPartTest, AFollowerMissingFromItsLeadersListIsDetached)
{
    cRigModel* hero = RigModel();
    Own(hero);
    cTestPart* legs = Legs(hero);
    cTestPart* torso = Torso(hero);
    // The torso names the legs as its leader; the legs' list is empty.
    LoadLinks(m_managers[0], {{torso, LinkRecord(-1, 0, -1)}});
    ASSERT_EQ(torso->GetSyncFromPart(), legs);
    ASSERT_EQ(legs->GetSyncPart(), nullptr);
    torso->SetSyncWith(nullptr);
    EXPECT_EQ(torso->IsSyncChild(), 0);

    // The legs' list holds another follower that does not lead on to it.
    cRigModel* other = Model(m_defs[0], "other", m_paks[0]);
    Own(other);
    Torso(other)->SetSyncWith(legs);
    LoadLinks(m_managers[0], {{torso, LinkRecord(-1, 0, -1)}});
    ASSERT_EQ(torso->GetSyncFromPart(), legs);
    torso->SetSyncWith(nullptr);
    EXPECT_EQ(torso->IsSyncChild(), 0);
    EXPECT_EQ(legs->GetSyncPart(), Torso(other)) << "the list itself is left alone";
    Torso(other)->SetSyncWith(nullptr);
}

TEST_F(cPartTest, LinksThatFormACycleStillEnd)
{
    cRigModel* hero = RigModel();
    Own(hero);
    cTestPart* legs = Legs(hero);
    cTestPart* torso = Torso(hero);
    // Each part the other's leader and only follower, as a damaged save can say.
    LoadLinks(m_managers[0], {{legs, LinkRecord(1, 1, -1)}, {torso, LinkRecord(0, 0, -1)}});
    ASSERT_EQ(legs->GetSyncFromPart(), torso);
    ASSERT_EQ(torso->GetSyncFromPart(), legs);
    legs->SetAnim("walk");
    torso->SetAnim("idle");
    hero->Update(0.1f);
    legs->StopAnimation(0);
    EXPECT_EQ(legs->GetAnimIndex(), -1);
    EXPECT_EQ(torso->GetAnimIndex(), -1);
    // Nothing can join such a ring either; leaving it ends it.
    legs->SetSyncWith(torso);
    EXPECT_EQ(CountOf(LogText(), "it leads that part"), 1);
    torso->SetSyncWith(nullptr);
    legs->SetSyncWith(nullptr);
    EXPECT_EQ(legs->IsSyncChild() + torso->IsSyncChild() + legs->IsSyncParent() + torso->IsSyncParent(), 0);
}

// ---- synchronising models ----------------------------------------------------------------------

TEST_F(cPartTest, SyncWithModelCopiesAnimationsByName)
{
    cRigModel* source = RigModel("source");
    cModelDef* def = Def(BuildRigDef(2, 2));
    const tRigAnim anims[] = {
        {0, "walk", 1.0f, 1, 1.0f, 0.1f, 0.1f, 2, tVect3(0, 0, 0)},
        {1, "idle", 1.0f, 1, 1.0f, 0.1f, 0.1f, 2, tVect3(0, 0, 0)},
    };
    cRigModel* dest = Model(def, "dest", Pak(BuildRigPak(def, anims, 2)));
    Legs(source)->SetAnim("walk");
    Torso(source)->SetAnim("walk");
    source->Update(0.2f);
    Torso(source)->SetRotAngles(tVect3(0, 30, 0));
    dest->GetPart(1)->SetAnim("idle");

    dest->SyncWithModel(source);
    EXPECT_EQ(dest->GetPart(0)->GetAnimIndex(), dest->GetPart(0)->GetAnimIndex("walk"));
    EXPECT_EQ(dest->GetPart(0)->GetAnimElapsedTime(), Legs(source)->GetAnimElapsedTime());
    EXPECT_EQ(dest->GetPart(0)->GetSyncAnim(), Legs(source)->GetAnimIndex());
    // dest's torso has no "walk": stopped, the source's index remembered,
    // time and angles taken all the same.
    EXPECT_EQ(dest->GetPart(1)->GetAnimIndex(), -1);
    EXPECT_EQ(dest->GetPart(1)->GetSyncAnim(), Torso(source)->GetAnimIndex());
    EXPECT_EQ(dest->GetPart(1)->GetAnimElapsedTime(), Torso(source)->GetAnimElapsedTime());
    EXPECT_EQ(dest->GetPart(1)->GetRotAngles().y, 30.0f);

    // A model of another part count changes nothing.
    cModel plain;
    plain.SyncWithModel(source);
    EXPECT_EQ(plain.GetPartCount(), 0);
    source->SyncWithModel(&plain);
    EXPECT_EQ(Legs(source)->GetAnimIndex(), Legs(source)->GetAnimIndex("walk"));
}
