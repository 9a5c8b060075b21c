/*
 * Gives syntax-tree nodes their storage, default state, list links and teardown. Nodes are drawn
 * from one shared pool, built with their child lists already attached, and joined into sibling
 * lists through the tail pointer kept on each list's head. Teardown has two steps: Release frees
 * the nodes below and after a node, and the destructor then frees only that node's own definition
 * record. The text lookups turn a node's indices into names through the scanner's tables.
 */
#include "script/compiler/tree_nod.h"

#include "core/block_pool.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/gl_def.h"
#include "script/str_table.h"

namespace {

// 256 nodes to a chunk: about 60 KB, under the heap's own mapping threshold.
cBlockPool s_nodePool(sizeof(cTreeNod), 256);

}   // namespace

void* cTreeNod::operator new(size_t size)
{
    GUARD_BEGIN("new_tree_nod");
    // The pool hands out blocks of one fixed size, so a derived class with extra fields that
    // inherits this operator is caught here.
    if (size > s_nodePool.GetBlockSize())
        ENGINE_ERROR(CH_SCRIPT, "Tree node of %d bytes does not fit its pool\n", static_cast<int>(size));
    return s_nodePool.Alloc();
    GUARD_END;
}

void cTreeNod::operator delete(void* block)
{
    s_nodePool.Free(block);
}

int cTreeNod::LiveNodes()
{
    return s_nodePool.GetLive();
}

void cTreeNod::InitFields()
{
    m_nLine = -1;
    m_nKind = 0;
    m_nType = 0;
    m_nResType = 0;
    // Indices start at -1 because 0 is a valid table position; GetIdxStr and GetBixStr test for -1
    // before any lookup.
    m_nIdx = -1;
    m_nBix = -1;
    m_nCheckFlags = 0;
    m_nStmtFlags = 0;
    m_nFlags = 0;
    m_cChar = 0;
    m_fConst = 0.0f;
    m_v2Const = tVect2(0.0f, 0.0f);
    m_v3Const = tVect3(0.0f, 0.0f, 0.0f);
    m_nReserved = 0;
    for (int i = 0; i < CHILDREN; ++i)
    {
        m_aChildType[i] = -1;
        m_pChild[i] = nullptr;
    }
    m_pNext = nullptr;
    m_pPrev = nullptr;
    m_pParent = nullptr;
    m_pLast = nullptr;
    m_nConv = 0;
    m_nArgConv = -1;
    m_pCodeHead = nullptr;
    m_pCodeTail = nullptr;
    m_pDef = nullptr;
    m_nFrame = 0;
    m_nLeave = 0;
    // Read at construction, so a node must be created while its own source is the current file.
    m_nFile = cScrScaner::m_nCurFile;
    m_nElemKind = 1;
    m_nLookup = -1;
    m_pFoundDef = nullptr;
    m_pFoundKey = nullptr;
}

cTreeNod::cTreeNod()
{
    GUARD_BEGIN("cTreeNod::cTreeNod");
    InitFields();
    GUARD_END;
}

cTreeNod::cTreeNod(int checkClass, int kind, int type, int index, int secondIndex, int line, cTreeNod* child1,
                   cTreeNod* child2, cTreeNod* child3, cTreeNod* child4, cTreeNod* child5)
{
    GUARD_BEGIN("cTreeNod::cTreeNod");
    InitFields();
    const tScrCheckClass flags = ScrCheckClass(checkClass);
    m_nCheckFlags = flags.m_nCheck;
    m_nStmtFlags = flags.m_nStmt;
    m_nKind = kind;
    m_nType = type;
    m_nIdx = index;
    m_nBix = secondIndex;
    m_nLine = line;
    cTreeNod* const children[CHILDREN] = {child1, child2, child3, child4, child5};
    for (int i = 0; i < CHILDREN; ++i)
    {
        // Storing the head is enough to hold the list, but every sibling needs the parent link,
        // because later walks such as LeaveCount climb from whichever node they start at.
        m_pChild[i] = children[i];
        for (cTreeNod* node = children[i]; node; node = node->m_pNext)
            node->m_pParent = this;
    }
    GUARD_END;
}

cTreeNod::~cTreeNod()
{
    GUARD_BEGIN("cTreeNod::~cTreeNod");
    if (m_pDef && !(m_nFlags & NODEF_FORWARD))
    {
        // A class record stays in the class table by position; it must not
        // be left there dangling once its node is gone.
        cList<cGlDef*>* classes = ClassTable();
        if (classes && m_pDef->m_nKind == cGlDef::KIND_CLASS)
        {
            const int count = classes->GetCount();
            const int at = m_pDef->m_nClass;
            // The recorded position is used only if that entry still holds this record; otherwise
            // the whole table is searched. The entry is set to null and not removed, so the
            // indices of the other classes stay valid.
            if (at >= 0 && at < count && (*classes)[at] == m_pDef)
                (*classes)[at] = nullptr;
            else
                for (int i = 0; i < count; ++i)
                    if ((*classes)[i] == m_pDef)
                        (*classes)[i] = nullptr;
        }
        sdelete(m_pDef);
    }
    m_pDef = nullptr;
    GUARD_END;
}

void cTreeNod::Release()
{
    GUARD_BEGIN("cTreeNod::Release");
    // Nodes still to delete; each takes its children and its successor
    // along, so the whole forest goes without recursion.
    cList<cTreeNod*> pending(16, 64);
    for (int i = 0; i < CHILDREN; ++i)
    {
        if (m_pChild[i])
            pending.Add(&m_pChild[i]);
        // Cleared so that a second Release finds nothing to delete again.
        m_pChild[i] = nullptr;
    }
    if (m_pNext)
        pending.Add(&m_pNext);
    m_pNext = nullptr;
    m_pLast = nullptr;
    while (!pending.IsEmpty())
    {
        // A node's links are read before it is deleted. With children A and B, where A has child
        // C, the list starts as A; taking A adds C and B, then B goes, then C. Each node is
        // reached by one link only, so it is deleted once.
        cTreeNod* node = pending[pending.GetCount() - 1];
        pending.SetCount(pending.GetCount() - 1);
        for (int i = 0; i < CHILDREN; ++i)
            if (node->m_pChild[i])
                pending.Add(&node->m_pChild[i]);
        if (node->m_pNext)
            pending.Add(&node->m_pNext);
        sdelete(node);
    }
    GUARD_END;
}

const char* cTreeNod::GetIdxStr()
{
    GUARD_BEGIN("cTreeNod::GetIdxStr");
    if (m_nIdx == -1)
        return nullptr;
    // An int constant's index is its value and not a table position, so no table is asked.
    if (m_nKind == NODE_INT_CONST)
        return "-1";
    // String constants and includes carry string-table indices.
    if (m_nKind == NODE_STRING_CONST || m_nKind == NODE_INCLUDE)
        return cScrScaner::m_pStrTable ? cScrScaner::m_pStrTable->GetName(m_nIdx) : nullptr;
    return cScrScaner::m_pIdTable ? cScrScaner::m_pIdTable->GetName(m_nIdx) : nullptr;
    GUARD_END;
}

const char* cTreeNod::GetBixStr()
{
    GUARD_BEGIN("cTreeNod::GetBixStr");
    if (m_nBix == -1)
        return nullptr;
    // The kind decides what the second index means: a type code for parameters and declarators, an
    // identifier index for the rest.
    switch (m_nKind)
    {
    case NODE_PARAM:
    case NODE_VAR:
    case NODE_VAR_ARRAY:
    case NODE_REF_PARAM:
        switch (m_nBix)
        {
        case SCR_CTYPE_VECT3: return "tVect3";
        case SCR_CTYPE_VECT2: return "tVect2";
        case SCR_CTYPE_STRING: return "tString";
        case SCR_CTYPE_FLOAT: return "tFloat";
        case SCR_CTYPE_INT: return "tInt";
        default:
            cDebugSystem::SendToLog(CH_SCRIPT, "m_tip: %i (%c)\n", m_nKind, static_cast<char>(m_nKind));
            return "wrong";
        }
    default:
        return cScrScaner::m_pIdTable ? cScrScaner::m_pIdTable->GetName(m_nBix) : nullptr;
    }
    GUARD_END;
}

cTreeNod* cTreeNod::Tail(cTreeNod* head)
{
    GUARD_BEGIN("cTreeNod::Tail");
    if (!head)
        return nullptr;
    // An unset last pointer means nothing was ever appended, so the head is its own tail.
    return head->m_pLast ? head->m_pLast : head;
    GUARD_END;
}

// Joins in constant time by using the stored tails. If a is x, y and b is z, w, then y links to z
// and x's last becomes w. Only b's head takes a's parent here; the node constructor sets the
// parent of a whole list.
cTreeNod* cTreeNod::Append(cTreeNod* a, cTreeNod* b)
{
    GUARD_BEGIN("cTreeNod::Append");
    if (!b)
        return a;
    if (!b->m_pLast)
        b->m_pLast = b;
    if (!a)
    {
        b->m_pPrev = nullptr;
        b->m_pParent = nullptr;
        return b;
    }
    if (!a->m_pLast)
        a->m_pLast = a;
    b->m_pPrev = a->m_pLast;
    b->m_pParent = a->m_pParent;
    // Must come before the last pointer moves, or the old tail would be lost. The former head of b
    // keeps its own last pointer, which later appends to a do not update, so keep using the
    // returned head.
    a->m_pLast->m_pNext = b;
    a->m_pLast = b->m_pLast;
    return a;
    GUARD_END;
}
