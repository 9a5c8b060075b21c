// Group 1: integer, float and vector arithmetic on the current state's
// memory. Pop b, then a; push the result. Integer arithmetic wraps modulo
// 2^32, shifts take b AND 31, float results are single precision; integer
// division and remainder check their divisor (0, INT_MIN / -1) and fail the
// call without pushing. ADDS joins two strings into a block owned by the
// running scope.
// unity build: alone, every instruction group declares its operand sources
// and handler families under the same names.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/vm_values.h"

namespace {

using O = tScrOps;
using V = tScrValues;

// ---- single instructions ----------------------------------------------------

// INC, DEC: the int at the popped address, checked for writing.
template <int Step>
void Increment(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::MatMain INC/DEC");
    const uint32_t p = O::Pop(vm);
    ScriptSpace::Get().Update32(p, [](uint32_t word) { return word + static_cast<uint32_t>(Step); });
    GUARD_END;
}


template <class Op>
void IntOp(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::MatMain");
    const uint32_t b = O::Pop(vm);
    const uint32_t a = O::Pop(vm);
    O::Push(vm, Op::I(a, b));
    GUARD_END;
}

void Not(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::MatMain NOT");
    O::Push(vm, ~O::Pop(vm));
    GUARD_END;
}

// ADDS: a + b for strings (null is the empty string). The compiler emits it
// for "+" on strings, so "s = s + t" stores a copy of the joined text; the
// block itself is freed when the scope ends, like the results of left().
void JoinStrings(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::MatMain ADDS");
    const uint32_t b = O::Pop(vm);
    const uint32_t a = O::Pop(vm);
    uint32_t la, lb;
    V::Text(a, &la);
    V::Text(b, &lb);
    if (la + static_cast<uint64_t>(lb) >= SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW)
        O::Fail("Script string of %llu bytes\n", static_cast<unsigned long long>(la) + lb);
    const uint32_t block = V::ScopeBlock(vm, la + lb + 1u);
    // Read the texts again after the allocation: it may reuse a block a
    // stale word still names, so the bytes move overlap-safely.
    uint8_t* out = static_cast<uint8_t*>(ScriptSpace::Get().WritePtr(block, la + lb + 1u));
    CrtMemmove(out, V::Text(a, &la), la);
    CrtMemmove(out + la, V::Text(b, &lb), lb);
    out[la + lb] = 0;
    O::Push(vm, block);
    GUARD_END;
}

// ---- families ------------------------------------------------------------------


// One slot of a two-operand family: I ints; F floats; FI float a, int b;
// IF int a, float b (float results); V2, V3 component-wise, x pushed first.
template <class Op>
struct tBinary
{
    template <int Slot>
    struct tSlot
    {
        static void Run(cVMachine& vm)
        {
            GUARD_BEGIN("cVMachine::MatMain");
            constexpr int n = V::Components(Slot);
            uint32_t b[3], a[3];
            ScrPopOperands<n>(vm, a, b);
            if (Slot == SCR_SLOT_I)
                O::Push(vm, Op::I(a[0], b[0]));
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    const float x = Slot == SCR_SLOT_IF ? static_cast<float>(V::Wrap(a[i])) : O::AsFloat(a[i]);
                    const float y = Slot == SCR_SLOT_FI ? static_cast<float>(V::Wrap(b[i])) : O::AsFloat(b[i]);
                    O::Push(vm, O::Bits(Op::F(x, y)));
                }
            }
            GUARD_END;
        }
    };
};

// Negation: I ints; F floats; FI an int to the float -(float)a; IF a float
// to the int -(a truncated toward zero); V2, V3 every component.
template <int Slot>
struct tNegate
{
    static void Run(cVMachine& vm)
    {
        GUARD_BEGIN("cVMachine::MatMain NEG");
        constexpr int n = V::Components(Slot);
        uint32_t a[3];
        for (int i = n - 1; i >= 0; --i)
            a[i] = O::Pop(vm);
        for (int i = 0; i < n; ++i)
        {
            switch (Slot)
            {
            case SCR_SLOT_I: O::Push(vm, 0u - a[i]); break;
            case SCR_SLOT_FI: O::Push(vm, O::Bits(-static_cast<float>(V::Wrap(a[i])))); break;
            case SCR_SLOT_IF: O::Push(vm, 0u - static_cast<uint32_t>(O::FloatToInt(O::AsFloat(a[i])))); break;
            default: O::Push(vm, O::Bits(-O::AsFloat(a[i]))); break;
            }
        }
        GUARD_END;
    }
};

template <class Op>
void Family(tScrHandler* ops, int first)
{
    ScrFillFamily<tBinary<Op>::template tSlot, SCR_SLOT_I, SCR_SLOT_F, SCR_SLOT_FI, SCR_SLOT_IF, SCR_SLOT_V2,
                  SCR_SLOT_V3>(ops, first);
}

}   // namespace

void ScrFillGroup1(tScrHandler* ops)
{
    GUARD_BEGIN("ScrFillGroup1");
    ops[G1::INC.op] = &Increment<1>;
    ops[G1::DEC.op] = &Increment<-1>;
    ops[G1::AND.op] = &IntOp<tScrAnd>;
    ops[G1::OR.op] = &IntOp<tScrOr>;
    ops[G1::SHL.op] = &IntOp<tScrShl>;
    ops[G1::SHR.op] = &IntOp<tScrShr>;
    ops[G1::XOR.op] = &IntOp<tScrXor>;
    Family<tScrAdd>(ops, G1::ADDI.op);
    ops[G1::ADDS.op] = &JoinStrings;
    Family<tScrSub>(ops, G1::SUBI.op);
    Family<tScrMul>(ops, G1::MULI.op);
    Family<tScrDiv>(ops, G1::DIVI.op);
    ops[G1::MOD.op] = &IntOp<tScrMod>;
    ScrFillFamily<tNegate, SCR_SLOT_I, SCR_SLOT_F, SCR_SLOT_FI, SCR_SLOT_IF, SCR_SLOT_V2, SCR_SLOT_V3>(ops,
                                                                                                   G1::NEGI.op);
    ops[G1::NOT.op] = &Not;
    GUARD_END;
}
