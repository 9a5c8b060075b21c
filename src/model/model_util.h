#pragma once
// Free functions and constants shared by the whole model code: box
// conversions and debug box drawing, the model path rules, a segment /
// triangle hit test, polygon clipping and barycentric mapping for mesh ray
// hits and decals, matrix inversion, and the model subsystem's fatal error.
// Everything works on caller-owned memory and keeps no state.
//
// Model path form: lower case, '/' as separator, beginning with '/' (rooted
// in the engine's file space) or '.' (relative to another model file). A
// model name is a skin path, optionally '$' and a makeup name, then any
// number of ',' each followed by an animation-pak path:
//
//   "Models\Hero\Hero.skin$Red,../anims/walk.pak"
//
// Path functions work in place or into caller buffers of MODEL_PATH_SIZE
// (256) bytes. A result that would not fit (255 characters and the
// terminator) is refused: one MESHMAN line and an empty result.
#include <cstdint>

#include "math/aabb.h"
#include "math/constants.h"   // nullQuat, the identity quaternion (0, 0, 0, 1)
#include "math/matrix.h"
#include "math/vector.h"
#include "model/bone_mask.h"
#include "render/render_types.h"

enum
{
    MODEL_CLIP_MAX = 32,   // vertices of any polygon ModelClipPoly holds
};

// Every bone: the mask with all 64 bits set.
extern const cBoneMask fullBoneMask;

// ---- boxes -------------------------------------------------------------------------------------
// Corner order of an oriented box: 0 (max, max, max), 1 (min, max, max),
// 2 (min, max, min), 3 (max, max, min), then 4-7 the same at the minimum y
// (corner i + 4 lies below corner i).

// Swaps minimum and maximum on every axis where the minimum is greater.
void NormalizeAABB(tAABB& box);
// The 8 corners, as they are or each transformed by m.
void AABB2OOBB(const tAABB& box, tVect3 corners[8]);
void AABB2OOBB(const tAABB& box, tVect3 corners[8], const m4x4& m);
// The smallest box around the 8 points, as they are or each transformed by m.
void OOBB2AABB(const tVect3 corners[8], tAABB& box);
void OOBB2AABB(const tVect3 corners[8], tAABB& box, const m4x4& m);
// 12 lines through render->DrawLine3D: for i = 0..3, corner i to (i+1) mod 4,
// i + 4 to ((i+1) mod 4) + 4, i to i + 4. Nothing without a renderer.
void DrawBox(const tVect3 corners[8], unsigned int color);
// A normalised copy of the box, its corners (transformed by m) drawn as above.
void DrawBox(const tAABB& box, unsigned int color);
void DrawBox(const tAABB& box, const m4x4& m, unsigned int color);

// ---- paths -------------------------------------------------------------------------------------

// Into the model path form, in place: lower case, '\' to '/', then unless
// it begins with '.' or '/': '/' in front when it holds a '/' or no '.',
// else "./" in front (a bare file name). It may grow by two characters.
void NormalizeModelPath(char* path);
// path resolved against the model file base into out (which may be base):
// a rooted path is itself; a relative one is appended to base's folder and
// cleaned of "/./", "//", parent steps and drive colons.
void GetAbsoluteModelPath(char* out, const char* base, const char* path);
// The skin path (normalised) and the makeup name ("Default" when none) of
// a model name; both empty for a null or empty name.
void SplitModelName(const char* name, char* skin, char* makeup);
// The animation-pak path with that index (0: the first after a ',')
// normalised into pak; 1 when it exists, else 0 with an empty result.
int SplitModelAnimPak(const char* name, int index, char* pak);
// MODEL_SIGNATURE_QZMF when the normalised path holds ".model", else
// MODEL_SIGNATURE_QZSF when it holds ".skin"; otherwise raises "Unknown
// file extension: %s\n".
unsigned int GetModelFileType(const char* path);

// ---- geometry ----------------------------------------------------------------------------------

// 1 when the segment from start to end passes through the front of the
// triangle a, b, c (the side from which a, b, c run counter-clockwise):
// start strictly in front, end on the plane or behind, the crossing inside
// or on an edge. On a hit the first form stores the crossing point and the
// unnormalised normal (a - b) x (b - c) where the pointers are not null.
int RayHitTriangle(const tVect3& start, const tVect3& end, const tVect3& a, const tVect3& b, const tVect3& c,
                   tVect3* hit, tVect3* normal);
int RayHitTriangle(const tVect3& start, const tVect3& end, const tVect3& a, const tVect3& b, const tVect3& c);

// Clips a polygon of mesh vertices to the prism over a convex clip polygon
// (counter-clockwise about its normal); 1 with the result count set when at
// least 3 vertices remain, else 0. A crossing vertex takes its normal from
// the vertex before it and interpolates position and texture coordinates.
// A clip count of 0 gives 1 and a result count of 0. Every polygon is held
// in at most MODEL_CLIP_MAX vertices: a pass that would need more gives 0
// (result holds MODEL_CLIP_MAX vertices).
int ModelClipPoly(unsigned short clipCount, const tVect3* clip, unsigned short vertexCount, const tVXMesh* vertices,
                  unsigned short& resultCount, tVXMesh* result);
// The same, clipping by the parallel positions instead of the vertices' own
// (the vertices' positions are interpolated alongside).
int ModelClipPoly(unsigned short clipCount, const tVect3* clip, unsigned short vertexCount, const tVXMesh* vertices,
                  const tVect3* positions, unsigned short& resultCount, tVXMesh* result);
// p = x T0 + y T1 + z T2 by Cramer's rule, with determinant = det(T0, T1,
// T2) given by the caller; a determinant of 0 gives (0, 0, 0). Returns 1.
int ModelComputeBarycentric(const tVect3 triangle[3], float determinant, const tVect3& p, tVect3& result);
// p's coefficients in the basis from[0..2] applied to to[0..2]; 0 (result
// untouched) when |det(from)| < 1e-7.
int ModelMorphPoint(const tVect3 from[3], const tVect3 to[3], const tVect3& p, tVect3& result);
// Inverse matrices; a singular matrix gives the identity.
m4x4 ModelMatInv(const m4x4& m);
m3x3 ModelMatInv(const m3x3& m);

// The model subsystem's fatal error: raises "Fatal error in model subsystem
// encountered!\n" on MESHMAN. Loaders log their own message first.
[[noreturn]] void ModelErrorExit();
