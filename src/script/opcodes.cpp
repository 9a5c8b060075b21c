/*
 * Turns script instructions into readable text. A mnemonic table, filled once from the operation
 * lists, backs the name lookup, and the operand classifier decides how an instruction's operand is
 * to be read, asking the name lookup in some groups whether the code exists. The formatter
 * combines both into one line, and the listing function runs it over a whole block after
 * collecting the jump targets that need labels.
 */
#include "script/opcodes.h"

#include <cstdio>
#include <vector>

#include "core/guard.h"

namespace {

// Mnemonics indexed by operation code, built once from the operation lists.
struct tNames
{
    const char* g[SCR_GROUP_COUNT][SCR_G4_HANDLERS];   // the widest group (117)

    tNames() : g{}
    {
// Both macros pass the local variable group to Set, so it must hold the right number before each
// list is expanded. Codes that no list mentions keep the null from g{}.
#define SCR_X(name, code, text) Set(group, code, text);
#define SCR_A(code, text) Set(group, code, text);
        int group = 0;
        SCR_OPS_G0(SCR_X, SCR_A)
        group = 1;
        SCR_OPS_G1(SCR_X, SCR_A)
        group = 2;
        SCR_OPS_G2(SCR_X, SCR_A)
        group = 3;
        SCR_OPS_G3(SCR_X, SCR_A)
        group = 4;
        SCR_OPS_G4(SCR_X, SCR_A)
        group = 5;
        SCR_OPS_G5(SCR_X, SCR_A)
        group = 6;
        SCR_OPS_G6(SCR_X, SCR_A)
#undef SCR_X
#undef SCR_A
    }
    void Set(int group, int code, const char* text) { g[group][code] = text; }
};

const tNames& Names()
{
    // Built on the first call, and every later call returns the same table.
    static const tNames names;
    return names;
}

// Indexed by group number, so the order here must follow the numbering used in the constructor
// above.
const int kHandlers[SCR_GROUP_COUNT] = {SCR_G0_HANDLERS, SCR_G1_HANDLERS, SCR_G2_HANDLERS, SCR_G3_HANDLERS,
                                        SCR_G4_HANDLERS, SCR_G5_HANDLERS, SCR_G6_HANDLERS};

}   // namespace

int ScrOpHandlers(int group)
{
    GUARD_BEGIN("ScrOpHandlers");
    return group >= 0 && group < SCR_GROUP_COUNT ? kHandlers[group] : 0;
    GUARD_END;
}

const char* ScrOpName(int group, int op)
{
    GUARD_BEGIN("ScrOpName");
    if (group < 0 || group >= SCR_GROUP_COUNT || op < 0)
        return nullptr;
    // Group 0 names its compiler-only codes too, past the machine's handlers.
    const int last = group == SCR_GROUP_SYS ? SCR_G0_COMPILER_LAST : kHandlers[group] - 1;
    // A group with 117 handlers has 116 as its last code. A code within the limit can still give
    // null when the lists leave a gap.
    return op <= last ? Names().g[group][op] : nullptr;
    GUARD_END;
}

tScrOperand ScrOperandKind(int group, int op)
{
    GUARD_BEGIN("ScrOperandKind");
    if (group == SCR_GROUP_SLT)
    {
        // The range test relies on the codes from LDSTI to LDSTS being consecutive and all taking
        // a static variable; a new code placed between them would be classified the same way.
        if (op == G4::ADRST.op || (op >= G4::LDSTI.op && op <= G4::LDSTS.op))
            return SCR_OPND_STATIC_VAR;
        return ScrOpName(group, op) ? SCR_OPND_VALUE : SCR_OPND_NONE;
    }
    if (group == SCR_GROUP_NAT)
        return ScrOpName(group, op) ? SCR_OPND_VALUE : SCR_OPND_NONE;
    if (group != SCR_GROUP_SYS)
        return group == SCR_GROUP_ASS && op == G3::SETBLK.op ? SCR_OPND_VALUE : SCR_OPND_NONE;
    switch (op)
    {
    case G0::JMP.op:
    case G0::JZ.op:
    case G0::JNZ.op:
    case G0::CALLG.op:
    case G0::JMPDROP.op:
    case G0::JMPDROP2.op: return SCR_OPND_JUMP;
    case G0::PUSHK.op:
    case G0::CTORL.op:
    case G0::CTORM.op:
    case G0::NEWOL.op:
    case G0::NEWOM.op:
    case G0::CALLINIT.op: return SCR_OPND_CLASS;
    case G0::CALLG2.op: return SCR_OPND_GLOBAL;
    case G0::PUSHSTR.op: return SCR_OPND_STRING;
    // These explicit cases take precedence over the range test in the default branch.
    case G0::NCALLST.op:
    case G0::NCALLSTF.op: return SCR_OPND_STATIC_FNC;
    case G0::NEWNL.op:
    case G0::NEWNM.op:
    case G0::NEWCL.op:
    case G0::NEWCM.op: return SCR_OPND_CORE_CLASS;
    case G0::RETV.op:
    case G0::RET.op:
    case G0::PUSHK2.op:
    case G0::NEWSL.op:
    case G0::NEWSM.op:
    case G0::CALLC.op:
    case G0::CALLT.op:
    case G0::XRETV.op:
    case G0::XCALL.op:
    case G0::KEEPS.op:
    case G0::OWNS.op:
    case G0::FRAME.op:
    case G0::SETOFL.op:
    case G0::ADDOF.op:
    case G0::LDOF.op:
    case G0::TRACE.op:
    case G0::SPRINTF.op:
    case G0::SETSTATE.op:
    case G0::PUSHSTRC.op: return SCR_OPND_VALUE;
    default:
        // The native calls take an export entry index.
        return op >= G0::NCALLR.op && op <= G0::NCALLSF.op ? SCR_OPND_VALUE : SCR_OPND_NONE;
    }
    GUARD_END;
}

std::string ScrFormatInstruction(int position, const _tScrCod& code)
{
    GUARD_BEGIN("ScrFormatInstruction");
    const char* name = ScrOpName(code.m_nGroup, code.m_nOp);
    char text[96];
    // Position 7 with group 3, code 2 and no known name gives "7: 3/2 -"; n is where the operand
    // is appended.
    int n = snprintf(text, sizeof(text), "%d: %u/%u %s", position, unsigned(code.m_nGroup), unsigned(code.m_nOp),
                     name ? name : "-");
    // A non-zero operand is printed even when the kind says there is none, so unexpected data
    // stays visible. Non-jump operands print as signed: 0xFFFFFFFF shows as -1.
    const tScrOperand kind = ScrOperandKind(code.m_nGroup, code.m_nOp);
    if (kind == SCR_OPND_JUMP)
        snprintf(text + n, sizeof(text) - size_t(n), " L%u", code.m_nOperand);
    else if (kind != SCR_OPND_NONE || code.m_nOperand != 0)
        snprintf(text + n, sizeof(text) - size_t(n), " %d", static_cast<int32_t>(code.m_nOperand));
    return text;
    GUARD_END;
}

std::string ScrListCode(const _tScrCod* code, int count)
{
    GUARD_BEGIN("ScrListCode");
    std::vector<bool> target(count > 0 ? size_t(count) : 0, false);
    // Targets are collected in a separate pass because a backward jump names an instruction whose
    // line would already be written. A jump to 12 in a listing of 10 still prints L12 but marks no
    // label, which keeps the index inside the vector.
    for (int i = 0; i < count; ++i)
        if (ScrOperandKind(code[i].m_nGroup, code[i].m_nOp) == SCR_OPND_JUMP && code[i].m_nOperand < uint32_t(count))
            target[code[i].m_nOperand] = true;
    std::string out;
    for (int i = 0; i < count; ++i)
    {
        if (target[size_t(i)])
            out += "L" + std::to_string(i) + ":\n";
        out += ScrFormatInstruction(i, code[i]);
        out += '\n';
    }
    return out;
    GUARD_END;
}
