#pragma once
// Decal projection: a textured square, turned about a normal, laid onto the
// world's surfaces around a point and cut into convex pieces, one per
// surface it covers. The decal manager projects world decals with
// SplitRectEx; effects lay their pools with SplitRect. Both only make
// geometry: the caller keeps or drops the pieces.
//
//   int n = 0;
//   tSplitRectPoly pieces[DECAL_SPLIT_PIECES];
//   tVXColor verts[DECAL_SPLIT_PIECES * DECAL_SPLIT_PIECE_VERTS];
//   SplitRectEx(g_bsp, leaf, surface, p, normal, shader, rect, 0.5f, 30.0f, 0xFFFFFFFF, n, pieces, verts);
#include <cstdint>

#include "math/rect.h"
#include "math/vector.h"
#include "render/render_types.h"

class cBspTree;

enum
{
    DECAL_SPLIT_PIECES = 32,        // pieces one call makes at most
    DECAL_SPLIT_POLY_POINTS = 32,   // points of a surface polygon used at most
    DECAL_SPLIT_PIECE_VERTS = 36,   // vertices of a piece at most (the square's 4 and one per clip edge)
};

// Dot product of a surface normal with the decal normal below which the
// surface is more than 45 degrees away and takes no piece.
constexpr float kDecalSplitMinDot = 0.707106f;
// Pieces lie this far in front of their surface.
constexpr float kDecalSplitLift = 0.008f;

// One piece: its vertices are vertices[first .. first + count - 1].
struct tSplitRectPoly
{
    int leaf;
    int surface;   // world surface index
    int first;
    int count;
};

// The decal frame of a unit normal: z the normal, x = (nz, 0, -nx) over the
// length of (nx, nz) or (1, 0, 0) for a vertical normal, y = z x x. A zero
// normal gives the identity axes.
void DecalFrame(const tVect3& normal, tVect3& x, tVect3& y, tVect3& z);
// The square's four corners placed at point: (-s, s), (s, s), (s, -s),
// (-s, -s) turned by degrees about the normal ((x cos a - y sin a,
// x sin a + y cos a)), then set in the frame; texture coordinates (left,
// top), (right, top), (right, bottom), (left, bottom) of rect.
void DecalCorners(const tVect3& point, const tVect3& normal, const tRect<float>& rect, float s, float degrees,
                  tVect3 pos[4], float u[4], float v[4]);

// Cuts the square onto the candidates of g_bsp->ProjSurfsInBound (128 at
// most, flags 0x16F737) within 45 degrees of the normal. Nothing (count 0)
// unless tree is set, leaf and surface are indices of tree and shader is 0
// or more; tree only bounds those indices. The caller gives room for
// DECAL_SPLIT_PIECES pieces and DECAL_SPLIT_PIECES * DECAL_SPLIT_PIECE_VERTS
// vertices. Pieces carry the leaf argument.
void SplitRectEx(cBspTree* tree, int leaf, int surface, const tVect3& point, const tVect3& normal, int shader,
                 const tRect<float>& rect, float s, float degrees, uint32_t colour, int& count,
                 tSplitRectPoly* pieces, tVXColor* vertices);
// The same over tree's own surfaces: up to 64 leaves gathered breadth first
// through the leaf portals from leaf, each leaf's surfaces and then the side
// surfaces of its brushes (flags without 0x08 and 0x40) in the box; pieces
// carry the leaf their surface was found in.
void SplitRect(cBspTree* tree, int leaf, int surface, const tVect3& point, const tVect3& normal, int shader,
               const tRect<float>& rect, float s, float degrees, uint32_t colour, int& count,
               tSplitRectPoly* pieces, tVXColor* vertices);

// Clips the convex winding in (n vertices) to the convex polygon of
// numPoints points (3 to DECAL_SPLIT_POLY_POINTS, counter-clockwise about
// its normal) into out (room for DECAL_SPLIT_PIECE_VERTS): the vertex count,
// 0 when fewer than 3 remain or the winding would pass that room. New
// vertices interpolate position, u and v and take the earlier vertex's colour.
int ClipWinding(const tVect3* polygon, int numPoints, const tVXColor* in, int n, tVXColor* out);
