// The check pass's calls and formatted output: overload choice, argument
// conversions, hidden nodes after arguments and calls, and the rules of
// latent and state-changing functions.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_check.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"

namespace {

// The high word of a float constant's value in double precision (0 for a
// value only known when the script runs).
float HighWord(const cTreeNod* argument)
{
    uint32_t high = 0;
    if (argument->m_nKind == NODE_FLOAT_CONST)
    {
        const double value = argument->m_fConst;
        uint64_t bits = 0;
        memcpy(&bits, &value, sizeof(bits));
        high = static_cast<uint32_t>(bits >> 32);
    }
    float word = 0.0f;
    memcpy(&word, &high, sizeof(word));
    return word;
}

// The argument words of a formatted-output list; every float argument from
// position `from` on is passed as a double, two words, by the hidden node
// inserted after it.
int ArgumentWords(cTreeNod* arguments, int from)
{
    int words = 0;
    int position = 0;
    for (cTreeNod* argument = arguments; argument; ++position)
    {
        cTreeNod* next = argument->m_pNext;
        ++words;
        if (position >= from && argument->m_nResType == SCR_CTYPE_FLOAT)
        {
            ScrInsertHidden(argument, NODE_FLOAT_HIGH, SCR_CTYPE_INTEGRAL)->m_fConst = HighWord(argument);
            ++words;
        }
        argument = next;
    }
    return words;
}

int Slashes(cTreeNod* node, const cTreeNod* format)
{
    if (format->m_nKind != NODE_STRING_CONST)
        return 1;
    const int done = cTreeNod::ReplaceSlashes(format->m_nIdx);
    return done < 0 ? ScrReport(node, done, -1) : 1;
}

// Whether a latent function may be called here: the function around the
// call is latent or is called "Update".
bool LatentAllowed(const cTreeNod* call)
{
    for (const cTreeNod* up = call->m_pParent; up; up = up->m_pParent)
    {
        if (!ScrIsFunctionKind(up->m_nKind))
            continue;
        if (up->m_nKind == NODE_LATENT_FUNCTION || (up->m_pDef && (up->m_pDef->m_nFlags & cGlDef::FLAG_LATENT)))
            return true;
        const char* name = ScrIdText(up->m_nIdx);
        if (name && CrtStrcmp(name, "Update") == 0)
            return true;
    }
    return false;
}

// Whether an object part reaches a managed or instance variable through
// its chain of object parts.
bool ReachesManaged(const cTreeNod* object)
{
    for (; object; object = object->m_nKind == NODE_MEMBER ? object->m_pChild[0] : nullptr)
        if (object->m_nElemKind == ELEM_MANAGED)
            return true;
    return false;
}

// Whether parameter i of a script function is taken by reference: its
// type is negated, or (a class at index 0, whose code cannot be) its
// record is a reference parameter.
bool ByReference(const cGlDef* function, const int32_t* parameters, int i)
{
    if (parameters[i] < 0)
        return true;
    if (!function || !function->m_pVars)
        return false;
    int position = 0;
    for (int k = 0; k < function->m_pVars->GetCount(); ++k)
    {
        const cGlDef* variable = (*function->m_pVars)[k];
        if (variable->m_nKind != cGlDef::KIND_PARAMETER && variable->m_nKind != cGlDef::KIND_REF_PARAMETER)
            continue;
        if (position++ == i)
            return variable->m_nKind == cGlDef::KIND_REF_PARAMETER;
    }
    return false;
}

}   // namespace

int ScrCheckCall(cTreeNod* call)
{
    GUARD_BEGIN("ScrCheckCall");
    cTreeNod* callee = call->m_pChild[0];
    if (!callee)
        return ScrReport(call, -17, -1);
    cList<cTreeNod*> arguments(8, 8);
    for (cTreeNod* argument = call->m_pChild[1]; argument; argument = argument->m_pNext)
        arguments.Add(&argument);
    const int count = arguments.GetCount();
    cList<int32_t> types(count, 8);
    for (int i = 0; i < count; ++i)
        types.Add(&arguments[i]->m_nResType);

    // The overload, its element kind and the all-float bit.
    cGlDef* def = nullptr;
    cImpTree* key = nullptr;
    const int found = call->SearchFnc(callee->m_nIdx, types.GetData(), count, &def, &key);
    if (found < 0)
        return ScrReport(call, found, callee->m_nIdx);
    call->m_pFoundDef = callee->m_pFoundDef = def;
    call->m_pFoundKey = callee->m_pFoundKey = key;
    callee->m_nElemKind = def ? (def->m_pParent ? ELEM_SCRIPT_MEMBER_FNC : ELEM_GLOBAL_FNC)
                              : (key->m_pOwner ? ELEM_NATIVE_FNC : ELEM_INF_FNC);
    const int32_t* parameters = def ? def->m_pParTypes : key->m_pArray;
    if (key && count > 0)
    {
        bool floats = true;
        for (int i = 0; i < count && floats; ++i)
            floats = ScrTypeAbs(parameters[i]) == SCR_CTYPE_FLOAT;
        if (floats)
            call->m_nFlags |= NODEF_FLOAT_CALL;
    }

    // Each argument's conversion; objects and references are handed over.
    for (int i = 0; i < count; ++i)
    {
        cTreeNod* argument = arguments[i];
        // A name or constant loads converted, so its conversion selects its
        // variant; an operator keeps its own variant and is converted after.
        ScrSetArgConversion(argument, types[i]);
        if (ScrTypeAbs(parameters[i]) == SCR_CTYPE_OBJECT)
        {
            argument->m_nFlags |= NODEF_WRITTEN;
            const cGlDef* object = argument->m_pFoundDef;
            if (!object)
                return ScrReport(argument, -11, argument->m_nIdx);
            const int index = object->m_nClass;
            ScrInsertHidden(argument, NODE_CLASS_ARG, SCR_CTYPE_INT)->m_nIdx =
                (object->m_nFlags & cGlDef::FLAG_NATIVE_BASE) ? -index : index;
        }
        else if (ByReference(def, parameters, i))
        {
            argument->m_nFlags |= NODEF_WRITTEN;
        }
    }

    if (def && (def->m_nFlags & cGlDef::FLAG_STATE_CHANGING))
    {
        int changed = 1;
        call->SetStateChanging(call, &changed);
        if (changed < 0)
            return changed;
        const bool member = callee->m_nKind == NODE_MEMBER || callee->m_nKind == NODE_MEMBER_INDEX;
        if (member && !ReachesManaged(callee->m_pChild[0]))
            return ScrReport(call, -43, callee->m_nIdx);
    }
    const bool latent = (def && (def->m_nFlags & cGlDef::FLAG_LATENT)) || (key && key->m_nLatent);
    if (latent && !LatentAllowed(call))
        return ScrReport(call, -42, callee->m_nIdx);
    // For the wait check, after the whole program is checked.
    cTreeNod::m_calls.push_back(call);
    return 1;
    GUARD_END;
}

int ScrCheckStateChangingCalls()
{
    GUARD_BEGIN("ScrCheckStateChangingCalls");
    // Every call of a script function: callee, the function around it.
    std::vector<std::pair<const cGlDef*, const cGlDef*>> edges;
    for (const cTreeNod* call : cTreeNod::m_calls)
    {
        const cTreeNod* around = ScrEnclosingFunction(call);
        if (call->m_pFoundDef && around && around->m_pDef)
            edges.push_back({call->m_pFoundDef, around->m_pDef});
    }
    std::sort(edges.begin(), edges.end());
    // The functions that change state, with every caller of one.
    std::vector<const cGlDef*> changing;
    for (const auto& edge : edges)
        if (edge.first->m_nFlags & cGlDef::FLAG_STATE_CHANGING)
            changing.push_back(edge.first);
    std::sort(changing.begin(), changing.end());
    changing.erase(std::unique(changing.begin(), changing.end()), changing.end());
    std::vector<const cGlDef*> todo(changing);
    while (!todo.empty())
    {
        const cGlDef* callee = todo.back();
        todo.pop_back();
        const auto from = std::lower_bound(edges.begin(), edges.end(), std::make_pair(callee, static_cast<const cGlDef*>(nullptr)));
        for (auto at = from; at != edges.end() && at->first == callee; ++at)
        {
            const auto place = std::lower_bound(changing.begin(), changing.end(), at->second);
            if (place != changing.end() && *place == at->second)
                continue;
            changing.insert(place, at->second);
            todo.push_back(at->second);
        }
    }
    int result = 1;
    for (cTreeNod* call : cTreeNod::m_calls)
    {
        const cTreeNod* callee = call->m_pChild[0];
        const bool member = callee && (callee->m_nKind == NODE_MEMBER || callee->m_nKind == NODE_MEMBER_INDEX);
        if (member && call->m_pFoundDef && !ReachesManaged(callee->m_pChild[0]) &&
            std::binary_search(changing.begin(), changing.end(), call->m_pFoundDef))
            result = std::min(result, ScrReport(call, -43, callee->m_nIdx));
    }
    return result;
    GUARD_END;
}

int ScrCheckTrace(cTreeNod* trace)
{
    GUARD_BEGIN("ScrCheckTrace");
    cTreeNod* arguments = trace->m_pChild[0];
    if (!arguments)
        return ScrReport(trace, -17, -1);
    if (trace->CheckType(SCR_CTYPE_STRING, arguments->m_nResType, 0, 1) < 0)
        return -30;
    trace->m_nIdx = ArgumentWords(arguments, 0);
    return Slashes(trace, arguments);
    GUARD_END;
}

int ScrCheckFormatted(cTreeNod* node)
{
    GUARD_BEGIN("ScrCheckFormatted");
    cTreeNod* arguments = node->m_pChild[0];
    cTreeNod* format = arguments ? arguments->m_pNext : nullptr;
    if (!format)
        return ScrReport(node, -18, -1);
    if (node->CheckType(SCR_CTYPE_STRING, format->m_nResType, 0, 1) < 0)
        return -30;
    node->m_nIdx = ArgumentWords(arguments, 2);
    return Slashes(node, format);
    GUARD_END;
}

int ScrCheckCallStatement(cTreeNod* call)
{
    GUARD_BEGIN("ScrCheckCallStatement");
    if (!call->m_pChild[0])
        return ScrReport(call, -17, -1);
    const int type = ScrResolvedType(call);
    if (type < 0)
        return type;
    if (type != SCR_CTYPE_VOID)
    {
        ScrInsertHidden(call, NODE_DISCARD, SCR_CTYPE_STATEMENT);
        ScrReport(call, SCR_ERR_SILENT, -1);
    }
    return 1;
    GUARD_END;
}
