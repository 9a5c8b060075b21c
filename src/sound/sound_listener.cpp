// Listeners, environment zones and the manager's operations on them.
#include "sound/sound_listener.h"

#include <cstdint>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "sound/snd_manager.h"
#include "sound/sound_log.h"
#include "sound/sound_numbers.h"
#include "world/bsp_tree.h"

namespace {
// The position of an environment entry: three floats as the map stores them.
tVect3 EnvSoundPosition(const tBspEnvSound& entry)
{
    // The fields hold the bits of floats in integer form, so they are copied and not converted;
    // converting would turn the bits of 1.0 into 1065353216.0.
    const int32_t words[3] = {entry.word12, entry.word16, entry.word20};
    float f[3];
    memcpy(f, words, sizeof(f));
    return tVect3(f[0], f[1], f[2]);
}

// Turns a missing manager, the -1 of "no zone" and an index past the end into null, so callers
// have one test to make. A slot inside the range may be null too.
cEnvironmentZone* ZoneOf(cSndManager* m, int z)
{
    return m && z >= 0 && z < m->m_zones.GetSize() ? m->m_zones[z] : nullptr;
}
}   // namespace

cListener::cListener() : m_vFront(zAxis), m_vTop(yAxis) {}

// The listener keeps each vector whether or not a driver exists, and passes it on when one does.
void cListener::Set(FLS_ENUMS id, const tVect3& v)
{
    GUARD_BEGIN("cListener::Set");
    cSndManager* m = g_pSndManager;
    cSndDrv* driver = m ? m->m_pDriver : nullptr;
    switch (id)
    {
    case FLS_FRONT:
        m_vFront = v;
        if (driver)
            driver->SetDV3(FLS_FRONT, v);
        break;
    case FLS_TOP:
        m_vTop = v;
        if (driver)
            driver->SetDV3(FLS_TOP, v);
        break;
    case FLS_POSITION:
        SetPosition(v);
        if (driver)
            driver->SetDV3(FLS_POSITION, v);
        if (m)
        {
            // Read after SetPosition and before Refresh clears it. The manager's copy of the
            // position below is updated either way.
            if (m_bChanged)
                m->m_bListenerMoved = 1;
            m->m_vListenerPos = v;
        }
        break;
    case FLS_VELOCITY:
        SetVelocity(v);
        if (driver)
            driver->SetDV3(FLS_VELOCITY, v);
        break;
    default: break;
    }
    GUARD_END;
}

void cListener::Set(FLS_ENUMS id, float v)
{
    GUARD_BEGIN("cListener::Set");
    cSndManager* m = g_pSndManager;
    if (id != FLS_ENVIRONMENT || !m || !m->m_pDriver)
        return;
    // The value is a zone index, which is translated to the driver's handle for that zone's
    // preset. Neither m_nZone nor the zone's count of listeners changes.
    if (cEnvironmentZone* zone = ZoneOf(m, SoundInt(v)))
        m->m_pDriver->SetDF(FLS_ENVIRONMENT, float(zone->m_nEnvironment));
    GUARD_END;
}

void cListener::Get(FLS_ENUMS id, tVect3& v)
{
    switch (id)
    {
    case FLS_FRONT: v = m_vFront; break;
    case FLS_TOP: v = m_vTop; break;
    case FLS_POSITION: v = m_vPosition; break;
    case FLS_VELOCITY: v = m_vVelocity; break;
    default: break;
    }
}

void cListener::Refresh(float)
{
    GUARD_BEGIN("cListener::Refresh");
    cSndManager* m = g_pSndManager;
    // Without a world the flag stays set, so the zone is looked up on the first refresh after a
    // world arrives.
    if (!m_bChanged || !m || !m->m_pWorld)
        return;
    cBspTree* world = m->m_pWorld;
    const int leaf = world->GetLeaf(m_vPosition);
    if (leaf >= 0 && leaf < world->m_nLeafs && leaf != m_nLeaf)
    {
        const int z = world->m_pLeafs[leaf].zone;
        // Neighbouring leaves can share a zone. Going from leaf 12 to leaf 15 within zone 2 only
        // updates m_nLeaf; without this test a lone listener would stop and restart the zone's
        // sounds.
        if (z != m_nZone)
        {
            if (cEnvironmentZone* old = ZoneOf(m, m_nZone))
                old->Out(0);
            // A zone index with no zone behind it is still recorded below, so the listener is then
            // in no zone and the next real one counts as a change.
            if (cEnvironmentZone* zone = ZoneOf(m, z))
                zone->In();
            m_nZone = z;
        }
        m_nLeaf = leaf;
    }
    m_bChanged = 0;
    GUARD_END;
}

void cListener::Reset()
{
    GUARD_BEGIN("cListener::Reset");
    // The zone is left with an immediate stop, unlike the ordinary change of zone in Refresh, and
    // must be left before m_nZone is lost.
    if (cEnvironmentZone* zone = ZoneOf(g_pSndManager, m_nZone))
        zone->Out(1);
    m_nLeaf = -1;
    m_nZone = -1;
    // Written straight to the field, so the driver is not told and m_bChanged stays as it was.
    m_vPosition = tVect3(10000.0f, -10000.0f, -1000000.0f);
    GUARD_END;
}

cEnvironmentZone::cEnvironmentZone(int n) : m_nInside(0), m_nEnvironment(-1), m_szName(nullptr)
{
    GUARD_BEGIN("cEnvironmentZone::cEnvironmentZone");
    m_sounds.Init(n);
    // The value -1 marks an empty half of a pair, which the loops over m_sounds skip.
    for (int i = 0; i < m_sounds.GetSize(); ++i)
        m_sounds[i] = tPair{-1, -1};
    GUARD_END;
}

// Gives back the zone's hold on its preset, so the manager and driver must still be there. The
// sources and prototypes are released by SetBSP beforehand, and m_szName is not freed because it
// points into the world's data.
cEnvironmentZone::~cEnvironmentZone()
{
    GUARD_BEGIN("cEnvironmentZone::~cEnvironmentZone");
    if (m_nEnvironment != -1 && g_pSndManager && g_pSndManager->m_pDriver)
        g_pSndManager->m_pDriver->DeleteEnvironment(m_nEnvironment);
    GUARD_END;
}

void cEnvironmentZone::In()
{
    GUARD_BEGIN("cEnvironmentZone::In");
    cSndManager* m = g_pSndManager;
    // The count lets several listeners share a zone. Two arrivals take it from 0 to 1 to 2, and
    // only the first selects the preset and starts the sounds.
    if (!m_nInside && m)
    {
        if (m_nEnvironment != -1 && m->m_pDriver)
            m->m_pDriver->SetDF(FLS_ENVIRONMENT, float(m_nEnvironment));
        for (int i = 0; i < m_sounds.GetSize(); ++i)
            if (m_sounds[i].source != -1)
                m->Play(m_sounds[i].source);
    }
    // Counted even without a manager, to stay in balance with Out.
    ++m_nInside;
    GUARD_END;
}

void cEnvironmentZone::Out(int immediate)
{
    GUARD_BEGIN("cEnvironmentZone::Out");
    cSndManager* m = g_pSndManager;
    // Only the last listener to leave stops the sounds: going from 2 to 1 does nothing, going from
    // 1 to 0 stops them. The decrement comes first in the condition so that it happens without a
    // manager too.
    if (--m_nInside == 0 && m)
        for (int i = 0; i < m_sounds.GetSize(); ++i)
            if (m_sounds[i].source != -1)
                m->Stop(m_sounds[i].source, immediate);
    GUARD_END;
}

// Reaches the zone's sources whether or not a listener is inside, so the value is already in place
// when In plays them.
void cEnvironmentZone::SetParam1(float v)
{
    if (g_pSndManager)
        for (int i = 0; i < m_sounds.GetSize(); ++i)
            if (m_sounds[i].source != -1)
                g_pSndManager->Set(m_sounds[i].source, FLS_PARAM1, v);
}

void cEnvironmentZone::SetParam2(float v)
{
    if (g_pSndManager)
        for (int i = 0; i < m_sounds.GetSize(); ++i)
            if (m_sounds[i].source != -1)
                g_pSndManager->Set(m_sounds[i].source, FLS_PARAM2, v);
}

void cEnvironmentZone::Restore()
{
    GUARD_BEGIN("cEnvironmentZone::Restore");
    cSndManager* m = g_pSndManager;
    cSndDrv* driver = m ? m->m_pDriver : nullptr;
    // The preset held on the same driver is given back once the new hold is
    // had (so a preset held by this zone alone is not dropped in between).
    const int held = m && !m->m_bNewDriver ? m_nEnvironment : -1;
    // After a change of driver the old number means nothing to the new one, so it is forgotten and
    // not deleted. A zone without a name, or with no driver, ends up with -1.
    m_nEnvironment = -1;
    if (m_szName && m_szName[0] && driver)
        m_nEnvironment = driver->LoadEnvironment(m_szName);
    if (held != -1 && driver)
        driver->DeleteEnvironment(held);
    GUARD_END;
}

void cSndManager::SetEnvParam1(float v)
{
    for (int i = m_zones.GetSize() - 1; i >= 0; --i)
        if (m_zones[i])
            m_zones[i]->SetParam1(v);
}

void cSndManager::SetEnvParam2(float v)
{
    for (int i = m_zones.GetSize() - 1; i >= 0; --i)
        if (m_zones[i])
            m_zones[i]->SetParam2(v);
}

void cSndManager::ResetListeners()
{
    GUARD_BEGIN("cSndManager::ResetListeners");
    // The listeners go first, so that their Out calls still find the true counts and stop the
    // sounds.
    for (int i = m_source.GetSize() - 1; i >= 0; --i)
        if (m_source[i] && m_source[i]->GetType() == SOUND_ENTITY_LISTENER)
            static_cast<cListener*>(m_source[i])->Reset();
    // In starts sounds only from a count of exactly 0, so a leftover count of 1 or -1 would keep
    // the zone silent at the next arrival.
    for (int i = 0; i < m_zones.GetSize(); ++i)
        if (m_zones[i])
            m_zones[i]->m_nInside = 0;
    GUARD_END;
}

// Tears down the zones of the old world, then builds one zone per zone index of the new one. A
// null world does only the first half and leaves an empty zone list.
void cSndManager::SetBSP(cBspTree* world)
{
    GUARD_BEGIN("cSndManager::SetBSP");
    // Zones found while no world is set are logged and their slots cleared without deletion, so
    // the teardown below passes over them.
    if (!m_pWorld)
        for (int i = 0; i < m_zones.GetSize(); ++i)
            if (m_zones[i])
            {
                cDebugSystem::SendToLog(0, "Sound: ERROR: the array is still used - pos %d is 0x%016llx\n", i,
                                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_zones[i])));
                m_zones[i] = nullptr;
            }
    for (int i = 0; i < m_zones.GetSize(); ++i)
    {
        cEnvironmentZone* zone = m_zones[i];
        if (!zone)
            continue;
        // Each source is deleted before the prototype it was made from is released. This has to
        // happen while the zone exists, as its destructor does not do it.
        for (int j = 0; j < zone->m_sounds.GetSize(); ++j)
        {
            if (zone->m_sounds[j].source != -1)
                DeleteSource(zone->m_sounds[j].source);
            if (zone->m_sounds[j].prototype != -1)
                ReleaseSound(zone->m_sounds[j].prototype);
        }
        sdelete(zone);
        m_zones[i] = nullptr;
    }
    m_pWorld = world;
    // The zone slots are all null by now, so this stops nothing; it makes the listeners forget
    // leaf and zone numbers that belong to the old world.
    ResetListeners();
    m_bListenerMoved = 1;
    m_zones.Init(world && world->m_nZones > 0 ? world->m_nZones : 0);
    if (!world || world->m_nEnvSounds <= 0 || !world->m_pEnvSounds)
        return;
    // Writes the zone index of each entry into the world's own data. All entries are marked before
    // the next loop, which selects them by word0; an entry whose index matches no zone is never
    // used.
    for (int e = 0; e < world->m_nEnvSounds; ++e)
    {
        tBspEnvSound& entry = world->m_pEnvSounds[e];
        entry.word0 = ZoneAt(EnvSoundPosition(entry));
    }
    for (int z = 0; z < m_zones.GetSize(); ++z)
    {
        // The last entry of kind 1 names the zone's preset; every other
        // entry of the zone is a sound entry.
        int environment = -1;
        int entries = 0;
        for (int e = 0; e < world->m_nEnvSounds; ++e)
        {
            const tBspEnvSound& entry = world->m_pEnvSounds[e];
            if (entry.word0 != z)
                continue;
            ++entries;
            if (entry.word4 == 1)
                environment = e;
        }
        // Four entries of kinds 1, 0, 1, 0 give the third as the preset and leave three sounds,
        // the first entry among them.
        const int sounds = entries - (environment != -1 ? 1 : 0);
        // Made even for a zone with no entries, so that listeners can still be counted in it.
        cEnvironmentZone* zone = snew<cEnvironmentZone>(sounds);
        m_zones[z] = zone;
        if (environment != -1)
        {
            // The name is borrowed from the world, and Restore reads it again later, so the world
            // must stay alive as long as its zones.
            zone->m_szName = world->m_pEnvSounds[environment].name;
            zone->m_nEnvironment = m_pDriver ? m_pDriver->LoadEnvironment(zone->m_szName) : -1;
        }
        int j = 0;
        for (int e = 0; e < world->m_nEnvSounds; ++e)
        {
            const tBspEnvSound& entry = world->m_pEnvSounds[e];
            // The same choice as in the count above, which keeps j within the slots reserved.
            if (entry.word0 != z || e == environment)
                continue;
            const char* name = entry.name ? entry.name : "";
            const int prototype = LoadSound(name);
            if (prototype == -1)
                cDebugSystem::SendToLog(CH_SOUND, "Cannot load sound %s\n", name);
            const int source = NewSource(prototype);
            // Failures are only logged. The pair still takes its slot, and a -1 in either half is
            // skipped when the zone is played, stopped or torn down.
            if (source == -1)
                cDebugSystem::SendToLog(CH_SOUND, "Cannot create source of %s\n", name);
            Set(source, FLS_POSITION, EnvSoundPosition(entry));
            zone->m_sounds[j++] = cEnvironmentZone::tPair{source, prototype};
        }
    }
    GUARD_END;
}
