// A saved game's script block: Save and Load of script objects that wait
// in a latent Update, in a project of many classes (400 classes of 6
// states, an object of each and 21 more) and in a tiny one (2 classes, 3
// objects). The project is compiled from source once per size; every
// object waits in Pause when the block is taken. Items are objects.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "core/debug_system.h"
#include "io/byte_stream.h"
#include "io/file_manager.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/export.h"
#include "script/script_startup.h"
#include "script/vm.h"
#include "script_probe_natives.h"

class cBenchProbe : public cBaseClass
{
    SCR_CLASS(cBenchProbe)
public:
    cBenchProbe() : cBaseClass(sizeof(tBaseClassView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tBaseClassView);
        table->SetBaseName("cBaseClass");
        script_probe::ExportProbeNatives();
        return table;
    }
};

SCR_REGISTER(cBenchProbe, cBaseClass, tBaseClassView);

namespace {

std::string g_dir;

void Write(const std::string& name, const std::string& text)
{
    std::ofstream(g_dir + "/" + name, std::ios::binary) << text;
}

// The host, once per process: a folder for the sources, the log there.
void Host()
{
    if (!g_dir.empty())
        return;
    char dir[] = "/tmp/bench_script_save.XXXXXX";
    if (!mkdtemp(dir))
        abort();
    g_dir = dir;
    cDebugSystem::SetLogFile((g_dir + "/debug.log").c_str());
    cDebugSystem::Init();
    cDebugSystem::ConsoleCallBack = cDebugSystem::NullConsoleCallBack;
    InitPakFileManager(".zip", 1);
    fileManager->AddHomeDirectory(g_dir.c_str(), 0);
    command_line = new cCmdLine();
    command_line->ReadFromString("game -exp");
    Write("save.spj", "a.scr\n");
    InitScript();
}

// Class i: six states, each an Update that waits and goes on to the next.
std::string ClassSource(int i)
{
    std::string text = "class C" + std::to_string(i) +
                       " extends cBenchProbe { int n; string s;\n"
                       "  void Update(float dt) { n = 0; s = Tag(n) + \"-s\"; setstate(S0); }\n";
    for (int s = 0; s < 6; ++s)
        text += "  state S" + std::to_string(s) + " { void Update(float dt) latent { n++; Count(n); Pause(1.0); setstate(S" +
                std::to_string((s + 1) % 6) + "); } }\n";
    return text + "}\n";
}

// A restart with classes classes and objects objects (class k % classes),
// run two frames: every object waits in Pause.
void Start(int classes, int objects)
{
    Host();
    std::string source;
    for (int i = 0; i < classes; ++i)
        source += ClassSource(i);
    Write("a.scr", source);
    RestartScript();
    if (g_pVM->SmartLoadPrj("save.spj", 1534) != 1)
        abort();
    for (int k = 0; k < objects; ++k)
        if (g_pClassManager->CreateInstance(("C" + std::to_string(k % classes)).c_str(), 1, nullptr) < 0)
            abort();
    for (int f = 0; f < 2; ++f)
        g_pClassManager->UpdateAll(0.5f);
    script_probe::g_told.clear();
}

void BM_ScriptSaveWaiting(benchmark::State& state)
{
    Start(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int bytes = 0;
    for (auto _ : state)
    {
        cByteStream out;
        if (g_pClassManager->Save(out) != 1)
            abort();
        bytes = static_cast<int>(out.GetSize());
    }
    state.counters["block_bytes"] = bytes;
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_ScriptSaveWaiting)->Args({400, 421})->Args({2, 3})->Unit(benchmark::kMicrosecond);

void BM_ScriptLoadWaiting(benchmark::State& state)
{
    Start(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cByteStream out;
    if (g_pClassManager->Save(out) != 1)
        abort();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out.GetBuf());
    const std::vector<uint8_t> block(bytes, bytes + out.GetSize());
    for (auto _ : state)
    {
        std::vector<uint8_t> data = block;
        cByteStream in;
        in.SetBuf(data.data(), static_cast<int>(data.size()), 0);
        if (g_pClassManager->Load(in) != 1)
            abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_ScriptLoadWaiting)->Args({400, 421})->Args({2, 3})->Unit(benchmark::kMicrosecond);

}   // namespace

BENCHMARK_MAIN();
