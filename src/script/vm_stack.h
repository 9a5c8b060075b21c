#pragma once
// The two stack types of script execution.
//
// cVMStack: a fixed-capacity stack of 32-bit words. Every execution state
// (cState, state.h) owns two: its memory (object words, function frames,
// expression values), which lives in a run of state slots of the script
// arena so that scripts can address it, and its call stack (return
// positions, saved frame values), a host array no script address reaches.
// Every push, pop, peek, element access and top change is checked with one
// compare; a stack used past its capacity or below its bottom raises the
// engine error on SCRIPT, which fails the script call in an orderly way.
//
// cStateStack: a growable stack of state pointers on which the machine
// keeps the interrupted states while another object's state runs.
#include <cstdint>

class cState;

class cVMStack
{
public:
    enum tStorage
    {
        STORE_HOST = 0,      // a tracked host block
        STORE_OBJECT = 1,    // a slot run of the object range of the arena
        STORE_MACHINE = 2,   // a slot run of the machine's own range
    };

    // A stack of capacity words, all 0, top -1; no block for a capacity of 0
    // or less.
    cVMStack(int capacity, cState* owner, tStorage storage = STORE_HOST);
    // Gives the block (or the slot run) back.
    virtual ~cVMStack();

    cVMStack(const cVMStack&) = delete;
    cVMStack& operator=(const cVMStack&) = delete;

    void Push(uint32_t word)
    {
        const int top = m_nTop + 1;
#ifndef TARVIK_SCRIPT_UNCHECKED   // benchmark builds only (see the root CMakeLists.txt)
        if (static_cast<unsigned>(top) >= static_cast<unsigned>(m_nCapacity))
            Overflow();
#endif
        m_pData[top] = word;
        m_nTop = top;
    }
    uint32_t Pop()
    {
        const int top = m_nTop;
#ifndef TARVIK_SCRIPT_UNCHECKED
        if (top < 0)
            Underflow();
#endif
        m_nTop = top - 1;
        return m_pData[top];
    }
    // The word i below the top (0: the top word).
    uint32_t Peek(int i) const
    {
        const unsigned at = static_cast<unsigned>(m_nTop) - static_cast<unsigned>(i);
        if (at >= static_cast<unsigned>(m_nTop) + 1u)
            BadIndex(static_cast<int>(at));
        return m_pData[at];
    }
    int GetTop() const { return m_nTop; }
    // Drops or reserves words without touching them: -1 <= top < capacity.
    void SetTop(int top)
    {
        if (static_cast<unsigned>(top) + 1u > static_cast<unsigned>(m_nCapacity))
            BadTop(top);
        m_nTop = top;
    }
    // Word i of the block (0 <= i < capacity).
    uint32_t Word(int i) const
    {
        if (static_cast<unsigned>(i) >= static_cast<unsigned>(m_nCapacity))
            BadIndex(i);
        return m_pData[i];
    }
    void SetWord(int i, uint32_t word)
    {
        if (static_cast<unsigned>(i) >= static_cast<unsigned>(m_nCapacity))
            BadIndex(i);
        m_pData[i] = word;
    }

    int GetCapacity() const { return m_nCapacity; }
    // The host block (null without one); words 0 .. capacity - 1.
    uint32_t* GetData() const { return m_pData; }
    // Arena stacks: the address of word 0 (0 for a host stack or no block).
    uint32_t GetAddr() const { return m_nAddr; }
    // Arena stacks: the address of word i (0 <= i <= capacity; capacity is
    // the address one past the last word).
    uint32_t AddrOf(int i) const
    {
        if (static_cast<unsigned>(i) > static_cast<unsigned>(m_nCapacity) || !m_nAddr)
            BadIndex(i);
        return m_nAddr + 4u * static_cast<uint32_t>(i);
    }
    // Arena stacks: the word index of an address inside the block (word
    // aligned, below the capacity); -1 for any other address.
    int IndexOf(uint32_t address) const
    {
        const uint32_t offset = address - m_nAddr;
        if (!m_nAddr || (offset & 3u) || offset / 4u >= static_cast<uint32_t>(m_nCapacity))
            return -1;
        return static_cast<int>(offset / 4u);
    }
    cState* GetOwner() const { return m_pOwner; }

private:
    [[noreturn]] __attribute__((cold, noinline)) void Overflow() const;
    [[noreturn]] __attribute__((cold, noinline)) void Underflow() const;
    [[noreturn]] __attribute__((cold, noinline)) void BadIndex(int i) const;
    [[noreturn]] __attribute__((cold, noinline)) void BadTop(int top) const;

    uint32_t* m_pData;    // host view of the block
    uint32_t m_nAddr;     // arena address of the block; 0 for a host block
    int m_nCapacity;      // words
    int m_nTop;           // -1 when empty
    cState* m_pOwner;
};

class cStateStack
{
public:
    // A block of capacity entries (at least 1); growth steps of grow.
    cStateStack(int capacity, int grow);
    // Frees the block, not the states.
    virtual ~cStateStack();

    cStateStack(const cStateStack&) = delete;
    cStateStack& operator=(const cStateStack&) = delete;

    // Stores state on the top, growing the block by the step (copying the
    // entries in order) when it is full.
    void Push(cState* state)
    {
        if (m_nTop + 1 >= m_nCapacity)
            Grow();
        m_pData[++m_nTop] = state;
    }
    // The top entry, removed; null when empty.
    cState* Pop()
    {
        if (m_nTop < 0)
            return nullptr;
        return m_pData[m_nTop--];
    }
    int IsEmpty() const { return m_nTop < 0 ? 1 : 0; }
    int GetTop() const { return m_nTop; }
    int GetCapacity() const { return m_nCapacity; }

private:
    void Grow();

    cState** m_pData;
    int m_nCapacity;
    int m_nTop;
    int m_nGrow;
};
