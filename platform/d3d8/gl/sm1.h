#pragma once
// Direct3D 8 shader programs on OpenGL: GLSL 1.20 (compatibility profile)
// from decoded vs 1.x and ps 1.x programs and from texture stages that GL's
// fixed combiners cannot do (bump-environment mapping), and the linked GL
// programs, one per key.
//
// Direct3D's rules the translation keeps:
// - a vertex program's oPos gets the half-pixel clip fix of the fixed
//   path (uniform halfPixel: (1 / W, -(1 - 1/32) / H));
// - under a vertex program TEXCOORDINDEX and the texture matrices are not
//   used; a PROJECTED stage divides by oTn.w, any other stage gets w = 1;
// - oFog is the fog factor; fog blends the colour after the pixel program;
// - pixel-program results are clamped to [-M, M] (M = MaxPixelShaderValue)
//   after every arithmetic instruction, and r0 is saturated at the end.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/sm1_program.h"

namespace d3d8sim {
namespace gl {

// The highest set bit of a mask, -1 for none.
inline int HighestBit(uint32_t mask)
{
    int h = -1;
    for (int k = 0; k < 32; k++)
        if (mask & (1u << k))
            h = k;
    return h;
}

// Where the fog factor of a generated fragment program comes from.
enum eFogSource : uint8_t
{
    FOG_NONE = 0,
    FOG_LINEAR,    // fixed-function vertex processing: gl_FogFragCoord is the distance
    FOG_EXP,
    FOG_EXP2,
    FOG_PROGRAM,   // a vertex program's oFog (gl_FogFragCoord is the factor)
};

// The texture stages as a generated fragment program runs them (the bump
// path): per stage the operations and arguments, and what is bound.
struct tStageProgram
{
    struct tStage
    {
        uint8_t colourOp, colourArg1, colourArg2;
        uint8_t alphaOp, alphaArg1, alphaArg2;
        uint8_t target;   // 0: none (white), 1: 2D, 2: cube
        uint8_t pad;
    };
    uint8_t count = 0;         // stages before the first DISABLE
    uint8_t fog = FOG_NONE;
    uint8_t specular = 0;      // add the secondary colour
    uint8_t pad = 0;
    tStage stages[kMaxStages] = {};
    bool operator==(const tStageProgram& o) const;
};

// What one linked GL program is made of.
struct tProgramKey
{
    uint32_t vertex = 0;    // serial of the vertex program, 0: fixed-function vertex processing
    uint32_t pixel = 0;     // serial of the pixel program, 0: none
    uint32_t stages = 0;    // 1 + index of a generated stage program, 0: none
    uint8_t projected = 0;  // stages whose coordinates divide by w (vertex programs only)
    uint8_t cube = 0;       // stages a pixel program samples as cube maps
    uint8_t fog = FOG_NONE; // generated fragment programs only
    bool operator<(const tProgramKey& o) const
    {
        return std::tie(vertex, pixel, stages, projected, cube, fog) <
               std::tie(o.vertex, o.pixel, o.stages, o.projected, o.cube, o.fog);
    }
    bool operator==(const tProgramKey& o) const
    {
        return vertex == o.vertex && pixel == o.pixel && stages == o.stages && projected == o.projected &&
               cube == o.cube && fog == o.fog;
    }
};

// The backend's record of a shader (cShader::m_pBackendData).
struct tGlShader
{
    uint32_t serial = 0;
    float maxValue = 1.0f;   // pixel programs: the device's MaxPixelShaderValue
    // Vertex programs: stream 0 elements of the declaration.
    struct tAttribute
    {
        GLuint index;
        GLint size;
        GLenum type;
        GLboolean normalised;
        uint32_t offset;
    };
    std::vector<tAttribute> attributes;
};
// The elements of a declaration (offsets in the order given).
std::vector<tGlShader::tAttribute> DeclarationAttributes(const std::vector<DWORD>& declaration);

// GLSL text. vertex: projected = the stages whose w divides, coordinates =
// the gl_TexCoord sets to write (at least those the program writes).
std::string VertexGlsl(const tSm1Program& program, uint32_t projected, int coordinates);
std::string PixelGlsl(const tSm1Program& program, float maxValue, uint32_t cube, uint8_t fog);
std::string StageGlsl(const tStageProgram& stages);

// A linked program and the places of its uniforms.
struct tGlProgram
{
    GLuint name = 0;
    GLint vertexConstants = -1, pixelConstants = -1, halfPixel = -1;
    GLint textureFactor = -1, bumpMatrix = -1, bumpLuminance = -1;
    int vertexCount = 0, pixelCount = 0;   // constant registers the program reads
    uint64_t constantStamp = ~0ull;        // the backend's stamp of the constants last sent
    float halfPixelValue[2] = {0, 0};
};

// Compiles and links; a program name of 0 (with a message) on failure.
// attributes: the vertex program's inputs, bound to their register numbers.
tGlProgram LinkProgram(const std::string& vertex, const std::string& fragment, uint32_t attributes);

}   // namespace gl
}   // namespace d3d8sim
