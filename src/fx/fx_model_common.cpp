// The shared mechanics of the model effect kinds.
#include "fx/fx_model_common.h"
#include "fx/fx_ray_cells.h"

#include <cmath>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "fx/fx_base.h"
#include "fx/fx_manager.h"
#include "fx/fx_ps.h"
#include "fx/mod_base.h"
#include "math/scalar.h"
#include "model/model.h"
#include "model/model_manager.h"
#include "render/render.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "world/ray_hit_info.h"

namespace {

// Turns the state of an effect's pieces into what drawing and collision need: matrices, packed
// colours, light factors, boxes and bounces. For drawing, size, angles and position become a
// matrix, the colour is scaled by the light factor and packed, and FXDrawModel unpacks it again
// for the model. For movement, FXWorldBounce corrects in place a step the caller has already made.
// The engine objects are reached through globals, which are tested for null before use.
const float kFXModelDegToRad = 0.017453292f;
const float kFXModelInv255 = 0.003921569f;

// One component × 255 truncated: the spill above 1 is kept (scripts keep
// components within 0 .. 1); below 0, NaN and beyond the word count as 0
// and all ones.
uint32_t FXModelChannel(float v)
{
    const float b = v * 255.0f;
    // The comparison is negated so that NaN, for which every comparison is false, also ends here.
    if (!(b > 0.0f))
        return 0;
    // This is the largest float below 2^32. Converting a greater one to uint32_t is undefined, so
    // the cap must come before the cast.
    if (b >= 4294967040.0f)
        return 0xFFFFFF00u;
    return static_cast<uint32_t>(b);
}

cFXModelSource s_fxModelManagerSource;

}   // namespace

cFXModelSource* g_pFXModelSource = &s_fxModelManagerSource;

cModel* cFXModelSource::Get(const char* name)
{
    return modelManager && name ? modelManager->GetModel(name, 0) : nullptr;
}

void cFXModelSource::Remove(cModel* model)
{
    if (modelManager && model)
        modelManager->RemoveModel(model, 0);
}

int cFXModelSource::Precache(const char* name)
{
    return modelManager && name ? modelManager->Precache(name) : 0;
}

m3x3 FXEulerRot(const tVect3& a)
{
    const float x = a.x * kFXModelDegToRad, y = a.y * kFXModelDegToRad, z = a.z * kFXModelDegToRad;
    return FXEulerRot(FastSin(x), FastCos(x), FastSin(y), FastCos(y), FastSin(z), FastCos(z));
}

m4x4 MatFromEuler(float roll, float pitch, float yaw)
{
    // The arguments change order here: pitch goes to x, yaw to y and roll to z, as FXEulerRot
    // reads them.
    const m3x3 r = FXEulerRot(tVect3(pitch, yaw, roll));
    return m4x4(r[0][0], r[0][1], r[0][2], 0.0f, r[1][0], r[1][1], r[1][2], 0.0f, r[2][0], r[2][1], r[2][2], 0.0f, 0.0f,
                0.0f, 0.0f, 1.0f);
}

m4x4 FXModelTransform(const tVect3& s, const tVect3& angles, const tVect3& p)
{
    const m3x3 r = FXEulerRot(angles);
    // Each row of the rotation takes one component of the size, so the model is scaled along its
    // own axes before it is turned.
    return m4x4(r[0][0] * s.x, r[0][1] * s.x, r[0][2] * s.x, 0.0f, r[1][0] * s.y, r[1][1] * s.y, r[1][2] * s.y, 0.0f,
                r[2][0] * s.z, r[2][1] * s.z, r[2][2] * s.z, 0.0f, p.x, p.y, p.z, 1.0f);
}

m4x4 FXModelTransform(const tVect3& size, const tVect3& angles, const tVect3& pos, const m4x4& effect)
{
    m4x4 out;
    Mul4x4(FXModelTransform(size, angles, pos), effect, out);
    return out;
}

// With r = 1.2 the channel is 306, or 0x132: 0x32 stays in the red byte and the 1 is added to
// alpha, so an alpha of 0.5 (127) becomes 128.
uint32_t FXPackColor(float r, float g, float b, float a)
{
    // Unsigned arithmetic: a spilled component carries into the next byte.
    return (FXModelChannel(a) << 24) + (FXModelChannel(r) << 16) + (FXModelChannel(g) << 8) + FXModelChannel(b);
}

uint32_t FXPackColor(const float c[4], int lighting, float factor)
{
    const float f = lighting ? factor : 1.0f;
    return FXPackColor(c[0] * f, c[1] * f, c[2] * f, c[3]);
}

tColor FXUnpackColor(uint32_t argb)
{
    return tColor(static_cast<float>((argb >> 16) & 0xFF) * kFXModelInv255,
                  static_cast<float>((argb >> 8) & 0xFF) * kFXModelInv255,
                  static_cast<float>(argb & 0xFF) * kFXModelInv255,
                  static_cast<float>(argb >> 24) * kFXModelInv255);
}

void FXDrawModel(cModel* model, uint32_t argb, const m4x4& tm)
{
    GUARD_BEGIN("FXDrawModel");
    if (!model || !render)
        return;
    const unsigned ambient = render->GetAmbient();
    render->SetAmbient(0u);
    model->SetColor(FXUnpackColor(argb));
    model->SetTM(tm);
    model->Draw();
    // The flush comes before the ambient value is put back, so that drawing still queued happens
    // with ambient 0.
    render->Flush();
    render->SetAmbient(ambient);
    GUARD_END;
}

float FXColorLevel(uint32_t c)
{
    // Alpha is left out: 0xFF804020 sums 128 + 64 + 32 = 224, a level of about 0.293.
    return static_cast<float>((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF)) * kFXModelInv255 * 0.33333334f;
}

float FXLightFactor(int lighting, const tVect3& pos)
{
    GUARD_BEGIN("FXLightFactor");
    float factor = 1.0f;
    if (lighting != 1 && lighting != 2)
        return factor;
    if (lightEngine)
        factor = FXColorLevel(lightEngine->GetAmbient());
    if (lighting == 2 && fxManager && fxManager->m_pBsp)
    {
        cBspTree* world = fxManager->m_pBsp;
        tRayHitInfo hit = {};
        // Preset to -1 so that a hit which names no surface fails the range check below and the
        // ambient level stays.
        hit.surface = -1;
        if (world->RayHit(pos, tVect3(0.0f, -1.0f, 0.0f), 100.0f, hit, FXMODEL_RAY_LIGHT) == 1 && hit.surface >= 0 &&
            hit.surface < world->m_nSurfs)
            factor = FXColorLevel(fxManager->GetSurfaceColor(hit.surface, hit.point));
    }
    return factor < 0.2f ? 0.2f : factor;
    GUARD_END;
}

int FXHitBounces(int kind, int result, const tRayHitInfo& hit)
{
    if (kind == FXBOUNCE_PARTICLE ? (result == 0 || result == -1) : result != 1)
        return 0;
    // Only an entity with a model that is not a brush model lets a piece or particle pass; a hit
    // without an entity bounces.
    if (kind == FXBOUNCE_BODY || hit.type != RAYHIT_ENTITY || !hit.entity)
        return 1;
    cModel* model = hit.entity->GetModel();
    return !model || model->GetModelType() == MODEL_TYPE_BRUSH ? 1 : 0;
}

int FXWorldBounce(int kind, tFXMovingPiece& p, float k, float jitter, cFXRayCells* cells)
{
    GUARD_BEGIN("FXWorldBounce");
    if (!fxManager || !fxManager->m_pBsp)
        return 0;
    tVect3 d = p.pos - p.oldPos;
    const float len = VectLen(d);
    // A move that is not finite (values a script made unbounded) is not cast.
    if (!(len <= 1e30f) || !(VectLenSquared(p.oldPos) <= 1e30f))
        return 0;
    const int flags = kind == FXBOUNCE_BODY ? FXMODEL_RAY_BODY : FXMODEL_RAY_PIECE;
    tRayHitInfo hit = {};
    // A 1 from the cells leaves the question open and the ray is cast; any other value stands as
    // the result, with hit still zeroed.
    int result = cells ? cells->Known(p.oldPos, p.pos) : 1;
    if (result == 1)
    {
        if (len != 0.0f)
            d *= 1.0f / len;
        result = fxManager->m_pBsp->RayHit(p.oldPos, d, len, hit, flags);
    }
    if (result == -1 && kind != FXBOUNCE_BODY)
    {
        if (VectLen(p.vel) >= kFXModelSlowSpeed)
            p.vel = -p.vel;
        else
            p.rest = 0;
        return -1;
    }
    if (!FXHitBounces(kind, result, hit))
        return 0;
    const tVect3 n = hit.normal;
    // Reverses the part of the velocity along the normal, scaled by k, and keeps the part along
    // the surface. With n = (0, 1, 0), vel = (3, -10, 0) and k = 0.5, the dot product -10 times
    // 1.5 is -15, so vel becomes (3, 5, 0).
    p.vel -= n * (Dot(n, p.vel) * (1.0f + k));
    p.spin *= k;
    p.pos = p.oldPos;
    // The speed is taken before the jitter, which acts on the unit direction only, so the jitter
    // turns the piece without making it faster or slower.
    const float speed = VectLen(p.vel);
    tVect3 u = p.vel;
    if (speed != 0.0f)
        u *= 1.0f / speed;
    u.x += FXRandom(-jitter, jitter);
    u.y += FXRandom(-jitter, jitter);
    u.z += FXRandom(-jitter, jitter);
    const float ul = VectLen(u);
    if (ul != 0.0f)
        u *= 1.0f / ul;
    p.vel = u * speed;
    // Only slow bounces use up rest. The one that brings it to 0 places the piece just off the
    // surface at the hit point, instead of leaving it at oldPos.
    if (VectLen(p.vel) < kFXModelSlowSpeed && p.rest > 0 && --p.rest == 0)
        p.pos = hit.point + n * 0.02f;
    return 1;
    GUARD_END;
}

void FXBoundThrough(tAABB& bound, const m4x4& m)
{
    tVect3 a, b;
    VectMul4x4(bound.min, m, a);
    VectMul4x4(bound.max, m, b);
    // A rotation can swap the corners' order: a half turn about y takes x from 1 and 2 to -1 and
    // -2, so each axis is sorted again.
    bound.min = tVect3(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
    bound.max = tVect3(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}

void FXGrowBound(tAABB& bound, cModel* model, const m4x4& tm, const tAABB& fallback)
{
    if (!model)
    {
        bound.Add(fallback);
        return;
    }
    model->SetTM(tm);
    tAABB box;
    model->GetAABB(box);
    bound.Add(box);
}

int FXModsEmit(cFXBase* fx, int count, float dt)
{
    for (int i = 0; i < fx->m_nMods; ++i)
    {
        cModBase* mod = fx->m_pMods[i];
        if (mod && (mod->m_nCallMask & MODCALL_GENERATOR))
        {
            // Do takes no arguments, so the count and dt must be in the modifier's fields before
            // the call.
            mod->m_nIndex = count;
            mod->m_fExchange[0] = dt;
            mod->Do();
            return 1;
        }
    }
    return 0;
}
