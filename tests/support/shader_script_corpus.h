#pragma once
// Shader scripts for the script API's bad-input tests and fuzzing seeds:
// a fixed-seed generator of random call sequences and a corpus of broken
// scripts. Lua text uses only syntax common to Lua 4.0 and 5.1.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Every function of the shader-script API (the error handler aside).
inline const std::vector<std::string>& ShaderApiFunctions()
{
    static const std::vector<std::string> names = {
        "BeginShader", "UserFlags", "BufferType", "Line", "PolygonOffset", "BackShader", "Mirror", "LightMap",
        "Material", "TessSize", "DontCastShadows", "GeometryCompileMethod", "SkyShader", "BeginPass", "Cull",
        "ZFunc", "ZWriteDisable", "FogDisable", "BeginStage", "ColorGen", "MaterialDiffuse", "MaterialSpecular",
        "MaterialEmissive", "MaterialShines", "Texture", "TextureAnimationIndex", "VoidTexture", "TextureAnim",
        "TextureAnimMirror", "PS2MipMapValues", "MappingSource", "NoMipMap", "Noresize", "AlphaSource", "Rotate",
        "Scale", "Translate", "TextureMatrix", "TextureProjMatrix", "TextureProjMatrixCurrentCamera", "AddressMode",
        "StageOp", "EndStage", "BeginBlend", "SrcBlend", "DestBlend", "AlphaCompare", "EndBlend", "EndPass",
        "BeginPipeline", "DrawingState", "SetParam", "EndPipeline", "BeginVertexDef", "DefFunc", "DefOp",
        "EndVertexDef", "EndShader"};
    return names;
}

// Lua expressions of every type the API may be handed.
inline const std::vector<std::string>& ShaderApiArguments()
{
    static const std::vector<std::string> values = {
        "nil", "1", "0", "-1", "2.5", "7", "63", "64", "1e300", "-1e300", "0/0", "'12'", "true", "{}",
        "function() end", "'SIN'", "'KeyFrame'", "'TIME'", "'TableParam2'", "'Foo'", "'DIST'", "'a.tga'",
        "'Textures\\\\Wall.TGA'", "'* Type: TargetTexture Name: T Width: 64 Height: 64'",
        "'* Type: FileTextureDXT5 Format: CubeMap Name: a b c d e f'", "'* Type: LightMapTexture'",
        "'* Name:'", "SHADER_ONE", "SHADER_ENVBUMP", "SHADER_CLAMP", "SHADER_COMPONENT_NORMAL", "PI"};
    return values;
}

// A random shader script defining the global function `name`: a sequence
// of API calls with 0 to 12 random arguments, blocks balanced or not, with
// or without BeginShader and EndShader. The same seed gives the same text
// on every platform (the engine's own modulo, not a library distribution).
inline std::string RandomShaderScript(uint32_t seed, const std::string& name)
{
    std::mt19937 random(seed);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    const std::vector<std::string>& functions = ShaderApiFunctions();
    const std::vector<std::string>& values = ShaderApiArguments();
    auto call = [&](const std::string& function) {
        std::string text = function + "(";
        const size_t count = pick(4) == 0 ? pick(13) : pick(4);
        for (size_t i = 0; i < count; ++i)
            text += (i ? ", " : "") + values[pick(values.size())];
        return text + ")\n";
    };
    static const char* const blocks[][2] = {{"BeginPass()", "EndPass()"}, {"BeginStage()", "EndStage()"},
                                            {"BeginBlend(SHADER_BLEND)", "EndBlend()"},
                                            {"BeginVertexDef()", "EndVertexDef()"},
                                            {"BeginPipeline('P')", "EndPipeline()"}};
    std::string text = "function " + name + "()\n";
    if (pick(5) != 0)
        text += "BeginShader()\n";
    const size_t lines = 1 + pick(40);
    std::vector<size_t> open;
    for (size_t i = 0; i < lines; ++i)
    {
        const size_t what = pick(10);
        if (what < 2)
        {
            const size_t block = pick(5);
            text += std::string(blocks[block][0]) + "\n";
            open.push_back(block);
        }
        else if (what < 4 && !open.empty())
        {
            text += std::string(blocks[open.back()][1]) + "\n";   // balanced
            open.pop_back();
        }
        else
        {
            text += call(functions[pick(functions.size())]);
        }
    }
    if (pick(2) == 0)
        while (!open.empty())
        {
            text += std::string(blocks[open.back()][1]) + "\n";
            open.pop_back();
        }
    if (pick(4) != 0)
        text += "EndShader()\n";
    return text + "end\n";
}

struct tBrokenShaderScript
{
    const char* what;
    const char* text;     // defines (or fails to define) the function Broken
    int defines;          // the text runs (0) or is refused as a syntax error (3)
    int callFails;        // calling Broken raises a Lua error
};

inline const std::vector<tBrokenShaderScript>& BrokenShaderScripts()
{
    static const std::vector<tBrokenShaderScript> scripts = {
        {"syntax error", "function Broken() BeginShader( end\n", 3, 1},
        {"undefined global", "function Broken()\nBeginShader()\nBeginStage()\nUndefined(1)\nEndShader()\nend\n", 0, 1},
        {"error inside the shader function",
         "function Broken()\nBeginShader()\nlocal t = nil\nt.x = 1\nEndShader()\nend\n", 0, 1},
        {"error in an argument", "function Broken()\nBeginShader()\nTexture('a' .. {})\nEndShader()\nend\n", 0, 1},
        {"missing EndShader", "function Broken()\nBeginShader()\nBeginStage()\nTexture('a.tga')\nend\n", 0, 0},
        {"endless recursion", "function Broken()\nBeginShader()\nBroken()\nend\n", 0, 1},
        {"no such function", "function NotBroken() end\n", 0, 1},
        {"not a function", "Broken = 12\n", 0, 1},
    };
    return scripts;
}
