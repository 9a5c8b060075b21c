// The wait check, after the check pass: the calls of script functions on
// any other object than the running one that can wait (a latent native
// that suspends the running script, called in the function or in what it
// calls on the same object, however deep), which are refused.
//
// A wait parks the record of the object whose script runs, with its
// frame, and the class manager resumes it there. A call on another object
// runs either in that object's own state, nested in the caller's call
// (managed and instance members), or in the caller's state with the base
// pointer moved into another object's words (plain members, local
// objects, reference parameters, the end of a chain); a wait in either
// would leave a frame that nothing resumes. A call on the running object
// (by name, or through a class name) waits and resumes as the caller does.
//
// What a call may reach depends on the object: a managed or instance
// member, a reference parameter or the end of a chain may hold its class
// or any class derived from it, in any state; a plain member or a local
// object is exactly its class in its default state (the compiler refuses
// changing its state), so only that class's own table answers, for the
// call and for what the function then calls on the same object.
#include <algorithm>
#include <functional>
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

// The function at slot of a class's or state's table; null when none.
const cGlDef* EntryAt(const cGlDef* table, int slot)
{
    if (!table || !table->m_pFncTable || slot < 0 || slot >= table->m_pFncTable->GetCount())
        return nullptr;
    return (*table->m_pFncTable)[slot]->m_pDef;
}

// The script class of the object of a call on another object; null when
// it is not known (the whole family of the function's class is taken then).
const cGlDef* ObjectClass(const cTreeNod* object)
{
    const cGlDef* found = object->m_pFoundDef;
    if (!found)
        return nullptr;
    switch (found->m_nKind)
    {
    case cGlDef::KIND_CLASS: return found;
    case cGlDef::KIND_VARIABLE:
    case cGlDef::KIND_PARAMETER:
    case cGlDef::KIND_REF_PARAMETER:
    case cGlDef::KIND_MANAGED:
        return (found->m_nFlags & cGlDef::FLAG_NATIVE_BASE) ? nullptr : ScrClassAt(found->m_nBaseClass);
    default: return nullptr;
    }
}

// A plain member or a local object: its class and state are fixed.
bool FixedObject(const cTreeNod* object)
{
    return object->m_nKind != NODE_MEMBER && object->m_nElemKind == ELEM_SCRIPT_VAR;
}

// For every script class, the classes that are it or derive from it, by
// class-table position: the classes an object of a class may be.
class cWaitFamilies
{
public:
    void Build()
    {
        const cList<cGlDef*>* classes = cTreeNod::ClassTable();
        const int count = classes ? classes->GetCount() : 0;
        m_first.assign(static_cast<size_t>(count) + 1, 0);
        // Counted first, then filled in class order, so each family is sorted.
        for (int pass = 0; pass < 2; ++pass)
        {
            std::vector<int32_t> fill(m_first.begin(), m_first.end() - 1);
            for (int i = 0; i < count; ++i)
            {
                // Bounded: a circle of bases was refused by the inheritance pass.
                const cGlDef* at = (*classes)[i];
                for (int steps = 0; at && steps <= count; ++steps)
                {
                    const size_t base = static_cast<size_t>(at->m_nClass);
                    if (base < fill.size())
                    {
                        if (pass == 0)
                            ++m_first[base + 1];
                        else
                            m_derived[static_cast<size_t>(fill[base]++)] = i;
                    }
                    at = at->m_nBaseKind == cGlDef::BASE_SCRIPT ? ScrClassAt(at->m_nBaseClass) : nullptr;
                }
            }
            if (pass == 0)
            {
                for (size_t k = 1; k < m_first.size(); ++k)
                    m_first[k] += m_first[k - 1];
                m_derived.assign(static_cast<size_t>(m_first.back()), 0);
            }
        }
    }
    // Whether derived is base or derives from it.
    bool Derives(const cGlDef* derived, const cGlDef* base) const
    {
        const auto family = Family(base);
        return std::binary_search(family.first, family.second, derived->m_nClass);
    }
    // Calls visit(table) for the tables of base and of every class derived
    // from it, and of each of their states.
    template <class Visit>
    void Tables(const cGlDef* base, Visit visit) const
    {
        const auto family = Family(base);
        for (auto at = family.first; at != family.second; ++at)
        {
            const cGlDef* member = ScrClassAt(*at);
            if (!member)
                continue;
            visit(member);
            for (int s = 0; member->m_pStates && s < member->m_pStates->GetCount(); ++s)
                visit((*member->m_pStates)[s]);
        }
    }

private:
    using tRange = std::pair<std::vector<int32_t>::const_iterator, std::vector<int32_t>::const_iterator>;
    tRange Family(const cGlDef* base) const
    {
        const size_t at = static_cast<size_t>(base->m_nClass);
        if (base->m_nClass < 0 || at + 1 >= m_first.size())
            return {m_derived.end(), m_derived.end()};
        return {m_derived.begin() + m_first[at], m_derived.begin() + m_first[at + 1]};
    }
    std::vector<int32_t> m_first;     // per class, where its family starts in m_derived
    std::vector<int32_t> m_derived;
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

// A call of a script function in a function, on the running object: the
// function called (as the check pass resolved it) and the class named
// before it, if any.
struct tWaitSite
{
    const cGlDef* caller;
    const cGlDef* callee;
    const cGlDef* named;
};

// The graph of what may run, explored only from the calls on other objects:
// a function running on an object of a class (or of a class derived from
// it, in any state), and the functions a slot of such an object's tables
// may hold. A handful of flat blocks: the pass runs on every compile and
// must stay cheap however many classes, states and overrides there are.
class cWaitGraph
{
public:
    cWaitGraph(std::vector<tWaitSite>& sites, std::vector<std::pair<const cGlDef*, const char*>>& suspends)
        : m_sites(sites), m_suspends(suspends)
    {
        const auto byCaller = [](const tWaitSite& a, const tWaitSite& b) { return a.caller < b.caller; };
        std::stable_sort(m_sites.begin(), m_sites.end(), byCaller);
        std::stable_sort(m_suspends.begin(), m_suspends.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        m_families.Build();
    }

    // The node of a call of function on another object; fixed: the object
    // is exactly class in its default state.
    int Root(const cGlDef* function, const cGlDef* cls, bool fixed)
    {
        if (!cls)
            cls = OwningClass(function);
        if (!cls)
            return Function(function, nullptr, false);
        if (fixed)
        {
            const cGlDef* entry = EntryAt(cls, function->m_nOffset);
            return Function(entry ? entry : function, cls, true);
        }
        return Slot(function, cls);
    }
    // Explores what the nodes made so far reach, then marks every node from
    // which a wait is reached.
    void Settle()
    {
        for (size_t i = 0; i < m_nodes.size(); ++i)
            Expand(static_cast<int>(i));
        std::vector<int> first(m_nodes.size() + 1, 0);
        for (const auto& edge : m_edges)
            ++first[static_cast<size_t>(edge.second) + 1];
        for (size_t i = 1; i < first.size(); ++i)
            first[i] += first[i - 1];
        std::vector<int> from(m_edges.size());
        std::vector<int> fill(first.begin(), first.end() - 1);
        for (const auto& edge : m_edges)
            from[static_cast<size_t>(fill[static_cast<size_t>(edge.second)]++)] = edge.first;
        std::vector<int> todo;
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (m_nodes[i].reason)
            {
                m_nodes[i].waits = true;
                todo.push_back(static_cast<int>(i));
            }
        for (size_t next = 0; next < todo.size(); ++next)
        {
            const int at = todo[next];
            for (int e = first[static_cast<size_t>(at)]; e < first[static_cast<size_t>(at) + 1]; ++e)
            {
                tNode& caller = m_nodes[static_cast<size_t>(from[static_cast<size_t>(e)])];
                if (caller.waits)
                    continue;
                caller.waits = true;
                caller.via = at;
                todo.push_back(from[static_cast<size_t>(e)]);
            }
        }
    }
    // Where the function of a root waits (the latent native it calls, or
    // the function it calls that waits); null when it never does.
    const char* Reason(int root) const
    {
        const tNode* node = &m_nodes[static_cast<size_t>(root)];
        if (!node->waits)
            return nullptr;
        if (!node->function)
            node = &m_nodes[static_cast<size_t>(node->via)];
        if (node->reason)
            return node->reason;
        const tNode* callee = &m_nodes[static_cast<size_t>(node->via)];
        if (!callee->function)
            callee = &m_nodes[static_cast<size_t>(callee->via)];
        const char* name = ScrIdText(callee->function->m_nName);
        return name ? name : "";
    }

private:
    // A function running on an object of cls (fixed: exactly cls in its
    // default state), or, without function, the functions slot of the
    // tables of cls and its derived classes may hold (called holds function).
    struct tNode
    {
        const cGlDef* function;
        const cGlDef* cls;
        const cGlDef* called;
        bool fixed;
        bool waits = false;
        const char* reason = nullptr;   // its own latent native call
        int via = -1;                   // the node through which it waits
    };
    enum : int
    {
        KEY_OPEN,
        KEY_FIXED,
        KEY_SLOT,
    };
    struct tKey
    {
        const cGlDef* a;
        const cGlDef* b;
        int kind;
        bool operator==(const tKey& other) const { return a == other.a && b == other.b && kind == other.kind; }
    };
    struct tKeyHash
    {
        size_t operator()(const tKey& key) const
        {
            const std::hash<const cGlDef*> hash;
            return hash(key.a) * 31u + hash(key.b) * 7u + static_cast<size_t>(key.kind);
        }
    };

    int Make(const tKey& key, const tNode& node)
    {
        const auto found = m_index.emplace(key, static_cast<int>(m_nodes.size()));
        if (found.second)
            m_nodes.push_back(node);
        return found.first->second;
    }
    // A function running on an object that may be cls or derived from it
    // runs on one that is also its own class or derived from that.
    int Function(const cGlDef* function, const cGlDef* cls, bool fixed)
    {
        const cGlDef* owner = OwningClass(function);
        if (!owner)
        {
            cls = nullptr;
            fixed = false;
        }
        else if (!fixed && (!cls || m_families.Derives(owner, cls)))
            cls = owner;
        return Make({function, cls, fixed ? KEY_FIXED : KEY_OPEN}, {function, cls, nullptr, fixed});
    }
    int Slot(const cGlDef* called, const cGlDef* cls)
    {
        // A slot is keyed by the function called there (its slot and,
        // when no table holds an entry, the function itself).
        return Make({called, cls, KEY_SLOT}, {nullptr, cls, called, false});
    }

    void Expand(int at)
    {
        const tNode node = m_nodes[static_cast<size_t>(at)];
        if (!node.function)
        {
            const int slot = node.called->m_nOffset;
            bool any = false;
            m_families.Tables(node.cls, [&](const cGlDef* table) {
                if (const cGlDef* entry = EntryAt(table, slot))
                {
                    any = true;
                    Edge(at, Function(entry, node.cls, false));
                }
            });
            if (!any)
                Edge(at, Function(node.called, node.cls, false));
            return;
        }
        const auto suspend = std::lower_bound(m_suspends.begin(), m_suspends.end(),
                                              std::make_pair(node.function, static_cast<const char*>(nullptr)),
                                              [](const auto& a, const auto& b) { return a.first < b.first; });
        if (suspend != m_suspends.end() && suspend->first == node.function)
        {
            m_nodes[static_cast<size_t>(at)].reason = suspend->second ? suspend->second : "";
            return;   // it waits: what else it calls does not matter
        }
        const auto from = std::lower_bound(m_sites.begin(), m_sites.end(), tWaitSite{node.function, nullptr, nullptr},
                                           [](const tWaitSite& a, const tWaitSite& b) { return a.caller < b.caller; });
        for (auto site = from; site != m_sites.end() && site->caller == node.function; ++site)
        {
            const cGlDef* callee = site->callee;
            const int slot = callee->m_nOffset;
            if (!OwningClass(callee))
                Edge(at, Function(callee, nullptr, false));
            else if (site->named || node.fixed || !node.cls)
            {
                // Through a class name that class's entry; on a fixed
                // object its own; the called function where neither holds one.
                const cGlDef* table = site->named ? site->named : node.cls;
                const cGlDef* entry = EntryAt(table, slot);
                Edge(at, Function(entry ? entry : callee, node.cls, node.fixed));
            }
            else
                Edge(at, Slot(callee, node.cls));
        }
    }
    void Edge(int caller, int callee)
    {
        m_edges.push_back({caller, callee});
    }

    std::vector<tWaitSite>& m_sites;                                   // by caller
    std::vector<std::pair<const cGlDef*, const char*>>& m_suspends;    // by function
    cWaitFamilies m_families;
    std::vector<tNode> m_nodes;
    std::unordered_map<tKey, int, tKeyHash> m_index;
    std::vector<std::pair<int, int>> m_edges;   // caller, callee
};

// A call of a script function on another object than the running one.
struct tWaitCall
{
    cTreeNod* call;
    int root;
};

}   // namespace

int ScrCheckWaits()
{
    GUARD_BEGIN("ScrCheckWaits");
    std::vector<tWaitSite> sites;
    std::vector<std::pair<const cGlDef*, const char*>> suspends;
    std::vector<cTreeNod*> elsewhere;
    for (cTreeNod* call : cTreeNod::m_calls)
    {
        const cTreeNod* around = ScrEnclosingFunction(call);
        const cGlDef* owner = around ? around->m_pDef : nullptr;
        if (SuspendsHere(call))
        {
            if (owner)
                suspends.push_back({owner, ScrIdText(call->m_pChild[0]->m_nIdx)});
            continue;
        }
        if (!IsScriptCall(call))
            continue;
        const cTreeNod* object = WaitCallObject(call);
        if (!OnRunningObject(object))
            elsewhere.push_back(call);
        else if (owner)
            sites.push_back({owner, call->m_pFoundDef,
                             object && object->m_nElemKind == ELEM_SCRIPT_CLASS ? object->m_pFoundDef : nullptr});
    }
    if (elsewhere.empty())
        return 1;

    cWaitGraph graph(sites, suspends);
    std::vector<tWaitCall> calls;
    calls.reserve(elsewhere.size());
    for (cTreeNod* call : elsewhere)
    {
        const cTreeNod* object = WaitCallObject(call);
        calls.push_back({call, graph.Root(call->m_pFoundDef, ObjectClass(object), FixedObject(object))});
    }
    graph.Settle();

    int result = 1;
    for (const tWaitCall& call : calls)
    {
        const char* reason = graph.Reason(call.root);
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
