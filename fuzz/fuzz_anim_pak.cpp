// libFuzzer harness of animation paks (QZAF): the input is read as the
// model manager reads a pak (a named pak, Load from a file reader). Each
// input either loads or raises the engine error; nothing is read outside
// the input (the reader counts any request past its bytes), no canvas is
// left naming the pak, nothing leaks. A pak that loaded keeps every key of
// every control inside its pools, samples at a few times, and saves a file
// that loads again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "anim_pak_builder.h"
#include "core/guard.h"
#include "fuzz_support.h"
#include "model_file_memory.h"
#include "platform/message_box.h"

namespace {

// Loads bytes into a new pak (the caller's) or raises; overreads counted.
cModelAnimPak* Load(const std::string& bytes, unsigned& overreads)
{
    cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    pak->SetName("fuzz.pak");
    cModelFileLoadMem file(bytes, "fuzz.pak");
    try
    {
        pak->Load(&file);
    }
    catch (...)
    {
        overreads = file.m_nOverreads;
        pak->Destroy();
        throw;
    }
    overreads = file.m_nOverreads;
    return pak;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    tTestPak t = BuildTestPak();
    cModelFileSaveMem full;
    t.pak->Save(&full);
    cModelAnim::ClearAnimCanvas();
    seeds.push_back(full.Bytes());
    t.pak->Destroy();
    cModelAnimPak* empty = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    cModelFileSaveMem none;
    empty->Save(&none);
    cModelAnim::ClearAnimCanvas();
    seeds.push_back(none.Bytes());
    empty->Destroy();
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetMessageBoxAnswer(IDNO);   // a failed assertion raises
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    unsigned overreads = 0;
    cModelAnimPak* pak = nullptr;
    try
    {
        pak = Load(bytes, overreads);
    }
    catch (const cBackTraceException&)
    {
        if (overreads)
            FuzzFail("a refused pak was read past its end");
        if (cModelAnim::m_pModelAnimPak || cModelAnim::m_pModelDef)
            FuzzFail("a refused pak left the canvas set");
        FuzzEndInput();
        return 0;
    }
    if (overreads)
        FuzzFail("a pak was read past its end");

    bool longName = pak->Get1stPersonFile() && strlen(pak->Get1stPersonFile()) > MODEL_STRING_MAX;
    for (unsigned short p = 0; p < pak->GetPartCount(); ++p)
        for (unsigned short i = 0; i < pak->GetAnimCount(p); ++i)
        {
            cModelAnim* anim = pak->GetAnim(p, i);
            if (!anim)
                FuzzFail("a list holds no animation");
            longName = longName || (anim->GetName() && strlen(anim->GetName()) > MODEL_STRING_MAX);
            if (!anim->IsKindOf(cModelAnimBone::m_replModel))
                continue;
            cModelAnimBone* bones = static_cast<cModelAnimBone*>(anim);
            for (int s = 0; s < bones->GetControlCount(); ++s)
                if (cAnimControl* c = bones->GetControl(s))
                {
                    if (!TestControlKeysInPools(pak, c))
                        FuzzFail("keys outside the pools");
                    TestSampleControl(c);
                }
        }
    if (!longName)
    {
        cModelFileSaveMem out;
        pak->Save(&out);
        cModelAnim::ClearAnimCanvas();
        try
        {
            cModelAnimPak* again = Load(out.Bytes(), overreads);
            if (again->GetPartCount() != pak->GetPartCount())
                FuzzFail("a saved pak did not load back whole");
            again->Destroy();
        }
        catch (const cBackTraceException&)
        {
            FuzzFail("a saved pak did not load back");
        }
    }
    pak->Destroy();
    FuzzEndInput();
    return 0;
}
