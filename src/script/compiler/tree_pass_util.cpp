/*
 * Bounds-checked lookups into the scanner's static tables, error reports placed at a tree node,
 * and the walks and edits that several compiler passes need on the syntax tree. The lookups turn a
 * missing table or an index out of range into null or 0, so the base-class walks can follow an
 * index from a record without testing it first. Those walks cross from script records to native
 * entries at the first record with a native base, and a step bound taken from the table's size
 * ends them. Conversion marking and node insertion change the tree in place.
 */
#include "script/compiler/tree_pass_util.h"

#include "core/guard.h"
#include "core/memory.h"
#include "script/compiler/scr_error.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/scr_scaner.h"
#include "script/script_types.h"
#include "script/str_table.h"

cImpTree* ScrInfAt(int index)
{
    GUARD_BEGIN("ScrInfAt");
    const cList<cImpTree*>* inf = cScrScaner::m_pInfTable;
    return inf && index >= 0 && index < inf->GetCount() ? (*inf)[index] : nullptr;
    GUARD_END;
}

cGlDef* ScrClassAt(int index)
{
    GUARD_BEGIN("ScrClassAt");
    const cList<cGlDef*>* classes = cScrScaner::m_pClassTable;
    return classes && index >= 0 && index < classes->GetCount() ? (*classes)[index] : nullptr;
    GUARD_END;
}

const char* ScrIdText(int name)
{
    GUARD_BEGIN("ScrIdText");
    return cScrScaner::m_pIdTable ? cScrScaner::m_pIdTable->GetName(name) : nullptr;
    GUARD_END;
}

int ScrIdCount()
{
    GUARD_BEGIN("ScrIdCount");
    return cScrScaner::m_pIdTable ? cScrScaner::m_pIdTable->GetCount() : 0;
    GUARD_END;
}

int ScrReport(const cTreeNod* node, int code, int identifier, const char* message)
{
    GUARD_BEGIN("ScrReport");
    return ScrError(cTreeNod::m_pFiles, node ? node->m_nFile : -1, code, message, node ? node->m_nLine : 0,
                    identifier, nullptr, -1);
    GUARD_END;
}

int32_t ScrTypeAbs(int32_t type)
{
    GUARD_BEGIN("ScrTypeAbs");
    // Negating INT32_MIN would overflow a signed 32-bit integer, which C++ leaves undefined, so
    // that one value passes through still negative.
    return type < 0 && type != INT32_MIN ? -type : type;
    GUARD_END;
}

bool ScrIsObjectType(int32_t type)
{
    GUARD_BEGIN("ScrIsObjectType");
    return type >= 0 && type < ScrIdCount();
    GUARD_END;
}

cTreeNod* ScrEnclosingFunction(const cTreeNod* node)
{
    GUARD_BEGIN("ScrEnclosingFunction");
    for (cTreeNod* up = node ? node->m_pParent : nullptr; up; up = up->m_pParent)
        if (ScrIsFunctionKind(up->m_nKind))
            return up;
    return nullptr;
    GUARD_END;
}

cTreeNod* ScrEnclosingClass(const cTreeNod* node)
{
    GUARD_BEGIN("ScrEnclosingClass");
    for (cTreeNod* up = node ? node->m_pParent : nullptr; up; up = up->m_pParent)
        if (up->m_nKind == NODE_CLASS)
            return up;
    return nullptr;
    GUARD_END;
}

int ScrNativeReachesBase(int infIndex)
{
    GUARD_BEGIN("ScrNativeReachesBase");
    const int bound = cScrScaner::m_pInfTable ? cScrScaner::m_pInfTable->GetCount() : 0;
    int at = infIndex;
    // A chain without repeats reaches 0 or leaves the table within this many steps; the bound is
    // there for bases that form a ring, which end as 0. With bases 5 to 2 to 0, the third pass
    // finds at equal to 0 and returns 1.
    for (int steps = 0; steps <= bound; ++steps)
    {
        if (at == 0)
            return 1;
        const cImpTree* entry = ScrInfAt(at);
        if (!entry || entry->m_nKind != cImpTree::KIND_CLASS)
            return 0;
        at = entry->m_nBase;
    }
    return 0;
    GUARD_END;
}

int ScrClassReachesBase(const cGlDef* scriptClass)
{
    GUARD_BEGIN("ScrClassReachesBase");
    const int bound = cScrScaner::m_pClassTable ? cScrScaner::m_pClassTable->GetCount() : 0;
    const cGlDef* at = scriptClass;
    for (int steps = 0; at && steps <= bound; ++steps)
    {
        // The flag decides which table m_nBaseClass indexes: the inf table when set, the class
        // table otherwise, so it has to be tested before the index is used.
        if (at->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
            return ScrNativeReachesBase(at->m_nBaseClass);
        if (at->m_nBaseKind != cGlDef::BASE_SCRIPT)
            return 0;
        at = ScrClassAt(at->m_nBaseClass);
    }
    return 0;
    GUARD_END;
}

cImpTree* ScrKeyClass(cImpTree* key)
{
    GUARD_BEGIN("ScrKeyClass");
    if (!key)
        return nullptr;
    if (key->m_nKind == cImpTree::KIND_CLASS)
        return key;
    // A function key yields null even if its type code names a class.
    if (key->m_nKind != cImpTree::KIND_FUNCTION && ScrIsClassCode(static_cast<uint32_t>(key->m_nType)))
    {
        cImpTree* named = ScrInfAt(key->m_nType);
        if (named && named->m_nKind == cImpTree::KIND_CLASS)
            return named;
    }
    return nullptr;
    GUARD_END;
}

bool ScrConvertsOnLoad(const cTreeNod* node)
{
    switch (node->m_nKind)
    {
    case NODE_ID:
    case NODE_MEMBER:
    case NODE_INT_CONST:
    case NODE_CHAR_CONST: return true;
    default: return false;
    }
}

bool ScrConvertsArguments(int kind)
{
    switch (kind)
    {
    case NODE_CLAMP:
    case NODE_LEFT:
    case NODE_RIGHT:
    case NODE_MID:
    case NODE_ALLOC: return true;
    default: return false;
    }
}

void ScrSetArgConversion(cTreeNod* argument, int conversion)
{
    argument->m_nArgConv = conversion;
    const cTreeNod* parent = argument->m_pParent;
    const bool constant = argument->m_nKind == NODE_INT_CONST || argument->m_nKind == NODE_CHAR_CONST;
    // An integer constant under NODE_CLAMP gets both codes, a NODE_ID there gets m_nArgConv alone,
    // and a NODE_ID under NODE_CALL gets both.
    if (ScrConvertsOnLoad(argument) && (constant || (parent && parent->m_nKind == NODE_CALL)))
        argument->m_nConv = conversion;
}

cTreeNod* ScrInsertHidden(cTreeNod* after, int kind, int32_t type)
{
    GUARD_BEGIN("ScrInsertHidden");
    cTreeNod* node = snew<cTreeNod>(0, kind, type, -1, -1, after->m_nLine);
    node->m_nFile = after->m_nFile;
    node->m_nResType = type;
    node->m_pParent = after->m_pParent;
    node->m_pPrev = after;
    node->m_pNext = after->m_pNext;
    if (after->m_pNext)
    {
        after->m_pNext->m_pPrev = node;
    }
    else
    {
        // after was its list's tail: the head's last moves on.
        cTreeNod* head = after;
        // The head is the node with no m_pPrev; when after is itself the head, the loop does not
        // run and after's own m_pLast is set.
        while (head->m_pPrev)
            head = head->m_pPrev;
        head->m_pLast = node;
    }
    after->m_pNext = node;
    return node;
    GUARD_END;
}
