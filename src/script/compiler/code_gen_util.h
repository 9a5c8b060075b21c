#pragma once
// What the code generator's files share: making instructions (every one
// goes on the compiler's instruction pool, so a compile that fails half
// way loses none of them), chains of instructions, and the value class a
// node's typed instruction takes.
#include <cstdint>

#include "script/compiler/int_cod.h"
#include "script/compiler/tree_nod.h"
#include "script/opcodes.h"

// A new instruction of node's file (no next, no target) on the pool.
cIntCod* ScrEmit(const cTreeNod* node, int group, int op, uint32_t operand = 0, cIntCod* target = nullptr);
inline cIntCod* ScrEmit(const cTreeNod* node, tScrOp code, uint32_t operand = 0, cIntCod* target = nullptr)
{
    return ScrEmit(node, code.group, code.op, operand, target);
}
// Deletes every pooled instruction (and the pool).
void ScrFreeEmitted();

// A chain of instructions being built: head to tail through next links.
struct tScrChain
{
    cIntCod* head = nullptr;
    cIntCod* tail = nullptr;

    tScrChain& Add(cIntCod* code) { return Add(code, code); }
    tScrChain& Add(cIntCod* first, cIntCod* last)
    {
        if (!first)
            return *this;
        if (tail)
            tail->m_pNext = first;
        else
            head = first;
        tail = last;
        return *this;
    }
    // The code of a node (or of the list it heads); nothing for null.
    tScrChain& Add(const cTreeNod* node)
    {
        return node ? Add(node->m_pCodeHead, node->m_pCodeTail) : *this;
    }
    // Puts the chain on node as its code.
    void Set(cTreeNod* node) const
    {
        node->m_pCodeHead = head;
        node->m_pCodeTail = tail;
    }
};

// The typed-variant offset of a conversion code: the string conversions of
// a character (5 and 6) take the string variant.
int ScrConvClass(int conversion);
// The value class of a name or member: its argument conversion when its
// parent is a call, else its result type's value class.
int ScrNameClass(const cTreeNod* node);
// Whether a value is returned from a float function as an int (the return
// converts it: constants go as float bits, names load converting).
bool ScrReturnsAsFloat(const cTreeNod* node);
// Whether a value is returned from an int function as a float (the name
// loads converting).
bool ScrReturnedAsInt(const cTreeNod* node);
// Converts the value of an operator or a call where it is a call argument
// or a returned value of another type (int to float, float to int); names
// and constants convert as they load.
int ScrConvertValue(cTreeNod* node);
// The words of a float's bits.
uint32_t ScrFloatBits(float value);
// A signed value as an operand word (its two's-complement bits).
inline uint32_t ScrOperand(int32_t value)
{
    return static_cast<uint32_t>(value);
}
// A variable offset in bytes as the machine reads it: in words.
inline uint32_t ScrWords(int32_t bytes)
{
    return static_cast<uint32_t>(bytes / 4);
}

// The code of a script member function's callee in two parts: save (the
// base pointer pushed, PUSHOF) goes before the call's mark and arguments,
// select (the instructions from select to selectLast that put the object
// into the base pointer; null when the callee names the running object's
// own function) after them.
struct tScrCallee
{
    cIntCod* save = nullptr;
    cIntCod* select = nullptr;
    cIntCod* selectLast = nullptr;
};
tScrCallee ScrSplitCallee(const cTreeNod* callee);
// Whether a function (a NODE_FUNCTION) can free or change no string but
// its own locals': it calls nothing, makes no object, cannot wait and
// assigns only locals declared in its body.
bool ScrChangesOnlyItsLocals(const cTreeNod* function);
// Whether node's code writes the string variable (a local or parameter) or
// its block: an assignment of any kind to it, the variable passed by
// reference or as a format statement's destination, or caps() of an
// operand that names it (caps upper-cases its string in place).
bool ScrWritesString(const cTreeNod* node, const cGlDef* variable);

// Code of the node kinds by family (code_gen_*.cpp): 1, 0 when the kind is
// not the family's, or a negative result.
int ScrCodeStatement(cTreeNod* node);
int ScrCodeValue(cTreeNod* node);
int ScrCodeName(cTreeNod* node);
int ScrCodeCall(cTreeNod* node);
int ScrCodeDeclaration(cTreeNod* node);
int ScrCodeClass(cTreeNod* node);
// Function-entry lists and hook tables of every class of list, bases first.
int ScrBuildTables(cTreeNod* list);
// Resolves the breaks and continues waiting for construct: a break to
// end, a continue to next (the loop's continue point).
void ScrResolveLeaves(const cTreeNod* construct, cIntCod* end, cIntCod* next);
// Forgets every break and continue still waiting (a failed compile).
void ScrClearLeaves();
