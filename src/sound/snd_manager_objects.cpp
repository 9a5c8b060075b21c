// The sound manager's handle operations: sources, listeners, their
// properties and identifiers, and the global properties.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/console.h"
#include "app/console_slot.h"
#include "core/guard.h"
#include "core/memory.h"
#include "sound/snd_manager.h"
#include "sound/sound_log.h"
#include "sound/sound_numbers.h"
#include "world/bsp_tree.h"

// The checks of a handle (index in the table, slot occupied): the object,
// or null after logging the operation's messages.
static cSoundEntity* CheckedObject(cSndManager* m, int index, const char* invalid, const char* unloaded, int line)
{
    // The range test comes first because the slot can be read only for an index inside the table.
    // The two messages tell a number outside the table from a slot that is empty; `line` is the
    // caller's, so the log points at the operation.
    if (index < 0 || index >= m->m_source.GetSize())
    {
        SoundLogCheck("index>=0 && index<m_source.GetSize()", invalid, line);
        return nullptr;
    }
    if (!m->m_source[index])
    {
        SoundLogCheck("m_source[index] != NULL", unloaded, line);
        return nullptr;
    }
    return m->m_source[index];
}

// The table mixes sources and listeners, so the type is tested before the cast; a listener's
// handle gives null here just as an empty slot does.
cSource* cSndManager::SourceOf(int handle)
{
    cSoundEntity* e = Object(handle);
    return e && e->GetType() == SOUND_ENTITY_SOURCE ? static_cast<cSource*>(e) : nullptr;
}

// Stop(seconds), Stop(handle, immediate) and Suspend call this after stopping a source. Both flags
// must be set; a source still running after a gradual stop stays in its slot.
int cSndManager::ReleaseIfStopped(int handle)
{
    GUARD_BEGIN("cSndManager::ReleaseIfStopped");
    cSource* s = SourceOf(handle);
    if (!s || !s->m_state.stopped || !s->m_state.autoRelease)
        return 0;
    // The slot is emptied before the source goes back to the pool, so no handle leads to a pooled
    // record.
    m_source[handle] = nullptr;
    ReturnSourceToPool(s);
    return 1;
    GUARD_END;
}

// An empty listener slot holds -1, which Object turns into null, so no separate test is needed.
cListener* cSndManager::FirstListener()
{
    cSoundEntity* e = Object(m_listeners[0]);
    return e && e->GetType() == SOUND_ENTITY_LISTENER ? static_cast<cListener*>(e) : nullptr;
}

int cSndManager::ZoneAt(const tVect3& p)
{
    GUARD_BEGIN("cSndManager::ZoneAt");
    if (!m_pWorld)
        return -1;
    // The leaf number is checked against the world's leaf count before it indexes the leaf array.
    const int leaf = m_pWorld->GetLeaf(p);
    if (leaf < 0 || leaf >= m_pWorld->m_nLeafs)
        return -1;
    return m_pWorld->m_pLeafs[leaf].zone;
    GUARD_END;
}

// Straight-line distance: a listener at (3, 4, 0) and a point at the origin give sqrt(9 + 16) = 5.
float cSndManager::GetDistance(const tVect3& p)
{
    GUARD_BEGIN("cSndManager::GetDistance");
    cListener* l = FirstListener();
    if (!l)
        return -1.0f;   // never measured: nothing is culled
    const tVect3 d = l->m_vPosition - p;
    return sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    GUARD_END;
}

int cSndManager::NewSource(int prototype)
{
    GUARD_BEGIN("cSndManager::NewSource");
    if (prototype < 0 || prototype >= m_sound.GetSize())
    {
        SoundLogCheck("protoIndex>=0 && protoIndex < m_sound.GetSize()", "Sound prototype has not been loaded",
                      __LINE__);
        return -1;
    }
    cSound* p = m_sound[prototype];
    if (!p)
    {
        SoundLogCheck("m_sound[protoIndex] != NULL", "Sound prototype has not been loaded, BUT VALID INDEX HAS BEEN SENT",
                      __LINE__);
        return -1;
    }
    // A load-once prototype shares one source: while one exists, further calls return its handle
    // and raise its count. Each such call needs its own DeleteSource.
    if (p->m_bLoadOnce)
    {
        const int shared = FindSource(prototype);
        if (shared >= 0)
        {
            ++m_source[shared]->m_nRef;
            return shared;
        }
    }
    // Takes the lowest empty slot, so the number of a deleted source or listener can be handed out
    // again; a caller must drop a handle once it has deleted it.
    int slot = -1;
    for (int i = 0; i < m_source.GetSize() && slot < 0; ++i)
        if (!m_source[i])
            slot = i;
    // A full table is refused before the prototype builds a source, so there is nothing to give
    // back.
    if (slot < 0)
        return -1;
    cSource* s = p->NewSource();
    if (!s)
        return -1;
    m_source[slot] = s;
    return slot;
    GUARD_END;
}

// Compares the prototype index of each live source and returns the lowest matching handle.
// NewSource relies on it to find the shared source of a load-once prototype.
int cSndManager::FindSource(int prototype)
{
    GUARD_BEGIN("cSndManager::FindSource");
    // -1 stands for "no prototype" and must not match a source whose prototype carries that index.
    if (prototype == -1)
        return -1;
    for (int i = 0; i < m_source.GetSize(); ++i)
    {
        cSource* s = SourceOf(i);
        if (s && s->m_pSound && s->m_pSound->m_nIndex == prototype)
            return i;
    }
    return -1;
    GUARD_END;
}

int cSndManager::CheckLoaded(int handle)
{
    return SourceOf(handle) ? 1 : 0;
}

void cSndManager::DeleteSource(int index)
{
    GUARD_BEGIN("cSndManager::DeleteSource");
    if (!CheckedObject(this, index, "Invalid source index - DeleteSource", "Source has been unloaded - DeleteSource",
                       __LINE__))
        return;
    // CheckedObject accepts listeners too, so the type still has to be checked before the source's
    // count is touched.
    cSource* s = SourceOf(index);
    if (!s)
    {
        SoundLogCheck("index>=0 && index<m_source.GetSize()", "Invalid source index - DeleteSource", __LINE__);
        return;
    }
    // With a count of 3, the first two calls end here with 2 and 1 left; the third reaches 0 and
    // gives the source back.
    if (--s->m_nRef > 0)
        return;
    s->m_state.inUse = 0;
    m_source[index] = nullptr;
    ReturnSourceToPool(s);
    GUARD_END;
}

// A listener needs two free places: one of the few listener slots and a handle in the table it
// shares with the sources.
int cSndManager::NewListener()
{
    GUARD_BEGIN("cSndManager::NewListener");
    int slot = -1;
    for (int i = 0; i < SND_MAX_LISTENERS && slot < 0; ++i)
        if (m_listeners[i] == -1)
            slot = i;
    int handle = -1;
    for (int i = 0; i < m_source.GetSize() && handle < 0; ++i)
        if (!m_source[i])
            handle = i;
    // Both places are found before either is written, so a failure leaves the table, the slots and
    // the count as they were.
    if (slot < 0 || handle < 0)
        return -1;
    m_listeners[slot] = handle;
    m_source[handle] = snew<cListener>();
    ++m_nListeners;
    return handle;
    GUARD_END;
}

void cSndManager::DeleteListener(int index)
{
    GUARD_BEGIN("cSndManager::DeleteListener");
    if (!CheckedObject(this, index, "Invalid listener index - DeleteListener",
                       "Listener has been unloaded - DeleteListener", __LINE__))
        return;
    // Sources belong to the pool and must not reach the sdelete below.
    if (m_source[index]->GetType() != SOUND_ENTITY_LISTENER)
    {
        SoundLogCheck("index>=0 && index<m_source.GetSize()", "Invalid listener index - DeleteListener", __LINE__);
        return;
    }
    // The listener slot is freed before the object goes, so FirstListener cannot follow a stale
    // handle. Other listeners keep their slots: after slot 0 is emptied, GetDistance returns -1
    // until a new listener takes it.
    for (int& l : m_listeners)
        if (l == index)
            l = -1;
    cSoundEntity* e = m_source[index];
    m_source[index] = nullptr;
    sdelete(e);
    --m_nListeners;
    GUARD_END;
}

// A listener's handle counts as invalid here, while Stop accepts it and does nothing.
int cSndManager::Play(int handle)
{
    GUARD_BEGIN("cSndManager::Play");
    cSource* s = SourceOf(handle);
    if (!s)
    {
        cDebugSystem::SendToLog(CH_SOUND, "Invalid index: Play(%d)\n", handle);
        return 0;
    }
    s->Play();
    return 1;
    GUARD_END;
}

int cSndManager::Stop(int handle, int immediate)
{
    GUARD_BEGIN("cSndManager::Stop");
    cSoundEntity* e = Object(handle);
    if (!e)
    {
        cDebugSystem::SendToLog(CH_SOUND, "Invalid index: Stop(%d)\n", handle);
        return 0;
    }
    if (e->GetType() != SOUND_ENTITY_SOURCE)
        return 1;
    static_cast<cSource*>(e)->Stop(immediate);
    // The source may be gone after this, so the handle can already be empty when Stop returns.
    ReleaseIfStopped(handle);
    return 1;
    GUARD_END;
}

// Looks at the stopped flag alone; whether the source is paused is not considered.
int cSndManager::IsPlaying(int handle)
{
    cSource* s = SourceOf(handle);
    return s && !s->m_state.stopped ? 1 : 0;
}

int cSndManager::Pause(int pause)
{
    GUARD_BEGIN("cSndManager::Pause");
    if (pause)
        m_clock.Lock();
    else
        m_clock.Unlock();
    // Reduced to 0 or 1 and kept, because Resume reads it: while it is set, held sources get new
    // driver sounds but are not restarted.
    m_bPaused = pause ? 1 : 0;
    for (int i = 0; i < m_source.GetSize(); ++i)
        if (cSource* s = SourceOf(i))
            s->Pause(m_bPaused, 0);
    return 1;
    GUARD_END;
}

int cSndManager::Set(int handle, FLS_ENUMS id, float value)
{
    GUARD_BEGIN("cSndManager::Set");
    cSoundEntity* e = CheckedObject(this, handle, "Invalid source index - Set", "Source has been unloaded - Set", __LINE__);
    if (!e)
        return 0;
    e->Set(id, value);
    return 1;
    GUARD_END;
}

int cSndManager::Set(int handle, FLS_ENUMS id, const tVect3& value)
{
    GUARD_BEGIN("cSndManager::Set");
    cSoundEntity* e = CheckedObject(this, handle, "Invalid source index - Set", "Source has been unloaded - Set", __LINE__);
    if (!e)
        return 0;
    // With several listeners the single driver listener cannot follow them all.
    e->Set(id, m_nListeners > 1 ? nullVect : value);
    return 1;
    GUARD_END;
}

int cSndManager::Get(int handle, FLS_ENUMS id, float& value)
{
    GUARD_BEGIN("cSndManager::Get");
    cSoundEntity* e = CheckedObject(this, handle, "Invalid source index - Set", "Source has been unloaded - Set", __LINE__);
    if (!e)
        return 0;
    // The result 1 means that the handle was valid; it does not tell whether the object knows the
    // property.
    e->Get(id, value);
    return 1;
    GUARD_END;
}

int cSndManager::Get(int handle, FLS_ENUMS id, tVect3& value)
{
    GUARD_BEGIN("cSndManager::Get");
    cSoundEntity* e = CheckedObject(this, handle, "Invalid source index - Set", "Source has been unloaded - Set", __LINE__);
    if (!e)
        return 0;
    e->Get(id, value);
    return 1;
    GUARD_END;
}

// Gain classes take two calls: FLS_GAINCLASS selects the class, then FLS_GAINCLASS_GAIN acts on
// the selected one. Unknown ids are ignored and still return 1.
int cSndManager::Set(FLS_ENUMS id, float value)
{
    GUARD_BEGIN("cSndManager::Set");
    switch (id)
    {
    case FLS_GAINCLASS: m_nGainClassSelector = SoundInt(value); break;
    case FLS_GAINCLASS_GAIN:
        // The selector is stored unchecked, so its range is tested here. Selector 3 writes the
        // console variable "snd_gainClass3"; the gain goes through the console, not straight into
        // m_gainClasses.
        if (m_nGainClassSelector >= 0 && m_nGainClassSelector < SND_GAIN_CLASSES && console)
        {
            char name[32];
            snprintf(name, sizeof(name), "snd_gainClass%d", m_nGainClassSelector);
            if (cConsoleSlot* slot = console->FindSlot(name))
                slot->SetNumber(value);
        }
        break;
    case FLS_GAIN:
        // Every fade step comes through here and overwrites m_nGain, so the fades read the old
        // gain first. Suspend starting from 80 sets 40 at 0.25 of its 0.5 seconds, and puts 80
        // back at the end.
        m_nGain = m_nAppliedGain = SoundInt(value);
        // The driver takes decibels, cut to a whole number toward zero. Without a driver the gain
        // is still remembered, and Resume sends it to the next one.
        if (m_pDriver)
            m_pDriver->SetDF(FLS_GAINDB, float(int(cSndDrvEAX::Gain2DB(value))));
        break;
    default: break;
    }
    return 1;
    GUARD_END;
}

// For other ids, a selector out of range or a missing console variable, `value` is left untouched
// and the result is still 1, so the caller should give it a start value.
int cSndManager::Get(FLS_ENUMS id, float& value)
{
    GUARD_BEGIN("cSndManager::Get");
    if (id == FLS_GAINCLASS)
        value = float(m_nGainClassSelector);
    else if (id == FLS_GAINCLASS_GAIN && m_nGainClassSelector >= 0 && m_nGainClassSelector < SND_GAIN_CLASSES &&
             console)
    {
        char name[32];
        snprintf(name, sizeof(name), "snd_gainClass%d", m_nGainClassSelector);
        if (cConsoleSlot* slot = console->FindSlot(name))
            value = slot->GetNumber();
    }
    return 1;
    GUARD_END;
}

int cSndManager::Set(FLS_ENUMS id, void* data, int size)
{
    GUARD_BEGIN("cSndManager::Set");
    return m_pDriver ? m_pDriver->Set3(id, data, size) : 0;
    GUARD_END;
}

int cSndManager::Get(FLS_ENUMS id, void* data, int size)
{
    GUARD_BEGIN("cSndManager::Get");
    // The zone name is answered by the manager itself; any other id goes to the driver, with 0
    // when there is none.
    if (id != FLS_ZONENAME)
        return m_pDriver ? m_pDriver->Get3(id, data, size) : 0;
    cListener* l = FirstListener();
    if (!l || l->m_nZone < 0 || l->m_nZone >= m_zones.GetSize() || !m_zones[l->m_nZone] ||
        !m_zones[l->m_nZone]->m_szName || !data || size <= 0)
        return 0;
    char* out = static_cast<char*>(data);
    // strncpy adds no terminator when the name fills the space, so the last byte is set by hand.
    // With size 5, "cavern" comes out as "cave". The test for size <= 0 above keeps size - 1 from
    // going negative.
    strncpy(out, m_zones[l->m_nZone]->m_szName, size_t(size) - 1);
    out[size - 1] = 0;
    return 1;
    GUARD_END;
}

// Ids are not checked for duplicates; when several sources carry the same one, the lowest handle
// wins.
int cSndManager::GetByID(int id)
{
    for (int i = 0; i < m_source.GetSize(); ++i)
        if (cSource* s = SourceOf(i))
            if (s->m_nUserId == id)
                return i;
    return -1;
}

int cSndManager::SourceHasId(int handle, int id)
{
    cSource* s = SourceOf(handle);
    return s && s->m_nUserId == id ? 1 : 0;
}

int cSndManager::SourceSetId(int handle, int id)
{
    cSource* s = SourceOf(handle);
    if (!s)
        return 0;
    s->m_nUserId = id;
    return 1;
}

// -1 is also the answer for a handle without a source, so an id of -1 cannot be told from a bad
// handle here; SourceHasId can tell them apart.
int cSndManager::SourceGetId(int handle)
{
    cSource* s = SourceOf(handle);
    return s ? s->m_nUserId : -1;
}

void cSndManager::SetMemoryLimitBytes(int bytes)
{
    GUARD_BEGIN("cSndManager::SetMemoryLimitBytes");
    // Kept even without a driver, where the call has no other effect.
    m_nMemoryLimit = bytes;
    if (m_pDriver)
        m_pDriver->SetDF(FLS_MEMORY, float(bytes));
    GUARD_END;
}

// The three precache calls pass straight to the driver and do nothing without one; the caller gets
// no sign of it.
void cSndManager::BeginPrecache()
{
    if (m_pDriver)
        m_pDriver->BeginPrecache();
}

void cSndManager::PrecacheSample(const char* name, cFile* file)
{
    if (m_pDriver)
        m_pDriver->PrecacheSample(name, file);
}

void cSndManager::EndPrecache()
{
    if (m_pDriver)
        m_pDriver->EndPrecache();
}
