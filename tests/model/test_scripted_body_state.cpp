// The scripted body state machine: its records, its script interface, and
// an owner forwarding to a script object made by the class manager (here
// an instance of the native class itself).
#include "model/scripted_body_state.h"
#include "model_part_test_support.h"
#include "platform/crt.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/obj_record.h"
#include "script/script_space.h"
#include "script/state.h"
#include "script/vm.h"
#include "script_registry.h"

namespace {

// An owner whose "Evaluate" is a native function of the class (a native
// script object has no script functions to hand out).
class cNativeEvaluateOwner : public cScriptedBodyStateMachine
{
public:
    // Points the owner's Evaluate at a native function by building a handle around that function's
    // key in the class's export table. The name must be one the table lists, because the search
    // result is used as an index directly.
    void UseEvaluate(const char* exported)
    {
        cExportInf* table = m_replicator.m_pExportInf;
        cFncHandle* handle = cFncHandle::Create();
        handle->m_nNative = 1;
        handle->m_pKey = (*table->m_pFunctions)[table->SearchFnc(exported)];
        // No parameters and a void result match StopAnim, the one export the tests pass in. An
        // export with another signature would need its own values here.
        handle->m_nParams = 0;
        handle->m_nRetType = SCR_TYPE_VOID;
        // The owner holds one handle at a time, so the old one is destroyed before its pointer is
        // overwritten.
        if (m_pEvaluateFnc)
            m_pEvaluateFnc->Destroy();
        m_pEvaluateFnc = handle;
    }
};

class cScriptedMachineTest : public cPartTest
{
protected:
    void SetUp() override
    {
        cPartTest::SetUp();
        RestoreStartupRegistry();   // the last case's FinalRelease dropped it
        ScriptSpace::ResetForTests(ScriptSpace::MODE_RESERVED);
        m_vm = snew<cVMachine>(128, 128);
        g_pClassManager = snew<cClassManager>();
        // The machine and the manager each need a pointer to the other, so both are created first
        // and linked afterwards.
        g_pClassManager->SetVM(m_vm);
        m_vm->SetClassManager(g_pClassManager);
        g_pClassManager->ExportClassesNoSave(nullptr);
        // The flag is ORed in because the table belongs to the class and not to this test; its
        // other flags must stay as they are.
        cScriptedBodyStateMachine::m_replicator.m_pExportInf->m_nFlags |= SCR_EXPORT_BASED;
    }
    void TearDown() override
    {
        // Deletes the newest model first. The test runs before the decrement, so the unsigned
        // index never wraps inside the body: two models give 1 and then 0, and an empty list skips
        // the loop. The models go while the class manager is still there, since their parts can
        // hold owners whose script objects live in it.
        for (size_t i = m_models.size(); i-- > 0;)
            sdelete(m_models[i]);
        // The list now holds deleted pointers, so it is emptied before the base TearDown runs.
        m_models.clear();
        quietsdelete(g_pClassManager);
        quietsdelete(m_vm);
        cClassManager::FinalRelease();
        cPartTest::TearDown();
    }
    // An owner on the rig's legs running the native class.
    cScriptedBodyStateMachine* Owner(cModelPart* part)
    {
        // The cast passes a null result through unchanged, so callers can still test for a failed
        // creation.
        return static_cast<cScriptedBodyStateMachine*>(
            CreateScriptedBodyStateMachine(part, "cScriptedBodyStateMachine"));
    }
    // Follows the owner's index to the class manager's record and from there to the native object;
    // an index without a record gives null. The pointer is good only until the owner's Destroy,
    // which removes the record.
    cScriptedBodyStateMachine* ScriptObject(cScriptedBodyStateMachine* owner)
    {
        cObjRecord* record = g_pClassManager->GetObjectA(owner->GetScrObjIdx());
        return record ? static_cast<cScriptedBodyStateMachine*>(record->m_pObject) : nullptr;
    }

    cVMachine* m_vm = nullptr;
};

}   // namespace

TEST_F(cScriptedMachineTest, RegistersAsModelTypeAndScriptClass)
{
    const cModelReplicator* type = cModelReplicator::Find("ScriptedBodyStateMachine");
    // Stops the test here, since the next check goes through the pointer.
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->IsKindOf("BodyStateMachine"));
    EXPECT_EQ(cScriptedBodyStateMachine::m_replicator.m_pParent, &cBodyStateMachine::m_replicator);
    EXPECT_STREQ(cScriptedBodyStateMachine::m_replicator.m_szClassName, "cScriptedBodyStateMachine");
}

TEST_F(cScriptedMachineTest, TheExportTableListsFunctionsAndConstantsInOrder)
{
    cExportInf* table = cScriptedBodyStateMachine::m_replicator.m_pExportInf;
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->m_szBaseName, "cBodyStateMachine");
    const uint32_t I = SCR_TYPE_INT, B = SCR_TYPE_BOOL, F = SCR_TYPE_FLOAT, S = SCR_TYPE_STRING, V = SCR_TYPE_VOID;
    // One row per export: name, result type, parameter types in call order, and whether the call
    // is latent. SetAnimOnPart, for example, returns a bool and takes an int and then a string.
    // Only the two WaitForAnim rows are latent.
    const struct
    {
        const char* name;
        uint32_t result;
        std::vector<uint32_t> params;
        int latent;
    } want[] = {
        {"TestBodyCmd", B, {I}, 0},        {"TestBodyCmdOr", B, {I}, 0},      {"TestExtBodyCmd", B, {I}, 0},
        {"TestExtBodyCmdOr", B, {I}, 0},   {"StopAnim", V, {}, 0},            {"SetAnim", B, {S}, 0},
        {"SetAnimOnPart", B, {I, S}, 0},   {"SetAnimBlend", B, {S, I}, 0},    {"CopyAnimFromPart", V, {I}, 0},
        {"SetSpeedFromAnim", V, {S}, 0},   {"SetAnimSmooth", B, {S}, 0},      {"SetAnimSpeedFactor", V, {F}, 0},
        {"GetAnimStatus", F, {}, 0},       {"GetAnimElapsedTime", F, {}, 0},  {"SetAnimStatus", V, {F}, 0},
        {"SetAnimElapsedTime", V, {F}, 0}, {"GetAnimLength", F, {}, 0},       {"GetPartIndex", I, {}, 0},
        {"WaitForAnim", V, {F}, 1},        {"WaitForAnimFix", V, {I}, 1},
    };
    // Must stop the test on a mismatch, because the loop below indexes both tables up to 20.
    ASSERT_EQ(table->m_pFunctions->GetCount(), 20);
    for (int i = 0; i < 20; ++i)
    {
        const cExportKey* key = (*table->m_pFunctions)[i];
        EXPECT_STREQ(key->m_szName, want[i].name);
        EXPECT_EQ(key->m_nType, want[i].result) << want[i].name;
        // Also fatal: the inner loop runs to the key's own count and would read past the expected
        // list if that were longer.
        ASSERT_EQ(key->m_nCount, int(want[i].params.size())) << want[i].name;
        for (int p = 0; p < key->m_nCount; ++p)
            EXPECT_EQ(uint32_t(key->m_pValues[p]), want[i].params[size_t(p)]) << want[i].name;
        EXPECT_EQ(key->m_nLatent, want[i].latent) << want[i].name;
    }
    const char* constants[20] = {"BODYCMD_RUNTOGGLE", "BODYCMD_CROUCHTOGGLE", "BODYCMD_SPRINTTOGGLE",
                                 "BODYCMD_FORWARD", "BODYCMD_BACKWARD", "BODYCMD_STRAFELEFT",
                                 "BODYCMD_STRAFERIGHT", "BODYCMD_JUMP", "BODYCMD_FIRE", "BODYCMD_SECFIRE",
                                 "BODYCMD_RELOAD", "BODYCMD_ONGROUND", "BODYCMD_ONLADDER", "BODYCMD_INWATER",
                                 "BODYCMD_ASCENDING", "BODYCMD_HARDFALL", "BODYCMD_DEAD", "BODYCMD_HURT",
                                 "BODYCMD_NEEDSRELOAD", "BODYCMD_CANRELOAD"};
    // Paired with the names by position, and not in rising order: BODYCMD_SECFIRE is 0x400 and the
    // following BODYCMD_RELOAD is 0x200. A new constant has to go into both arrays at the same
    // place.
    const uint32_t values[20] = {1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x400, 0x200, 0x80000, 0x100000,
                                 0x200000, 0x400000, 0x800000, 0x10000, 0x20000, 0x1000000, 0x2000000};
    // The static list may hold other constants in front of these, so the first name is searched
    // for and the other 19 must follow it without a gap. Entries with a null name are skipped
    // before a string is made from them.
    int first = -1;
    for (int i = 0; i < cClassManager::m_stVar->GetCount() && first < 0; ++i)
        if ((*cClassManager::m_stVar)[i]->m_szName && std::string((*cClassManager::m_stVar)[i]->m_szName) == constants[0])
            first = i;
    ASSERT_GE(first, 0);
    for (int i = 0; i < 20; ++i)
    {
        const cExportKey* key = (*cClassManager::m_stVar)[first + i];
        EXPECT_STREQ(key->m_szName, constants[i]);
        EXPECT_EQ(key->m_nType, uint32_t(SCR_TYPE_INT));
        EXPECT_EQ(uint32_t(key->m_pValues[0]), values[i]) << constants[i];
    }
    // Random is listed among the global functions and not in the class's table. Counting the
    // matches catches a second registration as well as a missing one.
    int random = 0;
    for (int i = 0; i < cClassManager::m_stFnc->GetCount(); ++i)
        random += std::string((*cClassManager::m_stFnc)[i]->m_szName) == "Random" ? 1 : 0;
    EXPECT_EQ(random, 1);
}

TEST_F(cScriptedMachineTest, RandomStaysWithinZeroAndOne)
{
    crt_srand(7);
    // Each bound starts at the opposite end of the range, so the draws themselves have to move it.
    float low = 1.0f, high = 0.0f;
    for (int i = 0; i < 100000; ++i)
    {
        const float r = cScriptedBodyStateMachine::Random();
        low = r < low ? r : low;
        high = r > high ? r : high;
    }
    EXPECT_GE(low, 0.0f);
    EXPECT_LE(high, 1.0f);
    // Shows that the draws reach the upper end; a generator stuck in a small part of the range
    // would pass the two checks above.
    EXPECT_GT(high, 0.99f);
    // The same seed has to give the same first value, so Random may depend on nothing but the crt
    // generator's state.
    crt_srand(7);
    const float first = cScriptedBodyStateMachine::Random();
    crt_srand(7);
    EXPECT_EQ(cScriptedBodyStateMachine::Random(), first);
}

TEST_F(cScriptedMachineTest, OwnerWithoutScriptObject)
{
    cRigModel* hero = RigModel();
    // Made through the model replicator and not through CreateScriptedBodyStateMachine, which
    // returns null on failure and would leave no owner to test.
    cScriptedBodyStateMachine* owner = static_cast<cScriptedBodyStateMachine*>(
        CreateInstance<cBodyStateMachine>(cScriptedBodyStateMachine::m_replModel));
    owner->SetModelPart(hero->GetPart(0));
    EXPECT_EQ(owner->Create("NoSuchClass"), 0);
    EXPECT_NE(LogText().find("Could not create scripted body state machine with class NoSuchClass\n"),
              std::string::npos);
    // From here to Destroy the owner has no script object, and each call has to cope with that:
    // the state name is empty and not null, and changing state reports 0.
    EXPECT_STREQ(owner->GetCurrentState(), "");
    EXPECT_EQ(owner->GotoState("Idle"), 0);
    owner->Update(0.1f);
    owner->Begin();
    tBodyCommand c = {BODYCMD_FORWARD, 0, nullVect};
    // The command is accepted even though nothing can evaluate it, which is why IsEvaluated stays
    // 0.
    EXPECT_EQ(owner->SetCommand(&c), 1);
    EXPECT_EQ(owner->IsEvaluated(), 0);
    // Its game record is the four bytes of -1.
    cByteStream s;
    EXPECT_EQ(owner->GameSave(s), 1);
    ASSERT_EQ(s.GetSize(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.GetBuf()), 4), std::string(4, '\xFF'));
    owner->Destroy();
    // The factory reports a failed Create as null.
    EXPECT_EQ(CreateScriptedBodyStateMachine(hero->GetPart(0), "NoSuchClass"), nullptr);
}

TEST_F(cScriptedMachineTest, OwnerForwardsToItsScriptObject)
{
    cRigModel* hero = RigModel();
    cModelPart* legs = hero->GetPart(0);
    cScriptedBodyStateMachine* owner = Owner(legs);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(owner->GetScrObjIdx(), -1);
    cScriptedBodyStateMachine* object = ScriptObject(owner);
    ASSERT_NE(object, nullptr);
    // The script object is of the same native class but forwards to nothing, so its own index is
    // -1.
    EXPECT_EQ(object->GetScrObjIdx(), -1);
    EXPECT_EQ(object->GetModelPart(), legs);
    EXPECT_STREQ(owner->GetCurrentState(), "Default State");
    EXPECT_EQ(owner->GotoState("Default State"), 1);   // the current state: nothing runs
    EXPECT_EQ(owner->GotoState("Idle"), 0);            // no such state
    // The command reaches the script object.
    tBodyCommand c = {BODYCMD_FORWARD | BODYCMD_STRAFELEFT, 3, tVect3(0, 5, 0)};
    owner->SetCommand(&c);
    EXPECT_EQ(object->GetCurCommand().command, c.command);
    EXPECT_EQ(object->GetCurCommand().extCommand, 3u);
    EXPECT_EQ(object->GetCurCommand().delta, tVect3(0, 5, 0));
    // A wait on the part's animation ends when its status is reached.
    legs->SetAnim("walk");   // 1 s long, looping
    // The argument is in thousandths, so 500 becomes a status of 0.5. The walk lasts one second,
    // so an elapsed time of 0.6 is a status of 0.6 and past the target.
    object->WaitForAnimFix(500);
    EXPECT_FLOAT_EQ(object->GetWaitAnimStatus(), 0.5f);
    EXPECT_EQ(object->IsLatent(), 1);
    EXPECT_EQ(object->GetLatentKind(), SCR_LATENT_ANIM);
    // LatentCare returns 0 while the wait goes on and 1 once it is over, and in the second case it
    // also clears the latent state.
    EXPECT_EQ(object->LatentCare(), 0);
    legs->SetAnimElapsedTime(0.6f);
    EXPECT_EQ(object->LatentCare(), 1);
    EXPECT_EQ(object->IsLatent(), 0);
    // A part without animation ends every wait at once.
    legs->StopAnimation(0);
    object->WaitForAnim(1.0f);
    // Goes through the owner this time, which shows that its Update looks after the script
    // object's wait.
    owner->Update(0.01f);
    EXPECT_EQ(object->IsLatent(), 0);
    // The owner kills the script object's wait.
    object->WaitForAnim(1000.0f);
    // Called on the owner and checked on the object. No Update may come between the two, because
    // the part has no animation and the wait would then end by itself.
    owner->LatentKill();
    EXPECT_EQ(object->IsLatent(), 0);
    // Kept in a local because the owner cannot be asked once it is destroyed.
    const int index = owner->GetScrObjIdx();
    owner->Destroy();
    EXPECT_EQ(g_pClassManager->GetObjectA(index), nullptr);
}

TEST_F(cScriptedMachineTest, GameRecordsKeepTheWaitStatusAndSurviveAMissingObject)
{
    cRigModel* hero = RigModel();
    cScriptedBodyStateMachine* owner = Owner(hero->GetPart(0));
    ASSERT_NE(owner, nullptr);
    ScriptObject(owner)->WaitForAnim(0.25f);
    cByteStream s;
    ASSERT_EQ(owner->GameSave(s), 1);
    // Four bytes of script object index followed by four bytes of wait status; an owner without an
    // object writes the index alone.
    ASSERT_EQ(s.GetSize(), 8u);
    std::vector<unsigned char> bytes(s.GetBuf(), s.GetBuf() + 8);
    int32_t index;
    float status;
    memcpy(&index, bytes.data(), 4);
    memcpy(&status, bytes.data() + 4, 4);
    EXPECT_EQ(index, owner->GetScrObjIdx());
    EXPECT_FLOAT_EQ(status, 0.25f);
    // No load has happened: GetNewIdx gives -1. The status is still
    // consumed and the machine keeps no script object.
    std::vector<unsigned char> twice(bytes);
    // Two equal records back to back. If the first load left the status unread, the second would
    // start four bytes early and take 0.25f for an index.
    twice.insert(twice.end(), bytes.begin(), bytes.end());
    cScriptedBodyStateMachine* loaded = static_cast<cScriptedBodyStateMachine*>(
        CreateInstance<cBodyStateMachine>(cScriptedBodyStateMachine::m_replModel));
    cByteStream in;
    in.SetBuf(twice.data(), int(twice.size()), 0);
    EXPECT_EQ(loaded->GameLoad(in), 1);
    EXPECT_EQ(loaded->IsLoaded(), 1);
    EXPECT_EQ(loaded->GetScrObjIdx(), -1);
    EXPECT_NE(LogText().find("no script object for saved index"), std::string::npos);
    EXPECT_EQ(loaded->GameLoad(in), 1);   // the next record starts where it should
    // Records cut short.
    for (int cut = 0; cut < 8; ++cut)
    {
        // Cuts of 0 to 3 bytes break the index and cuts of 4 to 7 break the status. Both must fail
        // and leave the machine without a script object; the empty stream gets a null buffer.
        cByteStream part;
        part.SetBuf(cut ? bytes.data() : nullptr, cut, 0);
        EXPECT_EQ(loaded->GameLoad(part), 0) << cut;
        EXPECT_EQ(loaded->GetScrObjIdx(), -1) << cut;
    }
    loaded->Destroy();
    owner->Destroy();
}

TEST_F(cScriptedMachineTest, CommandsDuringAWaitAreEvaluatedOnceAfterIt)
{
    cRigModel* hero = RigModel();
    cModelPart* legs = hero->GetPart(0);
    // Created directly because the factory could not return the subclass with UseEvaluate, so the
    // part and the script object are set up by hand.
    cNativeEvaluateOwner* owner = snew<cNativeEvaluateOwner>();
    owner->SetModelPart(legs);
    ASSERT_EQ(owner->Create("cScriptedBodyStateMachine"), 1);
    owner->UseEvaluate("StopAnim");   // evaluating stops the part's animation
    cScriptedBodyStateMachine* object = ScriptObject(owner);
    legs->SetAnim("walk");
    tBodyCommand c = {BODYCMD_FORWARD, 0, nullVect};
    owner->SetCommand(&c);
    // StopAnim leaves this value behind, so it is the trace that an evaluation ran. Each step
    // below starts the walk again to wipe that trace.
    EXPECT_EQ(legs->GetAnimElapsedTime(), kAnimTimeEnded);
    EXPECT_EQ(owner->IsEvaluated(), 1);
    // Only the delta changed: the scripted machine evaluates all the same.
    legs->SetAnim("walk");
    tBodyCommand turn = {BODYCMD_FORWARD, 0, tVect3(0, 3, 0)};
    owner->SetCommand(&turn);
    EXPECT_EQ(legs->GetAnimElapsedTime(), kAnimTimeEnded);
    // While the script waits, commands pile up and nothing runs.
    legs->SetAnim("walk");
    object->WaitForAnim(1000.0f);
    tBodyCommand a = {BODYCMD_FORWARD | BODYCMD_STRAFELEFT, 0, tVect3(0, 1, 0)};
    tBodyCommand b = {BODYCMD_FORWARD | BODYCMD_STRAFERIGHT, 0, tVect3(0, 2, 0)};
    owner->SetCommand(&a);
    owner->SetCommand(&b);
    // The walk is still running, so neither command was evaluated.
    EXPECT_LT(legs->GetAnimElapsedTime(), 1.0f);
    EXPECT_EQ(owner->IsEvaluated(), 0);
    EXPECT_EQ(object->GetCurCommand().command, BODYCMD_FORWARD | BODYCMD_STRAFERIGHT);
    // The command bits are those of the last command, but the deltas add up: 0 from c, 3 from
    // turn, 1 from a and 2 from b make 6. Evaluating in between did not reset the sum.
    EXPECT_EQ(object->GetCurCommand().delta, tVect3(0, 6, 0));
    // After the wait: evaluated once.
    object->LatentKill();
    owner->Evaluate();
    EXPECT_EQ(legs->GetAnimElapsedTime(), kAnimTimeEnded);
    EXPECT_EQ(owner->IsEvaluated(), 1);
    legs->SetAnim("walk");
    // Nothing new has arrived since the last evaluation, so this call must leave the walk running.
    owner->Evaluate();
    EXPECT_LT(legs->GetAnimElapsedTime(), 1.0f);
    owner->Destroy();
}
