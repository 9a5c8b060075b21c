// Sound scripts and prototypes: the "SoundManager" state, loading scripts
// by name (each name tried once), building prototypes by running the
// script function of their name, and the state's error handler.
#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/lua_layer.h"
#include "platform/crt.h"
#include "sound/snd_manager.h"
#include "sound/sound_function.h"
#include "sound/sound_log.h"

namespace {

const char kLoadSource[] = "Core\\Src\\Sound\\SoundLoad";

// Registered in this order.
const tLuaFunction s_functions[] = {
    {"BeginSound", cSndManager::s_BeginSound},
    {"LoadOnce", cSndManager::s_LoadOnce},
    {"Type", cSndManager::s_Type},
    {"Dictionary", cSndManager::s_Dictionary},
    {"BeginSample", cSndManager::s_BeginSample},
    {"WaveName", cSndManager::s_WaveName},
    {"Loopable", cSndManager::s_Loopable},
    {"Use3D", cSndManager::s_Use3D},
    {"Streaming", cSndManager::s_Streaming},
    {"Gain", cSndManager::s_Gain},
    {"Pitch", cSndManager::s_Pitch},
    {"ReverbGain", cSndManager::s_ReverbGain},
    {"Priority", cSndManager::s_Priority},
    {"Occlusion", cSndManager::s_Occlusion},
    {"Culling", cSndManager::s_Culling},
    {"MinDistance", cSndManager::s_MinDistance},
    {"MaxDistance", cSndManager::s_MaxDistance},
    {"AutoStop", cSndManager::s_AutoStop},
    {"Hrtf", cSndManager::s_Hrtf},
    {"PseudoStereo", cSndManager::s_PseudoStereo},
    {"EndSample", cSndManager::s_EndSample},
    {"BeginPlayProcedure", cSndManager::s_BeginPlayProcedure},
    {"Play", cSndManager::s_Play},
    {"SetSingle", cSndManager::s_SetSingle},
    {"Rewind", cSndManager::s_Rewind},
    {"WaitEnd", cSndManager::s_WaitEnd},
    {"Wait", cSndManager::s_Wait},
    {"SetPlaying", cSndManager::s_SetPlaying},
    {"BeginLoop", cSndManager::s_BeginLoop},
    {"EndLoop", cSndManager::s_EndLoop},
    {"RandomPos", cSndManager::s_RandomPos},
    {"EndPlayProcedure", cSndManager::s_EndPlayProcedure},
    {"BeginStopProcedure", cSndManager::s_BeginStopProcedure},
    {"SetStopped", cSndManager::s_SetStopped},
    {"Stop", cSndManager::s_Stop},
    {"StopLooping", cSndManager::s_StopLooping},
    {"FadeOut", cSndManager::s_FadeOut},
    {"FadeIn", cSndManager::s_FadeIn},
    {"EndStopProcedure", cSndManager::s_EndStopProcedure},
    {"GainClass", cSndManager::s_GainClass},
    {"EndSound", cSndManager::s_EndSound},
    {"LoadEnvironmentScript", cSndManager::s_LoadEnvironmentScript},
    {"LoadScript", cSndManager::s_LoadScript},
};

// The SF_ and FP_ families share the same small numbers, so a value has meaning only through the
// argument it is passed for: KEY and TIME both arrive as 1.
const tLuaConstant s_constants[] = {
    {"TRUE", 1},        {"FALSE", 0},        {"ON", 1},         {"OFF", 0},
    {"SF_CONSTANT", 0}, {"CONSTANT", 0},     {"SF_KEY", 1},     {"KEY", 1},
    {"SF_RANDOM", 2},   {"RANDOM", 2},       {"FP_NONE", 0},    {"NONE", 0},
    {"FP_TIME", 1},     {"TIME", 1},         {"FP_PARAM1", 2},  {"PARAM1", 2},
    {"FP_PARAM2", 3},   {"PARAM2", 3},
};

// The name of a Lua run result, null for a code without one.
const char* ErrorCodeName(int code)
{
    // Indexed by code - 1, so the order must follow Lua's numbering: 1 gives LUA_ERRRUN and 5
    // gives LUA_ERRERR. A status of -1 or 6 falls outside and gives null.
    static const char* const names[] = {"LUA_ERRRUN", "LUA_ERRFILE", "LUA_ERRSYNTAX", "LUA_ERRMEM", "LUA_ERRERR"};
    return code >= 1 && code <= 5 ? names[code - 1] : nullptr;
}

// "\" becomes "/", then upper case: the form the loaded list compares.
char* NormalisedName(const char* name)
{
    // The caller owns the copy. Both steps work in place, so the pointer returned is the one to
    // free: "snd\door.lua" becomes "SND/DOOR.LUA".
    char* copy = sstrdup(name);
    for (char* c = copy; *c; ++c)
        if (*c == '\\')
            *c = '/';
    return _strupr(copy);
}

// Lists the normalised name unless it is listed already: the listed copy,
// or null when the script was tried before.
const char* ListScript(cList<char*>& scripts, const char* name)
{
    // The comparison is an exact strcmp, which is enough because both sides went through the same
    // normalisation.
    char* normal = NormalisedName(name);
    for (int i = 0; i < scripts.GetCount(); ++i)
        if (!strcmp(scripts[i], normal))
        {
            cDebugSystem::SafeFree(normal);
            return nullptr;
        }
    // From here the list owns the string; callers only borrow the returned pointer, which stays
    // valid until UnloadScripts.
    scripts.Add(&normal);
    return normal;
}

}   // namespace

// May be called again: the old state and the list of tried names go first, so scripts can be
// loaded afresh. On failure m_pLua stays null, which the loading methods test before they use the
// state.
int cSndManager::InitScriptSystem()
{
    GUARD_BEGIN("cSndManager::InitScriptSystem");
    UnloadScripts();
    m_pLua = lua_open(128, "SoundManager");
    if (!m_pLua)
        return 0;
    LuaRegisterOwned(m_pLua, this, s_functions);
    LuaRegisterConstants(m_pLua, s_constants);
    // Lua reports errors through the global function _ERRORMESSAGE, so registering our handler
    // under that name sends script errors to the sound log.
    const tLuaFunction handler[] = {{"_ERRORMESSAGE", s_Lua_Error_Processing}};
    LuaRegisterOwned(m_pLua, this, handler);
    return 1;
    GUARD_END;
}

// Closes the state and forgets the tried names together; a new state that kept the old list would
// refuse scripts it has never run.
void cSndManager::UnloadScripts()
{
    GUARD_BEGIN("cSndManager::UnloadScripts");
    if (m_pLua)
    {
        lua_State* L = m_pLua;
        // Cleared before the close, so code that runs during lua_close finds no state to use.
        m_pLua = nullptr;
        lua_close(L);
    }
    for (int i = 0; i < m_scripts.GetCount(); ++i)
        cDebugSystem::SafeFree(m_scripts[i]);
    m_scripts.Reset();
    GUARD_END;
}

// Takes ownership of the text and frees it on both ways out, so callers must not touch it
// afterwards. The state must exist; both LoadScript methods check that first.
int cSndManager::RunScript(char* text, int64_t size)
{
    GUARD_BEGIN("cSndManager::RunScript");
    int status = -1;
    try
    {
        status = lua_dobuffer(m_pLua, text, size_t(size), nullptr);
    }
    catch (...)
    {
        cDebugSystem::SafeFree(text);
        throw;
    }
    cDebugSystem::SafeFree(text);
    return status == 0 ? 1 : 0;
    GUARD_END;
}

// Returns 1 for a script that ran or was tried before, even if that earlier try failed: a missing
// file gives 0 on the first call and 1 on the second. UnloadScripts makes a new try possible.
int cSndManager::LoadScript(const char* name)
{
    GUARD_BEGIN("cSndManager::LoadScript");
    m_bNestedLoad = 1;
    if (!name || !*name)
    {
        SoundLogCheckIn(kLoadSource, "!(ISSTREMPTY(szName))", "Invalid script name", __LINE__);
        return 0;
    }
    if (!m_pLua)
        return 0;
    // Listed before the run: a script is never tried twice.
    const char* normal = ListScript(m_scripts, name);
    // The name is already listed while its script runs, so a script that asks for itself gets 1
    // here instead of recursing.
    if (!normal)
        return 1;
    cFile* file = fileManager ? fileManager->Open(normal, FILE_MODE_DEFAULT) : nullptr;
    if (!file)
    {
        cDebugSystem::SendToLog(CH_SOUND, "ERROR: file '%s' not found\n", normal);
        return 0;
    }
    int64_t size = 0;
    char* text = cFileManager::ReadText(file, &size);
    cFileManager::Close(file);
    if (!text)
        return 0;
    return RunScript(text, size);
    GUARD_END;
}

// Runs a script from a file the caller has already opened and still has to close; the name serves
// only for the list of tried scripts.
int cSndManager::LoadScript(cFile* file, const char* name, int noNested)
{
    GUARD_BEGIN("cSndManager::LoadScript");
    m_bNestedLoad = noNested ? 0 : 1;
    if (!m_pLua || !file || !name)
        return 0;
    if (!ListScript(m_scripts, name))
        return 1;
    int64_t size = 0;
    char* text = cFileManager::ReadText(file, &size);
    int result = 0;
    if (text)
    {
        try
        {
            result = RunScript(text, size);
        }
        catch (...)
        {
            // The flag is put back on a throw as well, so a failed script does not leave nested
            // loading off for the next one.
            m_bNestedLoad = 1;
            throw;
        }
    }
    m_bNestedLoad = 1;
    return result;
    GUARD_END;
}

// Throws away the half-built prototype whatever its reference count. Harmless when nothing is
// being built, since the index is then -1.
void cSndManager::DropCurrentSound()
{
    GUARD_BEGIN("cSndManager::DropCurrentSound");
    const int index = m_nCurrentSound;
    m_nCurrentSound = -1;
    if (index < 0 || index >= m_sound.GetSize() || !m_sound[index])
        return;
    cSound* p = m_sound[index];
    // The table entry is emptied before the delete, so nothing can reach the prototype through the
    // table while its destructor runs.
    m_sound[index] = nullptr;
    sdelete(p);
    GUARD_END;
}

// Finds or builds a prototype. A new one is put in an empty entry, marked as current while the Lua
// function of its name runs, then its waves are looked up. Each failure after that point empties
// the entry again and returns -1; success returns the index with one reference for the caller.
int cSndManager::LoadSound(const char* name)
{
    GUARD_BEGIN("cSndManager::LoadSound");
    if (!name || !*name)
    {
        SoundLogCheckIn(kLoadSource, "!ISSTREMPTY(szName)", "Invalid sound name", __LINE__);
        return -1;
    }
    // Searched before the state is checked, so a prototype that exists can be had without Lua and
    // even during another build. Case is ignored here, whereas the Lua global below must match
    // exactly.
    for (int i = 0; i < m_sound.GetSize(); ++i)
        if (m_sound[i] && !_stricmp(m_sound[i]->m_szName, name))
        {
            m_sound[i]->AddRef();
            return i;
        }
    if (!m_pLua)
    {
        SoundLogCheckIn(kLoadSource, "m_pLua != NULL", "no sound script state", __LINE__);
        return -1;
    }
    // Only one prototype can be under construction, because m_nCurrentSound is a single mark. A
    // script function that asks for a new sound during its own build gets -1.
    if (m_nCurrentSound >= 0)
    {
        SoundLogCheckIn(kLoadSource, "m_nCurrentSound < 0", "a sound is being built", __LINE__);
        return -1;
    }
    // The lowest empty entry wins; the index < 0 test ends the loop at the first hit.
    int index = -1;
    for (int i = 0; i < m_sound.GetSize() && index < 0; ++i)
        if (!m_sound[i])
            index = i;
    if (index < 0)
    {
        SoundLogCheckIn(kLoadSource, "m_sound has an empty entry", "no free prototype entry", __LINE__);
        return -1;
    }
    // The constructor already counts one reference, which becomes the caller's, so no AddRef
    // follows here.
    cSound* p = snew<cSound>(name, GetTime());
    p->m_nIndex = index;
    m_sound[index] = p;
    m_nCurrentSound = index;

    lua_State* L = m_pLua;
    const int base = lua_gettop(L);
    lua_getglobal(L, name);
    if (lua_isnil(L, -1))
    {
        // The nil is popped by hand because no call will consume it; the stack must go back to its
        // height at base.
        lua_pop(L, 1);
        cDebugSystem::SendToLog(0, "********Sound: Cannot execute function '%s' (a nil value)*******\n", name);
        DropCurrentSound();
        return -1;
    }
    // The parse state starts fresh with a single 0, whatever an earlier failed build left on it;
    // the Pop after the call takes that entry off.
    m_parseState.m_nTop = -1;
    m_parseState.Push(0);
    int status = -1;
    try
    {
        status = lua_call(L, 0, 0);
    }
    catch (...)
    {
        DropCurrentSound();
        throw;
    }
    // An unbalanced stack is only logged; the build goes on and is judged by the status.
    if (lua_gettop(L) != base)
        cDebugSystem::SendToLog(0, "Sound: the stack should be empty... after executing '%s'\n", name);
    if (status != 0)
    {
        if (const char* code = ErrorCodeName(status))
            cDebugSystem::SendToLog(CH_SOUND, "ERROR in function '%s': %s\n\n", name, code);
        DropCurrentSound();
        return -1;
    }
    // The mark goes as soon as the script has succeeded, so from here a failure must use
    // ReleaseSound: DropCurrentSound would no longer find the entry.
    m_nCurrentSound = -1;
    if (!m_parseState.IsEmpty())
        m_parseState.Pop();
    // A definition that ends inside a loop (no EndLoop, EndPlayProcedure or
    // EndSound) would leave its procedure unbalanced: the loop is closed.
    if (!p->EndProcedure())
        cDebugSystem::SendToLog(CH_SOUND, "Sound: a loop left open in '%s' is closed at its end\n", name);
    // Counted again from the entries present. A streamed sample counts without a look-up and gets
    // its length in cSound::NewSource.
    p->SetSampleCount(0);
    for (cSound::cSoundSample* sample : p->m_pSamples)
    {
        if (!sample)
            continue;
        if (!sample->m_bStreaming)
        {
            // A sample without a wave name has nothing to load.
            sample->m_fLength = sample->m_szWave && m_pDriver
                                    ? m_pDriver->GetSampleLength(sample->m_szWave, sample->m_bUse3D ? -1 : 0)
                                    : 0.0f;
            // One plain sample of length 0 fails the whole prototype. This is also what happens
            // without a driver, since the length is then 0.
            if (sample->m_fLength == 0.0f)
            {
                cDebugSystem::SendToLog(CH_SOUND, "Wave '%s' could not be loaded - from sound '%s'\n",
                                        sample->m_szWave ? sample->m_szWave : "", name);
                ReleaseSound(index);
                return -1;
            }
        }
        p->SetSampleCount(p->GetSampleCount() + 1);
    }
    return index;
    GUARD_END;
}

int cSndManager::s_Lua_Error_Processing(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Lua_Error_Processing");
    char text[512];
    const char* message = lua_tostring(L, 1);
    // Cut to 511 characters and the terminator; a null message becomes empty text.
    snprintf(text, sizeof(text), "%s", message ? message : "");
    // Reports the first level that exists, counting down from the stack height. With only the
    // message on the stack that is level 1, the function that called the handler; level 0 would be
    // the handler itself.
    for (int level = lua_gettop(L); level > 0; --level)
    {
        lua_Debug info = {};
        if (!lua_getstack(L, level, &info))
            continue;
        lua_getinfo(L, "lnuS", &info);
        cDebugSystem::SendToLog(CH_SOUND, "\n");
        cDebugSystem::SendToLog(CH_SOUND, "SCRIPT ERROR\n");
        cDebugSystem::SendToLog(CH_SOUND, "Func:'%s' (ln %d):'%s'\n", info.name ? info.name : "?", info.currentline,
                                text);
        return 0;
    }
    cDebugSystem::SendToLog(CH_SOUND, "Lua error: '%s' (details not available)\n", text);
    return 0;
    GUARD_END;
}

// Debugging aid that leaves the stack as it is. The topmost value is left out of both the count
// and the list: with 4 values it announces 3 and prints 1 to 3.
void cSndManager::LuaDumpStack(lua_State* L)
{
    GUARD_BEGIN("cSndManager::LuaDumpStack");
    const int n = lua_gettop(L);
    cDebugSystem::SendToLog(CH_SOUND, "Stack dump: %d values:\n", n - 1);
    cDebugSystem::SendToLog(CH_SOUND, "-----------\n");
    for (int i = 1; i < n; ++i)
    {
        switch (lua_type(L, i))
        {
        case LUA_TUSERDATA:
        case LUA_TLIGHTUSERDATA:
            cDebugSystem::SendToLog(CH_SOUND, "User data: %p\n", lua_touserdata(L, i));
            break;
        case LUA_TNIL:
            cDebugSystem::SendToLog(CH_SOUND, "***nil***\n");
            break;
        case LUA_TNUMBER:
            cDebugSystem::SendToLog(CH_SOUND, "Number: %f\n", lua_tonumber(L, i));
            break;
        case LUA_TSTRING:
            // lua_tostring would turn a number into a string in place; lua_type has already sent
            // numbers to their own case, so the dump changes nothing.
            cDebugSystem::SendToLog(CH_SOUND, "String: '%s'\n", lua_tostring(L, i));
            break;
        case LUA_TTABLE:
            cDebugSystem::SendToLog(CH_SOUND, "Table\n");
            break;
        case LUA_TFUNCTION:
            cDebugSystem::SendToLog(CH_SOUND, lua_iscfunction(L, i) ? "C Function\n" : "LUA Function\n");
            break;
        default:
            break;
        }
    }
    cDebugSystem::SendToLog(CH_SOUND, "- end dump -\n");
    GUARD_END;
}
