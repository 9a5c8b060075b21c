// The DirectSound driver's start-up on simulated devices, its result names
// and its waves: names, references, memory, the precache batch and broken
// files written by the tests' own WAVE writer.
#include <random>

#include "ds_driver_support.h"
#include "platform/mixer.h"
#include "sound/snd_mixer.h"

// Each case builds a driver on another simulated device, compares what the start-up found, and
// deletes the driver within the same turn. A case may also make one named call fail, so that both
// the fallbacks (EAX dropped, software channels) and the refused starts are covered.
TEST_F(cDSDriverTest, StartUpFollowsTheDevice)
{
    struct tCase
    {
        const char* name;
        dssim::tDeviceConfig device;
        const char* fail;   // a call made to fail once, or null
        // Expected result of Init, then ChannelCount(), m_bHardware and HasExtensions(). They are
        // checked after a refused start too.
        int init, channels, hardware, eax;
        const char* log;   // a line the start-up writes
    };
    // Unlike Device(40, false), which has no EAX class at all, this device has the class but
    // refuses the property. Both must end with 16 channels and no extensions.
    dssim::tDeviceConfig noEaxSupport = Device(40);
    noEaxSupport.eaxSupport = false;
    dssim::tDeviceConfig none = Device(40);
    none.directSound = false;
    // The channel count depends on the free hardware channels and on EAX: 40 free give 24 with EAX
    // and 16 without, while 10 free give just those 10. With none free the driver still starts,
    // with 16 channels and m_bHardware 0. A refused start leaves 32.
    const tCase cases[] = {
        {"40 free, EAX", Device(40), nullptr, 1, 24, 1, 1, "Successfully initialized Direct Sound with EAX support"},
        {"40 free, no EAX class", Device(40, false), nullptr, 1, 16, 1, 0, "Num of hardware channels (reported): 40"},
        {"10 free, EAX", Device(10), nullptr, 1, 10, 1, 1, "Num of hardware channels (reported): 10"},
        {"none free", Device(0), nullptr, 1, 16, 0, 1, "Num of hardware channels (reported): 0"},
        {"EAX refused", noEaxSupport, nullptr, 1, 16, 1, 0, "Cannot set a EAX property. Ignoring EAX properties"},
        {"EAX class fails, standard one starts", Device(40), "Initialize", 1, 16, 1, 0, "Num of hardware"},
        {"no DirectSound", none, nullptr, 0, 32, 0, 0, "Could not initialize Direct Sound: dsound.dll exists ?"},
        {"cooperative level refused", Device(40), "SetCooperativeLevel", 0, 32, 0, 1,
         "Could not set the cooperative level"},
        {"EAX probe buffer refused", Device(40), "CreateSoundBuffer", 1, 16, 1, 0,
         "Could not create a sound buffer - DSERR_OUTOFMEMORY"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The log grows over all the cases, so each one searches only what was written after this
        // mark. Otherwise a line from an earlier start-up could satisfy a later case.
        const size_t from = LogSize();
        dssim::ResetConfig();
        dssim::SetBackend("record");
        // The probe buffer is the first buffer after the primary one.
        if (c.fail)
            dssim::FailCall(c.fail, std::string(c.fail) == "CreateSoundBuffer" ? 2 : 1,
                            std::string(c.fail) == "CreateSoundBuffer" ? DSERR_OUTOFMEMORY : DSERR_NODRIVER);
        // Neither 0 nor 1, so a Make that never stored a result would fail the check below.
        int init = -1;
        Make(c.device, &init);
        EXPECT_EQ(init, c.init);
        EXPECT_EQ(d->ChannelCount(), c.channels);
        EXPECT_EQ(d->m_bHardware, c.hardware);
        EXPECT_EQ(d->HasExtensions(), c.eax);
        EXPECT_NE(LogTextFrom(from).find(c.log), std::string::npos) << LogTextFrom(from);
        if (init)
        {
            EXPECT_EQ(d->Init(nullptr), 0);   // a second start is refused
        }
        // The driver has to go before the next turn makes another. A start that was refused must
        // clean up as fully as a good one: the global pointer is null and the console entry is
        // gone in both cases.
        sdelete(d);
        d = nullptr;
        EXPECT_EQ(g_pSndDrvDS, nullptr);
        EXPECT_EQ(console->FindSlot("snd_apiReport"), nullptr);
    }
}

TEST_F(cDSDriverTest, ConsoleEntriesAndExtensions)
{
    Make();
    for (const char* name :
         {"snd_memory", "snd_playingchannels", "snd_apiReport", "snd_debug_playing", "snd_debug_playing_refresh"})
        EXPECT_NE(console->FindSlot(name), nullptr) << name;
    // The device offers EAX, but it is not in use until UseExtensions is called. A first argument
    // of 0 does not keep it off.
    EXPECT_EQ(d->m_bEaxInUse, 0);
    const size_t from = LogSize();
    d->UseExtensions(0, 1);
    EXPECT_EQ(d->m_bEaxInUse, 1);
    EXPECT_EQ(d->m_bEnvMorphing, 1);
    EXPECT_NE(LogTextFrom(from).find("Using EAX"), std::string::npos);
    // The codec search found the ADPCM codec of the compression manager.
    EXPECT_NE(d->m_hCodec, nullptr);
}

TEST_F(cDSDriverTest, ErrorNames)
{
    // Never initialised: looking up a result name needs no device.
    cSndDrvDS drv;
    const struct
    {
        // Unsigned, because a failure code such as 0x88780078 does not fit a signed 32-bit
        // literal. 0x88780079 lies one above DSERR_NODRIVER and shows that a code must match
        // exactly to get a name.
        uint32_t code;
        const char* name;
    } cases[] = {
        {0x88780078, "DSERR_NODRIVER"},   {0x00000000, "DS_OK"},
        {0x0878000A, "DS_NO_VIRTUALIZATION"}, {0x8007000E, "DSERR_OUTOFMEMORY"},
        {0x88781161, "DSERR_OBJECTNOTFOUND"}, {0x80004005, "DSERR_GENERIC"},
        {0x88780079, "Unknown DS Error"}, {0xFFFFFFFF, "Unknown DS Error"},
    };
    // The cast through int32_t turns a code with its top bit set into the negative value that a
    // failed HRESULT has.
    for (const auto& c : cases)
        EXPECT_STREQ(drv.GetErrorString(HRESULT(int32_t(c.code))), c.name) << std::hex << c.code;
}

TEST_F(cDSDriverTest, WavesAreSharedByNameAndCounted)
{
    // Letter case and the kind of slash do not matter, but the whole name does: "Door.wavx" only
    // begins like "Door.wav" and is another wave.
    const struct
    {
        const char* a;
        const char* b;
        int same;
    } names[] = {
        {"Sounds\\Door.wav", "sounds/DOOR.WAV", 1},
        {"Sounds\\Door.wav", "Sounds\\Door.wavx", 0},
        {"a/b", "A\\B", 1},
        {"door.wav", "dour.wav", 0},
        {"", "", 1},
    };
    for (const auto& n : names)
        EXPECT_EQ(SameWaveName(n.a, n.b), n.same) << n.a << " " << n.b;

    Make();
    Write("Sounds/Door.wav", wav::Pcm(44100, 11025));   // 22050 bytes a second
    Write("Sounds/Doors.wav", wav::Pcm(100));
    // 44100 bytes at 22050 bytes a second make 2 seconds. With 1 as its second argument the call
    // also keeps the wave loaded and holds a reference to it, which is why the LoadWave below
    // brings the count to 2.
    EXPECT_FLOAT_EQ(d->GetSampleLength("Sounds\\Door.wav", 1), 2.0f);
    const int door = d->LoadWave("sounds/DOOR.WAV");
    ASSERT_GE(door, 0);
    EXPECT_EQ(Refs(door), 2);
    const int doors = d->LoadWave("Sounds/Doors.wav");
    EXPECT_NE(doors, door);
    EXPECT_EQ(Refs(doors), 1);
    // Memory counts the data of a wave once, however many references it has: 44100 for the door,
    // not 88200.
    EXPECT_EQ(Memory(), 44100 + 100);
    EXPECT_EQ(d->LoadWave("Sounds\\Missing.wav"), -1);
    EXPECT_NE(LogText().find("File 'Sounds\\Missing.wav' not found or invalid"), std::string::npos);
    EXPECT_NE(LogText().find("File Sounds\\Missing.wav not found"), std::string::npos);
    EXPECT_FLOAT_EQ(d->GetSampleLength("nothing.wav", 0), 0.0f);

    // Release by name follows the same matching as loading. The first call undoes one of the two
    // references, the second frees the wave and leaves its slot null.
    d->ReleaseSample("SOUNDS/door.WAV");
    EXPECT_EQ(Refs(door), 1);
    d->ReleaseSample("Sounds/Door.wav");
    EXPECT_EQ(d->m_waves[door], nullptr);
    d->ReleaseSample("Sounds/Door.wav");   // none left: nothing happens
    d->WaveRelease(doors);
    EXPECT_EQ(Memory(), 0);
    // Both -1, which a failed LoadWave returns, and an index past the slots must be ignored.
    d->WaveRelease(-1);
    d->WaveRelease(65535);
}

TEST_F(cDSDriverTest, MemoryLimitOnlyWarns)
{
    Make();
    // The limit is 1000 bytes and the wave below has 2000. It is loaded and counted all the same,
    // and only a log line tells of the excess.
    EXPECT_EQ(d->SetDF(FLS_MEMORY, 1000.0f), 1);
    Write("big.wav", wav::Pcm(2000));
    const size_t from = LogSize();
    const int w = d->LoadWave("big.wav");
    ASSERT_GE(w, 0);
    EXPECT_NE(LogTextFrom(from).find("You use too much sound memory"), std::string::npos);
    EXPECT_EQ(Memory(), 2000);
    d->WaveRelease(w);
    EXPECT_EQ(Memory(), 0);
}

// Follows three waves through a batch: one loaded before it, one loaded in it but not used, and
// one that a sound takes up in the meantime. What remains afterwards depends on the references
// each has gathered.
TEST_F(cDSDriverTest, PrecacheBatch)
{
    Make();
    Write("old.wav", wav::Pcm(100));
    Write("new.wav", wav::Pcm(200));
    Write("used.wav", wav::Pcm(300));
    const int old = d->LoadWave("old.wav");
    // Starting a batch takes a reference to a wave that is already loaded, so old.wav goes from 1
    // to 2.
    d->BeginPrecache();
    EXPECT_EQ(Refs(old), 2);
    // A sample can be precached from a file that is already open. The caller keeps ownership of
    // that file and closes it; the other two samples are found by name, with a null file.
    cFile* f = fileManager->Open("new.wav", FILE_MODE_DEFAULT);
    d->PrecacheSample("new.wav", f);
    cFileManager::Close(f);
    d->PrecacheSample("old.wav", nullptr);
    d->PrecacheSample("used.wav", nullptr);
    const int sound = d->NewSound("used.wav", 120, 0, 0);
    ASSERT_GE(sound, 0);
    // The batch holds one reference to new.wav and this load adds a second. The release takes it
    // back to 1, so EndPrecache drops the last one and the wave goes.
    const int fresh = d->LoadWave("new.wav");
    EXPECT_EQ(Refs(fresh), 2);
    d->WaveRelease(fresh);
    d->EndPrecache();
    EXPECT_EQ(d->m_waves[fresh], nullptr);   // loaded and not used inside the batch
    EXPECT_EQ(Refs(old), 2);                  // its own and the one precaching added
    // The batch has let go of used.wav, and the reference left is the one of the sound made from
    // it.
    EXPECT_EQ(Refs(d->m_sounds[sound]->m_nWave), 1);
    EXPECT_EQ(Memory(), 100 + 300);
}

// Every file is loaded in two ways, by name and from an open file, because the two do not accept
// the same files: data before fmt loads only from the open file.
TEST_F(cDSDriverTest, BrokenWaveFiles)
{
    using namespace wav;
    const std::string fmt = Chunk("fmt ", Fmt());
    const std::string data = Chunk("data", Sine(100));
    struct tCase
    {
        const char* name;
        std::string bytes;
        int byName;      // loads by name
        int fromFile;    // loads from the open file
        int unknownLogged;   // "Unknown chunk" lines of a load by name
    };
    // A size of 2^31 is negative as a signed 32-bit number, so a careless skip would move
    // backwards. An average rate of 0 would make the length, bytes divided by rate, meaningless.
    // An odd chunk is accepted both with its pad byte and without it. By name, a LIST ahead of the
    // data is logged twice when the file loads and once when no data follows; a LIST after the
    // data is not logged at all.
    const tCase cases[] = {
        {"plain", Pcm(100), 1, 1, 0},
        {"no RIFF", Riff(fmt + data, "RIFX"), 0, 0, 0},
        {"no WAVE", Riff(fmt + data, "RIFF", "WAVX"), 0, 0, 0},
        {"header cut short", std::string("RIFF\x10\0\0", 7), 0, 0, 0},
        {"fmt of 14 bytes", Riff(Chunk("fmt ", Fmt().substr(0, 14)) + data), 0, 0, 0},
        {"average rate 0", Riff(Chunk("fmt ", Fmt(22050, 1, 0)) + data), 0, 0, 0},
        {"fmt of 18 bytes", Riff(Chunk("fmt ", Fmt(22050, 1, -1, true)) + data), 1, 1, 0},
        {"chunk size 2^31", Riff(fmt + ChunkSized("junk", 0x80000000u, "abcd") + data), 0, 0, 1},
        {"fmt size past the end", Riff(ChunkSized("fmt ", 4000, Fmt()) + data), 0, 0, 0},
        {"data size past the end", Riff(fmt + ChunkSized("data", 1000, Sine(100))), 0, 0, 0},
        {"no data", Riff(fmt + Chunk("LIST", "INFOabcd")), 0, 0, 1},
        {"LIST between fmt and data", Riff(fmt + Chunk("LIST", "INFOabcd") + data), 1, 1, 2},
        {"odd chunk with its pad", Riff(fmt + Chunk("LIST", "abc") + data), 1, 1, 2},
        {"odd chunk without a pad", Riff(fmt + Chunk("LIST", "abc", false) + data), 1, 1, 2},
        {"odd data then a chunk", Riff(fmt + Chunk("data", Sine(101)) + Chunk("LIST", "INFO")), 1, 1, 0},
        {"data before fmt", Riff(data + fmt), 0, 1, 0},
        {"data and no fmt", Riff(data), 0, 0, 0},
        {"empty data", Riff(fmt + Chunk("data", "")), 0, 0, 0},
    };
    Make();
    int n = 0;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Waves are shared by name, so each case gets a name of its own and cannot meet the wave
        // of another.
        const std::string name = "broken" + std::to_string(++n) + ".wav";
        Write(name, c.bytes);
        size_t from = LogSize();
        const int byName = d->LoadWave(name.c_str());
        EXPECT_EQ(byName >= 0, c.byName != 0);
        const std::string log = LogTextFrom(from);
        EXPECT_EQ(CountOf(log, "Sound: Unknown chunk in wave"), c.unknownLogged) << log;
        if (!c.byName)
        {
            EXPECT_NE(log.find("File '" + name + "' not found or invalid"), std::string::npos);
        }
        if (byName >= 0)
        {
            // rfind with position 0 tests for a prefix. The case that begins with "odd data" has
            // 101 bytes, and the pad byte after them must not be counted.
            EXPECT_EQ(d->m_waves[byName]->m_nBytes, std::string(c.name).rfind("odd data", 0) == 0 ? 101 : 100);
            EXPECT_GE(d->m_waves[byName]->m_pFormat->nAvgBytesPerSec, 1u);
            d->WaveRelease(byName);
        }
        // A new mark, so that the lines of the load by name are not counted again. The load from
        // an open file passes over unknown chunks without logging them.
        from = LogSize();
        const int fromFile = LoadFromFile(name.c_str());
        EXPECT_EQ(fromFile >= 0, c.fromFile != 0);
        EXPECT_EQ(CountOf(LogTextFrom(from), "Sound: Unknown chunk in wave"), 0);
        if (fromFile >= 0)
        {
            EXPECT_EQ(d->m_waves[fromFile]->m_nBytes, std::string(c.name).rfind("odd data", 0) == 0 ? 101 : 100);
            d->WaveRelease(fromFile);
        }
        // A refused file must leave no bytes counted, just as a released wave must not.
        EXPECT_EQ(Memory(), 0);
    }
}

// A format block is kept only when what it says follows it (cbSize, and an
// MS-ADPCM table's pairs) lies in its chunk: the compression manager reads
// that far. PCM has nothing after it, whatever its cbSize says.
TEST_F(cDSDriverTest, FormatsClaimingMoreThanTheirChunkAreRefused)
{
    using namespace wav;
    const std::string data = Chunk("data", Sine(100));
    struct tCase
    {
        const char* name;
        std::string fmt;
        const char* error;   // the line logged, null when it loads
    };
    // A format that reads what follows its record (extensible).
    const std::string cbSize2 = U16(0xFFFE) + Fmt().substr(2) + U16(2);
    // The record takes 18 bytes and cbSize counts what follows, so 49 bytes hold 31 of the 32
    // claimed. An MS-ADPCM table starts after 4 of those bytes, with 4 bytes a pair. At 46 bytes,
    // 28 follow, which agrees with cbSize, but (28 - 4) / 4 leaves room for 6 pairs, not 7. The
    // count sits at offset 20, where the last case writes 65535 over it. More room than claimed is
    // accepted.
    const tCase cases[] = {
        {"18 bytes, cbSize 0", Fmt(22050, 1, -1, true), nullptr},
        {"17 bytes: no whole cbSize", Fmt().append(1, '\x07'), nullptr},
        {"PCM, 18 bytes, junk in cbSize", Fmt().append(U16(0x2222)), nullptr},
        {"18 bytes, cbSize 2", cbSize2, "a wave format claims 2 bytes after it, its chunk holds 0"},
        {"20 bytes, cbSize 2", cbSize2 + "ab", nullptr},
        {"22 bytes, cbSize 2", cbSize2 + "abcd", nullptr},
        {"MS-ADPCM whole", AdpcmFmt(), nullptr},
        {"MS-ADPCM a byte short", AdpcmFmt().substr(0, 49),
         "a wave format claims 32 bytes after it, its chunk holds 31"},
        {"MS-ADPCM 7 pairs in the room of 6", AdpcmFmt(28).substr(0, 46),
         "an MS-ADPCM wave format claims 7 coefficient pairs, its chunk holds 6"},
        {"MS-ADPCM 65535 pairs", AdpcmFmt(32, 7).replace(20, 2, U16(0xFFFF)),
         "claims 65535 coefficient pairs, its chunk holds 7"},
    };
    Make();
    int n = 0;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(++n) + ".wav";
        Write(name, Riff(Chunk("fmt ", c.fmt) + data));
        const size_t from = LogSize();
        const int byName = d->LoadWave(name.c_str());
        const int fromFile = LoadFromFile(name.c_str());
        EXPECT_EQ(byName >= 0, !c.error);
        EXPECT_EQ(fromFile >= 0, !c.error);
        if (c.error)
        {
            // Twice, since the load by name and the load from the open file each refuse the format
            // and log it.
            EXPECT_EQ(CountOf(LogTextFrom(from), c.error), 2) << LogTextFrom(from);
        }
        else
        {
            // The block holds what its cbSize says; PCM's says nothing.
            for (int w : {byName, fromFile})
            {
                const WAVEFORMATEX* f = d->m_waves[w]->m_pFormat;
                // A chunk of 16 or 17 bytes is still kept as a full 18-byte record, hence the max.
                // For 17 bytes the bound is 18, which leaves cbSize no value but 0.
                EXPECT_LE(sizeof(WAVEFORMATEX) + f->cbSize, std::max(c.fmt.size(), sizeof(WAVEFORMATEX)));
                if (f->wFormatTag == WAVE_FORMAT_PCM)
                {
                    // The junk 0x2222 from the file must not survive in the kept record, or a
                    // later reader would look for that many bytes behind it.
                    EXPECT_EQ(f->cbSize, 0);
                }
            }
        }
        // Each successful load holds a reference of its own, so each is released once.
        for (int w : {byName, fromFile})
            if (w >= 0)
                d->WaveRelease(w);
        EXPECT_EQ(Memory(), 0);
    }
}

// A plain prototype and two streamed ones on one file, built by a sound
// script on the driver. A streamed sample's length is its stream's and
// holds no wave, so the streamed prototypes, made into sources and
// released, give back nothing: the wave stays held by the plain prototype
// and its source's sound alone, and the plain source plays its own file,
// not the next one loaded (into a freed slot).
TEST_F(cDSDriverTest, StreamedPrototypesGiveBackNoWaveOfTheFileTheyShare)
{
    const std::string shared = wav::Sine(4410, 500.0f);
    Write("shared.wav", wav::Riff(wav::Chunk("fmt ", wav::Fmt()) + wav::Chunk("data", shared)));
    Write("door.wav", wav::Pcm(8820));
    // Writes the script function that defines one sound with one sample; the streamed kind differs
    // only by its Streaming line.
    auto definition = [](const char* name, const char* wave, bool streamed) {
        return std::string("function ") + name + "()\n BeginSound()\n  BeginSample()\n   WaveName(\"" + wave +
               "\")\n" + (streamed ? "   Streaming(ON)\n" : "") + "  EndSample()\n EndSound()\nend\n";
    };
    Write("shared.lua", definition("Plain", "shared.wav", false) + definition("MusicA", "shared.wav", true) +
                            definition("MusicB", "shared.wav", true) + definition("Door", "door.wav", false));
    // Set before InitSound, which then creates the driver itself. The test therefore uses
    // g_pSndDrvDS and not the fixture's d, and ends with DoneSound. The window handle is a made-up
    // value.
    SetSoundDeviceFactory(nullptr);
    InitSound(reinterpret_cast<HWND>(0x1000));
    cSndDrvDS* drv = g_pSndDrvDS;
    ASSERT_NE(drv, nullptr);
    ASSERT_EQ(sound->LoadScript("shared.lua"), 1);
    // Looks the wave up by name each time, because its slot may have been freed or reused. A wave
    // that is no longer loaded counts as 0.
    auto refs = [drv](const char* wave) {
        for (int i = 0; i < drv->m_waves.GetSize(); ++i)
            if (drv->m_waves[i] && SameWaveName(drv->m_waves[i]->m_szName, wave))
                return drv->m_waves[i]->m_nRefs;
        return 0;
    };
    const int plain = sound->LoadSound("Plain");
    const int source = sound->NewSource(plain);
    ASSERT_GE(source, 0);
    EXPECT_EQ(refs("shared.wav"), 2);   // the prototype and its source's sound
    // Two streamed prototypes are needed to show the whole effect: if each gave back a reference
    // it never took, the count would fall from 2 to 1 and then to 0, and the wave would be freed
    // under the plain source.
    for (const char* name : {"MusicA", "MusicB"})
    {
        const int music = sound->LoadSound(name);
        const int streamed = sound->NewSource(music);
        ASSERT_GE(streamed, 0) << name;
        EXPECT_GT(g_pSndManager->m_sound[music]->m_pSamples[0]->m_fLength, 0.0f) << name;
        sound->DeleteSource(streamed);
        sound->ReleaseSound(music);
        EXPECT_EQ(refs("shared.wav"), 2) << name;
    }
    const int door = sound->LoadSound("Door");
    ASSERT_GE(door, 0);
    EXPECT_EQ(refs("door.wav"), 1);
    // The shared data is counted once, and the streamed sounds have added nothing.
    EXPECT_EQ(Memory(), 4410 + 8820);
    // The source has to be played and refreshed before its sound has a channel to look at.
    sound->Play(source);
    Advance(0.1f);
    sound->Refresh3d(1);
    // The way from a source to what is heard: its first channel names a driver sound, the sound
    // names a driver channel, and that channel owns the buffer.
    const cSndDrvDS::cSample* played = drv->m_sounds[g_pSndManager->SourceOf(source)->m_pChannels[0]->m_nSound];
    const cSndDrvDS::cChannel* channel = drv->LiveChannel(played->m_nChannel);
    ASSERT_NE(channel, nullptr);
    const std::vector<uint8_t> heard = dssim::CommittedBytes(channel->m_pBuffer);
    // Compared inside EXPECT_TRUE, so that a failure prints the size and not thousands of raw
    // bytes.
    EXPECT_TRUE(std::string(heard.begin(), heard.end()) == shared) << heard.size() << " bytes";
    // The console command rebuilds the list of playing waves. Only the plain source is left, so
    // the list has one line.
    console->RealExec("snd_debug_playing_refresh");
    EXPECT_STREQ(drv->m_szPlaying, "shared.wav\n");
    sound->DeleteSource(source);
    sound->ReleaseSound(plain);
    sound->ReleaseSound(door);
    // With the source and both prototypes gone, no reference may remain.
    EXPECT_EQ(refs("shared.wav"), 0);
    EXPECT_EQ(refs("door.wav"), 0);
    EXPECT_EQ(Memory(), 0);
    DoneSound();
}

TEST_F(cDSDriverTest, MutatedWaveFilesLoadOrFailCleanly)
{
    using namespace wav;
    // The seeds cover three layouts: a plain file, one with an 18-byte format and a LIST before
    // its data, and one with its data ahead of the format.
    const std::string seeds[] = {
        Pcm(64),
        Riff(Chunk("fmt ", Fmt(11025, 2, -1, true)) + Chunk("LIST", "INFOab") + Chunk("data", Sine(48))),
        Riff(Chunk("data", Sine(33)) + Chunk("fmt ", Fmt())),
    };
    Make();
    // A fixed seed gives the same 300 files on every run, so the index printed on failure is
    // enough to find the file again.
    std::mt19937 rng(20261213);
    for (int i = 0; i < 300; ++i)
    {
        std::string bytes = seeds[size_t(i) % 3];
        // One to four edits, each of which overwrites a byte, cuts the file, inserts a byte or
        // writes 0xFF, a value that makes sizes huge.
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e)
        {
            const size_t at = rng() % bytes.size();
            switch (rng() % 4)
            {
            case 0: bytes[at] = char(rng()); break;
            case 1: bytes.resize(at); break;
            case 2: bytes.insert(at, 1, char(rng())); break;
            default: bytes[at] = char(0xFF); break;
            }
            // A cut at position 0 empties the string, and the next edit would then take a
            // remainder by zero.
            if (bytes.empty())
                bytes = "R";
        }
        const std::string name = "m" + std::to_string(i) + ".wav";
        Write(name, bytes);
        // Whether a damaged file loads is left open. If it does, it must have data and a positive
        // length.
        const int a = d->LoadWave(name.c_str());
        if (a >= 0)
        {
            EXPECT_GT(d->m_waves[a]->m_nBytes, 0);
            EXPECT_GT(d->m_waves[a]->m_fLength, 0.0f);
            d->WaveRelease(a);
        }
        const int b = LoadFromFile(name.c_str());
        if (b >= 0)
            d->WaveRelease(b);
        // ASSERT ends the test at the first leak, since every later turn would report the same
        // bytes again.
        ASSERT_EQ(Memory(), 0) << i;
    }
}

TEST_F(cDSDriverTest, MixerVolumes)
{
    // The simulation works on the vectors passed to it by pointer, so the test can read the
    // volumes that were set straight from cards.
    std::vector<mixsim::tFakeDevice> none;
    mixsim::SetFakeDevices(&none);
    EXPECT_EQ(MixerInit(), 0);   // no device: nothing kept
    EXPECT_EQ(MixerDeviceCount(), 0);
    std::vector<mixsim::tFakeDevice> cards = {
        {"Onboard", {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 1000}, {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 65535}}},
        {"Headset", {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0}}},
    };
    mixsim::SetFakeDevices(&cards);
    ASSERT_EQ(MixerInit(), 1);
    EXPECT_EQ(MixerDeviceCount(), 2);
    // Devices are numbered from 0, so with two of them index 2 is already past the end and gives
    // null.
    EXPECT_STREQ(MixerDeviceName(1), "Headset");
    EXPECT_EQ(MixerDeviceName(2), nullptr);
    EXPECT_EQ(MixerSetVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 50.0f), 0);   // nothing open yet
    ASSERT_EQ(MixerOpenDevice(0), 1);
    float percent = -1.0f;
    EXPECT_EQ(MixerGetVolume(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, &percent), 1);
    EXPECT_NEAR(percent, 100.0f, 1e-3f);
    const struct
    {
        float percent;
        DWORD value;
    } sets[] = {{100.0f, 65535}, {50.0f, 32767}, {0.0f, 0}, {150.0f, 65535}};
    for (const auto& s : sets)
    {
        EXPECT_EQ(MixerSetVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, s.percent), 1);
        EXPECT_EQ(cards[0].lines[0].value, s.value) << s.percent;
    }
    // The opened device has a speaker and a wave line but no microphone, so there is nothing to
    // set.
    EXPECT_EQ(MixerSetVolume(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 10.0f), 0);   // no such line
    EXPECT_EQ(MixerOpenDevice(5), 0);
    // Closing also forgets the devices found by MixerInit, and the count returns to 0.
    EXPECT_EQ(MixerClose(), 1);
    EXPECT_EQ(MixerDeviceCount(), 0);
    // Detached before cards goes out of scope, as the simulation would otherwise keep a pointer to
    // a dead vector.
    mixsim::SetFakeDevices(nullptr);

    // The texts need no open mixer. A code without a text of its own gives the fallback, as 1024
    // does here.
    const struct
    {
        unsigned code;
        const char* text;
    } texts[] = {{2, "The hmxobj parameter specifies an invalid device identifier."},
                 {6, "No driver"},
                 {1025, "The control reference is invalid."},
                 {1024, "Unknown Error"}};
    for (const auto& t : texts)
        EXPECT_STREQ(MixerErrorText(t.code), t.text);
}
