// Sound scripts from the author's side: script files served by the file
// manager, prototypes built by the definition functions, the refusals of
// broken definitions with their texts, and the loading rules.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "io/file_manager.h"
#include "io/lua_layer.h"
#include "io/mem_file.h"
#include "sound_test_support.h"

// Serves script text to the sound manager from a temporary home directory and checks what the
// definition functions build from it. A test writes a file, loads it with LoadScript, then calls
// LoadSound, which runs the script function of that name and yields a prototype index or -1.
// Results are read from the prototype's fields, from the recording driver's calls and from the
// part of the log written since a remembered size. One manager lives through each test, so script
// functions, loaded names and prototypes carry over from step to step, and each test releases what
// it builds.
class cSoundScriptTest : public cSoundTest
{
protected:
    // The base SetUp comes first because the steps after it build on the base fixture. The home
    // directory is added before a test can load anything, since scripts are named relative to it.
    void SetUp() override
    {
        cSoundTest::SetUp();
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        m = Start();
    }
    // Undoes SetUp in reverse: the manager goes while the file manager still exists, and the base
    // fixture is torn down last. DonePakFileManager is called only if there is a file manager.
    void TearDown() override
    {
        DoneSound();
        if (fileManager)
            DonePakFileManager();
        cSoundTest::TearDown();
    }
    // Binary mode keeps the line ends as given, which matters where a test expects a script
    // position in the log. The stream closes on return, so the file is complete before LoadScript
    // reads it. Folders in the name must already exist, as ofstream does not create them.
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out << text;
    }
    // Runs a script text under a fresh name: LoadScript's result.
    int Run(const std::string& text)
    {
        // LoadScript reads a name only once and then answers 1 from its list, so a reused name
        // would leave the new text unread. The static counter runs on across the tests of the
        // process.
        static int counter = 0;
        const std::string name = "run" + std::to_string(++counter) + ".lua";
        Write(name, text);
        return m->LoadScript(name.c_str());
    }
    // Counts the occupied prototype slots. Comparing the count before and after a refused
    // definition shows whether a half-built prototype was left in the table.
    int Entries() const
    {
        int n = 0;
        for (int i = 0; i < m->m_sound.GetSize(); ++i)
            n += m->m_sound[i] != nullptr;
        return n;
    }
    // Maps the -1 of a failed load to null; there is no upper bound check. A slot is null again
    // after the last release, so this also tells whether a prototype is gone.
    cSound* Proto(int index) const { return index >= 0 ? m->m_sound[index] : nullptr; }

    cSndManager* m = nullptr;
};

namespace {
// Engine has two samples, so channels 0 and 1 exist for Play(0, 1) and Stop(1); Broken has one, so
// its Play(1) is refused. The log text expected for Broken contains its position, 'ln 70', counted
// from the empty line that follows the opening of the literal. Adding or removing a line above
// that Play(1) breaks the expectation. The mutation test also splits this text into lines and
// expects one call or keyword on most of them.
const char kGoodScript[] = R"(
function Engine()
    LoadOnce()
    BeginSound()
    GainClass(3)
    BeginSample()
        WaveName("engine.wav")
        Loopable()
        Use3D(OFF)
        Priority(300)
        ReverbGain(40)
        MinDistance(2)
        MaxDistance(50)
        Occlusion(0.5)
        AutoStop(3)
        PseudoStereo(1)
        Hrtf(OFF)
        Gain(SF_KEY, FP_PARAM1, 2, 0, 20, 1, 100)
        Pitch(SF_RANDOM, 0.9, 1.1, 1, 3, 0.2, SF_CONSTANT, 2)
    EndSample()
    BeginSample()
        WaveName("knock.wav")
        Loopable(2)
        Gain(KEY, TIME, 3, 0, 0, 1, 50, 2, 100)
    EndSample()
    BeginPlayProcedure()
        Play(0)
        BeginLoop(3)
            BeginLoop(2, 4)
                Play(0, 1)
                Wait(0.5, 1)
            EndLoop()
        EndLoop()
        WaitEnd(0)
        SetStopped()
    EndPlayProcedure()
    BeginStopProcedure()
        FadeOut(0, 1.5)
        Stop(1)
        SetStopped()
    EndStopProcedure()
    EndSound()
end

function Door()
    BeginSound()
    BeginSample()
        WaveName("door.wav")
    EndSample()
    BeginPlayProcedure()
        Play(0)
        BeginLoop(0.5)
        EndLoop()
        RandomPos(5, 10)
        FadeIn(0, 0.2)
        Rewind(0)
        SetSingle(1, 2)
        StopLooping()
        SetPlaying()
    EndPlayProcedure()
    EndSound()
end

function Broken()
    BeginSound()
    BeginSample()
        WaveName("door.wav")
    EndSample()
    BeginPlayProcedure()
        Play(1)
    EndPlayProcedure()
    EndSound()
end
)";
}   // namespace

// Follows one script from file to finished prototypes: the load under different spellings, the
// samples and tasks of Engine, the remaining task kinds in Door, sharing by reference count, and
// finally two names that cannot be built. Door stays loaded until the end, so the entry count in
// the refusal checks is compared with a remembered value and not with zero.
TEST_F(cSoundScriptTest, ScriptFileBuildsPrototypesAndSharesThemByName)
{
    // Write cannot create the folder itself. The script is then asked for with a backslash and in
    // lower case, so the load succeeds only if case and separator do not matter.
    mkdir((m_dir + "/Sounds").c_str(), 0755);
    Write("Sounds/Main.lua", kGoodScript);
    EXPECT_EQ(m->LoadScript("sounds\\main.lua"), 1);
    // Loaded once: the other spelling is found in the list without reading.
    remove((m_dir + "/Sounds/Main.lua").c_str());
    // Remembering the log size limits the search to what the next call writes. The file is gone by
    // now, so a second read would leave a "not found" line here.
    size_t from = LogSize();
    EXPECT_EQ(m->LoadScript("SOUNDS/Main.LUA"), 1);
    EXPECT_EQ(LogTextFrom(from).find("not found"), std::string::npos);
    // Both spellings ended up as one entry, held in upper case with forward slashes. That form is
    // what makes them compare equal.
    ASSERT_EQ(m->m_scripts.GetCount(), 1);
    EXPECT_STREQ(m->m_scripts[0], "SOUNDS/MAIN.LUA");

    const int engine = m->LoadSound("Engine");
    ASSERT_GE(engine, 0);
    cSound* p = Proto(engine);
    EXPECT_STREQ(p->m_szName, "Engine");
    EXPECT_EQ(p->m_nIndex, engine);
    EXPECT_EQ(p->m_bLoadOnce, 1);
    EXPECT_EQ(p->m_nGainClass, 3);
    ASSERT_EQ(p->GetSampleCount(), 2);
    // The driver is asked once for each sample, in the order of definition. The script states no
    // length, so m_fLength depends on these calls.
    EXPECT_EQ(Calls("GetSampleLength"),
              (std::vector<std::string>{"GetSampleLength engine.wav", "GetSampleLength knock.wav"}));

    const cSound::cSoundSample* s0 = p->m_pSamples[0];
    EXPECT_STREQ(s0->m_szWave, "engine.wav");
    EXPECT_EQ(s0->m_bLoopable, 1u);
    EXPECT_EQ(s0->m_bUse3D, 0u);
    EXPECT_EQ(s0->m_bHrtf, 1u);   // Hrtf sets the flag whatever its argument
    // Priority(300) is not refused; the value keeps its low 8 bits, 300 - 256 = 44.
    EXPECT_EQ(s0->m_nPriority, 300 & 0xFF);
    EXPECT_FLOAT_EQ(s0->m_fReverb, 40.0f);
    EXPECT_FLOAT_EQ(s0->m_fMinDistance, 2.0f);
    EXPECT_FLOAT_EQ(s0->m_fMaxDistance, 50.0f);
    EXPECT_FLOAT_EQ(s0->m_fOcclusion, 0.5f);
    EXPECT_FLOAT_EQ(s0->m_fAutoStop, 3.0f);
    EXPECT_FLOAT_EQ(s0->m_fPseudoStereo, 1.0f);
    EXPECT_FLOAT_EQ(s0->m_fLength, 2.0f);
    ASSERT_NE(s0->m_pGain[0], nullptr);
    EXPECT_EQ(s0->m_pGain[0]->GetKind(), SF_KEY);
    EXPECT_EQ(s0->m_pGain[0]->m_nParam, FP_PARAM1);
    // The numbers after FP_PARAM1 are a point count of 2 and the points (0, 20) and (1, 100).
    // Halfway between them the curve gives 20 + 0.5 * 80 = 60.
    EXPECT_FLOAT_EQ(s0->m_pGain[0]->Get(0.5f), 60.0f);
    // Gain and Pitch have two function slots each. One function in the call fills slot 0 and
    // leaves slot 1 null.
    EXPECT_EQ(s0->m_pGain[1], nullptr);
    ASSERT_NE(s0->m_pPitch[0], nullptr);
    ASSERT_EQ(s0->m_pPitch[0]->GetKind(), SF_RANDOM);
    // The cast relies on the ASSERT on the kind just above. SF_RANDOM takes five numbers: minimum,
    // maximum, the two bounds of the change interval and the greatest speed. The next argument is
    // therefore read as the kind of the second function.
    const auto* walk = static_cast<const cSoundFunctionRandom*>(s0->m_pPitch[0]);
    EXPECT_FLOAT_EQ(walk->m_fMin, 0.9f);
    EXPECT_FLOAT_EQ(walk->m_fMax, 1.1f);
    EXPECT_FLOAT_EQ(walk->m_fMaxSpeed, 0.2f);
    ASSERT_NE(s0->m_pPitch[1], nullptr);
    EXPECT_FLOAT_EQ(s0->m_pPitch[1]->Get(7.0f), 2.0f);

    const cSound::cSoundSample* s1 = p->m_pSamples[1];
    EXPECT_EQ(s1->m_bLoopable, 0u);   // only the lowest bit counts
    EXPECT_EQ(s1->m_bUse3D, 1u);      // the default stays
    // This call uses KEY and TIME without their prefixes, and they mean the same as SF_KEY and
    // FP_TIME. The points (1, 50) and (2, 100) give 75 at 1.5.
    EXPECT_EQ(s1->m_pGain[0]->m_nParam, FP_TIME);
    EXPECT_FLOAT_EQ(s1->m_pGain[0]->Get(1.5f), 75.0f);

    // One expected task. hasB tells a range such as Play(0, 1) from a single operand, and for the
    // play procedure b is compared only when it is set.
    struct tExpect
    {
        int kind;
        float a, b;
        int hasB;
    };
    const tExpect play[] = {{TASK_PLAY, 0, 0, 0},      {TASK_BEGINLOOP, 3, 0, 0}, {TASK_BEGINLOOP, 2, 4, 1},
                            {TASK_PLAY, 0, 1, 1},      {TASK_WAIT, 0.5f, 1, 1},   {TASK_ENDLOOP, 0, 0, 0},
                            {TASK_ENDLOOP, 0, 0, 0},   {TASK_WAITEND, 0, 0, 0},   {TASK_SETSTOPPED, 0, 0, 0}};
    // FadeOut carries its duration in b although it is no range. The loop over this table
    // therefore compares b for each task and leaves hasB out.
    const tExpect stop[] = {{TASK_FADEOUT, 0, 1.5f, 0}, {TASK_STOP, 1, 0, 0}, {TASK_SETSTOPPED, 0, 0, 0}};
    // Index 0 is the play procedure and index 1 the stop procedure. The counts are asserted
    // because the loops below index the task arrays by the size of the expected tables.
    ASSERT_EQ(p->m_nTasks[0], int(std::size(play)));
    ASSERT_EQ(p->m_nTasks[1], int(std::size(stop)));
    for (size_t i = 0; i < std::size(play); ++i)
    {
        const tSoundTask& t = p->m_tasks[0][i];
        EXPECT_EQ(t.kind, play[i].kind) << i;
        EXPECT_FLOAT_EQ(t.a, play[i].a) << i;
        EXPECT_EQ(t.hasB, play[i].hasB) << i;
        if (t.hasB)
        {
            EXPECT_FLOAT_EQ(t.b, play[i].b) << i;
        }
    }
    for (size_t i = 0; i < std::size(stop); ++i)
    {
        EXPECT_EQ(p->m_tasks[1][i].kind, stop[i].kind) << i;
        EXPECT_FLOAT_EQ(p->m_tasks[1][i].a, stop[i].a) << i;
        EXPECT_FLOAT_EQ(p->m_tasks[1][i].b, stop[i].b) << i;
    }

    // The rest of the task vocabulary.
    const int door = m->LoadSound("Door");
    ASSERT_GE(door, 0);
    // Only the kinds are compared, in the order in which Door calls them. A task added to Door's
    // play procedure needs its entry here.
    const int kinds[] = {TASK_PLAY,     TASK_BEGINLOOP, TASK_ENDLOOP,      TASK_RANDOMPOS, TASK_FADEIN,
                         TASK_REWIND,   TASK_SETSINGLE, TASK_STOPLOOPING,  TASK_SETPLAYING};
    ASSERT_EQ(Proto(door)->m_nTasks[0], int(std::size(kinds)));
    for (size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(Proto(door)->m_tasks[0][i].kind, kinds[i]) << i;
    EXPECT_FLOAT_EQ(Proto(door)->m_tasks[0][1].a, 0.5f);   // BeginLoop(0.5) is accepted
    EXPECT_EQ(Proto(door)->m_nTasks[1], 1);                // the default stop procedure stays

    // The same name in other case shares the prototype: two releases.
    EXPECT_EQ(m->LoadSound("ENGINE"), engine);
    // Loading under the other spelling returned the same index and added a reference. The first
    // release keeps the object; the second frees it, so p must not be used after that.
    EXPECT_EQ(p->m_nRef, 2);
    m->ReleaseSound(engine);
    EXPECT_EQ(Proto(engine), p);
    m->ReleaseSound(engine);
    EXPECT_EQ(Proto(engine), nullptr);

    // A refused definition: its texts, and no entry.
    const int before = Entries();
    from = LogSize();
    // Play(1) fails in a sound with one sample. The error ends the function, and the log then
    // holds the handler's header, the failing call with its position, and the result code of the
    // run.
    EXPECT_EQ(m->LoadSound("Broken"), -1);
    std::string log = LogTextFrom(from);
    EXPECT_NE(log.find("SCRIPT ERROR\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Func:'Broken' (ln 70):'Assertion fail in function 'Play''"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR in function 'Broken': LUA_ERRRUN\n"), std::string::npos) << log;
    EXPECT_EQ(Entries(), before);

    // A name without a function.
    from = LogSize();
    EXPECT_EQ(m->LoadSound("Nothing"), -1);
    EXPECT_NE(LogTextFrom(from).find("********Sound: Cannot execute function 'Nothing' (a nil value)*******"),
              std::string::npos);
    EXPECT_EQ(Entries(), before);
    m->ReleaseSound(door);
}

// Each broken definition is refused with its text and leaves no entry; the
// manager builds a good sound right after.
TEST_F(cSoundScriptTest, BrokenDefinitionsAreRefused)
{
    struct tCase
    {
        const char* body;    // between BeginSound() and EndSound() unless it says otherwise
        const char* text;    // expected in the log
    };
    // A complete sample to put in front of a case, so that the case fails for its own reason and
    // not for a missing sample. It gives the sound exactly one channel, number 0.
    const std::string sample = "BeginSample() WaveName('a.wav') EndSample() ";
    // A procedure holds sixteen tasks, so the seventeenth Play is the one refused, although its
    // channel exists.
    std::string seventeen = sample + "BeginPlayProcedure() ";
    for (int i = 0; i < 17; ++i)
        seventeen += "Play(0) ";
    seventeen += "EndPlayProcedure()";
    // Nine samples go beyond SOUND_MAX_SAMPLES, so a BeginSample call fails before EndSound is
    // reached.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += sample;
    const std::string proc = sample + "BeginPlayProcedure() ";
    // Fifteen tasks leave no room for a loop and its EndLoop.
    std::string noRoomForEndLoop = proc;
    for (int i = 0; i < 15; ++i)
        noRoomForEndLoop += "Play(0) ";
    noRoomForEndLoop += "BeginLoop(2)";
    // Each pair is a definition body and a text its log must contain. The body is placed between a
    // BeginSound and an EndSound, so cases that leave something open fail at that added EndSound,
    // and a body with its own EndSound twice fails at the second. The first refusal ends the
    // function, so only the earliest mistake in a body is tested. A nil argument mostly has its
    // own text, 'nil param', while Wait(nil) gives the plain assertion. Play(1, 0) has two samples
    // in front, so both channels exist and only the backward order is wrong.
    const std::string cases[][2] = {
        {proc + "Play(1) EndPlayProcedure()", "Assertion fail in function 'Play'"},
        {"BeginSample() WaveName('a.wav') BeginPlayProcedure()", "Assertion fail in function 'BeginPlayProcedure'"},
        {"BeginSample() Play(0) EndSample()", "Assertion fail in function 'Play'"},
        {proc + "Play(0, 0) Play(0, -1) EndPlayProcedure()", "Assertion fail in function 'Play'"},
        {sample + sample + "BeginPlayProcedure() Play(1, 0) EndPlayProcedure()", "Assertion fail in function 'Play'"},
        {proc + "Stop(3) EndPlayProcedure()", "Assertion fail in function 'Stop'"},
        {proc + "Stop(nil) EndPlayProcedure()", "In 'Stop': nil param"},
        {seventeen, "Assertion fail in function 'Play'"},
        {proc + "BeginLoop(0) EndLoop() EndPlayProcedure()", "ERROR: Illegal number of loops - must be -1 or >=1"},
        {proc + "BeginLoop(-1, 4) EndLoop() EndPlayProcedure()",
         "ERROR: Illegal 2nd parameter to BeginLoop: must be greater than 1st"},
        {proc + "BeginLoop(4, 2) EndLoop() EndPlayProcedure()",
         "ERROR: Illegal 2nd parameter to BeginLoop: must be greater than 1st"},
        {proc + "BeginLoop(2) BeginLoop(2) BeginLoop(2) BeginLoop(2) BeginLoop(2)",
         "Assertion fail in function 'BeginLoop'"},
        {proc + "BeginLoop(2) EndPlayProcedure()", "Assertion fail in function 'EndPlayProcedure'"},
        {proc + "EndLoop() EndPlayProcedure()", "Assertion fail in function 'EndLoop'"},
        {noRoomForEndLoop, "Assertion fail in function 'BeginLoop'"},
        {proc + "Play(0)", "Assertion fail in function 'EndSound'"},
        {"BeginSample() WaveName('a.wav')", "Assertion fail in function 'EndSound'"},
        {"EndSample()", "Assertion fail in function 'EndSample'"},
        {proc + "Wait(nil) EndPlayProcedure()", "Assertion fail in function 'Wait'"},
        {proc + "WaitEnd(nil) EndPlayProcedure()", "In 'WaitEnd': nil param"},
        {proc + "Wait('soon') EndPlayProcedure()", "Assertion fail in function 'Wait'"},
        {proc + "FadeIn(0) EndPlayProcedure()", "Assertion fail in function 'FadeIn'"},
        {proc + "FadeIn(nil, 'x') EndPlayProcedure()", "In 'FadeIn': nil param"},
        {proc + "RandomPos(1, 2, 3) EndPlayProcedure()", "Assertion fail in function 'RandomPos'"},
        {proc + "Rewind() EndPlayProcedure()", "Assertion fail in function 'Rewind'"},
        {"BeginSample() WaveName(nil) EndSample()", "In 'WaveName': nil param"},
        {"BeginSample() WaveName() EndSample()", "Assertion fail in function 'WaveName'"},
        {"BeginSample() MinDistance(nil) EndSample()", "In 'MinDistance': nil param"},
        {"BeginSample() Priority('high') EndSample()", "Assertion fail in function 'Priority'"},
        {"BeginSample() Loopable(nil) EndSample()", "In 'Loopable': nil param"},
        {"BeginSample() Gain() EndSample()", "Assertion fail in function 'Gain'"},
        {"BeginSample() Gain(nil) EndSample()", "In 'Gain': nil param"},
        {"BeginSample() Gain(SF_CONSTANT, 1, SF_RANDOM, 1, 2, 3, 4, 5) EndSample()",
         "Assertion fail in function 'Gain'"},
        {"BeginSample() Gain(SF_CONSTANT, nil) EndSample()", "In 'Gain': nil param"},
        {"BeginSample() Pitch(SF_KEY, FP_TIME, 0, 1, 1) EndSample()", "Assertion fail in function 'Pitch'"},
        {"BeginSample() Pitch(SF_KEY, FP_TIME, 3, 0, 1, 1, 2) EndSample()", "Assertion fail in function 'Pitch'"},
        {"BeginSample() Pitch(SF_KEY, 4, 1, 0, 1) EndSample()", "Assertion fail in function 'Pitch'"},
        {"BeginSample() Pitch(SF_KEY, FP_TIME, 1, 'x', 1) EndSample()", "Assertion fail in function 'Pitch'"},
        {nine, "Assertion fail in function 'BeginSample'"},
        {"GainClass(8)", "Assertion fail in function 'GainClass'"},
        {"GainClass(-1)", "Assertion fail in function 'GainClass'"},
        {"GainClass(1, 2)", "Assertion fail in function 'GainClass'"},
        {"Type('ambient')", "Assertion fail in function 'Type'"},
        {"Dictionary('x')", "Assertion fail in function 'Dictionary'"},
        {"LoadOnce()", "Assertion fail in function 'LoadOnce'"},
        {"BeginSound()", "Assertion fail in function 'BeginSound'"},
        {sample + "EndSound() EndSound()", "Assertion fail in function 'EndSound'"},
        {"local x = nil + 1", "LUA_ERRRUN"},
    };
    // The cases become functions Bad0, Bad1 and so on in a single script. Loading it only defines
    // them, so Run succeeds and each refusal appears when LoadSound calls the function. The bodies
    // must therefore be valid syntax, or no case would load at all.
    std::string script;
    for (size_t i = 0; i < std::size(cases); ++i)
        script += "function Bad" + std::to_string(i) + "() BeginSound() " + cases[i][0] + " EndSound() end\n";
    script += "function Good() BeginSound() " + sample + "EndSound() end\n";
    ASSERT_EQ(Run(script), 1);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::string name = "Bad" + std::to_string(i);
        // Taken anew for each case, so a text logged by an earlier one cannot satisfy this search.
        const size_t from = LogSize();
        EXPECT_EQ(m->LoadSound(name.c_str()), -1) << cases[i][0];
        const std::string log = LogTextFrom(from);
        EXPECT_NE(log.find(cases[i][1]), std::string::npos) << cases[i][0] << "\n" << log;
        EXPECT_NE(log.find("ERROR in function '" + name + "': LUA_ERRRUN"), std::string::npos) << log;
        // Checked inside the loop so that a leftover entry is reported with the case that caused
        // it. It covers the case that had already closed its sound once before failing.
        EXPECT_EQ(Entries(), 0) << cases[i][0];
    }
    // Index 0 shows that the refused definitions left even the first slot free.
    const int good = m->LoadSound("Good");
    EXPECT_EQ(good, 0);
    EXPECT_EQ(Entries(), 1);
    m->ReleaseSound(good);
}

// A definition that stops inside a loop without closing anything is built
// with the loop closed, as EndPlayProcedure would have needed; a loop that
// exactly fills the sixteen tasks is kept as written.
TEST_F(cSoundScriptTest, DefinitionEndingInsideALoopIsClosed)
{
    const std::string sample = "BeginSample() WaveName('a.wav') EndSample() ";
    // Fourteen Play tasks, BeginLoop and EndLoop make exactly 16. With one more Play, BeginLoop
    // itself is refused, because the slot for its EndLoop has to be free.
    std::string full = "BeginPlayProcedure() ";
    for (int i = 0; i < 14; ++i)
        full += "Play(0) ";
    full += "BeginLoop(2) EndLoop() EndPlayProcedure() ";
    // Open returns without EndLoop, EndPlayProcedure or EndSound. No call fails, so unlike an
    // explicit EndPlayProcedure inside a loop this is not an error.
    ASSERT_EQ(Run("function Open() BeginSound() " + sample + "BeginPlayProcedure() Play(0) BeginLoop(3) Play(0)"
                  " BeginLoop(2) end\n"
                  "function Full() BeginSound() " + sample + full + "EndSound() end\n"),
              1);
    const size_t from = LogSize();
    const int open = m->LoadSound("Open");
    ASSERT_GE(open, 0);
    EXPECT_NE(LogTextFrom(from).find("Sound: a loop left open in 'Open' is closed at its end\n"), std::string::npos);
    // The four written tasks are followed by one EndLoop for each open loop, six in all.
    const int kinds[] = {TASK_PLAY, TASK_BEGINLOOP, TASK_PLAY, TASK_BEGINLOOP, TASK_ENDLOOP, TASK_ENDLOOP};
    ASSERT_EQ(Proto(open)->m_nTasks[0], int(std::size(kinds)));
    for (size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(Proto(open)->m_tasks[0][i].kind, kinds[i]) << i;

    const int fullIndex = m->LoadSound("Full");
    ASSERT_GE(fullIndex, 0);
    EXPECT_EQ(Proto(fullIndex)->m_nTasks[0], 16);
    EXPECT_EQ(Proto(fullIndex)->m_tasks[0][15].kind, TASK_ENDLOOP);
    m->ReleaseSound(open);
    m->ReleaseSound(fullIndex);
}

// Covers how flag arguments become 0 or 1 and how the argument list of Gain is divided into at
// most two functions. It ends with a definition that begins its sound twice.
TEST_F(cSoundScriptTest, TruthValuesAndGainForms)
{
    // Each pair is an argument list and the expected flag. No argument means on; a number counts
    // by its lowest bit, so 2 gives 0 and 3 gives 1. In "ON, 0" the first argument decides and the
    // second has no effect.
    const char* const truths[][2] = {{"", "1"}, {"OFF", "0"}, {"2", "0"}, {"3", "1"}, {"ON, 0", "1"}};
    std::string script;
    for (size_t i = 0; i < std::size(truths); ++i)
        script += "function T" + std::to_string(i) + "() BeginSound() BeginSample() WaveName('a.wav') Loopable(" +
                  truths[i][0] + ") Culling(" + truths[i][0] + ") EndSample() EndSound() end\n";
    script += R"(
function G1() BeginSound() BeginSample() WaveName('a.wav') Gain(80) EndSample() EndSound() end
function G2() BeginSound() BeginSample() WaveName('a.wav')
    Gain(SF_RANDOM, 50, 100, 1, 3, 20, SF_CONSTANT, 0.5) EndSample() EndSound() end
function G3() BeginSound() BeginSample() WaveName('a.wav') Gain(7, 1, SF_CONSTANT, 3) EndSample() EndSound() end
function G4() BeginSound() BeginSample() WaveName('a.wav') Gain(SF_CONSTANT, 10, SF_CONSTANT) EndSample() EndSound() end
function Twice() BeginSound() BeginSample() WaveName('x.wav') EndSample() EndSound()
    BeginSound() BeginSample() WaveName('y.wav') EndSample() EndSound() end
)";
    ASSERT_EQ(Run(script), 1);
    for (size_t i = 0; i < std::size(truths); ++i)
    {
        const int h = m->LoadSound(("T" + std::to_string(i)).c_str());
        ASSERT_GE(h, 0);
        // The expected digit is stored as text, and subtracting '0' turns it into the number.
        EXPECT_EQ(int(Proto(h)->m_pSamples[0]->m_bLoopable), truths[i][1][0] - '0') << truths[i][0];
        EXPECT_EQ(int(Proto(h)->m_pSamples[0]->m_bCulling), truths[i][1][0] - '0') << truths[i][0];
        m->ReleaseSound(h);
    }
    struct tGain
    {
        const char* name;
        int kind0;      // -1: no function
        float value0;   // Get(0) of the first (constants only)
        int kind1;
        float value1;
    };
    // Gain(80) without a kind is a constant. In G2 the five numbers of SF_RANDOM come first, so
    // SF_CONSTANT lands in slot 1. In G3 both slots stay null although a complete SF_CONSTANT, 3
    // ends the list.
    const tGain gains[] = {
        {"G1", SF_CONSTANT, 80, -1, 0},
        {"G2", SF_RANDOM, 0, SF_CONSTANT, 0.5f},
        {"G3", -1, 0, -1, 0},            // an unknown kind reads no argument but counts
        {"G4", SF_CONSTANT, 10, -1, 0},  // a kind at the last argument is not read
    };
    for (const tGain& g : gains)
    {
        const int h = m->LoadSound(g.name);
        ASSERT_GE(h, 0) << g.name;
        // Points into the prototype's sample, so it must not be used after the ReleaseSound at the
        // end of the pass.
        cSoundFunction* const* f = Proto(h)->m_pSamples[0]->m_pGain;
        EXPECT_EQ(f[0] ? f[0]->GetKind() : -1, g.kind0) << g.name;
        EXPECT_EQ(f[1] ? f[1]->GetKind() : -1, g.kind1) << g.name;
        // Values are compared for constants only; the 0 beside SF_RANDOM in the table is no
        // expectation.
        if (g.kind0 == SF_CONSTANT)
        {
            EXPECT_FLOAT_EQ(f[0]->Get(0), g.value0) << g.name;
        }
        if (g.kind1 == SF_CONSTANT)
        {
            EXPECT_FLOAT_EQ(f[1]->Get(0), g.value1) << g.name;
        }
        m->ReleaseSound(h);
    }
    // A second BeginSound in one definition starts the samples again.
    const int twice = m->LoadSound("Twice");
    ASSERT_GE(twice, 0);
    EXPECT_EQ(Proto(twice)->GetSampleCount(), 1);
    EXPECT_STREQ(Proto(twice)->m_pSamples[0]->m_szWave, "y.wav");
    m->ReleaseSound(twice);
    EXPECT_EQ(Entries(), 0);
}

// Walks through the rules for finding, naming and repeating scripts, then through failures of
// LoadSound that have nothing to do with syntax: a wave without length, a full prototype table and
// a manager without a Lua state. The steps share one manager and build on each other, so
// inner.lua, Inner and Fill are used again further down.
TEST_F(cSoundScriptTest, LoadingRules)
{
    // A missing file is tried once.
    size_t from = LogSize();
    EXPECT_EQ(m->LoadScript("Missing.lua"), 0);
    // The 1 means that the name is already in the list, not that anything was loaded. A caller
    // learns of the missing file only from the first call.
    EXPECT_EQ(m->LoadScript("missing.LUA"), 1);
    EXPECT_EQ(CountOf(LogTextFrom(from), "ERROR: file 'MISSING.LUA' not found\n"), 1);
    // Names outside the homes open nothing.
    for (const char* name : {"..\\outside.lua", "C:\\outside.lua", "\\outside.lua"})
    {
        from = LogSize();
        EXPECT_EQ(m->LoadScript(name), 0) << name;
        EXPECT_NE(LogTextFrom(from).find("not found"), std::string::npos) << name;
    }
    from = LogSize();
    EXPECT_EQ(m->LoadScript(""), 0);
    // The cast picks the overload that takes a name; a bare nullptr would fit the cMemFile one as
    // well.
    EXPECT_EQ(m->LoadScript(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(CountOf(LogTextFrom(from), "'!(ISSTREMPTY(szName))' : 'Invalid script name' in 'Core\\Src\\Sound\\SoundLoad'"),
              2);

    // Nested loads: off while a caller's file runs with noNested.
    Write("inner.lua", "function Inner() BeginSound() EndSound() end");
    const char outer[] = "LoadScript('inner.lua')";
    cMemFile file;
    // The size leaves out the terminating zero of the array, which is not part of the script.
    ASSERT_EQ(file.Open(outer, int64_t(sizeof(outer) - 1)), 1);
    // The file runs and returns 1, but the LoadScript call inside it has no effect, so Inner stays
    // undefined.
    EXPECT_EQ(m->LoadScript(&file, "outer", 1), 1);
    EXPECT_EQ(m->LoadSound("Inner"), -1);
    // The flag is back at 1 after the call, so noNested lasts only for that one file.
    EXPECT_EQ(m->m_bNestedLoad, 1);
    cMemFile again;
    ASSERT_EQ(again.Open(outer, int64_t(sizeof(outer) - 1)), 1);
    // Inner can be built after this, so the suppressed request had not entered inner.lua in the
    // list of loaded names. Had it done so, this load would have been skipped.
    EXPECT_EQ(m->LoadScript(&again, "Other", 0), 1);
    const int inner = m->LoadSound("Inner");
    EXPECT_GE(inner, 0);
    m->ReleaseSound(inner);

    // The last definition of a name wins; a syntax error is logged by the handler.
    EXPECT_EQ(Run("function Two() BeginSound() BeginSample() WaveName('one.wav') EndSample() EndSound() end"), 1);
    EXPECT_EQ(Run("function Two() BeginSound() BeginSample() WaveName('two.wav') EndSample() EndSound() end"), 1);
    const int two = m->LoadSound("Two");
    ASSERT_GE(two, 0);
    EXPECT_STREQ(Proto(two)->m_pSamples[0]->m_szWave, "two.wav");
    m->ReleaseSound(two);
    from = LogSize();
    EXPECT_EQ(Run("function ("), 0);
    EXPECT_NE(LogTextFrom(from).find("(details not available)"), std::string::npos);

    // Definition functions at a script's top level find no definition running.
    from = LogSize();
    EXPECT_EQ(Run("BeginSound()"), 0);
    std::string log = LogTextFrom(from);
    EXPECT_NE(log.find("Assertion fail in function 'BeginSound'"), std::string::npos) << log;
    EXPECT_EQ(Entries(), 0);

    // Environment scripts named from a script and by the host: one entry.
    EXPECT_EQ(Run("LoadEnvironmentScript('Env.lua')"), 1);
    // No Env.lua is written here, yet the call returns 1. The count of one shows that both
    // spellings fall together, as they do for ordinary scripts.
    EXPECT_EQ(m->LoadEnvironmentScript("ENV.LUA"), 1);
    EXPECT_EQ(m->m_envScripts.GetCount(), 1);

    // A wave the driver cannot load.
    cRecordingDriver::lengths["bad.wav"] = 0.0f;
    EXPECT_EQ(Run("function Mute() BeginSound() BeginSample() WaveName('bad.wav') EndSample() EndSound() end\n"
                  "function NoWave() BeginSound() BeginSample() EndSample() EndSound() end"),
              1);
    from = LogSize();
    EXPECT_EQ(m->LoadSound("Mute"), -1);
    EXPECT_EQ(m->LoadSound("NoWave"), -1);
    log = LogTextFrom(from);
    EXPECT_NE(log.find("Wave 'bad.wav' could not be loaded - from sound 'Mute'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Wave '' could not be loaded - from sound 'NoWave'\n"), std::string::npos) << log;
    EXPECT_EQ(Entries(), 0);

    // A full table refuses with a line.
    EXPECT_EQ(Run("function Fill() BeginSound() EndSound() end"), 1);
    // Each slot is overwritten without a look at its content, which needs the empty table checked
    // just above; a live prototype would be lost.
    for (int i = 0; i < m->m_sound.GetSize(); ++i)
        m->m_sound[i] = snew<cSound>("filler", 0.0f);
    from = LogSize();
    EXPECT_EQ(m->LoadSound("Fill"), -1);
    EXPECT_NE(LogTextFrom(from).find("'no free prototype entry' in 'Core\\Src\\Sound\\SoundLoad'"), std::string::npos);
    // The fillers were put in by hand, so they are taken out by hand: the slot is cleared before
    // the object is deleted, and no slot points to a freed prototype.
    for (int i = 0; i < m->m_sound.GetSize(); ++i)
    {
        cSound* p = m->m_sound[i];
        m->m_sound[i] = nullptr;
        sdelete(p);
    }
    EXPECT_EQ(m->LoadSound(""), -1);

    // Without a state: nothing loads, built prototypes stay.
    const int fill = m->LoadSound("Fill");
    ASSERT_GE(fill, 0);
    m->UnloadScripts();
    EXPECT_EQ(m->m_scripts.GetCount(), 0);
    EXPECT_EQ(m->LoadScript("inner.lua"), 0);
    EXPECT_EQ(m->LoadSound("Inner"), -1);
    EXPECT_EQ(m->LoadSound("fill"), fill);
    m->ReleaseSound(fill);
    m->ReleaseSound(fill);
    // A new state starts without names.
    EXPECT_EQ(m->InitScriptSystem(), 1);
    EXPECT_EQ(m->LoadScript("inner.lua"), 1);
    const int again2 = m->LoadSound("Inner");
    EXPECT_GE(again2, 0);
    m->ReleaseSound(again2);
}

// Checks the stack dump with one value of each kind it prints here, then the two codes a failing
// definition can end with: an error in the script and an error in the handler itself.
TEST_F(cSoundScriptTest, StackDumpAndHandlerLevels)
{
    lua_State* L = m->m_pLua;
    lua_pushnumber(L, 2.5);
    lua_pushstring(L, "hi");
    lua_pushnil(L);
    lua_newtable(L);
    lua_getglobal(L, "Play");
    // Six values are pushed but five are reported, because the dump leaves out the topmost.
    // Without this extra value the function Play would be the one missing.
    lua_pushusertag(L, m, LUA_ANYTAG);   // left out, as a closure's upvalue
    size_t from = LogSize();
    cSndManager::LuaDumpStack(L);
    const std::string log = LogTextFrom(from);
    size_t at = 0;
    for (const char* line : {"Stack dump: 5 values:\n", "-----------\n", "Number: 2.500000\n", "String: 'hi'\n",
                             "***nil***\n", "Table\n", "C Function\n", "- end dump -\n"})
    {
        // Each search starts where the previous line was found, so the lines must appear in this
        // order and not merely somewhere in the log.
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << log;
    }
    EXPECT_EQ(log.find("User data"), std::string::npos);
    // The values were pushed straight onto the manager's own state and have to go before it runs
    // scripts again.
    lua_settop(L, 0);
    // A runtime error in the script's own code names the function and line.
    ASSERT_EQ(Run("function Oops()\n BeginSound()\n local x = nil .. 'x'\nend"), 1);
    from = LogSize();
    EXPECT_EQ(m->LoadSound("Oops"), -1);
    EXPECT_NE(LogTextFrom(from).find("Func:'Oops' (ln 3):"), std::string::npos) << LogTextFrom(from);
    EXPECT_NE(LogTextFrom(from).find("ERROR in function 'Oops': LUA_ERRRUN\n"), std::string::npos);
    // A handler that fails itself: the error-handler code.
    ASSERT_EQ(Run("_ERRORMESSAGE = function(text) local y = nil + 1 end"), 1);
    from = LogSize();
    EXPECT_EQ(m->LoadSound("Oops"), -1);
    EXPECT_NE(LogTextFrom(from).find("ERROR in function 'Oops': LUA_ERRERR\n"), std::string::npos)
        << LogTextFrom(from);
    EXPECT_EQ(Entries(), 0);
}

// A fixed-seed mutation run over the sound script above: argument values,
// argument counts and the order of the calls changed. Whatever a mutant
// does, a failed LoadSound leaves no entry and the manager goes on working.
TEST_F(cSoundScriptTest, MutatedScriptsLeaveTheManagerUsable)
{
    // Splits the script at the line ends, without keeping them; they are put back when a mutant is
    // joined.
    std::vector<std::string> lines;
    {
        std::string text = kGoodScript;
        size_t at = 0;
        while (at < text.size())
        {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
    }
    const char* const values[] = {"-1", "0", "0.5", "2", "4", "8", "9", "17", "300", "-7", "1e30", "nil", "'x'", "ON"};
    // With a fixed start the same mutants come up in each run, so a failure can be repeated.
    // Adding or removing a single draw changes all mutants after it.
    uint32_t seed = 20261213u;
    // Takes 15 bits from the upper half of the state and reduces them to 0 up to n - 1, so n must
    // not be 0. The seed is captured by reference, as each draw has to advance it.
    auto next = [&seed](uint32_t n) {
        seed = seed * 214013u + 2531011u;
        return ((seed >> 16) & 0x7FFF) % n;
    };
    int built = 0;
    for (int round = 0; round < 300; ++round)
    {
        // Each round starts from the original lines, so edits do not pile up over the rounds.
        // Within a round one to three edits are made, and they may hit the same line.
        std::vector<std::string> mutant = lines;
        for (uint32_t k = 0, edits = 1 + next(3); k < edits; ++k)
        {
            // The reference stays valid because the edits change strings but not the number of
            // lines.
            std::string& line = mutant[next(uint32_t(mutant.size()))];
            const size_t open = line.find('(');
            const size_t close = line.rfind(')');
            switch (next(5))
            {
            case 0:   // a value replaced, or given where none was
                if (open != std::string::npos && close != std::string::npos && close > open)
                {
                    // Only the first argument is replaced; the rest is kept from its comma on.
                    // With nil, "BeginLoop(2, 4)" becomes "BeginLoop(nil, 4)", and "Loopable()"
                    // becomes "Loopable(nil)".
                    const std::string args = line.substr(open + 1, close - open - 1);
                    const size_t comma = args.find(',');
                    line = line.substr(0, open + 1) + values[next(std::size(values))] +
                           (comma == std::string::npos ? "" : args.substr(comma)) + line.substr(close);
                }
                break;
            case 1:   // one more argument
                if (close != std::string::npos)
                    line.insert(close, open + 1 == close ? "1" : ", 1");
                break;
            case 2:   // the last argument dropped
                if (close != std::string::npos)
                {
                    // "Play(0, 1)" becomes "Play(0)". Without a comma everything between the
                    // parentheses goes, so "Play(0)" becomes "Play()".
                    const size_t comma = line.rfind(',', close);
                    line.erase(comma != std::string::npos && comma > open ? comma : open + 1,
                               close - (comma != std::string::npos && comma > open ? comma : open + 1));
                }
                break;
            case 3:   // two calls swapped
                std::swap(line, mutant[next(uint32_t(mutant.size()))]);
                break;
            default:   // a call repeated
                // The right side is built as a separate string before it is appended, so the line
                // can be added to itself.
                line += " " + line;
                break;
            }
        }
        std::string script;
        for (const std::string& l : mutant)
            script += l + "\n";
        // The result is ignored because a mutant may not compile, for example when a function
        // header was changed. The functions of an earlier round then remain defined, and the loop
        // below runs those again.
        Run(script);
        for (const char* name : {"Engine", "Door", "Broken"})
        {
            const int index = m->LoadSound(name);
            // A refusal is a normal outcome here. What counts is that the table is empty, which
            // can be asserted because each built prototype is released before the next name is
            // loaded. The script is printed to make the failing mutant visible.
            if (index < 0)
            {
                ASSERT_EQ(Entries(), 0) << script;
                continue;
            }
            ++built;
            const cSound* p = Proto(index);
            ASSERT_LE(p->GetSampleCount(), SOUND_MAX_SAMPLES);
            const int source = m->NewSource(index);
            // A source may be refused for a prototype that was built, so only an obtained one is
            // played. One refresh lets the mutated tasks and functions run, and the source is
            // deleted before the prototype is released.
            if (source >= 0)
            {
                m->Play(source);
                Advance(0.1f);
                m->Refresh3d(1);
                m->Stop(source, 1);
                m->DeleteSource(source);
            }
            m->ReleaseSound(index);
            ASSERT_EQ(Entries(), 0) << script;
        }
    }
    // Guards against an empty run: if each mutant were refused, the checks on built prototypes
    // would never have been reached.
    EXPECT_GT(built, 0);
    // Loading the unchanged script replaces the mutated functions, since the last definition of a
    // name wins. Engine must then build in the same manager that went through all the rounds.
    ASSERT_EQ(Run(kGoodScript), 1);
    const int engine = m->LoadSound("Engine");
    EXPECT_GE(engine, 0);
    m->ReleaseSound(engine);
}
