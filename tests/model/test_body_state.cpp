// Body state machines: registration as model type and script class, the
// acceptance of commands, evaluation, states, command tests, and the
// animation operations with and without a part.
#include "model_part_test_support.h"
#include "script/class_manager.h"

namespace {

// A machine with two recording states, "Idle" current.
struct tMachine
{
    // Tests destroy the machine alone. The state pointers are there to read the counters and are
    // not freed by the tests.
    cBodyStateMachine* machine;
    cHostState* idle;
    cHostState* run;
};

tMachine MakeMachine()
{
    tMachine m;
    m.machine = CreateInstance<cBodyStateMachine>(cBodyStateMachine::m_replModel);
    // The states form a loop over one bit: "Idle" leaves for "Run" when BODYCMD_FORWARD is set
    // (1), and "Run" goes back to "Idle" when it is clear (0).
    m.idle = snew<cHostState>("Idle", "", BODYCMD_FORWARD, 1, "Run");
    m.run = snew<cHostState>("Run", "", BODYCMD_FORWARD, 0, "Idle");
    m.idle->m_pMachine = m.run->m_pMachine = m.machine;
    m.machine->AddState(m.idle);
    m.machine->AddState(m.run);
    // No state has been entered yet: GetCurrentState gives "" until a test calls GotoState.
    return m;
}

}   // namespace

// The class is known under two names in two registries: "BodyStateMachine" among the model types,
// where it has no parent, and "cBodyStateMachine" among the script classes, below cBaseClass.
TEST_F(cModelTest, BodyStateMachineRegistersAsModelTypeAndScriptClass)
{
    EXPECT_EQ(cModelReplicator::Find("BodyStateMachine"), &cBodyStateMachine::m_replModel);
    EXPECT_EQ(cBodyStateMachine::m_replModel.GetParent(), nullptr);
    const cClassReplicator& record = cBodyStateMachine::m_replicator;
    EXPECT_STREQ(record.m_szClassName, "cBodyStateMachine");
    EXPECT_STREQ(record.m_szEntityName, "cBodyStateMachine");
    EXPECT_EQ(record.m_pParent, &cBaseClass::m_replicator);
    EXPECT_GE(record.m_nClassIndex, 0);
    EXPECT_EQ(record.m_nModuleId, cDebugSystem::GetModuleId());
    EXPECT_EQ(record.m_nObjSize, 40) << "the script layer's object, not the 64-bit class";

    cBodyStateMachine* machine = CreateInstance<cBodyStateMachine>(cBodyStateMachine::m_replModel);
    EXPECT_STREQ(machine->GetClassType(), "BodyStateMachine");
    EXPECT_EQ(machine->GetManager(), &cBodyStateMachine::m_replicator);
    // The export table is made for the caller, who has to destroy it. It lists no functions or
    // variables, so scripts see nothing beyond the base class.
    cExportInf* table = machine->ScrExport();
    EXPECT_EQ(table->m_nObjSize, 40);
    EXPECT_STREQ(table->m_szBaseName, "cBaseClass");
    EXPECT_EQ(table->m_pFunctions->GetCount(), 0);
    EXPECT_EQ(table->m_pVariables->GetCount(), 0);
    table->Destroy();
    machine->Destroy();

    // An object can also be made from the script side alone. It comes back as the base class and
    // is released with DestroyClass, not Destroy.
    cBaseClass* scripted = cBodyStateMachine::m_replicator.CreateObject();
    ASSERT_NE(scripted, nullptr);
    scripted->DestroyClass();
}

TEST_F(cModelTest, SetCommandAcceptsChangesAndRewritesTheStatusBits)
{
    struct tCase
    {
        const char* what;
        int evaluatedFirst;     // SetCommand(null) first when 0
        tBodyCommand command;
        int accepted;
    };
    // A delta counts from a squared length of 0.00001. (0.002, 0.001, 0) gives 0.000004 + 0.000001
    // = 0.000005 and is ignored; 0.0031623 squared is just above 0.00001 and is accepted. The
    // upper 16 bits of a command do not make it new, since they are replaced before the
    // comparison.
    const tCase cases[] = {
        {"all zero on a fresh machine", 1, {0, 0, tVect3(0, 0, 0)}, 0},
        {"the caller's high bits alone", 1, {0xABCD0000u, 0, tVect3(0, 0, 0)}, 0},
        {"new bits", 1, {BODYCMD_FIRE, 0, tVect3(0, 0, 0)}, 1},
        {"new extended bits", 1, {0, 4, tVect3(0, 0, 0)}, 1},
        {"a delta below the threshold", 1, {0, 0, tVect3(0.002f, 0.001f, 0.0f)}, 0},
        {"a delta of squared length 0.00001", 1, {0, 0, tVect3(0.0031623f, 0, 0)}, 1},
        {"the same bits on an unevaluated machine", 0, {0, 0, tVect3(0, 0, 0)}, 1},
    };
    for (const tCase& c : cases)
    {
        tMachine m = MakeMachine();
        if (!c.evaluatedFirst)
        {
            // Null is not a command: it returns 0 and marks the machine as unevaluated, so that
            // the next command is taken even if it repeats the current one.
            EXPECT_EQ(m.machine->SetCommand(nullptr), 0) << c.what;
        }
        // SetCommand writes to the command it is given, so a copy goes in and the table row stays
        // as the reference.
        tBodyCommand command = c.command;
        EXPECT_EQ(m.machine->SetCommand(&command), c.accepted) << c.what;
        EXPECT_EQ(command.command, c.command.command & 0xFFFFu) << c.what;
        // The condition reads (accepted or evaluatedFirst) ? 1 : 0. In the last row the accepted
        // command is what makes the machine evaluated again.
        EXPECT_EQ(m.machine->IsEvaluated(), c.accepted || c.evaluatedFirst ? 1 : 0) << c.what;
        m.machine->Destroy();
    }

    // The status bits replace the caller's high bits, also when the
    // command is ignored.
    tMachine m = MakeMachine();
    // BODYCMD_DEAD comes from the caller and is dropped, while the two status bits are added. The
    // second call passes all upper bits set, but after the rewrite it equals the current command
    // and gives 0.
    m.machine->SetStatusBits(BODYCMD_ONGROUND | BODYCMD_HURT);
    tBodyCommand fire = {BODYCMD_FIRE | BODYCMD_DEAD, 0, tVect3(0, 0, 0)};
    EXPECT_EQ(m.machine->SetCommand(&fire), 1);
    EXPECT_EQ(fire.command, BODYCMD_FIRE | BODYCMD_ONGROUND | BODYCMD_HURT);
    fire.command = BODYCMD_FIRE | 0xFFFF0000u;
    EXPECT_EQ(m.machine->SetCommand(&fire), 0);
    EXPECT_EQ(fire.command, BODYCMD_FIRE | BODYCMD_ONGROUND | BODYCMD_HURT);
    m.machine->Destroy();
}

TEST_F(cModelTest, SetCommandIgnoresRepeatsAndAddsDeltas)
{
    tMachine m = MakeMachine();
    // Entering a state does not evaluate it, and Evaluate does nothing while the machine counts as
    // evaluated.
    m.machine->GotoState("Idle");
    EXPECT_EQ(m.machine->IsEvaluated(), 1);
    m.machine->Evaluate();
    EXPECT_EQ(m.idle->m_nEvaluations, 0) << "a fresh machine has nothing to evaluate";

    tBodyCommand zero = {0, 0, tVect3(0, 0, 0)};
    EXPECT_EQ(m.machine->SetCommand(&zero), 0) << "the zeroed current command again";

    // A repeated turn is not a repeat to the machine: its squared length of 100 is far over the
    // threshold, so each call is accepted and adds 10 to the current delta. The states are not
    // asked, as no bit changed.
    tBodyCommand turn = {0, 0, tVect3(0, 10, 0)};
    EXPECT_EQ(m.machine->SetCommand(&turn), 1);
    EXPECT_EQ(m.machine->GetCurCommand().delta.y, 10.0f);
    EXPECT_EQ(m.idle->m_nEvaluations, 0) << "only the rotation changed";
    EXPECT_EQ(m.machine->IsEvaluated(), 1);
    EXPECT_EQ(m.machine->SetCommand(&turn), 1);
    EXPECT_EQ(m.machine->GetCurCommand().delta.y, 20.0f) << "deltas add up";
    EXPECT_EQ(m.machine->GetPrevCommand().delta.y, 10.0f);

    tBodyCommand forward = {BODYCMD_FORWARD, 0, tVect3(0, 0, 0)};
    // The new bit makes "Idle" evaluate and hand over to "Run". The new state is not evaluated
    // within the same call, which is why its counter is still 0 further down.
    EXPECT_EQ(m.machine->SetCommand(&forward), 1);
    EXPECT_EQ(m.idle->m_nEvaluations, 1);
    EXPECT_STREQ(m.machine->GetCurrentState(), "Run");
    EXPECT_EQ(m.machine->SetCommand(&forward), 0);
    EXPECT_EQ(m.run->m_nEvaluations, 0);
    // Status bits alone make the command new.
    m.machine->SetStatusBits(BODYCMD_DEAD);
    // The caller's command is the same, but with BODYCMD_DEAD merged in it differs from the
    // current one. "Run" is evaluated and stays, because BODYCMD_FORWARD is still set.
    EXPECT_EQ(m.machine->SetCommand(&forward), 1);
    EXPECT_EQ(m.run->m_nEvaluations, 1);
    EXPECT_STREQ(m.machine->GetCurrentState(), "Run");
    m.machine->Destroy();
}

TEST_F(cModelTest, GotoStateAndTheCommandTests)
{
    tMachine m = MakeMachine();
    EXPECT_STREQ(m.machine->GetCurrentState(), "") << "never null";
    // An unknown name returns 0 and leaves the machine as it was, here without a current state.
    EXPECT_EQ(m.machine->GotoState("idle"), 0) << "names are case-sensitive";
    EXPECT_EQ(m.machine->GetCurState(), nullptr);
    EXPECT_EQ(m.machine->GotoState("Idle"), 1);
    EXPECT_EQ(m.machine->GetPrevState(), nullptr);
    EXPECT_EQ(m.idle->m_nBegins, 1);
    // The current state again: a full transition.
    EXPECT_EQ(m.machine->GotoState("Idle"), 1);
    // Re-entering ends the state once and begins it a second time, and the previous state becomes
    // the same object as the current one.
    EXPECT_EQ(m.idle->m_nEnds, 1);
    EXPECT_EQ(m.idle->m_nBegins, 2);
    EXPECT_EQ(m.machine->GetPrevState(), m.idle);
    // Two states of one name: the first added wins.
    cHostState* twin = snew<cHostState>("Run", "", 0, 0, "");
    m.machine->AddState(twin);
    EXPECT_EQ(m.machine->GotoState("Run"), 1);
    EXPECT_EQ(m.run->m_nBegins, 1);
    EXPECT_EQ(twin->m_nBegins, 0);
    // The search fails before anything is ended, so "Run" stays current and its End is not called.
    EXPECT_EQ(m.machine->GotoState("Walk"), 0);
    EXPECT_EQ(m.machine->GetCurState(), m.run);
    EXPECT_EQ(m.run->m_nEnds, 0);
    // Begin re-enters the current state.
    m.machine->Begin();
    // Begin on the machine starts the current state anew: its counter goes from 1 to 2.
    EXPECT_EQ(m.run->m_nBegins, 2);

    struct tTest
    {
        uint32_t bits, mask;
        int all, any;
    };
    // all means (bits & mask) == mask and any means (bits & mask) != 0. An empty mask therefore
    // gives 1 and 0. BODYCMD_FORWARD against BODYCMD_FORWARD | BODYCMD_JUMP gives 0 and 1, since
    // one of the two bits is missing.
    const tTest tests[] = {
        {0, 0, 1, 0},
        {BODYCMD_FORWARD | BODYCMD_JUMP, 0, 1, 0},
        {BODYCMD_FORWARD | BODYCMD_JUMP, BODYCMD_FORWARD, 1, 1},
        {BODYCMD_FORWARD, BODYCMD_FORWARD | BODYCMD_JUMP, 0, 1},
        {BODYCMD_FORWARD, BODYCMD_FIRE, 0, 0},
    };
    for (const tTest& t : tests)
    {
        // The same bits go into the normal and the extended field, so one row serves all four
        // tests. The result of SetCommand is not checked: a row with the bits of the row before is
        // ignored, but the current command already holds them.
        tBodyCommand command = {t.bits, t.bits, tVect3(0, 0, 0)};
        m.machine->SetCommand(&command);
        EXPECT_EQ(m.machine->TestBodyCmd(t.mask), t.all) << t.bits << " " << t.mask;
        EXPECT_EQ(m.machine->TestBodyCmdOr(t.mask), t.any) << t.bits << " " << t.mask;
        EXPECT_EQ(m.machine->TestExtBodyCmd(t.mask), t.all) << t.bits << " " << t.mask;
        EXPECT_EQ(m.machine->TestExtBodyCmdOr(t.mask), t.any) << t.bits << " " << t.mask;
    }
    m.machine->Destroy();
}

TEST_F(cModelTest, AStateNameOverFifteenCharactersRaises)
{
    // The limit is inclusive: 15 characters are kept whole, and 16 raise an error instead of being
    // cut short.
    cBodyState fifteen("ExactlyFifteen!");
    EXPECT_STREQ(fifteen.GetName(), "ExactlyFifteen!");
    EXPECT_THROW(cBodyState("SixteenCharacter"), cBackTraceException);
    EXPECT_NE(LogText().find("Body state name 'SixteenCharacter' is longer than 15 characters"), std::string::npos);
    // A null name is allowed and reads back as an empty string, so callers of GetName need no null
    // check.
    cBodyState none(nullptr);
    EXPECT_STREQ(none.GetName(), "");
}

TEST_F(cModelTest, AnimationOperationsWithoutAPartDoNothing)
{
    // Created on its own, the machine has no part to act on. Operations that report success give
    // 0, times read as 0, and the part index is -1.
    cBodyStateMachine* machine = CreateInstance<cBodyStateMachine>(cBodyStateMachine::m_replModel);
    machine->StopAnim();
    EXPECT_EQ(machine->SetAnim("walk"), 0);
    EXPECT_EQ(machine->SetAnimOnPart(0, "walk"), 0);
    EXPECT_EQ(machine->SetAnimBlend("walk", 100), 0);
    machine->CopyAnimFromPart(0);
    machine->SetSpeedFromAnim("walk");
    EXPECT_EQ(machine->SetAnimSmooth("walk"), 0);
    machine->SetAnimSpeedFactor(2.0f);
    machine->SetAnimStatus(0.5f);
    machine->SetAnimElapsedTime(1.0f);
    EXPECT_EQ(machine->GetAnimElapsedTime(), 0.0f);
    EXPECT_EQ(machine->GetAnimLength(), 0.0f);
    EXPECT_EQ(machine->GetPartIndex(), -1);
    cByteStream s;
    // Saving a machine without states writes no bytes and still succeeds. Loading from that empty
    // stream succeeds too and is what sets the loaded flag.
    EXPECT_EQ(machine->GameSave(s), 1);
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_EQ(machine->IsLoaded(), 0);
    EXPECT_EQ(machine->GameLoad(s), 1);
    EXPECT_EQ(machine->IsLoaded(), 1);
    EXPECT_EQ(machine->GetStateCount(), 0);
    machine->Destroy();
}

TEST_F(cPartTest, AnimationOperationsActOnTheMachinesPart)
{
    // The parts have their machines once the model has an owner, so Own comes before
    // GetBodyStateMachine.
    cRigModel* hero = RigModel();
    Own(hero);
    cModelPart* legs = hero->GetPart(0);
    cModelPart* torso = hero->GetPart(1);
    cBodyStateMachine* machine = legs->GetBodyStateMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetPartIndex(), 0);
    EXPECT_EQ(torso->GetBodyStateMachine()->GetPartIndex(), 1);

    EXPECT_EQ(machine->GetAnimLength(), 0.0f);
    machine->SetAnimStatus(0.5f);
    EXPECT_EQ(legs->GetAnimElapsedTime(), 0.0f) << "no animation: nothing";
    // The blend time is given in milliseconds and kept in seconds: 250 becomes 0.25.
    EXPECT_EQ(machine->SetAnimBlend("walk", 250), 1);
    EXPECT_EQ(legs->GetBlendTime(), 0.25f);
    EXPECT_EQ(machine->GetAnimLength(), 1.0f);
    // The status is a fraction of the animation's length: 0.5 of 1 second puts the elapsed time at
    // 0.5.
    machine->SetAnimStatus(0.5f);
    EXPECT_EQ(machine->GetAnimElapsedTime(), 0.5f);
    EXPECT_EQ(machine->GetAnimStatus(), 0.5f);
    // Only the velocity is taken over from the named animation; "walk" keeps playing.
    machine->SetSpeedFromAnim("jump");
    EXPECT_EQ(legs->GetVelocity().y, 1.0f) << "jump's velocity, not started";
    EXPECT_EQ(legs->GetAnimIndex(), legs->GetAnimIndex("walk"));
    machine->SetSpeedFromAnim("run");
    EXPECT_EQ(legs->GetVelocity().y, 1.0f);

    // Other parts by index; a bad index or a part that is not there gives 0.
    EXPECT_EQ(machine->SetAnimOnPart(1, "idle"), 1);
    EXPECT_EQ(torso->GetAnimIndex(), torso->GetAnimIndex("idle"));
    // One index below the range, one just past the two parts, and one too large for 16 bits. None
    // of them may disturb the animation already running on the legs.
    for (int bad : {-1, 2, 70000})
    {
        EXPECT_EQ(machine->SetAnimOnPart(bad, "idle"), 0) << bad;
        machine->CopyAnimFromPart(bad);
        EXPECT_EQ(legs->GetAnimIndex(), legs->GetAnimIndex("walk")) << bad;
    }
    // Moves the torso's time away from zero, so that the copy must carry over the elapsed time as
    // well as the index.
    torso->Update(0.3f);
    machine->CopyAnimFromPart(1);
    EXPECT_EQ(legs->GetAnimIndex(), legs->GetAnimIndex("idle"));
    EXPECT_EQ(legs->GetAnimElapsedTime(), torso->GetAnimElapsedTime());
    machine->StopAnim();
    EXPECT_EQ(legs->GetAnimIndex(), -1);

    // Reset: "Idle", command cleared, angles zeroed.
    cHostState* idle = snew<cHostState>("Idle", "", 0, 0, "");
    // A state added to a machine that has a part gets that part as its parent. Reset looks for the
    // name "Idle", so the state has to exist before it is called.
    machine->AddState(idle);
    EXPECT_EQ(idle->GetParent(), legs);
    tBodyCommand command = {BODYCMD_JUMP, 0, tVect3(1, 2, 3)};
    // Bits, delta and angles are all set to something other than zero first, so that the checks
    // after Reset show that it cleared them.
    legs->SetCommand(command);
    legs->SetRotAngles(tVect3(5, 5, 5));
    legs->Reset();
    EXPECT_STREQ(machine->GetCurrentState(), "Idle");
    EXPECT_EQ(machine->GetCurCommand().command, 0u);
    EXPECT_EQ(machine->GetCurCommand().delta.y, 0.0f);
    EXPECT_EQ(legs->GetRotAngles().x, 0.0f);
}

TEST_F(cPartTest, PartsFeedTheirMachineEveryFrame)
{
    cRigModel* hero = RigModel();
    Own(hero);
    cModelPart* legs = hero->GetPart(0);
    cBodyStateMachine* machine = legs->GetBodyStateMachine();
    cHostState* idle = snew<cHostState>("Idle", "", BODYCMD_FORWARD, 1, "Run");
    cHostState* run = snew<cHostState>("Run", "", BODYCMD_FORWARD, 0, "Idle");
    machine->AddState(idle);
    machine->AddState(run);
    machine->GotoState("Idle");

    // Unevaluated: the part sends the command again, without its delta.
    tBodyCommand forward = {BODYCMD_FORWARD, 0, tVect3(0, 7, 0)};
    // Marks the machine as unevaluated without changing its command. The model's next update finds
    // this and sends the command again, which sets the flag back.
    machine->SetCommand(nullptr);
    hero->Update(0.1f);
    EXPECT_EQ(machine->IsEvaluated(), 1);
    // New status bits: the command is sent again carrying them.
    legs->SetCommand(forward);
    EXPECT_STREQ(machine->GetCurrentState(), "Run");
    machine->SetStatusBits(BODYCMD_INWATER);
    // The command in force was BODYCMD_FORWARD with a turn of 7. Had the part sent the delta
    // again, it would have added up to 14.
    hero->Update(0.1f);
    EXPECT_EQ(machine->GetCurCommand().command, BODYCMD_FORWARD | BODYCMD_INWATER);
    EXPECT_EQ(machine->GetCurCommand().delta.y, 7.0f) << "sent again without a delta";
    EXPECT_EQ(run->m_nEvaluations, 1);
    hero->Update(0.1f);
    EXPECT_EQ(run->m_nEvaluations, 1) << "nothing new";

    // A command through the model: last part first, the OR of the results.
    tBodyCommand stop = {0, 0, tVect3(0, 0, 0)};
    // The model returns 1 if any part took the command. Losing BODYCMD_FORWARD sends "Run" back to
    // "Idle"; the second call is a repeat for every part and gives 0.
    EXPECT_EQ(hero->SetCommand(stop), 1);
    EXPECT_STREQ(machine->GetCurrentState(), "Idle");
    EXPECT_EQ(hero->SetCommand(stop), 0);
}

TEST_F(cPartTest, InitMakesMachinesByManagerAndFlag)
{
    struct tCase
    {
        const char* what;
        int client;
        uint16_t flags;
        const char* bsm;
        int machine;
        int result;
        int logged;
    };
    // A client makes a machine when the entity has the flag. A server does not go by the flag but
    // by the "bsm" parameter, and a script class that cannot be created leaves the part without a
    // machine.
    const tCase cases[] = {
        {"client with flag 0x2000", 1, ENTITY_FLAG_BODY_MACHINE, nullptr, 1, 0, 0},
        {"client without it", 1, 0, nullptr, 0, 0, 0},
        {"server without a script class", 0, ENTITY_FLAG_BODY_MACHINE, nullptr, 0, 0, 0},
        {"server with a script class", 0, 0, "cWalker", 0, 0, 1},
    };
    for (const tCase& c : cases)
    {
        cModelDef* def = Def(BuildRigDef(2, 2));
        if (c.bsm)
            def->GetPart(0)->SetParam("bsm", c.bsm);
        cRigModel* model = Model(def, "m");
        cObjManager* manager = c.client ? static_cast<cObjManager*>(snew<cClientManager>()) : snew<cObjManager>();
        m_managers.push_back(manager);
        cObjEntity* entity = snew<cObjEntity>();
        m_entities.push_back(entity);
        // Flags and manager must be in place before SetModel, because giving the entity its model
        // already initialises the parts, and that is when the machine is made.
        entity->SetFlags(c.flags);
        manager->AddEntity(entity);
        const int logged = CountOf(LogText(), "Could not create scripted body state machine: cWalker");
        entity->SetModel(model);
        EXPECT_EQ(model->GetPart(0)->GetBodyStateMachine() != nullptr, c.machine != 0) << c.what;
        EXPECT_EQ(model->GetPart(0)->Init(), c.result) << c.what;
        // The message is expected twice: once from SetModel and once from the direct call of Init.
        // The count from before is subtracted because earlier messages stay in the log.
        EXPECT_EQ(CountOf(LogText(), "Could not create scripted body state machine: cWalker") - logged,
                  c.logged ? 2 : 0)
            << c.what;
    }
    // No owner: nothing at all.
    cRigModel* lone = Model(m_defs[0], "lone");
    // Without an owner there is no entity to take flags or a manager from, so Init returns 0 and
    // makes nothing.
    EXPECT_EQ(lone->GetPart(0)->Init(), 0);
    EXPECT_EQ(lone->GetPart(0)->GetBodyStateMachine(), nullptr);
}

TEST_F(cPartTest, ALoneDefaultAnimationStartsWithTheOwner)
{
    cModelDef* def = Def(BuildRigDef(2, 2));
    // The only animation in the pak, on part 0. Setting the owner is enough to start it, without a
    // call to play it.
    const tRigAnim anims[] = {{0, "default", 1.0f, 1, 1.0f, 0.0f, 0.0f, 2, tVect3(0, 0, 0)}};
    cRigModel* model = Model(def, "m", Pak(BuildRigPak(def, anims, 1)));
    cObjEntity* entity = Own(model, 0);
    EXPECT_EQ(model->GetPart(0)->GetAnimIndex(), 0);
    // The same owner again does not initialise the parts again.
    model->GetPart(0)->StopAnimation(0);
    model->SetOwner(entity);
    EXPECT_EQ(model->GetPart(0)->GetAnimIndex(), -1);
}
