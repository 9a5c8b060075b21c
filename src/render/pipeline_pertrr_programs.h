#pragma once
// The five programs of the "PertRR" pipeline (pipeline_pertrr.h), written
// with the token builder, and their two vertex declarations. The pipeline's
// constructor hands them to the device; the stand-in's tests run them too.
// Vertices transform as rows: p = x c0 + y c1 + z c2 + w c3.
//
// Pass 1 (the picture behind the surface, displaced by a normal map):
//   c0..c3 world x view-projection, c5 normal-map uv scale (xy) and offset
//   (zw), c6 screen displacement per normal x and y (u: xy, v: zw), c9 the
//   clip-to-screen mapping (0.5, -0.5, 0.5, 0.5); stage 0 the normal map
//   (PROJECTED), stage 2 the screen texture.
// Pass 2 (an environment map along the reflected view vector):
//   c0..c3 as above, c4 the camera in object space, c7 normal-map uv scale
//   and offset, c8 environment displacement per normal x and y, c9..c12 the
//   reflection to environment coordinates, c13 (fog scale, fog offset, 0, 1);
//   pixel c0 = (environment colour factors, alpha offset).
#include <d3d8.h>

#include "platform/d3d8/sm1_build.h"

namespace pertrr {

using namespace sm1;

// Declaration A: position, normal, uv (32 bytes).
inline constexpr DWORD kDeclarationMesh[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                             D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_REG(2, D3DVSDT_FLOAT2),
                                             D3DVSD_END()};
// Declaration B: clip-space position, normal, uv (36 bytes).
inline constexpr DWORD kDeclarationClipped[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4),
                                                D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_REG(2, D3DVSDT_FLOAT2),
                                                D3DVSD_END()};

// Pass 1 from the division on, with p in register p: q = 1 / p.w;
// oPos = p q; screen = (p.x q, p.y q) c9.xy + c9.zw; oT0 = (uv c5.xy +
// c5.zw) q with w = q; oT1 = (c6.x, c6.y, screen.x); oT2 = (c6.z, c6.w, screen.y).
#define PERTRR_PASS1_DIVISION(p)                    \
    rcp(r1.w(), p.w()),                             \
    mul(oPos, p, r1.w()),                           \
    mul(r2.xy(), p.xy(), r1.w()),                   \
    mad(r2.xy(), r2.xy(), c(9).xy(), c(9).zw()),    \
    mad(r3.xy(), v2.xy(), c(5).xy(), c(5).zw()),    \
    mul(oT0.xy(), r3.xy(), r1.w()),                 \
    mov(oT0.w(), r1.w()),                           \
    mov(oT1.xy(), c(6).xy()),                       \
    mov(oT1.z(), r2.x()),                           \
    mov(oT2.xy(), c(6).zw()),                       \
    mov(oT2.z(), r2.y())

inline constexpr auto kPass1Vertex = Program(kVs10,
    mul(r0, v0.x(), c(0)),
    mad(r0, v0.y(), c(1), r0),
    mad(r0, v0.z(), c(2), r0),
    mad(r0, v0.w(), c(3), r0),
    PERTRR_PASS1_DIVISION(r0));

inline constexpr auto kPass1ClippedVertex = Program(kVs10, PERTRR_PASS1_DIVISION(v0));

#undef PERTRR_PASS1_DIVISION

// n = 2 t0 - 1; the screen texture at (t1 . n, t2 . n).
inline constexpr auto kPass1Pixel = Program(kPs10,
    tex(t0),
    texm3x2pad(t1, t0.bx2()),
    texm3x2tex(t2, t0.bx2()),
    mov(r0, t2));

inline constexpr auto kPass2Vertex = Program(kVs10,
    // p = v0 rows c0..c3, not divided; fog = p.w c13.x + c13.y
    mul(r0, v0.x(), c(0)),
    mad(r0, v0.y(), c(1), r0),
    mad(r0, v0.z(), c(2), r0),
    mad(r0, v0.w(), c(3), r0),
    mov(oPos, r0),
    mad(oFog, r0.w(), c(13).x(), c(13).y()),
    // e = normalise(c4 - v0); d = e . v1; r = 2 d v1 - e
    sub(r1, c(4), v0),
    dp3(r1.w(), r1, r1),
    rsq(r1.w(), r1.w()),
    mul(r1.xyz(), r1, r1.w()),
    dp3(r2.x(), r1, v1),
    add(r2.y(), r2.x(), r2.x()),
    mad(r3.xyz(), v1, r2.y(), -r1),
    // r' = r.x c9 + r.y c10 + r.z c11 + c12
    mul(r4, r3.x(), c(9)),
    mad(r4, r3.y(), c(10), r4),
    mad(r4, r3.z(), c(11), r4),
    add(r4, r4, c(12)),
    mad(oT0.xy(), v2.xy(), c(7).xy(), c(7).zw()),
    mov(oT1.xy(), c(8).xy()),
    mov(oT1.z(), r4.x()),
    mov(oT2.xy(), c(8).zw()),
    mov(oT2.z(), r4.y()),
    // diffuse = (1 - |d|)^4, |d| = max(d, -d), c13.w = 1
    max(r2.z(), r2.x(), -r2.x()),
    sub(r2.z(), c(13).w(), r2.z()),
    mul(r2.z(), r2.z(), r2.z()),
    mul(oD0, r2.z(), r2.z()));

// env = the environment map at (t1 . n, t2 . n); colour = env.rgb c0.rgb;
// alpha = diffuse (1 - c0.a) + c0.a + (2 env.a - 1).
inline constexpr auto kPass2Pixel = Program(kPs10,
    tex(t0),
    texm3x2pad(t1, t0.bx2()),
    texm3x2tex(t2, t0.bx2()),
    mul(r0.rgb(), t2, c(0)),
    +mad(r0.a(), v0.a(), c(0).a().comp(), c(0).a()),
    add(r0.a(), r0.a(), t2.a().bx2()));

}   // namespace pertrr
