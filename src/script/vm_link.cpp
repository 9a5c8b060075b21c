// Relocation of each module after its code chunk, and the link pass after
// each project load: references between source files resolved by name,
// inherited table entries filled from the bases, base hooks bound by name.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "script/base_class.h"
#include "script/class_walk.h"
#include "script/export.h"
#include "script/extern_link.h"
#include "script/script_tables.h"
#include "script/str_hash.h"
#include "script/str_table.h"
#include "script/vm.h"

namespace {

const char* Text(const char* name)
{
    return name ? name : "";
}

// 1 when every address of 0 or more in table lies in [low, high).
int TableInside(const tScrTableEntry* table, int count, int low, int high)
{
    for (int i = 0; table && i < count; ++i)
        if (table[i].m_nAddress >= 0 && (table[i].m_nAddress < low || table[i].m_nAddress >= high))
            return 0;
    return 1;
}

// Copies into the entries of table that wait for link (negative address,
// that link id) the address at the same position of source. *changed when
// an address changed, *open when a copied address is still negative.
void CopyEntries(tScrTableEntry* table, int count, const tScrTableEntry* source, int sourceCount, int32_t link,
                 int* changed, int* open)
{
    for (int k = 0; table && source && k < count && k < sourceCount; ++k)
    {
        tScrTableEntry& entry = table[k];
        if (entry.m_nLink != link || entry.m_nAddress >= 0)
            continue;
        if (entry.m_nAddress != source[k].m_nAddress)
            *changed = 1;
        entry.m_nAddress = source[k].m_nAddress;
        if (entry.m_nAddress < 0)
            *open = 1;
    }
}

int Lookup(const cStrHash* hash, const char* name)
{
    return cStrHash::ValueOf(hash, name);
}

// Binds each script hook of a class or state (address and link both
// negative) to the table entry at the slot of the function that find gives
// for the base hook's name (names: cBaseClass's functions in hook order);
// a hook without such a function is handed to missing.
template <class Find, class Missing>
void BindHooks(tScrTableEntry* hooks, int count, const tScrTableEntry* table, int tableCount,
               const cList<cExportKey*>* names, Find find, Missing missing)
{
    for (int k = 0; k < count; ++k)
    {
        tScrTableEntry& entry = hooks[k];
        if (entry.m_nAddress >= 0 || entry.m_nLink >= 0)
            continue;
        char number[16];
        snprintf(number, sizeof(number), "hook %d", k);
        const char* hook = names && k < names->GetCount() && (*names)[k] ? (*names)[k]->m_szName : number;
        const cFncClass* function = find(hook);
        const int slot = function ? function->m_nSlot : -1;
        // An inherited entry whose base never resolved is as missing.
        if (slot >= 0 && slot < tableCount && table[slot].m_nAddress >= 0)
            entry.m_nAddress = table[slot].m_nAddress;
        else
            missing(hook);
    }
}

}   // namespace

int cVMachine::Relocate()
{
    GUARD_BEGIN("cVMachine::Relocate");
    ProgramChanged();
    const int codeCount = m_nCodeLen - m_nCodeBase;
    const int classCount = m_nClasses - m_nClassBase;
    const int stringCount = (m_pStrings ? m_pStrings->GetCount() : 0) - m_nStrBase;
    for (int i = m_nCodeBase; i < m_nCodeLen; ++i)
    {
        _tScrCod& code = m_pCode[i];
        if (code.m_nGroup != SCR_GROUP_SYS)
            continue;
        const int32_t value = static_cast<int32_t>(code.m_nOperand);
        int inside = 1;
        switch (ScrOperandKind(code.m_nGroup, code.m_nOp))
        {
        case SCR_OPND_JUMP:
            inside = code.m_nOperand < uint32_t(codeCount);
            code.m_nOperand += uint32_t(m_nCodeBase);
            break;
        case SCR_OPND_CLASS:
            if (value < 0)
                m_pRelocs->Add(&i);
            else
            {
                inside = value < classCount;
                code.m_nOperand += uint32_t(m_nClassBase);
            }
            break;
        case SCR_OPND_GLOBAL: m_pRelocs->Add(&i); break;
        case SCR_OPND_STRING:
            inside = code.m_nOperand < uint32_t(stringCount);
            code.m_nOperand += uint32_t(m_nStrBase);
            break;
        default: break;
        }
        // A module's own references stay inside the module: one that leaves
        // it would land in another module's code, classes or strings.
        if (!inside)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Script module: instruction %d (%s) has operand %d outside the module\n",
                                    i - m_nCodeBase, Text(ScrOpName(code.m_nGroup, code.m_nOp)), value);
            return 0;
        }
    }
    for (int c = m_nClassBase; c < m_nClasses; ++c)
    {
        const cScrClass* cls = m_pClasses[c];
        int inside = TableInside(cls->m_pTable, cls->m_nTableCount, m_nCodeBase, m_nCodeLen) &&
                     TableInside(cls->m_pHooks, cls->m_nHookCount, m_nCodeBase, m_nCodeLen);
        for (int s = 0; inside && cls->m_pStates && s < cls->m_pStates->GetCount(); ++s)
        {
            const cStaClass* state = (*cls->m_pStates)[s];
            inside = TableInside(state->m_pTable, state->m_nTableCount, m_nCodeBase, m_nCodeLen) &&
                     TableInside(state->m_pHooks, state->m_nHookCount, m_nCodeBase, m_nCodeLen);
        }
        if (!inside)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Script module: a table of class %s points outside the module's code\n",
                                    Text(cls->m_szName));
            return 0;
        }
    }
    for (int f = m_nGlFncBase; f < m_nGlFncs; ++f)
        if (m_pGlFncs[f]->m_nSlot < m_nCodeBase || m_pGlFncs[f]->m_nSlot >= m_nCodeLen)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Script module: global function %s starts outside the module's code\n",
                                    Text(m_pGlFncs[f]->m_szName));
            return 0;
        }
    return 1;
    GUARD_END;
}

int cVMachine::Relink(int firstClass)
{
    GUARD_BEGIN("cVMachine::Relink");
    ProgramChanged();
    if (firstClass < 0)
        firstClass = 0;
    // Fills the entries of the new classes and their states that wait for
    // link from class v (a state of v with the same name, else v's own table).
    const auto fillTables = [&](int32_t link, int v, int* changed, int* open) {
        const cScrClass* source = m_pClasses[v];
        for (int c = firstClass; c < m_nClasses; ++c)
        {
            cScrClass* cls = m_pClasses[c];
            CopyEntries(cls->m_pTable, cls->m_nTableCount, source->m_pTable, source->m_nTableCount, link, changed, open);
            for (int s = 0; cls->m_pStates && s < cls->m_pStates->GetCount(); ++s)
            {
                cStaClass* state = (*cls->m_pStates)[s];
                const int at = source->m_pStates ? Lookup(source->m_pStateHash, state->m_szName) : -1;
                const cStaClass* from = at >= 0 && at < source->m_pStates->GetCount() ? (*source->m_pStates)[at] : nullptr;
                if (from)
                    CopyEntries(state->m_pTable, state->m_nTableCount, from->m_pTable, from->m_nTableCount, link, changed,
                                open);
                else
                    CopyEntries(state->m_pTable, state->m_nTableCount, source->m_pTable, source->m_nTableCount, link,
                                changed, open);
            }
        }
    };

    if (m_pLinks && m_pRelocs)
    {
        // Only the instructions loaded since the previous link pass wait for
        // these records: link ids are numbered per compile, so an older
        // project's open reference is not this project's symbol.
        std::vector<std::pair<int32_t, int>> waiting;
        for (int r = m_linked.m_nRelocs; r < m_pRelocs->GetCount(); ++r)
        {
            const int i = (*m_pRelocs)[r];
            waiting.emplace_back(static_cast<int32_t>(m_pCode[i].m_nOperand), i);
        }
        std::sort(waiting.begin(), waiting.end());

        // First pass: tables and instructions.
        int changed = 0, open = 0;
        for (int l = 0; l < m_pLinks->GetCount(); ++l)
        {
            const cExternLink* link = (*m_pLinks)[l];
            const int cls = Lookup(m_pClassHash, link->m_szName);
            const int fnc = Lookup(m_pGlFncHash, link->m_szName);
            if (cls < 0 && fnc < 0)
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Unable to link with symbol: %s\n", link->m_szName);
                continue;
            }
            if (cls >= 0)
                fillTables(link->m_nLink, cls, &changed, &open);
            auto at = std::lower_bound(waiting.begin(), waiting.end(), std::make_pair(link->m_nLink, -1));
            for (; at != waiting.end() && at->first == link->m_nLink; ++at)
            {
                _tScrCod& code = m_pCode[at->second];
                if (static_cast<int32_t>(code.m_nOperand) != link->m_nLink)
                    continue;   // an earlier record of the same id took it
                // A class operand takes a class, a global call a global
                // function: a name of the other kind leaves it open.
                if (ScrOperandKind(code.m_nGroup, code.m_nOp) == SCR_OPND_CLASS)
                {
                    if (cls >= 0)
                        code.m_nOperand = static_cast<uint32_t>(cls);
                }
                else if (fnc >= 0)
                    code.m_nOperand = static_cast<uint32_t>(m_pGlFncs[fnc]->m_nSlot);
            }
        }
        // Further passes over the tables while copies are still open; a pass
        // that changes nothing ends them (a base whose own entry never
        // resolves would otherwise keep them going for ever).
        do
        {
            changed = 0;
            open = 0;
            for (int l = 0; l < m_pLinks->GetCount(); ++l)
            {
                const cExternLink* link = (*m_pLinks)[l];
                const int cls = Lookup(m_pClassHash, link->m_szName);
                if (cls >= 0)
                    fillTables(link->m_nLink, cls, &changed, &open);
                else if (Lookup(m_pGlFncHash, link->m_szName) < 0)
                    cDebugSystem::SendToLog(CH_SCRIPT, "Unable to link with symbol: %s\n", link->m_szName);
            }
        } while (open && changed);

        // Base hooks by name.
        const cExportInf* base = cBaseClass::m_replicator.m_pExportInf;
        const cList<cExportKey*>* names = base ? base->m_pFunctions : nullptr;
        for (int c = firstClass; c < m_nClasses; ++c)
        {
            cScrClass* cls = m_pClasses[c];
            // A class without its own function of a hook's name runs the
            // nearest script base's: the class's table holds it at that
            // function's slot, as it does for every other call.
            BindHooks(cls->m_pHooks, cls->m_nHookCount, cls->m_pTable, cls->m_nTableCount, names,
                      [&](const char* hook) -> const cFncClass* {
                          int at = -1;
                          const cScrClass* owner = ScrFindInScriptBases(*this, c, hook, true, &at, nullptr);
                          return owner ? (*owner->m_pFncs)[at] : nullptr;
                      },
                      [&](const char* hook) {
                          cDebugSystem::SendToLog(CH_SCRIPT, "Unable to link with symbol: %s::%s\n", Text(cls->m_szName),
                                                  hook);
                      });
            for (int s = 0; cls->m_pStates && s < cls->m_pStates->GetCount(); ++s)
            {
                cStaClass* state = (*cls->m_pStates)[s];
                BindHooks(state->m_pHooks, state->m_nHookCount, state->m_pTable, state->m_nTableCount, names,
                          [&](const char* hook) {
                              const int at = Lookup(state->m_pFncHash, hook);
                              return at >= 0 && state->m_pFunctions && at < state->m_pFunctions->GetCount()
                                         ? (*state->m_pFunctions)[at]
                                         : nullptr;
                          },
                          [&](const char* hook) {
                              cDebugSystem::SendToLog(CH_SCRIPT, "Unable to link with symbol: %s::%s::%s\n",
                                                      Text(cls->m_szName), Text(state->m_szName), hook);
                          });
            }
        }
        DestroyLinkTable();
    }
    if (!Verify(m_linked))
    {
        Rollback(m_linked);
        return 0;
    }
    TakeMark(m_linked);
    // The tables were filled since the id was taken.
    ProgramChanged();
    return 1;
    GUARD_END;
}
