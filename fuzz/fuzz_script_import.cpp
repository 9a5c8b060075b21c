// libFuzzer harness: the export file ("scripter.exp", outside data read
// from disk) through the compiler's import, then a small project compiled
// against what it imported through the definition, inheritance, check,
// size and offset passes and the hook tables. Properties: the import ends
// in 1 or 0; a tree stays consistently linked; nothing tracked outlives
// the compile.
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "fuzz_support.h"
#include "tests/script/script_compile_support.h"
#include "tests/script/script_export_writer.h"

namespace {

const char* const kProject =
    "class Ship extends cTestDerived\n"
    "{\n"
    "    int hull; Ship other<managed>; cTestBase spare;\n"
    "    void Update(float t) { Move(t); hull = Speed() + MAX_SPEED; m_target.Boost(hull); }\n"
    "    void Begin() { trace(\"%f\", m_lifeTime); GetInstance(1, other); setstate(Flying); }\n"
    "    state Flying { void Draw() { Aim(1.0, g_time); } }\n"
    "}\n"
    "class Dock extends cBaseClass { Ship ship<instance>; void Init() { settarget(getidx(ship)); } }\n";

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds{ScrTestExportModule().Bytes()};
    tExpFile onlyBase = ScrTestExportModule();
    onlyBase.classes.resize(1);
    seeds.push_back(onlyBase.Bytes());
    tExpFile loop = ScrTestExportModule();
    loop.classes[1].base = 2;
    loop.classes[2].base = 1;
    seeds.push_back(loop.Bytes());
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cDebugSystem::m_bInited = 1;   // count the tracked blocks the compile makes
    const int allocated = cDebugSystem::m_nAllocated;
    {
        cCompileState state(false);
        const int imported = state.Import(std::string(reinterpret_cast<const char*>(data), size));
        if (imported != 0 && imported != 1)
            FuzzFail("the import gave " + std::to_string(imported));
        if (imported == 1)
        {
            if (state.AddSource("project", kProject) != 0)
                FuzzFail("the project did not parse");
            state.Run();
            state.BuildHooks();
            const std::string links = ScrTestCheckLinks(state.Root());
            if (!links.empty())
                FuzzFail(links);
        }
    }
    if (cDebugSystem::m_nAllocated != allocated)
        FuzzFail("the compile left tracked memory behind");
    FuzzEndInput();
    return 0;
}
