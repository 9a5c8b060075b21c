// The golden programs the machine tests and the benchmark run are what the
// compiler emits for their source: compiled, disassembled and compared
// instruction by instruction.
#include <functional>
#include <sstream>

#include "script_codegen_fixture.h"
#include "script_export_writer.h"
#include "script_programs.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Both listings side by side, the differing lines marked; "" when equal.
std::string Diff(const std::string& golden, const std::string& compiled)
{
    const std::vector<std::string> a = Lines(golden), b = Lines(compiled);
    bool same = a.size() == b.size();
    std::string out = "   golden                         | compiled\n";
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    {
        const std::string left = i < a.size() ? a[i] : "-", right = i < b.size() ? b[i] : "-";
        same = same && left == right;
        std::string padded = left;
        padded.resize(std::max<size_t>(padded.size(), 30), ' ');
        out += (left == right ? "   " : "!! ") + padded + " | " + right + "\n";
    }
    return same ? std::string() : out;
}

// The listing of an assembled program from its label up to its POPJMP.
std::string GoldenListing(const std::function<void(cXscCode&)>& assemble)
{
    cXscCode code;
    assemble(code);
    const std::vector<_tScrCod> records = code.Code();
    std::string out;
    for (size_t i = 4; i < records.size(); ++i)   // past the module head
        out += ScrFormatInstruction(int(i), records[i]) + "\n";
    return out;
}

using ScriptGolden = cCodeGenTest;

TEST_F(ScriptGolden, CompiledSmallFunctionsMatchTheGoldenPrograms)
{
    struct tCase
    {
        const char* name;
        std::string source;
        std::function<void(cXscCode&)> assemble;
    };
    // Import numbers of the benchmark's module: cBenchVm 1, Scale 0, Sink
    // 0; strings in order of appearance.
    const tCase cases[] = {
        {"fib", ScrFibSource("fib"), [](cXscCode& c) { ScrFibProgram(c, "fib"); }},
        {"floats", ScrFloatsSource("floats"), [](cXscCode& c) { ScrFloatsProgram(c, "floats"); }},
        {"statics", ScrStaticsSource("statics", "Sink"), [](cXscCode& c) { ScrStaticsProgram(c, "statics", 0); }},
        {"members", ScrMembersSource("members", "cBenchVm", "Scale"),
         [](cXscCode& c) { ScrMembersProgram(c, "members", 1, 0); }},
        {"strings", ScrStringsSource("strings"), [](cXscCode& c) { ScrStringsProgram(c, "strings", 0, 1); }},
    };
    for (const tCase& t : cases)
    {
        delete m_pState;
        m_pState = new cCompileState();
        ASSERT_EQ(m_pState->Import(ScrBenchExportModule().Bytes()), 1);
        ASSERT_EQ(Build({t.source}), 1) << t.name << "\n" << Logged();
        const std::string diff = Diff(GoldenListing(t.assemble), Function(t.name));
        EXPECT_TRUE(diff.empty()) << t.name << ": the compiler's code differs from the golden program\n" << diff;
        delete m_pScaner;
        m_pScaner = nullptr;
        cScrScaner::ResetExtraVtb();
    }
}

}   // namespace
