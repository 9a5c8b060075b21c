// libFuzzer harness: script source text compiled in memory and run, as the
// machine compiles a project it finds no compiled file for. The input is
// the text of one source file; the export tables are the start-up's, with
// a native class of every kind of argument and result. Text that compiles
// is loaded, every global function is run with three int arguments and one
// instance of every class is created and updated for two frames, all under
// an instruction budget. Properties: every call returns or fails with the
// engine error, the machine is idle afterwards, the data stack of the
// machine and of every object that finished its frame is back at the
// height it had before the call, and the string heap is sound. Inputs that
// start with byte 1 drive a generator of member chains and string
// expressions instead (below).
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "core/guard.h"
#include "fuzz_support.h"
#include "io/file_manager.h"
#include "math/vector.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/script_space.h"
#include "script/script_startup.h"
#include "script/script_tables.h"
#include "script/script_view.h"
#include "script/base_class.h"
#include "script/state.h"
#include "script/vm.h"
#include "tests/script/script_programs.h"
#include "tests/script/script_sources.h"

namespace {

struct tFuzzRunView
{
    tBaseClassView base;
    tScrField<float> m_v3[3];   // 40
    tScrField<int> m_nCount;    // 52
};

int Twice(int n)
{
    return static_cast<int>(static_cast<unsigned>(n) * 2u);
}
void Note(const char*) {}
void NoteI(int) {}
void NoteF(float) {}
void NoteV3(tVect3) {}

}   // namespace

// The native class the sources extend: members, statics and fields of
// each kind the calls and results take.
class cFuzzRun : public cBaseClass
{
    SCR_CLASS(cFuzzRun)
public:
    cFuzzRun() : cBaseClass(sizeof(tFuzzRunView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tFuzzRunView);
        table->SetBaseName("cBaseClass");
        s_ExportVar(table, "cFuzzRun", "m_v3", 40, SCR_TYPE_VECT3);
        s_ExportVar(table, "cFuzzRun", "m_nCount", 52, SCR_TYPE_INT);
        s_ExportFunction(table, SCR_FN(&cFuzzRun::Add),
                         cExportKey::ExportFnc("Add", 0, SCR_TYPE_INT, -1, SCR_TYPE_INT, SCR_TYPE_INT, -1));
        s_ExportFunction(table, SCR_FN(&cFuzzRun::Half), cExportKey::ExportFnc("Half", 0, SCR_TYPE_FLOAT, -1, SCR_TYPE_FLOAT, -1));
        s_ExportFunction(table, SCR_FN(&cFuzzRun::Echo),
                         cExportKey::ExportFnc("Echo", 0, SCR_TYPE_STRING, -1, SCR_TYPE_STRING, -1));
        s_ExportFunction(table, SCR_FN(&cFuzzRun::Bump), cExportKey::ExportFnc("Bump", 0, SCR_TYPE_VOID, -1, -1));
        s_ExportStaticFunction(SCR_FN(&Twice), cExportKey::ExportFnc("Twice", 0, SCR_TYPE_INT, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&Note), cExportKey::ExportFnc("Print", 0, SCR_TYPE_VOID, -1, SCR_TYPE_STRING, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&NoteI), cExportKey::ExportFnc("PrintI", 0, SCR_TYPE_VOID, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&NoteF),
                               cExportKey::ExportFnc("PrintF", 0, SCR_TYPE_VOID, -1, SCR_TYPE_FLOAT, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&NoteV3),
                               cExportKey::ExportFnc("PrintV3", 0, SCR_TYPE_VOID, -1, SCR_TYPE_VECT3, -1),
                               SCR_CHANNEL_PUBLIC);
        return table;
    }
    int Add(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }
    float Half(float x) { return x * 0.5f; }
    const char* Echo(const char* text) { return text; }
    void Bump() {}
};

SCR_REGISTER(cFuzzRun, cBaseClass, tFuzzRunView);

namespace {

// Sources of the project's own kinds: the benchmark's globals, calls
// through every kind of object variable, operators in every position.
const char* const kObjects =
    "class Acc extends cFuzzRun { int n; void Reset() { n = 0; } void Inc(int x) { n = n + x; }\n"
    "  int Total() { return n; } float F(float x) { return x * 2; } string S(string s) { return s + \"!\"; }\n"
    "  tVect3 V(tVect3 v) { return v + v; } }\n"
    "int G(int a, int b) { return a * 2 + b; }\n"
    "class H extends Acc { Acc a; Acc m<managed>; Acc ins<instance>; cFuzzRun nc; cFuzzRun mn<managed>;\n"
    "  int Via(Acc& t, int k) { t.Inc(k); return t.Total(); }\n"
    "  int ViaN(cFuzzRun& c) { return c.Add(1, 2); }\n"
    "  void Update(float dt) { int i; float f; string s; tVect3 v; Acc la; Acc lm<managed>;\n"
    "    a.Reset(); m.Reset(); la.Reset(); lm.Reset(); setidx(ins, getidx(m));\n"
    "    for (i = 0; i < 50; i++) { a.Inc(1); m.Inc(2); la.Inc(3); lm.Inc(4); ins.Inc(1); Inc(1); Acc.Inc(1); }\n"
    "    PrintI(a.Total() + m.Total() + la.Total() + lm.Total() + Via(a, 2) + Via(m, 3) + G(i, 2));\n"
    "    f = m.F(1.5) + a.F(2) + 2 * 1.5; s = m.S(\"x\") + a.S(\"y\"); v = m.V(m_v3) + a.V(m_v3);\n"
    "    PrintF(f); Print(s); PrintV3(v); PrintI(ViaN(nc) + ViaN(mn) + nc.Add(1, 1) + mn.Add(2, 2) + Twice(3));\n"
    "  }\n}\n";
const char* const kOperators =
    "class T extends cFuzzRun { int ia; float fa; string sa;\n"
    "  float R() { return 2 + 0.5; } int Q() { return 2.5 * 2; }\n"
    "  void Update(float dt) { ia = 7; fa = 2.5; sa = \"Abc\";\n"
    "    PrintI(sa == \"Abc\"); PrintI(\"Abc\" ~= \"aBC\"); PrintF(2.5 + 1); PrintF(atof(\"2.5\") * 2);\n"
    "    PrintI(ia * fa); PrintF(ia / 2); PrintI(-ia); PrintF(-fa); PrintI(abs(-ia)); PrintF(R()); PrintI(Q());\n"
    "    if (ia < fa) Print(\"no\"); PrintV3(m_v3 + m_v3); PrintI(m_v3 == m_v3); }\n}\n";

// Generated programs: an input that starts with kGenerated is not text but
// the choices of a generator, so the fuzzer reaches what hand-written text
// seldom does: fields read and written and functions called through chains
// of two and three links over plain, managed, instance and local members,
// two string results in one expression, and string temporaries made in
// loops with and without braces.
constexpr uint8_t kGenerated = 0x01;

const char* const kChainClasses =
    "class Leaf extends cFuzzRun { int n; float f; string s;\n"
    "  int Get(int x) { return n + x; } void Set(int x) { n = x; }\n"
    "  string S(string x) { string t; t = x + \"!\"; return t; } }\n"
    "class Mid extends cBaseClass { int pad; Leaf p; Leaf mm<managed>; Leaf ins<instance>; cFuzzRun nc;\n"
    "  void Link() { setidx(ins, getidx(mm)); } }\n";

// Reads the choices; past the end every choice is 0.
struct tChoices
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int Pick(int range) { return at < size ? data[at++] % range : 0; }
    bool More() const { return at < size; }
};

std::string Chain(tChoices& c)
{
    static const char* const heads[] = {"a.", "ma.", "la.", "lm."};
    static const char* const links[] = {"p", "mm", "ins"};
    if (c.Pick(6) == 0)
        return "l";   // one link
    return std::string(heads[c.Pick(4)]) + links[c.Pick(3)];
}

std::string IntValue(tChoices& c)
{
    switch (c.Pick(5))
    {
    case 0: return std::to_string(c.Pick(100) - 50);
    case 1: return Chain(c) + ".n";
    case 2: return Chain(c) + ".Get(" + std::to_string(c.Pick(10)) + ")";
    case 3: return "k";
    default: return "len(" + Chain(c) + ".S(\"ab\") + GS(s))";
    }
}

std::string StringValue(tChoices& c)
{
    switch (c.Pick(5))
    {
    case 0: return Chain(c) + ".S(\"a\") + " + Chain(c) + ".S(\"b\")";
    case 1: return "GS(\"a\") + GS(s)";
    case 2: return "left(s + " + Chain(c) + ".s, " + std::to_string(c.Pick(8)) + ")";
    case 3: return Chain(c) + ".s + \"x\"";
    default: return "s + \"abc\"";
    }
}

std::string Statement(tChoices& c, int depth)
{
    const std::string loops = std::to_string(c.Pick(40));
    const std::string i = "i" + std::to_string(depth);   // a counter per nesting level
    switch (c.Pick(depth > 1 ? 9 : 12))
    {
    case 0: return Chain(c) + ".n = " + IntValue(c) + ";";
    case 1: return Chain(c) + ".f = " + Chain(c) + ".f + 1.5;";
    case 2: return Chain(c) + ".s = " + StringValue(c) + ";";
    case 3: return Chain(c) + ".Set(" + IntValue(c) + ");";
    case 4: return "k = " + IntValue(c) + ";";
    case 5: return "s = " + StringValue(c) + ";";
    case 6: return "k = " + Chain(c) + ".S(\"a\") == GS(\"b\") ? 1 : 0;";
    case 7: return "a.nc.m_nCount = " + Chain(c) + ".Get(1); ma.nc.Bump();";
    case 8: return "PrintI(" + IntValue(c) + "); Print(" + StringValue(c) + ");";
    case 9: return "for (" + i + " = 0; " + i + " < " + loops + "; " + i + "++) " + Statement(c, depth + 1);
    case 10: return i + " = 0; while (" + i + " < " + loops + ") { " + i + "++; " + Statement(c, depth + 1) + " }";
    default:
        return "for (" + i + " = 0; " + i + " < " + loops + "; " + i + "++) if (" + StringValue(c) + " == \"abc!\") k++;";
    }
}

std::string GeneratedProgram(const uint8_t* data, size_t size)
{
    tChoices c{data, size};
    std::string body;
    for (int n = 0; n < 24 && c.More(); ++n)
        body += "    " + Statement(c, 0) + "\n";
    return std::string(kChainClasses) +
           "class Top extends cFuzzRun { int pad; Mid a; Mid ma<managed>; Leaf l;\n"
           "  string GS(string x) { string t; t = x + \"?\"; return t; }\n"
           "  void Update(float dt) { int i0; int i1; int k; string s; Mid la; Mid lm<managed>;\n"
           "    a.Link(); ma.Link(); la.Link(); lm.Link(); s = \"abc\";\n" +
           body + "  }\n}\n";
}

cVMachine* Machine()
{
    static cVMachine* machine = [] {
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
        command_line = new cCmdLine();
        command_line->ReadFromString("game -exp");
        InitScript();
        return g_pVM;
    }();
    return machine;
}

// Runs one entry point under the budget: it returns or fails with the
// engine error, and leaves the machine idle with its own data stack where
// it was.
template <class Call>
void RunEntry(cVMachine* machine, Call call)
{
    cState* own = machine->GetCurrentState();
    const int top = own->Memory().GetTop();
    cVMachine::SetInstructionBudget(20000);
    bool failed = false;
    try
    {
        call();
    }
    catch (cBackTraceException&)
    {
        failed = true;
    }
    cVMachine::SetInstructionBudget(0);
    if (machine->GetStateStack()->GetTop() != -1 || machine->GetCurrentState() != own)
        FuzzFail("a script call left the machine in another state");
    if (!failed && own->Memory().GetTop() != top)
        FuzzFail("a script call left the machine's data stack at " + std::to_string(own->Memory().GetTop()) +
                 " instead of " + std::to_string(top));
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds = {kObjects, kOperators};
    seeds.push_back(ScrFibSource("fib") + ScrFloatsSource("floats") + ScrStringsSource("strings"));
    for (const std::string& source : ScrTestSources())
        seeds.push_back(source);
    // Generator choices: every statement kind once, then loops nesting them.
    std::string choices(1, char(kGenerated));
    for (int kind = 0; kind < 12; ++kind)
        choices += {char(kind), char(kind * 7 + 1), char(kind * 3 + 2), char(kind + 5), char(kind * 5 + 3)};
    seeds.push_back(choices);
    // A for loop setting a string through a chain, a while loop, a loop
    // comparing a joined string.
    seeds.push_back(std::string(1, char(kGenerated)) + std::string("\x05\x09\x03\x02\x01\x01\x01\x00\x01\x02\x02\x03\x00", 13) +
                    "\x07\x0a\x02\x05\x01\x06\x0b\x02");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cVMachine* machine = Machine();
    const std::string text = size > 0 && data[0] == kGenerated
                                 ? GeneratedProgram(data + 1, size - 1)
                                 : std::string(reinterpret_cast<const char*>(data), size);
    int loaded = 0;
    try
    {
        loaded = machine->ParseBuffer(text.data(), static_cast<int>(text.size())) && machine->Relink(0);
    }
    catch (cBackTraceException&)
    {
    }
    if (loaded)
    {
        for (int f = 0; f < machine->GetNrGlFncs(); ++f)
            RunEntry(machine, [&] { machine->Execute(f, 3, 4, 5); });
        // One instance of every class, each updated twice; an object whose
        // frames ended normally has only its own words on its stack.
        std::vector<std::pair<int, int>> objects;
        for (int c = 0; c < machine->GetNrClasses(); ++c)
        {
            const cScrClass* cls = machine->GetClass(c);
            if (!cls || !cls->m_szName)
                continue;
            int id = -1;
            RunEntry(machine, [&] { id = g_pClassManager->CreateInstance(cls->m_szName, 1, nullptr); });
            cObjRecord* record = id >= 0 ? g_pClassManager->GetObjectA(id) : nullptr;
            if (record && record->m_pState)
                objects.push_back({id, record->m_pState->Memory().GetTop()});
        }
        for (int frame = 0; frame < 2; ++frame)
        {
            bool failed = false;
            RunEntry(machine, [&] {
                try
                {
                    g_pClassManager->UpdateAll(0.5f);
                }
                catch (cBackTraceException&)
                {
                    failed = true;
                    throw;
                }
            });
            if (failed)
                break;
            for (const auto& object : objects)
            {
                cObjRecord* record = g_pClassManager->GetObjectA(object.first);
                const cState* state = record ? record->m_pState : nullptr;
                const bool waits = record && record->m_pObject && record->m_pObject->IsLatent();
                if (state && !waits && state->Memory().GetTop() != object.second)
                    FuzzFail("an object's data stack is at " + std::to_string(state->Memory().GetTop()) +
                             " after its frame instead of " + std::to_string(object.second));
            }
        }
    }
    for (int i = 0; i < g_pClassManager->GetObjectCount(); ++i)
        g_pClassManager->RemoveObject(i);
    machine->UnloadAll();
    if (!ScriptSpace::Get().CheckHeap())
        FuzzFail("the string heap is damaged");
    FuzzEndInput();
    return 0;
}
