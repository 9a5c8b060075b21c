// libFuzzer harness: script source text (outside data: ".scr" files and
// texts compiled in memory) through the scanner and the parser. Properties:
// a parse ends with 0, 1 or 2; a syntax error is flagged whenever it does
// not end with 0; a tree's lists are linked consistently; nothing the
// parse allocated outlives it.
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "fuzz_support.h"
#include "tests/script/script_parse_support.h"
#include "tests/script/script_sources.h"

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
        cParseState state;
        const int result = state.Parse(std::string(reinterpret_cast<const char*>(data), size));
        if (result < 0)
            FuzzFail("a fatal scanner failure on a memory buffer: " + state.m_abort);
        if (result > 2)
            FuzzFail("the parser gave " + std::to_string(result));
        if (result != 0 && !cScrScaner::m_nSyntaxError)
            FuzzFail("a failed parse without a syntax error");
        if (result == 0)
        {
            const std::string links = ScrTestCheckLinks(state.Tree());
            if (!links.empty())
                FuzzFail(links);
        }
    }
    if (cDebugSystem::m_nAllocated != allocated)
        FuzzFail("the parse left tracked memory behind");
    FuzzEndInput();
    return 0;
}
