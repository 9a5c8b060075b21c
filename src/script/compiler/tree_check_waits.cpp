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
#include <unordered_map>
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

// A call of a script function, with every function that may answer it.
struct tWaitCall
{
    cTreeNod* call;
    std::vector<const cGlDef*> targets;
};

// One script function: whether it can wait, why (what it calls), and the
// calls it makes on the running object.
struct tWaitFunction
{
    const cGlDef* def = nullptr;
    const char* reason = nullptr;
    std::vector<int> callees;   // positions in the function list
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

// The class a function belongs to (through its states); null for a global one.
const cGlDef* OwningClass(const cGlDef* function)
{
    const cGlDef* at = function->m_pParent;
    for (int steps = 0; at && at->m_nKind != cGlDef::KIND_CLASS && steps < 64; ++steps)
        at = at->m_pParent;
    return at && at->m_nKind == cGlDef::KIND_CLASS ? at : nullptr;
}

// The script classes, each with the classes that derive from it (itself
// first).
class cWaitFamilies
{
public:
    cWaitFamilies()
    {
        const cList<cGlDef*>* classes = cTreeNod::ClassTable();
        const int count = classes ? classes->GetCount() : 0;
        for (int i = 0; i < count; ++i)
        {
            cGlDef* derived = (*classes)[i];
            // Every class on the chain of script bases (bounded: a circle
            // was refused by the inheritance pass) gains this one.
            const cGlDef* at = derived;
            for (int steps = 0; at && steps <= count; ++steps)
            {
                Family(at).push_back(derived);
                at = at->m_nBaseKind == cGlDef::BASE_SCRIPT ? ScrClassAt(at->m_nBaseClass) : nullptr;
            }
        }
    }
    // The functions that may answer a call of function at its slot on an
    // object whose class is function's or derives from it, in any state.
    void Targets(const cGlDef* function, std::vector<const cGlDef*>& out)
    {
        const cGlDef* owner = OwningClass(function);
        if (!owner)
        {
            out.push_back(function);
            return;
        }
        for (const cGlDef* member : Family(owner))
        {
            AddEntry(member, function->m_nOffset, out);
            for (int s = 0; member->m_pStates && s < member->m_pStates->GetCount(); ++s)
                AddEntry((*member->m_pStates)[s], function->m_nOffset, out);
        }
        if (std::find(out.begin(), out.end(), function) == out.end())
            out.push_back(function);
    }
    static void AddEntry(const cGlDef* table, int slot, std::vector<const cGlDef*>& out)
    {
        if (!table || !table->m_pFncTable || slot < 0 || slot >= table->m_pFncTable->GetCount())
            return;
        const cGlDef* entry = (*table->m_pFncTable)[slot]->m_pDef;
        if (entry && std::find(out.begin(), out.end(), entry) == out.end())
            out.push_back(entry);
    }

private:
    std::vector<cGlDef*>& Family(const cGlDef* scriptClass) { return m_families[scriptClass]; }
    std::unordered_map<const cGlDef*, std::vector<cGlDef*>> m_families;
};

// The functions a script call may reach: through a class name, that
// class's entry; otherwise every override the object's table may hold.
void CallTargets(cTreeNod* call, cWaitFamilies& families, std::vector<const cGlDef*>& out)
{
    const cGlDef* function = call->m_pFoundDef;
    const cTreeNod* object = WaitCallObject(call);
    if (object && object->m_nElemKind == ELEM_SCRIPT_CLASS && object->m_pFoundDef)
    {
        cWaitFamilies::AddEntry(object->m_pFoundDef, function->m_nOffset, out);
        if (out.empty())
            out.push_back(function);
        return;
    }
    families.Targets(function, out);
}

bool IsScriptCall(const cTreeNod* node)
{
    const cTreeNod* callee = node->m_nKind == NODE_CALL ? node->m_pChild[0] : nullptr;
    return callee && node->m_pFoundDef &&
           (callee->m_nElemKind == ELEM_SCRIPT_MEMBER_FNC || callee->m_nElemKind == ELEM_GLOBAL_FNC);
}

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

}   // namespace

int ScrCheckWaits(cTreeNod* list)
{
    GUARD_BEGIN("ScrCheckWaits");
    // Every function and every call, without recursion (trees may be deep).
    std::vector<tWaitFunction> functions;
    std::vector<std::pair<cTreeNod*, int>> calls;   // a call and its function's position (-1 outside one)
    std::vector<std::pair<cTreeNod*, int>> todo;
    for (cTreeNod* node = list; node; node = node->m_pNext)
        todo.push_back({node, -1});
    while (!todo.empty())
    {
        cTreeNod* node = todo.back().first;
        int owner = todo.back().second;
        todo.pop_back();
        if (ScrIsFunctionKind(node->m_nKind) && node->m_pDef)
        {
            owner = static_cast<int>(functions.size());
            functions.push_back(tWaitFunction{});
            functions.back().def = node->m_pDef;
        }
        else if (node->m_nKind == NODE_CALL)
        {
            calls.push_back({node, owner});
        }
        for (int i = 0; i < cTreeNod::CHILDREN; ++i)
            for (cTreeNod* child = node->m_pChild[i]; child; child = child->m_pNext)
                todo.push_back({child, owner});
    }
    std::unordered_map<const cGlDef*, int> positions;
    for (size_t i = 0; i < functions.size(); ++i)
        positions.emplace(functions[i].def, static_cast<int>(i));
    const auto positionOf = [&positions](const cGlDef* def) {
        const auto found = positions.find(def);
        return found == positions.end() ? -1 : found->second;
    };

    // What suspends each function itself, and what it calls on the running
    // object; the calls on other objects are checked at the end.
    cWaitFamilies families;
    std::vector<tWaitCall> elsewhere;
    for (const auto& entry : calls)
    {
        cTreeNod* call = entry.first;
        const int owner = entry.second;
        if (SuspendsHere(call))
        {
            if (owner >= 0 && !functions[owner].reason)
                functions[owner].reason = ScrIdText(call->m_pChild[0]->m_nIdx);
            continue;
        }
        if (!IsScriptCall(call))
            continue;
        tWaitCall target{call, {}};
        CallTargets(call, families, target.targets);
        if (!OnRunningObject(WaitCallObject(call)))
        {
            elsewhere.push_back(std::move(target));
            continue;
        }
        if (owner < 0)
            continue;
        for (const cGlDef* def : target.targets)
        {
            const int at = positionOf(def);
            if (at >= 0 && at != owner)
                functions[owner].callees.push_back(at);
        }
    }

    // A function waits when it suspends itself or calls one that waits.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (tWaitFunction& function : functions)
        {
            if (function.reason)
                continue;
            for (const int callee : function.callees)
                if (functions[callee].reason)
                {
                    function.reason = ScrIdText(functions[callee].def->m_nName);
                    changed = true;
                    break;
                }
        }
    }

    int result = 1;
    for (const tWaitCall& call : elsewhere)
    {
        const tWaitFunction* waits = nullptr;
        for (const cGlDef* def : call.targets)
        {
            const int at = positionOf(def);
            if (at >= 0 && functions[at].reason)
            {
                waits = &functions[at];
                break;
            }
        }
        if (!waits)
            continue;
        const char* name = ScrIdText(call.call->m_pChild[0]->m_nIdx);
        char message[640];
        snprint(message, sizeof(message),
                "Latent function %.255s can not be called on %s: it waits (in %.255s), and a wait resumes only in a call on the running object",
                name ? name : "", ObjectWords(WaitCallObject(call.call)), waits->reason ? waits->reason : "");
        result = std::min(result, ScrReport(call.call, SCR_ERR_LATENT_ELSEWHERE, -1, message));
    }
    return result;
    GUARD_END;
}
