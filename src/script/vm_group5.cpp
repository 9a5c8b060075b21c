// Group 5: the language's built-in functions. Numeric functions come in
// three codes (int argument, float argument, int argument again) and give
// floats; min and max have the four slots I, F, FI, IF. String functions
// treat a null string as the empty string and clamp negative counts and
// indexes to 0. LEFT, MID and ALLOC blocks (and the upper-case copies of
// CAPS) are owned by the running scope (kind-2 records); MID2, RIGHT and an
// empty MID give addresses inside their argument.
// unity build: alone, every instruction group declares its operand sources
// and handler families under the same names.
#include <cmath>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "math/scalar.h"
#include "platform/crt.h"
#include "script/vm_values.h"

namespace {

using O = tScrOps;
using V = tScrValues;

// ---- numeric -----------------------------------------------------------------

struct tAtan
{
    static float F(float x) { return std::atan(x); }
};
struct tCos
{
    static float F(float x) { return FastCos(x); }
};
struct tExp
{
    static float F(float x) { return std::exp(x); }
};
struct tLog
{
    static float F(float x) { return std::log(x); }
};
struct tSin
{
    static float F(float x) { return FastSin(x); }
};
struct tSqrt
{
    static float F(float x) { return std::sqrt(x); }
};
struct tTan
{
    static float F(float x) { return std::tan(x); }
};
struct tAbs
{
    static float F(float x) { return std::fabs(x); }
};

// Slot 1 takes a float, slots 0 and 2 an int; the result is a float.
template <class Fn, int Slot>
void Numeric(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain");
    const uint32_t a = O::Pop(vm);
    const float x = Slot == 1 ? O::AsFloat(a) : static_cast<float>(V::Wrap(a));
    O::Push(vm, O::Bits(Fn::F(x)));
    GUARD_END;
}

template <class Fn>
void Triple(tScrHandler* ops, int first)
{
    ops[first] = &Numeric<Fn, 0>;
    ops[first + 1] = &Numeric<Fn, 1>;
    ops[first + 2] = &Numeric<Fn, 2>;
}

// ABSI: an int; the most negative int stays as it is.
void AbsInt(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain ABSI");
    const uint32_t a = O::Pop(vm);
    O::Push(vm, V::Wrap(a) < 0 ? 0u - a : a);
    GUARD_END;
}

// ABSFI: the float of abs(a).
void AbsIntFloat(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain ABSFI");
    const uint32_t a = O::Pop(vm);
    O::Push(vm, O::Bits(static_cast<float>(V::Wrap(V::Wrap(a) < 0 ? 0u - a : a))));
    GUARD_END;
}

void Rand(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain RAND");
    O::Push(vm, static_cast<uint32_t>(crt_rand()));
    GUARD_END;
}

// MAX pushes the larger operand, MIN the smaller (a when they are equal);
// FI and IF convert the int operand and give a float.
template <bool Max>
struct tPick
{
    template <int Slot>
    struct tSlot
    {
        static void Run(cVMachine& vm)
        {
            GUARD_BEGIN("cVMachine::FncMain MAX/MIN");
            const uint32_t b = O::Pop(vm);
            const uint32_t a = O::Pop(vm);
            if (Slot == SCR_SLOT_I)
            {
                const bool first = Max ? V::Wrap(a) >= V::Wrap(b) : V::Wrap(a) <= V::Wrap(b);
                O::Push(vm, first ? a : b);
            }
            else
            {
                const float x = Slot == SCR_SLOT_IF ? static_cast<float>(V::Wrap(a)) : O::AsFloat(a);
                const float y = Slot == SCR_SLOT_FI ? static_cast<float>(V::Wrap(b)) : O::AsFloat(b);
                const bool first = Max ? x >= y : x <= y;
                O::Push(vm, O::Bits(first ? x : y));
            }
            GUARD_END;
        }
    };
};

void ClampF(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain CLAMPF");
    const float hi = O::AsFloat(O::Pop(vm));
    const float lo = O::AsFloat(O::Pop(vm));
    const float x = O::AsFloat(O::Pop(vm));
    O::Push(vm, O::Bits(x < lo ? lo : x > hi ? hi : x));
    GUARD_END;
}

// ---- strings -----------------------------------------------------------------------

uint32_t Count(uint32_t word)
{
    return V::Wrap(word) < 0 ? 0u : word;
}

// A scope-owned copy of m bytes of text and a NUL.
uint32_t ScopeCopy(cVMachine& vm, const char* text, uint32_t m)
{
    const uint32_t block = V::ScopeBlock(vm, m + 1u);
    uint8_t* out = static_cast<uint8_t*>(ScriptSpace::Get().WritePtr(block, m + 1u));
    CrtMemmove(out, text, m);   // the text may lie in a freed block this one reuses
    out[m] = 0;
    return block;
}

void Len(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain LEN");
    uint32_t length;
    V::Text(O::Pop(vm), &length);
    O::Push(vm, length);
    GUARD_END;
}

// CAPS: a heap string is upper-cased in place (every holder sees it); a
// constant or any other string is left alone and an upper-case copy owned
// by the scope is pushed.
void Caps(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain CAPS");
    const uint32_t s = O::Pop(vm);
    uint32_t length;
    const char* text = V::Text(s, &length);
    uint32_t result = s;
    if (!s || !V::InHeap(s))
        result = ScopeCopy(vm, text, length);
    _strupr(static_cast<char*>(ScriptSpace::Get().WritePtr(result, length + 1u)));
    O::Push(vm, result);
    GUARD_END;
}

void Left(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain LEFT");
    const uint32_t n = Count(O::Pop(vm));
    uint32_t length;
    const char* text = V::Text(O::Pop(vm), &length);
    O::Push(vm, ScopeCopy(vm, text, length < n ? length : n));
    GUARD_END;
}

// The address i bytes into s, or of its terminator when i >= its length
// (null stays null: the empty string).
uint32_t Inside(uint32_t s, uint32_t length, uint32_t i)
{
    return s ? s + (i < length ? i : length) : 0u;
}

void Mid(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain MID");
    const uint32_t n = Count(O::Pop(vm));
    const uint32_t i = Count(O::Pop(vm));
    const uint32_t s = O::Pop(vm);
    uint32_t length;
    const char* text = V::Text(s, &length);
    if (i >= length)
    {
        O::Push(vm, Inside(s, length, i));
        return;
    }
    const uint32_t rest = length - i;
    O::Push(vm, ScopeCopy(vm, text + i, rest < n ? rest : n));
    GUARD_END;
}

void Mid2(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain MID2");
    const uint32_t i = Count(O::Pop(vm));
    const uint32_t s = O::Pop(vm);
    uint32_t length;
    V::Text(s, &length);
    O::Push(vm, Inside(s, length, i));
    GUARD_END;
}

void Right(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain RIGHT");
    const uint32_t n = Count(O::Pop(vm));
    const uint32_t s = O::Pop(vm);
    uint32_t length;
    V::Text(s, &length);
    O::Push(vm, n >= length ? s : s + (length - n));
    GUARD_END;
}

void StrIn(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain STRIN");
    uint32_t lt, ls;
    const char* t = V::Text(O::Pop(vm), &lt);
    const char* s = V::Text(O::Pop(vm), &ls);
    const char* at = CrtStrstr(s, t);
    O::Push(vm, at ? static_cast<uint32_t>(at - s) : 0xFFFFFFFFu);
    GUARD_END;
}

void AtoI(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain ATOI");
    uint32_t length;
    O::Push(vm, static_cast<uint32_t>(crt_atoi(V::Text(O::Pop(vm), &length))));
    GUARD_END;
}

void AtoF(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain ATOF");
    uint32_t length;
    O::Push(vm, O::Bits(static_cast<float>(crt_atof(V::Text(O::Pop(vm), &length)))));
    GUARD_END;
}

// ALLOC: n + 1 zero-filled bytes owned by the scope; a negative n gives 1 byte.
void Alloc(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::FncMain ALLOC");
    const uint32_t n = O::Pop(vm);
    const uint32_t size = V::Wrap(n) < 0 ? 1u : n + 1u;
    if (size >= SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW)
        O::Fail("Script allocation of %u bytes\n", size);
    const uint32_t block = V::ScopeBlock(vm, size);
    CrtMemset(ScriptSpace::Get().WritePtr(block, size), 0, size);
    O::Push(vm, block);
    GUARD_END;
}

}   // namespace

void ScrFillGroup5(tScrHandler* ops)
{
    GUARD_BEGIN("ScrFillGroup5");
    ops[G5::ABSI.op] = &AbsInt;
    ops[G5::ABSF.op] = &Numeric<tAbs, 1>;
    ops[G5::ABSFI.op] = &AbsIntFloat;
    Triple<tAtan>(ops, G5::ATANI.op);
    Triple<tCos>(ops, G5::COSI.op);
    Triple<tExp>(ops, G5::EXPI.op);
    Triple<tLog>(ops, G5::LOGI.op);
    ops[G5::LEN.op] = &Len;
    ops[G5::RAND.op] = &Rand;
    Triple<tSin>(ops, G5::SINI.op);
    Triple<tSqrt>(ops, G5::SQRTI.op);
    Triple<tTan>(ops, G5::TANI.op);
    ScrFillFamily<tPick<true>::tSlot, SCR_SLOT_I, SCR_SLOT_F, SCR_SLOT_FI, SCR_SLOT_IF>(ops, G5::MAXI.op);
    ScrFillFamily<tPick<false>::tSlot, SCR_SLOT_I, SCR_SLOT_F, SCR_SLOT_FI, SCR_SLOT_IF>(ops, G5::MINI.op);
    ops[G5::CLAMPF.op] = &ClampF;
    ops[G5::CAPS.op] = &Caps;
    ops[G5::LEFT.op] = &Left;
    ops[G5::MID.op] = &Mid;
    ops[G5::MID2.op] = &Mid2;
    ops[G5::RIGHT.op] = &Right;
    ops[G5::STRIN.op] = &StrIn;
    ops[G5::ATOI.op] = &AtoI;
    ops[G5::ATOF.op] = &AtoF;
    ops[G5::ALLOC.op] = &Alloc;
    GUARD_END;
}
