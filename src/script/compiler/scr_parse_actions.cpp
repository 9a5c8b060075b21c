// What the generated parser calls: the tree-building work of its semantic
// actions, the syntax-error reporter, its stack memory and the handling
// of a fatal scanner failure in the middle of a parse.
#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/compiler/scr_lexer.h"
#include "script/compiler/scr_parse.h"
#include "script/compiler/tree_nod.h"
#include "script/scr_scaner.h"

namespace {

// The stack block the parser holds beyond its initial one (null while it
// uses the initial one), freed when an exception leaves the parse.
void* s_pStack = nullptr;
// A fatal scanner failure met by the running parse, thrown once it ended.
int s_nAborted = 0;
const char* s_szAbort = nullptr;

int Guarded(int (*parse)())
{
    GUARD_BEGIN("Parser");
    try
    {
        return parse();
    }
    catch (...)
    {
        if (s_pStack)
        {
            cDebugSystem::SafeFree(s_pStack);
            s_pStack = nullptr;
        }
        throw;
    }
    GUARD_END;
}

}   // namespace

cTreeNod* ScrParseNode(int kind, int checkClass, int type, int index, int secondIndex, cTreeNod* child1,
                       cTreeNod* child2, cTreeNod* child3, cTreeNod* child4, cTreeNod* child5)
{
    GUARD_BEGIN("Parser");
    return snew<cTreeNod>(checkClass, kind, type, index, secondIndex, cScrScaner::m_nLine, child1, child2, child3,
                          child4, child5);
    GUARD_END;
}

cTreeNod* ScrParseFloat(float value)
{
    GUARD_BEGIN("Parser");
    cTreeNod* node = ScrParseNode(NODE_FLOAT_CONST, 0, SCR_CTYPE_FLOAT, -1, -1);
    node->m_fConst = value;
    return node;
    GUARD_END;
}

cTreeNod* ScrParseChar(int value)
{
    GUARD_BEGIN("Parser");
    cTreeNod* node = ScrParseNode(NODE_CHAR_CONST, 0, SCR_CTYPE_CHAR, -1, -1);
    node->m_cChar = static_cast<uint8_t>(value & 0xFF);
    return node;
    GUARD_END;
}

cTreeNod* ScrParseAppend(cTreeNod* a, cTreeNod* b)
{
    GUARD_BEGIN("Parser");
    return cTreeNod::Append(a, b);
    GUARD_END;
}

cTreeNod* ScrParseTyped(int type, cTreeNod* declarator)
{
    GUARD_BEGIN("Parser");
    declarator->m_nBix = type;
    return declarator;
    GUARD_END;
}

cTreeNod* ScrParseClassTyped(int className, cTreeNod* declarator)
{
    GUARD_BEGIN("Parser");
    declarator->m_nBix = className;
    declarator->m_nType = SCR_CTYPE_CLASS_TYPED;
    declarator->m_nCheckFlags |= CHECK_CLASS_TYPED;
    return declarator;
    GUARD_END;
}

cTreeNod* ScrParseMoreDeclarators(cTreeNod* declaration, cTreeNod* declarator)
{
    GUARD_BEGIN("Parser");
    declarator->m_nBix = declaration->m_nBix;
    declarator->m_nType = declaration->m_nType;
    declarator->m_nCheckFlags = declaration->m_nCheckFlags;
    return cTreeNod::Append(declaration, declarator);
    GUARD_END;
}

cTreeNod* ScrParseAssign(cTreeNod* reference, cTreeNod* tail)
{
    GUARD_BEGIN("Parser");
    tail->m_pChild[0] = reference;
    reference->m_pParent = tail;
    return tail;
    GUARD_END;
}

cTreeNod* ScrParseCallStatement(cTreeNod* call)
{
    GUARD_BEGIN("Parser");
    call->m_nStmtFlags |= STMT_CALL;
    return call;
    GUARD_END;
}

void ScrParseProgram(cTreeNod* list)
{
    GUARD_BEGIN("Parser");
    if (!cScrScaner::m_pParseResult)
        cScrScaner::m_pParseResult = list;
    else
        cTreeNod::Append(cScrScaner::m_pParseResult, list);
    GUARD_END;
}

void ScrParseDiscard(cTreeNod* list)
{
    GUARD_BEGIN("ScrParseDiscard");
    if (!list)
        return;
    list->Release();
    sdelete(list);
    GUARD_END;
}

int ScrParseNextToken()
{
    GUARD_BEGIN("ScrParseNextToken");
    // After a fatal failure the scanner cannot go on: one token no rule
    // accepts, then the end, so the parser stops with everything released.
    if (s_nAborted)
        return 0;
    try
    {
        return leXlex();
    }
    catch (const cScrCompileAbort& abort)
    {
        s_nAborted = 1;
        s_szAbort = abort.Msg();
        return TOK_BADCHAR;
    }
    GUARD_END;
}

// No guard of its own: the compile-abort exception must reach the caller
// as it is. The parse itself runs inside the parser's guard.
int ScrParseRun(int (*parse)())
{
    s_nAborted = 0;
    s_szAbort = nullptr;
    const int result = Guarded(parse);
    if (s_nAborted)
    {
        s_nAborted = 0;
        throw cScrCompileAbort(s_szAbort);
    }
    return result;
}

void ScrParseReportSyntaxError()
{
    GUARD_BEGIN("ScrParseReportSyntaxError");
    if (!s_nAborted)   // the scanner's own message said it already
        leXerror("parse error");
    GUARD_END;
}

void leXerror(const char* message)
{
    GUARD_BEGIN("leXerror");
    if (message && CrtStrcmp(message, "memory exhausted") == 0)
        message = "parser stack overflow";
    cDebugSystem::SendToLog(CH_SCRIPT, "Syntax error on line : %i : %s\n", cScrScaner::m_nLine, message ? message : "");
    cScrScaner::m_nSyntaxError = 1;
    GUARD_END;
}

void* ScrParseStackAlloc(size_t size)
{
    GUARD_BEGIN("ScrParseStackAlloc");
    s_pStack = cDebugSystem::SafeMalloc(size);
    return s_pStack;
    GUARD_END;
}

void ScrParseStackFree(void* block)
{
    GUARD_BEGIN("ScrParseStackFree");
    if (!block)
        return;
    if (block == s_pStack)
        s_pStack = nullptr;
    cDebugSystem::SafeFree(block);
    GUARD_END;
}
