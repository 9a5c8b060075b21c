// libFuzzer harness of the model archive (QZMA): each input is read by a
// fresh model manager (ReadArchive, as PrecacheArchive reads a file) whose
// home holds the parent model "/m/hero.model". It loads or raises the
// engine error; nothing is read outside the input and nothing leaks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_model_hero.h"
#include "model_file_memory.h"

std::vector<std::string> FuzzSeeds()
{
    const std::string skin = FuzzHeroSkinBytes();
    const std::string model = FuzzReadDiskFile(FuzzTempDir() + "/m/hero.model");
    cModelFileSaveMem out;
    out.WriteHeader(MODEL_SIGNATURE_QZMA, MODEL_ARCHIVE_VERSION);
    std::string archive = out.Bytes();
    auto record = [&](uint32_t kind, const char* name, const std::string& file) {
        cModelFileSaveMem r;
        r.WriteU32(kind);
        r.WriteString(name);
        archive += r.Bytes() + file;
    };
    record(MODEL_SIGNATURE_QZMF, "/a/hero.model", model);
    record(MODEL_SIGNATURE_QZSF, "/a/hero.skin", skin);
    return {archive, archive + "STOP"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHeroHome();
    modelManager = snew<cModelManager>();
    cModelFileLoadMem file(std::string(reinterpret_cast<const char*>(data), size), "/a/fuzz.qzma");
    try
    {
        modelManager->ReadArchive(&file, "/a/fuzz.qzma");
    }
    catch (const cBackTraceException&)
    {
    }
    if (file.m_nOverreads)
        FuzzFail("an archive was read past its end");
    quietsdelete(modelManager);
    FuzzEndInput();
    return 0;
}
