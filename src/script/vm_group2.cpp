// Group 2: comparisons and logic. Pop b, then a; push 1 when the relation
// holds, else 0. FI compares a float a with an int b as floats, IF an int a
// with a float b; float comparisons are ordered IEEE comparisons. Strings
// compare their bytes as unsigned values (the similar family with ASCII
// case folding); a null string is the empty string. The similarity
// tolerance is the machine's tolerance word.
// unity build: alone, every instruction group declares its operand sources
// and handler families under the same names.
#include <cmath>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "platform/crt.h"
#include "script/vm_values.h"

namespace {

using O = tScrOps;
using V = tScrValues;

// A relation: I on ints, F on floats, S on a string comparison's result,
// Vec on vectors (n components).
struct tEq
{
    static bool I(int32_t a, int32_t b) { return a == b; }
    static bool F(float a, float b, float) { return a == b; }
    static int Cmp(const char* a, const char* b) { return CrtStrcmp(a, b); }
    static bool S(int c) { return c == 0; }
    static bool Vec(const float* a, const float* b, int n, float)
    {
        for (int i = 0; i < n; ++i)
            if (!(a[i] == b[i]))
                return false;
        return true;
    }
};
struct tSim
{
    static bool I(int32_t a, int32_t b) { return a == b; }
    static bool F(float a, float b, float tolerance) { return std::fabs(a - b) < tolerance; }
    static int Cmp(const char* a, const char* b) { return _stricmp(a, b); }
    static bool S(int c) { return c == 0; }
    // x strictly inside the tolerance, y and z up to it.
    static bool Vec(const float* a, const float* b, int n, float tolerance)
    {
        if (!(std::fabs(a[0] - b[0]) < tolerance))
            return false;
        for (int i = 1; i < n; ++i)
            if (!(std::fabs(a[i] - b[i]) <= tolerance))
                return false;
        return true;
    }
};
struct tNe
{
    static bool I(int32_t a, int32_t b) { return a != b; }
    static bool F(float a, float b, float) { return a != b; }
    static int Cmp(const char* a, const char* b) { return CrtStrcmp(a, b); }
    static bool S(int c) { return c != 0; }
    static bool Vec(const float* a, const float* b, int n, float t) { return !tEq::Vec(a, b, n, t); }
};
#define SCR_ORDER(name, op)                                                       \
    struct name                                                                   \
    {                                                                             \
        static bool I(int32_t a, int32_t b) { return a op b; }                    \
        static bool F(float a, float b, float) { return a op b; }                 \
        static int Cmp(const char* a, const char* b) { return CrtStrcmp(a, b); }  \
        static bool S(int c) { return c op 0; }                                   \
        static bool Vec(const float*, const float*, int, float) { return false; } \
    };
SCR_ORDER(tGe, >=)
SCR_ORDER(tLe, <=)
SCR_ORDER(tLt, <)
SCR_ORDER(tGt, >)
#undef SCR_ORDER

template <class Rel>
struct tCompare
{
    template <int Slot>
    struct tSlot
    {
        static void Run(cVMachine& vm)
        {
            GUARD_BEGIN("cVMachine::BinMain");
            constexpr int n = V::Components(Slot);
            uint32_t b[3], a[3];
            ScrPopOperands<n>(vm, a, b);
            bool holds;
            if (Slot == SCR_SLOT_I)
                holds = Rel::I(V::Wrap(a[0]), V::Wrap(b[0]));
            else if (Slot == SCR_SLOT_S)
            {
                uint32_t la, lb;
                const char* ta = V::Text(a[0], &la);
                const char* tb = V::Text(b[0], &lb);
                holds = Rel::S(Rel::Cmp(ta, tb));
            }
            else if (n > 1)
            {
                float x[3], y[3];
                for (int i = 0; i < n; ++i)
                {
                    x[i] = O::AsFloat(a[i]);
                    y[i] = O::AsFloat(b[i]);
                }
                holds = Rel::Vec(x, y, n, O::Tolerance(vm));
            }
            else
            {
                const float x = Slot == SCR_SLOT_IF ? static_cast<float>(V::Wrap(a[0])) : O::AsFloat(a[0]);
                const float y = Slot == SCR_SLOT_FI ? static_cast<float>(V::Wrap(b[0])) : O::AsFloat(b[0]);
                holds = Rel::F(x, y, O::Tolerance(vm));
            }
            O::Push(vm, holds ? 1u : 0u);
            GUARD_END;
        }
    };
};

template <class Rel>
void Family(tScrHandler* ops, int first, bool vectors)
{
    if (vectors)
        ScrFillFamily<tCompare<Rel>::template tSlot, SCR_SLOT_I, SCR_SLOT_F, SCR_SLOT_FI, SCR_SLOT_IF, SCR_SLOT_S,
                      SCR_SLOT_V2, SCR_SLOT_V3>(ops, first);
    else
        ScrFillFamily<tCompare<Rel>::template tSlot, SCR_SLOT_I, SCR_SLOT_F, SCR_SLOT_FI, SCR_SLOT_IF, SCR_SLOT_S>(
            ops, first);
}

void LogicNot(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::BinMain LNOT");
    O::Push(vm, O::Pop(vm) == 0 ? 1u : 0u);
    GUARD_END;
}

// LOR, LAND: both operands were evaluated and are both popped.
template <bool And>
void Logic(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::BinMain LOR/LAND");
    const bool b = O::Pop(vm) != 0;
    const bool a = O::Pop(vm) != 0;
    O::Push(vm, (And ? a && b : a || b) ? 1u : 0u);
    GUARD_END;
}

}   // namespace

void ScrFillGroup2(tScrHandler* ops)
{
    GUARD_BEGIN("ScrFillGroup2");
    Family<tEq>(ops, G2::EQI.op, true);
    Family<tSim>(ops, G2::SIMI.op, true);
    Family<tNe>(ops, G2::NEI.op, true);
    Family<tGe>(ops, G2::GEI.op, false);
    Family<tLe>(ops, G2::LEI.op, false);
    Family<tLt>(ops, G2::LTI.op, false);
    Family<tGt>(ops, G2::GTI.op, false);
    ops[G2::LNOT.op] = &LogicNot;
    ops[G2::LOR.op] = &Logic<false>;
    ops[G2::LAND.op] = &Logic<true>;
    GUARD_END;
}
