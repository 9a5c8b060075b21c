// The script machine beside Lua 5.1's interpreter on the same five small
// programs: recursive fib, a float loop, native calls (a static void(int)
// and a member float(float)), string building and calls of a method of a
// managed member (m.Add(1) inside the holder's own function). Our programs are
// assembled, loaded and verified like any module and run through
// CallScriptGlobal; Lua runs equivalent source loaded with luaL_loadstring
// (no standard libraries). A sixth program, from source only, calls a script
// function with a string argument in a loop (each call's argument is the
// callee's own copy); more, from source only, pass each kind of string
// argument (a local, a constant, a joined temporary, a member) to a callee
// that calls, and pass a string down 500 to 8,000 levels of recursion,
// as it is and joined with a character at each level. Sizes are short (fib(25), 100,000 iterations,
// 10,000 appends) unless TARVIK_BENCH_FULL is set (fib(30), 10,000,000
// iterations). "--once <vm|lua> <program> <n>" runs one program once and
// exits (for callgrind: instructions per run and per script instruction).
// The assembled programs are the compiler's code for their source (the
// golden comparison test holds them to it); every program also runs as
// compiled from that source in memory (the *FromSource cases) to show that
// both take the same time. The managed-member program exists only as
// source (a holder object made by the class manager, its function called
// through a handle); Lua calls a function of a table held by a table.
//
// Built with -DTARVIK_BENCH_UNCHECKED=ON (a separate build directory,
// never the library's or the tests') the script arena and stack checks are
// compiled out, which gives the cost of the checks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <string>

#include "bench_temp_folder.h"
#include "core/guard.h"
#include "core/debug_system.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "io/mem_file.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/native_call.h"
#include "script/script_view.h"
#include "script/state.h"
#include "script/vm.h"
#include "script/xsc_reader.h"
#include "script_export_writer.h"
#include "script_programs.h"
#include "xsc_writer.h"

namespace {

// The same work on both sides: a sink for the static call, a scale for the member call.
volatile int g_sink = 0;
__attribute__((noinline)) float ScaleWork(float x)
{
    return x * 0.999f + 0.001f;
}

class cBenchVm : public cBaseClass
{
    SCR_CLASS(cBenchVm)
public:
    cBenchVm() : cBaseClass(sizeof(tBaseClassView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tBaseClassView);
        table->SetBaseName("cBaseClass");
        s_ExportFunction(table, SCR_FN(&cBenchVm::Scale),
                         cExportKey::ExportFnc("Scale", 0, SCR_TYPE_FLOAT, -1, SCR_TYPE_FLOAT, -1));
        return table;
    }
    float Scale(float x) { return ScaleWork(x); }
    static void Sink(int i) { g_sink = i; }
};

}   // namespace

SCR_REGISTER(cBenchVm, cBaseClass, tBaseClassView);

namespace {

enum
{
    CORE_BENCH = 1,
    STATIC_SINK = 0,
    FN_SCALE = 0,
};

tXscFunction Global(const char* name, int position, int params, int frameWords, uint32_t ret)
{
    tXscFunction f(name, position);
    f.ret = ret;
    f.params.assign(size_t(params), SCR_TYPE_INT);
    f.argSize = (frameWords - 1) * 4;   // the frame is argSize / 4 + 1 words
    return f;
}

// The five programs in one module, as the compiler emits their source.
cXscModule Programs()
{
    cXscModule m;
    cXscCode& c = m.code;
    ScrFibProgram(c, "fib");
    ScrFloatsProgram(c, "floats");
    ScrStaticsProgram(c, "statics", STATIC_SINK);
    ScrMembersProgram(c, "members", CORE_BENCH, FN_SCALE);
    ScrStringsProgram(c, "strings", 0, 1);
    m.globals = {Global("fib", c.at("fib"), 1, 1, SCR_TYPE_INT),
                 Global("floats", c.at("floats"), 1, 3, SCR_TYPE_FLOAT),
                 Global("statics", c.at("statics"), 1, 2, SCR_TYPE_INT),
                 Global("members", c.at("members"), 2, 4, SCR_TYPE_FLOAT),
                 Global("strings", c.at("strings"), 1, 3, SCR_TYPE_INT)};
    m.strings = {"", "abc"};
    m.imports = {tXscImport(1, "cBaseClass"), tXscImport(1, "cBenchVm"), tXscImport(3, "Sink")};
    for (tXscImport& import : m.imports)
        if (import.kind == 1)
            import.flags = SCR_EXPORT_BASED;
    return m;
}

// The same programs as script source ("s" before each name), compiled
// against the benchmark's export file.
// String building as a newcomer writes it: a brace-less loop joining with
// + (a temporary per run) and storing the result.
const char kAppendSource[] =
    "int sappend(int n) { string s; int i; s = \"\"; for (i = 0; i < n; i++) s = s + \"abc\"; return len(s); }\n";

// Calls with a string argument: the callee reads its own copy of it.
const char kArgsSource[] = "int sarglen(string a) { return len(a); }\n"
                           "int sargs(int n) { string s; int i; int k; s = \"abc\"; k = 0;"
                           " for (i = 0; i < n; i++) k = k + sarglen(s); return k; }\n";

// A string argument before an argument that calls a function that makes
// a call itself (it could assign the string, so the string is copied as
// it is pushed; a global function that changes only its locals, like
// sid, leaves it alone).
const char kArgsCallSource[] = "int sid(int j) { return j; }\n"
                               "int sidn(int j) { return sid(j); }\n"
                               "int sarglen2(string a, int j) { return len(a) + j - j; }\n"
                               "int sargscall(int n) { string s; int i; int k; s = \"abc\"; k = 0;"
                               " for (i = 0; i < n; i++) k = k + sarglen2(s, sidn(i)); return k; }\n";

// A switch$ whose matching case body assigns its selector's variable
// before later labels are tested (the selector is copied for the switch),
// and a format statement whose value calls a function that calls (its
// destination goes by address).
const char kSwitchSource[] = "int sswitch(int n) { string s; int i; int k; k = 0; for (i = 0; i < n; i++) { s = \"b\";"
                             " switch$ (s) { case \"a\": k = k + 5; case \"b\": { s = \"c\"; k = k + 3; }"
                             " case \"c\": k = k + 100; } } return k; }\n"
                             "int sformat(int n) { string s; int i; int k; k = 0; for (i = 0; i < n; i++) { s = \"abcde\";"
                             " sprintf(s, \"%d%d%d\", 1, 2, sidn(i)); k = k + len(left(s, 3)); } return k; }\n";

// The kinds of string argument, each passed in a loop to a callee that
// makes a call itself (snlen): the caller's own local, a constant and a
// joined temporary. The member kind is BStrings' below.
const char kArgKindsSource[] = "int snlen(string a) { return sid(len(a)); }\n"
                               "int snonleaf(int n) { string s; int i; int k; s = \"abc\"; k = 0;"
                               " for (i = 0; i < n; i++) k = k + snlen(s); return k; }\n"
                               "int sconst(int n) { int i; int k; k = 0; for (i = 0; i < n; i++) k = k + snlen(\"abc\"); return k; }\n"
                               "int stemp(int n) { string s; int i; int k; s = \"ab\"; k = 0;"
                               " for (i = 0; i < n; i++) k = k + snlen(s + \"c\"); return k; }\n";

// Recursion with a string argument: the same string passed down n levels,
// and one joined with a character at every level (a temporary of each
// caller's). Each gives the length of the string at the bottom.
const char kDeepSource[] = "int sdeep(string s, int n) { if (n > 0) return sdeep(s, n - 1); return len(s); }\n"
                           "int sdeepjoin(string s, int n) { if (n > 0) return sdeepjoin(s + \"x\", n - 1); return len(s); }\n"
                           "int sdeeprun(int n) { string s; s = \"abc\"; return sdeep(s, n); }\n"
                           "int sdeepjoinrun(int n) { string s; s = \"\"; return sdeepjoin(s, n); }\n";

std::string SourcePrograms()
{
    return ScrFibSource("sfib") + ScrFloatsSource("sfloats") + ScrStaticsSource("sstatics", "Sink") +
           ScrMembersSource("smembers", "cBenchVm", "Scale") + ScrStringsSource("sstrings") + kAppendSource +
           kArgsSource + kArgsCallSource + kSwitchSource + kArgKindsSource + kDeepSource;
}

// A holder whose own function calls a method of its managed member.
const char kManagedSource[] = "class BAcc extends cBaseClass\n{\n"
                              "  int n;\n"
                              "  void Add(int x) { n = n + x; }\n"
                              "}\n"
                              "class BHolder extends cBaseClass\n{\n"
                              "  BAcc m<managed>;\n"
                              "  int Run(int count) { int i; m.n = 0; for (i = 0; i < count; i++) m.Add(1); return m.n; }\n"
                              "}\n"
                              // A member string passed to a callee that calls.
                              "class BStrings extends cBaseClass\n{\n"
                              "  string name;\n"
                              "  int Run(int count) { int i; int k; name = \"abc\"; k = 0;"
                              " for (i = 0; i < count; i++) k = k + snlen(name); return k; }\n"
                              "}\n";

// One machine with the programs loaded (deep enough stacks for fib(30) and
// the recursion programs).
cVMachine* Machine()
{
    static cVMachine* machine = [] {
        cBaseClass base;
        cBaseClass::m_replicator.m_pExportInf = base.ScrExport();
        cBaseClass* probe = cBenchVm::m_replicator.CreateObject();
        cBenchVm::m_replicator.m_pExportInf = probe->ScrExport();
        probe->DestroyClass();
        cBaseClass::s_ExportStaticFunction(SCR_FN(&cBenchVm::Sink),
                                           cExportKey::ExportFnc("Sink", 0, SCR_TYPE_VOID, -1, SCR_TYPE_INT, -1),
                                           SCR_CHANNEL_PUBLIC);
        cVMachine* vm = snew<cVMachine>(1 << 16, 1 << 17);   // 8,000 levels of recursion
        g_pClassManager = snew<cClassManager>();
        g_pClassManager->SetVM(vm);
        vm->SetClassManager(g_pClassManager);
        g_pVM = vm;
        const std::string bytes = Programs().Bytes();
        cMemFile file;
        file.Open(bytes.data(), int64_t(bytes.size()));
        if (vm->DumbLoadPrj(&file, SCR_LOAD_MASK, nullptr) != 1)
        {
            fprintf(stderr, "the benchmark programs did not load\n");
            exit(1);
        }
        // The same programs compiled from source, loaded after them.
        const std::string& folder = BenchTempFolder();
        std::filesystem::create_directories(folder + "/scripts");
        std::ofstream(folder + "/scripts/scripter.exp", std::ios::binary) << ScrBenchExportModule().Bytes();
        cDebugSystem::SetLogFile("/dev/null");
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(folder.c_str(), 0);
        const std::string source = SourcePrograms() + kManagedSource;
        if (vm->ParseBuffer(source.c_str(), int(source.size())) != 1 || vm->Relink(0) != 1)
        {
            fprintf(stderr, "the benchmark programs compiled from source did not load\n");
            exit(1);
        }
        return vm;
    }();
    return machine;
}

// An object of a benchmark class and its Run function, made once per class.
struct tHolder
{
    int index = -1;
    cFncHandle* run = nullptr;
};

tHolder MakeHolder(const char* className)
{
    Machine();
    tHolder h;
    h.index = g_pClassManager->CreateInstance(className, 1, nullptr);
    h.run = h.index >= 0 ? g_pClassManager->GetFunctionHandle(h.index, "Run") : nullptr;
    if (!h.run)
    {
        fprintf(stderr, "the %s object was not made\n", className);
        exit(1);
    }
    return h;
}

const tHolder& Holder()
{
    static const tHolder holder = MakeHolder("BHolder");
    return holder;
}

const tHolder& StringsHolder()
{
    static const tHolder holder = MakeHolder("BStrings");
    return holder;
}

// ---- Lua ------------------------------------------------------------------------

const char kLuaFib[] = "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
                       "return fib(...)";
const char kLuaFloats[] = "local n = ... local x = 0.0 local i = 0 "
                          "while i < n do x = x * 1.0001 + 0.5 i = i + 1 end return x";
const char kLuaStatics[] = "local n, sink = ... local i = 0 while i < n do sink(i) i = i + 1 end return i";
const char kLuaMembers[] = "local n, scale = ... local x = 1.0 local i = 0 "
                           "while i < n do x = scale(x) i = i + 1 end return x";
const char kLuaStrings[] = "local n = ... local s = '' local i = 0 while i < n do s = s .. 'abc' i = i + 1 end "
                           "return #s";
const char kLuaArgs[] = "local function arglen(a) return #a end local n = ... local s = 'abc' local k = 0 "
                        "local i = 0 while i < n do k = k + arglen(s) i = i + 1 end return k";

const char kLuaArgsCall[] = "local function id(j) return j end local function idn(j) return id(j) end "
                            "local function arglen2(a, j) return #a + j - j end local n = ... local s = 'abc' local k = 0 "
                            "local i = 0 while i < n do k = k + arglen2(s, idn(i)) i = i + 1 end return k";

const char kLuaManaged[] = "local n = ... "
                           "local holder = {m = {n = 0, Add = function(self, x) self.n = self.n + x end}} "
                           "function holder.Run(self, count) local i = 0 self.m.n = 0 "
                           "while i < count do self.m:Add(1) i = i + 1 end return self.m.n end "
                           "return holder:Run(n)";

int LuaSink(lua_State* L)
{
    g_sink = static_cast<int>(lua_tointeger(L, 1));
    return 0;
}

// The member call's counterpart: the object travels as an upvalue.
int LuaScale(lua_State* L)
{
    cBenchVm* object = static_cast<cBenchVm*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushnumber(L, object->Scale(static_cast<float>(lua_tonumber(L, 1))));
    return 1;
}

struct tLua
{
    lua_State* L = luaL_newstate();
    ~tLua() { lua_close(L); }
    // Loads source, calls it with n (and extra when given), returns the number it gives.
    double Run(const char* source, int n, lua_CFunction extra = nullptr, void* upvalue = nullptr)
    {
        if (luaL_loadstring(L, source) != 0)
            return -1;
        lua_pushinteger(L, n);
        int args = 1;
        if (extra)
        {
            if (upvalue)
                lua_pushlightuserdata(L, upvalue);
            lua_pushcclosure(L, extra, upvalue ? 1 : 0);
            ++args;
        }
        if (lua_pcall(L, args, 1, 0) != 0)
            return -1;
        const double r = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return r;
    }
};

// ---- benchmarks -----------------------------------------------------------------

bool g_full = false;

int FibSize()
{
    return g_full ? 30 : 25;
}

int Loops()
{
    return g_full ? 10000000 : 100000;
}

int Fib(int n)
{
    return n < 2 ? n : Fib(n - 1) + Fib(n - 2);
}

void Check(benchmark::State& state, bool ok)
{
    if (!ok)
        state.SkipWithError("wrong result");
}

void BM_VmFib(benchmark::State& state)
{
    cVMachine* vm = Machine();
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, vm->Execute("fib", n) == 1 && vm->ReturnInt() == Fib(n));
}

void BM_LuaFib(benchmark::State& state)
{
    tLua lua;
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, lua.Run(kLuaFib, n) == Fib(n));
}

void BM_VmFloats(benchmark::State& state)
{
    cVMachine* vm = Machine();
    for (auto _ : state)
        Check(state, vm->Execute("floats", int(state.range(0))) == 1 && vm->ReturnFloat() > 0.0f);
}

void BM_LuaFloats(benchmark::State& state)
{
    tLua lua;
    for (auto _ : state)
        Check(state, lua.Run(kLuaFloats, int(state.range(0))) > 0.0);
}

void BM_VmStatics(benchmark::State& state)
{
    cVMachine* vm = Machine();
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, vm->Execute("statics", n) == 1 && vm->ReturnInt() == n && g_sink == n - 1);
}

void BM_LuaStatics(benchmark::State& state)
{
    tLua lua;
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, lua.Run(kLuaStatics, n, &LuaSink) == n && g_sink == n - 1);
}

void BM_VmMembers(benchmark::State& state)
{
    cVMachine* vm = Machine();
    cBenchVm object;
    for (auto _ : state)
        Check(state, vm->Execute("members", int(state.range(0)), object.GetViewAddr()) == 1 &&
                         vm->ReturnFloat() > 0.0f && vm->ReturnFloat() <= 1.0f);
}

void BM_LuaMembers(benchmark::State& state)
{
    tLua lua;
    cBenchVm object;
    for (auto _ : state)
    {
        const double x = lua.Run(kLuaMembers, int(state.range(0)), &LuaScale, &object);
        Check(state, x > 0.0 && x <= 1.0);
    }
}

void BM_VmStrings(benchmark::State& state)
{
    cVMachine* vm = Machine();
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, vm->Execute("strings", n) == 1 && vm->ReturnInt() == 3 * n);
}

void BM_LuaStrings(benchmark::State& state)
{
    tLua lua;
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, lua.Run(kLuaStrings, n) == 3 * n);
}

void BM_LuaArgs(benchmark::State& state)
{
    tLua lua;
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, lua.Run(kLuaArgs, n) == 3 * n);
}

void BM_LuaArgsAfterCall(benchmark::State& state)
{
    tLua lua;
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, lua.Run(kLuaArgsCall, n) == 3 * n);
}

void BM_VmManagedMember(benchmark::State& state)
{
    const tHolder& holder = Holder();
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        g_pClassManager->ExecuteByClass(holder.run, holder.index, n);
        Check(state, g_pVM->ReturnInt() == n);
    }
}

void BM_LuaManagedMember(benchmark::State& state)
{
    tLua lua;
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, lua.Run(kLuaManaged, n) == n);
}

// Each program once more as compiled from source: the same checks.
void BM_VmFibFromSource(benchmark::State& state)
{
    cVMachine* vm = Machine();
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, vm->Execute("sfib", n) == 1 && vm->ReturnInt() == Fib(n));
}

void BM_VmFloatsFromSource(benchmark::State& state)
{
    cVMachine* vm = Machine();
    for (auto _ : state)
        Check(state, vm->Execute("sfloats", int(state.range(0))) == 1 && vm->ReturnFloat() > 0.0f);
}

void BM_VmStaticsFromSource(benchmark::State& state)
{
    cVMachine* vm = Machine();
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, vm->Execute("sstatics", n) == 1 && vm->ReturnInt() == n && g_sink == n - 1);
}

void BM_VmMembersFromSource(benchmark::State& state)
{
    cVMachine* vm = Machine();
    cBenchVm object;
    for (auto _ : state)
        Check(state, vm->Execute("smembers", int(state.range(0)), object.GetViewAddr()) == 1 &&
                         vm->ReturnFloat() > 0.0f && vm->ReturnFloat() <= 1.0f);
}

// The string programs each return 3 per run of their loop.
void RunsThreeEach(benchmark::State& state, const char* function)
{
    cVMachine* vm = Machine();
    const int n = int(state.range(0));
    for (auto _ : state)
        Check(state, vm->Execute(function, n) == 1 && vm->ReturnInt() == 3 * n);
}

void BM_VmStringsFromSource(benchmark::State& state) { RunsThreeEach(state, "sstrings"); }
void BM_VmAppendFromSource(benchmark::State& state) { RunsThreeEach(state, "sappend"); }
void BM_VmArgsFromSource(benchmark::State& state) { RunsThreeEach(state, "sargs"); }
void BM_VmArgsAfterCallFromSource(benchmark::State& state) { RunsThreeEach(state, "sargscall"); }
void BM_VmSwitchFromSource(benchmark::State& state) { RunsThreeEach(state, "sswitch"); }
void BM_VmFormatAfterCallFromSource(benchmark::State& state) { RunsThreeEach(state, "sformat"); }

void BM_VmArgNonLeafFromSource(benchmark::State& state) { RunsThreeEach(state, "snonleaf"); }
void BM_VmArgConstantFromSource(benchmark::State& state) { RunsThreeEach(state, "sconst"); }
void BM_VmArgTemporaryFromSource(benchmark::State& state) { RunsThreeEach(state, "stemp"); }

void BM_VmArgMemberFromSource(benchmark::State& state)
{
    const tHolder& holder = StringsHolder();
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        g_pClassManager->ExecuteByClass(holder.run, holder.index, n);
        Check(state, g_pVM->ReturnInt() == 3 * n);
    }
}

// One call that recurses range(0) levels, each on a new state as the
// machine makes its own (its record list as small as a new one's: what a
// list keeps from an earlier run is not this run's cost); the time per
// level is the counter "level" (flat over the depths when the cost per
// level is).
void RunsDeep(benchmark::State& state, const char* function, int bottom)
{
    cVMachine* vm = Machine();
    cState* own = vm->GetCurrentState();
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        cState* fresh = cState::GetState(1, 1 << 16, 1 << 17, 4, 1);
        vm->SetCurrentState(fresh);
        state.ResumeTiming();
        Check(state, vm->Execute(function, n) == 1 && vm->ReturnInt() == (bottom < 0 ? n : bottom));
        state.PauseTiming();
        vm->SetCurrentState(own);
        fresh->Destroy();
        state.ResumeTiming();
    }
    state.counters["level"] =
        benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VmDeepArgFromSource(benchmark::State& state) { RunsDeep(state, "sdeeprun", 3); }
void BM_VmDeepJoinFromSource(benchmark::State& state) { RunsDeep(state, "sdeepjoinrun", -1); }

void Register()
{
    const int fib = FibSize(), loops = Loops();
    benchmark::RegisterBenchmark("BM_VmFib", BM_VmFib)->Arg(fib)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmFibFromSource", BM_VmFibFromSource)->Arg(fib)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LuaFib", BM_LuaFib)->Arg(fib)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmFloats", BM_VmFloats)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmFloatsFromSource", BM_VmFloatsFromSource)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LuaFloats", BM_LuaFloats)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmStatics", BM_VmStatics)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmStaticsFromSource", BM_VmStaticsFromSource)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LuaStatics", BM_LuaStatics)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmMembers", BM_VmMembers)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmMembersFromSource", BM_VmMembersFromSource)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LuaMembers", BM_LuaMembers)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmStrings", BM_VmStrings)->Arg(10000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmStringsFromSource", BM_VmStringsFromSource)->Arg(10000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LuaStrings", BM_LuaStrings)->Arg(10000)->Unit(benchmark::kMillisecond);
    // The same appends in 100,000 runs of a brace-less loop with s = s + t.
    benchmark::RegisterBenchmark("BM_VmAppendFromSource", BM_VmAppendFromSource)->Arg(100000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LuaAppend", BM_LuaStrings)->Arg(100000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmArgsFromSource", BM_VmArgsFromSource)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LuaArgs", BM_LuaArgs)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmArgsAfterCallFromSource", BM_VmArgsAfterCallFromSource)
        ->Arg(loops)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LuaArgsAfterCall", BM_LuaArgsAfterCall)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmSwitchFromSource", BM_VmSwitchFromSource)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmFormatAfterCallFromSource", BM_VmFormatAfterCallFromSource)
        ->Arg(loops)
        ->Unit(benchmark::kMillisecond);
    // The kinds of string argument to a callee that calls (snlen).
    benchmark::RegisterBenchmark("BM_VmArgNonLeafFromSource", BM_VmArgNonLeafFromSource)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmArgConstantFromSource", BM_VmArgConstantFromSource)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmArgTemporaryFromSource", BM_VmArgTemporaryFromSource)->Arg(loops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VmArgMemberFromSource", BM_VmArgMemberFromSource)->Arg(loops)->Unit(benchmark::kMillisecond);
    // The joined strings of 8,000 levels (up to 8,000 bytes each, a heap run
    // of whole pages past 4 KB) do not fit the script heap; those of 7,000
    // do, when each level's temporary is handed down uncopied.
    for (int depth : {500, 2000, 5000, 8000})
        benchmark::RegisterBenchmark("BM_VmDeepArgFromSource", BM_VmDeepArgFromSource)->Arg(depth)->Unit(benchmark::kMicrosecond);
    for (int depth : {500, 2000, 5000, 7000})
        benchmark::RegisterBenchmark("BM_VmDeepJoinFromSource", BM_VmDeepJoinFromSource)->Arg(depth)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_VmManagedMember", BM_VmManagedMember)->Arg(1000000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LuaManagedMember", BM_LuaManagedMember)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

// "--once <side> <program> <n>": one run of one program (side vm or lua;
// program fib, floats, statics, members, strings, append, args, argscall,
// managed, argmember (BStrings) or any source program by its name, sswitch,
// sformat, snonleaf, sconst, stemp, sdeeprun and sdeepjoinrun among them),
// for callgrind.
int Once(const char* side, const std::string& program, int n)
{
    const bool vm = strcmp(side, "vm") == 0;
    cBenchVm object;
    double result = 0;
    if (vm)
    {
        cVMachine* machine = Machine();
        if (program == "managed" || program == "argmember")
        {
            const tHolder& holder = program == "managed" ? Holder() : StringsHolder();
            g_pClassManager->ExecuteByClass(holder.run, holder.index, n);
            result = machine->ReturnInt();
        }
        else
        {
            const int ok = program == "members" ? machine->Execute("members", n, object.GetViewAddr())
                           : program == "append"  ? machine->Execute("sappend", n)
                           : program == "args"    ? machine->Execute("sargs", n)
                           : program == "argscall" ? machine->Execute("sargscall", n)
                                                  : machine->Execute(program.c_str(), n);
            if (!ok)
                return 1;
            result = machine->GetLastReturnType() == SCR_TYPE_FLOAT ? machine->ReturnFloat() : machine->ReturnInt();
        }
    }
    else
    {
        tLua lua;
        if (program == "fib")
            result = lua.Run(kLuaFib, n);
        else if (program == "floats")
            result = lua.Run(kLuaFloats, n);
        else if (program == "statics")
            result = lua.Run(kLuaStatics, n, &LuaSink);
        else if (program == "members")
            result = lua.Run(kLuaMembers, n, &LuaScale, &object);
        else if (program == "strings" || program == "append")
            result = lua.Run(kLuaStrings, n);
        else if (program == "args")
            result = lua.Run(kLuaArgs, n);
        else if (program == "argscall")
            result = lua.Run(kLuaArgsCall, n);
        else if (program == "managed")
            result = lua.Run(kLuaManaged, n);
    }
    printf("%s %s(%d) = %g\n", side, program.c_str(), n, result);
    return 0;
}

}   // namespace

int main(int argc, char** argv)
{
    g_full = getenv("TARVIK_BENCH_FULL") != nullptr;
    if (argc == 5 && strcmp(argv[1], "--once") == 0)
        return Once(argv[2], argv[3], atoi(argv[4]));
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
