// Font files: the bytes as a font file that cFont::Load reads through the
// file manager, on the null renderer with a shader manager that knows the
// shader "FontShader". Property: the result is what the bytes say (-1 for
// a wrong magic, a shader name not ended inside the file or a header cut
// short; 0 for a shader that does not load; else 1), and a loaded font
// prints, measures and breaks a line without reading outside its tables.
#include <string>
#include <vector>

#include "core/guard.h"
#include "font_corpus.h"
#include "fuzz_support.h"
#include "io/file_manager.h"
#include "render/font.h"
#include "render/render_null.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"

namespace {

// The result the bytes call for.
int Expected(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t zero = size > 4 ? bytes.find('\0', 4) : std::string::npos;
    if (size < 4 || bytes.compare(0, 4, "SFNT") != 0 || zero == std::string::npos || size < zero + 1 + 28)
        return -1;
    return bytes.compare(4, zero - 4, "FontShader") == 0 ? 1 : 0;
}

void SetUp()
{
    InitPakFileManager(".zip", 1);
    fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
    cRenderNULL* r = snew<cRenderNULL>();
    render = r;
    tRenderParam params = {};
    params.bWindowed = 1;
    r->Init(nullptr, params);
    textureManager = snew<cTextureManager>();
    shaderManager = snew<cShaderManager>();
    shaderManager->ExecuteBuffer("function FontShader() BeginShader() EndShader() end");
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    for (const tFontCase& c : FontCorpus())
        seeds.push_back(c.bytes);
    tTestFont big = GridFont(16, 24, 12);
    big.spacing = 0;
    seeds.push_back(FontBytes(big));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!shaderManager)
        SetUp();
    FuzzWriteFile(FuzzTempDir() + "/fuzz.fnt", data, size);
    try
    {
        cFont font;
        const int result = font.Load("fuzz.fnt");
        if (result != Expected(data, size))
            FuzzFail("Load gave " + std::to_string(result) + ", the bytes call for " +
                     std::to_string(Expected(data, size)));
        if (result == 1)
        {
            font.Print(3, 4, "Fuzz\tfont\n\x7f\x80\xff ~!");
            font.Printf(0, 0, "%d %s", 42, "x");
            font.Print3D(tVect3(0, 0, 5), "3D");
            int position = 0;
            font.Check("hello world", font.GetTextWidth("hello w"), position);
            if (position < 0 || position > 11)
                FuzzFail("Check put the position outside the text");
            render->Flush();
        }
    }
    catch (const cBackTraceException&)
    {
        FuzzFail("an engine error out of a font");
    }
    if (shaderManager->GetNumShaders() != 0)
        FuzzFail("a font kept its shader");
    FuzzEndInput();
    return 0;
}
