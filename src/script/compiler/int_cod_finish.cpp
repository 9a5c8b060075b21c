// Finishing the intermediate code: numbering by file, the optimiser's
// resolution of markers, calls, strings, classes and external references,
// and the final 8-byte instructions.
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "script/compiler/code_gen_util.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_pass_util.h"
#include "script/extern_link.h"
#include "script/file_info.h"
#include "script/gl_def.h"
#include "script/scr_scaner.h"

namespace {

enum
{
    NODE_STACK = 128,       // continue points the optimiser keeps (more are dropped)
    // A count of exactly 65536 is still accepted, since it uses positions 0 to 65535; 65537 would
    // need a position that m_nNumber cannot hold.
    MAX_FILE_CODE = 65536,  // positions inside a file are 16 bits
    ERR_TOO_MUCH_CODE = -48,
};

cList<cFileInfo*>* Files()
{
    return cTreeNod::m_pFiles;
}

// Reports the error without file or line details and returns 0, so that a step can report and
// leave in one statement.
int Fail(int code, const char* message = "")
{
    ScrError(Files(), -1, code, message, -1, -1, nullptr, -1);
    return 0;
}

// Relies on the numbering of group 0: op 0 and everything from BREAKLOOP upwards must be compiler
// markers, and no real machine instruction may be numbered there.
bool IsPseudo(const cIntCod* code)
{
    return code->m_nGroup == 0 && (code->m_nOp == 0 || code->m_nOp >= G0::BREAKLOOP.op);
}

// Past pseudo instructions that have a successor; with carry, each passed
// instruction's referenced definition goes onto its successor.
cIntCod* SkipPseudo(cIntCod* code, bool carry)
{
    // The last instruction of a chain is returned even when it is a pseudo one, so a non-null
    // argument never gives a null result. The removal loop in Optimize spares that same
    // instruction, which keeps such a result linked.
    while (code && IsPseudo(code) && code->m_pNext)
    {
        if (carry && code->m_pDef)
            code->m_pNext->m_pDef = code->m_pDef;
        code = code->m_pNext;
    }
    return code;
}

cFileInfo* FileByIndex(int file)
{
    cList<cFileInfo*>* files = Files();
    for (int i = 0; files && i < files->GetCount(); ++i)
        if ((*files)[i] && (*files)[i]->m_nFile == file)
            return (*files)[i];
    return nullptr;
}

// Callers must rewrite the operand to its negative form first, because the link records the
// operand as it stands at this moment.
void AddLink(const cIntCod* code, const char* name)
{
    if (!cTreeNod::m_pExternLinks)
        return;
    cExternLink* link = snew<cExternLink>();
    link->m_nFile = code->m_nFile;
    link->m_nLink = static_cast<int32_t>(code->m_nOperand);
    link->m_szName = sstrdup(name ? name : "");
    cTreeNod::m_pExternLinks->Add(&link);
}

bool IsClassOperand(const cIntCod* code)
{
    switch (code->m_nOp)
    {
    case G0::PUSHK.op:
    case G0::CTORL.op:
    case G0::CTORM.op:
    case G0::NEWOL.op:
    case G0::NEWOM.op:
    case G0::CALLINIT.op: return true;
    default: return false;
    }
}

// A class operand made file-relative, or an external reference.
void ResolveClass(cIntCod* code)
{
    const int index = static_cast<int32_t>(code->m_nOperand);
    const cGlDef* scriptClass = ScrClassAt(index);
    // The operand stays as it is here; only numbers found in the script class table are made
    // relative.
    if (!scriptClass)
        return;   // a native class's number (hidden class arguments)
    if (scriptClass->m_nFile == code->m_nFile)
    {
        const cFileInfo* file = FileByIndex(code->m_nFile);
        if (!file || !file->m_pClassMap)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Unable to find file info \n");
            return;
        }
        // The map holds how many classes before this one belong to other files. With classes owned
        // by files A, B, A, B, the map of A is 0, 0, 1, 1, so class 2 becomes 2 - 1 = 1, the
        // second class of A.
        code->m_nOperand = static_cast<uint32_t>(index - file->m_pClassMap[index]);
        return;
    }
    // External classes become negative: index 0 gives -1 and index 5 gives -6. The added one keeps
    // external class 0 apart from the file's own class 0.
    code->m_nOperand = static_cast<uint32_t>(-(index + 1));
    AddLink(code, ScrIdText(scriptClass->m_nName));
}

void ResolveGlobal(cIntCod* code)
{
    const cList<cGlDef*>* globals = cTreeNod::m_pGlFncTable;
    const int index = static_cast<int32_t>(code->m_nOperand);
    // A missing table or an index outside it leaves the operand untouched and adds no link.
    if (!globals || index < 0 || index >= globals->GetCount())
        return;
    const cGlDef* function = (*globals)[index];
    if (function->m_nFile == code->m_nFile)
        return;
    code->m_nOperand = static_cast<uint32_t>(-(index + 1));
    AddLink(code, ScrIdText(function->m_nName));
}

// The position of a string constant made after file's range was counted
// (a character constant used as a string) among the file's late strings,
// which its module writes after its range.
int LateString(cFileInfo* file, int32_t index)
{
    // The list is created on first use, so a file without late strings keeps a null pointer. A
    // repeated string gets the position it already has instead of a second entry.
    if (!file->m_pLateStrings)
        file->m_pLateStrings = snew<cList<int32_t>>(4, 4);
    for (int i = 0; i < file->m_pLateStrings->GetCount(); ++i)
        if ((*file->m_pLateStrings)[i] == index)
            return i;
    return file->m_pLateStrings->Add(&index);
}

// Moves the entries of a function-entry list and a hook table forward.
void SkipEntries(cGlDef* record)
{
    // Function entries pass their definition on to the instruction they end at, while hooks only
    // move. A hook without code stays null, since SkipPseudo returns null for null.
    cList<tGlFncEntry*>* table = record->m_pFncTable;
    for (int i = 0; table && i < table->GetCount(); ++i)
        (*table)[i]->m_pCode = SkipPseudo((*table)[i]->m_pCode, true);
    if (!record->m_pHooks)
        return;
    for (int i = 0; i < cScrScaner::m_nBaseHooks; ++i)
        record->m_pHooks[i].m_pCode = SkipPseudo(record->m_pHooks[i].m_pCode, false);
}

}   // namespace

int cScrScaner::Compile()
{
    GUARD_BEGIN("cScrScaner::Compile");
    if (!m_pRoot)
        return 0;
    if (cTreeNod::Compile(m_pRoot) < 0)
        return 0;
    m_pIntCod = m_pRoot->m_pCodeHead;
    // This numbering describes the chain before the optimiser changes it. GenerateCode numbers
    // again, because Optimize adds the fixed head and unlinks pseudo instructions.
    NumberIntCod();
    if (!Optimize())
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) optimizing script ..\n");
        return 0;
    }
    // The old array goes before the new one is built, and the pointer is cleared so that a failure
    // in GenerateCode cannot leave it dangling.
    sdelete_array(m_pCode);
    m_pCode = nullptr;
    if (!GenerateCode(m_nCodeCount, &m_pCode))
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) generating code ..\n");
        return 0;
    }
    return Files() ? 1 : 0;
    GUARD_END;
}

// Walks the chain once and starts again at 0 whenever it meets the first instruction of the next
// file. Two files with 4 and 3 instructions get numbers 0 to 3 and 0 to 2, first codes 0 and 4,
// and a total of 7. Returns -1 without a file list.
int cScrScaner::NumberIntCod()
{
    GUARD_BEGIN("cScrScaner::NumberIntCod");
    cList<cFileInfo*>* files = Files();
    if (!files)
        return -1;
    const int count = files->GetCount();
    if (count > 0)
        (*files)[0]->m_nFirstCode = 0;
    int file = 0;
    const cIntCod* boundary = count > 1 ? (*files)[1]->m_pCode : nullptr;
    int total = 0;
    int position = 0;
    for (cIntCod* code = m_pIntCod; code; code = code->m_pNext)
    {
        // A file without code of its own shares its first code with the next.
        while (boundary && code == boundary)
        {
            (*files)[file]->m_nCodeCount = position;
            ++file;
            (*files)[file]->m_nFirstCode = total;
            position = 0;
            boundary = file + 1 < count ? (*files)[file + 1]->m_pCode : nullptr;
        }
        // The cast wraps above 65535. GenerateCode compares the file counts with MAX_FILE_CODE
        // before it uses these numbers.
        code->m_nNumber = static_cast<uint16_t>(position);
        ++position;
        ++total;
    }
    if (count > 0)
        (*files)[file]->m_nCodeCount = position;
    return total;
    GUARD_END;
}

int cScrScaner::Optimize()
{
    GUARD_BEGIN("cScrScaner::Optimize");
    if (!m_pIntCod)
        return 0;
    // The fixed head: NOP, SRETSTOP, NOP, SRET at positions 0 to 3.
    const tScrOp head[] = {G0::NOP, G0::SRETSTOP, G0::NOP, G0::SRET};
    // Runs backwards because each instruction is put in front of the chain, which leaves head[0]
    // first. Numbering starts file 0 at the chain's head, not at its m_pCode, so the four
    // instructions count as part of that file.
    for (int i = 3; i >= 0; --i)
    {
        cIntCod* code = ScrEmit(nullptr, head[i]);
        code->m_nFile = m_pIntCod->m_nFile;
        code->m_pNext = m_pIntCod;
        m_pIntCod = code;
    }

    // Calls, slots, and the breaks and continues code generation left
    // without target (their pairing by list order).
    cList<cIntCod*> stack(NODE_STACK, 1);
    for (cIntCod* code = m_pIntCod; code; code = code->m_pNext)
    {
        if (code->m_nGroup != 0)
            continue;
        // The op is read once, before the branches below rewrite m_nOp, so that each test sees the
        // instruction as code generation left it.
        const int op = code->m_nOp;
        // The target is the function's entry as generated; the pass over all targets further down
        // moves it past any pseudo instructions.
        if (op == G0::CALLG.op && code->m_pDef)
            code->m_pTarget = code->m_pDef->m_pCode;
        if ((op == G0::CALLC.op || op == G0::CALLT.op || op == G0::XCALL.op) && code->m_pDef)
            code->m_nOperand = static_cast<uint32_t>(code->m_pDef->m_nOffset);
        if (op == G0::BREAKLOOP.op)
        {
            code->m_nOp = G0::JMPDROP.op;
            cIntCod* end = code->m_pTarget;
            // Without a target, the break takes the first LOOPEND later in the chain. The markers
            // must therefore keep their op until this pass is over.
            for (cIntCod* after = code->m_pNext; after && !end; after = after->m_pNext)
                if (after->m_nGroup == 0 && after->m_nOp == G0::LOOPEND.op)
                    end = after;
            if (!end)
                return Fail(-26);
            code->m_pTarget = end;
        }
        if (op == G0::CONTPOINT.op && stack.GetCount() < NODE_STACK)
            stack.Add(&code);
        if (op == G0::CONTINUE.op)
        {
            code->m_nOp = G0::JMPDROP2.op;
            if (!code->m_pTarget)
            {
                if (stack.GetCount() == 0)
                    return Fail(-28);
                // A continue without target takes the newest point still on the stack and removes
                // it, so the next such continue gets the one before it.
                code->m_pTarget = stack[stack.GetCount() - 1];
                stack.SetCount(stack.GetCount() - 1);
            }
        }
    }

    // Global functions keep a first instruction the removal below spares.
    const cList<cGlDef*>* globals = cTreeNod::m_pGlFncTable;
    for (int i = 0; globals && i < globals->GetCount(); ++i)
    {
        cIntCod* first = (*globals)[i]->m_pCode;
        if (!first)
            return Fail(-52);
        // The definition keeps pointing at this instruction. Left at op 0 it would be unlinked,
        // and calls to the function would read the number of an instruction that numbering no
        // longer reaches.
        if (first->m_nGroup == 0 && first->m_nOp == 0)
            first->m_nOp = G0::NOP.op;
    }

    // Must come before the unlinking: GenerateCode reads the number from the target itself, and an
    // unlinked target would still hold the one from the earlier numbering.
    for (cIntCod* code = m_pIntCod; code; code = code->m_pNext)
        if (code->m_pTarget)
            code->m_pTarget = SkipPseudo(code->m_pTarget, false);

    // Per file: the class-index map and the first code.
    cList<cFileInfo*>* files = Files();
    const cList<cGlDef*>* classes = cTreeNod::ClassTable();
    const int classCount = classes ? classes->GetCount() : 0;
    for (int f = 0; files && f < files->GetCount(); ++f)
    {
        cFileInfo* file = (*files)[f];
        quietsfree(file->m_pClassMap);
        // At least one element is requested, so the map is allocated for an empty class table too;
        // ResolveClass takes a null map as an error.
        file->m_pClassMap = static_cast<int32_t*>(
            cDebugSystem::SafeMalloc(sizeof(int32_t) * static_cast<size_t>(classCount > 0 ? classCount : 1)));
        int others = 0;
        for (int c = 0; c < classCount; ++c)
        {
            const cGlDef* scriptClass = (*classes)[c];
            // A class of another file only moves the counter on (its entry
            // is written too, so the whole map is defined).
            file->m_pClassMap[c] = others;
            if (!scriptClass || scriptClass->m_nFile != file->m_nFile)
                ++others;
        }
        // NumberIntCod finds file boundaries by comparing pointers. If m_pCode stayed on a marker
        // that is later unlinked, the boundary would never match and the next file's code would be
        // counted with the previous one.
        if (file->m_pTree)
            file->m_pCode = SkipPseudo(file->m_pTree->m_pCodeHead, true);
    }

    // String operands relative to their file's strings.
    for (int f = 0; files && f < files->GetCount(); ++f)
    {
        const cFileInfo* file = (*files)[f];
        if (!file->m_pTree)
            continue;
        // This needs m_pCode to be final for the following file as well, which is why the strings
        // have a loop of their own. A file that shares its first code with the next one has
        // nothing to walk.
        const cIntCod* stop = f + 1 < files->GetCount() ? (*files)[f + 1]->m_pCode : nullptr;
        for (cIntCod* code = file->m_pCode; code && code != stop; code = code->m_pNext)
        {
            if (code->m_nGroup == 0 && code->m_nOp == G0::PUSHSTRC.op)
            {
                code->m_nOp = G0::PUSHSTR.op;
                const int32_t index = static_cast<int32_t>(code->m_nOperand);
                // With first string 10 and 5 strings, index 12 becomes 2. Index 40 lies outside
                // the range and becomes 5 plus its late position, so the first late string is 5
                // and the second 6.
                if (index >= file->m_nFirstString && index < file->m_nFirstString + file->m_nStrings)
                    code->m_nOperand -= static_cast<uint32_t>(file->m_nFirstString);
                else
                    code->m_nOperand = static_cast<uint32_t>(file->m_nStrings + LateString((*files)[f], index));
            }
        }
    }

    for (int c = 0; c < classCount; ++c)
    {
        cGlDef* scriptClass = (*classes)[c];
        if (!scriptClass)
            continue;
        SkipEntries(scriptClass);
        for (int s = 0; scriptClass->m_pStates && s < scriptClass->m_pStates->GetCount(); ++s)
            SkipEntries((*scriptClass->m_pStates)[s]);
    }

    // Markers become op 0 only now, when breaks, targets and table entries no longer need them.
    // Class operands depend on the maps built above.
    for (cIntCod* code = m_pIntCod; code; code = code->m_pNext)
    {
        if (code->m_nGroup != 0)
            continue;
        if (code->m_nOp == G0::LABEL.op || code->m_nOp == G0::LOOPEND.op || code->m_nOp == G0::CONTPOINT.op)
            code->m_nOp = 0;
        else if (IsClassOperand(code))
            ResolveClass(code);
        else if (code->m_nOp == G0::CALLG2.op)
            ResolveGlobal(code);
    }

    // The pseudo no-ops go (the pool deletes them with the rest).
    while (m_pIntCod->m_nGroup == 0 && m_pIntCod->m_nOp == 0 && m_pIntCod->m_pNext)
        m_pIntCod = m_pIntCod->m_pNext;
    // After unlinking, the walk stays on the same instruction, so a run of several no-ops goes
    // completely. A no-op at the very end has no successor and stays.
    for (cIntCod* code = m_pIntCod; code && code->m_pNext;)
    {
        cIntCod* next = code->m_pNext;
        if (next->m_nGroup == 0 && next->m_nOp == 0 && next->m_pNext)
            code->m_pNext = next->m_pNext;
        else
            code = next;
    }
    return 1;
    GUARD_END;
}

// The caller owns the array. Both count and *code are written only on success, so a failure leaves
// them as they were.
int cScrScaner::GenerateCode(int& count, _tScrCod** code)
{
    GUARD_BEGIN("cScrScaner::GenerateCode");
    if (!code)
        return 0;
    const int total = NumberIntCod();
    if (total <= 0)
        return 0;
    cList<cFileInfo*>* files = Files();
    for (int f = 0; files && f < files->GetCount(); ++f)
        if ((*files)[f]->m_nCodeCount > MAX_FILE_CODE)
            return Fail(ERR_TOO_MUCH_CODE, "Too much code in one source file");
    _tScrCod* out = snew_array<_tScrCod>(static_cast<size_t>(total));
    int i = 0;
    for (const cIntCod* at = m_pIntCod; at && i < total; at = at->m_pNext, ++i)
    {
        // A target takes precedence over the operand and is written as a position inside its file:
        // a jump to the thirteenth instruction of a file gets 12, wherever that file starts in the
        // whole array.
        out[i].m_nOperand = at->m_pTarget ? at->m_pTarget->m_nNumber : at->m_nOperand;
        out[i].m_nGroup = at->m_nGroup;
        out[i].m_nOp = at->m_nOp;
        out[i].m_nPad[0] = out[i].m_nPad[1] = 0;
    }
    count = total;
    *code = out;
    return 1;
    GUARD_END;
}

void cScrScaner::ResetIntCod()
{
    GUARD_BEGIN("cScrScaner::ResetIntCod");
    // Frees by way of the emitter and not along m_pIntCod, because instructions unlinked by
    // Optimize can no longer be reached through the chain.
    ScrFreeEmitted();
    m_pIntCod = nullptr;
    GUARD_END;
}
