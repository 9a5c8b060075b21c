// scriptsavecheck [seeds] [first seed] [--verbose] [--keep DIR | --from DIR]:
// a randomized check of saved script games against the unsaved run.
//
// Programs: a gathered set (the save programs of the script tests, written
// against the same native probe) and `seeds` generated ones (a chain of
// latent member functions, each calling the next under loops, string
// locals and arguments, in a random source order, some under a state; the
// string passed down a join or a constant returned by a global function or
// a member of another class, before or after the waiting class in the file).
// Each program runs for its frames unsaved; then, for every frame, it is
// run to that frame, saved, and loaded after a restart with the first
// blocks of every small size class of the string heap taken (no loaded
// string lands where it was saved):
//   - into the same source: the continuation must print what the unsaved
//     run printed from that frame on ("resumed exactly"); a load refused
//     with "the code changed since the save" is "refused"; anything else
//     (another text, a raise, another refusal) is "wrong";
//   - into the source edited by a statement at the top of an Update (or,
//     for generated programs, of a random function, of each function and
//     class member outside the waiting class, or a new function before or
//     after it) that only prints: the
//     continuation must print what the edited program's own unsaved run
//     prints from that frame on, or the load be refused by name.
// Save points where an object waits are counted apart ("waiting"). With
// --keep one build writes its blocks to a folder; with --from another build
// loads those blocks in place of its own (the same programs and frames).
// Exit code 0 when nothing was wrong, 1 otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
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
#include "script/export.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/script_space.h"
#include "script/script_startup.h"
#include "script/vm.h"
#include "script_probe_natives.h"

namespace {

using namespace script_probe;

struct tProbeView
{
    tBaseClassView base;
    tScrField<int> m_nHits;
};

}   // namespace

// The native class every program extends.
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
        return table;
    }
};

SCR_REGISTER(cProbe, cBaseClass, tProbeView);

namespace {

// b.scr, included by every program.
const char* const kGlobals = "string Pick(int n) { if (n % 2 == 0) return \"even\"; return \"odd\"; }\n"
                             "int Add(int a, int b) { return a + b; }\n";

struct tProgram
{
    std::string name;
    std::string source;                 // a.scr without its include line
    std::vector<std::string> create;    // classes, in creation order
    int frames;
    std::vector<std::string> edits;     // the same source edited
    size_t outside = SIZE_MAX;          // edits from here on are outside the waiting class
};

// ---- the host ------------------------------------------------------------------

std::string g_dir;
std::string g_log;

size_t LogSize()
{
    struct stat st;
    return stat(g_log.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

std::string LogFrom(size_t offset)
{
    std::ifstream in(g_log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& name, const std::string& text)
{
    std::ofstream(g_dir + "/" + name, std::ios::binary) << text;
}

// A restart with source as a.scr and the program's objects made; 0 when it
// does not compile or an object cannot be made.
int Start(const tProgram& program, const std::string& source)
{
    Write("a.scr", "include \"b.scr\"\n" + source);
    RestartScript();
    if (g_pVM->SmartLoadPrj("walk.spj", 1534) != 1)
        return 0;
    for (const std::string& name : program.create)
        if (g_pClassManager->CreateInstance(name.c_str(), 1, nullptr) < 0)
            return 0;
    return 1;
}

std::vector<std::string> Run(int frames)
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

bool AnyWaits()
{
    for (int i = 0; i < g_pClassManager->GetObjectCount(); ++i)
        if (cObjRecord* record = g_pClassManager->GetObjectA(i))
            if (cBaseClass* object = record->ResolveObject())
                if (object->IsLatent())
                    return true;
    return false;
}

std::string Saved()
{
    cByteStream out;
    if (g_pClassManager->Save(out) != 1)
        return std::string();
    return std::string(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
}

// ---- outcomes ------------------------------------------------------------------

// How a resumed save went.
enum
{
    EXACT,
    REFUSED,      // by name: "the code changed since the save"
    PRINTED,      // loaded, then printed other text
    RAISED,       // loaded, then raised (or the load raised)
    OTHERWISE,    // refused for another reason
};

struct tTally
{
    int exact = 0, refused = 0, wrong = 0;
    int waitingExact = 0, waitingRefused = 0, waitingWrong = 0;
    int printed = 0, raised = 0, otherwise = 0;
    void Add(int outcome, bool waiting)
    {
        const int kind = outcome == EXACT ? 0 : outcome == REFUSED ? 1 : 2;
        (kind == 0 ? exact : kind == 1 ? refused : wrong)++;
        if (waiting)
            (kind == 0 ? waitingExact : kind == 1 ? waitingRefused : waitingWrong)++;
        printed += outcome == PRINTED;
        raised += outcome == RAISED;
        otherwise += outcome == OTHERWISE;
    }
};

bool g_verbose = false;
// The real standard output: the engine's log copies go to /dev/null.
FILE* g_out = stdout;

// Loads block into source after a restart (heap shifted) and runs on: how
// it went.
int Resume(const tProgram& program, const std::string& source, const std::string& block,
           const std::vector<std::string>& expected, const char* what, int at)
{
    int outcome = RAISED;
    std::string why;
    std::vector<uint32_t> pads;
    const size_t logged = LogSize();
    try
    {
        Write("a.scr", "include \"b.scr\"\n" + source);
        RestartScript();
        for (uint32_t size = 16; size <= 128; size += 16)
            for (int k = 0; k < 8; ++k)
                pads.push_back(ScriptSpace::Get().NewString(std::string(size - 1, '#').c_str(), size - 1));
        std::vector<uint8_t> data(block.begin(), block.end());
        cByteStream in;
        in.SetBuf(data.data(), static_cast<int>(data.size()), 0);
        const int loaded = g_pClassManager->Load(in);
        if (loaded != 1)
        {
            const std::string log = LogFrom(logged);
            outcome = log.find("the code changed since the save") != std::string::npos ? REFUSED : OTHERWISE;
            why = "refused: " + log;
        }
        else
        {
            const std::vector<std::string> resumed = Run(static_cast<int>(expected.size()));
            outcome = resumed == expected ? EXACT : PRINTED;
            // An engine error the frame's guards caught and logged.
            const std::string log = LogFrom(logged);
            if (outcome != EXACT && log.find("Error in file") != std::string::npos)
            {
                outcome = RAISED;
                why = "raised: " + log.substr(log.find("Error in file"));
            }
            else if (outcome != EXACT)
            {
                why = "printed";
                for (const std::string& line : resumed)
                    why += " [" + line + "]";
                why += " for";
                for (const std::string& line : expected)
                    why += " [" + line + "]";
            }
        }
    }
    catch (...)
    {
        outcome = RAISED;
        why = "raised: " + LogFrom(logged);
    }
    for (const uint32_t pad : pads)
        ScriptSpace::Get().Free(pad);
    if (outcome != EXACT && outcome != REFUSED && g_verbose)
        fprintf(g_out, "WRONG %s, %s, saved after frame %d: %s\n", program.name.c_str(), what, at, why.c_str());
    return outcome;
}

// ---- programs ------------------------------------------------------------------

// The source with text inserted after the opening brace of the n-th
// function whose header contains header (n counted from 0); the source
// unchanged when there is none.
std::string InsertAtTop(const std::string& source, const std::string& header, int n, const std::string& text)
{
    size_t at = 0;
    for (int i = 0; i <= n; ++i)
    {
        at = source.find(header, i ? at + 1 : 0);
        if (at == std::string::npos)
            return source;
    }
    const size_t brace = source.find('{', at);
    if (brace == std::string::npos)
        return source;
    std::string edited = source;
    edited.insert(brace + 1, " " + text + " ");
    return edited;
}

int CountOf(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Every Update of the source edited at its top, one edit each.
std::vector<std::string> UpdateEdits(const std::string& source)
{
    std::vector<std::string> edits;
    const int updates = CountOf(source, "void Update(float dt)");
    for (int u = 0; u < updates; ++u)
        edits.push_back(InsertAtTop(source, "void Update(float dt)", u, "Note(\"edit\");"));
    return edits;
}

std::vector<tProgram> Gathered()
{
    struct tSource
    {
        const char* name;
        const char* source;
        std::vector<std::string> create;
        int frames;
    };
    const tSource sources[] = {
        {"walker",
         "class Walker extends cProbe\n{\n    int count;\n"
         "    void Update(float dt) { Note(\"start\"); count = 0; setstate(Walking); }\n"
         "    state Walking\n    {\n        void Update(float dt) latent\n        {\n"
         "            count = Add(count, 1);\n            Count(count);\n            Note(Pick(count));\n"
         "            Pause(1.0);\n        }\n    }\n}\n",
         {"Walker"}, 11},
        {"counter",
         "class W extends cProbe { int n; void Update(float dt) { if (n < 0) n = 0; n++; Count(n);"
         " if (n == 2) { Pause(0.5); Note(Tag(n)); } } }\n",
         {"W"}, 8},
        {"string arguments held across a wait",
         "class S extends cProbe { int n; string m; string t;\n"
         "  void Show(string a, string b) latent { Pause(0.5); Note(a); Note(b); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; m = Tag(n) + \"-m\"; t = Tag(n) + \"-t\"; Show(m, t); } }\n",
         {"S"}, 6},
        {"a join's left side held across a latent call",
         "class S extends cProbe { int n; string m;\n"
         "  string Slow(int k) latent { Pause(0.5); return Tag(k); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; m = Tag(n) + \"-m\"; Note(m + Slow(n)); } }\n",
         {"S"}, 6},
        {"a switch$ selector held across a wait",
         "class S extends cProbe { int n; string m;\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; m = Pick(n) + \"x\";\n"
         "    switch$ (m) { case \"oddx\": { Note(\"first\"); Pause(0.5); Note(\"second\"); }"
         " case \"oddx\" or \"evenx\": Note(\"d\"); } } }\n",
         {"S"}, 6},
        {"empty strings",
         "class E extends cProbe { int n; string m;\n"
         "  void Show(string a, string b) latent { Pause(0.5); Note(a); Note(b); Count(len(a) + len(b)); }\n"
         "  void Update(float dt) { string l; if (n < 0) { n = 0; m = \"\"; } n++; l = \"\"; Count(len(m));"
         " Show(Blank(n), l); Note(l); Count(len(l)); } }\n",
         {"E"}, 5},
        {"a managed member's string passed across a wait",
         "class S extends cProbe { string name; int k; void Update(float dt) { if (k < 0) { k = 0; name = Tag(3) + \"-s\"; } k++; } }\n"
         "class H extends cProbe { S s<managed>; int n; void Show(string a) latent { Pause(0.5); Note(a); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; if (n % 2 == 0) Show(s.name); } }\n",
         {"H"}, 7},
        {"a string argument held while a later argument waits",
         "class S extends cProbe { string name; string t; int k;\n"
         "  void Update(float dt) { if (k < 0) k = 0; k++; name = Tag(k) + \"-s\"; t = Tag(k) + Tag(k) + Tag(k); } }\n"
         "class H extends cProbe { S s<managed>; int n; int Slow(int j) latent { Pause(0.5); return j; }\n"
         "  void Show(string a, int j) latent { Pause(0.5); Note(a); Count(j); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; if (n % 3 == 2) Show(s.name, Slow(n)); } }\n",
         {"H"}, 10},
        {"local objects held across a wait",
         "class P { int j; }\n"
         "class S extends cProbe { int k; string t; void Bump(int by) { k = k + by; t = Tag(k) + \"-l\"; Count(k); } }\n"
         "class W extends cProbe { int n;\n"
         "  void Update(float dt) { S l; P p; if (n < 0) n = 0; n++; l.k = n; p.j = n * 100; l.Bump(0); Pause(0.5); l.Bump(10);"
         " Note(l.t); Count(p.j); } }\n",
         {"W"}, 9},
        {"while on a script string",
         "class Walker extends cProbe { int count; string Pick2(int n) { string s; if (n % 2 == 0) s = \"even\"; else s = \"odd\"; return s; }\n"
         "  void Update(float dt) { count = 0; setstate(Walking); }\n"
         "  state Walking { void Update(float dt) latent {\n"
         "    while (Pick2(count) != \"never\") { count = count + 1; Count(count); Pause(1.0); } } } }\n",
         {"Walker"}, 12},
        {"latent calls in string expressions",
         "class Walker extends cProbe { int count; string Pick2(int n) { if (n % 2 == 0) return \"even\"; return \"odd\"; }\n"
         "  int Slow() latent { Pause(1.0); return 5; }\n"
         "  string SlowText() latent { Pause(0.5); return Pick2(count + 1); }\n"
         "  void Update(float dt) { count = 0; setstate(Walking); }\n"
         "  state Walking { void Update(float dt) latent {\n"
         "    count = count + 1; Count(len(Pick2(count)) + Slow()); Note(Pick2(count) + SlowText());"
         " Note(Tag(count) + SlowText() + Tag(count + 1)); } } }\n",
         {"Walker"}, 12},
        {"inner wait under an outer frame",
         "class W extends cProbe { int n;\n"
         "  void Inner(int k) latent { Note(\"in\"); Pause(1.0); Count(k); }\n"
         "  void Outer(int k) latent { Inner(k + 1); Note(\"out\"); Inner(k + 2); }\n"
         "  void Update(float dt) { if (n < 0) n = 0; n++; Outer(n * 10); Note(\"back\"); } }\n",
         {"W"}, 12},
        {"an inherited latent Update",
         "class B extends cProbe { int n; void Update(float dt) latent { if (n < 0) n = 0; n++; Count(n); Pause(0.5); Note(\"b\"); } }\n"
         "class D extends B { int m; void Tick() { Note(\"t\"); } }\n",
         {"D"}, 8},
    };
    std::vector<tProgram> programs;
    for (const tSource& s : sources)
    {
        tProgram p{s.name, s.source, s.create, s.frames, {}};
        p.edits = UpdateEdits(p.source);
        programs.push_back(p);
    }
    return programs;
}

// Code outside the waiting class whose string constants a wait can hold: a
// global function and a class with a member that returns them, one pair
// before the class in the file (index 0), one after it (index 1).
std::string Outside(int at)
{
    const std::string k = at ? "A" : "B";
    return "string K" + k + "(int n) { if (n % 2 == 0) return \"k" + k + "-even\"; return \"k" + k + "-odd\"; }\n" +
           "class C" + k + " extends cProbe { int j; string Said(int n) { if (n % 3 == 0) return \"c" + k +
           "-three\"; return \"c" + k + "-other\"; } }\n";
}

// The edits outside the waiting class: a printed constant at the top of each
// function of Outside (before and after the class), and a new function
// holding a constant before and after the class.
std::vector<std::string> OutsideEdits(const std::string& source)
{
    std::vector<std::string> edits;
    for (const char* header : {"string KB(", "string KA("})
        edits.push_back(InsertAtTop(source, header, 0, "Note(\"new\");"));
    for (int at = 0; at < 2; ++at)
        edits.push_back(InsertAtTop(source, "string Said(", at, "Note(\"new\");"));
    const std::string extra = "string Extra() { Note(\"extra\"); return \"x\"; }\n";
    // Right before the class and right after it (before the code after it).
    for (const char* at : {"class G ", "string KA("})
    {
        const size_t where = source.find(at);
        if (where != std::string::npos)
            edits.push_back(source.substr(0, where) + extra + source.substr(where));
    }
    return edits;
}

// A generated program: Update calls F0, each Fi calls Fi+1 (under a loop, a
// string local or argument, an if), the last one waits. The string passed
// down is a join, or a constant of code outside the class (Outside), which
// the functions may pass on as it is.
tProgram Generated(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const int depth = 1 + pick(4);
    const bool strings = pick(2) == 0;
    const bool state = pick(3) == 0;
    // 0: a join; 1, 2: the global function before or after the class; 3, 4:
    // the member of the class before or after it.
    const int from = strings ? pick(5) : 0;
    std::vector<std::string> functions;
    for (int i = 0; i < depth; ++i)
    {
        const std::string self = "F" + std::to_string(i);
        const std::string params = strings ? "(int k, string t)" : "(int k)";
        std::string body;
        const auto filler = [&]() -> std::string {
            switch (pick(5))
            {
            case 0:
                return "Count(k + " + std::to_string(i) + ");";
            case 1:
                return "Note(Tag(k));";
            case 2:
                return strings ? "Note(t);" : "Count(k);";
            case 3:
                return "{ string u; u = Tag(k) + \"-" + std::to_string(i) + "\"; Note(u); }";
            default:
                return "";
            }
        };
        body += filler();
        std::string call;
        if (i + 1 < depth)
        {
            const std::string next = "F" + std::to_string(i + 1);
            const std::string args = !strings ? "(k + 1)"
                                     : pick(2)  ? "(k + 1, t)"
                                                : "(k + 1, t + \"" + std::to_string(i) + "\")";
            switch (pick(4))
            {
            case 0:
                call = "{ int j; j = 0; while (j < 2) { " + next + args + "; j++; } }";
                break;
            case 1:
                call = "if (k % 2 == 0) " + next + args + "; else { " + filler() + " " + next + args + "; }";
                break;
            default:
                call = next + args + ";";
            }
        }
        else
            call = pick(2) ? "Pause(0.5);" : "Pause(1.0);";
        body += " " + call + " " + filler();
        functions.push_back("  void " + self + params + " latent { " + body + " }\n");
    }
    // Callers and callees in any order in the source.
    for (size_t i = functions.size(); i > 1; --i)
        std::swap(functions[i - 1], functions[static_cast<size_t>(pick(static_cast<int>(i)))]);
    const char* const passed[] = {"Tag(n) + \"-a\"", "KB(n)", "KA(n)", "o.Said(n)", "o.Said(n)"};
    const std::string first = strings ? "F0(n, " + std::string(passed[from]) + ");" : "F0(n);";
    const std::string local = from == 3 ? "CB o; " : from == 4 ? "CA o; " : "";
    const std::string update = local + "if (n < 0) n = 0; n++; " + std::string(pick(2) ? "Count(n); " : "") + first +
                               (pick(2) ? " Note(\"done\");" : "");
    std::string source = Outside(0) + "class G extends cProbe { int n;\n";
    for (const std::string& f : functions)
        source += f;
    if (state)
        source += "  void Update(float dt) { n = 0; setstate(Going); }\n"
                  "  state Going { void Update(float dt) latent { " +
                  update + " } }\n}\n";
    else
        source += "  void Update(float dt) { " + update + " }\n}\n";
    source += Outside(1);
    tProgram p{"generated " + std::to_string(seed), source, {"G"}, 10, {}};
    p.edits = UpdateEdits(source);
    p.outside = p.edits.size();
    for (const std::string& edit : OutsideEdits(source))
        p.edits.push_back(edit);
    // And the top of one of the functions.
    p.edits.push_back(InsertAtTop(source, "void F" + std::to_string(pick(depth)) + "(", 0, "Note(\"edit\");"));
    return p;
}

// ---- the check -----------------------------------------------------------------

struct tTotals
{
    int programs = 0, skipped = 0, points = 0, waiting = 0;
    tTally same, edited, outside;   // outside: the edits of code outside the waiting class (among edited)
};

// --keep DIR: every block saved is written there; --from DIR: the block
// loaded at each save point is the one read from there (saved by another
// build of the same tool), when there is one.
std::string g_keep, g_from;
int g_programIndex = 0;

std::string BlockPath(const std::string& dir, int at)
{
    return dir + "/" + std::to_string(g_programIndex) + "_" + std::to_string(at) + ".sav";
}

void Check(const tProgram& program, tTotals& totals)
{
    ++g_programIndex;
    std::vector<std::string> unsaved;
    std::vector<std::vector<std::string>> editedRuns;
    try
    {
        if (!Start(program, program.source))
        {
            ++totals.skipped;
            if (g_verbose)
                fprintf(g_out, "SKIPPED %s: does not compile\n%s\n", program.name.c_str(), program.source.c_str());
            return;
        }
        unsaved = Run(program.frames);
        for (const std::string& edit : program.edits)
        {
            if (!Start(program, edit))
            {
                editedRuns.emplace_back();
                continue;
            }
            editedRuns.push_back(Run(program.frames));
        }
    }
    catch (...)
    {
        ++totals.skipped;
        if (g_verbose)
        {
            const std::string log = LogFrom(0);
            fprintf(g_out, "SKIPPED %s: raised unsaved\n%s\n%s\n", program.name.c_str(), program.source.c_str(),
                    log.substr(log.size() > 600 ? log.size() - 600 : 0).c_str());
        }
        return;
    }
    ++totals.programs;
    for (int at = 1; at < program.frames; ++at)
    {
        std::string block;
        bool waiting = false;
        try
        {
            if (!Start(program, program.source))
                continue;
            Run(at);
            waiting = AnyWaits();
            block = Saved();
        }
        catch (...)
        {
            continue;
        }
        if (!g_keep.empty() && !block.empty())
            std::ofstream(BlockPath(g_keep, at), std::ios::binary) << block;
        if (!g_from.empty())
        {
            std::ifstream in(BlockPath(g_from, at), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            block = in ? text.str() : std::string();
        }
        if (block.empty())
            continue;
        ++totals.points;
        totals.waiting += waiting;
        const std::vector<std::string> rest(unsaved.begin() + at, unsaved.end());
        totals.same.Add(Resume(program, program.source, block, rest, "same source", at), waiting);
        for (size_t e = 0; e < program.edits.size(); ++e)
        {
            if (editedRuns[e].empty())
                continue;
            const std::vector<std::string> editedRest(editedRuns[e].begin() + at, editedRuns[e].end());
            const int outcome = Resume(program, program.edits[e], block, editedRest, "edited source", at);
            totals.edited.Add(outcome, waiting);
            if (e >= program.outside)
                totals.outside.Add(outcome, waiting);
        }
    }
}

void Print(const char* what, const tTally& t)
{
    fprintf(g_out,
            "%-15s resumed exactly %6d  refused %6d  wrong %6d   (while waiting: %d / %d / %d; wrong: printed %d, "
            "raised %d, refused otherwise %d)\n",
            what, t.exact, t.refused, t.wrong, t.waitingExact, t.waitingRefused, t.waitingWrong, t.printed, t.raised,
            t.otherwise);
}

}   // namespace

int main(int argc, char** argv)
{
    int seeds = 200;
    uint32_t firstSeed = 1;
    int positional = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--verbose")
            g_verbose = true;
        else if ((arg == "--keep" || arg == "--from") && i + 1 < argc)
            (arg == "--keep" ? g_keep : g_from) = argv[++i];
        else if (positional++ == 0)
            seeds = atoi(argv[i]);
        else
            firstSeed = static_cast<uint32_t>(strtoul(argv[i], nullptr, 10));
    }
    char dir[] = "/tmp/scriptsavecheck.XXXXXX";
    if (!mkdtemp(dir))
    {
        fprintf(stderr, "scriptsavecheck: no temporary folder\n");
        return 2;
    }
    g_dir = dir;
    const int real = dup(1);
    g_out = real >= 0 ? fdopen(real, "w") : nullptr;
    if (!g_out || !freopen("/dev/null", "w", stdout))
    {
        fprintf(stderr, "scriptsavecheck: cannot set the output aside\n");
        return 2;
    }
    g_log = g_dir + "/debug.log";
    cDebugSystem::SetLogFile(g_log.c_str());
    cDebugSystem::Init();
    OpenDebugChannels();
    // The log goes to its file only.
    cDebugSystem::ConsoleCallBack = cDebugSystem::NullConsoleCallBack;
    tTotals totals;
    try
    {
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(g_dir.c_str(), 0);
        command_line = new cCmdLine();
        command_line->ReadFromString("game -exp");
        Write("b.scr", kGlobals);
        Write("walk.spj", "a.scr\n");
        InitScript();
        for (const tProgram& program : Gathered())
            Check(program, totals);
        for (int s = 0; s < seeds; ++s)
            Check(Generated(firstSeed + static_cast<uint32_t>(s)), totals);
    }
    catch (...)
    {
        fprintf(stderr, "scriptsavecheck: the host failed\n");
        return 2;
    }
    fprintf(g_out, "programs %d (skipped %d), save points %d (an object waiting at %d)\n", totals.programs, totals.skipped,
           totals.points, totals.waiting);
    Print("same source", totals.same);
    Print("edited source", totals.edited);
    Print(" of it outside", totals.outside);
    const std::string clean = "rm -rf '" + g_dir + "'";
    if (system(clean.c_str()) != 0)
        fprintf(stderr, "scriptsavecheck: %s left behind\n", g_dir.c_str());
    fflush(g_out);
    return totals.same.wrong + totals.edited.wrong ? 1 : 0;
}
