// The human legs and torso parts: a human model read from its file, owned by
// an entity with a recording physics object, driven by commands and frames.
#include <cmath>

#include "byte_mutator.h"
#include "human_rig_support.h"
#include "model/scripted_body_state.h"
#include "model_part_test_support.h"
#include "physics_object_recorder.h"

namespace {

// Legs and torso share one yaw between them: the entity carries the direction of the legs, and the
// torso holds its angle relative to that. Most checks follow how a turn is passed from one to the
// other while the sum stays put.
class cHumanTest : public cPartTest
{
protected:
    void SetUp() override
    {
        cPartTest::SetUp();
        cModelDef* def = Def(LoadRigDef(HumanModelFile(), "human.model"));
        std::vector<tRigAnim> anims = RigAnims();
        anims.push_back({0, "land", 0.5f, 0, 1.0f, 0.0f, 0.0f, 3, tVect3(0, 0, 0)});
        m_pHero = Model(def, "hero", Pak(BuildRigPak(def, anims.data(), int(anims.size()))));
        // A client's entity with flag 0x2000: both parts get plain machines.
        m_pEntity = Own(m_pHero);
        m_pEntity->SetPhysObj(&m_body);
        // Without a manager the legs leave the physics object alone, and no move would be
        // recorded.
        m_body.SetPhysManager(cPhysicsObjectRecorder::Manager());
        // The unchecked casts depend on the part order in the model file, legs first and torso
        // second; the first test confirms it.
        m_pLegs = static_cast<cPartHumanLegs*>(m_pHero->GetPart(0));
        m_pTorso = static_cast<cPartHumanTorso*>(m_pHero->GetPart(1));
        // The legs switch states by name, so the turn states must exist before a torso yaw can
        // start a turn.
        for (const char* name : {"Idle", "IdleCrouch", "TurnLeft", "TurnRight", "Walk", "CrouchTurnLeft", "CrouchIdle"})
            m_pLegs->GetBodyStateMachine()->AddState(snew<cHostState>(name, "", 0u, 0, ""));
        m_pTorso->GetBodyStateMachine()->AddState(snew<cHostState>("Idle", "", 0u, 0, ""));
    }
    void TearDown() override
    {
        // Detaches the recorder, which belongs to this fixture, before the base class takes the
        // entity and model down.
        m_pEntity->SetPhysObj(nullptr);
        cPartTest::TearDown();
    }

    // The delta holds angles in degrees: x for pitch, y for yaw, and z whose sign asks for a lean.
    void Command(uint32_t bits, const tVect3& delta = tVect3(0, 0, 0))
    {
        tBodyCommand c = {bits, 0, delta};
        m_pHero->SetCommand(c);
    }
    void Frames(int n, float dt)
    {
        for (int i = 0; i < n; ++i)
            m_pHero->Update(dt);
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on in
    // its old state.
    void Goto(const char* state) { ASSERT_EQ(m_pLegs->GetBodyStateMachine()->GotoState(state), 1) << state; }
    const char* State() { return m_pLegs->GetBodyStateMachine()->GetCurrentState(); }
    // The direction of the character in the world. Adding TorsoYaw gives the direction the upper
    // body faces.
    float Yaw() { return m_pEntity->GetAngle().y; }
    float TorsoYaw() { return m_pTorso->GetRotAngles().y; }
    // Reads the angles first, so the pitch and the lean keep their values.
    void SetTorsoYaw(float y)
    {
        tVect3 t = m_pTorso->GetRotAngles();
        t.y = y;
        m_pTorso->SetRotAngles(t);
    }

    cPhysicsObjectRecorder m_body;
    cRigModel* m_pHero = nullptr;
    cObjEntity* m_pEntity = nullptr;
    cPartHumanLegs* m_pLegs = nullptr;
    cPartHumanTorso* m_pTorso = nullptr;
};

}   // namespace

TEST_F(cHumanTest, PartsReadBackWithTheirRecordsAndBones)
{
    cModelDef* def = m_defs[0];
    ASSERT_TRUE(def->GetPart(0)->IsKindOf("HumanLegs"));
    ASSERT_TRUE(def->GetPart(1)->IsKindOf("HumanTorso"));
    cPartHumanTorso* torso = static_cast<cPartHumanTorso*>(def->GetPart(1));
    EXPECT_STREQ(torso->GetYawBoneName(), "Torso1");
    EXPECT_STREQ(torso->GetPitchBoneName(), "Torso2");
    EXPECT_STREQ(torso->GetPitch2BoneName(), "Torso3");
    // The definition stores bone names; a model made from it holds pointers to its own bones.
    EXPECT_EQ(m_pTorso->GetYawBone(), m_pHero->Bone("Torso1"));
    EXPECT_EQ(m_pTorso->GetPitch2Bone(), m_pHero->Bone("Torso3"));
    EXPECT_EQ(m_pLegs->GetTorso(), m_pTorso);
    EXPECT_FLOAT_EQ(m_pLegs->GetLegsForceLimit(), 70.0f);
    EXPECT_FLOAT_EQ(m_pLegs->GetLegsFollowLimit(), 45.0f);
    EXPECT_FLOAT_EQ(m_pLegs->GetLegsFollowSpeed(), 150.0f);
    // Parameters in the C locale, and the record keeps them.
    cPartHumanLegs* legs = static_cast<cPartHumanLegs*>(def->GetPart(0));
    // Values that differ from the defaults checked above, so a parameter lost in saving would come
    // back as the old number.
    legs->SetParam("legs_follow_speed", "90.5");
    legs->SetParam("legs_force_limit", "60");
    torso->SetParam("pitch_limit_low", "-45.25");
    // Written to bytes and read into a second definition; the parts must then give the same bytes
    // again.
    cModelDef* again = Def(LoadRigDef(RigModelFileBytes(def)));
    EXPECT_FLOAT_EQ(static_cast<cPartHumanLegs*>(again->GetPart(0))->GetLegsFollowSpeed(), 90.5f);
    EXPECT_FLOAT_EQ(static_cast<cPartHumanLegs*>(again->GetPart(0))->GetLegsForceLimit(), 60.0f);
    EXPECT_FLOAT_EQ(static_cast<cPartHumanTorso*>(again->GetPart(1))->GetPitchLimitMin(), -45.25f);
    EXPECT_EQ(RigPartsBytes(again), RigPartsBytes(def));
    // This default is the size of the offset that the two diagonal tests expect.
    EXPECT_FLOAT_EQ(cPartHumanLegs::g_fYawAdjust, 45.0f);
    EXPECT_FLOAT_EQ(cPartHumanLegs::g_fStopTransition, 0.35f);
}

TEST_F(cHumanTest, ForwardWithStrafeLeftLeansTheLegsAndTheTorsoKeepsItsDirection)
{
    Goto("Walk");
    Command(BODYCMD_FORWARD | BODYCMD_STRAFELEFT);
    Frames(5, 0.05f);
    // The offset is reached within five frames, a quarter of a second in all. The legs turn 45
    // degrees left and the torso the same amount right.
    EXPECT_FLOAT_EQ(m_pLegs->GetYawOffset(), -45.0f);
    EXPECT_NEAR(Yaw(), -45.0f, 1e-4f);
    EXPECT_NEAR(TorsoYaw(), 45.0f, 1e-4f);
    EXPECT_NEAR(Yaw() + TorsoYaw(), 0.0f, 1e-4f);   // unchanged in the world
    // More frames must not add to it: the offset is a target, not a rate.
    Frames(2, 0.05f);
    EXPECT_FLOAT_EQ(m_pLegs->GetYawOffset(), -45.0f);
    // Releasing the strafe returns both.
    Command(BODYCMD_FORWARD);
    Frames(5, 0.05f);
    EXPECT_FLOAT_EQ(m_pLegs->GetYawOffset(), 0.0f);
    EXPECT_NEAR(Yaw(), 0.0f, 1e-4f);
    EXPECT_NEAR(TorsoYaw(), 0.0f, 1e-4f);
}

TEST_F(cHumanTest, DiagonalRules)
{
    const struct
    {
        uint32_t bits;
        // Walking backward flips the sign, since the legs point away from the direction of travel.
        // Both strafe keys cancel out, and a strafe or a forward step alone gives no offset.
        float offset;
    } cases[] = {
        {BODYCMD_FORWARD | BODYCMD_STRAFELEFT, -45.0f},
        {BODYCMD_FORWARD | BODYCMD_STRAFERIGHT, 45.0f},
        {BODYCMD_BACKWARD | BODYCMD_STRAFELEFT, 45.0f},
        {BODYCMD_BACKWARD | BODYCMD_STRAFERIGHT, -45.0f},
        {BODYCMD_FORWARD | BODYCMD_STRAFELEFT | BODYCMD_STRAFERIGHT, 0.0f},
        {BODYCMD_STRAFELEFT, 0.0f},
        {BODYCMD_FORWARD, 0.0f},
    };
    Goto("Walk");
    for (const auto& c : cases)
    {
        // Puts legs and torso back before each case, so one offset does not carry over into the
        // next.
        m_pLegs->Reset();
        m_pTorso->SetRotAngles(tVect3(0, 0, 0));
        Goto("Walk");
        Command(c.bits);
        Frames(10, 0.05f);
        EXPECT_FLOAT_EQ(m_pLegs->GetYawOffset(), c.offset) << std::hex << c.bits;
        EXPECT_NEAR(Yaw() + TorsoYaw(), 0.0f, 1e-3f) << std::hex << c.bits;
    }
    // Without alignment the command's yaw turns the character and nothing leans.
    m_pLegs->Reset();
    // With alignment off the torso no longer takes up the yaw, and the 30 degrees go straight to
    // the entity.
    m_pLegs->SetAlignWithTorso(0);
    Command(BODYCMD_FORWARD | BODYCMD_STRAFELEFT, tVect3(0, 30, 0));
    Frames(10, 0.05f);
    EXPECT_FLOAT_EQ(m_pLegs->GetYawOffset(), 0.0f);
    EXPECT_NEAR(Yaw(), 30.0f, 1e-4f);
}

TEST_F(cHumanTest, TheLegsFollowATurnedTorso)
{
    Goto("Idle");
    // One degree above the follow limit of 45, just enough to start a turn.
    SetTorsoYaw(46.0f);
    Frames(1, 0.1f);
    EXPECT_STREQ(State(), "TurnRight");
    // One frame of 0.1 s moves 15 degrees from the torso to the entity: 46 - 15 = 31, and 0 + 15 =
    // 15.
    EXPECT_NEAR(TorsoYaw(), 31.0f, 1e-4f);   // 150 degrees per second
    EXPECT_NEAR(Yaw(), 15.0f, 1e-4f);
    Frames(2, 0.1f);
    EXPECT_NEAR(TorsoYaw(), 1.0f, 1e-3f);
    // Only 1 degree is left, less than a step of 15. The turn stops at 0 instead of overshooting,
    // and the state goes back to Idle.
    Frames(1, 0.1f);
    EXPECT_STREQ(State(), "Idle");
    EXPECT_FLOAT_EQ(TorsoYaw(), 0.0f);
    EXPECT_NEAR(Yaw(), 46.0f, 1e-3f);
    // The mirror image, and a yaw beyond the force limit taken at once.
    SetTorsoYaw(-100.0f);
    Frames(1, 0.1f);
    EXPECT_STREQ(State(), "TurnLeft");
    // Of the 100 degrees, the 30 beyond the force limit of 70 go to the entity in one frame: 46 -
    // 30 = 16. The steady 15 per frame starts with the next one.
    EXPECT_NEAR(TorsoYaw(), -70.0f, 1e-3f);
    EXPECT_NEAR(Yaw(), 16.0f, 1e-3f);
    Frames(1, 0.1f);
    EXPECT_NEAR(TorsoYaw(), -55.0f, 1e-3f);
    // Within the follow limit nothing starts.
    Goto("Idle");
    // Exactly at the limit: the torso yaw has to exceed 45, not just reach it.
    SetTorsoYaw(45.0f);
    Frames(1, 0.1f);
    EXPECT_STREQ(State(), "Idle");
    // A crouched turn does not begin with "Turn": the legs snap at once.
    Goto("CrouchTurnLeft");
    SetTorsoYaw(-30.0f);
    const float yaw = Yaw();
    Frames(1, 0.1f);
    EXPECT_FLOAT_EQ(TorsoYaw(), 0.0f);
    // The whole 30 degrees move in one frame, where a standing turn would have moved 15.
    EXPECT_NEAR(Yaw(), yaw - 30.0f, 1e-3f);
}

TEST_F(cHumanTest, ThePhysicsObjectGetsTheVelocityTurnedIntoTheWorld)
{
    Goto("Walk");
    m_pEntity->SetAngle(tVect3(0, 90, 0));
    m_pLegs->SetVelocity(tVect3(0, 0, 2));
    // The move is issued by the command itself; no frame has to run first.
    Command(BODYCMD_FORWARD);
    const tPhysCall* move = m_body.LastCall(PHYS_CALL_MOVE);
    ASSERT_NE(move, nullptr);
    // The local velocity (0, 0, 2) points forward, and a yaw of 90 degrees turns forward into
    // world +x.
    EXPECT_NEAR(move->velocity.x, 2.0f, 1e-5f);
    EXPECT_NEAR(move->velocity.y, 0.0f, 1e-5f);
    EXPECT_NEAR(move->velocity.z, 0.0f, 1e-5f);
    // Crouched, the local vertical component is scaled before turning.
    m_pEntity->SetAngle(tVect3(0, 0, 0));
    m_pLegs->SetVelocity(tVect3(0, 1, 0));
    Command(BODYCMD_CROUCHTOGGLE);
    EXPECT_NEAR(m_body.LastCall(PHYS_CALL_MOVE)->velocity.y, 0.75f, 1e-5f);
    // A negligible velocity stops the object.
    m_body.ClearCalls();
    // About 0.07 long. The legs ask the object to stop rather than send it a tiny move.
    m_pLegs->SetVelocity(tVect3(0.05f, 0, 0.05f));
    Command(BODYCMD_FORWARD);
    EXPECT_EQ(m_body.CountCalls(PHYS_CALL_USER_STOP), 1);
    EXPECT_EQ(m_body.CountCalls(PHYS_CALL_MOVE), 0);
    // Flying (off a ladder), or without a manager: left alone.
    m_body.ClearCalls();
    m_pLegs->SetVelocity(tVect3(0, 0, 2));
    // The velocity of 2 would cause a move in the normal state, so the absence of calls is due to
    // the flag.
    m_body.SetStateFlags(PHYS_STATE_FLYING);
    Command(BODYCMD_BACKWARD);
    m_body.SetStateFlags(0);
    EXPECT_EQ(m_body.GetTotalCalls(), 0);
    cPhysicsObjectRecorder unmanaged;   // never given a manager
    m_pEntity->SetPhysObj(&unmanaged);
    Command(BODYCMD_FORWARD);
    EXPECT_EQ(unmanaged.GetTotalCalls(), 0);
    // The second recorder is local to this test, so the entity must let go of it before the scope
    // ends.
    m_pEntity->SetPhysObj(&m_body);
}

TEST_F(cHumanTest, TheTorsoAimsWithinItsPitchLimits)
{
    const struct
    {
        float dx;
        // The pitch is the command's x with its sign turned and held within 90 degrees either way,
        // so 100 becomes -90. Each pitch bone then shows half, for instance -15 for a command of
        // 30.
        float pitch;
    } cases[] = {{30, -30}, {100, -90}, {-100, 90}, {-45, 45}};
    for (const auto& c : cases)
    {
        m_pTorso->SetRotAngles(tVect3(0, 0, 0));
        Command(BODYCMD_FORWARD, tVect3(c.dx, 0, 0));
        EXPECT_FLOAT_EQ(m_pTorso->GetRotAngles().x, c.pitch) << c.dx;
        // The two pitch bones take half each.
        EXPECT_NEAR(m_pTorso->GetPitchBone()->GetRotRelAngles().y, c.pitch * 0.5f, 1e-2f) << c.dx;
        EXPECT_NEAR(m_pTorso->GetPitch2Bone()->GetRotRelAngles().y, c.pitch * 0.5f, 1e-2f) << c.dx;
        Command(0);
    }
    // The yaw turns the yaw bone; the machine's delta is consumed.
    m_pTorso->SetRotAngles(tVect3(0, 0, 0));
    Command(BODYCMD_FORWARD, tVect3(0, 20, 0));
    EXPECT_FLOAT_EQ(TorsoYaw(), 20.0f);
    // Bone angles use other axes than the part's: the torso's yaw appears in x of the bone, and
    // its pitch in y.
    EXPECT_NEAR(m_pTorso->GetYawBone()->GetRotRelAngles().x, 20.0f, 1e-2f);
    // A delta left in place would be added again, and the torso would keep turning without new
    // input.
    EXPECT_EQ(m_pTorso->GetBodyStateMachine()->GetCurCommand().delta, nullVect);
}

TEST_F(cHumanTest, TheTorsoLeansOnlyInsideItsRange)
{
    Command(BODYCMD_FORWARD, tVect3(0, 0, 1.5f));
    // The size of 1.5 does not matter; the command is reduced to its sign.
    EXPECT_EQ(m_pTorso->GetLean(), 1);
    Frames(1, 0.2f);
    EXPECT_NEAR(m_pTorso->GetRotAngles().z, 9.0f, 1e-4f);   // 45 degrees per second
    Frames(3, 0.2f);
    // Three more steps of 9 would reach 36, so the angle is held at the limit of 25.
    EXPECT_FLOAT_EQ(m_pTorso->GetRotAngles().z, 25.0f);
    // At 25 the other side does nothing: the lean moves only inside (-25, 25).
    Command(BODYCMD_FORWARD, tVect3(0, 0, -1));
    Frames(1, 0.2f);
    EXPECT_FLOAT_EQ(m_pTorso->GetRotAngles().z, 25.0f);
    // A command leaving the rotation null ends the lean; it returns at 90.
    Command(BODYCMD_BACKWARD);
    EXPECT_EQ(m_pTorso->GetLean(), 0);
    Frames(1, 0.1f);
    // The way back takes 9 degrees in 0.1 s: 25 - 9 = 16. Two more steps would pass zero, so the
    // angle stops there.
    EXPECT_NEAR(m_pTorso->GetRotAngles().z, 16.0f, 1e-4f);
    Frames(2, 0.1f);
    EXPECT_FLOAT_EQ(m_pTorso->GetRotAngles().z, 0.0f);
}

TEST_F(cHumanTest, LegsWithoutTorsoOrMachineSkipWhatNeedsThem)
{
    cModelDef* def = m_defs[0];
    cRigModel* lone = Model(def, "lone", m_paks[0]);
    // No owner: no machines; commands and frames do nothing harmful.
    cPartHumanLegs* legs = static_cast<cPartHumanLegs*>(lone->GetPart(0));
    tBodyCommand c = {BODYCMD_FORWARD | BODYCMD_STRAFELEFT, 0, tVect3(0, 10, 0)};
    // The command counts as handled even though there is no machine to act on it.
    EXPECT_EQ(legs->SetCommand(c), 1);
    lone->Update(0.1f);
    legs->ForceAlign();
    EXPECT_EQ(legs->GetYawOffset(), 0.0f);
}

TEST_F(cHumanTest, LegsGameRecordRoundTripsAndRefusesRecordsCutShort)
{
    Goto("Walk");
    Command(BODYCMD_FORWARD | BODYCMD_STRAFERIGHT);
    // Fewer frames than the five the lean test uses to reach its full offset, so the save happens
    // during the transition and its time and step matter too.
    Frames(3, 0.05f);
    // Differs from the default of 1, so the load at the end can be seen to restore it.
    m_pLegs->SetAlignWithTorso(0);
    cByteStream s;
    SetLoadSaveObjManager(m_managers[0]);
    // The reference list has to exist while the record is saved and is cleared right after.
    BuildReferenceList();
    ASSERT_EQ(m_pLegs->GameSave(s), 1);
    ClearReferenceList();
    const std::string bytes(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
    ASSERT_GE(bytes.size(), 17u);
    EXPECT_EQ(bytes[0], 1);   // i32 direction first

    cRigModel* other = Model(m_defs[0], "other", m_paks[0]);
    cPartHumanLegs* legs = static_cast<cPartHumanLegs*>(other->GetPart(0));
    // Each record shorter than 17 bytes must be refused as a whole. The same part is reused for
    // all the cuts, so a value taken over by one failed load would show here.
    for (size_t cut = 0; cut < 17; ++cut)
    {
        std::vector<unsigned char> data(bytes.begin(), bytes.begin() + long(cut));
        cByteStream in;
        // An empty vector need not return null from data(), so null is passed explicitly. The
        // vector is declared before the stream and therefore outlives it.
        in.SetBuf(data.empty() ? nullptr : data.data(), int(data.size()), 0);
        EXPECT_EQ(legs->GameLoad(in), 0) << cut;
        EXPECT_EQ(legs->GetYawDir(), 0) << cut;
        EXPECT_EQ(legs->GetAlignWithTorso(), 1) << cut;
    }
    EXPECT_NE(LogText().find("Unexpected end of the game record of part legs"), std::string::npos);
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    cByteStream in;
    in.SetBuf(data.data(), int(data.size()), 0);
    EXPECT_EQ(legs->GameLoad(in), 1);
    EXPECT_EQ(legs->GetYawDir(), 1);
    EXPECT_FLOAT_EQ(legs->GetYawOffset(), m_pLegs->GetYawOffset());
    EXPECT_FLOAT_EQ(legs->GetYawTime(), m_pLegs->GetYawTime());
    EXPECT_FLOAT_EQ(legs->GetYawStep(), m_pLegs->GetYawStep());
    EXPECT_EQ(legs->GetAlignWithTorso(), 0);
}

TEST_F(cHumanTest, HumanModelFilesCutAtEveryByteFailCleanly)
{
    const std::string valid = HumanModelFile();
    int loaded = 0;
    // The last length tried is seven bytes short of the full file. Each cut has to raise an
    // exception, so the counter must remain 0.
    for (size_t cut = 0; cut + 6 < valid.size(); ++cut)
    {
        try
        {
            cModelDef* def = LoadRigDef(valid.substr(0, cut));
            sdelete(def);
            ++loaded;
        }
        catch (cBackTraceException&)
        {
            cDebugSystem::EnableMsgStorage(0);
        }
    }
    EXPECT_EQ(loaded, 0);
    EXPECT_NE(LogText().find("Unexpected end"), std::string::npos);
}

TEST_F(cHumanTest, HumanFileAndGameRecordMutantsLoadOrFailCleanly)
{
    cDebugSystem::OpenChannel(CH_MESHMAN, 0);   // thousands of expected errors
    const std::string valid = HumanModelFile();
    // A fixed seed repeats the same sequence of mutants, so a failing round can be run again.
    cByteMutator mutator(51u);
    int loaded = 0;
    for (int round = 0; round < 800; ++round)
    {
        // Each mutant is made from the intact file; damage from one round does not build up in the
        // next.
        const std::string m = mutator.Mutate(valid, {0, 1, 2, 0xFFFF, MCT_PART, MCT_PARTS, MCT_END},
                                             {0, 1, 0x7FFFFFFF, 0xFFFFFFFF});
        try
        {
            cModelDef* def = LoadRigDef(m);
            // A definition that loads must also survive being used; an empty string means the
            // exercise found nothing wrong.
            EXPECT_EQ(ExerciseRigDef(def), "");
            sdelete(def);
            ++loaded;
        }
        catch (cBackTraceException&)
        {
            cDebugSystem::EnableMsgStorage(0);
        }
        // Stops at the first failure instead of repeating it over the remaining rounds.
        if (HasFailure())
            return;
    }
    // Guards the test itself: if nearly all mutants were rejected while loading, the exercise
    // above would hardly have run.
    EXPECT_GT(loaded, 10);
}

// Built on cPartTest rather than cHumanTest, whose SetUp makes a client's entity with machines for
// both parts.
TEST_F(cPartTest, OnTheServerTheTorsoFollowsTheLegsAndLegsWithoutMachineSkipTheirSteps)
{
    cModelDef* def = Def(LoadRigDef(HumanModelFile(), "human.model"));
    const std::vector<tRigAnim> anims = RigAnims();
    cRigModel* hero = Model(def, "hero", Pak(BuildRigPak(def, anims.data(), int(anims.size()))));
    cObjEntity* entity = snew<cObjEntity>();   // no manager: the simulating side
    // Added to the fixture's list, as this entity is made by hand and not through Own.
    m_entities.push_back(entity);
    entity->SetModel(hero);
    cPartHumanLegs* legs = static_cast<cPartHumanLegs*>(hero->GetPart(0));
    cModelPart* torso = hero->GetPart(1);
    EXPECT_EQ(legs->GetBodyStateMachine(), nullptr);   // no "bsm": no machine
    ASSERT_NE(torso->GetBodyStateMachine(), nullptr);
    EXPECT_EQ(torso->GetSyncFromPart(), legs);
    cPhysicsObjectRecorder body;
    body.SetPhysManager(cPhysicsObjectRecorder::Manager());
    entity->SetPhysObj(&body);
    tBodyCommand c = {BODYCMD_FORWARD | BODYCMD_STRAFELEFT, 0, tVect3(0, 50, 0)};
    EXPECT_EQ(hero->SetCommand(c), 1);
    for (int i = 0; i < 5; ++i)
        hero->Update(0.05f);
    // No lean, although forward with a strafe gives 45 degrees where the legs have a machine.
    EXPECT_EQ(legs->GetYawOffset(), 0.0f);
    EXPECT_EQ(body.GetTotalCalls(), 0);
    // The 50 degrees lie above the follow limit of 45, yet they stay with the torso because the
    // legs have no machine to start a turn.
    EXPECT_FLOAT_EQ(torso->GetRotAngles().y, 50.0f);   // the torso still aims
    // The recorder is a local variable, and the entity outlives it until the fixture is taken
    // down.
    entity->SetPhysObj(nullptr);
}
