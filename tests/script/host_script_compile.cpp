// Projects compiled from source end to end, in a program with the
// application shell: the export file written by the start-up with "-exp",
// a two-file project compiled to ".xsc" on disk and in memory, both loaded
// by name, instances created by name and run for some frames with the
// same recorded trace; a saved game continues the same way after a restart.
// Every case is a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "byte_mutator.h"
#include "io/byte_stream.h"
#include "io/file_manager.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/mem_scaner.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/opcodes.h"
#include "script/script_space.h"
#include "script/script_startup.h"
#include "script/script_words.h"
#include "script/vm.h"
#include "script_probe_natives.h"
#include "test_script_support.h"

namespace {

struct tProbeView
{
    tBaseClassView base;
    tScrField<int> m_nHits;   // 40
};

using namespace script_probe;

// A latent static: the object at index waits a second.
void ProbeHold(int index);

}   // namespace

// The native class the scripts extend: it records what it is told.
class cProbe : public cBaseClass
{
    SCR_CLASS(cProbe)
public:
    cProbe() : cBaseClass(sizeof(tProbeView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tProbeView);
        table->SetBaseName("cBaseClass");
        s_ExportVar(table, "cProbe", "m_nHits", offsetof(tProbeView, m_nHits), SCR_TYPE_INT);
        ExportProbeNatives();
        s_ExportStaticFunction(SCR_FN(&ProbeHold), cExportKey::ExportFnc("Hold", 1, SCR_TYPE_VOID, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        return table;
    }
};

SCR_REGISTER(cProbe, cBaseClass, tProbeView);

namespace {

void ProbeHold(int index)
{
    if (cObjRecord* record = g_pClassManager->GetObjectA(index))
        if (cBaseClass* object = record->ResolveObject())
            object->Pause(1.0f);
}

}   // namespace

namespace {

void MarkerMark(int n)
{
    g_told.push_back("m" + std::to_string(n));
}

}   // namespace

// A second native class, so the registry order can differ between the
// compile and the load.
class cMarker : public cBaseClass
{
    SCR_CLASS(cMarker)
public:
    cMarker() : cBaseClass(sizeof(tBaseClassView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tBaseClassView);
        table->SetBaseName("cBaseClass");
        s_ExportStaticFunction(SCR_FN(&MarkerMark), cExportKey::ExportFnc("Mark", 0, SCR_TYPE_VOID, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        return table;
    }
};

SCR_REGISTER(cMarker, cBaseClass, tBaseClassView);

namespace {

// b.scr: globals the other file calls.
const char* const kSourceB =
    "string Pick(int n) { if (n % 2 == 0) return \"even\"; return \"odd\"; }\n"
    "int Add(int a, int b) { return a + b; }\n";

// a.scr: a class extending the native probe, with a state and a latent wait.
const char* const kSourceA =
    "include \"b.scr\"\n"
    "class Walker extends cProbe\n"
    "{\n"
    "    int count;\n"
    "    void Update(float dt) { Note(\"start\"); count = 0; setstate(Walking); }\n"
    "    state Walking\n"
    "    {\n"
    "        void Update(float dt) latent\n"
    "        {\n"
    "            count = Add(count, 1);\n"
    "            Count(count);\n"
    "            Note(Pick(count));\n"
    "            Pause(1.0);\n"
    "        }\n"
    "    }\n"
    "}\n";

// What the host does to an object before a frame: 'h' its Pause hook, 'p'
// a direct Pause (of seconds each), 'k' LatentKill.
struct tHostStep
{
    int frame;
    char what;
    int object;
    float seconds;
};

// Frames first .. first + count - 1 of half a second, the host's steps before
// each: what the scripts told, frame by frame.
std::vector<std::string> Drive(int first, int count, const std::vector<tHostStep>& steps)
{
    std::vector<std::string> trace;
    for (int f = first; f < first + count; ++f)
    {
        for (const tHostStep& step : steps)
        {
            if (step.frame != f)
                continue;
            cObjRecord* record = g_pClassManager->GetObjectA(step.object);
            cBaseClass* object = record ? record->ResolveObject() : nullptr;
            if (!object)
                ADD_FAILURE() << "no object " << step.object;
            else if (step.what == 'h')
                g_pClassManager->ExecuteOne(step.object, 4, step.seconds);
            else if (step.what == 'p')
                object->Pause(step.seconds);
            else
                object->LatentKill();
        }
        g_told.clear();
        g_pClassManager->UpdateAll(0.5f);
        std::string line;
        for (const std::string& told : g_told)
            line += told + " ";
        trace.push_back(line);
    }
    return trace;
}

class ScriptCompile : public cScriptTest
{
protected:
    void SetUp() override
    {
        cScriptTest::SetUp();
        cReplicatorList& registry = *cClassManager::m_replicators;
        for (int i = 0; i < registry.GetCount(); ++i)
            if (registry[i] != &cProbe::m_replicator && registry[i] != &cMarker::m_replicator)
                registry[i] = nullptr;
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        command_line = new cCmdLine();
        command_line->ReadFromString("game -exp");
        g_told.clear();
        Write("a.scr", kSourceA);
        Write("b.scr", kSourceB);
        Write("walk.spj", "a.scr\n");
    }
    void TearDown() override
    {
        delete command_line;
        command_line = nullptr;
        cScriptTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << text;
    }
    bool Exists(const std::string& name) { return std::ifstream(m_dir + "/" + name).good(); }

    // n frames of half a second: what the scripts told, frame by frame.
    std::vector<std::string> Run(int frames) { return Drive(0, frames, {}); }
    // The project loaded by name and one Walker created.
    void LoadAndCreate()
    {
        ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << LogText();
        ASSERT_GE(g_pClassManager->CreateInstance("Walker", 1, nullptr), 0) << LogText();
    }
};

std::string Saved()
{
    cByteStream out;
    EXPECT_EQ(g_pClassManager->Save(out), 1);
    return std::string(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
}

// What the class manager's Load answers for block.
int LoadBlock(const std::string& block)
{
    std::vector<uint8_t> data(block.begin(), block.end());
    cByteStream in;
    in.SetBuf(data.data(), static_cast<int>(data.size()), 0);
    return g_pClassManager->Load(in);
}

void Restore(const std::string& block)
{
    ASSERT_EQ(LoadBlock(block), 1);
}

TEST_F(ScriptCompile, DiskAndMemoryBuildsRunTheSameTrace)
{
    // Compiled in memory from the source project.
    InitScript();
    LoadAndCreate();
    const std::vector<std::string> memory = Run(11);
    const std::vector<std::string> expected = {"start ", "1 odd ", "", "", "2 even ", "", "", "3 odd ", "", "", "4 even "};
    EXPECT_EQ(memory, expected);
    EXPECT_FALSE(Exists("walk.xsc"));

    // Compiled to disk, then found before the source.
    RestartScript();
    {
        cScrScaner compiler;
        ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
        ASSERT_EQ(compiler.CompileProject("walk.spj"), 1) << LogText();
    }
    ASSERT_TRUE(Exists("walk.xsc"));
    LoadAndCreate();
    EXPECT_EQ(Run(11), memory);
}

TEST_F(ScriptCompile, SavedWhileWaitingGoesOnAfterARestart)
{
    InitScript();
    LoadAndCreate();
    std::vector<std::string> first = Run(5);
    const std::string block = Saved();
    const std::vector<std::string> original = Run(6);

    RestartScript();
    Restore(block);
    EXPECT_EQ(Run(6), original);
    EXPECT_EQ(original[2], "3 odd ");
}

// A string argument keeps the text it was called with for the whole call,
// waits included, whatever the caller, the callee or another object then
// assigns to the string that was passed (whose freed block the next string
// takes); what the callee makes of its argument is released with the call
// (the heap in use is the same every other frame), and a result returned
// over a frame's own string word is the result.
TEST_F(ScriptCompile, AStringArgumentKeepsItsTextForTheWholeCall)
{
    struct tCase
    {
        const char* what;
        const char* source;
        std::vector<const char*> create;
        std::vector<std::string> trace;
    };
    const tCase cases[] = {
        {"the caller's member assigned inside the call",
         "class S extends cProbe { string name; string other; int n;\n"
         "  void Show(string a) { name = \"second\"; other = \"WRONG\"; Note(a); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = \"first\"; other = \"x\"; Show(name); Note(name); } }\n",
         {"S"}, {"first second ", "first second ", "first second ", "first second "}},
        {"a managed member's string replaced while the holder waits with it",
         "class S extends cProbe { string name; string t; int k;\n"
         "  void Update(float dt) { if (k < 0) k = 0; k++; name = Tag(k) + \"-s\"; t = Tag(k) + Tag(k) + Tag(k); } }\n"
         "class H extends cProbe { S s<managed>; int n; void Show(string a) latent { Pause(0.5); Note(a); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; if (n % 2 == 0) { Note(s.name); Show(s.name); } } }\n",
         {"H"}, {"", "odd-s ", "odd-s ", "", "even-s ", "even-s "}},
        {"the callee assigns its argument",
         "class S extends cProbe { string name; int n; void Set(string a) { a = a + \"!\"; Note(a); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = Tag(n); Set(name); Note(name); } }\n",
         {"S"}, {"odd! odd ", "even! even ", "odd! odd ", "even! even "}},
        {"an int returned over a string local and a string argument",
         "class S extends cProbe { string name; int n;\n"
         "  int Five() { string l; l = Tag(1) + \"x\"; return 5; }\n"
         "  int Len(string a) { string l; l = a + \"x\"; return len(l); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = Tag(n); Count(Five()); Count(Len(name)); } }\n",
         {"S"}, {"5 4 ", "5 5 ", "5 4 ", "5 5 "}},
        {"the argument returned after the caller's member changed",
         "class S extends cProbe { string name; int n; string Echo(string a) { string l; name = \"changed\"; l = \"WRONG\"; return a; }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = Tag(n); Note(Echo(name)); Note(name); } }\n",
         {"S"}, {"odd changed ", "even changed ", "odd changed ", "even changed "}},
        {"a callee that calls nothing assigns the caller's member; one that only joins into a local",
         "class S extends cProbe { string name; string other; int n;\n"
         "  int Size(string a) { name = \"second\"; other = \"WRONG!!\"; return len(a); }\n"
         "  int Twice(string a) { string l; l = a + a; return len(l); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = \"first\"; other = \"x\"; Count(Size(name)); Count(Twice(name)); } }\n",
         {"S"}, {"5 12 ", "5 12 ", "5 12 ", "5 12 "}},
        {"arguments of a call on a managed member, a constant among them",
         "class T extends cProbe { string Twice(string a) { a = a + a; return a; } }\n"
         "class S extends cProbe { T t<managed>; string name; int n;\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = Tag(n); Note(t.Twice(name)); Note(t.Twice(\"c\")); Note(name); } }\n",
         {"S"}, {"oddodd cc odd ", "eveneven cc even ", "oddodd cc odd ", "eveneven cc even "}},
        {"a later argument's call assigns the member passed before it",
         "class S extends cProbe { string name; string other; int n;\n"
         "  int G() { name = \"second\"; other = \"WRONG\"; return 7; }\n"
         "  void F(string a, int k) { Note(a); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = \"first\"; other = \"x\"; F(name, G()); Note(name); } }\n",
         {"S"}, {"first second ", "first second ", "first second ", "first second "}},
        {"a leaf callee, a later argument assigning through a reference",
         "class S extends cProbe { string name; string other; int n;\n"
         "  int G(string& s) { s = \"second\"; other = \"WRONG\"; return 7; }\n"
         "  int F(string a, int k) { if (a == \"first\") return k; return 0 - k; }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = \"first\"; other = \"x\"; Count(F(name, G(name))); Note(name); } }\n",
         {"S"}, {"7 second ", "7 second ", "7 second ", "7 second "}},
        {"a native's string argument, a later argument's call assigning it",
         "class S extends cProbe { string name; string other; int n;\n"
         "  int G() { name = \"second\"; other = \"WRONG\"; return 7; }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = \"first\"; other = \"x\"; Both(name, G()); Note(name); } }\n",
         {"S"}, {"first7 second ", "first7 second ", "first7 second ", "first7 second "}},
        {"an operator's and a built-in's string operand, a later operand's call assigning it",
         "class S extends cProbe { string name; string other; int n;\n"
         "  string G() { name = \"second\"; other = \"WRONG\"; return \"!\"; }\n"
         "  int K() { name = \"second\"; other = \"WRONG\"; return 4; }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = \"first\"; other = \"x\"; Note(name + G());\n"
         "    name = \"first\"; other = \"x\"; Note(left(name, K())); Note(name); } }\n",
         {"S"}, {"first! firs second ", "first! firs second ", "first! firs second ", "first! firs second "}},
        {"a call on a managed member, a later argument assigning the member passed",
         "class T extends cProbe { void F(string a, int k) { Note(a); } }\n"
         "class S extends cProbe { T t<managed>; string name; string other; int n;\n"
         "  int G() { name = \"second\"; other = \"WRONG\"; return 7; }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = \"first\"; other = \"x\"; t.F(name, G()); Note(name); } }\n",
         {"S"}, {"first second ", "first second ", "first second ", "first second "}},
        {"a switch$ selector whose variable a case body assigns, later labels, fall-through and default",
         "class S extends cProbe { string name; string other; int n;\n"
         "  int G() { name = \"third\"; other = \"WRONG\"; return 1; }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = \"first\"; other = \"x\";\n"
         "    switch$ (name) { case \"first\": { name = \"other\"; other = \"WRONG\"; } case \"WRONG\": Note(\"2\");"
         " case \"first\": Note(\"again\"); default: Note(\"d\"); }\n"
         "    switch$ (name) { case \"other\": G(); case \"WRONG\": Note(\"3\"); case \"other\": Note(name); } Note(name); } }\n",
         {"S"}, {"again d third third ", "again d third third ", "again d third third ", "again d third third "}},
        {"nested switch$ statements, the inner body assigning both selectors' variables",
         "class S extends cProbe { string name; string other; int n;\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; name = \"third\"; other = \"WRONG\";\n"
         "    switch$ (other) { case \"WRONG\": switch$ (name) { case \"third\": { other = \"y\"; name = \"other\"; other = \"WRONG\"; }"
         " case \"third\": Note(\"in\"); } case \"WRONG\": Note(\"out\"); } Note(name); } }\n",
         {"S"}, {"in out other ", "in out other ", "in out other ", "in out other "}},
        {"a format statement's destination assigned by a later value's call: a member, a local, a reference",
         "class S extends cProbe { string name; string other; int n;\n"
         "  int G() { name = \"second\"; other = \"WRONG\"; return 7; }\n"
         "  int H(string& s) { s = \"second\"; other = \"WRONG\"; return 8; }\n"
         "  void P(string& d) { sprintf(d, \"%d\", G()); }\n"
         "  void Update(float dt) { string l; if (n < 0) n = 0; n++; name = \"first\"; other = \"x\";"
         " sprintf(name, \"%d\", G()); Note(name); Note(other);\n"
         "    l = \"first\"; other = \"x\"; sprintf(l, \"%d%d\", H(l), 1); Note(l); Note(other);\n"
         "    name = \"first\"; other = \"x\"; P(name); Note(name); Note(other); } }\n",
         {"S"}, {"7 WRONG 81 WRONG 7 WRONG ", "7 WRONG 81 WRONG 7 WRONG ", "7 WRONG 81 WRONG 7 WRONG ",
                 "7 WRONG 81 WRONG 7 WRONG "}},
        {"a format statement into a managed member's string that a later value's call replaces",
         "class T extends cProbe { string name; string other; int Set() { name = \"second\"; other = \"WRONG\"; return 7; } }\n"
         "class S extends cProbe { T t<managed>; int n;\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; t.name = \"first\"; t.other = \"x\";"
         " sprintf(t.name, \"%d\", t.Set()); Note(t.name); Note(t.other); } }\n",
         {"S"}, {"7 WRONG ", "7 WRONG ", "7 WRONG ", "7 WRONG "}},
    };
    InitScript();
    for (const tCase& c : cases)
    {
        Write("a.scr", std::string("include \"b.scr\"\n") + c.source);
        RestartScript();
        const size_t before = LogText().size();
        ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << c.what << LogText();
        for (const char* name : c.create)
            ASSERT_GE(g_pClassManager->CreateInstance(name, 1, nullptr), 0) << c.what << LogText();
        std::vector<std::string> trace;
        std::vector<uint64_t> used;
        for (int f = 0; f < static_cast<int>(c.trace.size()); ++f)
        {
            trace.push_back(Drive(f, 1, {})[0]);
            used.push_back(ScriptSpace::Get().Heap().LiveBytes());
        }
        EXPECT_EQ(trace, c.trace) << c.what << "\n" << LogText().substr(before);
        EXPECT_EQ(used[used.size() - 1], used[used.size() - 3]) << c.what;
        EXPECT_EQ(LogText().find("Invalid script free", before), std::string::npos) << c.what;
    }
}

TEST_F(ScriptCompile, ParseBufferLoadsTextWithoutLinking)
{
    InitScript();
    const std::string text = "include \"b.scr\"\nclass Talker extends cProbe { void Update(float dt) { Note(Pick(2)); } }\n";
    ASSERT_EQ(g_pVM->ParseBuffer(text.data(), static_cast<int>(text.size())), 1) << LogText();
    ASSERT_EQ(g_pVM->Relink(0), 1);
    ASSERT_GE(g_pClassManager->CreateInstance("Talker", 1, nullptr), 0) << LogText();
    EXPECT_EQ(Run(1)[0], "even ");
}

TEST_F(ScriptCompile, BrokenSourceFailsWithItsMessages)
{
    Write("a.scr", "class Walker extends cProbe { void Update(float dt) { Nope(); } }\n");
    InitScript();
    EXPECT_ANY_THROW(g_pVM->SmartLoadPrj("walk.spj", 1534));
    const std::string log = LogText();
    EXPECT_NE(log.find("Error(s) compiling ...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not compile main project!\n"), std::string::npos) << log;
}

// Mutated sources: every one either fails to compile or load with its
// messages, or loads and runs a few frames under the instruction budget.
TEST_F(ScriptCompile, MutatedSourcesFailCleanlyOrRun)
{
    InitScript();
    cByteMutator mutator(42u);
    int compiled = 0, failed = 0;
    for (int i = 0; i < 150; ++i)
    {
        RestartScript();
        cVMachine::SetInstructionBudget(20000);
        Write("a.scr", mutator.Mutate(kSourceA, {0, 0xFFFF}, {0, 0xFFFFFFFFu}));
        Write("b.scr", i % 3 == 0 ? mutator.Mutate(kSourceB, {0x7B7D}, {0x22222222u}) : std::string(kSourceB));
        try
        {
            if (g_pVM->SmartLoadPrj("walk.spj", 1534) == 1)
            {
                ++compiled;
                if (g_pClassManager->CreateInstance("Walker", 1, nullptr) >= 0)
                    Run(4);
            }
            else
                ++failed;
        }
        catch (cBackTraceException&)
        {
            ++failed;
        }
    }
    cVMachine::SetInstructionBudget(0);
    EXPECT_GT(failed, 0);
    EXPECT_GT(compiled, 0);
}

// Loops, switches and constants the code generator once got wrong, run.
TEST_F(ScriptCompile, ControlFlowRunsAsWritten)
{
    // a.scr is not the project's last file: its late string constant (the
    // character used as a string) must still be in its own module.
    Write("a.scr",
          "include \"b.scr\"\n"
          "class Walker extends cProbe\n"
          "{\n"
          "    int Loops()\n"
          "    {\n"
          "        int i; int j; int n;\n"
          "        n = 0;\n"
          "        for (i = 0; i < 0; i++) n = n + 100;\n"
          "        for (i = 0; i < 3; i++)\n"
          "        {\n"
          "            for (j = 0; j < 3; j++)\n"
          "            {\n"
          "                if (j == 1) continue;\n"
          "                if (j == 2) break;\n"
          "                n = n + 1;\n"
          "            }\n"
          "            switch (i) { case 1: continue; default: n = n + 10; }\n"
          "        }\n"
          "        return n;\n"
          "    }\n"
          "    int Sw(int k) { switch (k) { case 1 or 2: return 12; case 3: return 3; default: return 0; } return -1; }\n"
          "    int SwS(string s) { switch$ (s) { case \"a\" or \"b\": return 1; case \"c\": return 2; } return 0; }\n"
          "    void Update(float dt)\n"
          "    {\n"
          "        Count(Loops());\n"
          "        Count(Sw(2)); Count(Sw(3)); Count(Sw(9));\n"
          "        Count(SwS(\"b\")); Count(SwS(\"c\")); Count(SwS(\"z\"));\n"
          "        Count(strin(\"hello\", \"ll\"));\n"
          "        Count('A');\n"
          "        Note('B');\n"
          "        Note(Pick(3));\n"
          "        setstate(Done);\n"
          "    }\n"
          "    state Done { void Update(float dt) { } }\n"
          "}\n");
    InitScript();
    LoadAndCreate();
    EXPECT_EQ(Run(2), (std::vector<std::string>{"23 12 3 0 1 2 0 2 65 B odd ", ""}));
}

// Strings joined into a member of the instance, with locals and globals.
TEST_F(ScriptCompile, MemberStringsGrowByJoining)
{
    Write("a.scr",
          "include \"b.scr\"\n"
          "class Walker extends cProbe\n"
          "{\n"
          "    string s;\n"
          "    void Update(float dt)\n"
          "    {\n"
          "        string t; string u;\n"
          "        t = \"b\";\n"
          "        s = \"a\";\n"
          "        s = s + t;\n"
          "        s = s + Pick(2);\n"
          "        Note(s);\n"
          "        u = t + s;\n"
          "        s = t + s;\n"
          "        Note(s);\n"
          "        Note(u);\n"
          "        s += \"z\";\n"
          "        Note(s);\n"
          "        setstate(Done);\n"
          "    }\n"
          "    state Done { void Update(float dt) { Note(s); } }\n"
          "}\n");
    InitScript();
    LoadAndCreate();
    EXPECT_EQ(Run(2), (std::vector<std::string>{"abeven babeven babeven babevenz ", "babevenz "}));
}

// Compiled to disk with the native classes in one registry order, loaded
// with them swapped: classes and statics bind by name, not by position.
TEST_F(ScriptCompile, LoadsWithTheNativeClassesInAnotherOrder)
{
    Write("a.scr", std::string(kSourceA) + "class Tag extends cMarker { void Update(float dt) { Mark(7); } }\n");
    InitScript();
    {
        cScrScaner compiler;
        ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
        ASSERT_EQ(compiler.CompileProject("walk.spj"), 1) << LogText();
    }
    ASSERT_TRUE(Exists("walk.xsc"));
    cReplicatorList& registry = *cClassManager::m_replicators;
    int probe = -1, marker = -1;
    for (int i = 0; i < registry.GetCount(); ++i)
    {
        if (registry[i] == &cProbe::m_replicator)
            probe = i;
        if (registry[i] == &cMarker::m_replicator)
            marker = i;
    }
    ASSERT_GE(probe, 0);
    ASSERT_GE(marker, 0);
    registry[probe] = &cMarker::m_replicator;
    registry[marker] = &cProbe::m_replicator;
    RestartScript();
    LoadAndCreate();
    ASSERT_GE(g_pClassManager->CreateInstance("Tag", 1, nullptr), 0) << LogText();
    const std::vector<std::string> expected = {"start m7 ", "1 odd m7 ", "m7 ", "m7 ", "2 even m7 "};
    EXPECT_EQ(Run(5), expected);
}

// A call through a class name runs that class's function, not the override.
TEST_F(ScriptCompile, CallThroughAClassNameRunsThatClasssFunction)
{
    Write("b.scr", std::string(kSourceB) + "class Base extends cProbe { int Get() { return 1; } }\n");
    Write("a.scr",
          "include \"b.scr\"\n"
          "class Walker extends Base\n"
          "{\n"
          "    int Get() { return 2; }\n"
          "    void Update(float dt) { Count(Get()); Count(Base.Get()); Count(Base.Get() + Get() * 10); }\n"
          "}\n");
    InitScript();
    LoadAndCreate();
    EXPECT_EQ(Run(1), (std::vector<std::string>{"2 1 21 "}));
}


// A walker whose latent Update runs body, with string results of script
// functions (Pick returns its local's text, so the caller keeps a copy) and
// of a native (Tag) in loops, conditions and beside latent script calls.
std::string Walker(const std::string& body)
{
    return "include \"b.scr\"\n"
           "class Walker extends cProbe\n"
           "{\n"
           "    int count;\n"
           "    string Pick(int n) { string s; if (n % 2 == 0) s = \"even\"; else s = \"odd\"; return s; }\n"
           "    int Slow() latent { Pause(1.0); return 5; }\n"
           "    string SlowText() latent { Pause(0.5); return Pick(count + 1); }\n"
           "    void Update(float dt) { count = 0; setstate(Walking); }\n"
           "    state Walking\n"
           "    {\n"
           "        void Update(float dt) latent\n"
           "        {\n" +
           body +
           "        }\n"
           "    }\n"
           "}\n";
}

// Saved after every frame of a run, loaded after a restart and run on: each
// continuation prints what the unsaved run printed from that frame on.
TEST_F(ScriptCompile, SavedAtAnyWaitResumesWithItsValues)
{
    struct tCase
    {
        const char* what;
        const char* body;
    };
    const tCase cases[] = {
        {"while on a script string",
         "while (Pick(count) != \"never\") { count = count + 1; Count(count); Pause(1.0); }\n"},
        {"while on a native string",
         "while (Tag(count) != \"never\") { count = count + 1; Note(Tag(count) + Pick(count)); Pause(0.5); }\n"},
        {"for and its condition",
         "for (count = 0; len(Pick(count)) > 0; count++) { Note(Pick(count)); Pause(len(Tag(count)) * 0.25); }\n"},
        {"if, a wait of a string's length",
         "count = count + 1;\n"
         "if (Pick(count) == \"odd\") { Pause(len(Pick(count)) * 0.25); Note(Pick(count)); }\n"
         "else { Count(count); Pause(0.5); Note(Tag(count)); }\n"},
        {"latent calls in string expressions",
         "count = count + 1;\n"
         "Count(len(Pick(count)) + Slow());\n"
         "Note(Pick(count) + SlowText());\n"
         "Note(Tag(count) + SlowText() + Tag(count + 1));\n"},
        {"a local's text beside a latent call",
         "string t; count = count + 1; t = Pick(count) + \"-\";\n"
         "Note(t + SlowText());\n"},
        {"the argument and a local across a wait",
         "int k; count = count + 1; k = count * 7 + 1; Pause(0.5);\n"
         "Count(k); if (dt > 0.25) Note(Tag(k)); Pause(0.5);\n"},
        {"switch on a string",
         "count = count + 1;\n"
         "switch$ (Pick(count)) { case \"odd\": { Pause(0.5); Note(\"o\" + Tag(count)); } case \"even\": Count(count); }\n"
         "Pause(0.5);\n"},
    };
    const int frames = 12;
    InitScript();
    for (const tCase& c : cases)
    {
        Write("a.scr", Walker(c.body));
        RestartScript();
        LoadAndCreate();
        const std::vector<std::string> unsaved = Run(frames);
        for (int at = 1; at < frames; ++at)
        {
            RestartScript();
            LoadAndCreate();
            Run(at);
            const std::string block = Saved();
            RestartScript();
            // The loaded strings land elsewhere in the heap than the saved ones.
            const uint32_t pad = ScriptSpace::Get().Alloc(24);
            const size_t logged = LogText().size();
            const int loaded = LoadBlock(block);
            const std::vector<std::string> resumed = loaded == 1 ? Run(frames - at) : std::vector<std::string>();
            ScriptSpace::Get().Free(pad);
            if (loaded != 1)
            {
                ADD_FAILURE() << c.what << ", saved after frame " << at << ": refused\n" << LogText().substr(logged);
                continue;
            }
            EXPECT_EQ(resumed, std::vector<std::string>(unsaved.begin() + at, unsaved.end()))
                << c.what << ", saved after frame " << at;
        }
    }
}

// A game saved while a local object with a native part waits in a frame:
// the part is made again from the class its table word names. A block cut
// anywhere fails the load with 0, and one whose table word names no class
// is refused with its line; the whole block loads and goes on.
TEST_F(ScriptCompile, ALocalsNativePartLoadsFromItsTableWordAndDamageFailsTheLoad)
{
    Write("a.scr", "include \"b.scr\"\n"
                   "class S extends cProbe { int k; void Bump() { k++; Count(k); } }\n"
                   "class W extends cProbe { int n; void Update(float dt) { S l; l.k = 40; l.Bump(); Pause(0.5); l.Bump();"
                   " l.m_nHits = 7; Count(l.m_nHits); } }\n");
    InitScript();
    ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << LogText();
    ASSERT_GE(g_pClassManager->CreateInstance("W", 1, nullptr), 0) << LogText();
    ASSERT_EQ(Run(1)[0], "41 ");
    const std::string block = Saved();
    // The table id of S is the local's word 1 (other four bytes of the
    // block may equal it): patched there, the load is refused with its line.
    const uint32_t table = ScriptTableId(g_pVM->GetClassID("S"), -1);
    int refused = 0;
    for (size_t at = 0; at + 4 <= block.size(); ++at)
    {
        if (memcmp(&block[at], &table, 4) != 0)
            continue;
        std::string unnamed = block;
        const uint32_t none = 7;
        memcpy(&unnamed[at], &none, 4);
        const size_t before = LogText().size();
        const int loaded = LoadBlock(unnamed);
        if (LogText().find("no native object for the record", before) == std::string::npos)
            continue;
        EXPECT_EQ(loaded, 0) << at;
        ++refused;
    }
    EXPECT_EQ(refused, 1);
    for (size_t cut = 0; cut < block.size(); ++cut)
        EXPECT_EQ(LoadBlock(block.substr(0, cut)), 0) << cut;
    ASSERT_EQ(LoadBlock(block), 1) << LogText();
    EXPECT_EQ(Run(1)[0], "42 7 ");
}

// A game saved while the walker waits, loaded with its source changed and
// compiled again: what the block can tell of the other code fails the load
// with its line; the same source loads.
TEST_F(ScriptCompile, ASaveMadeWithOtherCodeIsRefused)
{
    struct tCase
    {
        const char* what;
        std::string from;   // replaced in kSourceA
        std::string to;
        const char* logged;
    };
    const tCase cases[] = {
        {"code before the wait", "Note(Pick(count));", "Note(Pick(count)); Note(\"x\");", "resume position"},
        {"a member more", "int count;", "int count; int more;", "object size in words of Walker (14, 15)"},
        {"a larger frame", "void Update(float dt) latent\n        {", "void Update(float dt) latent\n        { int a; int b;",
         "frame that does not fit its function"},
        {"the same source", "", "", nullptr},
    };
    InitScript();
    for (const tCase& c : cases)
    {
        Write("a.scr", kSourceA);
        RestartScript();
        LoadAndCreate();
        Run(5);   // waiting in Pause
        const std::string block = Saved();
        std::string changed = kSourceA;
        if (!c.from.empty())
        {
            ASSERT_NE(changed.find(c.from), std::string::npos) << c.what;
            changed.replace(changed.find(c.from), c.from.size(), c.to);
        }
        Write("a.scr", changed);
        RestartScript();
        const size_t logged = LogText().size();
        EXPECT_EQ(LoadBlock(block), c.logged ? 0 : 1) << c.what;
        if (c.logged)
        {
            const std::string log = LogText().substr(logged);
            EXPECT_NE(log.find(std::string("Saved script state: ") + c.logged), std::string::npos) << c.what << "\n" << log;
            EXPECT_NE(log.find("the code changed since the save"), std::string::npos) << c.what;
        }
        else
            EXPECT_EQ(Run(6)[2], "3 odd ");
    }
}

// Small programs saved after every frame, loaded after a restart with every
// small size class of the string heap shifted by a block, and run on: each
// continuation prints what the unsaved run printed from that frame on, from
// the source and from the compiled file. The unsaved runs are pinned too.
TEST_F(ScriptCompile, SavedAfterEveryFrameWithTheHeapShiftedGoesOnAsTheUnsavedRun)
{
    struct tCase
    {
        const char* what;
        std::string source;           // a.scr's classes (b.scr is included)
        std::vector<const char*> create;
        std::vector<tHostStep> steps;
        std::vector<std::string> unsaved;
    };
    const char* const counter = "class W extends cProbe { int n; void Update(float dt) { if (n < 0) n = 0; n++; Count(n);"
                                " if (n == 2) { Pause(0.5); Note(Tag(n)); } } }\n";
    const char* const pair = "class A extends cProbe { int n; void Update(float dt) { if (n < 0) n = 0; n++; Count(n); } }\n"
                             "class B extends cProbe { int n; void Update(float dt) { if (n < 0) n = 100; n++; Count(n); } }\n";
    const tCase cases[] = {
        {"the host's Pause hook after the object's own wait, then LatentKill", counter, {"W"}, {{4, 'h', 0, 10.0f}, {6, 'k', 0, 0.0f}},
         {"1 ", "2 ", "even ", "3 ", "", "", "4 ", "5 ", "6 "}},
        {"a direct Pause after the object's own wait", counter, {"W"}, {{4, 'p', 0, 1.0f}},
         {"1 ", "2 ", "even ", "3 ", "", "", "4 ", "5 "}},
        {"a latent static on the running object after its own wait",
         "class W extends cProbe { int n; void Update(float dt) { if (n < 0) n = 0; n++; Count(n);"
         " if (n == 2) { Pause(0.5); Note(Tag(n)); } if (n == 3) Hold(0); } }\n",
         {"W"}, {}, {"1 ", "2 ", "even ", "3 ", "", "", "4 ", "5 "}},
        {"the Pause hook on an object that never waited, another after it", pair, {"A", "B"}, {{2, 'h', 0, 1.0f}},
         {"1 101 ", "2 102 ", "103 ", "104 ", "3 105 ", "4 106 "}},
        {"a direct Pause on an object that never waited, another after it", pair, {"A", "B"}, {{1, 'p', 0, 1.0f}},
         {"1 101 ", "102 ", "103 ", "2 104 ", "3 105 "}},
        {"string arguments held across a wait",
         "class S extends cProbe { int n; string m; string t;\n"
         "  void Show(string a, string b) latent { Pause(0.5); Note(a); Note(b); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; m = Tag(n) + \"-m\"; t = Tag(n) + \"-t\"; Show(m, t); } }\n",
         {"S"}, {}, {"", "odd-m odd-t ", "", "even-m even-t ", "", "odd-m odd-t "}},
        {"a join's left side held across a latent call",
         "class S extends cProbe { int n; string m;\n"
         "  string Slow(int k) latent { Pause(0.5); return Tag(k); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; m = Tag(n) + \"-m\"; Note(m + Slow(n)); } }\n",
         {"S"}, {}, {"", "odd-modd ", "", "even-meven ", "", "odd-modd "}},
        {"a switch$ selector held across a wait",
         "class S extends cProbe { int n; string m;\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; m = Pick(n) + \"x\";\n"
         "    switch$ (m) { case \"oddx\": { Note(\"first\"); Pause(0.5); Note(\"second\"); }"
         " case \"oddx\" or \"evenx\": Note(\"d\"); } } }\n",
         {"S"}, {}, {"first ", "second d ", "d ", "first ", "second d ", "d "}},
        {"a switch$ selector whose variable the case body assigns before a wait",
         "class S extends cProbe { int n; string m; string o;\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; m = Pick(n) + \"x\"; o = \"y\";\n"
         "    switch$ (m) { case \"oddx\": { m = \"z\"; o = \"evenx\"; Pause(0.5); Note(m); }"
         " case \"oddx\": Note(\"again\"); case \"evenx\": Note(\"e\"); } } }\n",
         {"S"}, {}, {"", "z again ", "e ", "", "z again ", "e "}},
        {"format statements into a member and a managed member's string, a later value waiting meanwhile",
         "class T extends cProbe { string name; int k; void Update(float dt) { if (k < 0) k = 0; k++; name = Tag(k) + \"-t\"; } }\n"
         "class S extends cProbe { T t<managed>; string name; string other; int n;\n"
         "  int Slow(int j) latent { Pause(0.5); name = Tag(j) + \"-s\"; other = \"WRONG\"; return j; }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; if (n % 3 == 1) { name = \"first\"; other = \"x\";"
         " sprintf(name, \"%d\", Slow(n)); Note(name); Note(other); sprintf(t.name, \"%d\", Slow(n + 1)); Note(t.name); } } }\n",
         {"S"}, {}, {"", "1 WRONG ", "2 ", "", "", "", "4 WRONG ", "5 ", ""}},
        {"empty strings in members, locals, native results and arguments",
         "class E extends cProbe { int n; string m;\n"
         "  void Show(string a, string b) latent { Pause(0.5); Note(a); Note(b); Count(len(a) + len(b)); }\n"
         "  void Update(float dt) { string l; if (n < 0) { n = 0; m = \"\"; } n++; l = \"\"; Count(len(m));"
         " Show(Blank(n), l); Note(l); Count(len(l)); } }\n",
         {"E"}, {}, {"0 ", "  0  0 ", "0 ", "  0  0 ", "0 "}},
        {"an empty constant argument held across a wait, read, and assigned after it",
         "class E extends cProbe { int n;\n"
         "  void Show(string s, string c) latent { Note(s + \"<\"); Pause(0.5); Note(s + \">\"); Note(c); Count(len(c)); }\n"
         "  void Mark(string c) latent { Pause(0.5); Note(c); Count(len(c)); c = c + \"!\"; Note(c); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; if (n % 2 == 1) Show(Blank(n), \"\"); else Mark(\"\"); } }\n",
         {"E"}, {}, {"< ", ">  0 ", "", " 0 ! ", "< ", ">  0 "}},
        {"right and caps of a member and a local passed to a latent function across a wait",
         "class E extends cProbe { int n; string m;\n"
         "  void Show(string a, string b) latent { Pause(0.5); Note(a); Note(b); }\n"
         "  void Update(float dt) { string l; if (n < 0) n = 0; n++; m = Tag(n) + \"-m\"; l = \"x-\" + Tag(n);"
         " Show(right(m, 4), caps(l)); } }\n",
         {"E"}, {}, {"", "dd-m X-ODD ", "", "en-m X-EVEN ", ""}},
        {"a latent native on a managed member from the holder's first Update",
         "class Sub extends cProbe { int k; void Update(float dt) { if (k < 0) k = 0; k++; Count(k + 50); } }\n"
         "class H extends cProbe { int n; Sub s<managed>;\n"
         "  void Update(float dt) { if (n < 0) { n = 0; s.Pause(1.0); } n++; Count(n); } }\n",
         {"H"}, {}, {"1 ", "2 51 ", "3 52 ", "4 53 "}},
        {"a managed member's string passed as an argument across a wait",
         "class S extends cProbe { string name; int k; void Update(float dt) { if (k < 0) { k = 0; name = Tag(3) + \"-s\"; } k++; } }\n"
         "class H extends cProbe { S s<managed>; int n; void Show(string a) latent { Pause(0.5); Note(a); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; if (n % 2 == 0) Show(s.name); } }\n",
         {"H"}, {}, {"", "", "odd-s ", "", "", "odd-s ", ""}},
        {"a managed member's string on the left of a join across a latent call",
         "class S extends cProbe { string name; int k; void Update(float dt) { if (k < 0) { k = 0; name = Tag(3) + \"-s\"; } k++; } }\n"
         "class H extends cProbe { S s<managed>; int n; string Slow(int k) latent { Pause(0.5); return Tag(k); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; if (n % 2 == 0) Note(s.name + Slow(n)); } }\n",
         {"H"}, {}, {"", "", "odd-seven ", "", "", "odd-seven ", ""}},
        {"a string argument, assigned between two waits, whose source another object replaces",
         "class S extends cProbe { string name; string t; int k;\n"
         "  void Update(float dt) { if (k < 0) k = 0; k++; name = Tag(k) + \"-s\"; t = Tag(k) + Tag(k) + Tag(k); } }\n"
         "class H extends cProbe { S s<managed>; int n;\n"
         "  void Show(string a) latent { Pause(0.5); a = a + \"!\"; Pause(0.5); Note(a); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; if (n % 3 == 1) Show(s.name); } }\n",
         {"H"}, {}, {"", "", " ! ", "", "", "", "", "odd-s! ", ""}},
        {"a string argument held while a later argument's latent call waits, then the callee, its source replaced meanwhile",
         "class S extends cProbe { string name; string t; int k;\n"
         "  void Update(float dt) { if (k < 0) k = 0; k++; name = Tag(k) + \"-s\"; t = Tag(k) + Tag(k) + Tag(k); } }\n"
         "class H extends cProbe { S s<managed>; int n; int Slow(int j) latent { Pause(0.5); return j; }\n"
         "  void Show(string a, int j) latent { Pause(0.5); Note(a); Count(j); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; if (n % 3 == 2) Show(s.name, Slow(n)); } }\n",
         {"H"}, {}, {"", "", "", "odd-s 2 ", "", "", "", "", "even-s 5 ", ""}},
        {"local objects, one with a native part, held across a wait",
         "class P { int j; }\n"
         "class S extends cProbe { int k; string t; void Bump(int by) { k = k + by; t = Tag(k) + \"-l\"; Count(k); } }\n"
         "class W extends cProbe { int n;\n"
         "  void Update(float dt) { S l; P p; if (n < 0) n = 0; n++; l.k = n; p.j = n * 100; l.Bump(0); Pause(0.5); l.Bump(10);"
         " Note(l.t); Count(p.j); l.m_nHits = n + 1000; Count(l.m_nHits); } }\n",
         {"W"}, {}, {"1 ", "11 odd-l 100 1001 ", "2 ", "12 even-l 200 1002 ", "3 ", "13 odd-l 300 1003 ", "4 ",
                     "14 even-l 400 1004 ", "5 "}},
    };
    InitScript();
    for (const tCase& c : cases)
    {
        const int frames = static_cast<int>(c.unsaved.size());
        Write("a.scr", "include \"b.scr\"\n" + c.source);
        for (const bool compiled : {false, true})
        {
            const std::string build = compiled ? ", compiled" : ", from source";
            std::remove((m_dir + "/walk.xsc").c_str());
            RestartScript();
            if (compiled)
            {
                cScrScaner compiler;
                ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
                ASSERT_EQ(compiler.CompileProject("walk.spj"), 1) << c.what << LogText();
                ASSERT_TRUE(Exists("walk.xsc"));
            }
            const auto start = [&]() {
                RestartScript();
                ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << c.what << LogText();
                for (const char* name : c.create)
                    ASSERT_GE(g_pClassManager->CreateInstance(name, 1, nullptr), 0) << c.what << LogText();
            };
            start();
            const size_t before = LogText().size();
            try
            {
                EXPECT_EQ(Drive(0, frames, c.steps), c.unsaved) << c.what << build << "\n" << LogText().substr(before);
            }
            catch (cBackTraceException&)
            {
                ADD_FAILURE() << c.what << build << ": raised\n" << LogText().substr(before);
            }
            for (int at = 1; at < frames; ++at)
            try
            {
                start();
                Drive(0, at, c.steps);
                const std::string block = Saved();
                RestartScript();
                // Filler text in the first blocks of every small size class: no
                // loaded string lands where it was saved, and a word still
                // holding a saved address reads filler (freed blocks keep
                // their bytes, so a stale address could read its old text).
                std::vector<uint32_t> pads;
                for (uint32_t size = 16; size <= 128; size += 16)
                    for (int k = 0; k < 8; ++k)
                        pads.push_back(ScriptSpace::Get().NewString(std::string(size - 1, '#').c_str(), size - 1));
                const size_t logged = LogText().size();
                const int loaded = LoadBlock(block);
                const std::vector<std::string> resumed = loaded == 1 ? Drive(at, frames - at, c.steps)
                                                                     : std::vector<std::string>();
                for (const uint32_t pad : pads)
                    ScriptSpace::Get().Free(pad);
                if (loaded != 1)
                {
                    ADD_FAILURE() << c.what << build << ", saved after frame " << at << ": refused\n"
                                  << LogText().substr(logged);
                    continue;
                }
                EXPECT_EQ(resumed, std::vector<std::string>(c.unsaved.begin() + at, c.unsaved.end()))
                    << c.what << build << ", saved after frame " << at << "\n"
                    << LogText().substr(logged);
            }
            catch (cBackTraceException&)
            {
                ADD_FAILURE() << c.what << build << ", saved after frame " << at << ": raised\n" << LogText();
            }
        }
    }
}

// Script calls on every kind of object, of functions that wait (Slow
// itself, Deep through Slow) and of ones that never do (Fast, and S's
// Update hook, latent as every Update is): each compiles to its call and
// prints what it printed before, or, for a function that waits called on
// another object than the running one, is refused with its message. A
// compiled file that still holds such a call (the same call of Fast,
// pointed at the waiting function's entry) fails at the wait with the
// machine's message on every path, never on an unset word or a wrong value.
TEST_F(ScriptCompile, FunctionsThatWaitAreCalledOnlyOnTheRunningObject)
{
    // Entries of S's functions in every table (entry 0 is the initialiser).
    enum : uint32_t
    {
        FAST = 1,
        SLOW = 2,
        DEEP = 3,
        UPDATE = 4,
        VIA = 5,
    };
    // `call` in H's Update; a call through the reference parameter names
    // the function Via calls on it, and H's Update calls Via.
    const auto source = [](const std::string& call) {
        const bool reference = call == "Fast" || call == "Slow";
        return "include \"b.scr\"\n"
               "class S extends cProbe {\n"
               "  int Fast(int k) latent { int z; z = k * 2; Count(z); return z; }\n"
               "  int Slow(int k) latent { int z; z = k * 2; Pause(0.5); Count(z); return z; }\n"
               "  int Deep(int k) latent { return Slow(k) + 1; }\n"
               "  void Update(float dt) { if (dt < 0.4) Note(\"s-up\"); } }\n"
               "class O extends cProbe { S s; }\n"
               "class H extends S { int n; S s; S m<managed>; S i<instance>; O om<managed>;\n" +
               (reference ? "  int Via(S& p, int k) latent { return p." + call + "(k); }\n" : "") +
               "  void Update(float dt) { " + (call.find("l.") != std::string::npos ? "S l; " : "") +
               "if (n < 0) { n = 0; setidx(i, getidx(m)); } n++; " + (reference ? "Count(Via(m, n));" : call) + " } }\n";
    };
    const std::vector<std::string> waits = {"", "2 2 ", "", "4 4 ", ""};
    const std::vector<std::string> deep = {"", "2 3 ", "", "4 5 ", ""};
    const std::vector<std::string> fast = {"2 2 ", "4 4 ", "6 6 ", "8 8 ", "10 10 "};
    const std::vector<std::string> hook(5, "s-up ");
    struct tCase
    {
        const char* what;
        std::string call;
        tScrOp op;                            // the call's instruction
        uint32_t entry;                       // its entry (Fast's where it is refused)
        const std::vector<std::string>* prints;
        const char* refused = nullptr;        // the object the compiler's message names
        const char* name = nullptr;           // the refused function, and where it waits
        const char* where = nullptr;
        uint32_t waiting = 0;                 // its entry
    };
    const tCase cases[] = {
        {"self", "Count(Slow(n));", G0::CALLT, SLOW, &waits},
        {"self, through what it calls", "Count(Deep(n));", G0::CALLT, DEEP, &deep},
        {"a class name", "Count(S.Slow(n));", G0::CALLC, SLOW, &waits},
        {"managed, never waits", "Count(m.Fast(n));", G0::XCALL, FAST, &fast},
        {"managed, the Update hook", "m.Update(0.25);", G0::XCALL, UPDATE, &hook},
        {"managed", "Count(m.Slow(n));", G0::XCALL, FAST, nullptr, "a managed object", "Slow", "Pause", SLOW},
        {"managed, through what it calls", "Count(m.Deep(n));", G0::XCALL, FAST, nullptr, "a managed object", "Deep",
         "Slow", DEEP},
        {"instance, never waits", "Count(i.Fast(n));", G0::XCALL, FAST, &fast},
        {"instance, the Update hook", "i.Update(0.25);", G0::XCALL, UPDATE, &hook},
        {"instance", "Count(i.Slow(n));", G0::XCALL, FAST, nullptr, "an instance object", "Slow", "Pause", SLOW},
        {"member, never waits", "Count(s.Fast(n));", G0::CALLT, FAST, &fast},
        {"member, the Update hook", "s.Update(0.25);", G0::CALLT, UPDATE, &hook},
        {"member", "Count(s.Slow(n));", G0::CALLT, FAST, nullptr, "a member object", "Slow", "Pause", SLOW},
        {"local, never waits", "Count(l.Fast(n));", G0::CALLT, FAST, &fast},
        {"local", "Count(l.Slow(n));", G0::CALLT, FAST, nullptr, "a local object", "Slow", "Pause", SLOW},
        {"reference parameter, never waits", "Fast", G0::CALLT, FAST, &fast},
        {"reference parameter", "Slow", G0::CALLT, FAST, nullptr, "a reference parameter", "Slow", "Pause", SLOW},
        {"chain, never waits", "Count(om.s.Fast(n));", G0::CALLT, FAST, &fast},
        {"chain", "Count(om.s.Slow(n));", G0::CALLT, FAST, nullptr, "the end of a chain of objects", "Slow", "Pause",
         SLOW},
    };
    // The calls of script functions the loaded code holds: operation, entry.
    const auto calls = []() {
        std::vector<std::pair<int, uint32_t>> found;
        for (int i = 0; i < g_pVM->GetCodeLen(); ++i)
        {
            const _tScrCod& code = g_pVM->GetCode()[i];
            if (code.m_nGroup == 0 && (code.m_nOp == G0::CALLT.op || code.m_nOp == G0::CALLC.op || code.m_nOp == G0::XCALL.op))
                found.push_back({code.m_nOp, code.m_nOperand});
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    InitScript();
    Write("a.scr", source("Count(n);"));
    RestartScript();
    ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << LogText();
    const std::vector<std::pair<int, uint32_t>> without = calls();
    for (const tCase& c : cases)
    {
        Write("a.scr", source(c.call));
        RestartScript();
        const size_t before = LogText().size();
        if (!c.refused)
        {
            ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << c.what << "\n" << LogText().substr(before);
            std::vector<std::pair<int, uint32_t>> added = calls();
            for (const auto& call : without)
            {
                const auto kept = std::find(added.begin(), added.end(), call);
                ASSERT_NE(kept, added.end()) << c.what << ": a call of the plain program is gone";
                added.erase(kept);
            }
            // A call through the reference parameter comes with the call of Via.
            std::vector<std::pair<int, uint32_t>> wanted = {{c.op.op, c.entry}};
            if (c.call == "Fast")
                wanted.push_back({G0::CALLT.op, VIA});
            EXPECT_EQ(added, wanted) << c.what;
            ASSERT_GE(g_pClassManager->CreateInstance("H", 1, nullptr), 0) << c.what;
            EXPECT_EQ(Run(5), *c.prints) << c.what << "\n" << LogText().substr(before);
            continue;
        }
        EXPECT_ANY_THROW(g_pVM->SmartLoadPrj("walk.spj", 1534)) << c.what;
        const std::string message = std::string("ERROR: Latent function ") + c.name + " can not be called on " +
                                    c.refused + ": it waits (in " + c.where + ")";
        EXPECT_NE(LogText().find(message, before), std::string::npos) << c.what << "\n" << LogText().substr(before);

        // The same call of Fast compiled to a file, its entry then changed.
        std::string call = c.call;
        call.replace(call.find(c.name), std::strlen(c.name), "Fast");
        Write("a.scr", source(call));
        RestartScript();
        cScrScaner compiler;
        ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
        ASSERT_EQ(compiler.CompileProject("walk.spj"), 1) << c.what << LogText();
        std::ifstream in(m_dir + "/walk.xsc", std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const _tScrCod from = {c.entry, 0, c.op.op, {0, 0}}, to = {c.waiting, 0, c.op.op, {0, 0}};
        const std::string pattern(reinterpret_cast<const char*>(&from), sizeof from);
        const size_t at = file.find(pattern);
        ASSERT_NE(at, std::string::npos) << c.what;
        ASSERT_EQ(file.find(pattern, at + 1), std::string::npos) << c.what << ": the call is not the only one";
        file.replace(at, sizeof to, reinterpret_cast<const char*>(&to), sizeof to);
        Write("walk.xsc", file);
        RestartScript();
        ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << c.what << LogText();
        std::remove((m_dir + "/walk.xsc").c_str());
        ASSERT_GE(g_pClassManager->CreateInstance("H", 1, nullptr), 0) << c.what;
        const size_t ran = LogText().size();
        EXPECT_THROW(Run(2), cBackTraceException) << c.what;
        EXPECT_NE(LogText().find("Script latent wait inside a call on another object", ran), std::string::npos)
            << c.what << "\n" << LogText().substr(ran);
    }
}

// A call on another object may reach any override of its function that
// the object's table holds: one in a state of the object's class, or in a
// class derived from it (an instance member may name such an object). One
// that waits refuses the call; one in an unrelated class does not.
TEST_F(ScriptCompile, ACallOnAnotherObjectIsRefusedWhenAnOverrideItMayReachWaits)
{
    struct tCase
    {
        const char* what;
        const char* classes;
        const char* refused;   // the compiler's message; null: compiles
    };
    const tCase cases[] = {
        {"an override in a state", "class S extends cProbe { int F(int k) latent { return k; }\n"
                                   "  state Busy { int F(int k) latent { Pause(0.5); return k; } } }\n",
         "ERROR: Latent function F can not be called on a managed object: it waits (in Pause)"},
        {"an override in a derived class", "class S extends cProbe { int F(int k) latent { return k; } }\n"
                                           "class D extends S { int F(int k) latent { Pause(0.5); return k; } }\n",
         "ERROR: Latent function F can not be called on a managed object: it waits (in Pause)"},
        {"a function of the same name in another class", "class S extends cProbe { int F(int k) latent { return k; } }\n"
                                                         "class U extends cProbe { int F(int k) latent { Pause(0.5); return k; } }\n",
         nullptr},
    };
    InitScript();
    for (const tCase& c : cases)
    {
        Write("a.scr", std::string("include \"b.scr\"\n") + c.classes +
                           "class H extends cProbe { S m<managed>; void Update(float dt) { Count(m.F(2)); } }\n");
        RestartScript();
        const size_t before = LogText().size();
        if (!c.refused)
        {
            EXPECT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << c.what << "\n" << LogText().substr(before);
            continue;
        }
        EXPECT_ANY_THROW(g_pVM->SmartLoadPrj("walk.spj", 1534)) << c.what;
        EXPECT_NE(LogText().find(c.refused, before), std::string::npos) << c.what << "\n" << LogText().substr(before);
    }
}

// Which overrides a call on another object may reach depends on the
// object: a plain member or a local object is exactly its class in its
// default state, so an override that waits in one of its states, in a
// derived class or in a sibling class (reached before through the base's
// own function calling it) can not run, and the call compiles and prints;
// a managed member or a reference parameter may hold any class derived
// from its own, in any state, so the override counts there, and only there.
TEST_F(ScriptCompile, ACallIsJudgedByTheOverridesItsObjectCanReach)
{
    const char* const classes =
        "class Guard extends cProbe { int Alert(int k) latent { return k + 7; }\n"
        "  state Chase { int Alert(int k) latent { Pause(0.5); return k; } } }\n"
        "class Lamp extends cProbe { int On(int k) latent { return k + 1; } }\n"
        "class SlowLamp extends Lamp { int On(int k) latent { Pause(0.5); return k; } }\n"
        "class Base extends cProbe { int Act(int k) latent { return k + 2; }\n"
        "  int Turn(int k) latent { return Act(k); } }\n"
        "class Walker extends Base { int w; }\n"
        "class Sleeper extends Base { int Act(int k) latent { Pause(0.5); return k; } }\n";
    struct tCase
    {
        const char* what;
        const char* members;   // H's members (and functions)
        const char* locals;    // at the start of H's Update
        const char* call;      // its value is counted every frame
        const char* first;     // what the first frame prints, or the compiler's message
        bool refused;
    };
    const tCase cases[] = {
        {"member, a waiting override in a state", "Guard g;", "", "g.Alert(n)", "8", false},
        {"local, a waiting override in a state", "", "Guard g;", "g.Alert(n)", "8", false},
        {"member, a waiting override in a derived class", "Lamp l;", "", "l.On(n)", "2", false},
        {"local, a waiting override in a derived class", "", "Lamp l;", "l.On(n)", "2", false},
        {"member, a waiting override of what it calls in a sibling", "Walker w;", "", "w.Turn(n)", "3", false},
        {"local, a waiting override of what it calls in a sibling", "", "Walker w;", "w.Turn(n)", "3", false},
        {"managed, a waiting override in a sibling only", "Walker w<managed>;", "", "w.Turn(n)", "3", false},
        {"reference parameter, a waiting override in a sibling only",
         "Walker w; int Via(Walker& p, int k) latent { return p.Turn(k); }", "", "Via(w, n)", "3", false},
        {"managed, a waiting override in a state", "Guard g<managed>;", "", "g.Alert(n)",
         "Latent function Alert can not be called on a managed object: it waits (in Pause)", true},
        {"managed, a waiting override in a derived class", "Lamp l<managed>;", "", "l.On(n)",
         "Latent function On can not be called on a managed object: it waits (in Pause)", true},
        {"managed base, a waiting override of what it calls", "Base b<managed>;", "", "b.Turn(n)",
         "Latent function Turn can not be called on a managed object: it waits (in Act)", true},
        {"reference parameter of the base", "Base b; int Via(Base& p, int k) latent { return p.Turn(k); }", "",
         "Via(b, n)", "Latent function Turn can not be called on a reference parameter: it waits (in Act)", true},
        {"member whose own class waits in what it calls", "Sleeper s;", "", "s.Turn(n)",
         "Latent function Turn can not be called on a member object: it waits (in Act)", true},
        {"local of the class that waits", "", "SlowLamp l;", "l.On(n)",
         "Latent function On can not be called on a local object: it waits (in Pause)", true},
    };
    InitScript();
    for (const tCase& c : cases)
    {
        Write("a.scr", std::string("include \"b.scr\"\n") + classes + "class H extends cProbe { int n; " + c.members +
                           "\n  void Update(float dt) { " + c.locals + " if (n < 0) n = 0; n++; Count(" + c.call +
                           "); } }\n");
        RestartScript();
        const size_t before = LogText().size();
        if (c.refused)
        {
            EXPECT_ANY_THROW(g_pVM->SmartLoadPrj("walk.spj", 1534)) << c.what;
            EXPECT_NE(LogText().find(std::string("ERROR: ") + c.first, before), std::string::npos)
                << c.what << "\n" << LogText().substr(before);
            continue;
        }
        ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << c.what << "\n" << LogText().substr(before);
        ASSERT_GE(g_pClassManager->CreateInstance("H", 1, nullptr), 0) << c.what;
        const int first = std::stoi(c.first);
        std::vector<std::string> printed;
        for (int i = 0; i < 4; ++i)
            printed.push_back(std::to_string(first + i) + " ");
        EXPECT_EQ(Run(4), printed) << c.what << "\n" << LogText().substr(before);
    }

    // What keeps a member in its default state: a function that changes
    // state (here through another) is refused on it, whether its class
    // comes before or after the call.
    const std::string guard = "class Mover extends cProbe { int Alert(int k) latent { return k + 7; }\n"
                              "  void Go() { Start(); } void Start() { setstate(Chase); }\n"
                              "  state Chase { int Alert(int k) latent { Pause(0.5); return k; } } }\n";
    const std::string holder = "class H extends cProbe { int n; Mover g;\n"
                               "  void Update(float dt) { n++; g.Go(); Count(g.Alert(n)); } }\n";
    for (const bool after : {false, true})
    {
        Write("a.scr", "include \"b.scr\"\n" + (after ? holder + guard : guard + holder));
        RestartScript();
        const size_t before = LogText().size();
        EXPECT_ANY_THROW(g_pVM->SmartLoadPrj("walk.spj", 1534)) << after;
        EXPECT_NE(LogText().find("ERROR: Go State channging functions can be called only for managed objects", before),
                  std::string::npos)
            << after << "\n" << LogText().substr(before);
    }
}

// A class without its own hook runs the nearest base's, from source and
// from a compiled file, across files and over a class between, and the
// base's states run theirs; one with its own keeps it. Nothing is left
// unlinked.
TEST_F(ScriptCompile, AClassRunsTheNearestBasesHookWhenItHasNone)
{
    Write("b.scr", "class A extends cProbe { int n;\n"
                   "  void Update(float dt) { if (n < 0) n = 0; n++; Count(n); }\n"
                   "  void Draw() { Note(\"a-draw\"); } }\n"
                   "class P extends cProbe { void Update(float dt) { Note(\"p-up\"); setstate(Run); }\n"
                   "  state Run { void Update(float dt) { Note(\"p-run\"); } } }\n"
                   "class L extends cProbe { int n;\n"
                   "  void Update(float dt) latent { if (n < 0) n = 0; n++; Count(n); Pause(1.0); Note(\"l\"); } }\n");
    Write("a.scr", "include \"b.scr\"\n"
                   "class B extends A { int k; }\n"
                   "class C extends B { void Update(float dt) { Note(\"c-up\"); } }\n"
                   "class D extends C { int d; }\n"
                   "class E extends B { void Draw() { Note(\"e-draw\"); } }\n"
                   "class Q extends P { int q; }\n"
                   "class M extends L { int m; }\n");
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"A", {"1 a-draw ", "2 a-draw "}},
        {"B", {"1 a-draw ", "2 a-draw "}},
        {"C", {"c-up a-draw ", "c-up a-draw "}},
        {"D", {"c-up a-draw ", "c-up a-draw "}},
        {"E", {"1 e-draw ", "2 e-draw "}},
        {"Q", {"p-up ", "p-run "}},   // and the base's states with their own hooks
    };
    InitScript();
    for (const bool compiled : {false, true})
    {
        RestartScript();
        std::remove((m_dir + "/walk.xsc").c_str());
        if (compiled)
        {
            cScrScaner compiler;
            ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
            ASSERT_EQ(compiler.CompileProject("walk.spj"), 1) << LogText();
            ASSERT_TRUE(Exists("walk.xsc"));
        }
        const size_t before = LogText().size();
        ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << LogText();
        EXPECT_EQ(LogText().find("Unable to link with symbol", before), std::string::npos) << LogText().substr(before);
        for (const auto& c : cases)
        {
            const int index = g_pClassManager->CreateInstance(c.first, 1, nullptr);
            ASSERT_GE(index, 0) << c.first;
            std::vector<std::string> trace;
            for (int frame = 0; frame < 2; ++frame)
            {
                g_told.clear();
                g_pClassManager->UpdateOne(index, 0.5f);
                g_pClassManager->DrawOne(index);
                std::string line;
                for (const std::string& told : g_told)
                    line += told + " ";
                trace.push_back(line);
            }
            EXPECT_EQ(trace, c.second) << c.first << (compiled ? ", compiled" : ", from source");
        }

        // The base's latent hook waits and resumes in the derived object,
        // and a save taken during its wait goes on as the unsaved run.
        const auto start = [&]() {
            RestartScript();
            ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << LogText();
            ASSERT_GE(g_pClassManager->CreateInstance("M", 1, nullptr), 0) << LogText();
        };
        start();
        const std::vector<std::string> unsaved = Run(6);
        EXPECT_EQ(unsaved, (std::vector<std::string>{"1 ", "", "l ", "2 ", "", "l "}));
        start();
        Run(3);
        const std::string block = Saved();
        RestartScript();
        Restore(block);
        EXPECT_EQ(Run(3), std::vector<std::string>(unsaved.begin() + 3, unsaved.end()))
            << (compiled ? "compiled" : "from source");
    }
}

// A latent script function called on a managed member fails to compile
// with its message: its wait could resume neither object.
TEST_F(ScriptCompile, ALatentScriptFunctionOnAManagedMemberIsRefused)
{
    Write("a.scr", "include \"b.scr\"\n"
                   "class Sub extends cProbe { int Slow(int k) latent { Pause(0.5); return k; } }\n"
                   "class Walker extends cProbe { int n; Sub s<managed>; void Update(float dt) { int v; v = s.Slow(n); Count(v); } }\n");
    InitScript();
    EXPECT_ANY_THROW(g_pVM->SmartLoadPrj("walk.spj", 1534));
    const std::string log = LogText();
    EXPECT_NE(log.find("ERROR: Latent function Slow can not be called on a managed object"), std::string::npos) << log;
}


}   // namespace
