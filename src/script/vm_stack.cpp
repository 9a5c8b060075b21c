/*
 * Obtains and releases the blocks behind the two stacks and holds the cold failure paths that the
 * header's inline checks call. A word stack keeps its words in a host block or in an arena slot
 * run, and a nonzero arena address is what tells the two apart on release. The state stack holds
 * bare pointers in a host block that moves when it grows.
 */
#include "script/vm_stack.h"

#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "script/script_space.h"

// ---- cVMStack -----------------------------------------------------------------

cVMStack::cVMStack(int capacity, cState* owner, tStorage storage)
    : m_pData(nullptr), m_nAddr(0), m_nCapacity(0), m_nTop(-1), m_pOwner(owner)
{
    GUARD_BEGIN("cVMStack::cVMStack");
    // Capacity stays 0 here, so the first checked Push fails its compare (0 >= 0) before it can
    // write through the null block.
    if (capacity <= 0)
        return;
    const size_t bytes = static_cast<size_t>(capacity) * 4u;
    if (storage == STORE_HOST)
    {
        m_pData = static_cast<uint32_t*>(cDebugSystem::SafeMalloc(bytes));
    }
    else
    {
        ScriptSpace& space = ScriptSpace::Get();
        m_nAddr = space.AllocSlots(static_cast<uint32_t>(capacity), storage == STORE_MACHINE);
        // Slot runs are slot-aligned, so the words are aligned too.
        m_pData = static_cast<uint32_t*>(space.WritePtr(m_nAddr, static_cast<uint32_t>(bytes)));
    }
    // SetTop can raise the top over words that were never pushed, so they must already read as 0.
    memset(m_pData, 0, bytes);
    m_nCapacity = capacity;
    GUARD_END;
}

cVMStack::~cVMStack()
{
    GUARD_BEGIN("cVMStack::~cVMStack");
    // An arena stack's m_pData is only a view into the slot run and must not reach SafeFree.
    if (m_nAddr)
        ScriptSpace::Get().FreeSlots(m_nAddr);
    else if (m_pData)
        cDebugSystem::SafeFree(m_pData);
    m_pData = nullptr;
    m_nAddr = 0;
    m_nCapacity = 0;
    m_nTop = -1;
    GUARD_END;
}

void cVMStack::Overflow() const
{
    GUARD_BEGIN("cVMStack::Push");
    ENGINE_ERROR(CH_SCRIPT, "Script stack overflow: more than %d words\n", m_nCapacity);
    GUARD_END;
}

void cVMStack::Underflow() const
{
    GUARD_BEGIN("cVMStack::Pop");
    ENGINE_ERROR(CH_SCRIPT, "Script stack underflow\n");
    GUARD_END;
}

void cVMStack::BadIndex(int i) const
{
    GUARD_BEGIN("cVMStack::Word");
    // Peek passes its wrapped index: with top 2, Peek(5) reports word -3. AddrOf on a host stack
    // also ends here, even for an index within capacity.
    ENGINE_ERROR(CH_SCRIPT, "Script stack word %d outside %d words (top %d)\n", i, m_nCapacity, m_nTop);
    GUARD_END;
}

void cVMStack::BadTop(int top) const
{
    GUARD_BEGIN("cVMStack::SetTop");
    ENGINE_ERROR(CH_SCRIPT, "Script stack top %d outside %d words\n", top, m_nCapacity);
    GUARD_END;
}

// ---- cStateStack ----------------------------------------------------------------

cStateStack::cStateStack(int capacity, int grow) : m_pData(nullptr), m_nCapacity(0), m_nTop(-1), m_nGrow(grow)
{
    GUARD_BEGIN("cStateStack::cStateStack");
    const int entries = capacity > 0 ? capacity : 1;
    m_pData = static_cast<cState**>(cDebugSystem::SafeMalloc(sizeof(cState*) * static_cast<size_t>(entries)));
    m_nCapacity = entries;
    GUARD_END;
}

cStateStack::~cStateStack()
{
    GUARD_BEGIN("cStateStack::~cStateStack");
    if (m_pData)
        cDebugSystem::SafeFree(m_pData);
    m_pData = nullptr;
    m_nCapacity = 0;
    m_nTop = -1;
    GUARD_END;
}

void cStateStack::Grow()
{
    GUARD_BEGIN("cStateStack::Grow");
    // A step of at least 1 is required, since Push stores right after growing: capacity 4 with
    // step 0 becomes 5, and entry 4 fits.
    const int entries = m_nCapacity + (m_nGrow > 0 ? m_nGrow : 1);
    cState** grown = static_cast<cState**>(cDebugSystem::SafeMalloc(sizeof(cState*) * static_cast<size_t>(entries)));
    memcpy(grown, m_pData, sizeof(cState*) * static_cast<size_t>(m_nTop + 1));
    cDebugSystem::SafeFree(m_pData);
    m_pData = grown;
    m_nCapacity = entries;
    GUARD_END;
}
