#pragma once
// Shader script text shared by the demo scenes, joined into their scripts
// as string literals.

// The body of an additive, vertex-coloured shader, not culled and not
// writing depth (glows, particles, dynamic light passes): put between a
// "function Name()" line and its "end".
#define DEMO_ADDITIVE_VERTEX_COLOR_SHADER_BODY \
    "  BeginShader()\n"                        \
    "  Cull(SHADER_NONE)\n"                    \
    "  ZWriteDisable()\n"                      \
    "  BeginStage()\n"                         \
    "  ColorGen(SHADER_VERTEX_COLOR)\n"        \
    "  EndStage()\n"                           \
    "  BeginBlend(SHADER_BLEND)\n"             \
    "  SrcBlend(SHADER_SRCALPHA)\n"            \
    "  DestBlend(SHADER_ONE)\n"                \
    "  EndBlend()\n"                           \
    "  EndShader()\n"
