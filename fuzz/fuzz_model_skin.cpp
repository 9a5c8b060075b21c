// libFuzzer harness of the skin file (".skin"). Each input is read as the
// skin "/m/fuzz.skin" of a fresh model manager whose parent model
// "/m/hero.model" lies in the harness's home: it loads (joining the
// definition) or raises the engine error; nothing is read outside the
// input, nothing stays half-cached and nothing leaks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_model_hero.h"
#include "model_file_memory.h"

std::vector<std::string> FuzzSeeds()
{
    return {FuzzHeroSkinBytes()};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHeroHome();
    modelManager = snew<cModelManager>();
    cModelSkin* skin = snew<cModelSkin>(nullptr);
    skin->SetName("/m/fuzz.skin");
    cModelFileLoadMem file(std::string(reinterpret_cast<const char*>(data), size), "/m/fuzz.skin");
    try
    {
        skin->Load(&file, 0);
        if (!skin->GetModelDef() || skin->GetModelDef()->GetSkin("/m/fuzz.skin") != skin)
            FuzzFail("a loaded skin did not join its definition");
        // The definition (in the manager's cache) deletes the skin.
    }
    catch (const cBackTraceException&)
    {
        cModelDef* def = skin->GetModelDef();
        if (def && def->GetSkin("/m/fuzz.skin") == skin)
            def->RemoveSkin(skin);
        else
            sdelete(skin);
    }
    if (file.m_nOverreads)
        FuzzFail("a skin file was read past its end");
    quietsdelete(modelManager);
    FuzzEndInput();
    return 0;
}
