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
#include "script/vm_values.h"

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

// The instructions the loop runs itself: no native call and no latent wait
// can come of them, so the loop goes on without the handler's round trip
// through the machine's members. Each checks what its handler checks and
// raises the same errors through the same stack and arena accessors.
//
// Fused forms run an instruction and the one after it (a constant or a
// local pushed and then used, a compare and the jump on it, a local's
// address and its increment). They are formed when the code is decoded
// and never change the code: the second instruction keeps its own form,
// so a jump to it runs it alone, and a fused form whose fast case does not
// hold (a stack near its end, an address outside the frame) runs its first
// instruction alone instead. Budgeted runs count every instruction and run
// the plain forms only.
#define SCR_ARITH(X)                                                                                   \
    X(ADDI, a + b)                                                                                     \
    X(SUBI, a - b)                                                                                     \
    X(MULI, a * b)                                                                                     \
    X(ADDF, WordOf(FloatOf(a) + FloatOf(b)))                                                           \
    X(SUBF, WordOf(FloatOf(a) - FloatOf(b)))                                                           \
    X(MULF, WordOf(FloatOf(a) * FloatOf(b)))                                                           \
    X(DIVF, WordOf(FloatOf(a) / FloatOf(b)))
#define SCR_COMPARE(X)                                                                                 \
    X(EQI, uint32_t(int32_t(a) == int32_t(b)))                                                         \
    X(NEI, uint32_t(int32_t(a) != int32_t(b)))                                                         \
    X(GEI, uint32_t(int32_t(a) >= int32_t(b)))                                                         \
    X(LEI, uint32_t(int32_t(a) <= int32_t(b)))                                                         \
    X(LTI, uint32_t(int32_t(a) < int32_t(b)))                                                          \
    X(GTI, uint32_t(int32_t(a) > int32_t(b)))                                                          \
    X(EQF, uint32_t(FloatOf(a) == FloatOf(b)))                                                         \
    X(NEF, uint32_t(FloatOf(a) != FloatOf(b)))                                                         \
    X(GEF, uint32_t(FloatOf(a) >= FloatOf(b)))                                                         \
    X(LEF, uint32_t(FloatOf(a) <= FloatOf(b)))                                                         \
    X(LTF, uint32_t(FloatOf(a) < FloatOf(b)))                                                          \
    X(GTF, uint32_t(FloatOf(a) > FloatOf(b)))
#define SCR_BINARY(X) SCR_ARITH(X) SCR_COMPARE(X)

// Every form: the plain ones, then the fused ones (K_ a constant pushed
// before the operation, JZ_/JNZ_ a compare before the jump).
#define SCR_FORM_NAME(name, expr) name,
#define SCR_FORM_K(name, expr) K_##name,
#define SCR_FORM_JZ(name, expr) JZ_##name,
#define SCR_FORM_JNZ(name, expr) JNZ_##name,
#define SCR_FORM_LK(name, expr) LK_##name,
enum tScrForm : uint16_t
{
    SCR_FAST_CALL = 0,   // the handler
    NOP,
    JMP,
    JZ,
    JNZ,
    PUSHK,
    DROP,
    ADRL,    // FP + operand words
    ADRM2,   // BP + operand words
    LDL,     // the word at FP + operand words
    LDM2,    // the word at BP + operand words
    SET,     // SETI, SETF: pop the value, then the checked target
    INC,
    DEC,
    ENTER,
    LEAVE,
    BLKIN,
    BLKOUT,
    FRAME,
    PUSHRET,
    CALLG,
    POPJMP,
    RETV,
    RET,
    PUSHOF,   // the base pointer onto the call stack
    POPOF,    // and back
    ADDOF,    // BP + operand words
    SETOFL,   // FP + operand words
    OWNS,     // a string argument made the frame's own
    COPYS,    // the string on top made a copy its scope owns
    SCR_BINARY(SCR_FORM_NAME)
    // fused
    SCR_ARITH(SCR_FORM_K)
    SCR_COMPARE(SCR_FORM_K)
    SCR_COMPARE(SCR_FORM_JZ)
    SCR_COMPARE(SCR_FORM_JNZ)
    LDL_PUSHK,
    LDL_LDL,
    ADRL_INC,
    SCR_BINARY(SCR_FORM_LK)   // a local and a constant pushed before the operation
    SCR_FAST_FORMS
};
#undef SCR_FORM_NAME
#undef SCR_FORM_K
#undef SCR_FORM_JZ
#undef SCR_FORM_JNZ
#undef SCR_FORM_LK

tScrForm PlainForm(const _tScrCod& code)
{
    const tScrOp op{code.m_nGroup, code.m_nOp};
    static const struct
    {
        tScrOp op;
        tScrForm form;
    } forms[] = {
        {G0::NOP0, NOP},     {G0::NOP, NOP},        {G0::JMP, JMP},          {G0::JZ, JZ},
        {G0::JNZ, JNZ},      {G0::PUSHK, PUSHK},    {G0::PUSHK2, PUSHK},     {G0::DROP, DROP},
        {G4::ADRL, ADRL},    {G4::ADRM2, ADRM2},    {G4::LDLI, LDL},         {G4::LDLF, LDL},
        {G4::LDLS, LDL},     {G4::LDL2I, LDL},      {G4::LDL2F, LDL},        {G4::LDL2S, LDL},
        {G4::LDM2I, LDM2},   {G4::LDM2F, LDM2},     {G4::LDM2S, LDM2},       {G4::LDLW, LDL},
        {G4::LDMW, LDM2},    {G3::SETI, SET},
        {G3::SETF, SET},     {G1::INC, INC},        {G1::DEC, DEC},          {G0::ENTER, ENTER},
        {G0::LEAVE, LEAVE},  {G0::BLKIN, BLKIN},    {G0::BLKOUT, BLKOUT},    {G0::FRAME, FRAME},
        {G0::PUSHRET, PUSHRET}, {G0::CALLG, CALLG}, {G0::POPJMP, POPJMP},    {G0::RETV, RETV},
        {G0::RET, RET},      {G0::PUSHOF, PUSHOF},  {G0::POPOF, POPOF},      {G0::ADDOF, ADDOF},
        {G0::SETOFL, SETOFL}, {G0::OWNS, OWNS},  {G0::COPYS, COPYS},
        {G1::ADDI, ADDI},    {G1::SUBI, SUBI},      {G1::MULI, MULI},        {G1::ADDF, ADDF},
        {G1::SUBF, SUBF},    {G1::MULF, MULF},      {G1::DIVF, DIVF},        {G2::EQI, EQI},
        {G2::NEI, NEI},      {G2::GEI, GEI},        {G2::LEI, LEI},          {G2::LTI, LTI},
        {G2::GTI, GTI},      {G2::EQF, EQF},        {G2::NEF, NEF},          {G2::GEF, GEF},
        {G2::LEF, LEF},      {G2::LTF, LTF},        {G2::GTF, GTF},
    };
    for (const auto& form : forms)
        if (form.op == op)
            return form.form;
    return SCR_FAST_CALL;
}

// The fused form of a plain form followed by another, SCR_FAST_CALL for none.
tScrForm FusedForm(tScrForm first, tScrForm second)
{
#define SCR_FUSE_K(name, expr)  \
    case name: return K_##name;
#define SCR_FUSE_JZ(name, expr) \
    case name: return JZ_##name;
#define SCR_FUSE_JNZ(name, expr) \
    case name: return JNZ_##name;
    if (first == PUSHK)
        switch (second)
        {
            SCR_BINARY(SCR_FUSE_K)
        default: break;
        }
    if (second == JZ)
        switch (first)
        {
            SCR_COMPARE(SCR_FUSE_JZ)
        default: break;
        }
    if (second == JNZ)
        switch (first)
        {
            SCR_COMPARE(SCR_FUSE_JNZ)
        default: break;
        }
#undef SCR_FUSE_K
#undef SCR_FUSE_JZ
#undef SCR_FUSE_JNZ
    if (first == LDL && second == PUSHK)
        return LDL_PUSHK;
    if (first == LDL && second == LDL)
        return LDL_LDL;
    if (first == ADRL && second == INC)
        return ADRL_INC;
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

// One decoded instruction: its form when fused with the next (uncounted
// runs), its own form (counted runs), its operand and the next one's.
struct tScrFastOp
{
    uint16_t form;
    uint16_t plain;
    uint32_t k;
    uint32_t k2;
    uint32_t pad;
};

namespace {

// Releases the records of a scope from mark on when they are at most a
// few strings (kind 2 blocks, kind 1 words of this memory), and cuts the
// list back to mark: no script code can run. 1 when the scope is released
// (or owned nothing); 0, with nothing changed, when it owns more.
bool ReleaseStrings(cList<tGCLink>& gc, int32_t mark, uint32_t* words, uint32_t memAddr, int capacity)
{
    const int count = gc.GetCount();
    if (mark >= count)
        return true;
    if (mark < 0 || count - mark > 4)
        return false;
    for (int i = mark; i < count; ++i)
    {
        const tGCLink& link = gc[i];
        const bool word = link.m_nKind == SCR_GC_STRING_WORD && link.m_nIndex >= 0 && link.m_nIndex < capacity &&
                          link.m_nAddr == memAddr + 4u * static_cast<uint32_t>(link.m_nIndex);
        if (!word && link.m_nKind != SCR_GC_STRING_BLOCK)
            return false;
    }
    // What ScrReleaseGCLink does for these two kinds, on words known to
    // lie in this memory.
    ScriptSpace& space = ScriptSpace::Get();
    for (int i = mark; i < count; ++i)
    {
        const tGCLink& link = gc[i];
        if (link.m_nKind == SCR_GC_STRING_BLOCK)
        {
            space.Free(link.m_nAddr);
            continue;
        }
        uint32_t& held = words[link.m_nIndex];
        if (ScriptInHeap(held))
            space.Free(held);
        held = 0;
    }
    gc.SetCount(mark);
    return true;
}

}   // namespace

// ---- the loop -------------------------------------------------------------------

template <bool Counted>
int cVMachine::Loop(const tScrDispatch& table)
{
    GUARD_BEGIN("cVMachine::ExecuteFrom");
    ScriptSpace& space = ScriptSpace::Get();
    for (;;)
    {
        // The current state is read again for every handler: instructions switch states.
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
        const tScrFastOp* const ops = m_pFast;
        if (ops[ip].plain != SCR_FAST_CALL)
        {
            // A run of the loop's own instructions, threaded, with the
            // memory's words, top and the frame's pointers in locals; they
            // go back to the state before anything that may raise (each
            // raise comes from the same checked accessor the handler uses)
            // and when the run ends at an instruction that calls its
            // handler (the decoded code ends with one).
#define SCR_LABEL(name, expr) &&l_##name,
#define SCR_LABEL_K(name, expr) &&l_K_##name,
#define SCR_LABEL_JZ(name, expr) &&l_JZ_##name,
#define SCR_LABEL_JNZ(name, expr) &&l_JNZ_##name,
#define SCR_LABEL_LK(name, expr) &&l_LK_##name,
#define SCR_PLAIN_LABELS                                                                                        \
    &&l_out, &&l_NOP, &&l_JMP, &&l_JZ, &&l_JNZ, &&l_PUSHK, &&l_DROP, &&l_ADRL, &&l_ADRM2, &&l_LDL, &&l_LDM2, \
        &&l_SET, &&l_INC, &&l_DEC, &&l_ENTER, &&l_LEAVE, &&l_BLKIN, &&l_BLKOUT, &&l_FRAME, &&l_PUSHRET,        \
        &&l_CALLG, &&l_POPJMP, &&l_RETV, &&l_RET, &&l_PUSHOF, &&l_POPOF, &&l_ADDOF, &&l_SETOFL, &&l_OWNS,     \
        &&l_COPYS,                                                                                              \
        SCR_BINARY(SCR_LABEL)
            static const void* const labels[SCR_FAST_FORMS] = {
                SCR_PLAIN_LABELS SCR_ARITH(SCR_LABEL_K) SCR_COMPARE(SCR_LABEL_K) SCR_COMPARE(SCR_LABEL_JZ)
                    SCR_COMPARE(SCR_LABEL_JNZ) &&l_LDL_PUSHK,
                &&l_LDL_LDL, &&l_ADRL_INC, SCR_BINARY(SCR_LABEL_LK)};
#undef SCR_PLAIN_LABELS
#undef SCR_LABEL
#undef SCR_LABEL_K
#undef SCR_LABEL_JZ
#undef SCR_LABEL_JNZ
#undef SCR_LABEL_LK
            cVMStack& d = state->Memory();
            uint32_t* const w = d.GetData();
            const int capacity = d.GetCapacity();
            const uint32_t memAddr = d.GetAddr();
            cVMStack& c = state->CallStack();
            cList<tGCLink>* const gc = state->GC();
            uint32_t fp = state->m_nFP;
            uint32_t bp = state->m_nBP;
            const uint32_t end = static_cast<uint32_t>(m_nDecoded);
            int top = d.GetTop();
            uint32_t at = ip;
            uint32_t next = ip;
            const tScrFastOp* op = ops + ip;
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
            // The word of the state's own memory at address, or null when
            // the address is not one of its words (then the arena's checked
            // accessors decide).
            auto local = [&](uint32_t address) -> uint32_t* {
                const uint32_t offset = address - memAddr;
                if (!memAddr || (offset & 3u) || offset / 4u >= static_cast<uint32_t>(capacity))
                    return nullptr;
                return w + offset / 4u;
            };
            // The frame's words in the state's memory (none when the frame
            // pointer is not one of its words): frame word k is fw[k] for k
            // below fwords.
            uint32_t* fw = w;
            uint32_t fwords = 0;
            auto frameWords = [&] {
                const uint32_t offset = fp - memAddr;
                const bool inside = memAddr && !(offset & 3u) && offset / 4u <= static_cast<uint32_t>(capacity);
                fw = inside ? w + offset / 4u : w;
                fwords = inside ? static_cast<uint32_t>(capacity) - offset / 4u : 0u;
            };
            frameWords();
            auto frameWord = [&](uint32_t k) -> uint32_t* { return k < fwords ? fw + k : nullptr; };
            auto read = [&](uint32_t address) -> uint32_t {
                if (const uint32_t* word = local(address))
                    return *word;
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
            auto write = [&](uint32_t address, uint32_t value) {
                if (uint32_t* word = local(address))
                    *word = value;
                else
                    space.Write32(address, value);
            };
            // The instruction at next: the run ends at a handler's
            // instruction; a counted run spends one instruction of the budget.
#define SCR_NEXT()                                                                                  \
    do                                                                                              \
    {                                                                                               \
        at = next;                                                                                  \
        op = ops + at;                                                                              \
        if (Counted)                                                                                \
        {                                                                                           \
            if (op->plain == SCR_FAST_CALL)                                                         \
                goto l_out;                                                                         \
            if (--s_nBudget < 0)                                                                    \
            {                                                                                       \
                s_nBudget = 0;                                                                      \
                sync();                                                                             \
                ENGINE_ERROR(CH_SCRIPT, "Script instruction budget used up at IP: %u\n", at);       \
            }                                                                                       \
            goto* labels[op->plain];                                                                \
        }                                                                                           \
        goto* labels[op->form];                                                                     \
    } while (0)
            // A jump to a position computed at run time: past the code it
            // goes back to the outer loop, which ends there.
#define SCR_JUMP_COMPUTED(position) \
    do                              \
    {                               \
        next = (position);          \
        if (next > end)             \
        {                           \
            at = next;              \
            goto l_out;             \
        }                           \
        SCR_NEXT();                 \
    } while (0)
            goto* labels[Counted ? op->plain : op->form];

        l_NOP:
            next = at + 1u;
            SCR_NEXT();
        l_JMP:
        l_CALLG:
            next = op->k;
            SCR_NEXT();
        l_JZ:
            next = pop() == 0 ? op->k : at + 1u;
            SCR_NEXT();
        l_JNZ:
            next = pop() != 0 ? op->k : at + 1u;
            SCR_NEXT();
        l_PUSHK:
            push(op->k);
            next = at + 1u;
            SCR_NEXT();
        l_DROP:
            pop();
            next = at + 1u;
            SCR_NEXT();
        l_ADRL:
            push(fp + 4u * op->k);
            next = at + 1u;
            SCR_NEXT();
        l_ADRM2:
            push(bp + 4u * op->k);
            next = at + 1u;
            SCR_NEXT();
        l_LDL:
            if (const uint32_t* word = frameWord(op->k))
                push(*word);
            else
                push(read(fp + 4u * op->k));
            next = at + 1u;
            SCR_NEXT();
        l_LDM2:
            push(read(bp + 4u * op->k));
            next = at + 1u;
            SCR_NEXT();
        l_SET:
        {
            const uint32_t v = pop();
            write(target(), v);
            next = at + 1u;
            SCR_NEXT();
        }
        l_INC:
        l_DEC:
        {
            const uint32_t step = op->plain == INC ? 1u : 0xFFFFFFFFu;
            const uint32_t p = target();
            if (uint32_t* word = local(p))
                *word += step;
            else
                space.Update32(p, [step](uint32_t old) { return old + step; });
            next = at + 1u;
            SCR_NEXT();
        }
        l_ENTER:
            // The frame mark: the frame pointer, the collector's count, the memory's top.
            sync();
            c.Push(fp);
            c.Push(static_cast<uint32_t>(gc->GetCount()));
            c.Push(static_cast<uint32_t>(top));
            next = at + 1u;
            SCR_NEXT();
        l_BLKIN:
            sync();
            c.Push(static_cast<uint32_t>(gc->GetCount()));
            c.Push(static_cast<uint32_t>(top));
            next = at + 1u;
            SCR_NEXT();
        l_PUSHRET:
            sync();
            c.Push(at + 1u);
            next = at + 1u;
            SCR_NEXT();
        l_POPJMP:
            sync();
            SCR_JUMP_COMPUTED(c.Pop() + 1u);
        l_FRAME:
        {
            sync();
            const uint32_t f = c.Pop();
            const int64_t start = int64_t(static_cast<int32_t>(f)) + 1;
            const int64_t words = op->k;
            if (memAddr && start >= 0 && start <= capacity && start - 1 + words < capacity)
            {
                fp = memAddr + 4u * static_cast<uint32_t>(start);
                top = static_cast<int>(start - 1 + words);
                state->m_nFP = fp;
            }
            else
            {
                tScrOps::Frame(*state, f, words);   // raises
                top = d.GetTop();
                fp = state->m_nFP;
            }
            frameWords();
            c.Push(f);
            next = at + 1u;
            SCR_NEXT();
        }
        l_LEAVE:
        l_BLKOUT:
        {
            // A scope that owns nothing, or only a few strings (a call's
            // string arguments), is dropped here; releasing one that owns
            // more may destroy objects, whose code may run scripts: the
            // state and the code are read again after it.
            const bool frame = op->plain == LEAVE;
            const int ct = c.GetTop();
            const uint32_t* cw = c.GetData();
            if (ct >= (frame ? 2 : 1) && gc && static_cast<unsigned>(cw[ct]) + 1u <= static_cast<unsigned>(capacity) &&
                (static_cast<int32_t>(cw[ct - 1]) >= gc->GetCount() ||
                 ReleaseStrings(*gc, static_cast<int32_t>(cw[ct - 1]), w, memAddr, capacity)))
            {
                top = static_cast<int32_t>(cw[ct]);
                if (frame)
                {
                    fp = cw[ct - 2];
                    state->m_nFP = fp;
                    frameWords();
                }
                c.SetTop(ct - (frame ? 3 : 2));
                next = at + 1u;
                SCR_NEXT();
            }
            sync();
            if (frame)
            {
                PopFrameMark(state);
            }
            else
            {
                d.SetTop(static_cast<int32_t>(c.Pop()));
                ReleaseScope(static_cast<int32_t>(c.Pop()), state);
            }
            if (m_pCurrent != state)
            {
                // As after a handler: the loop goes on in the state now current.
                m_pCurrent->m_nIP = static_cast<int>(static_cast<uint32_t>(m_pCurrent->m_nIP) + 1u);
                continue;
            }
            top = d.GetTop();
            fp = state->m_nFP;
            frameWords();
            if (m_pFast != ops || m_nDecoded != static_cast<int>(end))
            {
                at = at + 1u;
                goto l_out;
            }
            next = at + 1u;
            SCR_NEXT();
        }
        l_RETV:
        {
            // Return with result words (the RETV handler's steps).
            sync();
            const int64_t m = static_cast<int32_t>(c.Pop());
            c.Pop();
            tScrOps::Drop(c, op->k);
            const int64_t n = int64_t(top) - m;
            if (n <= 0)
            {
                next = at + 1u;
                SCR_NEXT();
            }
            const uint32_t back = c.Pop();
            const int64_t f = static_cast<int32_t>(c.Pop());
            if (m < -1 || f < -1 || f + n >= capacity)
                tScrOps::Fail("Script return of %lld words from %lld to %lld outside the state's memory\n",
                              static_cast<long long>(n), static_cast<long long>(m), static_cast<long long>(f));
            const int ct = c.GetTop();
            const int64_t records = ct >= 0 ? int64_t(static_cast<int32_t>(c.GetData()[ct])) : 0;
            if (gc && records < gc->GetCount())
                tScrOps::ReturnOver(*state, records, static_cast<uint32_t>(f + 1), n);
            CrtMemmove(w + f + 1, w + m + 1, size_t(n) * 4u);
            c.Push(static_cast<uint32_t>(f + n));
            SCR_JUMP_COMPUTED(back + 1u);
        }
        l_RET:
            sync();
            tScrOps::Drop(c, op->k);
            SCR_JUMP_COMPUTED(c.Pop() + 1u);
        l_PUSHOF:
            sync();
            c.Push(bp);
            next = at + 1u;
            SCR_NEXT();
        l_POPOF:
            sync();
            bp = c.Pop();
            state->m_nBP = bp;
            next = at + 1u;
            SCR_NEXT();
        l_ADDOF:
            bp += 4u * op->k;
            state->m_nBP = bp;
            next = at + 1u;
            SCR_NEXT();
        l_SETOFL:
            bp = fp + 4u * op->k;
            state->m_nBP = bp;
            next = at + 1u;
            SCR_NEXT();
        l_OWNS:
        {
            // The handler's steps on a written word of this frame (any
            // other word goes to the handler, which raises what it must).
            sync();
            uint32_t* word = frameWord(op->k);
            if (!word || word - w > top || !gc)
            {
                m_nOperand = op->k;
                m_pDecoded[at](*this);
                next = at + 1u;
                SCR_NEXT();
            }
            const uint32_t given = *word;
            const uint32_t copy = ScriptInHeap(given) ? space.CopyString(given) : given;
            const int index = static_cast<int>(word - w);
            const tGCLink link = {memAddr + 4u * static_cast<uint32_t>(index), nullptr, index, SCR_GC_STRING_WORD};
            try
            {
                gc->Add(&link);
            }
            catch (...)
            {
                if (copy != given)
                    space.Free(copy);
                throw;
            }
            *word = copy;
            next = at + 1u;
            SCR_NEXT();
        }
        l_COPYS:
        {
            // The handler's steps on a string of the heap on top of this
            // memory (an empty stack, or a heap word in no live block, goes
            // to the handler, which raises what it must).
            sync();
            const uint32_t given = top >= 0 ? w[top] : 0u;
            if (top >= 0 && !ScriptInHeap(given))
            {
                next = at + 1u;
                SCR_NEXT();
            }
            const uint32_t copy = top >= 0 && gc ? space.CopyBlockText(given) : 0u;
            if (!copy)
            {
                m_nOperand = op->k;
                m_pDecoded[at](*this);
                next = at + 1u;
                SCR_NEXT();
            }
            const tGCLink link = {copy, nullptr, top, SCR_GC_STRING_BLOCK};
            try
            {
                gc->Add(&link);
            }
            catch (...)
            {
                space.Free(copy);
                throw;
            }
            w[top] = copy;
            next = at + 1u;
            SCR_NEXT();
        }

#define SCR_BINARY_FORM(name, expr)           \
    l_##name:                                 \
    {                                         \
        const uint32_t b = pop();             \
        const uint32_t a = pop();             \
        w[++top] = (expr);                    \
        next = at + 1u;                       \
        SCR_NEXT();                           \
    }                                         \
    l_K_##name:                               \
    {                                         \
        if (top < 0 || top + 1 >= capacity)   \
            goto l_PUSHK;                     \
        const uint32_t b = op->k;             \
        const uint32_t a = w[top];            \
        w[top] = (expr);                      \
        next = at + 2u;                       \
        SCR_NEXT();                           \
    }                                         \
    l_LK_##name:                              \
    {                                         \
        const uint32_t* word = frameWord(op->k); \
        if (!word || top + 2 >= capacity)     \
            goto l_LDL;                       \
        const uint32_t a = *word;             \
        const uint32_t b = op->k2;            \
        w[++top] = (expr);                    \
        next = at + 3u;                       \
        SCR_NEXT();                           \
    }
            SCR_BINARY(SCR_BINARY_FORM)
#undef SCR_BINARY_FORM
#define SCR_JUMP_FORM_ON(label, name, expr, jumps) \
    label:                                           \
    {                                                \
        if (top < 1)                                 \
            goto l_##name;                           \
        const uint32_t b = w[top];                   \
        const uint32_t a = w[top - 1];               \
        top -= 2;                                    \
        next = ((expr) != 0) == (jumps) ? op->k2 : at + 2u; \
        SCR_NEXT();                                  \
    }
#define SCR_JUMP_FORM(name, expr)                       \
    SCR_JUMP_FORM_ON(l_JZ_##name, name, expr, false)    \
    SCR_JUMP_FORM_ON(l_JNZ_##name, name, expr, true)
            SCR_COMPARE(SCR_JUMP_FORM)
#undef SCR_JUMP_FORM
#undef SCR_JUMP_FORM_ON
        l_LDL_PUSHK:
        {
            const uint32_t* word = frameWord(op->k);
            if (!word || top + 2 >= capacity)
                goto l_LDL;
            w[top + 1] = *word;
            w[top + 2] = op->k2;
            top += 2;
            next = at + 2u;
            SCR_NEXT();
        }
        l_LDL_LDL:
        {
            const uint32_t* first = frameWord(op->k);
            const uint32_t* second = frameWord(op->k2);
            if (!first || !second || top + 2 >= capacity)
                goto l_LDL;
            w[top + 1] = *first;
            w[top + 2] = *second;
            top += 2;
            next = at + 2u;
            SCR_NEXT();
        }
        l_ADRL_INC:
        {
            uint32_t* word = frameWord(op->k);
            if (!word || top + 1 >= capacity)
                goto l_ADRL;
            *word += 1u;
            next = at + 2u;
            SCR_NEXT();
        }
#undef SCR_NEXT
#undef SCR_JUMP_COMPUTED
        l_out:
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
            cObjRecord* record = WaitingRecord();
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
    const int length = m_nCodeLen;
    m_pDecoded = static_cast<void (**)(cVMachine&)>(
        cDebugSystem::SafeRealloc(size_t(length) * sizeof(*m_pDecoded), m_pDecoded));
    // One more entry past the code: a handler's, so a run ends there.
    m_pFast = static_cast<tScrFastOp*>(cDebugSystem::SafeRealloc((size_t(length) + 1u) * sizeof(*m_pFast), m_pFast));
    for (int i = 0; i <= length; ++i)
    {
        tScrFastOp& fast = m_pFast[i];
        fast = tScrFastOp{};
        if (i == length)
            break;
        const _tScrCod& code = m_pCode[i];
        const unsigned group = code.m_nGroup < SCR_DISPATCH_GROUPS ? code.m_nGroup : SCR_DISPATCH_GROUPS - 1;
        m_pDecoded[i] = table.ops[group][code.m_nOp];
        tScrForm form = PlainForm(code);
        // A jump the loop takes itself lands inside the code or just past
        // it; any other target is left to the handler.
        if ((form == JMP || form == JZ || form == JNZ || form == CALLG) &&
            code.m_nOperand > static_cast<uint32_t>(length))
            form = SCR_FAST_CALL;
        fast.plain = form;
        fast.form = form;
        fast.k = code.m_nOperand;
    }
    for (int i = 0; i + 1 < length; ++i)
    {
        tScrFastOp& fast = m_pFast[i];
        const tScrFastOp& second = m_pFast[i + 1];
        if (fast.plain == SCR_FAST_CALL || second.plain == SCR_FAST_CALL)
            continue;
        const tScrForm fused = FusedForm(tScrForm(fast.plain), tScrForm(second.plain));
        if (fused != SCR_FAST_CALL)
        {
            fast.form = fused;
            fast.k2 = second.k;
        }
    }
    // A local pushed, then a constant, then an operation on both: the
    // local's form takes all three.
    for (int i = 0; i + 2 < length; ++i)
    {
        tScrFastOp& fast = m_pFast[i];
        const tScrFastOp& third = m_pFast[i + 2];
        if (fast.form != LDL_PUSHK || m_pFast[i + 1].plain != PUSHK)
            continue;
        switch (third.plain)
        {
#define SCR_FUSE_LK(name, expr) \
    case name: fast.form = LK_##name; break;
            SCR_BINARY(SCR_FUSE_LK)
#undef SCR_FUSE_LK
        default: break;
        }
    }
    m_nDecoded = length;
    GUARD_END;
}

cObjRecord* cVMachine::WaitingRecord()
{
    GUARD_BEGIN("cVMachine::WaitingRecord");
    // Inside a call into another object's state (XCALL) the caller's frame
    // would be left half run.
    if (m_pStates->GetTop() > m_nStateFloor + 1)
        tScrOps::Fail("Script latent wait inside a call on another object (position %d)\n", m_pCurrent->m_nIP);
    if (!m_pClassManager)
        return nullptr;
    const int id = m_pCurObject ? m_pCurObject->GetObjID() : -1;
    cObjRecord* record = m_pClassManager->GetObjectA(id);
    if (record && record->m_pState == m_pCurrent)
        return record;
    // The object that waits is not the one whose state runs (or its id is
    // not set yet): the running state's record decides.
    cObjRecord* running = nullptr;
    const int count = m_pClassManager->GetObjectCount();
    for (int i = 0; i < count && !running; ++i)
    {
        cObjRecord* at = m_pClassManager->GetObjectA(i);
        if (at && at->m_pState == m_pCurrent)
            running = at;
    }
    if (!running)
        return record;
    if (m_pCurObject && running->ResolveObject() == m_pCurObject)
        return running;
    tScrOps::Fail("Script latent wait inside a call on another object (position %d)\n", m_pCurrent->m_nIP);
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

void tScrOps::ReturnOver(cState& state, int64_t mark, uint32_t first, int64_t n)
{
    GUARD_BEGIN("tScrOps::ReturnOver");
    cList<tGCLink>* gc = state.GC();
    const int count = gc ? gc->GetCount() : 0;
    if (mark < 0 || mark > count)
        mark = 0;
    const uint32_t* words = state.Memory().GetData();
    for (int i = static_cast<int>(mark); i < count; ++i)
    {
        tGCLink& link = (*gc)[i];
        // The caller checked that first + n words lie inside the memory.
        if (link.m_nKind != SCR_GC_STRING_WORD || link.m_nIndex < int64_t(first) || link.m_nIndex >= int64_t(first) + n)
            continue;
        const uint32_t held = words[link.m_nIndex];
        link.m_nKind = SCR_GC_STRING_BLOCK;
        link.m_nAddr = ScriptInHeap(held) ? held : 0;
    }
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
