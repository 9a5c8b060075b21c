/*
 * Writes a small folder of effect scripts to disk, starts the effect manager on it, then runs a
 * scene of placed effects frame by frame. DemoFXInit must come first, since it writes the files
 * that InitFX reads, and it puts one test effect through its life cycle. The first DemoFXFrame
 * that finds the renderer, shader manager and level builds the scene, and later frames move, step
 * and draw it. The scene lives in g_fxScene, which owns its effects until they finish or
 * DemoFXDone destroys them and closes the manager.
 */
#include "demo_fx.h"

#include "demo_data_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <cmath>
#include <vector>

#include "app/console.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "demo_fx_scripts.h"
#include "fx/fx_base.h"
#include "fx/fx_manager.h"
#include "fx/fx_one.h"
#include "fx/fx_ps.h"
#include "io/file_manager.h"
#include "render/font.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "render/texture.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"
#include "worldgen.h"

namespace {

const char* const kClasses =
    "DefineClass(CLASSID_CFXBASE, 0, \"cFXBase\", \"Effect without particles\", 1)\n"
    "DefineProp(\"FXAbout\", \"\", \"Description\", PBROWSER_NONE, \"\")\n"
    "DefineProp(\"FXLife\", \"\", \"Run length, loops, auto start\", PBROWSER_GTWO, \"36000, 36000, 1, 1, 1, 0\")\n"
    "DefineClass(CLASSID_CMODBASE, 0, \"cModBase\", \"Modifier\", 0)\n";

// Only these two are listed for InitFX. The kDemoFXScripts effects are written to the same folder
// but left out here, and DemoFXSceneStart loads them by name once their shaders have been defined.
const char* const kList = "DefineFX(\"demo_glow\")\nDefineFX(\"demo_puff\")\n";

// The sprite shaders of the particle effects: the sprite texture tinted by
// the vertex colour, added to the picture; smoke darkens it by its colour.
const char* const kFXShaders =
    "function DemoFXSprite(name, texture, add)\n"
    "  BeginShader()\n"
    "  Cull(SHADER_NONE)\n"
    "  ZWriteDisable()\n"
    "  BeginStage()\n"
    "  Texture(texture)\n"
    "  ColorGen(SHADER_VERTEX_COLOR)\n"
    "  EndStage()\n"
    "  BeginBlend(SHADER_BLEND)\n"
    "  if add then SrcBlend(SHADER_SRCALPHA) DestBlend(SHADER_ONE)\n"
    "  else SrcBlend(SHADER_ZERO) DestBlend(SHADER_INVSRCCOLOR) end\n"
    "  EndBlend()\n"
    "  EndShader()\n"
    "end\n"
    "function fxFire() DemoFXSprite(\"fxFire\", \"Textures\\\\fx_fire.tga\", 1) end\n"
    "function fxSmoke() DemoFXSprite(\"fxSmoke\", \"Textures\\\\fx_smoke.tga\", nil) end\n"
    "function fxSpark() DemoFXSprite(\"fxSpark\", \"Textures\\\\fx_spark.tga\", 1) end\n"
    "function fxTrail() DemoFXSprite(\"fxTrail\", \"Textures\\\\fx_spark.tga\", 1) end\n";

// The placed effects of the level.
struct tDemoFXScene
{
    int ready = 0;             // tried once the renderer and the world exist
    // Holds no null entries, so the frame loop steps and draws them unchecked.
    std::vector<cFXBase*> burning;   // fires and smokes: run for ever
    cFXBase* sparks = nullptr;
    cFXBase* trail = nullptr;
    cFXBase* marker = nullptr;
    tVect3 fire[2];
    tVect3 centre;             // of the first room, where the probe and the light run
    // Copy of the manager's flag taken by the console command; it alone decides whether the text
    // rows are drawn.
    int debugText = 0;
};
tDemoFXScene g_fxScene;

// A round sprite: white, fading outward by the power given (alpha and colour alike).
int DemoFXWriteSprite(const char* name, float power, unsigned tint)
{
    const int size = 64;
    // One static buffer of 16 KB (64 * 64 * 4 bytes), overwritten by each call, so a sprite has to
    // be saved before the next one is made.
    static unsigned int pixels[64 * 64];
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float dx = (float(x) + 0.5f) / size - 0.5f, dy = (float(y) + 0.5f) / size - 0.5f;
            // Falls from 1 at the centre to 0 at half the sprite's width. Corners come out near
            // -0.39 and are cut to 0 first, because pow of a negative base with a fractional power
            // is not a number.
            float v = 1.0f - std::sqrt(dx * dx + dy * dy) * 2.0f;
            v = v < 0.0f ? 0.0f : std::pow(v, power);
            const unsigned a = unsigned(v * 255.0f);
            // The colour is scaled by the fade too, since the smoke's blend reads only colour:
            // black edges leave the picture unchanged. With v = 0.5 and power 1.5, a is 90 and a
            // white tint gives 90 in each channel. The tint's top byte is ignored.
            const unsigned r = ((tint >> 16) & 0xFF) * a / 255, g = ((tint >> 8) & 0xFF) * a / 255,
                           b = (tint & 0xFF) * a / 255;
            pixels[y * size + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return DemoDataWriteFile(DemoDataPath(name),
                             [&](const char* temp) { return cTexture::SaveTga(temp, size, size, pixels); });
}

// The floor under p (p itself without a hit).
tVect3 DemoFXFloor(const tVect3& p)
{
    tRayHitInfo hit = {};
    // Looks straight down at most 1000 units. The result is lifted by 1 so that an effect does not
    // start in the plane of the floor.
    if (g_bsp && g_bsp->RayHit(p, tVect3(0, -1, 0), 1000.0f, hit, 0x4001) == 1)
        return hit.point + tVect3(0, 1, 0);
    return p;
}

// The caller owns the returned effect and gives it back through DestroyFX. A failure is logged and
// returned as null, which callers must allow for.
cFXBase* DemoFXPlace(const char* name, const tVect3& at)
{
    cFXBase* fx = fxManager->CreateFX(name);
    if (!fx)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: effect %s could not be made\n", name);
        return nullptr;
    }
    fx->m_vPos = at;
    fx->Init();
    return fx;
}

void DemoFXToggleDebug()
{
    cFXManager::debugdraw = !cFXManager::debugdraw;
    g_fxScene.debugText = cFXManager::debugdraw;
    cDebugSystem::SendToLog(CH_APP, "demo: effect debug drawing %s\n", cFXManager::debugdraw ? "on" : "off");
}

// Textures, shaders, effects and their places; once.
void DemoFXSceneStart()
{
    // Set before any work, so a failed setup is logged once and not repeated every frame.
    g_fxScene.ready = 1;
    mkdir(DemoDataPath("Textures").c_str(), 0755);
    mkdir(DemoDataPath("Shaders").c_str(), 0755);
    // The power shapes the falloff: half way out, 1.5 leaves 0.35 of the brightness, 0.8 leaves
    // 0.57 and 3.0 only 0.13, a tight bright point.
    int ok = DemoFXWriteSprite("Textures/fx_fire.tga", 1.5f, 0xFFFFFFFFu);
    ok &= DemoFXWriteSprite("Textures/fx_smoke.tga", 0.8f, 0xFFFFFFFFu);
    ok &= DemoFXWriteSprite("Textures/fx_spark.tga", 3.0f, 0xFFFFFFFFu);
    DemoDataWriteText(DemoDataPath("Shaders/demo_fx.shd"), kFXShaders);
    // The script defines the shaders before the effects that use them are loaded below. If a
    // texture failed, the || stops before the script is run.
    if (!ok || !shaderManager->ExecuteScript("Shaders\\demo_fx.shd"))
        cDebugSystem::SendToLog(CH_APP, "demo: the effects' textures or shader script could not be written\n");
    for (const tDemoFXScript& script : kDemoFXScripts)
        if (!fxManager->LoadFX(script.name))
            cDebugSystem::SendToLog(CH_APP, "demo: effect %s did not load\n", script.name);

    // Two fires on the floor of the first room and of the second.
    const float c = WorldGenCellSize();
    // With a cell of 64 units the ray starts at (192, 128, 192); the height of two cells only
    // gives it room to fall to the floor.
    g_fxScene.fire[0] = DemoFXFloor(tVect3(3.0f * c, 2.0f * c, 3.0f * c));
    g_fxScene.fire[1] = DemoFXFloor(tVect3(2.5f * c, 2.0f * c, 7.0f * c));
    g_fxScene.centre = tVect3(2.5f * c, 2.0f * c, 2.5f * c);
    for (const tVect3& at : g_fxScene.fire)
    {
        if (cFXBase* fire = DemoFXPlace("demo_fire", at))
            g_fxScene.burning.push_back(fire);
        if (cFXBase* smoke = DemoFXPlace("demo_smoke", at + tVect3(0, 24, 0)))
            g_fxScene.burning.push_back(smoke);
    }
    g_fxScene.trail = DemoFXPlace("demo_trail", g_fxScene.centre);
    g_fxScene.marker = DemoFXPlace("demo_marker", g_fxScene.fire[0] + tVect3(0, 64, 0));
    // The cast gives null both for a marker that was not made and for one of another class, so one
    // test covers both.
    if (auto* marker = dynamic_cast<cFXOne*>(g_fxScene.marker))
        marker->m_Color = tColor(1.0f, 0.3f, 0.1f, 0.6f);
    cDebugSystem::SendToLog(CH_APP, "demo: %d burning effects, fires at (%.0f %.0f %.0f) and (%.0f %.0f %.0f)\n",
                            int(g_fxScene.burning.size()), g_fxScene.fire[0].x, g_fxScene.fire[0].y,
                            g_fxScene.fire[0].z, g_fxScene.fire[1].x, g_fxScene.fire[1].y, g_fxScene.fire[1].z);
}

// Runs and draws one effect; 1 when it has finished.
int DemoFXStep(cFXBase* fx, float dt)
{
    // Draws even on the step that ends the effect, so the caller may destroy it only after this
    // returns.
    const int done = fx->Update(dt);
    fx->Draw();
    return done == 1;
}

// The function, the FXInfo name, the file name and the kList entry all have to agree.
const char* const kGlow =
    "function demo_glow()\n"
    "  FXInfo(9301, \"demo_glow\", CLASSID_CFXBASE)\n"
    "  FXAbout(\"a steady glow\")\n"
    "  FXLife(2, 3, 1, 1, 1, 0)\n"
    "  FXMod(CLASSID_CMODBASE)\n"
    "end\n";

const char* const kPuff =
    "function demo_puff()\n"
    "  FXInfo(9302, \"demo_puff\", CLASSID_CFXBASE)\n"
    "  FXLife(0.5, 0.5, 0, 1, 1, 0)\n"
    "end\n";

}   // namespace

void DemoFXInit()
{
    GUARD_BEGIN("DemoFXInit");
    if (!fileManager)
        return;
    const std::string home = std::string(TARVIK_DEMO_DATA) + "/effects";
    // mkdir makes one level at a time, so parents come first. Its result is ignored because the
    // folders normally exist from an earlier run.
    mkdir(home.c_str(), 0755);
    mkdir((home + "/Fx").c_str(), 0755);
    const std::string scripts = home + "/Fx/Scripts";
    mkdir(scripts.c_str(), 0755);
    DemoDataWriteText(scripts + "/fxclasses.ini", kClasses);
    DemoDataWriteText(scripts + "/fx.ini", kList);
    DemoDataWriteText(scripts + "/demo_glow.fx", kGlow);
    DemoDataWriteText(scripts + "/demo_puff.fx", kPuff);
    for (const tDemoFXScript& script : kDemoFXScripts)
        DemoDataWriteText(scripts + "/" + script.name + ".fx", script.text);
    // Comes after the files are written and before InitFX, which finds the scripts through this
    // directory.
    fileManager->AddHomeDirectory(home.c_str(), 0);
    if (console)
        console->AddStaticFunc("demo_fxdebug", ConsoleStaticFunc(DemoFXToggleDebug), -1);

    InitFX();
    for (int i = 0; i < cFXManager::nLastErrors; ++i)
        cDebugSystem::SendToLog(CH_APP, "demo: effect script error: %s\n", cFXManager::GetLastError(i));
    cDebugSystem::SendToLog(CH_APP, "demo: %d effect classes, %d effects loaded\n", fxManager->m_nClasses,
                            fxManager->m_nFX);

    cFXBase* glow = fxManager->CreateFX("demo_glow");
    if (!glow)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: effect demo_glow could not be made\n");
        return;
    }
    glow->m_vPos = tVect3(0, 1, 0);
    glow->Init();
    glow->Update(0.1f);
    glow->Draw();
    // Logged before DestroyFX, as the line reads the effect's own fields.
    cDebugSystem::SendToLog(CH_APP, "demo: effect %s (id %u) made with %d modifier(s), run of %.1f s\n",
                            glow->m_szName, glow->m_nID, glow->m_nMods, glow->m_fLife);
    cFXManager::DestroyFX(glow);
    GUARD_END;
}

void DemoFXFrame(int frame, cFont* font)
{
    GUARD_BEGIN("DemoFXFrame");
    if (!fxManager || !render || !shaderManager || !g_bsp)
        return;
    if (!g_fxScene.ready)
        DemoFXSceneStart();
    const float dt = 1.0f / 60.0f;
    // Time comes from the frame number, not a clock, so a given frame puts the light and the probe
    // in the same place on every run. The light's circle takes about 6.28 s, or 377 frames, and it
    // bobs three times on the way round.
    const float t = float(frame) * dt;
    for (cFXBase* fx : g_fxScene.burning)
        DemoFXStep(fx, dt);

    // The light circles the first room; its trail follows.
    const tVect3 light = g_fxScene.centre + tVect3(std::sin(t) * 60.0f, 20.0f * std::sin(t * 3.0f), std::cos(t) * 60.0f);
    if (g_fxScene.trail)
    {
        g_fxScene.trail->m_vPos = light;
        DemoFXStep(g_fxScene.trail, dt);
    }
    // Every two seconds the probe runs from the room's centre in a new
    // direction; where it meets a wall the sparks fly back off it.
    if (frame % 120 == 0)
    {
        // The horizontal part has length 1, so the vector is never zero and Unit is well defined.
        // Each probe turns 1.4 radians, about 80 degrees, from the last.
        const tVect3 dir(std::sin(t * 0.7f), -0.2f, std::cos(t * 0.7f));
        tRayHitInfo hit = {};
        if (g_bsp->RayHit(g_fxScene.centre, Unit(dir), 2000.0f, hit, 0x4001) == 1)
        {
            // There is one slot for sparks: a new hit ends a burst still running, while a miss
            // lets it play out.
            if (g_fxScene.sparks)
                cFXManager::DestroyFX(g_fxScene.sparks);
            g_fxScene.sparks = fxManager->CreateFX("demo_sparks");
            if (g_fxScene.sparks)
            {
                // The cone's axis (local z) along the wall's normal.
                const tVect3& n = hit.normal;
                // The clamp keeps a normal slightly longer than 1 from making asin return not a
                // number. A floor normal (0, 1, 0) gives pitch -90, which points the cone up; a
                // wall normal (1, 0, 0) gives pitch 0 and yaw 90.
                const float pitch = -std::asin(n.y < -1.0f ? -1.0f : (n.y > 1.0f ? 1.0f : n.y)) * 57.295776f;
                const float yaw = std::atan2(n.x, n.z) * 57.295776f;
                // Starts 2 units off the surface, on the side the normal faces.
                g_fxScene.sparks->m_vPos = hit.point + n * 2.0f;
                g_fxScene.sparks->m_vRot = tVect3(pitch, yaw, 0.0f);
                g_fxScene.sparks->Init();
            }
        }
    }
    // The pointer is not reset here, so the tests on later frames rely on DestroyFX clearing the
    // one it is given.
    if (g_fxScene.sparks && DemoFXStep(g_fxScene.sparks, dt))
        cFXManager::DestroyFX(g_fxScene.sparks);
    if (g_fxScene.marker)
    {
        // The sphere still draws once its time is up; the demo then removes it.
        if (DemoFXStep(g_fxScene.marker, dt))
            cFXManager::DestroyFX(g_fxScene.marker);
    }

    if (g_fxScene.debugText && font)
    {
        // Rows are 64 apart: four burning effects take 40, 104, 168 and 232, and the trail follows
        // at 296.
        float y = 40.0f;
        for (cFXBase* fx : g_fxScene.burning)
        {
            fx->DrawDebugInfo(10.0f, y, font);
            y += 64.0f;
        }
        if (g_fxScene.trail)
            g_fxScene.trail->DrawDebugInfo(10.0f, y, font);
    }
    GUARD_END;
}

void DemoFXDone()
{
    GUARD_BEGIN("DemoFXDone");
    for (cFXBase*& fx : g_fxScene.burning)
        cFXManager::DestroyFX(fx);
    g_fxScene.burning.clear();
    // Addresses are listed so that DestroyFX receives the scene's own pointers and not copies.
    for (cFXBase** fx : {&g_fxScene.sparks, &g_fxScene.trail, &g_fxScene.marker})
        if (*fx)
            cFXManager::DestroyFX(*fx);
    // Comes last, so that no effect placed here outlives the manager.
    CloseFX();
    GUARD_END;
}
