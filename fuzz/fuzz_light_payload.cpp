// Light payloads: the bytes as a map's light block, read by the light engine
// for a generated two-room world (whose surfaces the links must name); the
// lights read can be switched, styled, saved and their states restored.
#include <string>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "worldgen.h"

namespace
{
cBspTree* World()
{
    static cBspTree* world = nullptr;
    if (!world)
    {
        world = snew<cBspTree>();
        if (!WorldGenBuild(*world, "tworooms", nullptr, tWorldGenOptions()))
            FuzzFail("the generator could not build the world");
    }
    return world;
}
}   // namespace

std::vector<std::string> FuzzSeeds()
{
    cBspTree* world = World();
    return {std::string(reinterpret_cast<const char*>(world->m_pLightBlock), size_t(world->m_nLightBlockSize))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static cLightEngine* engine = nullptr;
    if (!engine)
        engine = snew<cLightEngine>();
    engine->SetMap(World());
    // A copy of exactly the input, so any read past it is seen.
    std::vector<uint8_t> bytes(data, data + size);
    const int whole = engine->Load(bytes.data(), int(size));
    if (whole && size_t(engine->GetSize() - 4) > size)
        FuzzFail("a payload read whole is larger when saved");
    std::vector<uint8_t> out(size_t(engine->GetSize()));
    engine->Save(out.data());
    for (int i = 0; i < engine->GetStaticLights(); ++i)
    {
        engine->Toggle(i);
        engine->SetAppearance(i, i % 20);
    }
    unsigned char* states = nullptr;
    engine->GetLightsStates(states);
    engine->SetLightsStates(states, size_t(engine->GetLightsStatesSize()));
    cDebugSystem::SafeFree(states);
    engine->ResetLights();
    engine->Free();
    FuzzEndInput();
    return 0;
}
