// The sound manager's life: construction, Init and the driver choice, the
// console variables, the 3D refresh, the report and destruction.
#include "sound/snd_manager.h"

#include <cstdio>
#include <cstring>

#include "app/console.h"
#include "app/console_func.h"
#include "app/console_slot.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "platform/crt.h"
#include "platform/mm_timer.h"
#include "render/font.h"
#include "sound/sound_log.h"
#include "sound/sound_numbers.h"

// Runs the sound engine from start to shutdown: it owns the output driver, fixed-size tables of
// sound prototypes and playing objects, and the console variables that tune them. InitSound builds
// the manager; its Init registers the variables, probes the device and lets UseSound install a
// real or a null driver. Repeated Refresh3d calls then pass a changed gain to the driver, update
// the objects and release those that have stopped. Some console variables point straight at the
// manager's fields, so they must be removed before it dies. DoneSound deletes the manager, whose
// destructor logs and frees what is still held.
cSndManager* g_pSndManager = nullptr;

namespace {
// The value of a console variable, or fallback when it does not exist.
float ConsoleNumber(const char* name, float fallback)
{
    // A missing console counts as a missing variable, so callers get their fallback in both cases.
    cConsoleSlot* slot = console ? console->FindSlot(name) : nullptr;
    return slot ? slot->GetNumber() : fallback;
}

// Registration and removal both build the name here, which keeps them in step; class 3 gives
// "snd_gainClass3".
void GainClassName(char* out, size_t size, int i)
{
    snprintf(out, size, "snd_gainClass%d", i);
}
}   // namespace

// Some starting values are markers: -1 in m_nAppliedGain lies outside the 0 to 100 range of a
// gain, and -1 in m_nGainBeforeFade means that no level waits to be restored. The memory limit of
// 8388608 is 8 * 1024 * 1024 bytes and reaches the driver in UseSound.
cSndManager::cSndManager()
    : m_nSeed(GetTickCount()),
      m_hWnd(nullptr),
      m_envScripts(16, 16),
      m_bSoundInUse(1),
      m_bExtensionsInUse(1),
      m_bSoundAvailable(0),
      m_bExtensionsAvailable(0),
      m_bListenerMoved(0),
      m_vListenerPos(0.0f, 0.0f, 0.0f),
      m_nListeners(0),
      m_nGain(50),
      m_nAppliedGain(-1),
      m_nGainBeforeFade(-1),
      m_nGainClassSelector(0),
      m_bPaused(0),
      m_nMemoryLimit(8388608),
      m_pDriver(nullptr),
      m_bNewDriver(0),
      m_fNow(0.0f),
      m_fLastRefresh(-1.0f),
      m_pWorld(nullptr),
      m_pLua(nullptr),
      m_scripts(64, 64),
      m_bNestedLoad(1),
      m_nCurrentSound(-1),
      m_parseState(16)
{
    GUARD_BEGIN("cSndManager::cSndManager");
    g_pSndManager = this;
    // GetUnusedSample and GetUnusedSource hand out addresses inside these pools, so resizing a
    // pool later could leave such pointers dangling.
    m_channelPool.Init(SND_MAX_CHANNELS);
    m_sourcePool.Init(SND_MAX_SOURCES);
    m_zones.Init(SND_MAX_ZONES);
    m_source.Init(SND_MAX_OBJECTS);
    m_sound.Init(SND_MAX_PROTOTYPES);
    for (int& l : m_listeners)
        l = -1;
    for (float& g : m_gainClasses)
        g = 100.0f;
    for (int& d : m_dbTable)
        d = 0;
    GUARD_END;
}

// Objects go before prototypes, because the report line of a source reads its name through
// m_pSound. The driver is deleted after both.
cSndManager::~cSndManager()
{
    GUARD_BEGIN("cSndManager::~cSndManager");
    SetBSP(nullptr);
    const char* const separator = "==============================================\n";
    int reported = 0;
    int objects = 0;
    for (int i = 0; i < m_source.GetSize(); ++i)
    {
        cSoundEntity* e = m_source[i];
        if (!e)
            continue;
        // The post-increment prints the separator before the first leftover alone; a nonzero count
        // prints the closing one at the end.
        if (!reported++)
            cDebugSystem::SendToLog(CH_SOUND, "%s", separator);
        ++objects;
        // The slot is emptied first, so a lookup in m_source during the teardown does not find a
        // dying object.
        m_source[i] = nullptr;
        if (e->GetType() == SOUND_ENTITY_SOURCE)
        {
            cSource* s = static_cast<cSource*>(e);
            cDebugSystem::SendToLog(CH_SOUND, "Source %d ('%.32s')has not been released\n", i,
                                    s->m_pSound && s->m_pSound->m_szName ? s->m_pSound->m_szName : "");
            // A source is an entry of m_sourcePool and goes back there, while a listener is
            // deleted as an object of its own.
            ReturnSourceToPool(s);
        }
        else
        {
            cDebugSystem::SendToLog(CH_SOUND, "Listener %d has not been released\n", i);
            sdelete(e);
        }
    }
    if (objects)
        cDebugSystem::SendToLog(CH_SOUND, "%d source(s) have not been released\n", objects);
    int prototypes = 0;
    for (int i = 0; i < m_sound.GetSize(); ++i)
    {
        cSound* p = m_sound[i];
        if (!p)
            continue;
        if (!reported++)
            cDebugSystem::SendToLog(CH_SOUND, "%s", separator);
        ++prototypes;
        cDebugSystem::SendToLog(CH_SOUND, "Prototype '%s' has not been released (%d active)\n", p->m_szName,
                                p->m_nRef);
        m_sound[i] = nullptr;
        sdelete(p);
    }
    if (prototypes)
        cDebugSystem::SendToLog(CH_SOUND, "%d sound prototype(s) have not been released\n", prototypes);
    if (reported)
        cDebugSystem::SendToLog(CH_SOUND, "%s", separator);
    UnloadScripts();
    // The list holds the string copies made by LoadEnvironmentScript, so they are freed one by one
    // before it is reset.
    for (int i = 0; i < m_envScripts.GetCount(); ++i)
        cDebugSystem::SafeFree(m_envScripts[i]);
    m_envScripts.Reset();
    sdelete(m_pDriver);
    m_pDriver = nullptr;
    // A pending fade-out must not be saved as the level.
    if (m_nGainBeforeFade != -1)
        m_nGain = m_nGainBeforeFade;
    // Must follow the restore of m_nGain, since snd_gain is bound to that field, and must happen
    // while the bound fields still exist.
    RemoveProperties();
    if (g_pSndManager == this)
        g_pSndManager = nullptr;
    GUARD_END;
}

int cSndManager::Init(HWND window)
{
    GUARD_BEGIN("cSndManager::Init");
    m_hWnd = window;
    // Comes first because it may load a configured gain into m_nGain, which the probe below uses,
    // and because UseSound reads the variables it registers.
    DeclareProperties();
    // A throwaway device finds out what the machine offers, whether or not the user wants sound.
    // It is deleted before UseSound creates the driver that stays.
    if (cSndDrv* probe = CreateSoundDevice())
    {
        if (probe->Init(m_hWnd))
        {
            m_bSoundAvailable = 1;
            m_bExtensionsAvailable = probe->HasExtensions() ? 1 : 0;
            float level = cSndDrvEAX::Gain2DB(float(m_nGain));
            probe->GetDF(FLS_GAINDB, level);
            // Wanted and applied gain start out equal, so Refresh3d sends a gain once the two
            // differ.
            m_nGain = m_nAppliedGain = int(cSndDrvEAX::DB2Gain(level));
        }
        sdelete(probe);
    }
    // Forced, because the requested value comes from the same variable UseSound compares with;
    // unforced, it would see no change and leave m_pDriver null.
    UseSound(int(ConsoleNumber("snd_useSound", 1.0f)), 1);
    m_clock.Reset();
    // Maps a gain of 0 to 100 to hundredths of a decibel, which takes 101 entries; a level of -6.5
    // dB is stored as -650.
    for (int i = 0; i <= 100; ++i)
        m_dbTable[i] = int(cSndDrvEAX::Gain2DB(float(i)) * 100.0f);
    return InitScriptSystem() ? 1 : 0;
    GUARD_END;
}

// Without a console nothing is registered and the fields keep their built-in values. A name added
// here also needs removing in RemoveProperties.
void cSndManager::DeclareProperties()
{
    GUARD_BEGIN("cSndManager::DeclareProperties");
    if (!console)
        return;
    console->AddVar(SLOT_SAVE, "snd_useSound", CVAR_INT, "1", nullptr, "0", "1");
    console->AddVar(SLOT_SAVE, "snd_useEAX", CVAR_INT, "0", nullptr, "0", "1");
    console->AddVar(SLOT_SAVE, "snd_useEnvMorphing", CVAR_INT, "0", nullptr, "0", "1");
    // A value the console already holds (from the configuration) wins over
    // the built-in one: the storage's value wins at registration.
    if (cConsoleSlot* held = console->FindSlot("snd_gain"))
        m_nGain = int(held->GetNumber());
    console->AddVar(SLOT_SAVE, "snd_gain", CVAR_INT, nullptr, &m_nGain, "0", "100");
    console->AddVar(SLOT_READONLY, "snd_issound", CVAR_INT, nullptr, &m_bSoundAvailable, "0", "1");
    console->AddVar(SLOT_READONLY, "snd_iseax", CVAR_INT, nullptr, &m_bExtensionsAvailable, "0", "1");
    for (int i = 0; i < SND_GAIN_CLASSES; ++i)
    {
        char name[32];
        GainClassName(name, sizeof(name), i);
        if (cConsoleSlot* held = console->FindSlot(name))
            m_gainClasses[i] = held->GetNumber();
        const float taken = m_gainClasses[i];
        console->AddVar(SLOT_SAVE, name, CVAR_FLOAT, nullptr, &m_gainClasses[i], "0", "100");
        // If registering altered the number, the value read beforehand is put back and the
        // variable is registered afresh from it.
        if (m_gainClasses[i] != taken)
        {
            m_gainClasses[i] = taken;
            console->RemoveSlot(name);
            console->AddVar(SLOT_SAVE, name, CVAR_FLOAT, nullptr, &m_gainClasses[i], "0", "100");
        }
    }
    console->AddMemberFunc("snd_apply", this, ConsoleMethod(&cSndManager::ConsoleApply), -1);
    console->AddMemberFunc("snd_Report", this, ConsoleMethod(&cSndManager::Report), -1);
    GUARD_END;
}

void cSndManager::RemoveProperties()
{
    GUARD_BEGIN("cSndManager::RemoveProperties");
    if (!console)
        return;
    static const char* const names[] = {"snd_useSound", "snd_useEAX",  "snd_useEnvMorphing", "snd_gain",
                                        "snd_issound",  "snd_iseax",   "snd_apply",          "snd_Report"};
    for (const char* name : names)
        console->RemoveSlot(name);
    for (int i = 0; i < SND_GAIN_CLASSES; ++i)
    {
        char name[32];
        GainClassName(name, sizeof(name), i);
        console->RemoveSlot(name);
    }
    GUARD_END;
}

// Replaces the driver between Suspend and Resume. If the real device cannot be created or
// initialized, the null driver takes its place, so the calls through m_pDriver further down have
// an object to work on. Without force, a request that matches snd_useSound does nothing.
void cSndManager::UseSound(int use, int force)
{
    GUARD_BEGIN("cSndManager::UseSound");
    const int current = ConsoleNumber("snd_useSound", 0.0f) != 0.0f;
    if ((use != 0) == current && !force)
        return;
    Suspend();
    sdelete(m_pDriver);
    m_pDriver = nullptr;
    m_bNewDriver = 1;
    m_bSoundInUse = 0;
    if (use)
    {
        m_pDriver = CreateSoundDevice();
        if (m_pDriver && m_pDriver->Init(m_hWnd))
            m_bSoundInUse = 1;
        else
        {
            sdelete(m_pDriver);
            m_pDriver = nullptr;
            // Sends a failed device into the null-driver branch below and makes the console
            // variable show 0.
            use = 0;
        }
    }
    if (!use)
    {
        m_pDriver = snew<cSndDrvNull>();
        m_pDriver->Init(m_hWnd);
    }
    m_bExtensionsInUse = 0;
    const int eax = int(ConsoleNumber("snd_useEAX", 0.0f));
    if (m_pDriver->HasExtensions() && eax)
    {
        m_pDriver->UseExtensions(eax, int(ConsoleNumber("snd_useEnvMorphing", 0.0f)));
        m_bExtensionsInUse = 1;
    }
    m_pDriver->SetDF(FLS_MEMORY, float(m_nMemoryLimit));
    Resume();
    // Writes back what was really installed, so a failed start does not look like a pending change
    // to ConsoleApply.
    if (cConsoleSlot* slot = console ? console->FindSlot("snd_useSound") : nullptr)
        slot->SetNumber(float(use ? 1 : 0));
    GUARD_END;
}

void cSndManager::ConsoleApply()
{
    GUARD_BEGIN("cSndManager::ConsoleApply");
    const int use = int(ConsoleNumber("snd_useSound", 0.0f));
    const int eax = int(ConsoleNumber("snd_useEAX", 0.0f));
    // Compares the variables with the state in use, not with their earlier values. The force flag
    // is needed because snd_useSound already holds the new value, which UseSound would take for no
    // change.
    if (m_bSoundInUse != (use != 0) || (m_bExtensionsInUse != 0) != (eax != 0))
        UseSound(use, 1);
    GUARD_END;
}

// Does its work at most about every 0.05 seconds unless forced, and returns 1 either way.
int cSndManager::Refresh3d(int force)
{
    GUARD_BEGIN("cSndManager::Refresh3d");
    const float t = GetTime();
    m_fNow = t;
    // With a last refresh at 10.0 and t at 14.0, 13.0 < 14.0 moves the last refresh to 14.0 and dt
    // becomes 0. An unforced call then returns below, and the next one measures from 14.0.
    if (m_fLastRefresh + 3.0f < t)
        m_fLastRefresh = t;   // a long stall counts as no time
    float dt = t - m_fLastRefresh;
    if (dt < 0.0f)
    {
        ResetClock(t);   // the clock went back
        dt = 0.1f;
    }
    else if (dt < 0.05f && !force)
        return 1;
    // The console can change m_nGain directly through its binding, so the change is noticed here
    // by comparison.
    if (m_nGain != m_nAppliedGain && m_pDriver)
    {
        m_pDriver->SetDF(FLS_GAINDB, cSndDrvEAX::Gain2DB(float(m_nGain)));
        m_nAppliedGain = m_nGain;
    }
    for (int i = m_source.GetSize() - 1; i >= 0; --i)
    {
        cSoundEntity* e = m_source[i];
        if (!e)
            continue;
        e->Refresh(dt);
        // Comes after Refresh, and e must not be used past this point because the object may be
        // gone.
        ReleaseIfStopped(i);
    }
    // Cleared after the loop, so all objects refreshed in this pass see the same flag.
    m_bListenerMoved = 0;
    m_fLastRefresh = m_fNow;
    if (m_pDriver)
        m_pDriver->RefreshSound(dt);
    return 1;
    GUARD_END;
}

// The driver is asked on each call, even for a known name. The name is remembered once, ignoring
// case, and also when loading gave 0.
int cSndManager::LoadEnvironmentScript(const char* name)
{
    GUARD_BEGIN("cSndManager::LoadEnvironmentScript");
    if (!name)
        return 0;
    const int result = m_pDriver ? m_pDriver->LoadEnvironmentScript(name) : 0;
    for (int i = 0; i < m_envScripts.GetCount(); ++i)
        if (!_stricmp(m_envScripts[i], name))
            return result;
    char* copy = sstrdup(name);
    m_envScripts.Add(&copy);
    return result;
    GUARD_END;
}

int cSndManager::SaveEnvironmentScript(const char* name)
{
    GUARD_BEGIN("cSndManager::SaveEnvironmentScript");
    return m_pDriver ? m_pDriver->SaveEnvironmentScript(name) : 0;
    GUARD_END;
}

// Sets the last refresh 0.1 seconds back, matching the dt Refresh3d uses after a backward jump,
// and restarts the prototypes' timers at the new time.
void cSndManager::ResetClock(float now)
{
    GUARD_BEGIN("cSndManager::ResetClock");
    m_fLastRefresh = now - 0.1f;
    m_fNow = now;
    for (int i = 0; i < m_sound.GetSize(); ++i)
        if (m_sound[i])
            m_sound[i]->ResetTimer(now);
    GUARD_END;
}

void cSndManager::Report()
{
    GUARD_BEGIN("cSndManager::Report");
    cDebugSystem::SendToLog(0, "/-- Begin Sound Engine Report --\\\n");
    int prototypes = 0;
    for (int i = 0; i < m_sound.GetSize(); ++i)
        if (cSound* p = m_sound[i])
        {
            cDebugSystem::SendToLog(0, "proto: ref: %3d: %-48s\n", p->m_nRef, p->m_szName);
            ++prototypes;
        }
    cDebugSystem::SendToLog(0, "-- total: %3d prototypes --\n", prototypes);
    int sources = 0;
    for (int i = 0; i < m_source.GetSize(); ++i)
        if (cSource* s = SourceOf(i))
        {
            cDebugSystem::SendToLog(0, "source %3d: %-32s\n", i,
                                    s->m_pSound && s->m_pSound->m_szName ? s->m_pSound->m_szName : "");
            ++sources;
        }
    cDebugSystem::SendToLog(0, "-- total: %3d sources --\n", sources);
    if (cConsoleSlot* memory = console ? console->FindSlot("snd_memory") : nullptr)
        cDebugSystem::SendToLog(0, "Used memory: %3f M\n", memory->GetNumber() / 1048576.0f);
    cDebugSystem::SendToLog(0, "\\-- End Sound Engine Report --/\n");
    // The command runs if something has registered it; otherwise the report ends here.
    if (console && console->FindSlot("snd_apiReport"))
        console->RealExec("snd_apiReport");
    GUARD_END;
}

void cSndManager::DebugDraw(cFont* font, const tVect2& at)
{
    GUARD_BEGIN("cSndManager::DebugDraw");
    if (!font)
        return;
    // The font is shared with the caller, so its scale is saved here and restored at the end.
    const float scaleX = font->m_fScaleX;
    const float scaleY = font->m_fScaleY;
    font->m_fScaleX = font->m_fScaleY = 1.0f;
    float y = float(SoundInt(at.y));
    const int memory = SoundInt(ConsoleNumber("snd_memory", 0.0f));
    const int channels = SoundInt(ConsoleNumber("snd_playingchannels", 0.0f));
    y += 12.0f;
    font->Printf(at.x, y, "Used memory (kbytes): %.3f", double(float(memory) / 1024.0f));
    y += 12.0f;
    font->Printf(at.x, y, "Used channels: %d", channels);
    font->m_fScaleX = font->m_fScaleY = 10.0f;
    for (int i = 0; i < m_source.GetSize(); ++i)
        if (m_source[i])
            m_source[i]->DebugDraw(font);
    font->m_fScaleX = scaleX;
    font->m_fScaleY = scaleY;
    GUARD_END;
}

// Returns the first free entry without marking it: until the caller sets allocated, another call
// gives the same one. Null means the pool is exhausted.
cSource::cSample* cSndManager::GetUnusedSample()
{
    for (int i = 0; i < m_channelPool.GetSize(); ++i)
        if (!m_channelPool[i].m_flags.allocated)
            return &m_channelPool[i];
    return nullptr;
}

// Works like GetUnusedSample, with inUse as the mark the caller must see set.
cSource* cSndManager::GetUnusedSource()
{
    for (int i = 0; i < m_sourcePool.GetSize(); ++i)
        if (!m_sourcePool[i].m_state.inUse)
            return &m_sourcePool[i];
    return nullptr;
}

// Takes ownership of a non-null prototype. When the table is full it deletes the prototype and
// returns -1, so the caller must not touch the pointer afterwards. Freed slots are reused, so an
// old index may later name another sound.
int cSndManager::AddSound(cSound* prototype)
{
    GUARD_BEGIN("cSndManager::AddSound");
    for (int i = 0; i < m_sound.GetSize(); ++i)
        if (!m_sound[i])
        {
            m_sound[i] = prototype;
            prototype->m_nIndex = i;
            return i;
        }
    sdelete(prototype);
    return -1;
    GUARD_END;
}

void cSndManager::ReleaseSound(int index)
{
    GUARD_BEGIN("cSndManager::ReleaseSound");
    if (index < 0 || index >= m_sound.GetSize())
    {
        SoundLogCheck("protoIndex>=0 && protoIndex < m_sound.GetSize()", "Invalid sound index for release", __LINE__);
        return;
    }
    if (!m_sound[index])
    {
        SoundLogCheck("m_sound[protoIndex] != NULL", "sound already released ?", __LINE__);
        return;
    }
    // Release gives the references left; the prototype is deleted once none remain.
    if (m_sound[index]->Release() > 0)
        return;
    cSound* p = m_sound[index];
    m_sound[index] = nullptr;
    sdelete(p);
    GUARD_END;
}

// The shutdown list links through the record itself, so it needs static lifetime and must not be
// entered twice.
static tTermInfo s_doneSound = {DoneSound, "DoneSound", nullptr};

// Expects an earlier manager to have been closed with DoneSound, since both globals are
// overwritten here.
void InitSound(HWND window)
{
    GUARD_BEGIN("InitSound");
    cDebugSystem::SendToLog(CH_SOUND, "Initializing sound...\n");
    cSndManager* manager = snew<cSndManager>();
    sound = manager;
    g_pSndManager = manager;
    manager->Init(window);
    // A host that restarts sound (DoneSound, InitSound) registers once.
    int registered = 0;
    for (tTermInfo* t = cDebugSystem::m_listShutdownFns; t; t = t->next)
        registered |= t == &s_doneSound;
    if (!registered)
        cDebugSystem::RegisterShutdownFunction(&s_doneSound);
    GUARD_END;
}

void DoneSound()
{
    GUARD_BEGIN("DoneSound");
    cDebugSystem::SendToLog(CH_SOUND, "Closing sound...\n");
    if (g_pSndManager)
    {
        // Deletes through a local copy because the destructor clears g_pSndManager while it runs.
        // A repeated call finds null and skips the deletion.
        cSndManager* manager = g_pSndManager;
        sdelete(manager);
    }
    sound = nullptr;
    g_pSndManager = nullptr;
    cDebugSystem::SendToLog(CH_SOUND, "Sound closed successfully\n");
    GUARD_END;
}
