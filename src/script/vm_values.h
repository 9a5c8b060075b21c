#pragma once
// Inside the script interpreter: what the value groups (1 arithmetic, 2
// comparison, 3 assignment, 5 built-in functions) share. Not for use
// outside the machine's own files.
//
// Typed families take nine codes in the slot order I, F, FI, IF, S, -, -,
// V2, V3; a family is written once as a template over the slot and the
// fill functions put its instances at the family's codes.
#include <climits>
#include <cstdint>

#include "script/vm_ops.h"

enum tScrSlot
{
    SCR_SLOT_I = 0,
    SCR_SLOT_F = 1,
    SCR_SLOT_FI = 2,
    SCR_SLOT_IF = 3,
    SCR_SLOT_S = 4,
    SCR_SLOT_V2 = 7,
    SCR_SLOT_V3 = 8,
    SCR_FAMILY_CODES = 9,
};

struct tScrValues
{
    // Words of a vector slot (2 or 3), 1 for a scalar slot.
    static constexpr int Components(int slot) { return slot == SCR_SLOT_V2 ? 2 : slot == SCR_SLOT_V3 ? 3 : 1; }

    // Integer division a / b (remainder when Remainder) with the faults of
    // the processor checked first: a divisor of 0 and INT_MIN / -1 fail the
    // call (nothing pushed or stored by the caller).
    template <bool Remainder>
    static int32_t Divide(int32_t a, int32_t b)
    {
        if (b == 0)
            tScrOps::Fail("Script integer division by zero\n");
        if (b == -1 && a == INT32_MIN)
            tScrOps::Fail("Script integer division overflow\n");
        return Remainder ? a % b : a / b;
    }
    static int32_t Wrap(uint32_t word) { return static_cast<int32_t>(word); }

    // The text of a string word: null is the empty string; any other word
    // must be a readable, terminated string (a failed call otherwise).
    static const char* Text(uint32_t address, uint32_t* length);
    // A new heap block of size bytes owned by the running scope: a kind-2
    // record {block, top(D) + 1}, so the word the caller pushes next holds
    // it. The block's bytes are whatever the heap held.
    static uint32_t ScopeBlock(cVMachine& vm, uint32_t size);
    // Frees a string a slot held: a live heap block is given back; null, a
    // constant or any other address outside the heap is left alone (a heap
    // address that starts no live block is logged by the heap and ignored).
    static void FreeString(uint32_t address);
    // A new heap block holding length bytes of text and a NUL. The text may
    // lie in a block the script freed (a stale word), which this allocation
    // can hand out again: the bytes move overlap-safely.
    static uint32_t CopyText(const char* text, uint32_t length);
    static bool InHeap(uint32_t address) { return ScriptInHeap(address); }
};

// The operators the arithmetic and compound-assignment families share: I
// on int words (wrapping; the divisions check their divisor), F on floats.
struct tScrAdd
{
    static uint32_t I(uint32_t a, uint32_t b) { return a + b; }
    static float F(float a, float b) { return a + b; }
};
struct tScrSub
{
    static uint32_t I(uint32_t a, uint32_t b) { return a - b; }
    static float F(float a, float b) { return a - b; }
};
struct tScrMul
{
    static uint32_t I(uint32_t a, uint32_t b) { return a * b; }
    static float F(float a, float b) { return a * b; }
};
struct tScrDiv
{
    static uint32_t I(uint32_t a, uint32_t b)
    {
        return static_cast<uint32_t>(tScrValues::Divide<false>(tScrValues::Wrap(a), tScrValues::Wrap(b)));
    }
    static float F(float a, float b) { return a / b; }
};
struct tScrMod
{
    static uint32_t I(uint32_t a, uint32_t b)
    {
        return static_cast<uint32_t>(tScrValues::Divide<true>(tScrValues::Wrap(a), tScrValues::Wrap(b)));
    }
};
struct tScrAnd
{
    static uint32_t I(uint32_t a, uint32_t b) { return a & b; }
};
struct tScrOr
{
    static uint32_t I(uint32_t a, uint32_t b) { return a | b; }
};
struct tScrXor
{
    static uint32_t I(uint32_t a, uint32_t b) { return a ^ b; }
};
struct tScrShl
{
    static uint32_t I(uint32_t a, uint32_t b) { return a << (b & 31u); }
};
struct tScrShr
{
    static uint32_t I(uint32_t a, uint32_t b) { return static_cast<uint32_t>(tScrValues::Wrap(a) >> (b & 31u)); }
};

// Pops the n words of b (last component first), then the n words of a.
template <int N>
inline void ScrPopOperands(cVMachine& vm, uint32_t* a, uint32_t* b)
{
    for (int i = N - 1; i >= 0; --i)
        b[i] = tScrOps::Pop(vm);
    for (int i = N - 1; i >= 0; --i)
        a[i] = tScrOps::Pop(vm);
}

// Fills codes first .. first + 8 from Handler<slot> for the slots listed.
template <template <int> class Handler, int... Slots>
void ScrFillFamily(tScrHandler* ops, int first)
{
    for (int slot = 0; slot < SCR_FAMILY_CODES; ++slot)
        ops[first + slot] = &ScrNoOp;
    ((ops[first + Slots] = &Handler<Slots>::Run), ...);
}
