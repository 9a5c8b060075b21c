// scriptargs <first seed> <count> [-v]: a randomized check of string
// arguments. For each seed it writes a script program of random statements
// that pass strings of every kind (the caller's locals and parameters,
// members, another object's member, constants, joins, call results,
// right/caps of them, conditionals) to script functions that read them,
// call on, assign the members they may name, write through a reference,
// assign their own parameter, recurse or wait; it runs the program for a
// number of frames, then runs it again saved after a random frame and
// loaded with the string heap shifted. One line per seed: the hash of the
// unsaved run's trace, whether the loaded run went on as the unsaved one,
// and the script-heap blocks left once every object is gone. Two builds
// (the tree before a change, and after it) run the same seeds; their
// lines are compared (tools/scriptargs/compare.sh). With -v the program
// and the trace are printed too. Exit code 0; 2 for a wrong call.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "io/byte_stream.h"
#include "io/file_manager.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/native_call.h"
#include "script/script_space.h"
#include "script/script_startup.h"
#include "script/vm.h"

namespace {

std::vector<std::string> g_told;

void ArgNote(const char* text)
{
    g_told.push_back(text ? text : "(null)");
}

void ArgCount(int n)
{
    g_told.push_back(std::to_string(n));
}

// A native string result (native storage, not the heap).
const char* ArgTag(int n)
{
    static std::string tag;
    tag = n % 2 == 0 ? "even" : "odd";
    return tag.c_str();
}

}   // namespace

class cArgProbe : public cBaseClass
{
    SCR_CLASS(cArgProbe)
public:
    cArgProbe() : cBaseClass(sizeof(tBaseClassView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tBaseClassView);
        table->SetBaseName("cBaseClass");
        s_ExportStaticFunction(SCR_FN(&ArgNote), cExportKey::ExportFnc("Note", 0, SCR_TYPE_VOID, -1, SCR_TYPE_STRING, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&ArgCount), cExportKey::ExportFnc("Count", 0, SCR_TYPE_VOID, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&ArgTag), cExportKey::ExportFnc("Tag", 0, SCR_TYPE_STRING, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        return table;
    }
};

SCR_REGISTER(cArgProbe, cBaseClass, tBaseClassView);

namespace {

// The callees and the other object; H's Update runs the random body.
const char kFunctions[] =
    "class S extends cArgProbe { string name; int k;\n"
    "  void Update(float dt) { if (k < 0) k = 0; k++; name = Tag(k) + \"-s\" + Tag(k + 1); }\n"
    "  int Take(string a) { name = \"S!\"; return len(a); } }\n"
    "int Id(int j) { return j; }\n"
    "int Len(string a) { return len(a); }\n"
    "class H extends cArgProbe { S s<managed>; string m; string t; int n;\n"
    "  int NonLeaf(string a) { return Id(len(a)); }\n"
    "  string Echo(string a) { return a; }\n"
    "  int Clobber(string a) { m = \"M!\"; t = m + \"T\"; s.name = \"N!\"; Note(a); return 1; }\n"
    "  int ClobberRef(string a, string& r) { r = \"R!\" + r; Note(a); return 2; }\n"
    "  void Writes(string a) { a = a + \"!\"; Note(a); a = \"w\"; Note(a); }\n"
    "  int Rec(string a, int d) { if (d > 0) return Rec(a + \"x\", d - 1) + Rec(a, d - 1); Note(a); return 1; }\n"
    "  int Other(string a) { return s.Take(a) + len(a); }\n"
    "  void Show(string a, string b) latent { Note(a); Pause(0.5); Note(a); Note(b); }\n"
    "  void ShowW(string a) latent { Pause(0.5); a = a + \"?\"; Note(a); }\n"
    "  int Slow(string a) latent { Pause(0.5); Note(a); return 3; }\n";

const char* const kArgs[] = {
    "m", "t", "l", "p", "\"c\"", "\"\"", "l + \"x\"", "m + Tag(n)", "s.name", "Echo(m)", "Echo(l)",
    "right(m, 2)", "caps(l)", "right(s.name, 3)", "n > 2 ? m : l", "n > 3 ? s.name : \"k\"", "Tag(n)",
};

const char* const kStatements[] = {
    "Note(Echo(A));",        "Count(Len(A));",         "Count(NonLeaf(A));",  "Count(Clobber(A));",
    "Count(ClobberRef(A, m));", "Count(ClobberRef(A, l));", "Writes(A);",       "Count(Rec(A, 2));",
    "Count(Other(A));",      "m = A;",                 "l = A + \"l\";",     "t = A;",
    "Note(A + Echo(B));",    "Count(Len(A) + Clobber(B));", "Show(A, B);",    "ShowW(A);",
    "Count(Slow(A) + Len(B));", "Count(ClobberRef(A, t) + Len(B));", "Inner(A, B);",
};

std::string Program(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const auto statement = [&](bool inner) {
        std::string text;
        do
            text = kStatements[pick(sizeof(kStatements) / sizeof(kStatements[0]))];
        // Inner may not call itself, nor wait (only Update and latent
        // functions may).
        while (inner && (text.compare(0, 6, "Inner(") == 0 || text.find("Show") != std::string::npos ||
                         text.find("Slow") != std::string::npos));
        for (const char* slot : {"A", "B"})
        {
            const size_t at = text.find(slot);
            if (at != std::string::npos)
                text.replace(at, 1, kArgs[pick(sizeof(kArgs) / sizeof(kArgs[0]))]);
        }
        return text;
    };
    std::string inner = "  void Inner(string p, string q) { string l; l = q + \"i\"; ";
    for (int i = 0, count = 1 + int(pick(4)); i < count; ++i)
        inner += statement(true) + " ";
    inner += "Note(p); Note(q); }\n";
    std::string update = "  void Update(float dt) { string l; string p; if (n < 0) { n = 0; m = \"m0\"; t = \"t0\"; } n++;"
                         " l = Tag(n) + \"-l\"; p = \"p\"; ";
    for (int i = 0, count = 2 + int(pick(6)); i < count; ++i)
        update += statement(false) + " ";
    update += "Note(m); Note(t); Note(l); }\n}\n";
    return std::string(kFunctions) + inner + update;
}

std::vector<std::string> Drive(int frames)
{
    std::vector<std::string> trace;
    for (int f = 0; f < frames; ++f)
    {
        g_told.clear();
        g_pClassManager->UpdateAll(0.5f);
        std::string line;
        for (const std::string& told : g_told)
            line += told + " ";
        trace.push_back(line);
    }
    return trace;
}

uint64_t Hash(const std::vector<std::string>& trace)
{
    uint64_t h = 1469598103934665603ull;
    for (const std::string& line : trace)
        for (const char ch : line + "\n")
            h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    return h;
}

bool Start()
{
    RestartScript();
    return g_pVM->SmartLoadPrj("args.spj", 1534) == 1 && g_pClassManager->CreateInstance("H", 1, nullptr) >= 0;
}

std::string Save()
{
    cByteStream out;
    if (g_pClassManager->Save(out) != 1)
        return std::string();
    return std::string(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
}

int Load(const std::string& block)
{
    std::vector<uint8_t> data(block.begin(), block.end());
    cByteStream in;
    in.SetBuf(data.data(), static_cast<int>(data.size()), 0);
    return g_pClassManager->Load(in);
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        fprintf(stderr, "usage: scriptargs <first seed> <count> [-v]\n");
        return 2;
    }
    const uint32_t first = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10));
    const int count = atoi(argv[2]);
    const bool verbose = argc == 4 && strcmp(argv[3], "-v") == 0;
    char folder[] = "/tmp/scriptargs.XXXXXX";
    if (!mkdtemp(folder))
        return 2;
    cDebugSystem::SetLogFile("/dev/null");
    InitPakFileManager(".zip", 1);
    fileManager->AddHomeDirectory(folder, 0);
    command_line = new cCmdLine();
    command_line->ReadFromString("game -exp");
    std::ofstream(std::string(folder) + "/args.spj", std::ios::binary) << "args.scr\n";
    InitScript();
    const int frames = 8;
    for (int i = 0; i < count; ++i)
    {
        const uint32_t seed = first + static_cast<uint32_t>(i);
        const std::string program = Program(seed);
        std::ofstream(std::string(folder) + "/args.scr", std::ios::binary) << program;
        std::string result;
        try
        {
            if (!Start())
            {
                printf("seed %u: not compiled\n", seed);
                continue;
            }
            const std::vector<std::string> unsaved = Drive(frames);
            // Saved after a random frame, loaded with filler in the first
            // blocks of the small size classes (no string lands where it was).
            const int at = 1 + static_cast<int>(seed % (frames - 1));
            Start();
            Drive(at);
            const std::string block = Save();
            RestartScript();
            std::vector<uint32_t> pads;
            for (uint32_t size = 16; size <= 128; size += 16)
                for (int k = 0; k < 4; ++k)
                    pads.push_back(ScriptSpace::Get().NewString(std::string(size - 1, '#').c_str(), size - 1));
            const int loaded = Load(block);
            const std::vector<std::string> resumed = loaded == 1 ? Drive(frames - at) : std::vector<std::string>();
            for (const uint32_t pad : pads)
                ScriptSpace::Get().Free(pad);
            const bool same = loaded == 1 && resumed == std::vector<std::string>(unsaved.begin() + at, unsaved.end());
            RestartScript();
            char line[160];
            snprintf(line, sizeof(line), "seed %u: trace %016llx, loaded after frame %d %s, blocks left %u", seed,
                     static_cast<unsigned long long>(Hash(unsaved)), at, same ? "goes on" : "DIFFERS",
                     ScriptSpace::Get().Heap().LiveBlocks());
            result = line;
            if (verbose)
            {
                printf("%s", program.c_str());
                for (const std::string& l : unsaved)
                    printf("  | %s\n", l.c_str());
                for (const std::string& l : resumed)
                    printf("  > %s\n", l.c_str());
            }
        }
        catch (cBackTraceException&)
        {
            result = "seed " + std::to_string(seed) + ": raised";
        }
        printf("%s\n", result.c_str());
    }
    DoneScript();
    delete command_line;
    command_line = nullptr;
    return 0;
}
