// The fetch-and-dispatch loop, scope release, the dispatch table and the
// checks the instruction handlers share.
#include <cstdarg>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/script_tables.h"
#include "script/vm_ops.h"

ScriptCell<int> cVMachine::m_traceScript(0);
int64_t cVMachine::s_nBudget = 0;

namespace {

// Group 0 codes past its handlers: logged, then the run goes on.
void Unimplemented(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SysMain");
    cDebugSystem::SendToLog(CH_SCRIPT, "Unimplemented instruction IP: %i\n", tScrOps::Cur(vm).m_nIP);
    GUARD_END;
}

tScrDispatch BuildDispatch()
{
    tScrDispatch table;
    for (int g = 0; g < SCR_DISPATCH_GROUPS; ++g)
        for (int op = 0; op < SCR_DISPATCH_OPS; ++op)
            table.ops[g][op] = g == SCR_GROUP_SYS ? &Unimplemented : &ScrNoOp;
    ScrFillGroup0(table.ops[0]);
    ScrFillGroup1(table.ops[1]);
    ScrFillGroup2(table.ops[2]);
    ScrFillGroup3(table.ops[3]);
    ScrFillGroup4(table.ops[4]);
    ScrFillGroup5(table.ops[5]);
    ScrFillGroup6(table.ops[6]);
    return table;
}

// The instructions the loop runs itself: no state switch, no native call,
// no latent wait can come of them, so the loop goes on without the
// handler's round trip through the machine's members. Each checks what
// its handler checks, through the same stack and arena accessors.
enum : uint8_t
{
    SCR_FAST_CALL = 0,   // the handler
    SCR_FAST_NOP,
    SCR_FAST_JMP,
    SCR_FAST_JZ,
    SCR_FAST_JNZ,
    SCR_FAST_PUSHK,
    SCR_FAST_DROP,
    SCR_FAST_ADRL,    // FP + operand words
    SCR_FAST_ADRM2,   // BP + operand words
    SCR_FAST_LDL,     // the word at FP + operand words
    SCR_FAST_LDM2,    // the word at BP + operand words
    SCR_FAST_SET,     // SETI, SETF: pop the value, then the checked target
    SCR_FAST_INC,
    SCR_FAST_DEC,
    SCR_FAST_ADDI,
    SCR_FAST_SUBI,
    SCR_FAST_MULI,
    SCR_FAST_ADDF,
    SCR_FAST_SUBF,
    SCR_FAST_MULF,
    SCR_FAST_DIVF,
    SCR_FAST_EQI,
    SCR_FAST_NEI,
    SCR_FAST_GEI,
    SCR_FAST_LEI,
    SCR_FAST_LTI,
    SCR_FAST_GTI,
    SCR_FAST_EQF,
    SCR_FAST_NEF,
    SCR_FAST_GEF,
    SCR_FAST_LEF,
    SCR_FAST_LTF,
    SCR_FAST_GTF,
    // Frames and blocks: the state's own helpers, with the locals synced.
    SCR_FAST_ENTER,
    SCR_FAST_LEAVE,
    SCR_FAST_BLKIN,
    SCR_FAST_BLKOUT,
    SCR_FAST_FRAME,
    SCR_FAST_PUSHRET,
    SCR_FAST_CALLG,
    SCR_FAST_POPJMP,
};

uint8_t FastForm(const _tScrCod& code)
{
    const tScrOp op{code.m_nGroup, code.m_nOp};
    static const struct
    {
        tScrOp op;
        uint8_t fast;
    } forms[] = {
        {G0::NOP0, SCR_FAST_NOP},    {G0::NOP, SCR_FAST_NOP},     {G0::JMP, SCR_FAST_JMP},
        {G0::JZ, SCR_FAST_JZ},       {G0::JNZ, SCR_FAST_JNZ},     {G0::PUSHK, SCR_FAST_PUSHK},
        {G0::PUSHK2, SCR_FAST_PUSHK}, {G0::DROP, SCR_FAST_DROP},  {G4::ADRL, SCR_FAST_ADRL},
        {G4::ADRM2, SCR_FAST_ADRM2}, {G4::LDLI, SCR_FAST_LDL},    {G4::LDLF, SCR_FAST_LDL},
        {G4::LDLS, SCR_FAST_LDL},    {G4::LDL2I, SCR_FAST_LDL},   {G4::LDL2F, SCR_FAST_LDL},
        {G4::LDL2S, SCR_FAST_LDL},   {G4::LDM2I, SCR_FAST_LDM2},  {G4::LDM2F, SCR_FAST_LDM2},
        {G4::LDM2S, SCR_FAST_LDM2},  {G3::SETI, SCR_FAST_SET},    {G3::SETF, SCR_FAST_SET},
        {G1::INC, SCR_FAST_INC},     {G1::DEC, SCR_FAST_DEC},     {G1::ADDI, SCR_FAST_ADDI},
        {G1::SUBI, SCR_FAST_SUBI},   {G1::MULI, SCR_FAST_MULI},   {G1::ADDF, SCR_FAST_ADDF},
        {G1::SUBF, SCR_FAST_SUBF},   {G1::MULF, SCR_FAST_MULF},   {G1::DIVF, SCR_FAST_DIVF},
        {G2::EQI, SCR_FAST_EQI},     {G2::NEI, SCR_FAST_NEI},     {G2::GEI, SCR_FAST_GEI},
        {G2::LEI, SCR_FAST_LEI},     {G2::LTI, SCR_FAST_LTI},     {G2::GTI, SCR_FAST_GTI},
        {G2::EQF, SCR_FAST_EQF},     {G2::NEF, SCR_FAST_NEF},     {G2::GEF, SCR_FAST_GEF},
        {G2::LEF, SCR_FAST_LEF},     {G2::LTF, SCR_FAST_LTF},     {G2::GTF, SCR_FAST_GTF},
        {G0::ENTER, SCR_FAST_ENTER}, {G0::LEAVE, SCR_FAST_LEAVE}, {G0::BLKIN, SCR_FAST_BLKIN},
        {G0::BLKOUT, SCR_FAST_BLKOUT}, {G0::FRAME, SCR_FAST_FRAME}, {G0::PUSHRET, SCR_FAST_PUSHRET},
        {G0::CALLG, SCR_FAST_CALLG}, {G0::POPJMP, SCR_FAST_POPJMP},
    };
    for (const auto& form : forms)
        if (form.op == op)
            return form.fast;
    return SCR_FAST_CALL;
}

float FloatOf(uint32_t word)
{
    float value;
    memcpy(&value, &word, sizeof(value));
    return value;
}
uint32_t WordOf(float value)
{
    uint32_t word;
    memcpy(&word, &value, sizeof(word));
    return word;
}

}   // namespace

void ScrNoOp(cVMachine&)
{
}

const tScrDispatch& ScrDispatch()
{
    GUARD_BEGIN("ScrDispatch");
    static const tScrDispatch table = BuildDispatch();
    return table;
    GUARD_END;
}

// ---- the loop -------------------------------------------------------------------

template <bool Counted>
int cVMachine::Loop(const tScrDispatch& table)
{
    GUARD_BEGIN("cVMachine::ExecuteFrom");
    ScriptSpace& space = ScriptSpace::Get();
    for (;;)
    {
        // The current state is read again for every instruction: instructions switch states.
        cState* state = m_pCurrent;
        const uint32_t ip = static_cast<uint32_t>(state->m_nIP);
        if (ip >= static_cast<uint32_t>(m_nDecoded))
        {
            // Past the code, or the code changed since it was decoded (a
            // load inside a native call) and is decoded again.
            if (ip >= static_cast<uint32_t>(m_nCodeLen))
                break;
            Decode(table);
        }
        if (Counted && --s_nBudget < 0)
        {
            s_nBudget = 0;
            ENGINE_ERROR(CH_SCRIPT, "Script instruction budget used up at IP: %u\n", ip);
        }
        uint8_t fast = m_pFast[ip];
        if (fast != SCR_FAST_CALL)
        {
            // A run of the loop's own instructions with the memory's words,
            // top and the frame's pointers in locals; they go back to the
            // state before anything that may raise (each raise comes from
            // the same checked accessor the handler uses) and when the run
            // ends at an instruction that calls its handler.
            cVMStack& d = state->Memory();
            uint32_t* w = d.GetData();
            const int capacity = d.GetCapacity();
            cVMStack& c = state->CallStack();
            uint32_t fp = state->m_nFP;
            const uint32_t bp = state->m_nBP;
            bool switched = false;
            const uint32_t decoded = static_cast<uint32_t>(m_nDecoded);
            int top = d.GetTop();
            uint32_t at = ip;
            auto sync = [&] {
                d.SetTop(top);
                state->m_nIP = static_cast<int>(at);
            };
            auto push = [&](uint32_t word) {
                if (top + 1 >= capacity)
                {
                    sync();
                    d.Push(word);   // raises the overflow
                }
                w[++top] = word;
            };
            auto pop = [&]() -> uint32_t {
                if (top < 0)
                {
                    sync();
                    d.Pop();   // raises the underflow
                }
                return w[top--];
            };
            auto read = [&](uint32_t address) -> uint32_t {
                if (!ScriptSpace::Readable(address, 4))
                    sync();
                return space.Read32(address);
            };
            auto target = [&]() -> uint32_t {
                const uint32_t p = pop();
                if (!ScriptSpace::Writable(p, 4))
                {
                    sync();
                    ScriptSpace::Fault(p, 4, ScriptSpace::ACCESS_WRITE);
                }
                return p;
            };
            for (;;)
            {
                const uint32_t k = m_pCode[at].m_nOperand;
                uint32_t next = at + 1u;
                switch (fast)
                {
                case SCR_FAST_NOP: break;
                case SCR_FAST_JMP: next = k; break;
                case SCR_FAST_JZ:
                    if (pop() == 0)
                        next = k;
                    break;
                case SCR_FAST_JNZ:
                    if (pop() != 0)
                        next = k;
                    break;
                case SCR_FAST_PUSHK: push(k); break;
                case SCR_FAST_CALLG: next = k; break;
                case SCR_FAST_ENTER:
                    sync();
                    state->PushFrameMark();
                    break;
                case SCR_FAST_BLKIN:
                    sync();
                    c.Push(static_cast<uint32_t>(state->GC()->GetCount()));
                    c.Push(static_cast<uint32_t>(top));
                    break;
                case SCR_FAST_PUSHRET:
                    sync();
                    c.Push(at + 1u);
                    break;
                case SCR_FAST_POPJMP:
                    sync();
                    next = c.Pop() + 1u;
                    break;
                case SCR_FAST_FRAME:
                {
                    sync();
                    const uint32_t f = c.Pop();
                    tScrOps::Frame(*state, f, k);
                    c.Push(f);
                    top = d.GetTop();
                    fp = state->m_nFP;
                    break;
                }
                case SCR_FAST_LEAVE:
                case SCR_FAST_BLKOUT:
                    // Releasing a scope may destroy objects, whose code
                    // may run scripts: the state is read again after it.
                    sync();
                    if (fast == SCR_FAST_LEAVE)
                    {
                        PopFrameMark(state);
                    }
                    else
                    {
                        d.SetTop(static_cast<int32_t>(c.Pop()));
                        ReleaseScope(static_cast<int32_t>(c.Pop()), state);
                    }
                    switched = m_pCurrent != state;
                    top = d.GetTop();
                    fp = state->m_nFP;
                    break;
                case SCR_FAST_DROP: pop(); break;
                case SCR_FAST_ADRL: push(fp + 4u * k); break;
                case SCR_FAST_ADRM2: push(bp + 4u * k); break;
                case SCR_FAST_LDL: push(read(fp + 4u * k)); break;
                case SCR_FAST_LDM2: push(read(bp + 4u * k)); break;
                case SCR_FAST_SET:
                {
                    const uint32_t v = pop();
                    space.Write32(target(), v);
                    break;
                }
                case SCR_FAST_INC:
                case SCR_FAST_DEC:
                {
                    const uint32_t p = target();
                    space.Write32(p, space.Read32(p) + (fast == SCR_FAST_INC ? 1u : 0xFFFFFFFFu));
                    break;
                }
                default:
                {
                    const uint32_t b = pop();
                    const uint32_t a = pop();
                    const float x = FloatOf(a), y = FloatOf(b);
                    const int32_t i = static_cast<int32_t>(a), j = static_cast<int32_t>(b);
                    uint32_t r = 0;
                    switch (fast)
                    {
                    case SCR_FAST_ADDI: r = a + b; break;
                    case SCR_FAST_SUBI: r = a - b; break;
                    case SCR_FAST_MULI: r = a * b; break;
                    case SCR_FAST_ADDF: r = WordOf(x + y); break;
                    case SCR_FAST_SUBF: r = WordOf(x - y); break;
                    case SCR_FAST_MULF: r = WordOf(x * y); break;
                    case SCR_FAST_DIVF: r = WordOf(x / y); break;
                    case SCR_FAST_EQI: r = i == j; break;
                    case SCR_FAST_NEI: r = i != j; break;
                    case SCR_FAST_GEI: r = i >= j; break;
                    case SCR_FAST_LEI: r = i <= j; break;
                    case SCR_FAST_LTI: r = i < j; break;
                    case SCR_FAST_GTI: r = i > j; break;
                    case SCR_FAST_EQF: r = x == y; break;
                    case SCR_FAST_NEF: r = x != y; break;
                    case SCR_FAST_GEF: r = x >= y; break;
                    case SCR_FAST_LEF: r = x <= y; break;
                    case SCR_FAST_LTF: r = x < y; break;
                    default: r = x > y; break;
                    }
                    w[++top] = r;   // two words were popped: room for one
                    break;
                }
                }
                at = next;
                if (switched || at >= decoded || (fast = m_pFast[at]) == SCR_FAST_CALL)
                    break;
                if (Counted && --s_nBudget < 0)
                {
                    s_nBudget = 0;
                    sync();
                    ENGINE_ERROR(CH_SCRIPT, "Script instruction budget used up at IP: %u\n", at);
                }
            }
            if (switched)
            {
                // As after a handler: the loop goes on in the state now current.
                m_pCurrent->m_nIP = static_cast<int>(static_cast<uint32_t>(m_pCurrent->m_nIP) + 1u);
                continue;
            }
            sync();
            continue;
        }
        const _tScrCod& code = m_pCode[ip];
        m_nOperand = code.m_nOperand;
        memcpy(&m_nCodeWord, &code.m_nGroup, sizeof(m_nCodeWord));
        m_pDecoded[ip](*this);
        if (m_nSuspend)
        {
            // A native call left the running object in a latent wait: its
            // record keeps the resume point, the loop ends here.
            m_nSuspend = 0;
            const int id = m_pCurObject ? m_pCurObject->GetObjID() : -1;
            cObjRecord* record = m_pClassManager ? m_pClassManager->GetObjectA(id) : nullptr;
            if (record)
                record->SwitchToSec();
            if (!record || record->m_pState != m_pCurrent)
                m_pCurrent->m_nIP = static_cast<int>(static_cast<uint32_t>(m_pCurrent->m_nIP) + 1u);
            return 0;
        }
        state = m_pCurrent;
        state->m_nIP = static_cast<int>(static_cast<uint32_t>(state->m_nIP) + 1u);
    }
    if (m_nStop)
        m_pCurrent->m_nIP = m_nStopPos;
    return 1;
    GUARD_END;
}

void cVMachine::Decode(const tScrDispatch& table)
{
    GUARD_BEGIN("cVMachine::Decode");
    m_nDecoded = 0;
    m_pDecoded = static_cast<void (**)(cVMachine&)>(
        cDebugSystem::SafeRealloc(size_t(m_nCodeLen) * sizeof(*m_pDecoded), m_pDecoded));
    m_pFast = static_cast<uint8_t*>(cDebugSystem::SafeRealloc(size_t(m_nCodeLen), m_pFast));
    for (int i = 0; i < m_nCodeLen; ++i)
    {
        const _tScrCod& code = m_pCode[i];
        const unsigned group = code.m_nGroup < SCR_DISPATCH_GROUPS ? code.m_nGroup : SCR_DISPATCH_GROUPS - 1;
        m_pDecoded[i] = table.ops[group][code.m_nOp];
        m_pFast[i] = FastForm(code);
    }
    m_nDecoded = m_nCodeLen;
    GUARD_END;
}

int cVMachine::ExecuteFrom(int position)
{
    GUARD_BEGIN("cVMachine::ExecuteFrom");
    if (!m_pCode || static_cast<uint32_t>(position) >= static_cast<uint32_t>(m_nCodeLen))
        return 1;
    if (!m_pCurrent)
        ENGINE_ERROR(CH_SCRIPT, "Script code run without a state\n");
    m_nStop = 0;
    m_nStopPos = 0;
    m_nSuspend = 0;
    m_pCurrent->m_nIP = position;
    const tScrDispatch& table = ScrDispatch();
    return s_nBudget > 0 ? Loop<true>(table) : Loop<false>(table);
    GUARD_END;
}

void cVMachine::SetInstructionBudget(int64_t instructions)
{
    GUARD_BEGIN("cVMachine::SetInstructionBudget");
    s_nBudget = instructions > 0 ? instructions : 0;
    GUARD_END;
}

void cVMachine::ReleaseScope(int first, cState* state)
{
    GUARD_BEGIN("cVMachine::ReleaseScope");
    cList<tGCLink>* list = state ? state->GC() : nullptr;
    if (!list)
        return;
    if (first < 0)
        first = 0;
    const int count = list->GetCount();
    // A mark past the list (popped from a damaged call stack) releases
    // nothing and never makes the list longer.
    if (first >= count)
        return;
    for (int i = first; i < count; ++i)
    {
        tGCLink& link = (*list)[i];
        m_gcBuild = link;
        ScrReleaseGCLink(link);
    }
    list->SetCount(first);
    GUARD_END;
}

void cVMachine::PopFrameMark(cState* state)
{
    GUARD_BEGIN("cVMachine::PopFrameMark");
    cVMStack& stack = state->CallStack();
    state->Memory().SetTop(static_cast<int32_t>(stack.Pop()));
    ReleaseScope(static_cast<int32_t>(stack.Pop()), state);
    state->m_nFP = stack.Pop();
    GUARD_END;
}

// ---- group interpreters (one instruction each) ----------------------------------

#define SCR_GROUP_MAIN(name, group)                                                   \
    void cVMachine::name()                                                            \
    {                                                                                 \
        GUARD_BEGIN("cVMachine::" #name);                                             \
        ScrDispatch().ops[group][(m_nCodeWord >> 8) & 0xFFu](*this);                  \
        GUARD_END;                                                                    \
    }
SCR_GROUP_MAIN(SysMain, 0)
SCR_GROUP_MAIN(MatMain, 1)
SCR_GROUP_MAIN(BinMain, 2)
SCR_GROUP_MAIN(AssMain, 3)
SCR_GROUP_MAIN(SltMain, 4)
SCR_GROUP_MAIN(FncMain, 5)
#undef SCR_GROUP_MAIN

// ---- shared checks ----------------------------------------------------------------

void tScrOps::Fail(const char* format, ...)
{
    GUARD_BEGIN("tScrOps::Fail");
    char text[256];
    va_list args;
    va_start(args, format);
    CrtVsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ENGINE_ERROR(CH_SCRIPT, "%s", text);
    GUARD_END;
}

void tScrOps::Drop(cVMStack& stack, uint32_t n)
{
    GUARD_BEGIN("tScrOps::Drop");
    const int64_t top = int64_t(stack.GetTop()) - int64_t(n);
    if (top < -1)
        Fail("Script stack dropped %u words below its bottom\n", n);
    stack.SetTop(static_cast<int>(top));
    GUARD_END;
}

void tScrOps::Frame(cState& state, uint32_t f, int64_t words)
{
    GUARD_BEGIN("tScrOps::Frame");
    cVMStack& memory = state.Memory();
    const int64_t start = int64_t(static_cast<int32_t>(f)) + 1;
    const int64_t top = start - 1 + words;
    if (start < 0 || start > memory.GetCapacity() || top < -1 || top >= memory.GetCapacity())
        Fail("Script frame at %d of %lld words outside the state's memory\n", static_cast<int32_t>(f),
             static_cast<long long>(words));
    state.m_nFP = memory.AddrOf(static_cast<int>(start));
    memory.SetTop(static_cast<int>(top));
    GUARD_END;
}

cClassManager& tScrOps::Manager(cVMachine& vm)
{
    GUARD_BEGIN("tScrOps::Manager");
    if (!vm.m_pClassManager)
        Fail("Script objects need a class manager\n");
    return *vm.m_pClassManager;
    GUARD_END;
}

int tScrOps::IndexIn(cState& state, uint32_t address)
{
    GUARD_BEGIN("tScrOps::IndexIn");
    const int index = state.Memory().IndexOf(address);
    if (index < 0)
        Fail("Script slot 0x%08X is not a word of the running state\n", address);
    return index;
    GUARD_END;
}

cObjRecord* tScrOps::Record(cVMachine& vm, uint32_t id)
{
    GUARD_BEGIN("tScrOps::Record");
    return vm.m_pClassManager ? vm.m_pClassManager->GetObjectA(static_cast<int>(id)) : nullptr;
    GUARD_END;
}

cObjRecord* tScrOps::NeedRecord(cVMachine& vm, uint32_t id, const char* what)
{
    GUARD_BEGIN("tScrOps::NeedRecord");
    cObjRecord* record = Record(vm, id);
    if (!record)
        Fail("%s: no script object %d\n", what, static_cast<int>(id));
    return record;
    GUARD_END;
}

cScrClass* tScrOps::NeedClass(cVMachine& vm, uint32_t index)
{
    GUARD_BEGIN("tScrOps::NeedClass");
    cScrClass* cls = vm.GetClass(static_cast<int>(index));
    if (!cls)
        Fail("Script class %d is not loaded\n", static_cast<int>(index));
    return cls;
    GUARD_END;
}

const tScrTableEntry* tScrOps::NeedTable(cVMachine& vm, uint32_t tableId, int* count)
{
    GUARD_BEGIN("tScrOps::NeedTable");
    int classIndex = -1, stateIndex = -1;
    const cScrClass* cls = nullptr;
    if (ScriptTableIdDecode(tableId, &classIndex, &stateIndex))
        cls = vm.GetClass(classIndex);
    if (cls && stateIndex < 0)
    {
        *count = cls->m_nTableCount;
        return cls->m_pTable;
    }
    if (cls && cls->m_pStates && stateIndex < cls->m_pStates->GetCount())
    {
        const cStaClass* state = (*cls->m_pStates)[stateIndex];
        *count = state->m_nTableCount;
        return state->m_pTable;
    }
    Fail("Script word 0x%08X names no function table\n", tableId);
    GUARD_END;
}

int32_t tScrOps::NeedEntry(cVMachine& vm, const tScrTableEntry* table, int count, uint32_t e, int32_t* frame)
{
    GUARD_BEGIN("tScrOps::NeedEntry");
    if (!table || e >= static_cast<uint32_t>(count))
        Fail("Script function entry %u is not in its table\n", e);
    const tScrTableEntry& entry = table[e];
    // Addresses were verified at load; an entry left unresolved is negative.
    if (entry.m_nAddress < 0 || entry.m_nAddress >= vm.m_nCodeLen)
        Fail("Script function entry %u was not linked\n", e);
    if (frame)
        *frame = entry.m_nFrame;
    return entry.m_nAddress;
    GUARD_END;
}

uint32_t tScrOps::NeedView(uint32_t handle)
{
    GUARD_BEGIN("tScrOps::NeedView");
    const tScriptHandleEntry* entry = ScriptSpace::Get().Handles().Entry(handle);
    if (!entry || !entry->view)
        Fail("Script word 0x%08X is not a native object\n", handle);
    return entry->view;
    GUARD_END;
}
