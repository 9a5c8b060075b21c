// Name resolution of the check pass: type fit, the searches from a node
// upward, overload choice, override rules, and the compile's name tables.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/str_hash.h"
#include "script/str_table.h"

namespace {

bool IsIntegral(int32_t type)
{
    return type == SCR_CTYPE_CHAR || type == SCR_CTYPE_INTEGRAL;
}

// The conversion code of a value of its own type.
int SameTypeConversion(int32_t type)
{
    switch (type)
    {
    case SCR_CTYPE_VECT3: return 8;
    case SCR_CTYPE_VECT2: return 7;
    case SCR_CTYPE_STRING: return 4;
    case SCR_CTYPE_FLOAT: return 1;
    default: return 0;
    }
}

// Whether every argument type fits its parameter (no symmetric rule, no
// report); with replace the types become the conversion codes.
bool ArgumentsFit(cTreeNod* node, const int32_t* parameters, int32_t* types, int count, int replace)
{
    // The check runs over all arguments before the first one is rewritten, so a candidate that
    // fails at its last argument leaves types intact for the next candidate.
    for (int i = 0; i < count; ++i)
        if (node->CheckType(parameters[i], types[i], 0, 0) < 0)
            return false;
    // Parameters STRING and FLOAT with arguments CHAR and INT turn types into 5 and 2. From then
    // on the array holds codes rather than types, so it cannot be used for another search.
    for (int i = 0; replace && i < count; ++i)
    {
        int conversion = 0;
        node->CheckType(parameters[i], types[i], 0, 0, &conversion);
        types[i] = conversion;
    }
    return true;
}

// A global function with exactly these argument types (no conversion).
bool ExactlyTyped(const cGlDef* function, const int32_t* types, int count)
{
    if (function->m_nParams != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (ScrTypeAbs(function->m_pParTypes[i]) != ScrTypeAbs(types[i]))
            return false;
    return true;
}

// The first entry of a class's or state's function table (its own
// functions when it has no table yet) with name, count parameters and
// fitting types.
int SearchScope(cTreeNod* node, cGlDef* scope, int name, int32_t* types, int count, cGlDef** def)
{
    if (!scope)
        return -1;
    // The index returned belongs to m_pFncs here and to m_pFncTable below; the callers in this
    // file only test it for being negative.
    if (!scope->m_pFncTable)
        return node->Search_FncIdx(scope->m_pFncs, count, name, def, types, 1);
    const cList<tGlFncEntry*>* table = scope->m_pFncTable;
    // The first fit wins, not the best: an entry that takes the arguments through conversions
    // hides a later one with the exact types.
    for (int i = 0; i < table->GetCount(); ++i)
    {
        cGlDef* function = (*table)[i]->m_pDef;
        if (function && function->m_nName == name && function->m_nParams == count &&
            ArgumentsFit(node, function->m_pParTypes, types, count, 1))
        {
            *def = function;
            return i;
        }
    }
    return -1;
}

// A native class and then its native bases: 1 with *key, -36 none.
int SearchNativeChain(cTreeNod* node, cImpTree* native, const char* name, int32_t* types, int count, cImpTree** key)
{
    const int bound = cTreeNod::InfTable() ? cTreeNod::InfTable()->GetCount() : 0;
    for (int steps = 0; native && steps <= bound; ++steps)
    {
        if (node->Search_Fnc(native->m_pFncKeys, count, name, key, types, 1) >= 0)
            return 1;
        node->SearchBaseImport(&native);
    }
    return -36;
}

// A script class, its script bases, then the native class its chain ends
// at: 1 with *def or *key; -36 none, -52 a base that is not there.
int SearchClassChain(cTreeNod* node, cGlDef* scriptClass, int name, int32_t* types, int count, cGlDef** def,
                     cImpTree** key)
{
    const int bound = cTreeNod::ClassTable() ? cTreeNod::ClassTable()->GetCount() : 0;
    for (int steps = 0; scriptClass && steps <= bound; ++steps)
    {
        if (SearchScope(node, scriptClass, name, types, count, def) >= 0)
            return 1;
        // A native base ends the script part of the chain, and the result of the native search is
        // final.
        if (scriptClass->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
        {
            cImpTree* native = ScrInfAt(scriptClass->m_nBaseClass);
            return native ? SearchNativeChain(node, native, ScrIdText(name), types, count, key) : -52;
        }
        if (scriptClass->m_nBaseKind != cGlDef::BASE_SCRIPT)
            return -36;
        scriptClass = ScrClassAt(scriptClass->m_nBaseClass);
        if (!scriptClass)
            return -52;
    }
    return -52;
}

// The global functions named name with exactly these argument types.
int SearchGlobal(cTreeNod* node, int name, int32_t* types, int count, cGlDef** def)
{
    const char* text = ScrIdText(name);
    const cStrHash* hash = cTreeNod::m_pGlFncHash;
    const cList<cGlDef*>* functions = cTreeNod::m_pGlFncTable;
    if (!hash || !functions || !text)
        return -1;
    // GetNext walks the further entries with the same text, which are the overloads; an entry's
    // value is an index into m_pGlFncTable and is range-checked before use.
    for (const cHNod* entry = hash->Get(text); entry; entry = hash->GetNext(text, entry))
    {
        cGlDef* function = entry->m_nValue >= 0 && entry->m_nValue < functions->GetCount()
                               ? (*functions)[entry->m_nValue]
                               : nullptr;
        if (function && function->m_nName == name && ExactlyTyped(function, types, count))
        {
            // The types already match, so this call only turns them into codes, as the other
            // searches do on a hit; a STRING argument becomes 4.
            ArgumentsFit(node, function->m_pParTypes, types, count, 1);
            *def = function;
            return entry->m_nValue;
        }
    }
    return -1;
}

// The script class (or native class) an object node stands for: its
// definition (a class, a state, or a variable of a class type), or its
// native key. Results as SearchClassChain, -37 for a missing class.
int SearchOnObject(cTreeNod* node, cTreeNod* object, int name, int32_t* types, int count, cGlDef** def,
                   cImpTree** key)
{
    // A found key takes precedence: one that stands for no class gives -37 without a look at the
    // found definition.
    if (object->m_pFoundKey)
    {
        cImpTree* native = ScrKeyClass(object->m_pFoundKey);
        return native ? SearchNativeChain(node, native, ScrIdText(name), types, count, key) : -37;
    }
    cGlDef* found = object->m_pFoundDef;
    if (!found)
        return -36;
    switch (found->m_nKind)
    {
    case cGlDef::KIND_CLASS: return SearchClassChain(node, found, name, types, count, def, key);
    case cGlDef::KIND_STATE: return SearchScope(node, found, name, types, count, def) >= 0 ? 1 : -36;
    case cGlDef::KIND_VARIABLE:
    case cGlDef::KIND_PARAMETER:
    case cGlDef::KIND_REF_PARAMETER:
    case cGlDef::KIND_MANAGED:
        if (found->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
        {
            cImpTree* native = ScrInfAt(found->m_nBaseClass);
            return native ? SearchNativeChain(node, native, ScrIdText(name), types, count, key) : -37;
        }
        if (cGlDef* scriptClass = ScrClassAt(found->m_nBaseClass))
            return SearchClassChain(node, scriptClass, name, types, count, def, key);
        return -37;
    default: return -36;
    }
}

// The table a class's or state's functions override: the script base
// class's, or a state's base state's or class's; null when none.
const cList<tGlFncEntry*>* OverriddenTable(const cTreeNod* scope)
{
    const cGlDef* record = scope ? scope->m_pDef : nullptr;
    if (!record)
        return nullptr;
    if (scope->m_nKind == NODE_CLASS)
    {
        const cGlDef* base = record->m_nBaseKind == cGlDef::BASE_SCRIPT ? ScrClassAt(record->m_nBaseClass) : nullptr;
        return base ? base->m_pFncTable : nullptr;
    }
    if (scope->m_nKind != NODE_STATE || !record->m_pParent)
        return nullptr;
    cGlDef* owner = record->m_pParent;
    // A negative m_nBix means no base state, so the state overrides the functions of its class.
    if (scope->m_nBix < 0)
        return owner->m_pFncTable;
    const int at = owner->SearchState(scope->m_nBix);
    return at >= 0 ? (*owner->m_pStates)[at]->m_pFncTable : nullptr;
}

// Unlike ExactlyTyped this compares signed codes, so a reference parameter and a value parameter
// of the same type make two different signatures.
bool SameTypes(const cGlDef* function, const int32_t* types, int count)
{
    if (function->m_nParams != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (function->m_pParTypes[i] != types[i])
            return false;
    return true;
}

}   // namespace

// Returns the type both sides meet in; on a misfit it returns -1, or ScrError's result when report
// is set, and leaves *conversion unwritten. The signs are dropped first, so references compare
// like values. The tests run in order and the first that matches decides. Without symmetric the
// result is the expected type; with it, a CHAR expected and an INT given meet in INT with code 0
// instead of failing.
int cTreeNod::CheckType(int32_t expected, int32_t actual, int symmetric, int report, int* conversion)
{
    GUARD_BEGIN("cTreeNod::CheckType");
    const int32_t e = ScrTypeAbs(expected);
    const int32_t a = ScrTypeAbs(actual);
    int32_t result = -1;
    int code = 0;
    if (e == a)
    {
        result = e;
        code = SameTypeConversion(e);
    }
    else if (e == SCR_CTYPE_OBJECT && a <= 0x7fffffd4)
    {
        result = SCR_CTYPE_OBJECT;
        code = 1;
    }
    else if (e == SCR_CTYPE_STRING && a == SCR_CTYPE_CHAR)
    {
        result = SCR_CTYPE_STRING;
        code = 5;
    }
    else if (e == SCR_CTYPE_FLOAT && (a == SCR_CTYPE_INT || IsIntegral(a)))
    {
        result = SCR_CTYPE_FLOAT;
        code = 2;
    }
    else if (e == SCR_CTYPE_INT && (a == SCR_CTYPE_BOOL || IsIntegral(a)))
    {
        result = SCR_CTYPE_INT;
        code = 0;
    }
    else if (e == SCR_CTYPE_INT && a == SCR_CTYPE_FLOAT)
    {
        result = SCR_CTYPE_INT;
        code = 3;
    }
    else if (symmetric && (e == SCR_CTYPE_INT || IsIntegral(e)) && a == SCR_CTYPE_FLOAT)
    {
        result = SCR_CTYPE_FLOAT;
        code = 3;
    }
    else if (symmetric && IsIntegral(e) && a == SCR_CTYPE_INT)
    {
        result = SCR_CTYPE_INT;
        code = 0;
    }
    else if (symmetric && e == SCR_CTYPE_CHAR && a == SCR_CTYPE_STRING)
    {
        // Code 6 is for a char on the expected side; the mirrored case above, a char on the actual
        // side, has code 5.
        result = SCR_CTYPE_STRING;
        code = 6;
    }
    if (result < 0)
        return report ? ScrError(m_pFiles, -1, -30, "", m_nLine, -1, nullptr, -1) : -1;
    if (conversion)
        *conversion = code;
    return result;
    GUARD_END;
}

// Walks from this node outward. *index is set only by the global search at the end, so a hit in a
// scope returns 1 with *index still -1, and the return value is what tells a hit from a miss. The
// first node with a found definition settles the search: its answer is returned even when it is a
// miss, without trying outer scopes or globals.
int cTreeNod::FindLocal(int name, int* index, cGlDef** def, cImpTree** key)
{
    GUARD_BEGIN("cTreeNod::FindLocal");
    *index = -1;
    *def = nullptr;
    *key = nullptr;
    const char* text = ScrIdText(name);
    int native = 0;
    for (cTreeNod* node = this; node; node = node->m_pParent)
    {
        // A resolved name answers for its object: the definition it found...
        if (node->m_pFoundDef)
            return node->m_pFoundDef->FindLocal(name, &native, def, key);
        // ...or the native class of its key, then the globals.
        if (node->m_pFoundKey)
        {
            cImpTree* table = ScrKeyClass(node->m_pFoundKey);
            if (table && text && table->SearchAll(text, key) >= 0)
                return 1;
            // A miss in the key's class skips the outer scopes and goes straight to the global
            // search.
            break;
        }
        if (node->m_pDef && node->m_pDef->FindLocal(name, &native, def, key))
            return 1;
    }
    *index = SearchGlAll(text, def, key);
    return *index >= 0 ? 1 : 0;
    GUARD_END;
}

// The search starts at this node itself and the nearest class decides; outside a class the result
// is 0. A class node without a record is reported as -11.
int cTreeNod::FindState(int name, cGlDef** state)
{
    GUARD_BEGIN("cTreeNod::FindState");
    for (cTreeNod* node = this; node; node = node->m_pParent)
    {
        if (node->m_nKind != NODE_CLASS)
            continue;
        if (!node->m_pDef)
            return ScrReport(node, -11, node->m_nIdx);
        return node->m_pDef->FindState(name, state);
    }
    return 0;
    GUARD_END;
}

// Picks the function that a call refers to, returning 1 with either *def or *key set, or a
// negative code. On a hit types holds the conversion codes; on a miss it still holds the argument
// types, because the searches rewrite it only for the candidate they accept. The order of the
// searches decides which of several fitting functions is called.
int cTreeNod::SearchFnc(int name, int32_t* types, int count, cGlDef** def, cImpTree** key)
{
    GUARD_BEGIN("cTreeNod::SearchFnc");
    *def = nullptr;
    *key = nullptr;
    cTreeNod* callee = m_pChild[0];
    if (!callee)
        return -36;
    // With an object in front, that object alone decides; a miss does not fall back to the
    // enclosing scopes or the globals.
    if (callee->m_nKind == NODE_MEMBER || callee->m_nKind == NODE_MEMBER_INDEX)
        return callee->m_pChild[0] ? SearchOnObject(this, callee->m_pChild[0], name, types, count, def, key) : -36;

    // A native static function must take the arguments as they are.
    cImpTree* resolved = callee->m_pFoundKey;
    if (callee->m_nElemKind == ELEM_INF_FNC && resolved && resolved->m_nKind == cImpTree::KIND_FUNCTION)
    {
        if (resolved->m_nCount != count || !ArgumentsFit(this, resolved->m_pArray, types, count, 1))
            return -36;
        *key = resolved;
        return 1;
    }
    // The enclosing scopes from the innermost outward, the global functions,
    // then the native base of the enclosing class.
    cTreeNod* scriptClass = nullptr;
    for (cTreeNod* node = m_pParent; node; node = node->m_pParent)
    {
        if (node->m_nKind != NODE_STATE && node->m_nKind != NODE_CLASS)
            continue;
        if (SearchScope(this, node->m_pDef, name, types, count, def) >= 0)
            return 1;
        if (node->m_nKind == NODE_CLASS)
            scriptClass = node;
    }
    // An exactly typed global comes before native base functions, but after a script function of
    // the enclosing scopes that fits through conversion.
    if (SearchGlobal(this, name, types, count, def) >= 0)
        return 1;
    const int bound = ClassTable() ? ClassTable()->GetCount() : 0;
    const cGlDef* at = scriptClass ? scriptClass->m_pDef : nullptr;
    for (int steps = 0; at && steps <= bound; ++steps)
    {
        if (at->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
        {
            cImpTree* native = ScrInfAt(at->m_nBaseClass);
            return native ? SearchNativeChain(this, native, ScrIdText(name), types, count, key) : -52;
        }
        if (at->m_nBaseKind != cGlDef::BASE_SCRIPT)
            break;
        at = ScrClassAt(at->m_nBaseClass);
    }
    return -36;
    GUARD_END;
}

// Sets *latent when another function with this signature makes this one latent, and returns 1, or
// reports -15 for a second function with the same name and types in the same scope. With count 0
// the first block is skipped and only the native bases can set *latent.
int cTreeNod::OvrCheck(int name, const int32_t* types, int count, int* latent)
{
    GUARD_BEGIN("cTreeNod::OvrCheck");
    *latent = 0;
    cGlDef* own = m_pDef;
    cTreeNod* scope = m_pParent;
    if (count > 0)
    {
        int same = 0;
        auto consider = [&](const cGlDef* function) {
            if (!function || function->m_nName != name || !SameTypes(function, types, count))
                return;
            // The function being checked is counted too when it is in the list, so 1 is the normal
            // value and 2 means a duplicate; its own latent flag is ignored.
            ++same;
            if (function != own && (function->m_nFlags & cGlDef::FLAG_LATENT))
                *latent = 1;
        };
        if (scope && scope->m_pDef)
        {
            const cList<cGlDef*>* functions = scope->m_pDef->m_pFncs;
            for (int i = 0; functions && i < functions->GetCount(); ++i)
                consider((*functions)[i]);
            // The script function this one overrides.
            const cList<tGlFncEntry*>* overridden = OverriddenTable(scope);
            // m_nOffset is the function's slot in the table, and an override has the slot of what
            // it overrides. With 4 entries in the base table, slot 6 has no counterpart and is
            // passed over.
            if (own && overridden && own->m_nOffset >= 0 && own->m_nOffset < overridden->GetCount())
            {
                const cGlDef* base = (*overridden)[own->m_nOffset]->m_pDef;
                if (base && base != own && base->m_nName == name && SameTypes(base, types, count) &&
                    (base->m_nFlags & cGlDef::FLAG_LATENT))
                    *latent = 1;
            }
        }
        else if (!scope && m_pGlFncHash && m_pGlFncTable)
        {
            const char* text = ScrIdText(name);
            for (const cHNod* entry = text ? m_pGlFncHash->Get(text) : nullptr; entry;
                 entry = m_pGlFncHash->GetNext(text, entry))
                if (entry->m_nValue >= 0 && entry->m_nValue < m_pGlFncTable->GetCount())
                    consider((*m_pGlFncTable)[entry->m_nValue]);
        }
        if (same > 1)
            return ScrReport(this, -15, name);
    }
    if (*latent || !scope)
        return 1;
    // An override of a latent native function is latent too.
    cTreeNod* classNode = scope->m_nKind == NODE_CLASS ? scope : ScrEnclosingClass(scope);
    const int bound = ClassTable() ? ClassTable()->GetCount() : 0;
    const cGlDef* at = classNode ? classNode->m_pDef : nullptr;
    for (int steps = 0; at && steps <= bound; ++steps)
    {
        if (at->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
        {
            cImpTree* native = ScrInfAt(at->m_nBaseClass);
            const int infBound = InfTable() ? InfTable()->GetCount() : 0;
            for (int up = 0; native && up <= infBound; ++up)
            {
                cImpTree* key = nullptr;
                // Passing 0 for replace keeps types unwritten, which is what makes the const_cast
                // valid. Unlike the tests above, this accepts arguments that fit by conversion.
                if (Search_Fnc(native->m_pFncKeys, count, ScrIdText(name), &key, const_cast<int32_t*>(types), 0) >= 0)
                {
                    *latent = key->m_nLatent ? 1 : 0;
                    // The nearest native match decides, even when it is not latent and a farther
                    // one would be.
                    return 1;
                }
                SearchBaseImport(&native);
            }
            return 1;
        }
        if (at->m_nBaseKind != cGlDef::BASE_SCRIPT)
            return 1;
        at = ScrClassAt(at->m_nBaseClass);
    }
    return 1;
    GUARD_END;
}

// Searches with its own stack of nodes instead of recursion, so deep trees and long statement
// lists do not use up the call stack. Siblings after the starting node count too: called on the
// first statement of a list, it covers the whole list.
int cTreeNod::HasRet()
{
    GUARD_BEGIN("cTreeNod::HasRet");
    cList<const cTreeNod*> todo(16, 64);
    const cTreeNod* start = this;
    todo.Add(&start);
    while (!todo.IsEmpty())
    {
        const cTreeNod* node = todo[todo.GetCount() - 1];
        todo.SetCount(todo.GetCount() - 1);
        if (node->m_nKind == NODE_RETURN)
            return 1;
        for (int i = 0; i < CHILDREN; ++i)
            if (node->m_pChild[i])
                todo.Add(const_cast<const cTreeNod**>(&node->m_pChild[i]));
        if (node->m_pNext)
            todo.Add(const_cast<const cTreeNod**>(&node->m_pNext));
    }
    return 0;
    GUARD_END;
}

// Applies to ELEM_STATE nodes; others give 1. Such a node needs a NODE_STATE among its ancestors,
// or -39 is reported and returned.
int cTreeNod::ChechForState(int* out)
{
    GUARD_BEGIN("cTreeNod::ChechForState");
    int result = 1;
    if (m_nElemKind == ELEM_STATE)
    {
        result = -39;
        for (cTreeNod* up = m_pParent; up && result < 0; up = up->m_pParent)
            if (up->m_nKind == NODE_STATE)
                result = 1;
        if (result < 0)
            ScrReport(this, result, m_nIdx);
    }
    if (out)
        *out = result;
    return result;
    GUARD_END;
}

// Marks the nearest function at or above start. Without an enclosing function nothing is marked
// and the result stays 1; a function node without a record is reported as -11.
int cTreeNod::SetStateChanging(cTreeNod* start, int* out)
{
    GUARD_BEGIN("cTreeNod::SetStateChanging");
    int result = 1;
    for (cTreeNod* node = start; node; node = node->m_pParent)
    {
        if (!ScrIsFunctionKind(node->m_nKind))
            continue;
        if (node->m_pDef)
            node->m_pDef->m_nFlags |= cGlDef::FLAG_STATE_CHANGING;
        else
            result = ScrReport(node, -11, node->m_nIdx);
        break;
    }
    if (out)
        *out = result;
    return result;
    GUARD_END;
}

// Replaces *entry by its base in place, which lets the callers use it as a loop step; a null entry
// or a base index outside the table leaves null and returns 0.
int cTreeNod::SearchBaseImport(cImpTree** entry)
{
    GUARD_BEGIN("cTreeNod::SearchBaseImport");
    *entry = *entry ? ScrInfAt((*entry)->m_nBase) : nullptr;
    return *entry ? 1 : 0;
    GUARD_END;
}

int cTreeNod::Search_Fnc(cList<cImpTree*>* keys, int count, const char* name, cImpTree** key, int32_t* types,
                         int replace)
{
    GUARD_BEGIN("cTreeNod::Search_Fnc");
    for (int i = 0; keys && name && i < keys->GetCount(); ++i)
    {
        cImpTree* candidate = (*keys)[i];
        // ArgumentsFit comes last because with replace it rewrites types, which may happen only
        // for a candidate that matches in name and count. Entries are used without a null test, so
        // the list must hold none.
        if (candidate->m_szName && candidate->m_nCount == count && CrtStrcmp(candidate->m_szName, name) == 0 &&
            ArgumentsFit(this, candidate->m_pArray, types, count, replace))
        {
            *key = candidate;
            return i;
        }
    }
    return -1;
    GUARD_END;
}

// Same rules as Search_Fnc, but names are compared as identifier numbers and null entries are
// skipped.
int cTreeNod::Search_FncIdx(cList<cGlDef*>* defs, int count, int name, cGlDef** def, int32_t* types, int replace)
{
    GUARD_BEGIN("cTreeNod::Search_FncIdx");
    for (int i = 0; defs && i < defs->GetCount(); ++i)
    {
        cGlDef* candidate = (*defs)[i];
        if (candidate && candidate->m_nName == name && candidate->m_nParams == count &&
            ArgumentsFit(this, candidate->m_pParTypes, types, count, replace))
        {
            *def = candidate;
            return i;
        }
    }
    return -1;
    GUARD_END;
}

// Finds native classes only; SearchImpGl takes the other kinds, so a class and another entry may
// have one name without hiding each other.
int cTreeNod::SearchImp(const char* name)
{
    GUARD_BEGIN("cTreeNod::SearchImp");
    const cList<cImpTree*>* inf = InfTable();
    for (int i = 0; inf && name && i < inf->GetCount(); ++i)
    {
        const cImpTree* entry = (*inf)[i];
        if (entry->m_nKind == cImpTree::KIND_CLASS && entry->m_szName && CrtStrcmp(entry->m_szName, name) == 0)
            return i;
    }
    return -1;
    GUARD_END;
}

int cTreeNod::SearchImpGl(const char* name)
{
    GUARD_BEGIN("cTreeNod::SearchImpGl");
    const cList<cImpTree*>* inf = InfTable();
    for (int i = 0; inf && name && i < inf->GetCount(); ++i)
    {
        const cImpTree* entry = (*inf)[i];
        if (entry->m_nKind != cImpTree::KIND_CLASS && entry->m_szName && CrtStrcmp(entry->m_szName, name) == 0)
            return i;
    }
    return -1;
    GUARD_END;
}

int cTreeNod::SearchGl(const char* name)
{
    GUARD_BEGIN("cTreeNod::SearchGl");
    const cList<cGlDef*>* classes = ClassTable();
    for (int i = 0; classes && name && i < classes->GetCount(); ++i)
    {
        const char* text = (*classes)[i] ? ScrIdText((*classes)[i]->m_nName) : nullptr;
        if (text && CrtStrcmp(text, name) == 0)
            return i;
    }
    return -1;
    GUARD_END;
}

// Gives the first entry for the name, whatever its parameters; choosing among overloads is left to
// SearchGlobal.
int cTreeNod::SearchGlFnc(const char* name)
{
    GUARD_BEGIN("cTreeNod::SearchGlFnc");
    if (!m_pGlFncHash || !name)
        return -1;
    const cHNod* entry = m_pGlFncHash->Get(name);
    return entry ? entry->m_nValue : -1;
    GUARD_END;
}

// Looks through native classes, then script classes, then global functions. The index alone does
// not tell which table it belongs to: 3 may be a slot in any of the three, and whether *def or
// *key was set narrows it down. Neither is cleared on a miss, so a caller that tests them has to
// clear them first.
int cTreeNod::SearchAll(const char* name, cGlDef** def, cImpTree** key)
{
    GUARD_BEGIN("cTreeNod::SearchAll");
    int at = SearchImp(name);
    if (at >= 0)
    {
        *key = ScrInfAt(at);
        return at;
    }
    at = SearchGl(name);
    if (at >= 0)
    {
        *def = ScrClassAt(at);
        return at;
    }
    at = SearchGlFnc(name);
    if (at >= 0 && m_pGlFncTable && at < m_pGlFncTable->GetCount())
    {
        *def = (*m_pGlFncTable)[at];
        return at;
    }
    return -1;
    GUARD_END;
}

// A global function hides a native non-class entry of the same name, and classes are not
// considered.
int cTreeNod::SearchGlAll(const char* name, cGlDef** def, cImpTree** key)
{
    GUARD_BEGIN("cTreeNod::SearchGlAll");
    int at = SearchGlFnc(name);
    if (at >= 0 && m_pGlFncTable && at < m_pGlFncTable->GetCount())
    {
        *def = (*m_pGlFncTable)[at];
        return at;
    }
    at = SearchImpGl(name);
    if (at >= 0)
    {
        *key = ScrInfAt(at);
        return at;
    }
    return -1;
    GUARD_END;
}

// Decodes escapes in the table's own string, so it must run once per string: a second run would
// decode the result again, turning two backslashes and an n first into a backslash and an n, then
// into a line feed. An escape not listed keeps its backslash. An index outside the table gives
// -52.
int cTreeNod::ReplaceSlashes(int index)
{
    GUARD_BEGIN("cTreeNod::ReplaceSlashes");
    cStrTable* strings = cScrScaner::m_pStrTable;
    if (!strings || index < 0 || index >= strings->GetCount())
        return -52;
    char* text = (*strings)[index]->m_szName;
    const size_t length = CrtStrlen(text);
    if (length < 2)
        return 1;
    size_t write = 0;
    for (size_t read = 0; read < length;)
    {
        char c = text[read++];
        if (c == '\\' && read < length)
        {
            int code = -1;
            switch (text[read])
            {
            case '"':
            case '\'':
            case '\\': code = text[read]; break;
            case 'a': code = 7; break;
            case 'b': code = 8; break;
            case 'f': code = 12; break;
            case 'n': code = 10; break;
            case 'r': code = 13; break;
            case 't': code = 9; break;
            case 'v': code = 11; break;
            default: break;
            }
            if (code >= 0)
            {
                c = static_cast<char>(code);
                ++read;
            }
        }
        // write never passes read, so the unread part is not overwritten: a, backslash, n, b
        // becomes a, line feed, b, with write at 3 and read at 4.
        text[write++] = c;
    }
    // Clears what the shorter result left behind, which also ends the string at its new length;
    // there is nothing to clear when no escape was decoded.
    for (size_t i = write; i < length; ++i)
        text[i] = 0;
    return 1;
    GUARD_END;
}
