// fxhash: random particle effects (sprites, trails and model particles,
// some bouncing off a room's floor with and without jitter, some with a
// modifier of each step that draws; sprites and trails also with a
// generator modifier that makes births on a chance draw, every birth or
// none, or that draws a generator name after each birth; every
// full-container rule; containers of 1 to 65,535; rates, bursts and frame
// lengths up to long frames and bursts far past the container; model lists
// with names twice, in another letter case, made as nothing or as another
// listed name, changed under the pool) run frame by frame. After each frame the particle records (models by name), the model
// pool in order and the generator's next draw go into a hash; a line per
// effect gives its settings, the hash of all its frames, the time its
// updates took and about the largest batch a frame asked for. Two builds (or one with `-plain`, batch planning off) give
// the same lines exactly where their particles agree.
//
//   fxhash [-plain] [-first N] [-count N] [-frames] [-maker N]
//
// -maker N makes every effect sprites or trails with generator modifier N
// (below); for N 1 the chance of a birth is drawn too (0 to 0.999).
//
// Built against another tree, only names both trees have are used: the
// planning switch is looked up weakly.
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fx/fx_manager.h"
#include "fx/fx_mod_emit.h"
#include "fx/fx_mod_force.h"
#include "model/bone_fx.h"
#include "fx_frame_hash.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

extern int g_nFXPlainBatches __attribute__((weak));

namespace {

struct tSettings
{
    int models;   // 1: model particles
    int rule, capacity, burstMin, burstMax;
    float rate, burstSpan, lifeMin, lifeMax;
    int shape, velType, colorUse, rotation;
    int names;   // the model list: kFXNameLists
    int trails;  // sprites with trails, and the trail interval
    float interval;
    int bounce;  // 0 no world; 1 bounces off it without jitter, 2 with
    float perturb;  // -1 none; else a modifier of each step that draws, at this rate
    int maker;      // sprites and trails: a generator modifier (Maker), 0 none
    float nearIn, farOut;   // maker 1: near and far this far inside and beyond the effect
    int frames;
    std::string text;
};

// Model lists: plain; names equal byte for byte and in letter case only;
// a name the source makes nothing for ("ghost") and one whose models carry
// another listed name ("alias" makes "rock").
const char* const kNameLists[][4] = {{"crate", "plank", "rock", nullptr},
                                     {"crate", "Crate", "crate", "plank"},
                                     {"rock", "alias", "ghost", "plank"}};

// Models named after the request, but for the two names above.
class cHostileModelSource : public cFXNamedModelSource
{
public:
    cModel* Get(const char* name) override
    {
        if (name && !strcmp(name, "ghost"))
            return nullptr;
        return cFXNamedModelSource::Get(name && !strcmp(name, "alias") ? "rock" : name);
    }
};

const int kCapacities[] = {1, 2, 3, 7, 16, 64, 500, 2048, 10000, 65535};
const float kRates[] = {0.0f, 5.0f, 100.0f, 2000.0f, 60000.0f, 1e6f};
const float kLongFrames[] = {0.1f, 1.0f, 5.0f, 8.7f};

tSettings Draw(std::mt19937& g, int maker)
{
    auto pick = [&g](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    tSettings s;
    s.models = pick(2);
    const int rules[] = {0, 1, 1, 2, 2, 3, 5};
    s.rule = rules[pick(7)];
    s.capacity = kCapacities[pick(10)];
    s.rate = kRates[pick(6)];
    s.burstMin = s.burstMax = 0;
    s.burstSpan = 0.0f;
    if (pick(3) == 0)
    {
        const int sizes[] = {1, s.capacity / 2, s.capacity, 3 * s.capacity, 8 * s.capacity + 1, 524280};
        s.burstMax = sizes[pick(6)];
        s.burstMin = pick(2) ? s.burstMax : s.burstMax / 2;
        const float spans[] = {0.0f, 0.0f, 1.0f, 2.0f, -1.0f};
        s.burstSpan = spans[pick(5)];
    }
    const float lives[] = {0.05f, 0.5f, 2.0f, 20.0f, 1e6f};
    s.lifeMin = lives[pick(5)];
    s.lifeMax = pick(2) ? s.lifeMin : s.lifeMin * 3.0f;
    s.shape = pick(4);
    s.velType = pick(3);
    const int uses[] = {3, 3, 0x13, 0x23, 0x3F, 0x0F, 0x33};
    s.colorUse = uses[pick(7)];
    const int rotations[] = {0, 1, 0x6, 0x10};
    s.rotation = rotations[pick(4)];
    s.frames = 10 + pick(30);
    s.names = pick(3);
    // Drawn last, so that the settings above stay those of the same number.
    s.trails = !s.models && pick(2);
    const float intervals[] = {0.0f, 0.004f, 0.02f, 0.5f};
    s.interval = intervals[pick(4)];
    const int bounces[] = {0, 0, 1, 2};
    s.bounce = bounces[pick(4)];
    const float perturbs[] = {-1.0f, -1.0f, 0.0f, 40.0f};
    s.perturb = perturbs[pick(4)];
    const int makers[] = {0, 0, 0, 0, 1, 1, 2, 3, 4, 4, 5, 6, 6, 7};
    s.maker = s.models ? 0 : makers[pick(14)];
    s.nearIn = s.farOut = 5.0f;
    if (maker > 0)
    {
        // Drawn after all the others: the settings above stay those of the
        // same number without the option.
        s.models = 0;
        s.maker = maker;
        // The last exactly at the far distance: a chance of 0, a birth made
        // only on a draw of 0.
        const float spans[][2] = {{5.0f, 5.0f}, {1.0f, 9.0f}, {9.0f, 1.0f}, {0.01f, 9.99f}, {5.0f, 0.0f}};
        const int c = pick(5);
        s.nearIn = spans[c][0];
        s.farOut = spans[c][1];
    }
    char text[360];
    snprintf(text, sizeof(text),
             "%s rule %d cap %d rate %g burst %d-%d/%g life %g-%g shape %d vel %d use %d rot %d names %d trail %g "
             "bounce %d perturb %g maker %d%s",
             s.models ? "models" : s.trails ? "trails" : "sprites", s.rule, s.capacity, static_cast<double>(s.rate),
             s.burstMin, s.burstMax, static_cast<double>(s.burstSpan), static_cast<double>(s.lifeMin),
             static_cast<double>(s.lifeMax), s.shape, s.velType, s.colorUse, s.rotation, s.names,
             static_cast<double>(s.trails ? s.interval : -1.0f), s.bounce, static_cast<double>(s.perturb), s.maker,
             maker == 1 ? (" chance " + std::to_string(s.farOut / (s.nearIn + s.farOut))).c_str() : "");
    s.text = text;
    return s;
}

// A modifier of each particle step that draws forces and a jitter, with a
// clock of its own at a rate above 0.
void Perturb(cFXBase* fx, const tSettings& s)
{
    if (s.perturb < 0.0f)
        return;
    cModPerturbator* mod = snew<cModPerturbator>();
    mod->m_fForceMin = 0.1f;
    mod->m_fForceMax = 0.5f;
    mod->m_fRate = s.perturb;
    mod->m_fJitter = 0.05f;
    fx->AddMod(mod);
}

// Generator modifiers: 1 births by the camera's distance on a chance draw,
// 2 every birth, 3 none; 4 births changed by the effect's speed, 5 its
// parameters rejected (none); 6 on an effect bone with generator names
// (a name drawn after each birth, no mesh found), 7 without a bone (none).
void Maker(cFXPS* fx, const tSettings& s, cBoneFx* bone)
{
    if (!s.maker)
        return;
    // No renderer here: the camera stands at the origin.
    const float d = VectLen(fx->m_vPos);
    if (s.maker <= 3)
    {
        cModLodDebit* lod = snew<cModLodDebit>();
        lod->m_fNear = s.maker == 1 ? d - s.nearIn : s.maker == 2 ? d + 10.0f : 1.0f;
        lod->m_fFar = s.maker == 1 ? d + s.farOut : s.maker == 2 ? d + 20.0f : d - 10.0f;
        fx->AddMod(lod);
    }
    else if (s.maker <= 5)
    {
        cModSpeeder* sp = snew<cModSpeeder>();
        sp->m_fSpeedMin = s.maker == 4 ? 0.05f : 1.0f;
        sp->m_fSpeedMax = s.maker == 4 ? 2.0f : 1.0f;
        sp->m_fRateMin = s.rate * 0.5f;
        sp->m_fRateMax = s.rate;
        sp->m_fLifeFactor = 0.5f;
        sp->m_fScaleFactor = 0.3f;
        sp->m_fVelFactor = 1.0f;
        fx->AddMod(sp);
    }
    else
    {
        fx->AddMod(snew<cModGenerator>());
        if (s.maker == 6)
            fx->m_pOwner = bone;
    }
}

// Just over the world's floor when the particles bounce off it.
tVect3 Place(const tSettings& s)
{
    return s.bounce ? tVect3(160.0f, 64.5f, 160.0f) : tVect3(10.0f, 5.0f, 10.0f);
}

cFXPS* MakeSprites(const tSettings& s, cBoneFx* bone)
{
    cFXPS* fx;
    if (s.trails)
    {
        cFXPST* t = snew<cFXPST>();
        t->m_nTrailMaxPoints = 6;
        t->m_fTrailInterval = s.interval;
        t->m_fTrailLife = 0.05f;
        fx = t;
    }
    else
        fx = snew<cFXPS>();
    fx->m_nMaxParticles = s.capacity;
    if (s.bounce)
    {
        fx->m_nColisionType = 1;
        fx->m_fColisionK = 0.6f;
        fx->m_fColisionJitter = s.bounce == 2 ? 0.3f : 0.0f;
    }
    fx->m_nGenerator = static_cast<uint8_t>(s.rule);
    fx->m_nBurstMin = s.burstMin;
    fx->m_nBurstMax = s.burstMax;
    fx->m_fBurstSpan = s.burstSpan;
    fx->m_nShapeType = static_cast<uint8_t>(s.shape);
    fx->m_vShapeBox = tVect3(2.0f, 0.0f, 1.0f);
    fx->m_fSphereRadius = 1.0f;
    fx->m_fSphereSpread = 0.5f;
    fx->m_nVelType = static_cast<uint8_t>(s.velType);
    fx->m_vVelBox = tVect3(0.0f, 1.0f, 0.0f);
    fx->m_vVelBoxSpread = tVect3(1.0f, 0.0f, 1.0f);
    fx->m_fConeAngle = 30.0f;
    fx->m_fConeMin = 1.0f;
    fx->m_fConeMax = 2.0f;
    fx->m_vGForce = tVect3(0.0f, -1.0f, 0.0f);
    fx->m_nFlip = 5;
    fx->m_nColorUse = static_cast<uint8_t>(s.colorUse);
    const float life0[2] = {s.lifeMin, s.lifeMax}, life1[2] = {s.lifeMin, s.lifeMax * 2.0f};
    FXHashTrack(fx->m_kLife, life0, life1);
    if (s.rate > 0.0f)
        FXHashTrack(fx->m_kDebit, &s.rate, &s.rate);
    const float size0 = 0.5f, size1 = 2.0f;
    FXHashTrack(fx->m_kSize, &size0, &size1);
    // Keys with channels of 0 in part of the track: the draws of a colour
    // around the keys depend on where the keys are read.
    const float c0[4] = {1.0f, 0.0f, 0.5f, 1.0f}, c1[4] = {0.0f, 0.5f, 0.0f, 0.0f};
    FXHashTrack(fx->m_kColor, c0, c1);
    fx->m_vPos = Place(s);
    Perturb(fx, s);
    Maker(fx, s, bone);
    fx->Init();
    return fx;
}

cFXGS* MakeModels(const tSettings& s)
{
    cFXGS* fx = snew<cFXGS>();
    fx->m_nMaxParticles = s.capacity;
    fx->m_nGenerator = s.rule;
    fx->m_nBurstMin = s.burstMin;
    fx->m_nBurstMax = s.burstMax;
    fx->m_fBurstTime = s.burstSpan;
    int names = 0;
    for (; names < 4 && kNameLists[s.names][names]; ++names)
        fx->SetModelName(names, kNameLists[s.names][names]);
    fx->m_nModels = names;
    fx->m_nShape = s.shape;
    fx->m_vShapeBox = tVect3(2.0f, 0.0f, 1.0f);
    fx->m_fShapeRadius = 1.0f;
    fx->m_fShapeRadiusRand = 0.5f;
    fx->m_nVelType = s.velType;
    fx->m_vVelBox = tVect3(0.0f, 1.0f, 0.0f);
    fx->m_vVelBoxRand = tVect3(1.0f, 0.0f, 1.0f);
    fx->m_fVelCone[0] = 30.0f;
    fx->m_fVelCone[1] = 1.0f;
    fx->m_fVelCone[2] = 2.0f;
    fx->m_vGForce = tVect3(0.0f, -1.0f, 0.0f);
    fx->m_nRotation = s.rotation;
    fx->m_vAVelParams = tVect3(s.rotation ? 90.0f : 0.0f, 1.0f, 5.0f);
    const float life0[2] = {s.lifeMin, s.lifeMax}, life1[2] = {s.lifeMin, s.lifeMax * 2.0f};
    FXHashTrack(fx->m_LifeKeys, life0, life1);
    if (s.rate > 0.0f)
        FXHashTrack(fx->m_DebitKeys, &s.rate, &s.rate);
    const float scale0[2] = {1.0f, 1.0f}, scale1[2] = {0.5f, 2.0f};
    FXHashTrack(fx->m_ScaleKeys, scale0, scale1);
    const float size0[3] = {0.5f, 0.5f, 0.5f}, size1[3] = {2.0f, 1.0f, 2.0f};
    FXHashTrack(fx->m_SizeKeys, size0, size1);
    if (s.bounce)
    {
        fx->m_bColision = 1;
        fx->m_fColisionK = 0.6f;
        fx->m_fColisionJitter = s.bounce == 2 ? 0.3f : 0.0f;
    }
    fx->m_vPos = Place(s);
    Perturb(fx, s);
    fx->Init();
    return fx;
}

// The emission reference time of either kind.
float EmitTime(const cFXBase* fx)
{
    if (const cFXGS* gs = dynamic_cast<const cFXGS*>(fx))
        return gs->m_fEmitTime;
    return static_cast<const cFXPS*>(fx)->m_fGenTime;
}

void Run(cFXBase* fx, const tSettings& s, std::mt19937& g, int frames, uint64_t* hash, double* total, double* worst,
         double* asked)
{
    tFXFrameHash h;
    *total = *worst = 0.0;
    *asked = s.burstMax;
    for (int f = 0; f < s.frames; ++f)
    {
        float dt = 1.0f / 60.0f;
        const unsigned r = g() % 10u;
        if (r == 0)
            dt = kLongFrames[g() % 4u];
        else if (r == 1)
            dt = 0.0f;
        fx->m_vPos += tVect3(0.01f, 0.0f, 0.02f);
        if (g() % 25u == 0)
            fx->m_vRot += tVect3(0.0f, 15.0f, 0.0f);
        // Now and then the list changes under the pool (its models of the
        // old name are found no more), or births go without models.
        if (cFXGS* gs = dynamic_cast<cFXGS*>(fx))
        {
            const unsigned change = g() % 40u;
            if (change == 0)
                gs->SetModelName(0, g() % 2u ? "beam" : kNameLists[s.names][0]);
            else if (change == 1)
                gs->m_nFlags ^= FXGS_NO_MODEL;
        }
        const float since = EmitTime(fx);
        const auto t0 = std::chrono::steady_clock::now();
        fx->Update(dt);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        *total += ms;
        // About the births the frame's rate asked for (a burst: its maximum).
        const double want = static_cast<double>(fx->m_fTime - since) * s.rate;
        if (want > *asked)
            *asked = want;
        if (ms > *worst)
            *worst = ms;
        h.Frame(fx);
        h.Add(crt_rand());
        h.Makers(fx);
        h.Forces(fx);
        if (frames)
            printf("  frame %d dt %g live %d hash %016" PRIx64 "\n", f, static_cast<double>(dt), *fx->GetNParticles(),
                   h.h);
    }
    *hash = h.h;
}

}   // namespace

int main(int argc, char** argv)
{
    int first = 0, count = 100, frames = 0, maker = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (!strcmp(argv[i], "-plain"))
        {
            if (!&g_nFXPlainBatches)
            {
                fprintf(stderr, "fxhash: this build has no batch planning to turn off\n");
                return 1;
            }
            g_nFXPlainBatches = 1;
        }
        else if (!strcmp(argv[i], "-first") && i + 1 < argc)
            first = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-count") && i + 1 < argc)
            count = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-frames"))
            frames = 1;
        else if (!strcmp(argv[i], "-maker") && i + 1 < argc && atoi(argv[i + 1]) >= 1 && atoi(argv[i + 1]) <= 7)
            maker = atoi(argv[++i]);
        else
        {
            fprintf(stderr, "usage: fxhash [-plain] [-first N] [-count N] [-frames] [-maker 1-7]\n");
            return 2;
        }
    }
    // A room whose floor the bouncing particles meet (y 64).
    cBspTree world;
    if (!WorldGenBuild(world, "onebox", nullptr, tWorldGenOptions()))
    {
        fprintf(stderr, "fxhash: the world could not be built\n");
        return 1;
    }
    fxManager = snew<cFXManager>();
    // An effect bone with three generator names and no skeleton: each birth
    // draws a name, and no mesh is found for it.
    cBoneFx* bone = snew<cBoneFx>();
    for (const char* name : {"Spout", "Rim", "Tip"})
        bone->AddGenerator(name);
    cHostileModelSource source;
    cFXModelSource* saved = g_pFXModelSource;
    g_pFXModelSource = &source;
    for (int e = first; e < first + count; ++e)
    {
        std::mt19937 g(static_cast<unsigned>(e) * 2654435761u + 7u);
        const tSettings s = Draw(g, maker);
        crt_srand(static_cast<unsigned>(e));
        uint64_t hash = 0;
        double total = 0.0, worst = 0.0, asked = 0.0;
        fxManager->SetBsp(s.bounce ? &world : nullptr);
        cFXBase* fx = s.models ? static_cast<cFXBase*>(MakeModels(s)) : MakeSprites(s, bone);
        Run(fx, s, g, frames, &hash, &total, &worst, &asked);
        fx->m_pOwner = nullptr;
        sdelete(fx);
        printf("%d %016" PRIx64 " %s frames %d | %.2f ms, worst frame %.2f ms | batch up to %.0f\n", e, hash,
               s.text.c_str(), s.frames, total, worst, asked);
        fflush(stdout);
    }
    sdelete(bone);
    g_pFXModelSource = saved;
    fxManager->SetBsp(nullptr);
    quietsdelete(fxManager);
    fxManager = nullptr;
    return 0;
}
