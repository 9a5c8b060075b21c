#pragma once
// Vertex shader 1.0-1.1 and pixel shader 1.0-1.3 tokens, decoded and
// checked once when the program is created. What the stand-in accepts:
//
// vertex programs: mov add sub mad mul rcp rsq dp3 dp4 min max def; reads
//   v0-v15 (only registers the declaration gives), c0-c95, r0-r11; writes
//   r0-r11, oPos, oFog, oD0-oD1, oT0-oT7; any write mask and swizzle,
//   negation; no address register. oPos must be written.
// pixel programs: tex texm3x2pad texm3x2tex (before any arithmetic), then
//   mov add sub mad mul lrp dp3 def; reads v0-v1, c0-c7, r0-r1 and t0-t3
//   written by a texture instruction; write masks .rgba, .rgb and .a; the
//   modifiers negate, bias, _bx2, 1-x and x2; destination saturation;
//   co-issue of an .rgb and an .a instruction. r0 must be written.
//
// Anything else is refused with a reason, so a program that cannot run
// fails where the engine checks CreateVertexShader / CreatePixelShader.
#include <cstdint>
#include <string>
#include <vector>

#include "d3d8types.h"

namespace d3d8sim {

struct tSm1Operand
{
    uint8_t type = 0;        // sm1::eRegisterType
    uint8_t number = 0;
    uint8_t mask = 0xF;      // destination
    uint8_t swizzle = 0xE4;  // source
    uint8_t modifier = 0;    // source: sm1::eSourceModifier
    bool saturate = false;   // destination
};

struct tSm1Instruction
{
    uint16_t opcode = 0;
    bool coIssue = false;
    int sources = 0;
    tSm1Operand dst;
    tSm1Operand src[3];
    float literal[4] = {};   // def
};

struct tSm1Program
{
    bool pixel = false;
    uint32_t minor = 0;                  // 1.minor
    std::vector<tSm1Instruction> code;   // in order (def included)
    // What the program touches, for the translators.
    uint32_t inputsRead = 0;             // v registers (bits)
    uint32_t tempsUsed = 0;              // r registers
    uint32_t constantCount = 0;          // highest constant register read + 1
    uint32_t outputsWritten = 0;         // vertex: OUT_* bits
    uint32_t texturesWritten = 0;        // pixel: t registers written by a texture instruction
    uint32_t stagesSampled = 0;          // pixel: stages whose texture is read
    uint32_t coordinatesRead = 0;        // pixel: texture coordinate sets read
};

enum : uint32_t
{
    OUT_POSITION = 1u << 0,
    OUT_FOG = 1u << 1,
    OUT_DIFFUSE = 1u << 2,
    OUT_SPECULAR = 1u << 3,
    OUT_TEXTURE0 = 1u << 8,   // oTn: OUT_TEXTURE0 << n
};

// Decodes count tokens (the version token first, the end token last).
// declared: the v registers the declaration gives (vertex programs).
// False with the reason in *error.
bool ParseSm1(const DWORD* tokens, size_t count, bool pixel, uint32_t declared, tSm1Program* out,
              std::string* error);

}   // namespace d3d8sim
