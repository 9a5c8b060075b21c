// The wait check, after the check pass: which script functions can wait
// (a latent native that suspends the running script, called in them or in
// a function they call on the running object, however deep), and the calls
// of such functions on any other object, which are refused.
//
// A wait parks the record of the object whose script runs, with its
// frame, and the class manager resumes it there. A call on another object
// runs either in that object's own state, nested in the caller's call
// (managed and instance members), or in the caller's state with the base
// pointer moved into another object's words (plain members, local
// objects, reference parameters, the end of a chain); a wait in either
// would leave a frame that nothing resumes. A call on the running object
// (by name, or through a class name) waits and resumes as the caller does.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/guard.h"
#include "core/strings.h"
#include "script/compiler/tree_check.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"

namespace {

// A call of a script function on another object than the running one,
// with the functions that may answer it (targets[first .. first + count)).
struct tWaitCall
{
    cTreeNod* call;
    size_t first, count;
};

const cTreeNod* WaitCallObject(const cTreeNod* call)
{
    const cTreeNod* callee = call->m_pChild[0];
    return callee && callee->m_nKind == NODE_MEMBER ? callee->m_pChild[0] : nullptr;
}

// Whether a call runs on the running object: by name, or through a class
// (or a native class) name, which keeps the base pointer where it is.
bool OnRunningObject(const cTreeNod* object)
{
    return !object || object->m_nElemKind == ELEM_SCRIPT_CLASS || object->m_nElemKind == ELEM_NATIVE_CLASS;
}

// A latent native called so that it suspends the running script (the
// group 6 form: no object, or a class name as object).
bool SuspendsHere(const cTreeNod* call)
{
    const cTreeNod* callee = call->m_pChild[0];
    const cImpTree* key = call->m_pFoundKey;
    return callee && key && key->m_nLatent && callee->m_nElemKind == ELEM_NATIVE_FNC &&
           OnRunningObject(WaitCallObject(call));
}

bool IsScriptCall(const cTreeNod* call)
{
    const cTreeNod* callee = call->m_pChild[0];
    return callee && call->m_pFoundDef &&
           (callee->m_nElemKind == ELEM_SCRIPT_MEMBER_FNC || callee->m_nElemKind == ELEM_GLOBAL_FNC);
}

// The class a function belongs to (through its states); null for a global one.
const cGlDef* OwningClass(const cGlDef* function)
{
    const cGlDef* at = function->m_pParent;
    for (int steps = 0; at && at->m_nKind != cGlDef::KIND_CLASS && steps < 64; ++steps)
        at = at->m_pParent;
    return at && at->m_nKind == cGlDef::KIND_CLASS ? at : nullptr;
}

// Adds the function at slot of a class's or state's table, once.
void AddEntry(const cGlDef* table, int slot, std::vector<const cGlDef*>& out, size_t first)
{
    if (!table || !table->m_pFncTable || slot < 0 || slot >= table->m_pFncTable->GetCount())
        return;
    const cGlDef* entry = (*table->m_pFncTable)[slot]->m_pDef;
    if (entry && std::find(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), entry) == out.end())
        out.push_back(entry);
}

// Every script class with each class on its chain of script bases (itself
// included), sorted by base: the classes an object of a class may be.
class cWaitFamilies
{
public:
    cWaitFamilies()
    {
        const cList<cGlDef*>* classes = cTreeNod::ClassTable();
        const int count = classes ? classes->GetCount() : 0;
        for (int i = 0; i < count; ++i)
        {
            const cGlDef* derived = (*classes)[i];
            // Bounded: a circle of bases was refused by the inheritance pass.
            const cGlDef* at = derived;
            for (int steps = 0; at && steps <= count; ++steps)
            {
                m_pairs.push_back({at, derived});
                at = at->m_nBaseKind == cGlDef::BASE_SCRIPT ? ScrClassAt(at->m_nBaseClass) : nullptr;
            }
        }
        std::sort(m_pairs.begin(), m_pairs.end());
    }
    // Appends the functions that may answer a call of function: through a
    // class name (named), that class's entry; otherwise the entry at its
    // slot in the table of every class that is its class or derives from
    // it, and of each of their states.
    void Targets(const cGlDef* function, const cGlDef* named, std::vector<const cGlDef*>& out)
    {
        const size_t first = out.size();
        const cGlDef* owner = OwningClass(function);
        if (named)
        {
            AddEntry(named, function->m_nOffset, out, first);
        }
        else if (owner)
        {
            const auto from = std::lower_bound(m_pairs.begin(), m_pairs.end(), std::make_pair(owner, static_cast<const cGlDef*>(nullptr)));
            for (auto at = from; at != m_pairs.end() && at->first == owner; ++at)
            {
                const cGlDef* member = at->second;
                AddEntry(member, function->m_nOffset, out, first);
                for (int s = 0; member->m_pStates && s < member->m_pStates->GetCount(); ++s)
                    AddEntry((*member->m_pStates)[s], function->m_nOffset, out, first);
            }
        }
        if (std::find(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), function) == out.end())
            out.push_back(function);
    }

private:
    std::vector<std::pair<const cGlDef*, const cGlDef*>> m_pairs;
};

// What the object of a refused call is, for the message.
const char* ObjectWords(const cTreeNod* object)
{
    if (object->m_nKind == NODE_MEMBER)
        return "the end of a chain of objects";
    const cGlDef* variable = object->m_pFoundDef;
    switch (object->m_nElemKind)
    {
    case ELEM_MANAGED:
        return variable && variable->m_pNode && variable->m_pNode->m_nKind == NODE_INSTANCE_VAR ? "an instance object"
                                                                                              : "a managed object";
    case ELEM_SCRIPT_VAR:
        return variable && (variable->m_nFlags & cGlDef::FLAG_MEMBER) ? "a member object" : "a local object";
    case ELEM_REF_PARAM: return "a reference parameter";
    default: return "another object";
    }
}

// Why each function waits (what it calls that suspends, or that waits);
// null for one that never does. A handful of large blocks, no node per
// function: the pass runs on every compile.
class cWaitReasons
{
public:
    // The function's own latent native call.
    void Suspends(const cGlDef* function, const char* what) { m_direct.push_back({function, what}); }
    // A call in caller, on the running object, that callee may answer.
    void Calls(const cGlDef* caller, const cGlDef* callee) { m_edges.push_back({callee, caller}); }
    // Spreads the reasons from callees to their callers, however deep.
    void Settle()
    {
        std::sort(m_edges.begin(), m_edges.end());
        std::vector<std::pair<const cGlDef*, const char*>> todo;
        for (const auto& direct : m_direct)
            if (Mark(direct.first, direct.second))
                todo.push_back(direct);
        while (!todo.empty())
        {
            const cGlDef* callee = todo.back().first;
            todo.pop_back();
            const char* name = ScrIdText(callee->m_nName);
            const auto from = std::lower_bound(m_edges.begin(), m_edges.end(), std::make_pair(callee, static_cast<const cGlDef*>(nullptr)));
            for (auto at = from; at != m_edges.end() && at->first == callee; ++at)
                if (Mark(at->second, name))
                    todo.push_back({at->second, name});
        }
    }
    const char* Reason(const cGlDef* function) const
    {
        const auto at = std::lower_bound(m_reasons.begin(), m_reasons.end(), std::make_pair(function, static_cast<const char*>(nullptr)));
        return at != m_reasons.end() && at->first == function ? at->second : nullptr;
    }

private:
    // Records the first reason found for a function; false when it had one.
    bool Mark(const cGlDef* function, const char* reason)
    {
        const auto at = std::lower_bound(m_reasons.begin(), m_reasons.end(), std::make_pair(function, static_cast<const char*>(nullptr)));
        if (at != m_reasons.end() && at->first == function)
            return false;
        m_reasons.insert(at, {function, reason ? reason : ""});
        return true;
    }
    std::vector<std::pair<const cGlDef*, const char*>> m_direct;
    std::vector<std::pair<const cGlDef*, const cGlDef*>> m_edges;   // callee, caller
    std::vector<std::pair<const cGlDef*, const char*>> m_reasons;   // sorted by function
};

}   // namespace

int ScrCheckWaits()
{
    GUARD_BEGIN("ScrCheckWaits");
    cWaitFamilies families;
    cWaitReasons reasons;
    std::vector<const cGlDef*> targets;
    std::vector<tWaitCall> elsewhere;
    for (cTreeNod* call : cTreeNod::m_calls)
    {
        const cTreeNod* around = ScrEnclosingFunction(call);
        const cGlDef* owner = around ? around->m_pDef : nullptr;
        if (SuspendsHere(call))
        {
            if (owner)
                reasons.Suspends(owner, ScrIdText(call->m_pChild[0]->m_nIdx));
            continue;
        }
        if (!IsScriptCall(call))
            continue;
        const cTreeNod* object = WaitCallObject(call);
        const cGlDef* named = object && object->m_nElemKind == ELEM_SCRIPT_CLASS ? object->m_pFoundDef : nullptr;
        const size_t first = targets.size();
        families.Targets(call->m_pFoundDef, named, targets);
        if (!OnRunningObject(object))
        {
            elsewhere.push_back({call, first, targets.size() - first});
            continue;
        }
        for (size_t i = first; owner && i < targets.size(); ++i)
            if (targets[i] != owner)
                reasons.Calls(owner, targets[i]);
        targets.resize(first);
    }
    reasons.Settle();

    int result = 1;
    for (const tWaitCall& call : elsewhere)
    {
        const char* reason = nullptr;
        for (size_t i = call.first; !reason && i < call.first + call.count; ++i)
            reason = reasons.Reason(targets[i]);
        if (!reason)
            continue;
        const char* name = ScrIdText(call.call->m_pChild[0]->m_nIdx);
        char message[640];
        snprint(message, sizeof(message),
                "Latent function %.255s can not be called on %s: it waits (in %.255s), and a wait resumes only in a "
                "call on the running object",
                name ? name : "", ObjectWords(WaitCallObject(call.call)), reason);
        result = std::min(result, ScrReport(call.call, SCR_ERR_LATENT_ELSEWHERE, -1, message));
    }
    return result;
    GUARD_END;
}
