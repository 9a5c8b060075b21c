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

// A random shader script that always loads (every call in its block, every
// argument of its type): one to three passes of one to four stages drawing
// a.tga .. d.tga or the light map, with random stage operations (unknown
// values too), colour generators, texture deformations and blends; now and
// then a light map, a vertex deformation and a pipeline description named
// `pipeline`. Made for the compiler: stages that need splitting across
// passes, bump stages, blends that refuse stages. Same seed, same text.
inline std::string RandomCompilableShaderScript(uint32_t seed, const std::string& name, const std::string& pipeline)
{
    std::mt19937 random(seed);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    static const char* const textures[] = {"'a.tga'", "'b.tga'", "'c.tga'", "'d.tga'", "'* Type: LightMapTexture'",
                                           "'missing.tga'"};
    static const char* const operations[] = {"0", "SHADER_ADD", "SHADER_MODULATE", "SHADER_DETAILOP",
                                             "SHADER_ALPHABLEND", "SHADER_ENVBUMP", "SHADER_LUMENVBUMP", "1", "42"};
    static const char* const factors[] = {"SHADER_ZERO", "SHADER_ONE", "SHADER_SRCCOLOR", "SHADER_INVSRCCOLOR",
                                          "SHADER_SRCALPHA", "SHADER_INVSRCALPHA", "SHADER_DESTCOLOR",
                                          "SHADER_INVDESTCOLOR", "9"};
    static const char* const deformations[] = {
        "Rotate(0.5, 0.5, 'TIME', 90, 0)", "Scale(0.5, 0.5, 2, 'SINPARAM', 1, 0.5, 1, 0)",
        "Translate('PARAM2', 1, 0, 0.25)", "TextureMatrix(0, 0, 45, 1, 1, 1, 'TIME', 1, 0, 0, 0)",
        "TextureProjMatrix(90, 90, 1, 101)", "TextureProjMatrixCurrentCamera(1, 100)"};
    static const char* const colours[] = {"ColorGen(SHADER_CUSTOM) MaterialDiffuse(1, 0.5, 0.25, 1)",
                                          "ColorGen(SHADER_VERTEX_LIGHT) MaterialDiffuse('PARAM', 1, 0, 1, 1, 1)",
                                          "ColorGen(SHADER_VERTEX_COLOR) MaterialEmissive('SIN', 0, 1, 1, 0, 0, 0)"};
    std::string text = "function " + name + "()\nBeginShader()\n";
    if (pick(3) == 0)
        text += "LightMap()\n";
    const size_t passes = 1 + pick(3);
    for (size_t p = 0; p < passes; ++p)
    {
        if (p > 0)
            text += "BeginPass()\n";
        const size_t stages = 1 + pick(4);
        for (size_t s = 0; s < stages; ++s)
        {
            text += "BeginStage() Texture(" + std::string(textures[pick(6)]) + ")";
            if (pick(4) == 0)
                text += " Texture(" + std::string(textures[pick(4)]) + ") TextureAnimationIndex('SAWTOOTHPARAM', 0, 1, 1, 0)";
            if (s > 0 || pick(4) == 0)
                text += " StageOp(" + std::string(operations[pick(9)]) + ")";
            if (pick(4) == 0)
                text += " " + std::string(colours[pick(3)]);
            if (pick(3) == 0)
                text += " " + std::string(deformations[pick(6)]);
            if (pick(5) == 0)
                text += " AlphaSource()";
            text += " EndStage()\n";
        }
        if (pick(2) == 0)
            text += "BeginBlend(" + std::string(pick(3) ? "SHADER_BLEND" : "SHADER_BLEND + SHADER_ALPHATEST") +
                    ") SrcBlend(" + factors[pick(9)] + ") DestBlend(" + factors[pick(9)] + ") AlphaCompare(" +
                    std::to_string(pick(256)) + ") EndBlend()\n";
        if (pick(4) == 0)
            text += "ZWriteDisable() FogDisable() Cull(SHADER_CW) ZFunc(SHADER_LESS)\n";
        text += "EndPass()\n";
    }
    if (pick(4) == 0)
        text += "BeginVertexDef() DefFunc(SHADER_COMPONENT_Y, 'WAVE', 1, 2, 0, 1, 0, 0) "
                "DefOp(SHADER_COMPONENT_Y, SHADER_MODULATE) DefFunc(SHADER_COMPONENT_Y, 'PARAM', 1, 0) "
                "DefFunc(SHADER_COMPONENT_NORMAL, 0.5) EndVertexDef()\n";
    if (pick(4) == 0)
        text += "BeginPipeline('" + pipeline + "') DrawingState(0, 3) SetParam(" + std::to_string(pick(3)) +
                ", 'PARAM', 1, 0) BeginStage() Texture('b.tga') EndStage() EndPipeline()\n";
    return text + "EndShader()\nend\n";
}
