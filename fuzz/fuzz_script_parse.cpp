// libFuzzer harness: script source text (outside data: ".scr" files and
// texts compiled in memory) through the scanner and the parser, and a
// parsed tree through the compiler's definition, inheritance, check, size
// and offset passes, code generation and the finishing of the code,
// against the tests' export file.
// Properties: a parse ends with 0, 1 or 2; a syntax error is flagged
// whenever it does not end with 0; a tree's lists are linked consistently,
// also after the passes reordered them and inserted nodes; finished code
// holds no compiler-only operation and every jump lands inside the file's
// code; nothing the parse or the passes allocated outlives them.
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "fuzz_support.h"
#include "script/compiler/tree_kinds.h"
#include "script/file_info.h"
#include "script/opcodes.h"
#include "script/scr_scaner.h"
#include "tests/script/script_compile_support.h"
#include "tests/script/script_export_writer.h"
#include "tests/script/script_sources.h"

namespace {

// Generates and finishes the code of the checked tree; the properties of
// the result when it succeeds.
void CompileCode(cCompileState& compile)
{
    cFileInfo* file = (*cTreeNod::m_pFiles)[0];
    file->m_pTree = compile.Root();
    cScrScaner scaner;
    scaner.m_pRoot = compile.Root();
    if (scaner.Compile())
    {
        if (scaner.m_nCodeCount < 4 || file->m_nCodeCount != scaner.m_nCodeCount)
            FuzzFail("finished code without its head or outside the file");
        for (int i = 0; i < scaner.m_nCodeCount; ++i)
        {
            const _tScrCod& code = scaner.m_pCode[i];
            if (code.m_nGroup >= SCR_GROUP_COUNT || (code.m_nGroup == 0 && code.m_nOp >= SCR_G0_HANDLERS))
                FuzzFail("a compiler-only operation in finished code at " + std::to_string(i));
            if (ScrOperandKind(code.m_nGroup, code.m_nOp) == SCR_OPND_JUMP &&
                code.m_nOperand >= static_cast<uint32_t>(scaner.m_nCodeCount))
                FuzzFail("a jump outside the code at " + std::to_string(i));
        }
    }
    scaner.ResetIntCod();
    cScrScaner::ResetExtraVtb();
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds = ScrTestSources();
    seeds.push_back("void f() { x = ((((1)))); s = \"a\\x41\\c3\"; c = 'q'; /* open");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cDebugSystem::m_bInited = 1;   // count the tracked blocks the parse makes
    const int allocated = cDebugSystem::m_nAllocated;
    {
        static const std::string exportFile = ScrTestExportModule().Bytes();
        cCompileState compile(true);
        if (compile.Import(exportFile) != 1)
            FuzzFail("the test module's export file did not import");
        cParseState& state = compile.m_parse;
        const int result = compile.AddSource("fuzz", std::string(reinterpret_cast<const char*>(data), size));
        if (result < 0)
            FuzzFail("a fatal scanner failure on a memory buffer: " + state.m_abort);
        if (result > 2)
            FuzzFail("the parser gave " + std::to_string(result));
        if (result != 0 && !cScrScaner::m_nSyntaxError)
            FuzzFail("a failed parse without a syntax error");
        if (result == 0)
        {
            std::string links = ScrTestCheckLinks(state.Tree());
            if (!links.empty())
                FuzzFail(links);
            if (compile.Run() == SCR_PASS_OFFSETS)
                CompileCode(compile);
            links = ScrTestCheckLinks(state.Tree());
            if (!links.empty())
                FuzzFail("after the passes: " + links);
        }
    }
    if (cDebugSystem::m_nAllocated != allocated)
        FuzzFail("the parse left tracked memory behind");
    FuzzEndInput();
    return 0;
}
