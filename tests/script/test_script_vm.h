#pragma once
// Shared pieces of the machine tests: a machine (g_pVM) and class manager
// per case, the native test classes and statics imported by every module,
// and ways to run assembled code on the machine's own state or in an
// object's state.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "script/base_class.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/script_tables.h"
#include "script/state.h"
#include "script/vm.h"
#include "script/vm_stack.h"
#include "test_script_load.h"

inline uint32_t FloatBits(float value)
{
    uint32_t word;
    memcpy(&word, &value, sizeof(word));
    return word;
}

inline float BitsFloat(uint32_t word)
{
    float value;
    memcpy(&value, &word, sizeof(value));
    return value;
}

// A static native scripts call to say where they are (the tags in order).
inline std::vector<int> g_vmRecord;
inline void VmRecord(int tag)
{
    g_vmRecord.push_back(tag);
}
// A static variable scripts can address.
inline ScriptCell<int> g_vmCell(0);

// Imported numbers every test module uses.
enum
{
    CORE_BASE = 0,      // cBaseClass
    CORE_TEST = 1,      // cTestBase
    CORE_DERIVED = 2,   // cTestDerived
    STATIC_TWICE = 0,
    STATIC_RECORD = 1,
    VAR_CELL = 0,
    VAR_TEST_INT = 1,   // a constant: no cell
};

// cTestBase's functions in its export table.
enum
{
    FN_MIX = 0,
    FN_HALF = 1,
    FN_ECHO = 2,
    FN_VECTORS = 3,
};

// A global function at position: its return type and parameters (one word each).
inline tXscFunction Global(const char* name, int position, uint32_t ret, std::vector<uint32_t> params)
{
    tXscFunction f(name, position);
    f.ret = ret;
    f.argSize = int32_t(params.size() * 4);
    f.params = std::move(params);
    return f;
}

// A managed script class whose native part is a native class (core number).
inline tXscClass Managed(const char* name, uint32_t objSize, int32_t core)
{
    tXscClass c(name);
    c.flags = cScrClass::FLAG_MANAGED;
    c.objSize = objSize;
    c.baseKind = 3;
    c.nativeBase = core;
    c.nativeFlag = 1;
    return c;
}

class cVMTest : public cLoadTest
{
protected:
    void SetUp() override
    {
        cLoadTest::SetUp();
        g_pVM = m_vm;
        g_vmRecord.clear();
        cBaseClass::s_ExportStaticFunction(SCR_FN(&VmRecord),
                                           cExportKey::ExportFnc("VmRecord", 0, SCR_TYPE_VOID, -1, SCR_TYPE_INT, -1),
                                           SCR_CHANNEL_PUBLIC);
        cBaseClass::s_ExportStaticVar(g_vmCell, "VmCell", SCR_TYPE_INT, SCR_CHANNEL_PUBLIC);
    }
    void TearDown() override
    {
        cVMachine::SetInstructionBudget(0);
        g_pVM = nullptr;
        cLoadTest::TearDown();
    }

    static std::vector<tXscImport> Imports()
    {
        std::vector<tXscImport> imports = {tXscImport(1, "cBaseClass"), tXscImport(1, "cTestBase"),
                                           tXscImport(1, "cTestDerived"), tXscImport(3, "Twice"),
                                           tXscImport(3, "VmRecord"), tXscImport(4, "VmCell"),
                                           tXscImport(8, "TEST_INT")};
        for (tXscImport& import : imports)
            if (import.kind == 1)
                import.flags = SCR_EXPORT_BASED;
        return imports;
    }

    // Loads and links m with the standard imports.
    void LoadModule(cXscModule m)
    {
        m.imports = Imports();
        ASSERT_EQ(Load(m.Bytes()), 1) << LogText();
    }
    // A module of the head and code (strings as given), loaded; then the
    // code run on the machine's own state from its first instruction after
    // the head.
    int RunCode(const cXscCode& code, std::vector<std::string> strings = {})
    {
        cXscModule m;
        m.code = code;
        m.strings = std::move(strings);
        LoadModule(m);
        return m_vm->ExecuteFrom(4);
    }
    // Runs position in state as the current state (the loop alone: no
    // entry point, no frame); the current state comes back afterwards.
    int RunIn(cState* state, int position)
    {
        cState* own = m_vm->GetCurrentState();
        m_vm->SetCurrentState(state);
        const int result = m_vm->ExecuteFrom(position);
        m_vm->SetCurrentState(own);
        return result;
    }
    // Runs position in an object's state as the class manager runs a hook:
    // a frame mark, the arguments, ExecuteDirect.
    int RunOn(int object, int position, int frameWords, std::initializer_list<uint32_t> args = {})
    {
        cState* state = Manager().GetObjectA(object)->m_pState;
        state->PushFrameMark();
        for (uint32_t word : args)
            state->Memory().Push(word);
        return m_vm->ExecuteDirect(position, frameWords, state, 0, 0);
    }

    cState* OwnState() { return m_vm->GetCurrentState(); }
    cVMStack& D() { return m_vm->GetCurrentState()->Memory(); }
    cVMStack& C() { return m_vm->GetCurrentState()->CallStack(); }
    std::string Text(uint32_t address) { return ScriptSpace::Get().CStr(address); }
    // Position of a base hook in cBaseClass's table.
    static uint32_t BaseFunction(const char* name)
    {
        return uint32_t(cBaseClass::m_replicator.m_pExportInf->SearchFnc(name));
    }
    // The machine is back where an entry point left it: no interrupted state.
    bool Idle(cState* own) { return m_vm->GetStateStack()->GetTop() == -1 && m_vm->GetCurrentState() == own; }
};
