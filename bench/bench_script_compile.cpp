// Compiling script source in memory: a generated project of 10,000 lines
// (20 files, each a class with members, a state and a hook, and global
// functions with loops, calls and strings) compiled by the in-memory
// compiler, beside luaL_loadbuffer of generated Lua 5.1 source of the same
// line count and similar constructs. Counters: lines per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <string>

#include "bench_temp_folder.h"
#include "core/debug_system.h"
#include "io/file_manager.h"
#include "script/compiler/scr_lexer.h"
#include "script/mem_scaner.h"
#include "script_export_writer.h"

namespace {

constexpr int kFiles = 20;
constexpr int kLinesPerFile = 500;
constexpr int kLines = kFiles * kLinesPerFile;

int CountLines(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// One source file of exactly kLinesPerFile lines.
std::string ScriptFile(int file)
{
    const std::string k = std::to_string(file);
    std::string text;
    text += "class Cls" + k + " extends cBaseClass\n{\n    int a, b;\n    string s;\n";
    text += "    int Count(int n) { int i; int t; t = 0; for (i = 0; i < n; i++) { t = t + i; } return t; }\n";
    text += "    void Update(float dt) { a = a + 1; b = Count(a); }\n";
    text += "    state Run\n    {\n        void Update(float dt) { a = a + 2; s = \"run\"; }\n    }\n}\n";
    for (int j = 0; CountLines(text) + 12 <= kLinesPerFile; ++j)
    {
        const std::string name = "F" + k + "_" + std::to_string(j);
        text += "int " + name + "(int x)\n{\n    int i;\n    int t;\n    string s;\n    t = 0;\n";
        text += "    for (i = 0; i < x; i++)\n    {\n        t = t + i * 2;\n    }\n";
        text += "    s = \"text " + std::to_string(j) + "\";\n";
        text += j > 0 ? "    if (t > 10) { t = F" + k + "_" + std::to_string(j - 1) + "(t - 1); }\n" : "    t = t + 1;\n";
        text += "    return t + len(s);\n}\n";
    }
    while (CountLines(text) < kLinesPerFile)
        text += "int Pad" + std::to_string(CountLines(text)) + "() { return 0; }\n";
    return text;
}

// Lua of the same shape and line count.
std::string LuaSource()
{
    std::string text;
    for (int file = 0; file < kFiles; ++file)
    {
        const std::string k = std::to_string(file);
        std::string part;
        part += "Cls" + k + " = { a = 0, b = 0, s = \"\" }\n";
        part += "function Cls" + k + ".Count(self, n) local t = 0 for i = 0, n - 1 do t = t + i end return t end\n";
        part += "function Cls" + k + ".Update(self, dt) self.a = self.a + 1 self.b = self:Count(self.a) end\n";
        part += "Cls" + k + ".Run = {}\n";
        part += "function Cls" + k + ".Run.Update(self, dt) self.a = self.a + 2 self.s = \"run\" end\n";
        for (int j = 0; CountLines(part) + 12 <= kLinesPerFile; ++j)
        {
            const std::string name = "F" + k + "_" + std::to_string(j);
            part += "function " + name + "(x)\n  local i\n  local t\n  local s\n  t = 0\n";
            part += "  for i = 0, x - 1 do\n    t = t + i * 2\n  end\n  -- loop done\n";
            part += "  s = \"text " + std::to_string(j) + "\"\n";
            part += j > 0 ? "  if t > 10 then t = F" + k + "_" + std::to_string(j - 1) + "(t - 1) end\n" : "  t = t + 1\n";
            part += "  return t + string.len(s)\nend\n";
        }
        while (CountLines(part) < kLinesPerFile)
            part += "function Pad" + k + "_" + std::to_string(CountLines(part)) + "() return 0 end\n";
        text += part;
    }
    return text;
}

// The project's folder: the export file, the sources and the project file.
const std::string& ProjectFolder()
{
    static std::string folder;
    if (!folder.empty())
        return folder;
    folder = BenchTempFolder();
    std::filesystem::create_directories(folder + "/scripts");
    std::ofstream(folder + "/scripts/scripter.exp", std::ios::binary) << ScrTestExportModule().Bytes();
    std::string project;
    for (int file = 0; file < kFiles; ++file)
    {
        const std::string name = "f" + std::to_string(file) + ".scr";
        std::ofstream(folder + "/" + name, std::ios::binary) << ScriptFile(file);
        project += name + "\n";
    }
    std::ofstream(folder + "/p.spj", std::ios::binary) << project;
    cDebugSystem::SetLogFile("/dev/null");
    InitPakFileManager(".zip", 1);
    fileManager->AddHomeDirectory(folder.c_str(), 0);
    return folder;
}

void BM_ScriptCompileProject(benchmark::State& state)
{
    ProjectFolder();
    for (auto _ : state)
    {
        cScrMemScaner compiler;
        if (!compiler.Init("scripts/scripter.exp") || !compiler.CompileProject(fileManager->Open("p.spj", 257)))
        {
            state.SkipWithError("the generated project did not compile");
            break;
        }
        benchmark::DoNotOptimize(compiler.GetFiles());
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScriptCompileProject)->Unit(benchmark::kMillisecond);

void BM_LuaLoadBuffer(benchmark::State& state)
{
    const std::string source = LuaSource();
    lua_State* L = luaL_newstate();
    for (auto _ : state)
    {
        if (luaL_loadbuffer(L, source.data(), source.size(), "bench") != 0)
        {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
    }
    lua_close(L);
    state.counters["lines/s"] = benchmark::Counter(double(CountLines(source)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LuaLoadBuffer)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
