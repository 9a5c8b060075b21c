// Per-frame driving and hook dispatch: a script class derived from the
// native test class whose Update hook waits 1.5 s once its object is 2 s
// old, with state hooks and a function the state overrides.
#include <gtest/gtest.h>

#include <vector>

#include "script/class_manager.h"
#include "script/obj_record.h"
#include "test_script_vm.h"

namespace {

const tXscEntry kNone{-1, 0, 0};

// The object Gate looks at, and a switch that opens it whatever the age.
cBaseClass* g_gateObject = nullptr;
int g_forceGate = 0;
// 1 when the watched object is exactly 2 s old (or the gate is forced).
int Gate()
{
    return g_forceGate || (g_gateObject && g_gateObject->View()->m_lifeTime == 2.0f) ? 1 : 0;
}

enum
{
    STATIC_GATE = 2,   // after Twice and VmRecord
    TAG_UPDATE = 1,
    TAG_DRAW = 2,
    TAG_END = 3,
    TAG_BEGIN = 4,
    TAG_RESUMED = 7,
    TAG_PING = 20,
    TAG_PING_WALK = 21,
};

class ScriptDriving : public cVMTest
{
protected:
    void SetUp() override
    {
        cVMTest::SetUp();
        g_gateObject = nullptr;
        g_forceGate = 0;
        cBaseClass::s_ExportStaticFunction(SCR_FN(&Gate), cExportKey::ExportFnc("Gate", 0, SCR_TYPE_INT, -1, -1),
                                           SCR_CHANNEL_PUBLIC);
    }

    // The Waiter class: Update records 1, waits 1.5 s at the gate, then
    // records 7; Draw records 2; End records 3; state Walk's Begin records
    // 4; Ping records 20, Walk's Ping 21. State Run has no hooks.
    void LoadWaiter()
    {
        cXscModule m;
        cXscCode& c = m.code;
        c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, CORE_TEST).op(G0::POPJMP);
        c.label("update").op(G0::NOP).op(G0::PUSHK2, TAG_UPDATE).op(G0::NCALLST, STATIC_RECORD);
        c.op(G0::NCALLST, STATIC_GATE).op(G0::JZ, "done");
        c.op(G0::PUSHK2, 1500).op(G0::PUSHK2, CORE_BASE).op(G6::NATIVE, BaseFunction("PauseFix"));
        c.op(G0::PUSHK2, TAG_RESUMED).op(G0::NCALLST, STATIC_RECORD);
        c.label("done").op(G0::POPJMP);
        const auto tagged = [&](const char* label, int tag) {
            c.label(label).op(G0::NOP).op(G0::PUSHK2, uint32_t(tag)).op(G0::NCALLST, STATIC_RECORD).op(G0::POPJMP);
        };
        tagged("draw", TAG_DRAW);
        tagged("end", TAG_END);
        tagged("begin", TAG_BEGIN);
        tagged("ping", TAG_PING);
        tagged("pingWalk", TAG_PING_WALK);
        tXscClass cls = Managed("Waiter", 16, CORE_TEST);
        cls.table = {Own(c.at("init")), Own(c.at("ping"))};
        tXscFunction ping("Ping", 1);
        cls.functions = {ping};
        cls.hooks = {Own(c.at("update"), 1), Own(c.at("draw")), kNone, Own(c.at("end"))};
        tXscState walk("Walk"), run("Run");
        walk.table = {Own(c.at("init")), Own(c.at("pingWalk"))};
        walk.functions = {ping};
        walk.hooks = {Own(c.at("update"), 1), Own(c.at("draw")), Own(c.at("begin")), Own(c.at("end"))};
        run.table = cls.table;
        cls.states = {walk, run};
        m.classes = {cls};
        m.imports = Imports();
        m.imports.push_back(tXscImport(3, "Gate"));
        ASSERT_EQ(Load(m.Bytes()), 1) << LogText();
    }

    // Runs one frame and gives what the scripts recorded in it.
    std::vector<int> Frame(float dt = 0.5f)
    {
        g_vmRecord.clear();
        Manager().UpdateAll(dt);
        return g_vmRecord;
    }
    float Age(int index) { return Manager().GetObjectA(index)->ResolveObject()->View()->m_lifeTime; }
};

using Tags = std::vector<int>;

TEST_F(ScriptDriving, LatentWaitsResumeWhereTheyStopped)
{
    LoadWaiter();
    ASSERT_EQ(Manager().CreateInstance("Waiter", 0, nullptr), 0);
    ASSERT_EQ(Manager().CreateInstance(cTestBase::m_replicator.m_nClassIndex, 0, 0, nullptr), 1);
    cObjRecord* record = Manager().GetObjectA(0);
    cBaseClass* waiter = record->ResolveObject();
    auto* native = static_cast<cTestBase*>(Manager().GetObjectA(1)->m_pObject);
    g_gateObject = waiter;

    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_EQ(Frame(), Tags{TAG_UPDATE}) << frame;
    EXPECT_EQ(native->m_strSeen, "base update " + std::to_string(0.5f));   // native instances: native Update
    EXPECT_EQ(Frame(), Tags{TAG_UPDATE});   // 2.0 s: the wait begins
    EXPECT_TRUE(waiter->IsLatent());
    EXPECT_EQ(Frame(), Tags{});   // waiting: CoreUpdate only
    EXPECT_EQ(Frame(), Tags{});
    EXPECT_FLOAT_EQ(Age(0), 3.0f);
    EXPECT_EQ(Frame(), Tags{TAG_RESUMED});   // 3.5 s: resumed, no Update this frame
    EXPECT_FLOAT_EQ(Age(0), 3.5f);
    EXPECT_FALSE(waiter->IsLatent());
    EXPECT_EQ(record->m_pState->CallStack().GetTop(), -1);
    EXPECT_EQ(Frame(), Tags{TAG_UPDATE});
    EXPECT_FLOAT_EQ(Age(1), 4.0f);   // every object ages every frame

    // Waiting objects are drawn; drawing does not age them.
    g_forceGate = 1;
    EXPECT_EQ(Frame(), Tags{TAG_UPDATE});
    g_forceGate = 0;
    g_vmRecord.clear();
    Manager().DrawAll();
    EXPECT_EQ(g_vmRecord, Tags{TAG_DRAW});
    EXPECT_FLOAT_EQ(Age(0), 4.5f);

    // States: none can change during the wait, except to the current one.
    EXPECT_EQ(Manager().SetState(0, "Walk"), 0);
    EXPECT_EQ(Manager().SetState(0, -1), 1);
    EXPECT_EQ(Manager().GetCurrentStateName(0), std::string("Default State"));

    // LatentKill drops the wait: the next frame runs Update and the old
    // call never continues.
    waiter->LatentKill();
    EXPECT_EQ(record->m_pState->m_nSavedIP, int(SCR_IP_NONE));
    EXPECT_EQ(Frame(10.0f), Tags{TAG_UPDATE});
    EXPECT_EQ(Frame(), Tags{TAG_UPDATE});
    EXPECT_TRUE(Idle(OwnState()));
}

TEST_F(ScriptDriving, HooksStatesValuesAndHandles)
{
    LoadWaiter();
    ASSERT_EQ(Manager().CreateInstance("Waiter", 0, nullptr), 0);
    cObjRecord* record = Manager().GetObjectA(0);
    const int cls = record->m_nScrClass;

    // Broadcasts: a hook id past the exported ones does nothing; Draw runs
    // the script handler; End through the hook's own entry.
    EXPECT_EQ(cBaseClass::m_maxID, 9);
    g_vmRecord.clear();
    Manager().ExecuteAll(10);
    Manager().ExecuteAll(-1);
    EXPECT_EQ(g_vmRecord, Tags{});
    Manager().ExecuteAll(1);
    Manager().ExecuteOne(0, 3);
    Manager().ExecuteOne(7, 3);   // outside the list: nothing
    EXPECT_EQ(g_vmRecord, (Tags{TAG_DRAW, TAG_END}));
    // A native hook with its argument word: Pause(2.0) on the native part.
    Manager().ExecuteOne(0, 4, 2.0f);
    EXPECT_TRUE(record->ResolveObject()->IsLatent());
    record->ResolveObject()->LatentKill();

    // Function handles: the class's Ping in the default state, the state's
    // override only outside it.
    cFncHandle* ping = Manager().GetFunctionHandle(0, "Ping");
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(Manager().GetFunctionHandle(5, "Ping"), nullptr);
    g_vmRecord.clear();
    Manager().ExecuteByClass(ping, 0);
    EXPECT_EQ(g_vmRecord, Tags{TAG_PING});

    // States by index and name.
    g_vmRecord.clear();
    EXPECT_EQ(Manager().SetState(0, "Walk"), 1);
    EXPECT_EQ(g_vmRecord, (Tags{TAG_END, TAG_BEGIN}));   // the old End, the new Begin
    EXPECT_EQ(record->m_pState->Memory().Word(1), ScriptTableId(cls, 0));
    g_vmRecord.clear();
    EXPECT_EQ(Manager().SetState(0, 0), 1);   // current: no hooks
    EXPECT_EQ(Manager().SetState(0, "Walk"), 1);
    EXPECT_EQ(g_vmRecord, Tags{});
    Manager().ExecuteByClass(ping, 0);
    EXPECT_EQ(g_vmRecord, Tags{TAG_PING_WALK});
    EXPECT_EQ(Manager().SetState(0, 5), 0);
    EXPECT_EQ(Manager().SetState(0, "Nowhere"), 0);
    EXPECT_EQ(Manager().GetCurrentState(0), 0);
    EXPECT_EQ(Manager().GetCurrentState(3), -2);
    EXPECT_EQ(Manager().GetCurrentStateName(0), std::string("Walk"));
    EXPECT_EQ(Manager().GetStateName(1, cls), std::string("Run"));
    EXPECT_EQ(Manager().GetStateName(2, cls), nullptr);
    EXPECT_EQ(Manager().GetStateID(0, "Run"), 1);
    EXPECT_EQ(Manager().GetStateID("Run", cls), 1);
    EXPECT_EQ(Manager().GetStateID("Run", cls + 1), -2);
    EXPECT_EQ(Manager().GetStateID(0, nullptr), -2);
    // Run has no hooks: the native End and Begin run, nothing is recorded.
    g_vmRecord.clear();
    EXPECT_EQ(Manager().SetState(0, 1), 1);
    EXPECT_EQ(g_vmRecord, Tags{TAG_END});   // Walk's End
    ping->Destroy();

    // Values: the native m_nScore through its view, a script word in
    // memory; 11 words are refused and nothing is written.
    tVarHandle score{40, 1}, word{48, 0}, past{4096, 1};
    EXPECT_EQ(Manager().SetValue(0, &score, 77), 1);
    EXPECT_EQ(*static_cast<int*>(Manager().GetValue(0, &score)), 77);
    EXPECT_EQ(Manager().SetValue(0, &word, 5u, 6u), 1);
    EXPECT_EQ(record->m_pState->Memory().Word(13), 6u);
    EXPECT_EQ(Manager().SetValue(0, &word, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
    EXPECT_EQ(record->m_pState->Memory().Word(12), 5u);
    EXPECT_EQ(Manager().SetValue(0, &past, 1, 2), 0);   // past the view's end
    EXPECT_EQ(Manager().GetValue(0, nullptr), nullptr);
    EXPECT_EQ(Manager().GetValue(9, &score), nullptr);
    tVarHandle outside{int32_t(cObjRecord::MEMORY_WORDS) * 4, 0};
    EXPECT_EQ(Manager().GetValue(0, &outside), nullptr);
}

}   // namespace
