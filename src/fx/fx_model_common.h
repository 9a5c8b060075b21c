#pragma once
// The mechanics that the effect kinds drawn with models share: random
// draws, the Euler rotation of effect angles, a model's transform and
// colour, drawing one model with the ambient light off, the lighting factor
// taken at reset, the world bounce of a moving piece, the effect's box and
// the emission hook of generator modifiers. The model particle system uses
// them now; the thrown-model and piece-scatter kinds call the same ones.
//
//   const m4x4 tm = FXModelTransform(size, angles, pos);
//   FXDrawModel(model, FXPackColor(rgba, lighting, factor), tm);
//
// Models come from, and go back to, the model source (g_pFXModelSource),
// which forwards to the model manager; a tool or test may install another.
#include <cstdint>

#include "math/aabb.h"
#include "math/color.h"
#include "math/matrix.h"
#include "math/vector.h"

class cFXBase;
class cModel;
struct tRayHitInfo;

enum
{
    FXMODEL_RAY_PIECE = 0x147AB7,    // world features that stop pieces and model particles
    FXMODEL_RAY_BODY = 0x147E3F,     // ... the single thrown body
    FXMODEL_RAY_LIGHT = 0x4001,      // the downward probe of the lighting factor
    FXMODEL_REST_BOUNCES = 10,       // slow bounces before a piece lies still
};

// What decides whether a world hit bounces a piece.
enum
{
    FXBOUNCE_PIECE = 0,      // result 1 counts; an entity only without a model or with a brush model
    FXBOUNCE_PARTICLE = 1,   // any result but 0 and -1 counts; the same entity rule
    FXBOUNCE_BODY = 2,       // result 1 counts; no entity rule, no inside-solid rule
};

// Speed below which a bounce counts as slow (and inside solid space stops a piece).
constexpr float kFXModelSlowSpeed = 8.0f;

// ---- random draws (the classic generator, in the caller's order) --------------------------------
// FXRandom and FXRandUnit (fx_ps.h) are the draws; a random choice of two is crt_rand() % 2.

// ---- Euler rotation ----------------------------------------------------------------------------
// The rotation of pitch x, yaw y, roll z (degrees), zero translation:
// row x (cr·cy + sr·sp·sy, sr·cp, sr·sp·cy − cr·sy), row y
// (cr·sp·sy − sr·cy, cr·cp, cr·sp·cy + sr·sy), row z (cp·sy, −sp, cp·cy).
m4x4 MatFromEuler(float roll, float pitch, float yaw);
// The same rotation from an angle vector (x pitch, y yaw, z roll), written
// out where a kind builds it per piece.
inline m3x3 FXEulerRot(float sp, float cp, float sy, float cy, float sr, float cr)
{
    return m3x3(cr * cy + sr * sp * sy, sr * cp, sr * sp * cy - cr * sy,   //
                cr * sp * sy - sr * cy, cr * cp, cr * sp * cy + sr * sy,   //
                cp * sy, -sp, cp * cy);
}
m3x3 FXEulerRot(const tVect3& angles);

// ---- model transform and colour ----------------------------------------------------------------
// diag(size) × R(angles) with pos as translation.
m4x4 FXModelTransform(const tVect3& size, const tVect3& angles, const tVect3& pos);
// The same further multiplied on the right by the effect's matrix (local space).
m4x4 FXModelTransform(const tVect3& size, const tVect3& angles, const tVect3& pos, const m4x4& effect);

// ARGB from floats, each × 255 truncated and not clamped above (1.2 spills
// into the next byte); a negative or NaN component counts as 0.
uint32_t FXPackColor(float r, float g, float b, float a);
// From r, g, b, a; with lighting on (mode not 0) r, g and b take the factor first.
uint32_t FXPackColor(const float rgba[4], int lighting, float factor);
// The four bytes × 1/255.
tColor FXUnpackColor(uint32_t argb);

// Draws one model: ambient 0, SetColor, SetTM, Draw, Flush, ambient back.
// Nothing without a renderer or model.
void FXDrawModel(cModel* model, uint32_t argb, const m4x4& tm);

// ---- lighting factor (at reset) ----------------------------------------------------------------
// 1 for mode 0; the light engine's ambient mean for 1 and 2; for 2 the
// surface colour under pos instead when a ray 100 units down finds one;
// never below 0.2.
float FXLightFactor(int lighting, const tVect3& pos);
// Mean of the red, green and blue bytes of an ARGB colour, 0 .. 1.
float FXColorLevel(uint32_t argb);

// ---- world bounce ------------------------------------------------------------------------------
// One moving piece as the bounce sees it.
struct tFXMovingPiece
{
    tVect3 oldPos;   // where the step started
    tVect3 pos;      // where it ended (moved back on a hit)
    tVect3 vel;
    tVect3 spin;
    int rest;        // slow bounces left
};
// The world bounce step of piece p with restitution k and jitter j, when
// the effect manager has a world: 0 nothing crossed, 1 bounced, -1 the
// step started inside solid space (reversed at speed 8 or more, else
// rest 0). A move that is not finite is not cast. `cells` (for casts with
// the pieces' flags) answers the cast where it can.
class cFXRayCells;
int FXWorldBounce(int kind, tFXMovingPiece& p, float k, float jitter, cFXRayCells* cells = nullptr);
// 1 when a hit of kind FXBOUNCE_PIECE / FXBOUNCE_PARTICLE counts as a bounce.
int FXHitBounces(int kind, int result, const tRayHitInfo& hit);

// ---- effect box --------------------------------------------------------------------------------
// The box of bound's two corners carried through m, sorted per axis (an
// effect's box in its own space made a world box).
void FXBoundThrough(tAABB& bound, const m4x4& m);
// The model's box after SetTM(tm) grows bound; without a model, fallback does.
void FXGrowBound(tAABB& bound, cModel* model, const m4x4& tm, const tAABB& fallback);

// ---- modifier hook -----------------------------------------------------------------------------
// Rate emission by the first generator modifier of fx: it gets the live
// count and dt; 1 when there is one (it replaced the effect's own), else 0.
int FXModsEmit(cFXBase* fx, int count, float dt);

// ---- model source ------------------------------------------------------------------------------
// Where model effects take models from: the model manager by default.
class cFXModelSource
{
public:
    virtual ~cFXModelSource() = default;
    // A new instance of name (GetModel(name, 0)); null when there is none.
    virtual cModel* Get(const char* name);
    // Destroys an instance (RemoveModel(model, 0)).
    virtual void Remove(cModel* model);
    // Loads what the name needs (define mode); 1 on success.
    virtual int Precache(const char* name);
};
extern cFXModelSource* g_pFXModelSource;
