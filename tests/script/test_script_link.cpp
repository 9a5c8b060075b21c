// The link pass: inherited table entries across modules, states taking
// their base's entries, base hooks by name, missing symbols.
#include "script/script_tables.h"
#include "test_script_load.h"

using ScriptLink = cLoadTest;

namespace {

// {address, frame, link} of an entry, for comparisons.
std::vector<int32_t> Addresses(const tScrTableEntry* table, int count)
{
    std::vector<int32_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(table[i].m_nAddress);
    return out;
}

const tXscEntry kScriptHook{-1, 1, -1};    // a script hook, bound by name
const tXscEntry kNativeHook{-3, 0, 0};     // the engine's own function

}   // namespace

// C extends B extends A, one class per module, written in the order C, A, B.
TEST_F(ScriptLink, ChainOfThreeModulesFillsEveryInheritedEntry)
{
    cXscModule c;   // positions 4 .. 8 after the head
    c.code.label("init").op(G0::RET).label("update").op(G0::RET).label("idle").op(G0::RET);
    c.code.label("idle_update").op(G0::RET).label("run").op(G0::RET);
    tXscClass cc("C", "B");
    cc.baseKind = 2;
    cc.functions = {tXscFunction("Update", 3)};
    cc.table = {Own(4), Inherited(-2), Inherited(-2), Own(5)};
    cc.hooks = {kScriptHook, kScriptHook, kNativeHook};   // Update, Draw (C has none), Begin
    tXscState idle("Idle");
    idle.functions = {tXscFunction("Update", 3)};
    idle.table = {Own(6), Inherited(-2), Inherited(-2), Own(7)};
    idle.hooks = {kScriptHook, kScriptHook};
    tXscState run("Run");   // B has no such state: its entries come from B's own table
    run.table = {Own(8), Inherited(-2), Inherited(-2)};
    cc.states = {idle, run};
    c.classes = {cc};
    c.links = {tXscLink(-2, "B")};

    cXscModule a(false);   // positions 9 .. 11
    a.code.op(G0::RET).op(G0::RET).op(G0::RET);
    tXscClass ca("A");
    ca.table = {Own(0), Own(1), Own(2)};
    a.classes = {ca};

    cXscModule b(false);   // positions 12 .. 14
    b.code.op(G0::RET).op(G0::RET).op(G0::RET);
    tXscClass cb("B", "A");
    cb.baseKind = 2;
    cb.table = {Own(0), Own(1), Inherited(-3)};
    tXscState bIdle("Idle");   // A has no states: from A's table
    bIdle.table = {Own(2), Inherited(-3), Inherited(-3)};
    cb.states = {bIdle};
    b.classes = {cb};
    b.links = {tXscLink(-3, "A")};

    ASSERT_EQ(Load(c.Bytes() + a.Bytes() + b.Bytes()), 1) << LogText();
    const cScrClass* C = Class("C");
    const cScrClass* B = Class("B");
    ASSERT_TRUE(C && B);
    EXPECT_EQ(Addresses(B->m_pTable, 3), (std::vector<int32_t>{12, 13, 11}));
    EXPECT_EQ(Addresses((*B->m_pStates)[0]->m_pTable, 3), (std::vector<int32_t>{14, 10, 11}));
    EXPECT_EQ(Addresses(C->m_pTable, 4), (std::vector<int32_t>{4, 13, 11, 5}));
    const cStaClass* cIdle = (*C->m_pStates)[0];
    const cStaClass* cRun = (*C->m_pStates)[1];
    EXPECT_EQ(Addresses(cIdle->m_pTable, 4), (std::vector<int32_t>{6, 10, 11, 7}));   // from B's Idle
    EXPECT_EQ(Addresses(cRun->m_pTable, 3), (std::vector<int32_t>{8, 13, 11}));       // from B's table

    // Hooks: the class's and the state's own Update; Draw is missing in
    // both; the native hook stays the engine's.
    EXPECT_EQ(Addresses(C->m_pHooks, 3), (std::vector<int32_t>{5, -1, -3}));
    EXPECT_EQ(Addresses(cIdle->m_pHooks, 2), (std::vector<int32_t>{7, -1}));
    EXPECT_EQ(CountOf(LogText(), "Unable to link with symbol: C::Draw\n"), 1);
    EXPECT_EQ(CountOf(LogText(), "Unable to link with symbol: C::Idle::Draw\n"), 1);
    EXPECT_EQ(CountOf(LogText(), "Unable to link with symbol: B\n"), 0);

    int native = 0;
    EXPECT_EQ(m_vm->IsBasedOn(m_vm->GetClassID("C"), "A", &native), 1);
    EXPECT_EQ(m_vm->IsBasedOn(m_vm->GetClassID("C"), "Z", &native), 0);
    EXPECT_EQ(native, -1);
}

TEST_F(ScriptLink, MissingSymbolsAreLoggedAndLinkingEnds)
{
    // F's entry comes from a base that is not loaded, E's from F: E copies
    // an address that can never resolve, which must not keep the passes
    // going. G's base names itself; a call names a function nobody has.
    cXscModule m;
    m.code.op(G0::RET).op(G0::PUSHK, uint32_t(-5)).op(G0::CALLG2, uint32_t(-6));
    tXscClass f("F", "Missing"), e("E", "F"), g("G", "G");
    f.table = {Own(4), Inherited(-7)};
    e.table = {Own(4), Inherited(-8)};
    g.table = {Own(4), Inherited(-9)};
    m.classes = {f, e, g};
    m.links = {tXscLink(-7, "Missing"), tXscLink(-8, "F"), tXscLink(-9, "G"), tXscLink(-5, "Nothing"),
               tXscLink(-6, "Nowhere")};
    ASSERT_EQ(Load(m.Bytes()), 1) << LogText();
    EXPECT_EQ(Class("F")->m_pTable[1].m_nAddress, -1);
    EXPECT_EQ(Class("E")->m_pTable[1].m_nAddress, -1);
    EXPECT_EQ(Class("G")->m_pTable[1].m_nAddress, -1);
    EXPECT_EQ(int32_t(Code(5).m_nOperand), -5);   // left open: checked where it is used
    EXPECT_EQ(int32_t(Code(6).m_nOperand), -6);
    EXPECT_GE(CountOf(LogText(), "Unable to link with symbol: Missing\n"), 2);
    EXPECT_GE(CountOf(LogText(), "Unable to link with symbol: Nowhere\n"), 2);
    int native = 0;
    EXPECT_EQ(m_vm->IsBasedOn(m_vm->GetClassID("G"), "A", &native), 0);   // a base that loops
}
