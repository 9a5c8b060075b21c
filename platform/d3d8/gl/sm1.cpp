// Shader programs to GLSL 1.20 and linked GL programs.
#include "platform/d3d8/gl/sm1.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/call_log.h"
#include "platform/d3d8/sm1_build.h"

namespace d3d8sim {
namespace gl {

namespace {

using namespace sm1;

// A float as a GLSL literal, independent of the C locale.
std::string Literal(float value)
{
    // The three bytes withheld from to_chars are room for an appended \".0\" and the terminating
    // zero.
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text) - 3, value);
    *result.ptr = 0;
    // A whole number such as 1 comes out without a point and would be an integer literal in GLSL,
    // so it becomes 1.0. A text like 1e+10 is already a float literal and stays.
    if (!strpbrk(text, ".e"))
        strcat(text, ".0");
    return text;
}

std::string Vec4(const float v[4])
{
    return "vec4(" + Literal(v[0]) + ", " + Literal(v[1]) + ", " + Literal(v[2]) + ", " + Literal(v[3]) + ")";
}

const char kLetters[] = "xyzw";

// Bit 0 stands for x and bit 3 for w, so mask 1011 (binary) gives \".xyw\". The same suffix goes
// on both sides of an assignment, which leaves the other components untouched.
std::string Mask(uint8_t mask)
{
    std::string s = ".";
    for (int k = 0; k < 4; k++)
        if (mask & (1 << k))
            s += kLetters[k];
    return s;
}

// Turns the instructions of one program into GLSL statements. Declarations and arithmetic are
// separate calls that append to the caller's text, and they agree on register names through Name.
// It keeps a reference to the program and the constants pointer, so both must outlive it.
class cWriter
{
public:
    // constants: the uniform array of the constant registers ("vc", "pc":
    // the two stages of one GL program must not share a name).
    cWriter(const tSm1Program& program, const char* constants) : m_program(program), m_constants(constants)
    {
        // Collected before any text is written, because both Name and Constants need to know which
        // registers are defined inside the program.
        for (const tSm1Instruction& in : program.code)
            if (in.opcode == OP_DEF)
                m_defined |= 1ull << in.dst.number;
    }

    // Gives the GLSL variable of a register. A constant set by def is a local \"d\" variable,
    // others are elements of the uniform array: c5 is d5 or vc[5].
    std::string Name(const tSm1Operand& o) const
    {
        char text[24];
        switch (o.type)
        {
        case REG_TEMP: snprintf(text, sizeof(text), "r%u", o.number); break;
        case REG_INPUT: snprintf(text, sizeof(text), "v%u", o.number); break;
        case REG_CONST:
            if ((m_defined >> o.number) & 1)
                snprintf(text, sizeof(text), "d%u", o.number);
            else
                snprintf(text, sizeof(text), "%s[%u]", m_constants, o.number);
            break;
        case REG_TEXTURE: snprintf(text, sizeof(text), "t%u", o.number); break;
        case REG_RASTOUT: return o.number == 0 ? "oPos" : "oFog";
        case REG_ATTROUT: snprintf(text, sizeof(text), "oD%u", o.number); break;
        default: snprintf(text, sizeof(text), "oT%u", o.number); break;
        }
        return text;
    }

    std::string Source(const tSm1Operand& s) const
    {
        std::string v = Name(s);
        if (s.swizzle != kIdentitySwizzle)
        {
            v += '.';
            // Two bits per component, x first: 0x1B selects w, z, y, x and gives \".wzyx\".
            for (int k = 0; k < 4; k++)
                v += kLetters[(s.swizzle >> (2 * k)) & 3];
        }
        // Modified operands are wrapped in parentheses because Value may append a component
        // suffix: \"(-r0).xyz\" negates first and selects afterwards.
        switch (s.modifier)
        {
        case MOD_NEG: return "(-" + v + ")";
        case MOD_BIAS: return "(" + v + " - 0.5)";
        case MOD_BIASNEG: return "(0.5 - " + v + ")";
        case MOD_SIGN: return "(2.0 * " + v + " - 1.0)";
        case MOD_SIGNNEG: return "(1.0 - 2.0 * " + v + ")";
        case MOD_COMP: return "(1.0 - " + v + ")";
        case MOD_X2: return "(2.0 * " + v + ")";
        case MOD_X2NEG: return "(-2.0 * " + v + ")";
        default: return v;
        }
    }

    // The instruction's result as a vec4.
    std::string Value(const tSm1Instruction& in) const
    {
        // Operands that the instruction does not have remain empty, so the cases below may use
        // only those their opcode supplies.
        std::string a = in.sources > 0 ? Source(in.src[0]) : "", b = in.sources > 1 ? Source(in.src[1]) : "",
                    e = in.sources > 2 ? Source(in.src[2]) : "";
        switch (in.opcode)
        {
        case OP_MOV: return a;
        // The parentheses matter here too: Arithmetic appends the write mask directly to the
        // result, as in \"(r0 + r1).xyz\".
        case OP_ADD: return "(" + a + " + " + b + ")";
        case OP_SUB: return "(" + a + " - " + b + ")";
        case OP_MUL: return "(" + a + " * " + b + ")";
        case OP_MAD: return "(" + a + " * " + b + " + " + e + ")";
        // A scalar instruction reads the last component its swizzle selects.
        case OP_RCP: return "vec4(1.0 / " + a + ".w)";
        case OP_RSQ: return "vec4(1.0 / sqrt(abs(" + a + ".w)))";
        case OP_DP3: return "vec4(dot(" + a + ".xyz, " + b + ".xyz))";
        case OP_DP4: return "vec4(dot(" + a + ", " + b + "))";
        case OP_MIN: return "min(" + a + ", " + b + ")";
        case OP_MAX: return "max(" + a + ", " + b + ")";
        // The first operand is the weight of the second, while GLSL's mix takes the weight last:
        // weights 0.25, values 8 and 4 give mix(4, 8, 0.25) = 5.
        case OP_LRP: return "mix(" + e + ", " + b + ", " + a + ")";
        default: return "vec4(0.0)";
        }
    }

    // The value as it is stored: saturated, or (pixel programs) held in [-M, M].
    std::string Stored(const tSm1Instruction& in, const std::string& value, const std::string& range) const
    {
        // Saturation is tested first and suffices, as [0, 1] lies within [-M, M] for the limits
        // used, which are at least 1. Vertex programs pass an empty range and keep their values as
        // they are.
        if (in.dst.saturate)
            return "clamp(" + value + ", 0.0, 1.0)";
        if (!range.empty())
            return "clamp(" + value + ", -" + range + ", " + range + ")";
        return value;
    }

    // Arithmetic from instruction i on; a co-issued pair reads its sources
    // before either result is written.
    void Arithmetic(std::string& out, size_t first, const std::string& range) const
    {
        const std::vector<tSm1Instruction>& code = m_program.code;
        for (size_t i = first; i < code.size(); i++)
        {
            const tSm1Instruction& in = code[i];
            // Definitions and texture instructions are written elsewhere. The test relies on the
            // texture opcodes being numbered from OP_TEX upwards, with the arithmetic ones below.
            if (in.opcode == OP_DEF || in.opcode >= OP_TEX)
                continue;
            std::string mask = Mask(in.dst.mask);
            // The flag sits on the second instruction of a pair, so the loop has to look one
            // ahead.
            if (i + 1 < code.size() && code[i + 1].coIssue)
            {
                const tSm1Instruction& next = code[i + 1];
                // Both results go into temporaries before either register changes. The braces give
                // each pair a scope of its own, so the names first and second can be used again by
                // the next pair.
                out += "    { vec4 first = " + Stored(in, Value(in), range) + ";\n";
                out += "      vec4 second = " + Stored(next, Value(next), range) + ";\n";
                out += "      " + Name(in.dst) + mask + " = first" + mask + ";\n";
                out += "      " + Name(next.dst) + Mask(next.dst.mask) + " = second" + Mask(next.dst.mask) + "; }\n";
                // The second instruction has been written along with the first and must not appear
                // again.
                i++;
                continue;
            }
            out += "    " + Name(in.dst) + mask + " = " + Stored(in, Value(in), range) + mask + ";\n";
        }
    }

    void Definitions(std::string& out) const
    {
        for (const tSm1Instruction& in : m_program.code)
            if (in.opcode == OP_DEF)
            {
                char name[16];
                snprintf(name, sizeof(name), "d%u", in.dst.number);
                out += std::string("    const vec4 ") + name + " = " + Vec4(in.literal) + ";\n";
            }
    }

    // Declares one variable for each set bit: mask 101 (binary) with prefix \"r\" gives r0 and r2.
    // Starting from zero gives a defined value to components that are read before they are
    // written.
    void Temporaries(std::string& out, uint32_t mask, const char* prefix) const
    {
        for (uint32_t k = 0; k < 32; k++)
            if (mask & (1u << k))
            {
                char line[48];
                snprintf(line, sizeof(line), "    vec4 %s%u = vec4(0.0);\n", prefix, k);
                out += line;
            }
    }

    void Constants(std::string& out, uint32_t count) const
    {
        // Only registers the program reads from SetXShaderConstant.
        bool any = false;
        // The array is left out if each register below count is set by def. If one is not, it is
        // declared at full length, so that register numbers remain valid indices.
        for (uint32_t k = 0; k < count; k++)
            any = any || !((m_defined >> k) & 1);
        if (any)
            out += std::string("uniform vec4 ") + m_constants + "[" + std::to_string(count) + "];\n";
    }

private:
    const tSm1Program& m_program;
    const char* m_constants;
    uint64_t m_defined = 0;   // constant registers set by def
};

// The fog factor line of a fragment program (f in [0, 1], 1: no fog).
std::string FogLines(uint8_t fog)
{
    // gl_Fog.scale is 1 / (end - start): with start 50, end 100 and a coordinate of 75 the linear
    // factor is 25 * 0.02 = 0.5. The program case takes the factor the vertex program wrote to
    // oFog.
    switch (fog)
    {
    case FOG_LINEAR: return "    float f = (gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale;\n";
    case FOG_EXP: return "    float f = exp(-gl_Fog.density * gl_FogFragCoord);\n";
    case FOG_EXP2: return "    float f = exp(-pow(gl_Fog.density * gl_FogFragCoord, 2.0));\n";
    case FOG_PROGRAM: return "    float f = gl_FogFragCoord;\n";
    default: return "";
    }
}

// Expects a variable named colour in the generated text and declares f, so it may be used once per
// program. A factor of 0 gives the pure fog colour; alpha is left alone.
std::string FogBlend(uint8_t fog)
{
    if (fog == FOG_NONE)
        return "";
    return FogLines(fog) + "    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, clamp(f, 0.0, 1.0));\n";
}

}   // namespace

// Only the stages in use are compared. Those beyond count do not affect the generated text, and
// must not make two equal programs look different.
bool tStageProgram::operator==(const tStageProgram& o) const
{
    return count == o.count && fog == o.fog && specular == o.specular &&
           memcmp(stages, o.stages, sizeof(stages[0]) * count) == 0;
}

// Turns the declaration's stream data tokens into GL array descriptions. Elements lie one after
// another in token order: FLOAT3, D3DCOLOR and FLOAT2 get offsets 0, 12 and 16. The three tables
// are indexed by the same type code and have to stay in step.
std::vector<tGlShader::tAttribute> DeclarationAttributes(const std::vector<DWORD>& declaration)
{
    // FLOAT1..4, D3DCOLOR, UBYTE4, SHORT2, SHORT4.
    static const GLint kSize[] = {1, 2, 3, 4, GL_BGRA, 4, 2, 4};
    static const GLenum kType[] = {GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE,
                                   GL_SHORT, GL_SHORT};
    static const uint32_t kBytes[] = {4, 8, 12, 16, 4, 4, 4, 8};
    std::vector<tGlShader::tAttribute> out;
    uint32_t offset = 0;
    // The top three bits hold the token type, and 010 marks stream data. The low bits name the
    // register, which becomes the array index.
    for (DWORD token : declaration)
        if ((token & 0xE0000000u) == 0x40000000u)
        {
            DWORD type = (token >> 16) & 7;
            // D3DCOLOR is the only normalised type: 255 arrives as 1.0, and the size GL_BGRA puts
            // red back in x. A UBYTE4 value of 200 arrives as 200.0.
            out.push_back({token & 0xFu, kSize[type], kType[type], type == 4 ? GLboolean(GL_TRUE) : GLboolean(GL_FALSE),
                           offset});
            offset += kBytes[type];
        }
    return out;
}

// Writes the whole vertex program: registers become local variables, the instructions work on
// them, and the last lines copy them to GL's outputs. Bit k of projected keeps the w of coordinate
// set k; coordinates is the number of sets the fragment side needs.
std::string VertexGlsl(const tSm1Program& program, uint32_t projected, int coordinates)
{
    cWriter w(program, "vc");
    std::string out = "#version 120\n";
    // The names v0 to v15 are a contract with LinkProgram, which binds each one to the location of
    // its number.
    for (uint32_t k = 0; k < 16; k++)
        if (program.inputsRead & (1u << k))
            out += "attribute vec4 v" + std::to_string(k) + ";\n";
    w.Constants(out, program.constantCount);
    out += "uniform vec2 halfPixel;\nvoid main()\n{\n";
    w.Definitions(out);
    w.Temporaries(out, program.tempsUsed, "r");
    // Outputs a program leaves alone: position 0, white diffuse, black
    // specular, no fog, coordinates (0, 0, 0, 1).
    out += "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n    vec4 oFog = vec4(1.0);\n";
    out += "    vec4 oD0 = vec4(1.0);\n    vec4 oD1 = vec4(0.0);\n";
    // The bits from 8 up belong to the coordinate outputs: oT0 and oT2 written leave 101 (binary)
    // after the shift, so three sets are needed.
    const int written = HighestBit(program.outputsWritten >> 8) + 1;
    // Sets the fragment side reads but the program does not write are included, so they carry the
    // default and not undefined values.
    const int sets = std::max(written, coordinates);
    for (int k = 0; k < sets; k++)
        out += "    vec4 oT" + std::to_string(k) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    w.Arithmetic(out, 0, "");
    // GL divides by w after this step. Multiplying the offset by w first makes it the same
    // distance on screen at any depth.
    out += "    gl_Position = oPos;\n    gl_Position.xy += halfPixel * oPos.w;\n";
    out += "    gl_FrontColor = clamp(oD0, 0.0, 1.0);\n    gl_FrontSecondaryColor = clamp(oD1, 0.0, 1.0);\n";
    out += "    gl_FogFragCoord = oFog.x;\n";
    for (int k = 0; k < sets; k++)
    {
        std::string n = std::to_string(k);
        // The fragment text divides 2D coordinates by the fourth component, so an unprojected set
        // has to carry 1 there, whatever the program left in it.
        out += (projected >> k) & 1 ? "    gl_TexCoord[" + n + "] = oT" + n + ";\n"
                                    : "    gl_TexCoord[" + n + "] = vec4(oT" + n + ".xyz, 1.0);\n";
    }
    out += "}\n";
    return out;
}

// Writes a pixel program: texture instructions first, then the arithmetic, then fog. Bit k of cube
// makes sampler k a cube sampler, and has to match the texture bound when the program is used.
std::string PixelGlsl(const tSm1Program& program, float maxValue, uint32_t cube, uint8_t fog)
{
    cWriter w(program, "pc");
    std::string out = "#version 120\n";
    for (uint32_t k = 0; k < 4; k++)
        if (program.stagesSampled & (1u << k))
            out += std::string("uniform ") + ((cube >> k) & 1 ? "samplerCube" : "sampler2D") + " s" +
                   std::to_string(k) + ";\n";
    w.Constants(out, program.constantCount);
    out += "void main()\n{\n";
    w.Definitions(out);
    // r0 is declared even if the program does not mention it, because the final colour is taken
    // from it.
    w.Temporaries(out, program.tempsUsed | 1u, "r");
    w.Temporaries(out, 0xFu, "t");
    out += "    vec4 v0 = gl_Color;\n    vec4 v1 = gl_SecondaryColor;\n";
    std::string pad;
    // Texture instructions come before the arithmetic, which skips them in its own pass. Their
    // order among themselves is kept, since a later one may read the texel an earlier one fetched.
    for (const tSm1Instruction& in : program.code)
    {
        const std::string n = std::to_string(in.dst.number);
        const std::string coordinate = "gl_TexCoord[" + n + "]";
        // texture2DProj divides by the fourth component, which is 1 for sets that are not
        // projected. A cube lookup needs just the direction.
        if (in.opcode == OP_TEX)
            out += (cube >> in.dst.number) & 1 ? "    t" + n + " = textureCube(s" + n + ", " + coordinate + ".xyz);\n"
                                               : "    t" + n + " = texture2DProj(s" + n + ", " + coordinate + ");\n";
        else if (in.opcode == OP_TEXM3x2PAD)
        {
            // The first row of the matrix product is stored until the TEXM3x2TEX that follows.
            // With t0 as source, the pad on stage 1 and the lookup on stage 2, s2 is sampled at
            // (u1, dot(set 2, t0)).
            pad = "u" + n;
            out += "    float " + pad + " = dot(" + coordinate + ".xyz, " + w.Source(in.src[0]) + ".xyz);\n";
        }
        else if (in.opcode == OP_TEXM3x2TEX)
            out += "    t" + n + " = texture2D(s" + n + ", vec2(" + pad + ", dot(" + coordinate + ".xyz, " +
                   w.Source(in.src[0]) + ".xyz)));\n";
    }
    w.Arithmetic(out, 0, Literal(maxValue));
    // Registers can hold values out to the range limit, so the result is brought back to [0, 1]
    // before fog is blended in.
    out += "    vec4 colour = clamp(r0, 0.0, 1.0);\n";
    out += FogBlend(fog);
    out += "    gl_FragColor = colour;\n}\n";
    return out;
}

// Writes the fixed texture stages as a fragment program. The variable current carries the result
// from stage to stage, while offset and luminance carry a bump stage's effect to the one after it.
std::string StageGlsl(const tStageProgram& p)
{
    std::string out = "#version 120\n";
    // A stage without a texture gets no sampler, and its texel is the constant white written
    // further down.
    for (int i = 0; i < p.count; i++)
        if (p.stages[i].target)
            out += std::string("uniform ") + (p.stages[i].target == 2 ? "samplerCube" : "sampler2D") + " s" +
                   std::to_string(i) + ";\n";
    out += "uniform vec4 textureFactor;\n";
    out += "uniform vec4 bumpMatrix[" + std::to_string(kMaxStages) + "];\n";
    out += "uniform vec2 bumpLuminance[" + std::to_string(kMaxStages) + "];\n";
    out += "void main()\n{\n    vec4 current = gl_Color;\n    vec4 texel;\n    vec2 offset = vec2(0.0);\n";
    out += "    float luminance = 1.0;\n";
    // The low four bits pick the source; 0x20 then spreads its alpha over all components and 0x10
    // inverts the result. A texture argument with both flags becomes \"(1.0 - vec4(texel.a))\".
    auto argument = [](uint8_t arg, bool alpha) {
        std::string v;
        switch (arg & 0x0F)
        {
        case D3DTA_DIFFUSE: v = "gl_Color"; break;
        case D3DTA_TEXTURE: v = "texel"; break;
        case D3DTA_TFACTOR: v = "textureFactor"; break;
        case 4: v = "gl_SecondaryColor"; break;   // specular
        default: v = "current"; break;            // current, temp
        }
        if (alpha || (arg & 0x20))
            v = "vec4(" + v + ".a)";
        if (arg & 0x10)
            v = "(1.0 - " + v + ")";
        return v;
    };
    // One operation of a stage as a vec4; empty for DISABLE.
    auto operation = [&argument](uint8_t op, uint8_t a1, uint8_t a2, bool alpha) -> std::string {
        // Both arguments are built even if the operation uses one. The returned text has no
        // parentheses around it, so the place that selects components from it must add them.
        std::string a = argument(a1, alpha), b = argument(a2, alpha);
        switch (op)
        {
        case D3DTOP_SELECTARG1: return a;
        case D3DTOP_SELECTARG2: return b;
        case D3DTOP_MODULATE: return a + " * " + b;
        case D3DTOP_MODULATE2X: return "2.0 * " + a + " * " + b;
        case 6: return "4.0 * " + a + " * " + b;   // modulate 4x
        case D3DTOP_ADD: return a + " + " + b;
        case 8: return a + " + " + b + " - 0.5";   // add signed
        case 10: return a + " - " + b;             // subtract
        // Texture alpha weighs the first argument: at 1 the result is a, at 0 it is b.
        case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + b + ", " + a + ", texel.a)";
        default: return "current";                 // what GL's combiners do not have passes the current value on
        }
    };
    for (int i = 0; i < p.count; i++)
    {
        const tStageProgram::tStage& s = p.stages[i];
        const std::string n = std::to_string(i);
        const bool bump = s.colourOp == D3DTOP_BUMPENVMAP || s.colourOp == D3DTOP_BUMPENVMAPLUMINANCE;
        out += "    // stage " + n + "\n";
        // The bump offset is added after the division by q, so it is in final texture coordinates.
        // Cube lookups take no offset.
        if (s.target == 2)
            out += "    texel = textureCube(s" + n + ", gl_TexCoord[" + n + "].xyz);\n";
        else if (s.target == 1)
            out += "    texel = texture2D(s" + n + ", gl_TexCoord[" + n + "].xy / gl_TexCoord[" + n + "].q + offset);\n";
        else
            out += "    texel = vec4(1.0);\n";
        // The stage after a luminance bump stage is scaled by its luminance.
        out += "    texel.rgb *= luminance;\n    offset = vec2(0.0);\n    luminance = 1.0;\n";
        // A bump stage contributes no colour of its own; it passes the current colour on, while
        // its alpha operation still applies.
        std::string colour = bump ? "current" : operation(s.colourOp, s.colourArg1, s.colourArg2, false);
        std::string alpha = s.alphaOp == D3DTOP_DISABLE ? "current"
                                                        : operation(s.alphaOp, s.alphaArg1, s.alphaArg2, true);
        // Clamping after each stage keeps an operation such as modulate 2x from handing values
        // above 1 to the next.
        out += "    current = clamp(vec4((" + colour + ").rgb, (" + alpha + ").a), 0.0, 1.0);\n";
        if (bump)
        {
            // (du, dv) of this stage's texel move the next stage's coordinates.
            out += "    offset = mat2(bumpMatrix[" + n + "].xy, bumpMatrix[" + n + "].zw) * texel.rg;\n";
            if (s.colourOp == D3DTOP_BUMPENVMAPLUMINANCE)
                out += "    luminance = clamp(texel.b * bumpLuminance[" + n + "].x + bumpLuminance[" + n +
                       "].y, 0.0, 1.0);\n";
        }
    }
    out += "    vec4 colour = current;\n";
    // Specular is added after the last stage and before fog, so fog covers the highlights too.
    if (p.specular)
        out += "    colour.rgb = clamp(colour.rgb + gl_SecondaryColor.rgb, 0.0, 1.0);\n";
    out += FogBlend(p.fog);
    out += "    gl_FragColor = colour;\n}\n";
    return out;
}

namespace {

// Returns 0 on failure, with the compiler's log written out and the shader deleted. Otherwise the
// caller owns the shader.
GLuint Compile(GLenum kind, const std::string& text)
{
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        CallLog().Message("D3D8: OpenGL: a %s program does not compile: %s\n",
                          kind == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}   // namespace

// Builds a GL program from one or two texts. Failure returns the default record, which FindProgram
// recognises by its name of 0; success returns the name with all uniform locations looked up.
tGlProgram LinkProgram(const std::string& vertex, const std::string& fragment, uint32_t attributes)
{
    tGlProgram p;
    GLuint vs = vertex.empty() ? 0 : Compile(GL_VERTEX_SHADER, vertex);
    GLuint fs = fragment.empty() ? 0 : Compile(GL_FRAGMENT_SHADER, fragment);
    // A zero shader is an error only if there was text for it; an empty text asks for
    // fixed-function processing. Deleting shader 0 is ignored by GL, so both can be passed on.
    if ((!vertex.empty() && !vs) || (!fragment.empty() && !fs))
    {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return p;
    }
    GLuint program = glCreateProgram();
    if (vs)
        glAttachShader(program, vs);
    if (fs)
        glAttachShader(program, fs);
    // Must come before linking, as a binding takes effect only at the next link. Register k then
    // reads array k, the index SetAttributes uses.
    for (GLuint k = 0; k < 16; k++)
        if (attributes & (1u << k))
            glBindAttribLocation(program, k, ("v" + std::to_string(k)).c_str());
    glLinkProgram(program);
    // GL keeps attached shaders until their program is deleted, so the program owns them from here
    // on, whether or not the link succeeded.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        CallLog().Message("D3D8: OpenGL: a program does not link: %s\n", log);
        glDeleteProgram(program);
        return p;
    }
    p.name = program;
    // Names that the program does not use give -1; ApplyProgram tests for that or lets GL ignore
    // the upload.
    p.vertexConstants = glGetUniformLocation(program, "vc");
    p.pixelConstants = glGetUniformLocation(program, "pc");
    p.halfPixel = glGetUniformLocation(program, "halfPixel");
    p.textureFactor = glGetUniformLocation(program, "textureFactor");
    p.bumpMatrix = glGetUniformLocation(program, "bumpMatrix");
    p.bumpLuminance = glGetUniformLocation(program, "bumpLuminance");
    // Sampler n reads texture unit n.
    for (GLint k = 0; k < kMaxStages; k++)
    {
        GLint sampler = glGetUniformLocation(program, ("s" + std::to_string(k)).c_str());
        if (sampler >= 0)
            glProgramUniform1i(program, sampler, k);
    }
    return p;
}

}   // namespace gl
}   // namespace d3d8sim
