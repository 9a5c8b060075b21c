#include "demo_fx_models.h"

#include <cmath>
#include <string>

#include "core/debug_system.h"
#include "core/guard.h"
#include "demo_data_file.h"
#include "demo_fx_models_scripts.h"
#include "fx/fx_gs.h"
#include "fx/fx_manager.h"
#include "fx/fx_model_common.h"
#include "model/model.h"
#include "model/model_manager.h"
#include "platform/crt.h"
#include "render/render.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"
#include "worldgen.h"

namespace {

struct tDemoFXModels
{
    int ready = 0;
    cFXGS* dust = nullptr;
    cFXGS* debris = nullptr;
    cModel* crate = nullptr;     // the crate the vehicle hits
    tVect3 crateAt;
    tVect3 from, to;             // the vehicle's course
    int burstFrame = -1;         // frame of the last burst
    int reported = 0;            // the rest count of the last burst was logged
    unsigned int debrisDraws = 9320;   // the debris's own generator state
};
tDemoFXModels g_fxModels;

// The floor under p (p itself without a hit).
tVect3 DemoFXModelsFloor(const tVect3& p)
{
    tRayHitInfo hit = {};
    if (g_bsp && g_bsp->RayHit(p, tVect3(0, -1, 0), 1000.0f, hit, 0x4001) == 1)
        return hit.point;
    return p;
}

// rot: the effect's angles (its velocity cone runs along its local z).
cFXGS* DemoFXModelsPlace(const char* name, const tVect3& at, const tVect3& rot = tVect3(0, 0, 0))
{
    cFXBase* fx = fxManager->CreateFX(name);
    cFXGS* gs = fx && fx->m_nClassID == CLASSID_CFXGS ? static_cast<cFXGS*>(fx) : nullptr;
    if (!gs)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: effect %s could not be made\n", name);
        if (fx)
            cFXManager::DestroyFX(fx);
        return nullptr;
    }
    gs->m_vPos = at;
    gs->m_vRot = rot;
    gs->Init();
    return gs;
}

// Steps the debris on a generator state of its own. The engine's draws are
// shared: the rain takes them by the wall clock, so on the shared state the
// bounces' jitter, and how many boxes come to rest, would differ run to run.
void DemoFXModelsDebrisUpdate(float dt)
{
    const unsigned int shared = crt_rand_state();
    crt_srand(g_fxModels.debrisDraws);
    g_fxModels.debris->Update(dt);
    g_fxModels.debrisDraws = crt_rand_state();
    crt_srand(shared);
}

void DemoFXModelsDrop(cFXGS*& fx)
{
    cFXBase* base = fx;
    cFXManager::DestroyFX(base);
    fx = nullptr;
}

void DemoFXModelsStart()
{
    g_fxModels.ready = 1;
    // The manager started before the level was loaded: the effects' world
    // tests and surface colours need it, as a host hands it over after a load.
    if (!fxManager->m_pBsp)
    {
        fxManager->SetBsp(g_bsp);
        cDebugSystem::SendToLog(CH_APP, "demo: the effect manager takes the loaded level\n");
    }
    const std::string scripts = std::string(TARVIK_DEMO_DATA) + "/effects/Fx/Scripts/";
    for (const tDemoFXScript& script : kDemoFXModelScripts)
    {
        if (!DemoDataWriteText(scripts + script.name + ".fx", script.text) || !fxManager->LoadFX(script.name))
            cDebugSystem::SendToLog(CH_APP, "demo: effect %s did not load\n", script.name);
    }
    const float c = WorldGenCellSize();
    const tVect3 floor = DemoFXModelsFloor(tVect3(2.0f * c, 2.0f * c, 2.5f * c));
    g_fxModels.from = floor + tVect3(0, 4, -1.2f * c);
    g_fxModels.to = floor + tVect3(0, 4, 1.2f * c);
    g_fxModels.crateAt = floor + tVect3(0, 0, 0.6f * c);
    if (modelManager)
        g_fxModels.crate = modelManager->GetModel(WORLDGEN_SPARE_SKIN, 0);
    g_fxModels.dust = DemoFXModelsPlace("demo_dust", g_fxModels.from);
    cDebugSystem::SendToLog(CH_APP, "demo: a vehicle drives from (%.0f %.0f %.0f) to (%.0f %.0f %.0f) past a crate\n",
                            g_fxModels.from.x, g_fxModels.from.y, g_fxModels.from.z, g_fxModels.to.x,
                            g_fxModels.to.y, g_fxModels.to.z);
}

}   // namespace

void DemoFXModelsFrame(int frame)
{
    GUARD_BEGIN("DemoFXModelsFrame");
    if (!fxManager || !render || !g_bsp)
        return;
    if (!g_fxModels.ready)
        DemoFXModelsStart();
    const float dt = 1.0f / 60.0f;
    // There and back in 8 s, easing at the ends.
    const float phase = 0.5f - 0.5f * std::cos(float(frame) * dt * 6.2831855f / 8.0f);
    const tVect3 vehicle = g_fxModels.from + (g_fxModels.to - g_fxModels.from) * phase;
    if (g_fxModels.dust)
    {
        g_fxModels.dust->m_vPos = vehicle;
        g_fxModels.dust->Update(dt);
        g_fxModels.dust->Draw();
    }

    // The vehicle meets the crate: a burst of debris (one per pass).
    const tVect3 gap = vehicle - g_fxModels.crateAt;
    const int passed = g_fxModels.burstFrame >= 0 && frame - g_fxModels.burstFrame < 470;   // once per round trip
    if (!passed && std::fabs(gap.z) < 8.0f)
    {
        if (g_fxModels.debris)
            DemoFXModelsDrop(g_fxModels.debris);
        // Pitched by -90 degrees: the burst's cone points up.
        g_fxModels.debris =
            DemoFXModelsPlace("demo_debris", g_fxModels.crateAt + tVect3(0, 12, 0), tVect3(-90.0f, 0, 0));
        g_fxModels.burstFrame = frame;
        g_fxModels.reported = 0;
        if (g_fxModels.debris)
        {
            DemoFXModelsDebrisUpdate(dt);   // the burst
            cDebugSystem::SendToLog(CH_APP, "demo: debris burst of %d boxes at (%.0f %.0f %.0f), light %.2f\n",
                                    g_fxModels.debris->m_nParticles, g_fxModels.crateAt.x, g_fxModels.crateAt.y,
                                    g_fxModels.crateAt.z, g_fxModels.debris->m_fLightFactor);
        }
    }
    else if (g_fxModels.debris)
        DemoFXModelsDebrisUpdate(dt);
    if (g_fxModels.debris)
    {
        cFXGS* d = g_fxModels.debris;
        if (!g_fxModels.reported && frame - g_fxModels.burstFrame >= 360)
        {
            int still = 0;
            for (int i = 0; i < d->m_nParticles; ++i)
                still += d->m_pParticles[i].rest == 0;
            cDebugSystem::SendToLog(CH_APP, "demo: debris at rest: %d of %d\n", still, d->m_nParticles);
            g_fxModels.reported = 1;
        }
        d->Draw();
    }
    if (g_fxModels.crate)
        FXDrawModel(g_fxModels.crate, 0xFFFFFFFFu,
                    FXModelTransform(tVect3(0.6f, 0.6f, 0.6f), tVect3(0, 0, 0), g_fxModels.crateAt));
    GUARD_END;
}

void DemoFXModelsDone()
{
    GUARD_BEGIN("DemoFXModelsDone");
    for (cFXGS** fx : {&g_fxModels.dust, &g_fxModels.debris})
        if (*fx)
            DemoFXModelsDrop(*fx);
    if (g_fxModels.crate && modelManager)
        modelManager->RemoveModel(g_fxModels.crate, 0);
    g_fxModels = tDemoFXModels();
    GUARD_END;
}

tVect3 DemoFXModelsVehicle(int frame, int* atStart)
{
    const float dt = 1.0f / 60.0f;
    const float phase = 0.5f - 0.5f * std::cos(float(frame) * dt * 6.2831855f / 8.0f);
    if (atStart)
        *atStart = g_fxModels.ready && frame % 480 == 0;
    if (!g_fxModels.ready)
        return tVect3(0, 0, 0);
    return g_fxModels.from + (g_fxModels.to - g_fxModels.from) * phase;
}
