// Compiled code is outside input: forged positions, classes, tables,
// handles and addresses, runaway recursion and objects that are gone fail
// the script call in an orderly way, with the machine as the entry point
// found it; a fixed-seed mutation run over assembled programs holds the
// same under the instruction budget.
#include <random>

#include "script_programs.h"
#include "test_script_vm.h"

using ScriptSafety = cVMTest;

namespace {

tXscFunction Global(const std::string& name, int position, int argWords = 0)
{
    tXscFunction f(name, position);
    f.argSize = argWords * 4;
    return f;
}

}   // namespace

TEST_F(ScriptSafety, BrokenCodeFailsTheCallAndLeavesTheMachineAsItWas)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("forged").op(G0::NOP).op(G0::PUSHK2, 0x7FFFFFF0u).op(G0::VTOC).op(G0::RET, 0);
    c.label("class").op(G0::NOP).op(G0::ENTER).op(G0::PUSHK2, 9999).op(G0::CALLC, 0);
    c.label("table").op(G0::NOP).op(G0::ENTER).op(G0::CALLT, 0);
    c.label("unwritten").op(G0::NOP).op(G4::LDPLI, 1);
    c.label("deep").op(G0::NOP).op(G0::ENTER).op(G0::FRAME, 0).op(G0::PUSHRET).op(G0::CALLG, "deep");
    c.op(G0::LEAVE).op(G0::POPJMP);
    c.label("xcall").op(G0::NOP).op(G0::ENTER).op(G0::PUSHK2, 0).op(G0::XCALL, 1).op(G0::XRETV, 0).op(G0::LEAVE);
    c.op(G0::POPJMP);
    c.label("ldod").op(G0::NOP).op(G4::LDODM, 0).op(G0::POPJMP);
    c.label("ldodl").op(G4::LDODL, 0).op(G0::JMP, "end");
    c.label("head").op(G0::NOP).op(G0::JMP, 3);   // SRET: no state of this call to return to
    c.label("unlinked").op(G0::NOP).op(G0::CALLG2, uint32_t(-3));
    c.label("constant").op(G0::NOP).op(G4::LDSTI, VAR_TEST_INT);
    // OWNS of a word past the frame's top, and of one whose offset wraps
    // round to the caller's word below the frame.
    c.label("ownsabove").op(G0::NOP).op(G0::OWNS, 40).op(G0::RET, 0);
    c.label("ownsbelow").op(G0::NOP).op(G0::OWNS, 0x3FFFFFFFu).op(G0::RET, 0);
    // COPYS over a word in the heap that starts no block.
    c.label("copysforged").op(G0::NOP).op(G0::PUSHK2, SCRIPT_HEAP_LOW + 8).op(G0::COPYS).op(G0::RET, 0);
    // SPRINTF by address: the destination word's address is null, past the
    // arena, outside the memory, or not a word's; the count is out of range.
    for (const auto& [name, address] : {std::pair{"sprintfnull", 0u}, std::pair{"sprintftop", 0xFFFFFFFFu},
                                        std::pair{"sprintfoutside", uint32_t(SCRIPT_ARENA_TOP)},
                                        std::pair{"sprintfunaligned", uint32_t(SCRIPT_HEAP_LOW + 2)}})
    {
        c.label(name).op(G0::NOP).op(G0::PUSHK2, address).op(G0::PUSHSTR, 0).op(G0::PUSHK2, 1);
        c.op(G0::SPRINTF, SCR_SPRINTF_BY_ADDRESS | 3).op(G0::RET, 0);
    }
    c.label("sprintfcount").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::SPRINTF, SCR_SPRINTF_BY_ADDRESS | 0xFEFFu);
    c.op(G0::RET, 0);
    c.label("nested").op(G0::NOP).op(G0::ENTER).op(G0::PUSHK2, 0).op(G0::NEWOL, 1).op(G0::POPJMP);
    c.label("badinit").op(G0::NOP).op(G0::PUSHK2, 9999).op(G0::CALLC, 0);
    c.label("create").op(G0::PUSHK2, 0).op(G0::NEWOL, 0).op(G0::JMP, "end");
    c.label("init").op(G0::NOP).op(G0::POPJMP);
    c.label("fn").op(G0::NOP).op(G0::RET, 0);
    // An End hook whose state change runs the End hook again (its marks
    // dropped, so the object's stacks never fill): nesting is what stops it.
    c.label("loopend").op(G0::NOP).op(G0::CDROP).op(G0::CDROP).op(G0::CDROP).op(G0::CDROP).op(G0::SETSTATE, 0);
    c.op(G0::POPJMP);
    c.label("loopinit").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::POPJMP);
    c.label("copysempty").op(G0::COPYS).op(G0::JMP, "end");
    c.label("end").op(G0::PUSHK2, 1);
    tXscClass target("Target");
    target.flags = cScrClass::FLAG_MANAGED;
    target.objSize = 20;
    target.table = {Own(c.at("init")), Own(c.at("fn"))};
    tXscClass bad("Bad");
    bad.flags = cScrClass::FLAG_MANAGED;
    bad.objSize = 20;
    bad.table = {Own(c.at("badinit"))};
    tXscClass loops("Loops");
    loops.flags = cScrClass::FLAG_MANAGED;
    loops.objSize = 20;
    loops.table = {Own(c.at("loopinit"))};
    loops.hooks = {tXscEntry{-1, 0, 0}, tXscEntry{-1, 0, 0}, tXscEntry{-1, 0, 0}, Own(c.at("loopend"))};
    tXscState walk("Walk");
    walk.table = loops.table;
    loops.states = {walk};
    m.classes = {target, bad, loops};
    const char* failing[] = {"forged", "class", "table", "unwritten", "deep", "xcall", "ldod", "head", "unlinked",
                             "constant", "nested", "ownsabove", "ownsbelow", "copysforged", "sprintfnull",
                             "sprintftop", "sprintfoutside", "sprintfunaligned", "sprintfcount"};
    for (const char* name : failing)
        m.globals.push_back(Global(name, c.at(name), 2));
    m.strings = {"%d"};
    LoadModule(m);
    cState* own = OwnState();
    // COPYS with nothing on the stack.
    ASSERT_EQ(D().GetTop(), -1);
    EXPECT_TRUE(RaisesEngineError([&] { m_vm->ExecuteFrom(c.at("copysempty")); }));
    EXPECT_NE(LogText().find("COPYS: the stack is empty"), std::string::npos);
    EXPECT_EQ(D().GetTop(), -1);
    // The reference at the machine state's base: to object 0, removed below;
    // word 1 a table id that names no table.
    for (int i = 0; i < 3; ++i)
        D().Push(0);
    ASSERT_EQ(m_vm->ExecuteFrom(c.at("create")), 1);
    ASSERT_EQ(Manager().RemoveObject(0), 1);
    const uint32_t forgedTable = ScriptTableId(0, 5);
    D().SetWord(1, forgedTable);
    const int memoryTop = D().GetTop(), stackTop = C().GetTop(), records = own->GC()->GetCount();
    const uint32_t fp = own->m_nFP;
    const uint32_t live = ScriptSpace::Get().Heap().LiveBlocks();

    // LDODL of the reference at the frame's start, to the removed object.
    EXPECT_TRUE(RaisesEngineError([&] { m_vm->ExecuteFrom(c.at("ldodl")); }));
    EXPECT_NE(LogText().find("LDOD: no script object 0"), std::string::npos);
    EXPECT_EQ(D().GetTop(), memoryTop);
    for (const char* name : failing)
    {
        EXPECT_TRUE(RaisesEngineError([&] { m_vm->Execute(name); })) << name;
        EXPECT_TRUE(Idle(own)) << name;
        EXPECT_EQ(D().GetTop(), memoryTop) << name;
        EXPECT_EQ(C().GetTop(), stackTop) << name;
        EXPECT_EQ(own->m_nFP, fp) << name;
        EXPECT_EQ(own->GC()->GetCount(), records) << name;
        EXPECT_EQ(D().Word(1), forgedTable) << name;
        EXPECT_EQ(ScriptSpace::Get().Heap().LiveBlocks(), live) << name;
        cDebugSystem::EnableMsgStorage(0);
    }
    // The same through an object's entry: its state as before the call.
    const int object = Manager().CreateInstance("Target", 0, nullptr);
    ASSERT_GE(object, 0);
    cState* state = Manager().GetObjectA(object)->m_pState;
    const int objectTop = state->Memory().GetTop();
    EXPECT_TRUE(RaisesEngineError([&] { RunOn(object, c.at("forged"), 2, {1, 2}); }));
    EXPECT_TRUE(Idle(own));
    EXPECT_EQ(state->Memory().GetTop(), objectTop);
    EXPECT_EQ(state->CallStack().GetTop(), -1);
    const int loopy = Manager().CreateInstance("Loops", 0, nullptr);
    ASSERT_GE(loopy, 0);
    state = Manager().GetObjectA(loopy)->m_pState;
    const int loopyTop = state->Memory().GetTop();
    EXPECT_TRUE(RaisesEngineError([&] { RunOn(loopy, c.at("loopend") + 5, 0); }));
    EXPECT_NE(LogText().find("Script calls nested more than 128 deep"), std::string::npos);
    EXPECT_TRUE(Idle(own));
    EXPECT_EQ(state->Memory().GetTop(), loopyTop);
    EXPECT_EQ(state->CallStack().GetTop(), -1);
    EXPECT_EQ(Manager().GetObjectA(loopy)->m_nCurState, -1);
    // The machine still runs.
    EXPECT_EQ(m_vm->ExecuteFrom(c.at("end")), 1);
    EXPECT_EQ(D().Peek(0), 1u);
}

// Fixed-seed mutations of the code of assembled programs: every record's
// operand, group or operation may change. A program that loads runs each of
// its global functions and constructs each class under the instruction
// budget; whatever happens, the call returns or fails with the machine idle
// and the heap sound.
TEST_F(ScriptSafety, MutatedCodeRunsOrFailsCleanly)
{
    std::vector<cXscModule> seeds;
    {
        cXscModule m;
        cXscCode& c = m.code;
        c.label("calls").op(G0::NOP).op(G0::PUSHK2, 7).op(G0::PUSHK2, 8).op(G0::PUSHK2, 1);
        c.op(G0::PUSHK2, FloatBits(2.5f)).op(G0::PUSHK2, CORE_TEST).op(G0::NCALLS, FN_MIX).op(G0::DROP);
        c.op(G0::PUSHSTR, 0).op(G4::LDLW, 0).op(G0::PUSHK2, CORE_TEST).op(G0::NCALL, FN_ECHO);
        c.op(G0::PUSHK2, 21).op(G0::NCALLST, STATIC_TWICE).op(G0::PUSHSTR, 1).op(G0::PUSHK2, 3);
        c.op(G0::TRACE, 2).op(G4::ADRL, 1).op(G4::LDA2I, 0).op(G4::LDSTI, VAR_CELL).op(G0::POPJMP);
        c.label("objects").op(G0::NOP).op(G0::ENTER).op(G0::PUSHK2, 0).op(G0::NEWOL, 0).op(G0::PUSHOF);
        c.op(G0::SETOFL, 0).op(G0::ENTER).op(G0::PUSHK2, 5).op(G0::PUSHK2, 1).op(G0::XCALL, 1).op(G0::XRETV, 1);
        c.op(G0::LEAVE).op(G0::POPOF).op(G4::LDODL, 0).op(G4::ADRO2, 1).op(G0::PUSHK2, 0).op(G0::REFSET);
        c.op(G0::NEWSL, 3).op(G0::BLKIN).op(G0::PUSHK2, 4).op(G0::NEWNL, CORE_BASE).op(G0::BLKOUT);
        c.op(G0::LEAVE).op(G0::POPJMP);
        c.label("loop").op(G0::NOP).op(G0::BLKIN).op(G0::PUSHK2, 1).op(G0::JZ, "done").op(G0::CALLINIT, 0);
        c.op(G0::JMP, "loop").label("done").op(G0::BLKIN).op(G4::LDLI, 0).op(G0::RETV, 1);
        c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::NEWSM, 5).op(G0::POPJMP);
        c.label("give").op(G0::NOP).op(G0::BLKIN).op(G4::LDLI, 0).op(G0::PUSHK2, FloatBits(0.5f));
        c.op(G0::PUSHK2, CORE_BASE).op(G6::NATIVE, BaseFunction("Pause")).op(G0::SETSTATE, 0).op(G0::RETV, 0);
        c.label("begin").op(G0::NOP).op(G0::PUSHK2, 4).op(G0::NCALLST, STATIC_RECORD).op(G0::POPJMP);
        tXscClass worker = Managed("Worker", 32, CORE_TEST);
        worker.table = {Own(c.at("init")), Own(c.at("give"))};
        worker.hooks = {tXscEntry{-1, 0, 0}, tXscEntry{-1, 0, 0}, Own(c.at("begin"))};
        tXscState walk("Walk");
        walk.table = worker.table;
        walk.hooks = worker.hooks;
        worker.states = {walk};
        m.classes = {worker};
        for (const char* name : {"calls", "objects", "loop"})
            m.globals.push_back(Global(name, c.at(name), 6));
        m.strings = {"text", "trace %d"};
        seeds.push_back(m);
    }
    {
        // Every value group: arithmetic, comparisons, assignments (strings,
        // blocks, compound and division forms) and the built-in functions.
        cXscModule m;
        cXscCode& c = m.code;
        ScrValueProgram(c, "values");
        m.globals.push_back(Global("values", c.at("values"), 6));
        m.strings = {"ab", "Caps"};
        seeds.push_back(m);
    }
    std::mt19937 random(36);
    const uint32_t edges[] = {0, 1, 2, 3, 5, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFCFCFCFC, 0x10000000, 0x30000000,
                              0x40000000, 128, 200};
    int loaded = 0, raised = 0, returned = 0;
    for (int run = 0; run < 1500; ++run)
    {
        cXscModule m = seeds[random() % seeds.size()];
        std::vector<_tScrCod> code = m.code.Code();
        for (int n = 1 + int(random() % 3); n > 0; --n)
        {
            _tScrCod& record = code[4 + random() % (code.size() - 4)];
            switch (random() % 4)
            {
            case 0: record.m_nOperand = edges[random() % std::size(edges)]; break;
            case 1: record.m_nOperand = random() % 16; break;
            case 2: record.m_nOp = uint8_t(random() % (ScrOpHandlers(record.m_nGroup) + 2)); break;
            default: record.m_nGroup = uint8_t(random() % 8); break;
            }
        }
        m.code = cXscCode(false);
        for (const _tScrCod& record : code)
            m.code.raw(record.m_nGroup, record.m_nOp, record.m_nOperand);
        m.imports = Imports();
        if (Load(m.Bytes()) != 1)
            continue;
        ++loaded;
        cState* own = OwnState();
        for (int i = 0; i < 8; ++i)
            D().Push(0);
        const int names = m_vm->GetNrGlFncs();
        for (int f = 0; f <= names + m_vm->GetNrClasses(); ++f)
        {
            cVMachine::SetInstructionBudget(20000);
            try
            {
                if (f < names)
                    m_vm->Execute(f, 1, 2);
                else if (f - names < m_vm->GetNrClasses())
                    Manager().CreateInstance(f - names, 1, 0, nullptr);
                ++returned;
            }
            catch (cBackTraceException&)
            {
                ++raised;
            }
            cDebugSystem::EnableMsgStorage(0);
            ASSERT_TRUE(Idle(own)) << run << " " << f;
        }
        cVMachine::SetInstructionBudget(0);
        for (int i = 0; i < Manager().GetObjectCount(); ++i)
            Manager().RemoveObject(i);
        m_vm->UnloadAll();
        ASSERT_EQ(ScriptSpace::Get().CheckHeap(), 1) << run;
    }
    EXPECT_GT(loaded, 300);
    EXPECT_GT(raised, 0);
    EXPECT_GT(returned, 0);
}

// A script instance's native part lives in its state's records; when a
// script releases it, the record forgets it instead of keeping a pointer.
TEST_F(ScriptSafety, ANativePartReleasedByItsScriptIsForgotten)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::POPJMP);
    c.label("release").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::VTOC).op(G0::PUSHK2, 0xFFFFFFFFu).op(G0::VTOC);
    c.op(G0::BLKOUT).op(G0::SETSTATE, 0).op(G0::POPJMP);
    tXscClass cls = Managed("Fragile", 16, CORE_TEST);
    cls.table = {Own(c.at("init"))};
    tXscState walk("Walk");
    walk.table = cls.table;
    cls.states = {walk};
    m.classes = {cls};
    LoadModule(m);
    const int index = Manager().CreateInstance("Fragile", 0, nullptr);
    ASSERT_GE(index, 0);
    cObjRecord* record = Manager().GetObjectA(index);
    cBaseClass* object = record->ResolveObject();
    ASSERT_NE(object, nullptr);
    object->SetClassID(-5);
    // BLKOUT with the marks the script made: every record from 0 released,
    // the native part with them; the state change after it finds no object.
    ASSERT_EQ(RunOn(index, c.at("release"), 0), 1);
    EXPECT_EQ(record->Object(), nullptr);
    EXPECT_EQ(record->ResolveObject(), nullptr);
    EXPECT_EQ(record->m_nCurState, 0);
    uint32_t words[3] = {1, 2, 3};
    D().Push(words[0]);
    D().Push(words[1]);
    D().Push(words[2]);
    ScrRef ref(D().AddrOf(0));
    cClassManager::GetInstance(index, &ref, 5);
    EXPECT_EQ(ref.Word(2), 0xFFFFFFFFu);
}
