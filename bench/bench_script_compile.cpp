// Compiling script source in memory: a generated project of 10,000 lines
// (20 files, each a class with members, a state and a hook, and global
// functions with loops, calls and strings) compiled by the in-memory
// compiler, beside luaL_loadbuffer of generated Lua 5.1 source of the same
// line count and similar constructs. Counters: lines per second.
// Beside them, the cost of the checks that follow every call through the
// overrides it may reach: 400 classes derived from one base, each
// overriding its functions in itself and in 6 states, called 3,000 times
// on managed members, beside a flat program of global functions of about
// 1.2 MB, which must take longer. Counter: source bytes per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <string>
#include <vector>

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

constexpr int kOverClasses = 400;
constexpr int kOverStates = 6;
constexpr int kOverFunctions = 4;
constexpr int kOverCalls = 3000;
constexpr int kOverCallsPerFunction = 100;
constexpr int kOverClassesPerFile = 25;
constexpr size_t kFlatBytes = 1200 * 1024;
constexpr size_t kFlatFileBytes = 60 * 1024;

// One base, kOverClasses classes overriding each of its functions in
// themselves and in each of their states, and calls of those functions on
// managed members of the base's class: every call may reach every override.
// Files: the base, the classes kOverClassesPerFile at a time, the calls.
std::vector<std::pair<std::string, std::string>> OverridesSources()
{
    const auto functions = [](const std::string& add) {
        std::string text;
        for (int f = 0; f < kOverFunctions; ++f)
            text += "    int F" + std::to_string(f) + "(int k) latent { return k + " + add + "; }\n";
        return text;
    };
    std::vector<std::pair<std::string, std::string>> files;
    files.push_back({"obase.scr", "class Base extends cBaseClass\n{\n" + functions("0") + "}\n"});
    for (int c = 0; c < kOverClasses; ++c)
    {
        if (c % kOverClassesPerFile == 0)
            files.push_back({"over" + std::to_string(c / kOverClassesPerFile) + ".scr", "include \"obase.scr\"\n"});
        std::string& text = files.back().second;
        text += "class Cls" + std::to_string(c) + " extends Base\n{\n" + functions(std::to_string(c));
        for (int s = 0; s < kOverStates; ++s)
            text += "  state S" + std::to_string(s) + "\n  {\n" + functions(std::to_string(s)) + "  }\n";
        text += "}\n";
    }
    std::string text = "include \"obase.scr\"\nclass User extends cBaseClass\n{\n    Base m<managed>;\n    Base o<managed>;\n";
    for (int call = 0; call < kOverCalls; ++call)
    {
        if (call % kOverCallsPerFunction == 0)
            text += (call ? "        return t;\n    }\n" : "") + std::string("    int Run") +
                    std::to_string(call / kOverCallsPerFunction) + "(int n) latent\n    {\n        int t;\n        t = 0;\n";
        text += "        t = t + " + std::string(call % 2 ? "o" : "m") + ".F" + std::to_string(call % kOverFunctions) +
                "(n);\n";
    }
    text += "        return t;\n    }\n}\n";
    files.push_back({"ouser.scr", text});
    return files;
}

// Global functions only, about kFlatBytes in files of about kFlatFileBytes.
std::vector<std::string> FlatSources()
{
    std::vector<std::string> files;
    size_t total = 0;
    for (int j = 0; total < kFlatBytes; ++j)
    {
        if (files.empty() || files.back().size() >= kFlatFileBytes)
            files.emplace_back();
        std::string& text = files.back();
        const size_t before = text.size();
        const std::string name = "G" + std::to_string(j);
        text += "int " + name + "(int x)\n{\n    int i;\n    int t;\n    string s;\n    t = 0;\n";
        text += "    for (i = 0; i < x; i++)\n    {\n        t = t + i * 2;\n    }\n";
        text += "    s = \"text " + std::to_string(j) + "\";\n";
        text += j > 0 ? "    if (t > 10) { t = G" + std::to_string(j - 1) + "(t - 1); }\n" : "    t = t + 1;\n";
        text += "    return t + len(s);\n}\n";
        total += text.size() - before;
    }
    return files;
}

// The project's folder: the export file, the sources and the project files.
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
    project.clear();
    for (const auto& file : OverridesSources())
    {
        std::ofstream(folder + "/" + file.first, std::ios::binary) << file.second;
        if (file.first != "obase.scr")
            project += file.first + "\n";
    }
    std::ofstream(folder + "/over.spj", std::ios::binary) << project;
    project.clear();
    const std::vector<std::string> flat = FlatSources();
    for (size_t file = 0; file < flat.size(); ++file)
    {
        const std::string name = "flat" + std::to_string(file) + ".scr";
        std::ofstream(folder + "/" + name, std::ios::binary) << flat[file];
        project += name + "\n";
    }
    std::ofstream(folder + "/flat.spj", std::ios::binary) << project;
    cDebugSystem::SetLogFile("/dev/null");
    InitPakFileManager(".zip", 1);
    fileManager->AddHomeDirectory(folder.c_str(), 0);
    return folder;
}

// Compiles project name in memory for every iteration.
void CompileLoop(benchmark::State& state, const char* name)
{
    ProjectFolder();
    for (auto _ : state)
    {
        cScrMemScaner compiler;
        if (!compiler.Init("scripts/scripter.exp") || !compiler.CompileProject(fileManager->Open(name, 257)))
        {
            state.SkipWithError("the generated project did not compile");
            break;
        }
        benchmark::DoNotOptimize(compiler.GetFiles());
    }
}

void BM_ScriptCompileProject(benchmark::State& state)
{
    CompileLoop(state, "p.spj");
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScriptCompileProject)->Unit(benchmark::kMillisecond);

// Compiles project name in memory, its source bytes counted per second.
void CompileBytes(benchmark::State& state, const char* name, size_t bytes)
{
    CompileLoop(state, name);
    state.counters["bytes/s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["KB"] = double(bytes) / 1024.0;
}

void BM_ScriptCompileManyOverrides(benchmark::State& state)
{
    size_t bytes = 0;
    for (const auto& file : OverridesSources())
        bytes += file.second.size();
    CompileBytes(state, "over.spj", bytes);
}
BENCHMARK(BM_ScriptCompileManyOverrides)->Unit(benchmark::kMillisecond);

void BM_ScriptCompileFlat(benchmark::State& state)
{
    size_t bytes = 0;
    for (const std::string& file : FlatSources())
        bytes += file.size();
    CompileBytes(state, "flat.spj", bytes);
}
BENCHMARK(BM_ScriptCompileFlat)->Unit(benchmark::kMillisecond);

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
