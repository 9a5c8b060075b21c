// Reverb presets of the DirectSound driver: lookups and references, the
// morph between listener blocks, the global block, and the preset scripts
// read and written.
#include <cmath>
#include <random>

#include "ds_driver_support.h"

namespace {
// Tests that build presets in code change a few fields of this default block, so the other values
// stay within what CheckReverbBlock accepts.
EAXLISTENERPROPERTIES Block()
{
    return cSndDrvDS::DefaultListenerBlock();
}

// Cave carries the plain cases. Hall carries the odd ones: no Type call, a key in the wrong case,
// a modulation time that gets clamped and a key without a value. The mutation test starts from the
// same text, so edits here affect it as well as PresetScripts.
const char kPresets[] = R"(-- two rooms
SOUND_ENVIRONMENTREVERB = 1
function Cave()
    Type(SOUND_ENVIRONMENTREVERB)
    Set("flDecayTime", "4.0")
    Set("lRoom", "0")
    Set("flEnvironmentDiffusion", "1.0")
    Set("ulFlags", "31")
    Set("vReverbPan", "1.0, 0.5, 0")
end
function Hall()
    Set("flDecayTime", "2.5")
    Set("FLDECAYTIME", "9")
    Set("flModulationTime", "0.25")
    Set("flModulationDepth", "0.9")
    Set("lReverb")
end
)";
}   // namespace

TEST_F(cDSDriverTest, PresetsByNameAndReferences)
{
    Make();
    EAXLISTENERPROPERTIES b = Block();
    b.flDecayTime = 3.0f;
    const int cave = d->LoadEnvironment("Cave", &b);
    ASSERT_EQ(cave, 0);
    EXPECT_EQ(d->LoadEnvironment("CAVE"), cave);
    // Names match in any case, and a load that finds its preset takes a reference, with a block or
    // without. Cave, CAVE and cave make three, so the third delete below empties the slot.
    EXPECT_EQ(d->m_presets[cave]->m_nRefs, 2);
    b.flDecayTime = 5.0f;
    EXPECT_EQ(d->LoadEnvironment("cave", &b), cave);   // found: its block is replaced
    EXPECT_EQ(d->m_presets[cave]->m_block.flDecayTime, 5.0f);
    EXPECT_EQ(d->LoadEnvironment("Hall"), -1);
    d->DeleteEnvironment(cave);
    d->DeleteEnvironment(cave);
    EXPECT_NE(d->m_presets[cave], nullptr);
    d->DeleteEnvironment(cave);
    EXPECT_EQ(d->m_presets[cave], nullptr);
    d->DeleteEnvironment(-1);

    for (int i = 0; i < cSndDrvDS::MAX_PRESETS; ++i)
        ASSERT_EQ(d->LoadEnvironment(("P" + std::to_string(i)).c_str(), &b), i);
    const size_t from = LogSize();
    EXPECT_EQ(d->LoadEnvironment("OneMore", &b), -1);
    EXPECT_NE(LogTextFrom(from).find("TOO MANY ENV TYPES"), std::string::npos);
}

TEST_F(cDSDriverTest, MorphBetweenBlocks)
{
    EAXLISTENERPROPERTIES s = Block(), f = Block(), r = {};
    // The ends are picked so that the midpoint shows how a field is mixed. Decay time goes by
    // logarithms: halfway from 1 to 4 is sqrt(1 * 4) = 2, where a linear mix would give 2.5. Room
    // level is linear: -1000 and 0 give -500.
    s.flDecayTime = 1.0f;
    f.flDecayTime = 4.0f;
    s.lRoom = -1000;
    f.lRoom = 0;
    s.flEnvironmentDiffusion = 0.2f;
    f.flEnvironmentDiffusion = 1.0f;
    s.ulFlags = 0x3F;
    f.ulFlags = 0x1F;
    // Zero has no logarithm, so the delays are offset by 0.0001 before the mix. Halfway from 0 to
    // 0.3 becomes sqrt(0.0001 * 0.3001), about 0.0055.
    s.flReflectionsDelay = 0.0f;
    f.flReflectionsDelay = 0.3f;
    // A pan of length 3 is brought down to 1 before mixing: the midpoint is 0.5, not 1.5.
    s.vReflectionsPan = EAXVECTOR{3.0f, 0.0f, 0.0f};
    f.vReflectionsPan = EAXVECTOR{0.0f, 0.0f, 0.0f};
    ASSERT_EQ(cSndDrvDS::MorphReverbBlocks(s, f, 0.5f, r, 1), 1);
    EXPECT_NEAR(r.flDecayTime, 2.0f, 1e-5f);
    EXPECT_EQ(r.lRoom, -500);
    EXPECT_NEAR(r.flEnvironmentDiffusion, 0.6f, 1e-6f);
    // A mixed block gets environment 26 instead of the number of either end. The flags become
    // 0x1F, the bits set at both ends.
    EXPECT_EQ(r.ulEnvironment, 26u);
    EXPECT_EQ(r.ulFlags, 0x1Fu);
    EXPECT_NEAR(r.flReflectionsDelay, std::exp(0.5 * std::log(0.0001) + 0.5 * std::log(0.3001)), 1e-6);
    EXPECT_NEAR(r.vReflectionsPan.x, 0.5f, 1e-6f);
    EXPECT_EQ(r.flHFReference, 5000.0f);   // equal ends stay
    // A position past 1 gives the finish block byte for byte and a NaN gives the start block, so
    // neither leaves a half-mixed result.
    EXPECT_EQ(cSndDrvDS::MorphReverbBlocks(s, f, 2.0f, r, 1), 1);
    EXPECT_EQ(memcmp(&r, &f, sizeof(r)), 0);
    EXPECT_EQ(cSndDrvDS::MorphReverbBlocks(s, f, std::nanf(""), r, 1), 1);
    EXPECT_EQ(memcmp(&r, &s, sizeof(r)), 0);
    EAXLISTENERPROPERTIES bad = f;
    bad.flDecayTime = 30.0f;
    r = s;
    EXPECT_EQ(cSndDrvDS::MorphReverbBlocks(s, bad, 0.5f, r, 1), 0);
    EXPECT_EQ(cSndDrvDS::CheckReverbBlock(bad), 0);
    EXPECT_EQ(cSndDrvDS::CheckReverbBlock(Block()), 1);

    // Through the driver: one second of driver clock from the current block.
    Make();
    d->UseExtensions(1, 1);
    const int hall = d->LoadEnvironment("Hall", &f);
    const EAXLISTENERPROPERTIES start = d->m_listenerBlock;
    dssim::ClearCallLog();
    EXPECT_EQ(d->SetDF(FLS_ENVIRONMENT, float(hall)), 1);
    EXPECT_EQ(d->m_nEnvironment, hall);
    EXPECT_EQ(d->m_bMorphing, 1);
    // Half a second is position 0.5 of the one-second morph, so the driver must hold the same
    // bytes as a direct call. The second half ends exactly on f and clears m_bMorphing.
    d->RefreshSound(0.5f);
    EAXLISTENERPROPERTIES half = {};
    cSndDrvDS::MorphReverbBlocks(start, f, 0.5f, half, 1);
    EXPECT_EQ(memcmp(&d->m_listenerBlock, &half, sizeof(half)), 0);
    d->RefreshSound(0.5f);
    EXPECT_EQ(memcmp(&d->m_listenerBlock, &f, sizeof(f)), 0);
    EXPECT_EQ(d->m_bMorphing, 0);
    EXPECT_GE(CountLines("Set(EAX30_Listener, 1"), 2);

    // Without morphing the preset goes to the device at once; a handle
    // that names no preset is only recorded.
    d->UseExtensions(1, 0);
    dssim::ClearCallLog();
    // Hall is already the current environment, yet setting it sends its block again. Handle 77
    // then changes m_nEnvironment while the count of sends stays at 1.
    d->SetDF(FLS_ENVIRONMENT, float(hall));
    EXPECT_EQ(d->m_bMorphing, 0);
    EXPECT_EQ(CountLines("Set(EAX30_Listener, 1"), 1);
    d->SetDF(FLS_ENVIRONMENT, 77.0f);
    EXPECT_EQ(d->m_nEnvironment, 77);
    EXPECT_EQ(CountLines("Set(EAX30_Listener, 1"), 1);
}

TEST_F(cDSDriverTest, GlobalListenerBlock)
{
    Make();
    EAXLISTENERPROPERTIES b = Block();
    dssim::ClearCallLog();
    EXPECT_EQ(d->Set3(FLS_LISTENERBLOCK, &b, 112), 1);   // no EAX in use: nothing sent
    EXPECT_EQ(d->Get3(FLS_LISTENERBLOCK, &b, 112), 0);
    d->UseExtensions(1, 0);
    EXPECT_EQ(d->Set3(FLS_LISTENERBLOCK, &b, 112), 1);   // no current environment
    EXPECT_EQ(CountLines("Set(EAX30_Listener, 1"), 0);
    const int cave = d->LoadEnvironment("Cave", &b);
    d->SetDF(FLS_ENVIRONMENT, float(cave));
    b.lRoom = -2500;
    // With Cave current, the block reaches the device and what the device holds goes back into
    // Cave's preset, so the preset itself is changed.
    EXPECT_EQ(d->Set3(FLS_LISTENERBLOCK, &b, 112), 1);
    EXPECT_EQ(d->m_presets[cave]->m_block.lRoom, -2500);   // read back from the device
    EAXLISTENERPROPERTIES back = {};
    EXPECT_EQ(d->Get3(FLS_LISTENERBLOCK, &back, 112), 1);
    EXPECT_EQ(back.lRoom, -2500);
    EXPECT_EQ(d->Get3(FLS_LISTENERBLOCK, &back, 100), 0);
    EXPECT_EQ(d->Set3(FLS_POSITION, &back, 112), 0);
    EXPECT_EQ(d->SetDF(FLS_ENVSIZE, 12.0f), 1);
}

TEST_F(cDSDriverTest, PresetScripts)
{
    Make();
    Write("Env/rooms.lua", kPresets);
    // The file was written as Env/rooms.lua: the lookup has to accept a backslash and a different
    // case.
    EXPECT_EQ(d->LoadEnvironmentScript("Env\\Rooms.lua"), 1);
    const int cave = d->LoadEnvironment("Cave");
    const int hall = d->LoadEnvironment("Hall");
    ASSERT_EQ(cave, 0);
    ASSERT_EQ(hall, 1);
    // These are references into the driver's presets. They show the values after a reload too, but
    // end with the driver, hence the copies taken before sdelete.
    const EAXLISTENERPROPERTIES& c = d->m_presets[cave]->m_block;
    const EAXLISTENERPROPERTIES& h = d->m_presets[hall]->m_block;
    EXPECT_EQ(c.flDecayTime, 4.0f);
    EXPECT_EQ(c.ulFlags, 31u);
    EXPECT_EQ(c.vReverbPan.y, 0.5f);   // commas count as blanks
    EXPECT_EQ(c.flModulationTime, 1.0f);   // clamped even though never set
    EXPECT_EQ(c.flModulationDepth, 0.3f);
    EXPECT_EQ(h.flDecayTime, 2.5f);   // keys are exact
    EXPECT_EQ(h.flModulationTime, 1.0f);
    EXPECT_EQ(h.flModulationDepth, 0.9f);
    EXPECT_EQ(h.lReverb, 200);   // a value missing sets nothing

    // Loading it again defines the presets again in place.
    EXPECT_EQ(d->LoadEnvironmentScript("env/rooms.lua"), 1);
    EXPECT_EQ(d->m_presets[2], nullptr);
    // One reference came from the script and one from the lookup by name; running the script again
    // adds none.
    EXPECT_EQ(d->m_presets[cave]->m_nRefs, 2);

    // Saved and read back into a fresh driver: the same presets.
    const std::string path = m_dir + "/saved.lua";
    EXPECT_EQ(d->SaveEnvironmentScript(path.c_str()), 1);
    const std::string saved = ReadWholeFile(path);
    EXPECT_EQ(saved.find("SOUND_ENVIRONMENTSOUND = 0;\nSOUND_ENVIRONMENTREVERB = 1;\nSOUND_OTHER = 2;\n\nfunction Cave()\n"
                         "Type(SOUND_ENVIRONMENTREVERB);\n\tSet(\"ulEnvironment\", \"0\");\n\tSet(\"ulFlags\", \"31\");\n"
                         "\tSet(\"flEnvironmentSize\", \"7.500000\");\n"),
              saved.find('\n') + 1);
    EXPECT_EQ(CountOf(saved, "\tSet("), 48);
    EXPECT_NE(saved.find("\tSet(\"vReverbPan\", \"1.000000 0.500000 0.000000\");\nend\n"), std::string::npos);
    EXPECT_EQ(d->SaveEnvironmentScript((m_dir + "/no/such/dir/x.lua").c_str()), 0);
    const EAXLISTENERPROPERTIES caveBlock = c, hallBlock = h;
    sdelete(d);
    d = nullptr;
    Make();
    EXPECT_EQ(d->LoadEnvironmentScript("saved.lua"), 1);
    ASSERT_NE(d->m_presets[0], nullptr);
    ASSERT_NE(d->m_presets[1], nullptr);
    // The bytes can match because the values used survive six decimals. One like 0.0000004 would
    // be saved as 0.000000 and come back different.
    EXPECT_EQ(memcmp(&d->m_presets[0]->m_block, &caveBlock, sizeof(caveBlock)), 0);
    EXPECT_EQ(memcmp(&d->m_presets[1]->m_block, &hallBlock, sizeof(hallBlock)), 0);
}

TEST_F(cDSDriverTest, BrokenPresetScripts)
{
    struct tCase
    {
        const char* name;
        std::string text;
        int result;
        int presets;
        const char* log;
    };
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "function P" + std::to_string(i) + "() Set(\"lRoom\", \"-" + std::to_string(i) + "\") end\n";
    // A result of 1 does not promise a preset: the syntax error yields 1 with none. 0 stands for a
    // function that failed, with the presets finished before it kept, and -1 for a full table,
    // which keeps its 256.
    const tCase cases[] = {
        {"syntax error", "function A( Set(\"lRoom\", \"1\") end", 1, 0, ""},
        {"a preset function that fails", "function A() Set('lRoom', '-1') end\nfunction B() nothing() end\n", 0, 1,
         "Error in bad.lua"},
        {"function in a comment", "-- this function sets rooms\nfunction A() end\n", 0, 0, "Error in bad.lua"},
        {"unknown keys and values that do not parse",
         "function A() Set('lRoomX', '5') Set('lRoom', 'loud') Set('flDecayTime', '') Set(1) end\n", 1, 1, ""},
        {"a key and a value too long",
         "function A() Set('" + std::string(200, 'k') + "', '" + std::string(300, '7') + "') end\n", 1, 1, ""},
        {"300 presets", many, -1, 256, ""},
        {"Set at the top level", "Set('lRoom', '-5')\nfunction A() end\n", 1, 1, ""},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Make();
        Write("bad.lua", c.text);
        const size_t from = LogSize();
        EXPECT_EQ(d->LoadEnvironmentScript("bad.lua"), c.result);
        int presets = 0;
        for (int i = 0; i < d->m_presets.GetSize(); ++i)
            presets += d->m_presets[i] != nullptr;
        EXPECT_EQ(presets, c.presets);
        EXPECT_NE(LogTextFrom(from).find(c.log), std::string::npos);
        if (presets == 1 && d->m_presets[0])
        {
            // In the failing case A ran a valid Set before B broke. In the others the bad keys and
            // values, or the Set outside a function, leave the default of -1000. The case is
            // picked by its name, so rename it in both places.
            EXPECT_EQ(d->m_presets[0]->m_block.lRoom, std::string(c.name) == "a preset function that fails" ? -1 : -1000);
        }
        // If this stayed set after a failure, a later Set at the top level could write into an old
        // preset.
        EXPECT_EQ(d->m_nDefiningPreset, -1);
        sdelete(d);
        d = nullptr;
    }
    Make();
    const size_t from = LogSize();
    EXPECT_EQ(d->LoadEnvironmentScript("missing.lua"), 0);
    EXPECT_NE(LogTextFrom(from).find("File 'missing.lua' has not been found"), std::string::npos);
}

TEST_F(cDSDriverTest, MutatedPresetScriptsLoadOrFailCleanly)
{
    Make();
    // The seed is fixed and the generator's sequence is set by the standard, so a failing i can be
    // repeated.
    std::mt19937 rng(104);
    for (int i = 0; i < 200; ++i)
    {
        std::string text = kPresets;
        for (int e = 1 + int(rng() % 3); e > 0; --e)
        {
            // At most three edits, each erasing up to eight characters, leave most of the text, so
            // the size is never zero here.
            const size_t at = rng() % text.size();
            switch (rng() % 3)
            {
            case 0: text[at] = char(32 + rng() % 95); break;
            case 1: text.erase(at, 1 + rng() % 8); break;
            default: text.insert(at, 1, "(),\"\n"[rng() % 5]); break;
            }
        }
        const std::string name = "m" + std::to_string(i) + ".lua";
        Write(name, text);
        const int result = d->LoadEnvironmentScript(name.c_str());
        EXPECT_TRUE(result == 1 || result == 0 || result == -1) << i;
        EXPECT_EQ(d->m_nDefiningPreset, -1) << i;
        // Every preset kept has its name and a single reference per load.
        for (int p = 0; p < d->m_presets.GetSize(); ++p)
            if (d->m_presets[p])
            {
                EXPECT_NE(d->m_presets[p]->m_szName, nullptr);
                EXPECT_EQ(d->m_presets[p]->m_nRefs, 1);
            }
    }
}
