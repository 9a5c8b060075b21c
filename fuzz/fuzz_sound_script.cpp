// Sound scripts: the bytes run as a sound script in a fresh "SoundManager"
// state of a manager on the null driver, then every global Lua function the
// script defined (at most 16) is built as a sound with LoadSound, played for
// a few refreshes and released. Properties: a failed LoadSound leaves no
// entry of that name and the table as it was; a built prototype holds at
// most eight samples, each procedure at most 16 tasks with balanced loops
// at most four deep and Play and Stop tasks naming existing samples (of a
// prototype that has any); after
// the releases the table is empty. Scripts end after 100,000 instructions.
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "io/lua_internal.h"
#include "fuzz_lua_limits.h"
#include "io/mem_file.h"
#include "sound/snd_manager.h"
#include "sound/sound_numbers.h"

namespace {

cSndManager* g_pManager = nullptr;

int Entries()
{
    int n = 0;
    for (int i = 0; i < g_pManager->m_sound.GetSize(); ++i)
        n += g_pManager->m_sound[i] != nullptr;
    return n;
}

void CheckPrototype(const cSound* p, const std::string& name)
{
    const int samples = p->GetSampleCount();
    if (samples < 0 || samples > SOUND_MAX_SAMPLES)
        FuzzFail("sample count of " + name);
    for (int procedure = 0; procedure < 2; ++procedure)
    {
        const int n = p->m_nTasks[procedure];
        if (n < 0 || n > SOUND_MAX_TASKS)
            FuzzFail("task count of " + name);
        int depth = 0;
        for (int i = 0; i < n; ++i)
        {
            const tSoundTask& t = p->m_tasks[procedure][i];
            if (t.kind == TASK_BEGINLOOP && ++depth > SOUND_MAX_LOOPS)
                FuzzFail("loops nested too deep in " + name);
            if (t.kind == TASK_ENDLOOP && --depth < 0)
                FuzzFail("a loop closed twice in " + name);
            // (The default procedures name channel 0 even without samples.)
            if ((t.kind == TASK_PLAY || t.kind == TASK_STOP) && samples > 0)
            {
                const int a = SoundInt(t.a);
                const int b = t.hasB ? SoundInt(t.b) : a;
                if (a < 0 || b < a || b >= samples)
                    FuzzFail("a task names a missing sample in " + name);
            }
        }
        if (depth != 0)
            FuzzFail("a loop left open in " + name);
    }
}

// The names of the global Lua functions (not the definition functions).
std::vector<std::string> ScriptFunctions(lua_State* L)
{
    std::vector<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX))
    {
        if (names.size() < 16 && lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1) && !lua_iscfunction(L, -1))
            names.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    return names;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_pManager)
    {
        g_pManager = snew<cSndManager>();
        g_pManager->m_pDriver = snew<cSndDrvNull>();
    }
    cSndManager* m = g_pManager;
    if (!m->InitScriptSystem())
        FuzzFail("no state");
    LimitLuaState(m->m_pLua);
    try
    {
        cMemFile file;
        if (size && file.Open(data, int64_t(size)))
            m->LoadScript(&file, "Fuzz.lua", 0);
        std::vector<int> built;
        for (const std::string& name : ScriptFunctions(m->m_pLua))
        {
            const int before = Entries();
            const int index = m->LoadSound(name.c_str());
            if (index < 0)
            {
                if (Entries() != before)
                    FuzzFail("a failed LoadSound left an entry: " + name);
                continue;
            }
            CheckPrototype(m->m_sound[index], name);
            built.push_back(index);
            const int source = m->NewSource(index);
            if (source >= 0)
            {
                m->Play(source);
                for (int i = 0; i < 4; ++i)
                    m->Refresh3d(1);
                m->Stop(source, 0);
                m->Refresh3d(1);
                m->DeleteSource(source);
            }
        }
        for (int index : built)
            m->ReleaseSound(index);
    }
    catch (...)
    {
        FuzzFail("an engine error escaped");
    }
    if (Entries() != 0)
        FuzzFail("prototypes left after the releases");
    m->UnloadScripts();
    FuzzEndInput();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    return {
        "function Door()\n BeginSound()\n BeginSample()\n WaveName('door.wav')\n Use3D(ON)\n MaxDistance(30)\n"
        " EndSample()\n BeginPlayProcedure()\n Play(0)\n WaitEnd(0)\n SetStopped()\n EndPlayProcedure()\n"
        " EndSound()\nend\n",
        "function Engine()\n LoadOnce()\n BeginSound()\n GainClass(2)\n BeginSample()\n WaveName('engine.wav')\n"
        " Loopable()\n Gain(SF_KEY, FP_PARAM1, 2, 0, 20, 1, 100)\n"
        " Pitch(SF_RANDOM, 0.9, 1.1, 1, 3, 0.2, SF_CONSTANT, 2)\n EndSample()\n BeginSample()\n"
        " WaveName('knock.wav')\n EndSample()\n BeginPlayProcedure()\n Play(0)\n BeginLoop(3)\n BeginLoop(2, 4)\n"
        " Play(0, 1)\n Wait(0.5, 1)\n EndLoop()\n EndLoop()\n RandomPos(5, 10)\n EndPlayProcedure()\n"
        " BeginStopProcedure()\n FadeOut(0, 1.5)\n Stop(1)\n SetStopped()\n EndStopProcedure()\n EndSound()\nend\n",
        "function Bad()\n BeginSound()\n BeginSample()\n EndSample()\n BeginPlayProcedure()\n Play(1)\n"
        " EndPlayProcedure()\n EndSound()\nend\nLoadEnvironmentScript('env.lua')\n",
    };
}
