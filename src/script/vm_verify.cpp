// The load-time verifier: after each link pass, every operand that names a
// code position, a class, a string or an imported native number, and every
// table address, of what was loaded since the previous link pass, must lie
// inside what the machine holds. The interpreter can then use them as
// indices without testing; what stays open (a link symbol that was not
// found, a negative table address) is tested where it is used.
#include <cstdint>

#include "core/guard.h"
#include "script/class_manager.h"
#include "script/script_tables.h"
#include "script/str_table.h"
#include "script/vm.h"

namespace {

// 1 when every address of table is negative or below codeLength.
int TableValid(const tScrTableEntry* table, int count, int codeLength)
{
    for (int i = 0; table && i < count; ++i)
        if (table[i].m_nAddress >= codeLength)
            return 0;
    return 1;
}

}   // namespace

int cVMachine::Verify(const tScrLoadMark& since)
{
    GUARD_BEGIN("cVMachine::Verify");
    const uint32_t codeLength = uint32_t(m_nCodeLen);
    const uint32_t strings = m_pStrings ? uint32_t(m_pStrings->GetCount()) : 0;
    // Every return from native code lands on the fixed head of the code block.
    static const tScrOp head[4] = {G0::NOP, G0::SRETSTOP, G0::NOP, G0::SRET};
    if (since.m_nCode == 0 && m_nCodeLen > 0)
        for (int i = 0; i < 4; ++i)
            if (i >= m_nCodeLen || !(tScrOp{m_pCode[i].m_nGroup, m_pCode[i].m_nOp} == head[i]))
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Script code rejected: it does not start with NOP, SRETSTOP, NOP, SRET\n");
                return 0;
            }
    for (int i = since.m_nCode; i < m_nCodeLen; ++i)
    {
        const _tScrCod& code = m_pCode[i];
        const uint32_t operand = code.m_nOperand;
        const int32_t value = static_cast<int32_t>(operand);
        const char* outside = nullptr;
        switch (ScrOperandKind(code.m_nGroup, code.m_nOp))
        {
        case SCR_OPND_JUMP:
            if (operand >= codeLength)
                outside = "the code";
            break;
        case SCR_OPND_GLOBAL:
            if (value >= 0 && operand >= codeLength)
                outside = "the code";
            break;
        case SCR_OPND_CLASS:
            if (value >= 0 && value >= m_nClasses)
                outside = "the classes";
            break;
        case SCR_OPND_STRING:
            if (operand >= strings)
                outside = "the strings";
            break;
        case SCR_OPND_STATIC_FNC:
            if (operand >= uint32_t(cClassManager::m_nImFn))
                outside = "the imported static functions";
            break;
        case SCR_OPND_STATIC_VAR:
            if (operand >= uint32_t(cClassManager::m_nImVa))
                outside = "the imported static variables";
            break;
        case SCR_OPND_CORE_CLASS:
            if (operand >= uint32_t(cClassManager::m_nImCl))
                outside = "the imported classes";
            break;
        default: break;
        }
        if (outside)
        {
            const char* name = ScrOpName(code.m_nGroup, code.m_nOp);
            cDebugSystem::SendToLog(CH_SCRIPT, "Script code rejected: instruction %d (%s) has operand %d outside %s\n", i,
                                    name ? name : "-", value, outside);
            return 0;
        }
    }
    for (int c = since.m_nClasses; c < m_nClasses; ++c)
    {
        const cScrClass* cls = m_pClasses[c];
        int valid = TableValid(cls->m_pTable, cls->m_nTableCount, m_nCodeLen) &&
                    TableValid(cls->m_pHooks, cls->m_nHookCount, m_nCodeLen);
        for (int s = 0; valid && cls->m_pStates && s < cls->m_pStates->GetCount(); ++s)
        {
            const cStaClass* state = (*cls->m_pStates)[s];
            valid = TableValid(state->m_pTable, state->m_nTableCount, m_nCodeLen) &&
                    TableValid(state->m_pHooks, state->m_nHookCount, m_nCodeLen);
        }
        if (!valid)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Script code rejected: a table of class %s points past the code\n",
                                    cls->m_szName ? cls->m_szName : "");
            return 0;
        }
    }
    for (int f = since.m_nGlFncs; f < m_nGlFncs; ++f)
        if (m_pGlFncs[f]->m_nSlot < 0 || m_pGlFncs[f]->m_nSlot >= m_nCodeLen)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Script code rejected: global function %s starts outside the code\n",
                                    m_pGlFncs[f]->m_szName ? m_pGlFncs[f]->m_szName : "");
            return 0;
        }
    return 1;
    GUARD_END;
}
