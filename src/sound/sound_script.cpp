// The definition functions of sound scripts: BeginSound .. EndSound with
// the samples, their properties and the two procedures, checked against the
// parse state that LoadSound prepares. A refusal is a Lua error that aborts
// the definition (it passes the guards untouched, as the core's errors do,
// up to the protected call that LoadSound or LoadScript made), and LoadSound
// then discards the prototype.
#include <cfloat>
#include <cstdio>

#include "core/guard.h"
#include "core/memory.h"
#include "io/lua_layer.h"
#include "sound/snd_manager.h"
#include "sound/sound_function.h"
#include "sound/sound_numbers.h"

namespace {

// Parse states: where the running definition stands.
enum
{
    PS_FUNCTION = 0,   // inside the definition function, outside BeginSound
    PS_SOUND = 1,
    PS_SAMPLE = 2,
    PS_PLAY = 3,
    PS_STOP = 4,
    PS_LOOP = 5,
};
constexpr int kTaskStates = (1 << PS_PLAY) | (1 << PS_STOP) | (1 << PS_LOOP);

const char kAssertion[] = "Assertion fail in function '%s'";
const char kNilParam[] = "In '%s': nil param";

[[noreturn]] void Refuse(lua_State* L, const char* format, const char* function)
{
    char text[96];
    snprintf(text, sizeof(text), format, function);
    lua_error(L, text);
}

// One call of a definition function: the manager, the prototype being built
// and the script arguments (1 .. args; the manager's upvalue lies above them).
struct tCall
{
    lua_State* L;
    const char* function;
    cSndManager* manager;
    cSound* sound;
    int args;

    [[noreturn]] void Fail() const { Refuse(L, kAssertion, function); }
    void Check(bool ok) const
    {
        if (!ok)
            Fail();
    }

    // The top of the parse state, -1 when empty.
    int State() const
    {
        const cStack<int>& s = manager->m_parseState;
        return s.IsEmpty() ? -1 : s.m_pData[s.m_nTop];
    }
    void Push(int state) const { manager->m_parseState.Push(state); }
    // Pops the parse state, refused unless it is the expected one.
    void PopExpect(int state) const
    {
        cStack<int>& s = manager->m_parseState;
        Check(!s.IsEmpty() && *s.Pop() == state);
    }
    void AtLeast(int n) const { Check(args >= n); }
    void Exactly(int n) const { Check(args == n); }
    // Argument i must be there and not nil.
    void NotNil(int i) const
    {
        Check(i <= args);
        if (lua_isnil(L, i))
            Refuse(L, kNilParam, function);
    }
    void IsNumber(int i) const { Check(i <= args && lua_isnumber(L, i)); }
    // A required number: nil first, then the type.
    float Number(int i) const
    {
        NotNil(i);
        IsNumber(i);
        const double v = lua_tonumber(L, i);
        if (v > double(FLT_MAX))
            return FLT_MAX;
        if (v < -double(FLT_MAX))
            return -FLT_MAX;
        return float(v);
    }
    cSound::cSoundSample* Sample() const
    {
        const int n = sound->GetSampleCount();
        return n > 0 ? sound->m_pSamples[n - 1] : nullptr;
    }
    // The procedure being written and its task count.
    int Procedure() const { return int(sound->m_nBuild >> 24) & 1; }
    int Tasks() const { return sound->m_nTasks[Procedure()]; }
    // Sample indices of Play and Stop: the samples ended so far.
    void ValidSample(float index) const
    {
        const int i = SoundInt(index);
        Check(i >= 0 && i < sound->GetSampleCount());
    }
    void Append(int kind, float a, float b = 0.0f, int hasB = 0) const
    {
        Check(sound->AddTask(kind, a, b, hasB) == 1);
    }
};

// Opens a call of a definition function whose parse state must be one of
// the states in mask. Called while no LoadSound runs, the parse state is
// not prepared and every such function is refused.
tCall Enter(lua_State* L, const char* function, int mask)
{
    tCall c{L, function, nullptr, nullptr, lua_gettop(L) - 1};
    c.manager = static_cast<cSndManager*>(lua_touserdata(L, lua_gettop(L)));
    if (c.manager && c.manager->m_nCurrentSound >= 0 && c.manager->m_nCurrentSound < c.manager->m_sound.GetSize())
        c.sound = c.manager->m_sound[c.manager->m_nCurrentSound];
    if (!c.sound || c.State() < 0 || !((1 << c.State()) & mask))
        c.Fail();
    return c;
}

// Opens a task function: state, then the procedure's room for one more task.
tCall EnterTask(lua_State* L, const char* function)
{
    tCall c = Enter(L, function, kTaskStates);
    c.Check(c.Tasks() < SOUND_MAX_TASKS);
    return c;
}

// A truth argument: the lowest bit of the integer part; no argument is true.
int Truth(const tCall& c)
{
    return c.args < 1 ? 1 : SoundInt(c.Number(1)) & 1;
}

// A task of one time and an optional second (a range).
int TimeTask(lua_State* L, const char* function, int kind)
{
    tCall c = EnterTask(L, function);
    c.AtLeast(1);
    const float a = c.Number(1);
    if (c.args >= 2)
        c.Append(kind, a, c.Number(2), 1);
    else
        c.Append(kind, a);
    return 0;
}

// A task of exactly two numbers (both nil tests before the types).
int PairTask(lua_State* L, const char* function, int kind)
{
    tCall c = EnterTask(L, function);
    c.Exactly(2);
    c.NotNil(1);
    c.NotNil(2);
    c.Append(kind, c.Number(1), c.Number(2));
    return 0;
}

// A sample property of one number.
float SampleNumber(lua_State* L, const char* function, cSound::cSoundSample** sample)
{
    tCall c = Enter(L, function, 1 << PS_SAMPLE);
    c.AtLeast(1);
    *sample = c.Sample();
    c.Check(*sample != nullptr);
    return c.Number(1);
}

// A sample property of one number stored in a float field.
int SampleFloat(lua_State* L, const char* function, float cSound::cSoundSample::*field)
{
    cSound::cSoundSample* sample = nullptr;
    const float v = SampleNumber(L, function, &sample);
    sample->*field = v;
    return 0;
}

// A sample flag.
cSound::cSoundSample* SampleFlag(lua_State* L, const char* function, int* value)
{
    tCall c = Enter(L, function, 1 << PS_SAMPLE);
    cSound::cSoundSample* sample = c.Sample();
    c.Check(sample != nullptr);
    *value = Truth(c);
    return sample;
}

// A sample flag stored by set(sample, value) (the flags are bit fields).
template <class Set>
int SetSampleFlag(lua_State* L, const char* function, Set set)
{
    int on = 0;
    cSound::cSoundSample* sample = SampleFlag(L, function, &on);
    set(*sample, uint32_t(on));
    return 0;
}

// Gain and pitch: one number (a constant), or up to two function
// descriptions. Each function goes onto the sample as soon as it exists, so
// a refusal further on leaves nothing unowned.
void ReadFunctions(const tCall& c, cSoundFunction** slots)
{
    c.Check(c.args >= 1);
    if (c.args == 1)
    {
        slots[0] = snew<cSoundFunctionConstant>(c.Number(1));
        return;
    }
    int d = 1;
    int n = 0;
    do
    {
        const int kind = SoundInt(c.Number(d));
        if (kind == SF_CONSTANT)
        {
            slots[n] = snew<cSoundFunctionConstant>(c.Number(d + 1));
            d += 2;
        }
        else if (kind == SF_KEY)
        {
            const int source = SoundInt(c.Number(d + 1));
            const int dim = SoundInt(c.Number(d + 2));
            // A curve needs points, a parameter source it can read and every
            // point it announces.
            c.Check(source >= FP_NONE && source <= FP_PARAM2 && dim > 0 && dim <= (c.args - d - 2) / 2);
            cSoundFunctionKey* key = snew<cSoundFunctionKey>();
            slots[n] = key;
            key->SetParamSource(source);
            key->SetDim(dim);
            for (int i = 0; i < dim; ++i)
            {
                const float x = c.Number(d + 3 + 2 * i);
                key->Set(x, c.Number(d + 4 + 2 * i));
            }
            d += 2 * dim + 3;
        }
        else if (kind == SF_RANDOM)
        {
            c.Check(n == 0);
            float v[5];
            for (int i = 0; i < 5; ++i)
                v[i] = c.Number(2 + i);
            cSoundFunctionRandom* random = snew<cSoundFunctionRandom>();
            slots[n] = random;
            random->Set(v[0], v[1], v[2], v[3], v[4]);
            d += 6;
        }
        ++n;
    } while (d < c.args && n < 2);
}

}   // namespace

// ---- sound level ----------------------------------------------------------

int cSndManager::s_BeginSound(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_BeginSound");
    tCall c = Enter(L, "BeginSound", 1 << PS_FUNCTION);
    c.Push(PS_SOUND);
    // A second BeginSound in one definition starts the samples again.
    for (cSound::cSoundSample*& sample : c.sound->m_pSamples)
    {
        cSound::cSoundSample* old = sample;
        sample = nullptr;
        sdelete(old);
    }
    c.sound->SetSampleCount(0);
    return 0;
    GUARD_END;
}

int cSndManager::s_EndSound(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_EndSound");
    tCall c = Enter(L, "EndSound", ~0);
    c.Exactly(0);
    c.PopExpect(PS_SOUND);
    return 0;
    GUARD_END;
}

int cSndManager::s_LoadOnce(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_LoadOnce");
    tCall c = Enter(L, "LoadOnce", 1 << PS_FUNCTION);
    c.sound->m_bLoadOnce = 1;
    return 0;
    GUARD_END;
}

int cSndManager::s_Type(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Type");
    Enter(L, "Type", 1 << PS_FUNCTION);
    return 0;
    GUARD_END;
}

int cSndManager::s_Dictionary(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Dictionary");
    Enter(L, "Dictionary", 1 << PS_FUNCTION);
    return 0;
    GUARD_END;
}

int cSndManager::s_GainClass(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_GainClass");
    tCall c = Enter(L, "GainClass", 1 << PS_SOUND);
    c.Exactly(1);
    const int gainClass = SoundInt(c.Number(1));
    c.Check(gainClass >= 0 && gainClass < SND_GAIN_CLASSES);
    c.sound->m_nGainClass = gainClass;
    return 0;
    GUARD_END;
}

int cSndManager::s_BeginSample(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_BeginSample");
    tCall c = Enter(L, "BeginSample", 1 << PS_SOUND);
    const int index = c.sound->GetSampleCount();
    c.Check(index < SOUND_MAX_SAMPLES);   // the prototype holds eight
    c.Check(c.sound->AddSample(nullptr) != nullptr);
    c.Push(PS_SAMPLE);
    lua_pushnumber(L, index);
    return 1;
    GUARD_END;
}

int cSndManager::s_EndSample(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_EndSample");
    tCall c = Enter(L, "EndSample", ~0);
    c.Exactly(0);
    c.PopExpect(PS_SAMPLE);
    return 0;
    GUARD_END;
}

// ---- sample properties ----------------------------------------------------

int cSndManager::s_WaveName(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_WaveName");
    tCall c = Enter(L, "WaveName", 1 << PS_SAMPLE);
    c.AtLeast(1);
    c.NotNil(1);
    c.Check(lua_isstring(L, 1));
    cSound::cSoundSample* sample = c.Sample();
    c.Check(sample != nullptr);
    sample->SetWaveName(lua_tostring(L, 1));
    return 0;
    GUARD_END;
}

int cSndManager::s_Loopable(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Loopable");
    return SetSampleFlag(L, "Loopable", [](cSound::cSoundSample& s, uint32_t on) { s.m_bLoopable = on; });
    GUARD_END;
}

int cSndManager::s_Use3D(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Use3D");
    return SetSampleFlag(L, "Use3D", [](cSound::cSoundSample& s, uint32_t on) { s.m_bUse3D = on; });
    GUARD_END;
}

int cSndManager::s_Streaming(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Streaming");
    return SetSampleFlag(L, "Streaming", [](cSound::cSoundSample& s, uint32_t on) { s.m_bStreaming = on; });
    GUARD_END;
}

int cSndManager::s_Culling(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Culling");
    return SetSampleFlag(L, "Culling", [](cSound::cSoundSample& s, uint32_t on) { s.m_bCulling = on; });
    GUARD_END;
}

int cSndManager::s_Hrtf(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Hrtf");
    // Whatever the arguments say, as scripts have always had it.
    tCall c = Enter(L, "Hrtf", 1 << PS_SAMPLE);
    cSound::cSoundSample* sample = c.Sample();
    c.Check(sample != nullptr);
    sample->m_bHrtf = 1;
    return 0;
    GUARD_END;
}

int cSndManager::s_Priority(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Priority");
    cSound::cSoundSample* sample = nullptr;
    const float v = SampleNumber(L, "Priority", &sample);
    sample->m_nPriority = uint8_t(SoundInt(v) & 0xFF);
    return 0;
    GUARD_END;
}

int cSndManager::s_ReverbGain(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_ReverbGain");
    return SampleFloat(L, "ReverbGain", &cSound::cSoundSample::m_fReverb);
    GUARD_END;
}

int cSndManager::s_MinDistance(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_MinDistance");
    return SampleFloat(L, "MinDistance", &cSound::cSoundSample::m_fMinDistance);
    GUARD_END;
}

int cSndManager::s_MaxDistance(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_MaxDistance");
    return SampleFloat(L, "MaxDistance", &cSound::cSoundSample::m_fMaxDistance);
    GUARD_END;
}

int cSndManager::s_Occlusion(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Occlusion");
    return SampleFloat(L, "Occlusion", &cSound::cSoundSample::m_fOcclusion);
    GUARD_END;
}

int cSndManager::s_AutoStop(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_AutoStop");
    return SampleFloat(L, "AutoStop", &cSound::cSoundSample::m_fAutoStop);
    GUARD_END;
}

int cSndManager::s_PseudoStereo(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_PseudoStereo");
    return SampleFloat(L, "PseudoStereo", &cSound::cSoundSample::m_fPseudoStereo);
    GUARD_END;
}

int cSndManager::s_Gain(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Gain");
    tCall c = Enter(L, "Gain", 1 << PS_SAMPLE);
    cSound::cSoundSample* sample = c.Sample();
    c.Check(sample != nullptr);
    sample->SetGain(nullptr, nullptr);
    ReadFunctions(c, sample->m_pGain);
    return 0;
    GUARD_END;
}

int cSndManager::s_Pitch(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Pitch");
    tCall c = Enter(L, "Pitch", 1 << PS_SAMPLE);
    cSound::cSoundSample* sample = c.Sample();
    c.Check(sample != nullptr);
    sample->SetPitch(nullptr, nullptr);
    ReadFunctions(c, sample->m_pPitch);
    return 0;
    GUARD_END;
}

// ---- procedures -----------------------------------------------------------

int cSndManager::s_BeginPlayProcedure(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_BeginPlayProcedure");
    tCall c = Enter(L, "BeginPlayProcedure", 1 << PS_SOUND);
    c.Push(PS_PLAY);
    c.sound->BeginProcedure(0);
    return 0;
    GUARD_END;
}

int cSndManager::s_EndPlayProcedure(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_EndPlayProcedure");
    tCall c = Enter(L, "EndPlayProcedure", ~0);
    c.PopExpect(PS_PLAY);
    c.sound->EndProcedure();
    return 0;
    GUARD_END;
}

int cSndManager::s_BeginStopProcedure(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_BeginStopProcedure");
    tCall c = Enter(L, "BeginStopProcedure", 1 << PS_SOUND);
    c.Push(PS_STOP);
    c.sound->BeginProcedure(1);
    return 0;
    GUARD_END;
}

int cSndManager::s_EndStopProcedure(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_EndStopProcedure");
    tCall c = Enter(L, "EndStopProcedure", ~0);
    c.PopExpect(PS_STOP);
    c.sound->EndProcedure();
    return 0;
    GUARD_END;
}

// ---- tasks ----------------------------------------------------------------

int cSndManager::s_Rewind(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Rewind");
    tCall c = EnterTask(L, "Rewind");
    c.AtLeast(1);
    c.Append(TASK_REWIND, c.Number(1));
    return 0;
    GUARD_END;
}

int cSndManager::s_Play(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Play");
    tCall c = EnterTask(L, "Play");
    c.AtLeast(1);
    const float first = c.Number(1);
    float second = 0.0f;
    if (c.args >= 2)
        second = c.Number(2);
    c.ValidSample(first);
    if (c.args >= 2)
    {
        c.ValidSample(second);
        c.Check(SoundInt(second) >= SoundInt(first));   // a backward range holds no channel
        c.Append(TASK_PLAY, first, second, 1);
    }
    else
        c.Append(TASK_PLAY, first);
    return 0;
    GUARD_END;
}

int cSndManager::s_SetSingle(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_SetSingle");
    return TimeTask(L, "SetSingle", TASK_SETSINGLE);
    GUARD_END;
}
int cSndManager::s_WaitEnd(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_WaitEnd");
    return TimeTask(L, "WaitEnd", TASK_WAITEND);
    GUARD_END;
}

int cSndManager::s_Wait(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Wait");
    // The type of the first argument is tested before nil: nil is refused
    // as not a number.
    tCall c = EnterTask(L, "Wait");
    c.AtLeast(1);
    c.IsNumber(1);
    return TimeTask(L, "Wait", TASK_WAIT);
    GUARD_END;
}

int cSndManager::s_Stop(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_Stop");
    tCall c = EnterTask(L, "Stop");
    c.AtLeast(1);
    const float index = c.Number(1);
    c.ValidSample(index);
    c.Append(TASK_STOP, float(SoundInt(index)));
    return 0;
    GUARD_END;
}

int cSndManager::s_StopLooping(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_StopLooping");
    EnterTask(L, "StopLooping").Append(TASK_STOPLOOPING, 0.0f);
    return 0;
    GUARD_END;
}

int cSndManager::s_SetStopped(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_SetStopped");
    EnterTask(L, "SetStopped").Append(TASK_SETSTOPPED, 0.0f);
    return 0;
    GUARD_END;
}

int cSndManager::s_SetPlaying(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_SetPlaying");
    EnterTask(L, "SetPlaying").Append(TASK_SETPLAYING, 0.0f);
    return 0;
    GUARD_END;
}

int cSndManager::s_BeginLoop(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_BeginLoop");
    tCall c = Enter(L, "BeginLoop", kTaskStates);
    c.Push(PS_LOOP);
    c.Check(c.Tasks() < SOUND_MAX_TASKS);
    c.AtLeast(1);
    const float count = c.Number(1);
    const int ranged = c.args >= 2;
    const float most = ranged ? c.Number(2) : 0.0f;
    if (!(count > 0.0f || count == -1.0f))
        lua_error(L, "ERROR: Illegal number of loops - must be -1 or >=1");
    if (ranged && (count == -1.0f || most < count))
        lua_error(L, "ERROR: Illegal 2nd parameter to BeginLoop: must be greater than 1st");
    c.Append(TASK_BEGINLOOP, count, most, ranged);   // refuses a fifth open loop
    return 0;
    GUARD_END;
}

int cSndManager::s_EndLoop(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_EndLoop");
    tCall c = Enter(L, "EndLoop", 1 << PS_LOOP);
    c.Check(c.Tasks() < SOUND_MAX_TASKS);
    c.Exactly(0);
    c.PopExpect(PS_LOOP);
    c.Append(TASK_ENDLOOP, 0.0f);
    return 0;
    GUARD_END;
}

int cSndManager::s_FadeIn(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_FadeIn");
    return PairTask(L, "FadeIn", TASK_FADEIN);
    GUARD_END;
}
int cSndManager::s_FadeOut(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_FadeOut");
    return PairTask(L, "FadeOut", TASK_FADEOUT);
    GUARD_END;
}
int cSndManager::s_RandomPos(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_RandomPos");
    return PairTask(L, "RandomPos", TASK_RANDOMPOS);
    GUARD_END;
}

// ---- other script functions -----------------------------------------------

int cSndManager::s_LoadEnvironmentScript(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_LoadEnvironmentScript");
    tCall c{L, "LoadEnvironmentScript", nullptr, nullptr, lua_gettop(L) - 1};
    c.manager = static_cast<cSndManager*>(lua_touserdata(L, lua_gettop(L)));
    c.NotNil(1);
    c.Check(lua_isstring(L, 1) && c.manager);
    c.manager->LoadEnvironmentScript(lua_tostring(L, 1));
    return 0;
    GUARD_END;
}

int cSndManager::s_LoadScript(lua_State* L)
{
    GUARD_BEGIN("cSndManager::s_LoadScript");
    tCall c{L, "LoadScript", nullptr, nullptr, lua_gettop(L) - 1};
    c.manager = static_cast<cSndManager*>(lua_touserdata(L, lua_gettop(L)));
    if (!c.manager || !c.manager->m_bNestedLoad)
        return 0;
    c.NotNil(1);
    c.Check(lua_isstring(L, 1));
    c.manager->LoadScript(lua_tostring(L, 1));
    return 0;
    GUARD_END;
}
