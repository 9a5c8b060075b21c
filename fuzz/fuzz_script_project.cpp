// libFuzzer harness: script projects compiled from source in memory, as the
// machine compiles a project it finds no compiled file for. The input is a
// project file (its lines name sources) followed, after the first "\n##\n",
// by the text of "a.scr"; "b.scr" (a small valid source) is there as well,
// and the input's text is also compiled as a buffer with CompileBuffer.
// Properties: a compile ends with 0 or 1; a successful compile leaves one
// file record per module whose image is a run of chunks that ends exactly
// after its code chunk, in the fixed module order; a failed buffer compile
// leaves no records; nothing the compiles allocated outlives them.
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "fuzz_support.h"
#include "io/file_manager.h"
#include "io/mem_file.h"
#include "script/compiler/scr_lexer.h"
#include "script/file_info.h"
#include "script/mem_scaner.h"
#include "tests/script/script_export_writer.h"
#include "tests/script/script_sources.h"

namespace {

const char* const kSourceB = "string Pick(int n) { if (n % 2 == 0) return \"even\"; return \"odd\"; }\n";

uint32_t Word(const char* bytes)
{
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b)
        w |= uint32_t(uint8_t(bytes[b])) << (8 * b);
    return w;
}

void CheckModules(const cScrMemScaner& compiler)
{
    static const int order[] = {1, 9, 2, 5, 3, 4, 6, 10, 7};
    const cList<cFileInfo*>* files = compiler.GetFiles();
    if (!files || files->GetCount() == 0)
        FuzzFail("a compile that succeeded without a module");
    for (int i = 0; i < files->GetCount(); ++i)
    {
        cMemFile* image = (*files)[i]->m_pMemFile;
        if (!image)
            FuzzFail("a module without its image");
        const char* bytes = static_cast<const char*>(image->GetData());
        const int64_t size = image->GetSize();
        int64_t at = 0;
        for (int chunk = 0; chunk < 9; ++chunk)
        {
            if (at + 8 > size || bytes[at] != 'J' || bytes[at + 1] != 'Q' || bytes[at + 2] != order[chunk])
                FuzzFail("a module's chunk " + std::to_string(chunk) + " is not where its order puts it");
            const uint32_t length = Word(bytes + at + 4);
            if (length < 8 || at + length > size)
                FuzzFail("a chunk size outside the module");
            at += length;
        }
        if (at != size)
            FuzzFail("bytes after the code chunk");
    }
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    seeds.push_back("a.scr\n##\ninclude \"b.scr\"\nclass W extends cBaseClass { void Update(float t) { Pick(1); } }\n");
    seeds.push_back("a.txt\nb.scr\na.scr\n##\nint F() { return 1; }\n");
    for (const std::string& source : ScrTestSources())
        seeds.push_back("a.scr\n##\n" + source);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready)
    {
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
        const std::string exportFile = ScrTestExportModule().Bytes();
        FuzzWriteFile(FuzzTempDir() + "/scripter.exp", exportFile.data(), exportFile.size());
        FuzzWriteFile(FuzzTempDir() + "/b.scr", kSourceB, std::string(kSourceB).size());
        ready = true;
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n##\n");
    const std::string project = input.substr(0, split);
    const std::string source = split == std::string::npos ? std::string() : input.substr(split + 4);
    FuzzWriteFile(FuzzTempDir() + "/p.spj", project.data(), project.size());
    FuzzWriteFile(FuzzTempDir() + "/a.scr", source.data(), source.size());

    cDebugSystem::m_bInited = 1;
    const int allocated = cDebugSystem::m_nAllocated;
    {
        cScrMemScaner compiler;
        if (compiler.Init("scripter.exp") != 1)
            FuzzFail("the test module's export file did not import");
        const int result = compiler.CompileProject(fileManager->Open("p.spj", 257));
        if (result != 0 && result != 1)
            FuzzFail("CompileProject gave " + std::to_string(result));
        if (result == 1)
            CheckModules(compiler);
    }
    {
        cScrMemScaner compiler;
        if (compiler.Init("scripter.exp") != 1)
            FuzzFail("the test module's export file did not import");
        const int result = compiler.CompileBuffer(source.data(), static_cast<int>(source.size()));
        if (result == 1)
            CheckModules(compiler);
        else if (compiler.GetFiles()->GetCount() != 0)
            FuzzFail("a failed buffer compile left file records");
    }
    leXlex_destroy();   // the scanner's buffer stack lives between sources
    if (cDebugSystem::m_nAllocated != allocated)
        FuzzFail("the compiles left tracked memory behind");
    FuzzEndInput();
    return 0;
}
