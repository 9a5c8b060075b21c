// Group 3: stores through addresses. The target address (pushed first)
// lies below the value; nothing is pushed. Every popped address is checked
// for the bytes the instruction touches before anything is written, and a
// failed integer division leaves the target as it was.
//
// Slots: I int target and value; F float both; FI a float target receiving
// an int value (converted to float); IF an int target receiving a float
// value (truncated toward zero first). String slots hold a heap string
// owned by the slot, or 0.
// unity build: alone, every instruction group declares its operand sources
// and handler families under the same names.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/vm_values.h"

namespace {

using O = tScrOps;
using V = tScrValues;

// The target address of n words, checked for writing (and so for reading).
uint32_t Target(cVMachine& vm, int n)
{
    const uint32_t p = O::Pop(vm);
    if (!ScriptSpace::Writable(p, 4u * static_cast<uint32_t>(n)))
        ScriptSpace::Fault(p, 4u * static_cast<uint32_t>(n), ScriptSpace::ACCESS_WRITE);
    return p;
}

// ---- plain assignment --------------------------------------------------------

template <int Slot>
struct tSet
{
    static void Run(cVMachine& vm)
    {
        GUARD_BEGIN("cVMachine::AssMain SET");
        constexpr int n = V::Components(Slot);
        uint32_t v[3];
        for (int i = n - 1; i >= 0; --i)
            v[i] = O::Pop(vm);
        const uint32_t p = Target(vm, n);
        if (Slot == SCR_SLOT_FI)
            v[0] = O::Bits(static_cast<float>(V::Wrap(v[0])));
        else if (Slot == SCR_SLOT_IF)
            v[0] = static_cast<uint32_t>(O::FloatToInt(O::AsFloat(v[0])));
        for (int i = 0; i < n; ++i)
            O::SetWord(p, static_cast<uint32_t>(i), v[i]);
        GUARD_END;
    }
};

// SETS: the slot takes a fresh copy of the value (" " for null) and the
// string it held is freed afterwards, so a slot given its own string keeps
// a valid copy.
template <int>
struct tSetString
{
    static void Run(cVMachine& vm)
    {
        GUARD_BEGIN("cVMachine::AssMain SETS");
        const uint32_t value = O::Pop(vm);
        const uint32_t p = Target(vm, 1);
        uint32_t length;
        const char* text = value ? V::Text(value, &length) : " ";
        if (!value)
            length = 1;
        const uint32_t copy = V::CopyText(text, length);
        const uint32_t old = O::Word(p);
        O::SetWord(p, 0, copy);
        V::FreeString(old);
        GUARD_END;
    }
};

// SETBLK: operand n bytes from the popped source to the popped destination,
// both ranges checked, overlap-safe; n = 0 only pops.
void SetBlock(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::AssMain SETBLK");
    const uint32_t n = O::Operand(vm);
    const uint32_t s = O::Pop(vm);
    const uint32_t d = O::Pop(vm);
    if (!n)
        return;
    ScriptSpace& space = ScriptSpace::Get();
    const void* from = space.ReadPtr(s, n);
    void* to = space.WritePtr(d, n);
    CrtMemmove(to, from, n);
    GUARD_END;
}

// ---- compound assignment -------------------------------------------------------


// The value at p := (value at p) op b for one slot; the result is computed
// in full before the target is written.
template <class Op>
struct tCompound
{
    template <int Slot>
    struct tSlot
    {
        static void Run(cVMachine& vm)
        {
            GUARD_BEGIN("cVMachine::AssMain");
            constexpr int n = V::Components(Slot);
            uint32_t b[3], r[3];
            for (int i = n - 1; i >= 0; --i)
                b[i] = O::Pop(vm);
            const uint32_t p = Target(vm, n);
            for (int i = 0; i < n; ++i)
            {
                const uint32_t a = O::Word(p, static_cast<uint32_t>(i));
                if constexpr (Slot == SCR_SLOT_I)
                    r[i] = Op::I(a, b[i]);
                else if constexpr (Slot == SCR_SLOT_IF)
                    r[i] = Op::I(a, static_cast<uint32_t>(O::FloatToInt(O::AsFloat(b[i]))));
                else if constexpr (Slot == SCR_SLOT_FI)
                    r[i] = O::Bits(Op::F(O::AsFloat(a), static_cast<float>(V::Wrap(b[i]))));
                else
                    r[i] = O::Bits(Op::F(O::AsFloat(a), O::AsFloat(b[i])));
            }
            for (int i = 0; i < n; ++i)
                O::SetWord(p, static_cast<uint32_t>(i), r[i]);
            GUARD_END;
        }
    };
};

// ADDAS: the slot takes a new block of its old string (null: empty) with b
// appended; the old string is freed after the new one is stored.
template <int>
struct tAppend
{
    static void Run(cVMachine& vm)
    {
        GUARD_BEGIN("cVMachine::AssMain ADDAS");
        const uint32_t b = O::Pop(vm);
        const uint32_t p = Target(vm, 1);
        const uint32_t old = O::Word(p);
        uint32_t la, lb;
        const char* ta = V::Text(old, &la);
        const char* tb = V::Text(b, &lb);
        const uint64_t total = uint64_t(la) + lb;
        if (total >= SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW)
            O::Fail("Script string append of %llu bytes\n", static_cast<unsigned long long>(total));
        // Host pointers into the arena stay valid across the allocation (the
        // arena never moves); a text in a block the script freed may overlap
        // the new block, so the bytes move overlap-safely.
        ScriptSpace& space = ScriptSpace::Get();
        const uint32_t block = space.Alloc(static_cast<uint32_t>(total) + 1u);
        uint8_t* out = static_cast<uint8_t*>(space.WritePtr(block, static_cast<uint32_t>(total) + 1u));
        CrtMemmove(out, ta, la);
        CrtMemmove(out + la, tb, lb);
        out[total] = 0;
        O::SetWord(p, 0, block);
        V::FreeString(old);
        GUARD_END;
    }
};

template <class Op>
void Family(tScrHandler* ops, int first)
{
    ScrFillFamily<tCompound<Op>::template tSlot, SCR_SLOT_I, SCR_SLOT_F, SCR_SLOT_FI, SCR_SLOT_IF, SCR_SLOT_V2,
                  SCR_SLOT_V3>(ops, first);
}

template <class Op>
void IntOp(tScrHandler* ops, int code)
{
    ops[code] = &tCompound<Op>::template tSlot<SCR_SLOT_I>::Run;
}

}   // namespace

void ScrFillGroup3(tScrHandler* ops)
{
    GUARD_BEGIN("ScrFillGroup3");
    ScrFillFamily<tSet, SCR_SLOT_I, SCR_SLOT_F, SCR_SLOT_FI, SCR_SLOT_IF, SCR_SLOT_V2, SCR_SLOT_V3>(ops,
                                                                                                 G3::SETI.op);
    ops[G3::SETS.op] = &tSetString<0>::Run;
    ops[G3::SETBLK.op] = &SetBlock;   // code 9 follows the nine set codes
    Family<tScrAdd>(ops, G3::ADDAI.op);
    ops[G3::ADDAS.op] = &tAppend<0>::Run;
    Family<tScrSub>(ops, G3::SUBAI.op);
    Family<tScrMul>(ops, G3::MULAI.op);
    Family<tScrDiv>(ops, G3::DIVAI.op);
    IntOp<tScrMod>(ops, G3::MODA.op);
    IntOp<tScrAnd>(ops, G3::ANDA.op);
    IntOp<tScrXor>(ops, G3::XORA.op);
    IntOp<tScrOr>(ops, G3::ORA.op);
    IntOp<tScrShl>(ops, G3::SHLA.op);
    IntOp<tScrShr>(ops, G3::SHRA.op);
    GUARD_END;
}
