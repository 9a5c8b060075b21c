// Class sizes and member offsets, function frames and the stack words
// that break, continue and return leave behind.
#include <cstdint>

#include "core/guard.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"

namespace {

// Larger objects and frames than script memory could hold are taken as
// undetermined, which keeps every sum far from overflowing.
constexpr int64_t kMaxBytes = 0x10000000;

enum
{
    OBJECT_HEADER = 8,      // words 0 and 1 of every object, before its members
    REFERENCE_BYTES = 12,   // a managed or instance variable: a three-word reference
    POINTER_BYTES = 4,      // a reference parameter
    BLOCK_WORDS = kScrBlockWords,
    SWITCH_WORDS = 3,       // a switch's BLKIN and the selector copy of VTOC
};

// The size a class starts its members at: its base's size (0 without base)
// rounded up to 4, plus the object header; -1 while the base's is unknown.
int64_t MemberStart(const cGlDef* scriptClass)
{
    int64_t size = 0;
    if (scriptClass->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
    {
        const cImpTree* native = ScrInfAt(scriptClass->m_nBaseClass);
        if (!native || native->m_nObjSize < 0)
            return -1;
        size = native->m_nObjSize;
    }
    else if (scriptClass->m_nBaseKind == cGlDef::BASE_SCRIPT)
    {
        const cGlDef* base = ScrClassAt(scriptClass->m_nBaseClass);
        if (!base || base->m_nSize < 1)
            return -1;
        size = base->m_nSize;
    }
    return (size + 3) / 4 * 4 + OBJECT_HEADER;
}

// One class's size and member offsets; 1 when computed, 0 while something
// it needs is still unknown.
int SizeClass(cGlDef* scriptClass)
{
    int64_t size = MemberStart(scriptClass);
    if (size < 0)
        return 0;
    const cList<cGlDef*>* members = scriptClass->m_pVars;
    for (int i = 0; members && i < members->GetCount(); ++i)
    {
        cGlDef* member = (*members)[i];
        const int bytes = cTreeNod::GetClSize(member);
        if (bytes < 0 || size + bytes > kMaxBytes)
            return 0;
        member->m_nOffset = static_cast<int32_t>(size);
        size += bytes;
    }
    scriptClass->m_nSize = static_cast<int32_t>(size);
    return 1;
}

// The stack words a break, continue or return leaves behind on its way
// out, or an error. A block and a loop leave what their BLKIN pushed, a
// switch that too and its selector copy; the construct the walk ends at
// removes its own words itself.
int LeaveCount(cTreeNod* node)
{
    int words = 0;
    for (cTreeNod* up = node->m_pParent; up; up = up->m_pParent)
    {
        const int kind = up->m_nKind;
        if (ScrIsFunctionKind(kind))
        {
            if (node->m_nKind == NODE_RETURN)
                return words;
            break;
        }
        if (node->m_nKind == NODE_BREAK && (ScrIsLoopKind(kind) || ScrIsSwitchKind(kind)))
            return words;
        if (node->m_nKind == NODE_CONTINUE && ScrIsLoopKind(kind))
            return words;
        if (kind == NODE_BLOCK || ScrIsLoopKind(kind))
            words += BLOCK_WORDS;
        else if (ScrIsSwitchKind(kind))
            words += SWITCH_WORDS;
    }
    switch (node->m_nKind)
    {
    case NODE_BREAK: return ScrReport(node, -26, -1);
    case NODE_CONTINUE: return ScrReport(node, -28, -1);
    default: return ScrReport(node, -16, -1);
    }
}

int OffsetsOfList(cTreeNod* list, int* running)
{
    int result = 1;
    for (cTreeNod* node = list; node; node = node->m_pNext)
    {
        const int done = node->OffsetsRec(running);
        if (done < result)
            result = done;
    }
    return result;
}

}   // namespace

int cTreeNod::GetClSize(const cGlDef* variable)
{
    GUARD_BEGIN("cTreeNod::GetClSize");
    if (!variable)
        return -1;
    if (variable->m_nKind == cGlDef::KIND_MANAGED)
        return REFERENCE_BYTES;
    if (variable->m_nKind == cGlDef::KIND_REF_PARAMETER)
        return POINTER_BYTES;
    const int bytes = ScrTypeBytes(variable->m_nType);
    if (bytes > 0)
        return bytes;
    // A class type, named by the check pass in the record's base class.
    int64_t size = -1;
    if (variable->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
    {
        const cImpTree* native = ScrInfAt(variable->m_nBaseClass);
        size = native ? native->m_nObjSize : -1;
    }
    else if (const cGlDef* scriptClass = ScrClassAt(variable->m_nBaseClass))
    {
        size = scriptClass->m_nSize >= 1 ? scriptClass->m_nSize : -1;
    }
    return size >= 0 && size <= kMaxBytes ? static_cast<int>(size) : -1;
    GUARD_END;
}

int cTreeNod::Sizes()
{
    GUARD_BEGIN("cTreeNod::Sizes");
    cList<cGlDef*>* classes = ClassTable();
    if (!classes)
        return 1;
    // Sweeps until one computes nothing new: a class waits for its base
    // and for the classes of its members.
    for (bool progress = true; progress;)
    {
        progress = false;
        for (int i = 0; i < classes->GetCount(); ++i)
        {
            cGlDef* scriptClass = (*classes)[i];
            if (scriptClass && scriptClass->m_nSize < 1 && SizeClass(scriptClass))
                progress = true;
        }
    }
    int result = 1;
    for (int i = 0; i < classes->GetCount(); ++i)
    {
        const cGlDef* scriptClass = (*classes)[i];
        if (scriptClass && scriptClass->m_nSize < 1)
            result = ScrError(m_pFiles, -1, -27, "", 0, scriptClass->m_nName, nullptr, -1);
    }
    return result;
    GUARD_END;
}

int cTreeNod::Offsets(cTreeNod* list, int maxFrame)
{
    GUARD_BEGIN("cTreeNod::Offsets");
    int running = maxFrame;
    return OffsetsOfList(list, &running);
    GUARD_END;
}

int cTreeNod::OffsetsRec(int* maxFrame)
{
    GUARD_BEGIN("cTreeNod::OffsetsRec");
    const bool function = ScrIsFunctionKind(m_nKind);
    m_nFrame = function || !m_pParent ? 0 : m_pParent->m_nFrame;
    // Members of classes have their offsets from the size pass; functions
    // and local scopes lay their variables out from here.
    if (m_pDef && m_pDef->m_pVars && m_nKind != NODE_CLASS && m_nKind != NODE_STATE)
    {
        const cList<cGlDef*>* variables = m_pDef->m_pVars;
        for (int i = 0; i < variables->GetCount(); ++i)
        {
            cGlDef* variable = (*variables)[i];
            const int bytes = GetClSize(variable);
            if (bytes < 0 || m_nFrame + static_cast<int64_t>(bytes) > kMaxBytes)
            {
                variable->m_nOffset = 0;
                break;
            }
            variable->m_nOffset = m_nFrame;
            m_nFrame += bytes;
        }
        m_pDef->m_nSize = m_pDef->m_nFrame = m_nFrame;
    }
    int result = 1;
    if (m_nKind == NODE_BREAK || m_nKind == NODE_CONTINUE || m_nKind == NODE_RETURN)
    {
        const int words = LeaveCount(this);
        if (words < 0)
            result = words;
        else
            m_nLeave = words;
    }
    // A function's frame is the deepest offset reached inside it.
    int inner = m_nFrame;
    int* running = function ? &inner : maxFrame;
    if (m_nFrame > *running)
        *running = m_nFrame;
    for (int i = 0; i < CHILDREN; ++i)
    {
        const int done = OffsetsOfList(m_pChild[i], running);
        if (done < result)
            result = done;
    }
    if (function)
    {
        if (m_pDef)
            m_pDef->m_nFrame = m_pDef->m_nSize = inner;
        if (inner > *maxFrame)
            *maxFrame = inner;
    }
    return result;
    GUARD_END;
}
