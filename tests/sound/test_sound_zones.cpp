// Listeners and environment zones on a generated three-room world, and the
// world's line of sight that occlusion uses.
#include <cstring>

#include "io/mem_file.h"
#include "math/constants.h"
#include "sound_test_support.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {
// A manager whose LoadSound builds one-sample prototypes in code for the
// names it knows, as the script loader will for scripted names.
class cZoneManager : public cSndManager
{
public:
    int LoadSound(const char* name) override
    {
        if (strcmp(name, "Drip") && strcmp(name, "Wind"))
            return -1;
        for (int i = 0; i < m_sound.GetSize(); ++i)
            if (m_sound[i] && !strcmp(m_sound[i]->m_szName, name))
            {
                m_sound[i]->AddRef();
                return i;
            }
        cSound* p = snew<cSound>(name, GetTime());
        p->AddSample("drip.wav")->m_bLoopable = 1;
        return AddSound(p);
    }
};

struct tEntry
{
    int kind;
    const char* name;
    int zone;
};
}   // namespace

class cSoundZoneTest : public cSoundTest
{
protected:
    void SetUp() override
    {
        cSoundTest::SetUp();
        ASSERT_EQ(WorldGenBuild(m_world, "demo", nullptr, tWorldGenOptions()), 1);
        ASSERT_EQ(m_world.m_nZones, 3);
    }
    void TearDown() override
    {
        DoneSound();
        m_world.Free();
        cSoundTest::TearDown();
    }
    cZoneManager* StartZones()
    {
        cZoneManager* m = snew<cZoneManager>();
        sound = m;
        m->Init(nullptr);
        m->m_nSeed = 99;
        cRecordingDriver::calls.clear();
        return m;
    }
    // The centre of the k-th leaf of zone z.
    tVect3 Spot(int z, int k = 0)
    {
        const tBspZone& zone = m_world.m_pZones[z];
        const tAABB& b = m_world.m_pLeafs[zone.firstLeaf + k].bound;
        return tVect3((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f);
    }
    // Replaces the world's environment entries; each at a spot of its zone.
    void SetEntries(std::initializer_list<tEntry> entries)
    {
        for (int i = 0; i < m_world.m_nEnvSounds; ++i)
            cDebugSystem::SafeFree(m_world.m_pEnvSounds[i].name);
        cDebugSystem::SafeFree(m_world.m_pEnvSounds);
        m_world.m_nEnvSounds = int(entries.size());
        m_world.m_pEnvSounds =
            static_cast<tBspEnvSound*>(cDebugSystem::SafeMalloc(sizeof(tBspEnvSound) * entries.size()));
        int i = 0;
        for (const tEntry& e : entries)
        {
            const tVect3 at = Spot(e.zone, i % 2);
            int32_t words[3];
            memcpy(words, &at.x, 4);
            memcpy(words + 1, &at.y, 4);
            memcpy(words + 2, &at.z, 4);
            m_world.m_pEnvSounds[i++] = tBspEnvSound{-7, e.kind, sstrdup(e.name), words[0], words[1], words[2]};
        }
    }
    cBspTree m_world;
};

TEST_F(cSoundZoneTest, LineOfSightThroughTheTree)
{
    // Within a plain room every pair of its 4 x 4 x 3 cells sees each other
    // (the first room holds a solid crate; the doorway cells, numbered after
    // the room's, sit in the wall).
    for (int z = 1; z < 3; ++z)
    {
        const tBspZone& zone = m_world.m_pZones[z];
        ASSERT_GE(zone.numLeafs, 48);
        for (int a = 0; a < 48; ++a)
        {
            ASSERT_EQ(m_world.GetLeaf(Spot(z, a)), zone.firstLeaf + a);
            for (int b = 0; b < 48; ++b)
                EXPECT_EQ(m_world.Point2Point(Spot(z, a), Spot(z, b), 0), 1) << z << " " << a << " " << b;
        }
    }
    // Between two rooms the wall blocks most lines; the doorway lets some through.
    int blocked = 0, clear = 0;
    for (int a = 0; a < m_world.m_pZones[0].numLeafs; ++a)
        for (int b = 0; b < m_world.m_pZones[1].numLeafs; ++b)
            (m_world.Point2Point(Spot(0, a), Spot(1, b), 0) ? clear : blocked)++;
    EXPECT_GT(blocked, 0);
    EXPECT_GT(clear, 0);
    // Into solid space and out of the world.
    EXPECT_EQ(m_world.Point2Point(Spot(0), tVect3(-1000, -1000, -1000), 0), 0);
    cBspTree empty;
    EXPECT_EQ(empty.Point2Point(nullVect, xAxis, 0), 1);
}

TEST_F(cSoundZoneTest, TheGeneratedEnvironmentEntryNamesTheFirstRoomsPreset)
{
    ASSERT_EQ(m_world.m_nEnvSounds, 1);
    const tBspEnvSound& entry = m_world.m_pEnvSounds[0];
    const int32_t words[3] = {entry.word12, entry.word16, entry.word20};
    float at[3];
    memcpy(at, words, sizeof(at));
    EXPECT_EQ(m_world.GetZone(tVect3(at[0], at[1], at[2])), 0);
    cZoneManager* m = StartZones();
    m->SetBSP(&m_world);
    ASSERT_EQ(m->m_zones.GetSize(), 3);
    EXPECT_EQ(m_world.m_pEnvSounds[0].word0, 0);
    EXPECT_STREQ(m->m_zones[0]->m_szName, "Sounds\\Ambient\\wind.wav");
    EXPECT_EQ(m->m_zones[1]->m_szName, nullptr);
}

TEST_F(cSoundZoneTest, ListenersCrossingZonesApplyPresetsAndRunSounds)
{
    SetEntries({{1, "Hall", 0}, {0, "Drip", 0}, {1, "Alpha", 1}, {1, "Cave", 1}, {0, "Wind", 2}});
    cZoneManager* m = StartZones();
    m->SetBSP(&m_world);
    ASSERT_EQ(m->m_zones.GetSize(), 3);
    EXPECT_EQ(m_world.m_pEnvSounds[0].word0, 0);   // the entries' zones are filled in
    EXPECT_EQ(m_world.m_pEnvSounds[4].word0, 2);
    EXPECT_EQ(m->m_zones[0]->m_nEnvironment, 40 + 'H' - 'A');
    EXPECT_EQ(m->m_zones[1]->m_nEnvironment, 40 + 'C' - 'A');   // the later preset entry
    EXPECT_STREQ(m->m_zones[1]->m_szName, "Cave");
    EXPECT_EQ(m->m_zones[2]->m_nEnvironment, -1);
    ASSERT_EQ(m->m_zones[0]->m_sounds.GetSize(), 1);
    ASSERT_EQ(m->m_zones[1]->m_sounds.GetSize(), 1);   // "Alpha" is a sound entry that fails
    EXPECT_EQ(m->m_zones[1]->m_sounds[0].source, -1);
    const int drip = m->m_zones[0]->m_sounds[0].source;
    const int wind = m->m_zones[2]->m_sounds[0].source;
    ASSERT_GE(drip, 0);
    ASSERT_GE(wind, 0);
    EXPECT_EQ(m->IsPlaying(drip), 0);   // not started before a listener comes
    EXPECT_EQ(m->SourceOf(wind)->m_nZone, 2);

    // Two listeners, moved one by one (through the manager both would get
    // the null vector while two exist).
    const int h1 = m->NewListener();
    const int h2 = m->NewListener();
    cSoundEntity* l1 = m->m_source[h1];
    cSoundEntity* l2 = m->m_source[h2];
    cRecordingDriver::calls.clear();
    l1->Set(FLS_POSITION, Spot(0));
    l2->Set(FLS_POSITION, Spot(0, 1));
    m->Refresh3d(1);
    EXPECT_EQ(Calls("SetDF 7"), std::vector<std::string>{"SetDF 7 47"});
    EXPECT_EQ(m->m_zones[0]->m_nInside, 2);
    EXPECT_EQ(m->IsPlaying(drip), 1);
    char name[8] = "";
    EXPECT_EQ(m->Get(FLS_ZONENAME, name, int(sizeof(name))), 1);
    EXPECT_STREQ(name, "Hall");
    char tiny[3] = "xx";
    EXPECT_EQ(m->Get(FLS_ZONENAME, tiny, int(sizeof(tiny))), 1);
    EXPECT_STREQ(tiny, "Ha");   // bounded by the caller's size

    // Moving inside one leaf changes nothing; into another leaf of the same
    // zone only the leaf.
    const int leaf = l1->m_nLeaf;
    cRecordingDriver::calls.clear();
    l1->Set(FLS_POSITION, Spot(0) + tVect3(0.1f, 0, 0));
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_EQ(l1->m_nLeaf, leaf);
    l1->Set(FLS_POSITION, Spot(0, 2));
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_NE(l1->m_nLeaf, leaf);
    EXPECT_EQ(l1->m_nZone, 0);
    EXPECT_TRUE(Calls("SetDF 7").empty());

    // The first listener goes to the cave: its preset; the hall keeps
    // sounding for the second listener until it leaves as well.
    l1->Set(FLS_POSITION, Spot(1));
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_EQ(Calls("SetDF 7"), std::vector<std::string>{"SetDF 7 42"});
    EXPECT_EQ(m->IsPlaying(drip), 1);
    EXPECT_EQ(m->Get(FLS_ZONENAME, name, int(sizeof(name))), 1);
    EXPECT_STREQ(name, "Cave");
    l2->Set(FLS_POSITION, Spot(1, 1));
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_EQ(m->SourceOf(drip)->m_state.procedure, unsigned(SOURCE_PROC_NONE));
    EXPECT_EQ(m->IsPlaying(drip), 0);   // its stop procedure ran
    // A zone without a preset applies none; id 32 then answers 0.
    l1->Set(FLS_POSITION, Spot(2));
    cRecordingDriver::calls.clear();
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_TRUE(Calls("SetDF 7").empty());
    EXPECT_EQ(m->IsPlaying(wind), 1);
    EXPECT_EQ(m->Get(FLS_ZONENAME, name, int(sizeof(name))), 0);
    // The listener's own id 7 applies a zone's preset; outside the table: ignored.
    m->Set(h1, FLS_ENVIRONMENT, 0.0f);
    m->Set(h1, FLS_ENVIRONMENT, 9.0f);
    m->Set(h1, FLS_ENVIRONMENT, -1.0f);
    EXPECT_EQ(Calls("SetDF 7"), std::vector<std::string>{"SetDF 7 47"});

    // A deleted listener stays counted in its zone.
    m->DeleteListener(h1);
    EXPECT_EQ(m->m_zones[2]->m_nInside, 1);
    EXPECT_EQ(m->IsPlaying(wind), 1);

    // Environment parameters reach every zone source.
    m->SetEnvParam1(0.25f);
    float param = 0.0f;
    m->Get(wind, FLS_PARAM1, param);
    EXPECT_EQ(param, 0.25f);

    // Without a world nothing is left of the zones.
    const int windProto = m->m_zones[2]->m_sounds[0].prototype;
    m->SetBSP(nullptr);
    EXPECT_EQ(m->m_zones.GetSize(), 0);
    EXPECT_EQ(m->CheckLoaded(drip), 0);
    EXPECT_EQ(m->CheckLoaded(wind), 0);
    EXPECT_EQ(m->m_sound[windProto], nullptr);
    EXPECT_EQ(Calls("DeleteEnvironment").size(), 2u);
    m->DeleteListener(h2);
}

TEST_F(cSoundZoneTest, FailedEntriesAreLoggedInOrder)
{
    SetEntries({{0, "Missing", 0}});
    cZoneManager* m = StartZones();
    const size_t from = LogSize();
    m->SetBSP(&m_world);
    const std::string log = LogTextFrom(from);
    const char* const lines[] = {"Cannot load sound Missing\n", "Sound prototype has not been loaded",
                                 "Cannot create source of Missing\n", "Invalid source index - Set"};
    size_t at = 0;
    for (const char* line : lines)
    {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    EXPECT_EQ(m->m_zones[0]->m_sounds[0].source, -1);
}

// Occlusion compares the source's zone (kept from its position) with the
// listener's and tests the line between them; a change reaches the driver
// once, on the first 3D channel refreshed.
TEST_F(cSoundZoneTest, WallsBetweenSourceAndListenerSendOcclusion)
{
    cZoneManager* m = StartZones();
    m->SetBSP(&m_world);
    cSound* p = Prototype("Bird", 2);
    p->m_pSamples[0]->m_fOcclusion = 0.5f;
    p->m_pSamples[0]->m_fMaxDistance = p->m_pSamples[1]->m_fMaxDistance = 5000.0f;   // cells are 64 units
    p->BeginProcedure(0);
    p->AddTask(TASK_PLAY, 0);
    p->AddTask(TASK_PLAY, 1);
    p->EndProcedure();
    cRecordingDriver::lengths["w0.wav"] = 50.0f;
    cRecordingDriver::lengths["w1.wav"] = 50.0f;
    const int source = m->NewSource(m->AddSound(p));
    // A world but no first listener: no line to test, nothing to resend.
    m->Set(source, FLS_POSITION, Spot(0, 1));
    m->Play(source);
    m->Refresh3d(1);
    EXPECT_EQ(m->SourceOf(source)->m_bOcclusionChanged, 0);
    EXPECT_EQ(LastSet(0, 15), -12345.0f);
    const int listener = m->NewListener();
    m->Set(listener, FLS_POSITION, Spot(0));
    // Find a spot of room 1 behind the wall.
    tVect3 hidden;
    int found = 0;
    for (int k = 0; k < m_world.m_pZones[1].numLeafs && !found; ++k)
        if (!m_world.Point2Point(Spot(0), Spot(1, k), 0))
        {
            hidden = Spot(1, k);
            found = 1;
        }
    ASSERT_TRUE(found);
    m->Set(source, FLS_POSITION, Spot(0, 1));
    m->Play(source);
    size_t mark = cRecordingDriver::calls.size();
    m->Refresh3d(1);
    m->Refresh3d(1);   // listener in its zone now
    EXPECT_EQ(m->SourceOf(source)->m_nZone, 0);
    // Same zone, clear line: 15, 14, 13 all 0, once, on channel 0 only.
    EXPECT_EQ(SoundIds(0, mark), (std::vector<int>{21, 10, 27, 7, 20, 22, 26, 15, 14, 13, 27, 7, 20, 22, 26}));
    EXPECT_EQ(LastSet(0, 15), 0.0f);
    EXPECT_EQ(SoundIds(1, mark), (std::vector<int>{21, 10, 27, 7, 20, 22, 26, 27, 7, 20, 22, 26}));

    // Behind the wall in another zone: exclusion -500, obstruction -500,
    // occlusion -1000 x 0.5.
    m->Set(source, FLS_POSITION, hidden);
    EXPECT_EQ(m->SourceOf(source)->m_nZone, 1);
    mark = cRecordingDriver::calls.size();
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_EQ(SoundIds(0, mark), (std::vector<int>{27, 7, 20, 22, 26, 15, 14, 13}));
    EXPECT_EQ(LastSet(0, 15), -500.0f);
    EXPECT_EQ(LastSet(0, 14), -500.0f);
    EXPECT_EQ(LastSet(0, 13), -500.0f);
    // Still: nothing is resent.
    mark = cRecordingDriver::calls.size();
    Advance(0.1f);
    m->Refresh3d(0);
    EXPECT_EQ(SoundIds(0, mark), (std::vector<int>{27, 7, 20, 22, 26}));
    // Outside the world a source is in no zone.
    m->Set(source, FLS_POSITION, tVect3(-1000, -1000, -1000));
    EXPECT_EQ(m->SourceOf(source)->m_nZone, -1);
}

// The manager's own loader: a zone entry names a scripted sound, which
// plays when a listener enters the zone and stops when it leaves.
TEST_F(cSoundZoneTest, ScriptedZoneSoundPlaysWhenAListenerEnters)
{
    SetEntries({{0, "Drone", 1}});
    cSndManager* m = Start();
    static const char script[] = R"(
function Drone()
    BeginSound()
    BeginSample()
        WaveName("drone.wav")
        Loopable(ON)
        MaxDistance(40)
    EndSample()
    BeginPlayProcedure()
        Play(0)
    EndPlayProcedure()
    EndSound()
end)";
    cMemFile file;
    ASSERT_EQ(file.Open(script, int64_t(sizeof(script) - 1)), 1);
    ASSERT_EQ(m->LoadScript(&file, "Sounds\\Zone.lua", 0), 1);
    m->SetBSP(&m_world);
    EXPECT_EQ(Calls("NewSound drone.wav").size(), 1u);
    ASSERT_EQ(m->m_zones[1]->m_sounds.GetSize(), 1);
    const int drone = m->m_zones[1]->m_sounds[0].source;
    ASSERT_GE(drone, 0);
    EXPECT_STREQ(m->m_sound[m->m_zones[1]->m_sounds[0].prototype]->m_szName, "Drone");
    EXPECT_EQ(m->IsPlaying(drone), 0);

    const int listener = m->NewListener();
    m->Set(listener, FLS_POSITION, Spot(1));
    cRecordingDriver::calls.clear();
    Advance(0.1f);
    m->Refresh3d(1);
    EXPECT_EQ(m->IsPlaying(drone), 1);
    EXPECT_EQ(Calls("Play ").size(), 1u);

    m->Set(listener, FLS_POSITION, Spot(0));
    Advance(0.1f);
    m->Refresh3d(1);
    EXPECT_EQ(m->IsPlaying(drone), 0);
    m->DeleteListener(listener);
}
