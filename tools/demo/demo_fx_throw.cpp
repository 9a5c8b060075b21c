/*
 * Drives two effects from the vehicle position that DemoFXModelsVehicle gives for each frame. The
 * first frame with a position writes and loads the scripts and places a beam at a fixed point
 * beside the course, which is then turned and stretched to reach the vehicle. Each start of the
 * course replaces the thrown cap with a new one, which is stepped and drawn until its update
 * reports the end. One global record owns both effects between frames, and DemoFXThrowDone
 * destroys them and resets it.
 */
#include "demo_fx_throw.h"

#include <cmath>
#include <string>

#include "core/debug_system.h"
#include "core/guard.h"
#include "demo_data_file.h"
#include "demo_fx_models.h"
#include "demo_fx_place.h"
#include "demo_fx_throw_scripts.h"
#include "fx/fx_g.h"
#include "fx/fx_l.h"
#include "fx/fx_manager.h"
#include "math/constants.h"
#include "render/render.h"
#include "worldgen.h"

namespace {

struct tDemoFXThrow
{
    int ready = 0;
    cFXL* beam = nullptr;
    cFXG* cap = nullptr;
    tVect3 lamp;
    int throwFrame = -1;
    int reported = 0;
};
tDemoFXThrow g_fxThrow;

// The effect angles whose z axis points along d (the third angle stays 0).
tVect3 DemoFXThrowAim(const tVect3& d)
{
    const float len = VectLen(d);
    // A zero vector has no direction, and scaling it would divide by zero.
    if (len == 0.0f)
        return tVect3(0, 0, 0);
    const tVect3 u = d * (1.0f / len);
    // Angles are in degrees: the cap's direction (0, 0.866, -0.5) gives (-60, 180, 0).
    return tVect3(std::asin(-u.y) / DEG2RAD, std::atan2(u.x, u.z) / DEG2RAD, 0.0f);
}

void DemoFXThrowStart(const tVect3& vehicle)
{
    // Set before anything can fail, so a failed load is logged once and not retried every frame.
    g_fxThrow.ready = 1;
    const std::string scripts = std::string(TARVIK_DEMO_DATA) + "/effects/Fx/Scripts/";
    for (const tDemoFXScript& script : kDemoFXThrowScripts)
    {
        if (!DemoDataWriteText(scripts + script.name + ".fx", script.text) || !fxManager->LoadFX(script.name))
            cDebugSystem::SendToLog(CH_APP, "demo: effect %s did not load\n", script.name);
    }
    // Fixed from the first position seen; with 64-unit cells the offset is (96, 76.8, 0).
    g_fxThrow.lamp = vehicle + tVect3(1.5f * WorldGenCellSize(), 1.2f * WorldGenCellSize(), 0.0f);
    g_fxThrow.beam = DemoFXPlaceAs<cFXL>("demo_beam", CLASSID_CFXL, g_fxThrow.lamp, tVect3(0, 0, 0));
}

void DemoFXThrowDrop(cFXBase* fx)
{
    if (fx)
        cFXManager::DestroyFX(fx);
}

}   // namespace

void DemoFXThrowFrame(int frame)
{
    GUARD_BEGIN("DemoFXThrowFrame");
    if (!fxManager || !render)
        return;
    int atStart = 0;
    const tVect3 vehicle = DemoFXModelsVehicle(frame, &atStart);
    // The zero vector stands for no vehicle; both effects then pause undrawn.
    if (vehicle == tVect3(0, 0, 0))
        return;
    if (!g_fxThrow.ready)
        DemoFXThrowStart(vehicle);
    const float dt = 1.0f / 60.0f;
    if (cFXL* beam = g_fxThrow.beam)
    {
        // Re-aimed at the vehicle every frame; the length follows it.
        const tVect3 d = vehicle - g_fxThrow.lamp;
        beam->m_vRot = DemoFXThrowAim(d);
        beam->m_fLength = VectLen(d);
        beam->Update(dt);
        beam->Draw();
    }
    if (atStart)
    {
        // A cap still held from the previous lap goes first, or its pointer would be overwritten
        // and the effect leaked.
        DemoFXThrowDrop(g_fxThrow.cap);
        // Thrown up (+y) and 30 degrees back (the course runs along +z):
        // the cone's axis is the effect's local z.
        g_fxThrow.cap = DemoFXPlaceAs<cFXG>("demo_cap", CLASSID_CFXG, vehicle + tVect3(0, 8, 0),
                                               DemoFXThrowAim(tVect3(0.0f, 0.8660254f, -0.5f)));
        g_fxThrow.throwFrame = frame;
        g_fxThrow.reported = 0;
        if (g_fxThrow.cap)
            cDebugSystem::SendToLog(CH_APP, "demo: a wheel cap thrown at (%.0f %.0f %.0f) at %.0f units per second\n",
                                    vehicle.x, vehicle.y, vehicle.z, VectLen(g_fxThrow.cap->m_vVel));
    }
    if (cFXG* cap = g_fxThrow.cap)
    {
        if (cap->Update(dt))
        {
            DemoFXThrowDrop(cap);
            // Cleared so that neither the next frame nor the next throw touches the destroyed
            // effect.
            g_fxThrow.cap = nullptr;
        }
        else
        {
            if (!g_fxThrow.reported && cap->m_nRest == 0)
            {
                cDebugSystem::SendToLog(CH_APP, "demo: the wheel cap lies at (%.0f %.0f %.1f) after %.1f s\n",
                                        cap->m_vPos.x, cap->m_vPos.y, cap->m_vPos.z, cap->m_fTime);
                g_fxThrow.reported = 1;
            }
            cap->Draw();
        }
    }
    GUARD_END;
}

void DemoFXThrowDone()
{
    GUARD_BEGIN("DemoFXThrowDone");
    DemoFXThrowDrop(g_fxThrow.beam);
    DemoFXThrowDrop(g_fxThrow.cap);
    // Dropping the old pointers makes a second call harmless, and a later frame would start
    // afresh.
    g_fxThrow = tDemoFXThrow();
    GUARD_END;
}
