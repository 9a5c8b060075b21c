// The script machine's calls: global functions run by native code, native
// calls from scripts (both argument areas, members and statics, latent
// ones), managed script objects and calls into their states, state changes,
// object fields through views and references, construction of script
// instances, and function and variable handles.
#include "script/str_hash.h"
#include "test_script_vm.h"

using ScriptCalls = cVMTest;

namespace {

// A hook entry without a handler.
const tXscEntry kNoHook{-1, 0, 0};

}   // namespace

TEST_F(ScriptCalls, GlobalFunctionsTakeTheirArgumentsAndLeaveTheirResult)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("pair").op(G0::NOP).op(G0::BLKIN).op(G4::LDLI, 0).op(G4::LDLI, 1).op(G0::RETV, 0);
    c.label("quarter").op(G0::NOP).op(G0::BLKIN).op(G0::PUSHK2, FloatBits(0.25f)).op(G0::RETV, 0);
    c.label("echo").op(G0::NOP).op(G4::LDLS, 1).op(G4::LDLI, 0).op(G0::PUSHK2, CORE_TEST).op(G0::NCALL, FN_ECHO);
    c.op(G0::POPJMP);
    m.globals = {Global("Pair", c.at("pair"), SCR_TYPE_VECT2, {SCR_TYPE_INT, SCR_TYPE_INT}),
                 Global("Quarter", c.at("quarter"), SCR_TYPE_FLOAT, {}),
                 Global("EchoOn", c.at("echo"), SCR_TYPE_VOID, {SCR_TYPE_INT, SCR_TYPE_STRING}),
                 Global("Eleven", c.at("pair"), SCR_TYPE_VOID, std::vector<uint32_t>(11, SCR_TYPE_INT))};
    LoadModule(m);
    cState* own = OwnState();
    const uint32_t fp = own->m_nFP;

    // Parameters 1 and 2 are 7 and 9; the two result words come back.
    ASSERT_EQ(m_vm->Execute("Pair", 7, 9), 1);
    EXPECT_EQ(m_vm->GetReturnValue()[0], 7u);
    EXPECT_EQ(m_vm->GetReturnValue()[1], 9u);
    EXPECT_EQ(m_vm->GetLastReturnType(), uint32_t(SCR_TYPE_VECT2));
    // The frame is gone again.
    EXPECT_EQ(D().GetTop(), -1);
    EXPECT_EQ(C().GetTop(), -1);
    EXPECT_EQ(own->m_nFP, fp);
    EXPECT_TRUE(Idle(own));
    // The word-array form and typed words (a float as its bits, not a double).
    const uint32_t words[] = {3, 4};
    ASSERT_EQ(m_vm->CallScriptGlobal(m_vm->GetFunctionIndex("Pair"), words, 2), 1);
    EXPECT_EQ(m_vm->GetReturnValue()[1], 4u);
    ASSERT_EQ(m_vm->CallScriptGlobal(m_vm->GetFunctionIndex("Pair"), 1.5f, true), 1);
    EXPECT_EQ(m_vm->GetReturnValue()[0], FloatBits(1.5f));
    EXPECT_EQ(m_vm->GetReturnValue()[1], 1u);

    ASSERT_EQ(m_vm->Execute("Quarter"), 1);
    EXPECT_EQ(m_vm->GetReturnValue()[0], 0x3E800000u);
    EXPECT_EQ(m_vm->GetLastReturnType(), uint32_t(SCR_TYPE_FLOAT));
    EXPECT_EQ(m_vm->ReturnFloat(), 0.25f);

    // Names end at a space; missing names and functions of more than 10
    // parameters run nothing.
    EXPECT_EQ(m_vm->GetFunctionIndex("Quarter and more"), m_vm->GetFunctionIndex("Quarter"));
    EXPECT_EQ(m_vm->Execute("Missing", 1), 0);
    EXPECT_EQ(m_vm->GetFunctionIndex(nullptr), -1);
    EXPECT_EQ(m_vm->Execute("Eleven", 1), 0);
    EXPECT_EQ(m_vm->Execute(99), 0);

    // A string argument is a heap copy the frame owns.
    cTestBase target;
    const uint32_t live = ScriptSpace::Get().Heap().LiveBlocks();
    ASSERT_EQ(m_vm->Execute("EchoOn", target.GetHandle(), "hello"), 1);
    EXPECT_EQ(target.m_strSeen, "hello");
    EXPECT_EQ(ScriptSpace::Get().Heap().LiveBlocks(), live);   // the copy and Echo's result went with the frame
    EXPECT_EQ(own->GC()->GetCount(), 0);
}

TEST_F(ScriptCalls, NativeCallsThroughBothAreas)
{
    cXscCode c;
    // On the running object (its word 0): Mix in area A, Half in area B.
    c.op(G0::PUSHK2, 7).op(G0::PUSHK2, 8).op(G0::PUSHK2, 1).op(G0::PUSHK2, FloatBits(2.5f));
    c.op(G0::PUSHK2, CORE_TEST).op(G0::NCALLS, FN_MIX);
    c.op(G0::PUSHK2, FloatBits(3.0f)).op(G0::PUSHK2, CORE_TEST).op(G0::NCALLSF, FN_HALF);
    // On another object: its handle popped (Echo), or at a popped address (Vectors, area B).
    c.op(G0::PUSHSTR, 0).op(G4::LDLW, 1).op(G0::PUSHK2, CORE_TEST).op(G0::NCALL, FN_ECHO);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
        c.op(G0::PUSHK2, FloatBits(f));
    c.op(G4::ADRL, 1).op(G0::PUSHK2, CORE_TEST).op(G0::NCALLRF, FN_VECTORS);
    // Static functions through either area.
    c.op(G0::PUSHK2, 21).op(G0::NCALLST, STATIC_TWICE).op(G0::PUSHK2, 4).op(G0::NCALLSTF, STATIC_TWICE);
    cXscModule m;
    m.code = c;
    m.strings = {"hello"};
    LoadModule(m);
    cTestBase self, other;
    D().Push(self.GetHandle());
    D().Push(other.GetHandle());
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);

    EXPECT_EQ(self.m_strSeen, "7 8 true 2.500000");
    EXPECT_EQ(other.m_strSeen, "1.000000 2.000000 3.000000 4.000000 5.000000");
    EXPECT_EQ(cTestBase::s_strStatic, "twice 4");
    ASSERT_EQ(D().GetTop(), 6);
    EXPECT_EQ(D().Word(2), 14u);
    EXPECT_EQ(D().Word(3), FloatBits(1.5f));
    EXPECT_EQ(Text(D().Word(4)), "hello");                        // Echo's copy of its text
    EXPECT_EQ(D().Word(5), 42u);
    EXPECT_EQ(D().Word(6), 8u);
    EXPECT_EQ(m_vm->GetReturnValue()[0], 8u);
    // The copied result belongs to the running scope.
    ASSERT_EQ(OwnState()->GC()->GetCount(), 1);
    EXPECT_EQ((*OwnState()->GC())[0].m_nKind, SCR_GC_STRING_BLOCK);
    EXPECT_EQ((*OwnState()->GC())[0].m_nAddr, D().Word(4));
    EXPECT_EQ((*OwnState()->GC())[0].m_nIndex, 4);
}

TEST_F(ScriptCalls, NativeCallsThatAreNotMade)
{
    cTestBase object;
    cTestBase* gone = snew<cTestBase>();
    const uint32_t stale = gone->GetHandle();
    sdelete(gone);
    cExportKey* mix = (*cTestBase::m_replicator.m_pExportInf->m_pFunctions)[FN_MIX];
    cExportKey* twice = (*cClassManager::m_stFnc)[cClassManager::m_stFnc->GetCount() - 2];
    struct tCase
    {
        const char* what;
        uint32_t objectWord;
        uint32_t core;
        uint32_t entry;
        int top;        // D's top afterwards (two argument words pushed first)
        int invalid;    // "Invalid function call" lines
    };
    const tCase cases[] = {
        {"null object", 0, CORE_TEST, FN_HALF, 0, 1},
        {"stale handle", stale, CORE_TEST, FN_HALF, 0, 1},
        {"forged handle", 0x40012345u, CORE_TEST, FN_HALF, 0, 1},
        {"another class's function", object.GetHandle(), CORE_DERIVED, 0, 1, 1},
        {"class number outside the map", object.GetHandle(), 9, FN_HALF, 1, 1},
        {"entry outside the table", object.GetHandle(), CORE_TEST, 99, 1, 1},
        {"a good call", object.GetHandle(), CORE_TEST, FN_HALF, 1, 0},
    };
    for (const tCase& t : cases)
    {
        m_vm->UnloadAll();
        const int before = CountOf(LogText(), "Invalid function call\n");
        cXscCode c;
        c.op(G0::PUSHK2, 5).op(G0::PUSHK2, FloatBits(2.0f)).op(G0::PUSHK2, t.objectWord).op(G0::PUSHK2, t.core);
        c.op(G0::NCALL, t.entry);
        ASSERT_EQ(RunCode(c), 1) << t.what;
        EXPECT_EQ(D().GetTop(), t.top) << t.what;
        EXPECT_EQ(CountOf(LogText(), "Invalid function call\n") - before, t.invalid) << t.what;
    }

    // An entry of more words than the areas hold is not called: a member
    // call pushes the object's handle, a static one 0.
    mix->m_nWords = 10;
    twice->m_nWords = 10;
    m_vm->UnloadAll();
    cXscCode c;
    for (int i = 0; i < 10; ++i)
        c.op(G0::PUSHK2, 1);
    c.op(G0::PUSHK2, object.GetHandle()).op(G0::PUSHK2, CORE_TEST).op(G0::NCALL, FN_MIX);
    for (int i = 0; i < 10; ++i)
        c.op(G0::PUSHK2, 1);
    c.op(G0::NCALLST, STATIC_TWICE);
    ASSERT_EQ(RunCode(c), 1);
    ASSERT_EQ(D().GetTop(), 1);
    EXPECT_EQ(D().Word(0), object.GetHandle());
    EXPECT_EQ(m_vm->GetReturnValue()[0], object.GetHandle());
    EXPECT_EQ(D().Word(1), 0u);
    EXPECT_EQ(object.m_strSeen, "");
    mix->m_nWords = 4;
    twice->m_nWords = 1;
}

TEST_F(ScriptCalls, ALatentCallParksItsObject)
{
    cXscCode c;
    c.op(G0::PUSHK2, FloatBits(2.0f)).op(G0::PUSHK2, CORE_BASE).op(G6::NATIVE, BaseFunction("Pause"));
    c.op(G0::PUSHK2, 5);
    c.label("other").op(G0::PUSHK2, FloatBits(1.0f)).op(G4::LDLW, 0).op(G0::PUSHK2, CORE_BASE);
    c.op(G0::NCALLL, BaseFunction("Pause")).op(G0::PUSHK2, 6).op(G0::JMP, "end");
    c.label("global").op(G0::NOP).op(G0::BLKIN).op(G0::PUSHK2, FloatBits(2.0f)).op(G0::PUSHK2, CORE_BASE);
    c.op(G6::NATIVE, BaseFunction("Pause")).op(G0::PUSHK2, 8).op(G0::RETV, 0);
    c.label("end").op(G0::NOP);
    cXscModule m;
    m.code = c;
    tXscFunction global("Waits", c.at("global"));
    global.ret = SCR_TYPE_INT;
    global.argSize = 4;
    m.globals = {global};
    LoadModule(m);
    ASSERT_EQ(Manager().CreateInstance(0, 0, 0, nullptr), 0);
    cObjRecord* record = Manager().GetObjectA(0);
    cState* state = record->m_pState;
    const int top = state->Memory().GetTop();

    // The running object waits: the loop ends with 0, its state is idle and
    // resumes after the call.
    EXPECT_EQ(RunIn(state, 4), 0);
    EXPECT_TRUE(record->m_pObject->IsLatent());
    EXPECT_EQ(state->m_nIP, int(SCR_IP_NONE));
    EXPECT_EQ(state->m_nSavedIP, 7);
    EXPECT_EQ(state->m_nBP, state->Memory().GetAddr());
    EXPECT_EQ(state->Memory().GetTop(), top);   // 5 was never pushed

    // Through an entry point: 0, and the machine as it was.
    cState* own = OwnState();
    record->m_pObject->LatentKill();
    EXPECT_EQ(RunOn(0, 4, 0), 0);
    EXPECT_TRUE(Idle(own));
    EXPECT_EQ(state->m_nSavedIP, 7);

    // NCALLL on another object: that object's own script is parked to start
    // again; the caller goes on.
    record->m_pObject->LatentKill();
    state->m_nIP = 40;
    D().Push(record->m_pObject->GetHandle());
    ASSERT_EQ(m_vm->ExecuteFrom(c.at("other")), 1);
    EXPECT_TRUE(record->m_pObject->IsLatent());
    EXPECT_EQ(state->m_nIP, int(SCR_IP_NONE));
    EXPECT_EQ(state->m_nSavedIP, 0);
    EXPECT_EQ(D().Peek(0), 6u);

    // A global function run on the object's state (native code called from
    // its script calls back) that waits: its frame goes as after a return.
    record->m_pObject->LatentKill();
    const int stackTop = state->CallStack().GetTop(), memoryTop = state->Memory().GetTop();
    m_vm->SetCurrentState(state);
    EXPECT_EQ(m_vm->Execute("Waits"), 1);
    m_vm->SetCurrentState(own);
    EXPECT_TRUE(record->m_pObject->IsLatent());
    EXPECT_EQ(state->m_nSavedIP, c.at("global") + 5);
    EXPECT_EQ(state->Memory().GetTop(), memoryTop);
    EXPECT_EQ(state->CallStack().GetTop(), stackTop);
}

TEST_F(ScriptCalls, ManagedObjectsRunInTheirOwnStates)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("create").op(G0::PUSHK2, 0).op(G0::NEWOL, 0).op(G0::PUSHK2, 55).op(G0::JMP, "end");
    for (int w = 0; w <= 3; ++w)
    {
        const std::string n = std::to_string(w);
        c.label("call" + n).op(G0::PUSHOF).op(G0::SETOFL, 0).op(G0::ENTER).op(G0::PUSHK2, 9).op(G0::FRAME, 1);
        c.op(G0::PUSHK2, 1);
        c.op(G0::XCALL, uint32_t(w + 1)).op(G0::XRETV, uint32_t(w)).op(G0::LEAVE).op(G0::POPOF).op(G0::JMP, "end");
    }
    c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::NEWSM, 5).op(G0::POPJMP);
    c.label("give0").op(G0::NOP).op(G0::RET, 0);
    c.label("give1").op(G0::NOP).op(G0::BLKIN).op(G4::LDLI, 0).op(G0::RETV, 0);
    c.label("give2").op(G0::NOP).op(G0::BLKIN).op(G4::LDLI, 0).op(G0::PUSHK2, 102).op(G0::RETV, 0);
    c.label("give3").op(G0::NOP).op(G0::BLKIN).op(G4::LDLI, 0).op(G0::PUSHK2, 102).op(G0::PUSHK2, 103);
    c.op(G0::RETV, 0);
    c.label("end").op(G0::NOP);
    tXscClass worker = Managed("Worker", 32, CORE_TEST);
    worker.table = {Own(c.at("init")), Own(c.at("give0")), Own(c.at("give1")), Own(c.at("give2")),
                    Own(c.at("give3"))};
    m.classes = {worker};
    LoadModule(m);
    cState* own = OwnState();
    for (int i = 0; i < 3; ++i)
        D().Push(0);

    // NEWOL: the reference, then the initialiser in the new state, then the
    // creator again.
    ASSERT_EQ(m_vm->ExecuteFrom(c.at("create")), 1);
    EXPECT_TRUE(Idle(own));
    cObjRecord* record = Manager().GetObjectA(0);
    ASSERT_NE(record, nullptr);
    cState* target = record->m_pState;
    EXPECT_EQ(D().Word(0), record->m_nMemStart);
    EXPECT_EQ(D().Word(1), ScriptTableId(0, -1));
    EXPECT_EQ(D().Word(2), 0u);
    EXPECT_EQ(D().Peek(0), 55u);
    ASSERT_EQ(own->GC()->GetCount(), 1);
    EXPECT_EQ((*own->GC())[0].m_nKind, SCR_GC_REFERENCE);
    EXPECT_EQ((*own->GC())[0].m_nIndex, 2);
    cVMStack& words = target->Memory();
    EXPECT_NE(ScriptSpace::Get().Handles().Lookup(words.Word(0)), nullptr);   // made by its initialiser
    EXPECT_EQ(Text(words.Word(5)), " ");
    EXPECT_EQ(words.Word(4), 0u);
    EXPECT_EQ(words.GetTop(), 7);
    EXPECT_EQ(target->CallStack().GetTop(), -1);

    // XCALL / XRETV: the argument goes over, 0 to 3 result words come back
    // in place of the frame, so that after LEAVE they are the top words,
    // and the other state is as it was.
    const int t0 = D().GetTop();
    const uint32_t results[] = {9, 102, 103};
    for (int w = 0; w <= 3; ++w)
    {
        for (int i = 1; i <= 4; ++i)
            D().SetWord(t0 + i, 0xAAAAAAAAu);
        ASSERT_EQ(m_vm->ExecuteFrom(c.at("call" + std::to_string(w))), 1) << w;
        EXPECT_TRUE(Idle(own));
        for (int i = 0; i < w; ++i)
            EXPECT_EQ(D().Word(t0 + 1 + i), results[i]) << w << " " << i;
        EXPECT_EQ(D().GetTop(), t0 + w) << w;
        D().SetTop(t0);
        EXPECT_EQ(words.GetTop(), 7) << w;
        EXPECT_EQ(target->CallStack().GetTop(), -1) << w;
        EXPECT_EQ(target->m_nFP, words.GetAddr()) << w;
        EXPECT_EQ(target->m_nBP, words.GetAddr()) << w;
    }
}

// A script function run in a managed member's state (XCALL) that waits:
// nothing could resume the member's wait inside the holder's call, so the
// call fails there with its message, and the machine is idle again.
TEST_F(ScriptCalls, ALatentWaitInsideACallOnAManagedMemberFailsThere)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("holder").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::PUSHK2, 5).op(G0::NEWOM, 1);
    c.op(G0::POPJMP);
    c.label("update").op(G0::NOP).op(G0::PUSHOF).op(G0::ENTER).op(G0::PUSHK2, 9).op(G0::ADDOF, 5).op(G0::FRAME, 1);
    c.op(G0::PUSHK2, 1).op(G0::XCALL, 1).op(G0::XRETV, 0).op(G0::LEAVE).op(G0::POPOF).op(G0::POPJMP);
    c.label("worker").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::POPJMP);
    c.label("slow").op(G0::NOP).op(G0::PUSHK2, FloatBits(2.0f)).op(G0::PUSHK2, CORE_BASE);
    c.op(G6::NATIVE, BaseFunction("Pause")).op(G0::RET, 0);
    tXscClass holder = Managed("Holder", 32, CORE_TEST), worker = Managed("Worker", 16, CORE_TEST);
    holder.table = {Own(c.at("holder"))};
    holder.hooks = {Own(c.at("update"))};
    worker.table = {Own(c.at("worker")), Own(c.at("slow"))};
    m.classes = {holder, worker};
    LoadModule(m);
    ASSERT_EQ(Manager().CreateInstance("Holder", 0, nullptr), 0) << LogText();
    ASSERT_EQ(Manager().GetObjectCount(), 2);
    cState* own = OwnState();
    EXPECT_THROW(Manager().UpdateAll(0.5f), cBackTraceException);
    EXPECT_NE(LogText().find("Script latent wait inside a call on another object"), std::string::npos) << LogText();
    EXPECT_TRUE(Idle(own));
}

TEST_F(ScriptCalls, SetStateRunsEndThenBegin)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::POPJMP);
    c.label("end").op(G0::NOP).op(G0::PUSHK2, 3).op(G0::NCALLST, STATIC_RECORD).op(G0::POPJMP);
    c.label("begin").op(G0::NOP).op(G0::PUSHK2, 4).op(G0::NCALLST, STATIC_RECORD).op(G0::POPJMP);
    c.label("walk").op(G0::NOP).op(G0::SETSTATE, 0).op(G0::PUSHK2, 9).op(G0::NCALLST, STATIC_RECORD).op(G0::POPJMP);
    c.label("run").op(G0::NOP).op(G0::SETSTATE, 1).op(G0::POPJMP);
    c.label("nowhere").op(G0::NOP).op(G0::SETSTATE, 7).op(G0::POPJMP);
    tXscClass cls = Managed("Stately", 16, CORE_TEST);
    cls.table = {Own(c.at("init"))};
    cls.hooks = {kNoHook, kNoHook, kNoHook, Own(c.at("end"))};
    tXscState walk("Walk"), run("Run");
    walk.table = cls.table;
    walk.hooks = {kNoHook, kNoHook, Own(c.at("begin"))};
    run.table = cls.table;
    cls.states = {walk, run};
    m.classes = {cls};
    LoadModule(m);
    ASSERT_EQ(Manager().CreateInstance("Stately", 0, nullptr), 0);
    cObjRecord* record = Manager().GetObjectA(0);
    cState* own = OwnState();

    ASSERT_EQ(RunOn(0, c.at("walk"), 0), 1);
    EXPECT_EQ(g_vmRecord, (std::vector<int>{3, 4, 9}));
    EXPECT_EQ(record->m_nCurState, 0);
    EXPECT_EQ(record->m_pState->Memory().Word(1), ScriptTableId(0, 0));
    EXPECT_TRUE(Idle(own));
    // Already in that state: neither hook runs.
    ASSERT_EQ(RunOn(0, c.at("walk"), 0), 1);
    EXPECT_EQ(g_vmRecord, (std::vector<int>{3, 4, 9, 9}));
    // A latent wait blocks the change.
    record->ResolveObject()->Pause(5.0f);
    ASSERT_EQ(RunOn(0, c.at("run"), 0), 1);
    EXPECT_EQ(record->m_nCurState, 0);
    record->ResolveObject()->LatentKill();
    ASSERT_EQ(RunOn(0, c.at("run"), 0), 1);
    EXPECT_EQ(record->m_nCurState, 1);
    EXPECT_EQ(g_vmRecord.size(), 4u);   // Walk has no End, Run no Begin: the native ones ran
    // A state the class does not have fails the call.
    const int top = record->m_pState->Memory().GetTop();
    EXPECT_TRUE(RaisesEngineError([&] { RunOn(0, c.at("nowhere"), 0); }));
    EXPECT_TRUE(Idle(own));
    EXPECT_EQ(record->m_pState->Memory().GetTop(), top);
    EXPECT_EQ(record->m_pState->CallStack().GetTop(), -1);
}

TEST_F(ScriptCalls, NativeFieldsThroughViewsAndReferences)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_BASE).op(G0::POPJMP);
    c.label("member").op(G4::LDMF, 1).op(G0::JMP, "end");
    c.label("embed").op(G0::PUSHK2, 0).op(G0::NEWNL, CORE_BASE).op(G0::JMP, "end");
    c.label("embedded").op(G4::ADRL, 0).op(G4::LDAF, 1).op(G0::JMP, "end");
    c.label("manage").op(G0::PUSHK2, 0).op(G0::NEWCL, CORE_BASE).op(G0::JMP, "end");
    c.label("managed").op(G4::LDODL, 0).op(G4::ADRO, 0).op(G4::LDAF, 1).op(G0::JMP, "end");
    c.label("end").op(G0::NOP);
    tXscClass aging = Managed("Aging", 12, CORE_BASE);
    aging.table = {Own(c.at("init"))};
    m.classes = {aging};
    LoadModule(m);

    // LDMF 1 in a script class derived from cBaseClass: m_lifeTime.
    ASSERT_EQ(Manager().CreateInstance("Aging", 0, nullptr), 0);
    cObjRecord* record = Manager().GetObjectA(0);
    record->ResolveObject()->View()->m_lifeTime = 2.5f;
    ASSERT_EQ(RunIn(record->m_pState, c.at("member")), 1);
    EXPECT_EQ(record->m_pState->Memory().Peek(0), FloatBits(2.5f));

    // An embedded native variable (NEWNL): the slot holds its handle.
    for (int i = 0; i < 3; ++i)
        D().Push(0);
    ASSERT_EQ(m_vm->ExecuteFrom(c.at("embed")), 1);
    cBaseClass* embedded = ScriptSpace::Get().Handles().Lookup(D().Word(0));
    ASSERT_NE(embedded, nullptr);
    ASSERT_EQ(OwnState()->GC()->GetCount(), 1);
    EXPECT_EQ((*OwnState()->GC())[0].m_pObject, embedded);
    EXPECT_EQ((*OwnState()->GC())[0].m_nKind, SCR_GC_OBJECT);
    embedded->View()->m_lifeTime = 3.5f;
    ASSERT_EQ(m_vm->ExecuteFrom(c.at("embedded")), 1);
    EXPECT_EQ(D().Peek(0), FloatBits(3.5f));
    D().SetTop(2);

    // A managed native object (NEWCL) through its reference.
    ASSERT_EQ(m_vm->ExecuteFrom(c.at("manage")), 1);
    const int id = int(D().Word(2));
    cObjRecord* managed = Manager().GetObjectA(id);
    ASSERT_NE(managed, nullptr);
    EXPECT_EQ(D().Word(0), managed->m_nMemStart);
    EXPECT_EQ(managed->m_pState->Memory().Word(0), managed->m_pObject->GetHandle());
    EXPECT_EQ(managed->m_pState->Memory().Word(4), uint32_t(id));
    EXPECT_EQ(managed->m_pObject->GetObjID(), id);
    managed->m_pObject->View()->m_lifeTime = 4.5f;
    ASSERT_EQ(m_vm->ExecuteFrom(c.at("managed")), 1);
    EXPECT_EQ(D().Peek(0), FloatBits(4.5f));
}

TEST_F(ScriptCalls, LoadFamiliesAndAddresses)
{
    g_vmCell = -8;
    struct tCase
    {
        const char* what;
        std::vector<std::pair<tScrOp, uint32_t>> code;
        std::vector<uint32_t> pushed;   // what the run leaves above the prepared words
    };
    // Prepared words: D[0] = -3, D[1] = bits(-3.7), D[2] = address of D[4],
    // D[3] = 0 (a null reference's word 0), D[4..6] = 1, 2, 3.
    const uint32_t m37 = FloatBits(-3.7f);
    const tCase cases[] = {
        {"LDLFI", {{G4::LDLFI, 0}}, {FloatBits(-3.0f)}},
        {"LDLIF", {{G4::LDLIF, 1}}, {uint32_t(-3)}},
        {"LDL2F", {{G4::LDL2F, 1}}, {m37}},
        {"LDLV3", {{G4::LDLV3, 4}}, {1, 2, 3}},
        {"LDPLV3", {{G4::LDPLV3, 2}}, {1, 2, 3}},
        {"LDPLV2", {{G4::LDPLV2, 2}}, {1, 2}},
        {"empty slots", {{tScrOp{4, 35}, 0}, {tScrOp{4, 36}, 0}, {tScrOp{4, 53}, 0}, {tScrOp{4, 56}, 0}}, {}},
        {"ADRO2 0", {{G4::ADRL, 4}, {G4::ADRO2, 0}, {G4::LDLW, 2}}, {0, 0}},
        {"LDA2I / LDOI", {{G4::ADRL, 4}, {G4::LDA2I, 2}, {G4::ADRL, 4}, {G4::LDOI, 1}}, {3, 2}},
        {"LDPPI / ADROP", {{G4::ADRL, 2}, {G4::LDPPI, 1}, {G4::ADRL, 2}, {G4::ADROP, 2}, {G4::LDA2I, 0}}, {2, 3}},
        {"LDSTI / LDSTS / ADRST", {{G4::LDSTI, VAR_CELL}, {G4::LDSTS, VAR_CELL}, {G4::ADRST, VAR_CELL}},
         {uint32_t(-8), uint32_t(-8), g_vmCell.Addr()}},
        {"LDSTFI", {{G4::LDSTFI, VAR_CELL}}, {FloatBits(-8.0f)}},
        {"LDMW / LDLW", {{G4::LDMW, 0}, {G4::LDLW, 0}}, {uint32_t(-3), uint32_t(-3)}},
        // The null reference (word 0 is 0) names no object words, whatever the operand.
        {"ADROD / LDODL of the null reference", {{G4::LDLW, 3}, {G4::ADROD, 2}, {G4::LDODL, 3}}, {0, 0}},
    };
    for (const tCase& t : cases)
    {
        m_vm->UnloadAll();
        cXscCode c;
        for (const auto& op : t.code)
            c.op(op.first, op.second);
        cXscModule m;
        m.code = c;
        LoadModule(m);
        for (uint32_t w : {uint32_t(-3), m37, D().AddrOf(4), 0u, 1u, 2u, 3u})
            D().Push(w);
        std::vector<uint32_t> pushed = t.pushed;
        // ADRO2 0 pushes its address back: the address of D[4].
        if (std::string(t.what) == "ADRO2 0")
            pushed = {D().AddrOf(4), D().AddrOf(4)};
        ASSERT_EQ(m_vm->ExecuteFrom(4), 1) << t.what;
        ASSERT_EQ(D().GetTop(), 6 + int(pushed.size())) << t.what;
        for (size_t i = 0; i < pushed.size(); ++i)
            EXPECT_EQ(D().Word(7 + int(i)), pushed[i]) << t.what << " " << i;
    }
}

TEST_F(ScriptCalls, CreateInstanceConstructsThroughTheMachine)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::NEWSM, 3).op(G0::POPJMP);
    c.label("child").op(G0::NOP).op(G0::CALLINIT, 0).op(G0::PUSHK2, 7).op(G0::NCALLST, STATIC_RECORD).op(G0::POPJMP);
    c.label("broken").op(G0::NOP).op(G0::CALLG2, uint32_t(-1)).op(G0::POPJMP);
    c.label("waits").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::PUSHK2, FloatBits(1.0f));
    c.op(G0::PUSHK2, CORE_BASE).op(G6::NATIVE, BaseFunction("Pause")).op(G0::POPJMP);
    c.label("run").op(G0::NOP).op(G0::POPJMP);
    tXscClass built = Managed("Built", 16, CORE_TEST);
    built.table = {Own(c.at("init")), Own(c.at("run"))};
    built.functions = {tXscFunction("Run", 1)};
    built.variables = {tXscVariable("m_x", 20)};
    tXscClass child("Child", "Built");
    child.flags = cScrClass::FLAG_MANAGED;
    child.objSize = 24;
    child.baseKind = 2;
    child.table = {Own(c.at("child")), Own(c.at("run"))};
    tXscClass broken = Managed("Broken", 16, CORE_TEST);
    broken.table = {Own(c.at("broken"))};
    tXscClass waits = Managed("Waits", 16, CORE_TEST);
    waits.table = {Own(c.at("waits"))};
    m.classes = {built, child, broken, waits};
    LoadModule(m);
    cState* own = OwnState();

    const int index = Manager().CreateInstance("Child", 1, nullptr);
    ASSERT_EQ(index, 0);
    EXPECT_TRUE(Idle(own));
    EXPECT_EQ(g_vmRecord, std::vector<int>{7});   // the child's initialiser after its base's
    cObjRecord* record = Manager().GetObjectA(index);
    EXPECT_EQ(record->m_pState->m_nIP, int(SCR_IP_NONE));
    cBaseClass* object = record->ResolveObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetObjID(), index);
    EXPECT_EQ(object->GetClassID(), 1);
    EXPECT_EQ(Text(record->m_pState->Memory().Word(3)), " ");
    EXPECT_EQ(Manager().IsBasedOn(index, "Built"), 1);
    EXPECT_EQ(Manager().IsBasedOn(index, "Child"), 1);
    EXPECT_EQ(Manager().IsBasedOn(index, "Waits"), 0);

    // A constructor that fails leaves no object and the machine as it was.
    EXPECT_TRUE(RaisesEngineError([&] { Manager().CreateInstance("Broken", 0, nullptr); }));
    EXPECT_EQ(Manager().GetObjectA(1), nullptr);
    EXPECT_TRUE(Idle(own));
    // One that waits in a latent call is refused.
    EXPECT_EQ(Manager().CreateInstance("Waits", 0, nullptr), -1);
    EXPECT_EQ(Manager().GetObjectA(1), nullptr);
    EXPECT_TRUE(Idle(own));
    EXPECT_EQ(Manager().CreateInstance("Built", 0, nullptr), 1);   // the freed index again
}

TEST_F(ScriptCalls, FunctionAndVariableHandles)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("run").op(G0::NOP).op(G0::POPJMP);
    c.label("childrun").op(G0::NOP).op(G0::POPJMP);
    tXscClass built = Managed("Built", 24, CORE_TEST);
    tXscFunction run("Run", 1);
    run.ret = SCR_TYPE_INT;
    run.params = {SCR_TYPE_FLOAT};
    run.argSize = 8;
    built.functions = {run};
    built.variables = {tXscVariable("m_x", 20)};
    built.table = {Own(c.at("run")), Own(c.at("run"))};
    tXscClass child("Child", "Built");
    child.baseKind = 2;
    child.table = {Own(c.at("run")), Own(c.at("childrun"))};
    m.classes = {built, child};
    LoadModule(m);
    const int childClass = m_vm->GetClassID("Child");

    // A script function of the base: the child's own table slot.
    cFncHandle* handle = m_vm->GetFncHandle(childClass, "Run");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->m_nEntry, c.at("childrun"));
    EXPECT_EQ(handle->m_nNative, 0);
    EXPECT_EQ(handle->m_nParams, 1);
    EXPECT_EQ(handle->m_nFrame, 8);
    EXPECT_EQ(handle->m_nRetType, uint32_t(SCR_TYPE_INT));
    EXPECT_EQ(handle->m_nClass, childClass);
    EXPECT_STREQ(handle->m_szName, "Run");
    EXPECT_EQ(handle->m_nKey, cStrHash::GetKey("Run", 4));
    handle->Destroy();
    // Native functions of the native bases, cBaseClass's last.
    struct tNative
    {
        const char* name;
        const cExportInf* table;
    };
    for (const tNative& n : {tNative{"Half", cTestBase::m_replicator.m_pExportInf},
                             tNative{"Pause", cBaseClass::m_replicator.m_pExportInf}})
    {
        handle = m_vm->GetFncHandle(childClass, n.name);
        ASSERT_NE(handle, nullptr) << n.name;
        EXPECT_EQ(handle->m_nNative, 1);
        EXPECT_EQ(handle->m_pKey, (*n.table->m_pFunctions)[const_cast<cExportInf*>(n.table)->SearchFnc(n.name)]);
        EXPECT_EQ(handle->m_szName, nullptr);
        handle->Destroy();
    }
    EXPECT_EQ(m_vm->GetFncHandle(childClass, "Nope"), nullptr);
    EXPECT_EQ(m_vm->GetFncHandle(99, "Run"), nullptr);
    EXPECT_EQ(m_vm->GetFncHandle(childClass, nullptr), nullptr);

    struct tVar
    {
        const char* name;
        int offset;
        int native;
    };
    for (const tVar& v : {tVar{"m_x", 20, 0}, tVar{"m_nScore", 40, 1}, tVar{"m_lifeTime", 4, 1}})
    {
        tVarHandle* var = m_vm->GetVarHandle(childClass, v.name);
        ASSERT_NE(var, nullptr) << v.name;
        EXPECT_EQ(var->m_nOffset, v.offset) << v.name;
        EXPECT_EQ(var->m_nNative, v.native) << v.name;
        sdelete(var);
    }
    EXPECT_EQ(m_vm->GetVarHandle(childClass, "m_y"), nullptr);
    EXPECT_EQ(m_vm->GetVarHandle(-1, "m_x"), nullptr);
}
