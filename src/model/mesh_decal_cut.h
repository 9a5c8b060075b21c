#pragma once
// The two steps the decals of rigid and skinned meshes share: the frame a
// decal square is built in, and cutting the square to one triangle.
#include "math/matrix.h"
#include "math/vector.h"
#include "render/render_types.h"

class cBoneStatic;
class cDecalManager;
struct tDecalStyle;

// The frame of a decal square around origin facing normal (any length):
// rows (cy, 0, -sy), (sy sp, cp, cy sp), (sy cp, -sp, cy cp) with
// sy = nx / a, cy = nz / a (0 and 1 when a = sqrt(nx^2 + nz^2) is 0),
// sp = -ny / |n|, cp = a / |n| (the identity rotation for a zero normal),
// so the third row is the unit normal and the square lies in the xy-plane.
// Each row is then divided by the length of that axis under the bone's
// transform (its translation left out; a zero length divides nothing), so a
// square built in bone space keeps the style's size in the world. The
// translation row is origin.
m4x4 MeshDecalFrame(const tVect3& normal, const m4x4& boneTM, const tVect3& origin);

// The style of that number in decalManager's list; null without a manager
// or for a number outside the list.
const tDecalStyle* MeshDecalStyle(int style);

// The current transform of a skeleton bone; the identity for none.
const m4x4& MeshDecalBoneTM(cBoneStatic* bone);

// The decal square cut to triangle p: 0 when the triangle is degenerate
// (|(p0 - p1) x (p0 - p2)| below 0.00001), faces away from the square (its
// unit normal n makes a dot product below 0.0001 with the square's vertex
// 0 normal), lies more than 0.2 from a square corner, or the clip leaves
// fewer than 3 vertices. Otherwise 1: square's corners moved onto the
// triangle's plane, the polygon of count vertices in out (room for
// MODEL_CLIP_MAX) and n the unit normal.
int MeshDecalCut(const tVect3 p[3], tVXMesh square[4], tVect3& n, unsigned short& count, tVXMesh* out);
