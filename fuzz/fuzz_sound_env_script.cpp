// Reverb-preset scripts of the DirectSound driver: the bytes load as a
// preset script into a fresh driver, twice. Properties: the result is 1, 0
// or -1; no preset is left being defined; every preset has a name and no two
// share one (ignoring case); the second load of the same text gives the same
// result and defines its presets again in place (the same count). Scripts end
// after 100,000 instructions and get the harnesses' memory ceiling.
#include <string>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "io/lua_internal.h"
#include "fuzz_lua_limits.h"
#include "io/file_manager.h"
#include "platform/crt.h"
#include "sound/snd_drv_ds.h"

namespace {

int Quiet(lua_State*)
{
    return 0;
}

void LimitPresetState(lua_State* L)
{
    // The core's error reporter would print every error to standard error.
    lua_pushcfunction(L, Quiet);
    LuaLayer::SetGlobal(L, "_ERRORMESSAGE");
    LimitLuaState(L);
}

int CheckPresets(const cSndDrvDS& d)
{
    int count = 0;
    for (int i = 0; i < d.m_presets.GetSize(); ++i)
    {
        const cSndDrvDS::cPreset* p = d.m_presets[i];
        if (!p)
            continue;
        ++count;
        if (!p->m_szName)
            FuzzFail("a preset without a name");
        for (int j = 0; j < i; ++j)
            if (d.m_presets[j] && d.m_presets[j]->m_szName && _stricmp(d.m_presets[j]->m_szName, p->m_szName) == 0)
                FuzzFail(std::string("two presets named ") + p->m_szName);
    }
    if (d.m_nDefiningPreset != -1)
        FuzzFail("a preset is left being defined");
    return count;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fileManager)
    {
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
        cSndDrvDS::s_pfnPresetStateOpened = LimitPresetState;
    }
    cSndDrvDS* d = snew<cSndDrvDS>();
    try
    {
        FuzzWriteFile(FuzzTempDir() + "/presets.lua", data, size);
        const int first = d->LoadEnvironmentScript("presets.lua");
        if (first != 1 && first != 0 && first != -1)
            FuzzFail("a result other than 1, 0 or -1");
        const int count = CheckPresets(*d);
        if (d->LoadEnvironmentScript("Presets.lua") != first)
            FuzzFail("the second load gives another result");
        if (CheckPresets(*d) != count)
            FuzzFail("the second load changes the preset count");
    }
    catch (...)
    {
        FuzzFail("an engine error escaped");
    }
    sdelete(d);
    FuzzEndInput();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        "SOUND_ENVIRONMENTREVERB = 1\nfunction Cave()\n    Type(SOUND_ENVIRONMENTREVERB)\n"
        "    Set(\"flDecayTime\", \"4.0\")\n    Set(\"lRoom\", \"0\")\n    Set(\"ulFlags\", \"31\")\n"
        "    Set(\"vReverbPan\", \"1.0, 0.5, 0\")\nend\n"
        "function Hall()\n    Set(\"flModulationTime\", \"0.25\")\n    Set(\"lReverb\")\nend\n",
        "-- this function sets rooms\nfunction A() Set('lRoomX', '5') Set('lRoom', 'loud') end\n"
        "function B() nothing() end\n",
        "function A( Set(\"lRoom\", \"1\") end",
        "Set('lRoom', '-5')\nfunction a() LoadScript('x.lua') Set('vReflectionsPan', '2 2 2') end\nfunction A() end\n",
    };
}
