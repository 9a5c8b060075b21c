// The demo's effect modifiers (demo_fx_mods.h).
#include "demo_fx_mods.h"

#include <sys/stat.h>

#include <cmath>
#include <string>

#include "app/console.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "demo_data_file.h"
#include "demo_fx_mods_scripts.h"
#include "demo_fx_models.h"
#include "demo_fx_place.h"
#include "demo_vehicle.h"
#include "fx/fx_g.h"
#include "fx/fx_manager.h"
#include "fx/fx_mod_spark.h"
#include "fx/fx_pool.h"
#include "fx/fx_ps.h"
#include "fx/fx_trail.h"
#include "math/box.h"
#include "math/shapes.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_vehicle_parts.h"
#include "model/bone_fx.h"
#include "model/bone_skeleton.h"
#include "model/bone_static.h"
#include "model/mesh_rigid.h"
#include "model/model.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_manager.h"
#include "model/model_mesh.h"
#include "model/model_skin.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "render/shader_manager.h"
#include "render/texture.h"
#include "sample_mesh.h"
#include "skeleton_builder.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"
#include "worldgen.h"

namespace {

const char* const kFXModsSkin = "Models/DemoMods/emitter.skin";

// The scene's shaders: a texture tinted by the vertex colour, blended as
// given. Ribbons and streaks add a soft strip to the picture; tyre marks
// lay it by the vertex alpha (fading with age); the oil darkens the
// surface by its colour (black: no change).
const char* const kFXModsShaders =
    "function DemoFXModsShader(texture, source, destination)\n"
    "  BeginShader()\n"
    "  Cull(SHADER_NONE)\n"
    "  ZWriteDisable()\n"
    "  BeginStage()\n"
    "  Texture(texture)\n"
    "  ColorGen(SHADER_VERTEX_COLOR)\n"
    "  EndStage()\n"
    "  BeginBlend(SHADER_BLEND)\n"
    "  SrcBlend(source)\n"
    "  DestBlend(destination)\n"
    "  EndBlend()\n"
    "  EndShader()\n"
    "end\n"
    "function fxRibbon() DemoFXModsShader(\"Textures\\\\fx_ribbon.tga\", SHADER_SRCALPHA, SHADER_ONE) end\n"
    "function fxTyre() DemoFXModsShader(\"Textures\\\\fx_ribbon.tga\", SHADER_SRCALPHA, SHADER_INVSRCALPHA) end\n"
    "function fxOil() DemoFXModsShader(\"Textures\\\\fx_oil.tga\", SHADER_ZERO, SHADER_INVSRCCOLOR) end\n";

// The shell mesh: a sphere of latitude rings around the bone "Shell".
constexpr int kFXModsRings = 5, kFXModsSegments = 8;
constexpr int kFXModsShellVerts = kFXModsRings * kFXModsSegments + 2;
constexpr int kFXModsShellTris = 2 * kFXModsSegments * kFXModsRings;
constexpr float kFXModsShellRadius = 10.0f;

// Frames of the effects' vehicle's course (demo_fx_models.cpp): 8 s there
// and back, at the far end half way.
constexpr int kFXModsCourseFrames = 480;
constexpr float kFXModsDt = 1.0f / 60.0f;
// Effect angles that turn the local z (the velocity cones' axis) up the world's y.
const tVect3 kFXModsUp(-90.0f, 0.0f, 0.0f);

struct tDemoFXModsCounts
{
    int born = 0;            // new fountain particles looked at
    int onVertex = 0;        // of them, born on a shell vertex
    int bounces = 0;         // fountain particles put back by the collider
    double magnetSum = 0.0;  // speed of the older particles along the emitter's line to the magnet
    int magnetN = 0;
    int streaks = 0;         // spark particles drawn with the spark modifier
    int bursts = 0;
    int wheelPoints = 0;     // most cross-sections of a wheel ribbon
    int capPoints = 0;       // most cross-sections of the cap's ribbon
    int caps = 0;
    int smokeLod = 0;        // births of the thinned smoke
    int smokeAll = 0;        // births of its twin
    double cameraSum = 0.0;  // camera distance to the thinned smoke
    int cameraN = 0;
    // The -physics vehicle.
    int tyrePoints = 0;      // most cross-sections of a rear wheel's ribbon
    int pools = 0;           // oil pools laid where it stood still
    int poolPieces = 0;      // most pieces of a pool's decal
    float poolSize = 0.0f;   // largest half size a pool reached
    float poolFinal = 0.0f;  // of its final half size
    int poolAlpha = 255;     // lowest alpha a grown pool faded to
};

// The effects on the -physics vehicle.
struct tDemoFXModsCar
{
    cFXTrail* tyres[2] = {};
    cFXPool* oil = nullptr;
    tVect3 last;             // the hull's place a frame ago
    int still = 0;           // frames it has hardly moved
    tVect3 oilAt;
    int seen = 0;            // the vehicle was there
    tVect3 view[2];          // the held camera of view 4: from, toward
};

struct tDemoFXMods
{
    int ready = 0;
    tVect3 floor;            // of the first room, by the fountain
    cFXPS* sparks = nullptr;
    tVect3 sparksAt;
    cModelMesh* emitter = nullptr;
    cBoneFx* emitterBone = nullptr;
    cMesh* shell = nullptr;
    cBoneStatic* magnet = nullptr;
    cBoneStatic* coliders[2] = {};
    cFXTrail* wheels[2] = {};
    cFXG* cap = nullptr;
    cFXPS* smoke[2] = {};    // thinned, twin
    tDemoFXModsCounts counts;
    tDemoFXModsCar car;
};
tDemoFXMods g_fxMods;
int g_fxModsLook = 0;   // the held view; 0: the flight's camera

tVect3 DemoFXModsFloor(const tVect3& p)
{
    tRayHitInfo hit = {};
    if (g_bsp && g_bsp->RayHit(p, tVect3(0, -1, 0), 1000.0f, hit, 0x4001) == 1)
        return hit.point;
    return p;
}

// The shell sphere: rings from the top down, a pole at each end; normals out.
void DemoFXModsAddShell(cModelLOD* level)
{
    tVXTMesh verts[kFXModsShellVerts];
    uint16_t indices[3 * kFXModsShellTris];
    const float pi = 3.14159265f;
    auto put = [&](int i, const tVect3& n) {
        verts[i].pos = n * kFXModsShellRadius;
        verts[i].normal = n;
        verts[i].color = 0xFF8090A0u;
        verts[i].u = 0.5f + 0.5f * n.x;
        verts[i].v = 0.5f + 0.5f * n.y;
    };
    put(0, tVect3(0, 0, 1));
    for (int r = 0; r < kFXModsRings; ++r)
    {
        const float lat = pi * float(r + 1) / float(kFXModsRings + 1);
        for (int s = 0; s < kFXModsSegments; ++s)
        {
            const float lon = 2.0f * pi * float(s) / float(kFXModsSegments);
            put(1 + r * kFXModsSegments + s,
                tVect3(std::sin(lat) * std::cos(lon), std::sin(lat) * std::sin(lon), std::cos(lat)));
        }
    }
    const int bottom = kFXModsShellVerts - 1;
    put(bottom, tVect3(0, 0, -1));
    int n = 0;
    auto tri = [&](int a, int b, int c) {
        indices[n++] = uint16_t(a);
        indices[n++] = uint16_t(b);
        indices[n++] = uint16_t(c);
    };
    for (int s = 0; s < kFXModsSegments; ++s)
    {
        const int s1 = (s + 1) % kFXModsSegments;
        tri(0, 1 + s, 1 + s1);
        for (int r = 0; r + 1 < kFXModsRings; ++r)
        {
            const int a = 1 + r * kFXModsSegments, b = a + kFXModsSegments;
            tri(a + s, b + s, b + s1);
            tri(a + s, b + s1, a + s1);
        }
        const int last = 1 + (kFXModsRings - 1) * kFXModsSegments;
        tri(last + s, bottom, last + s1);
    }
    static const char* const bones[1] = {"Shell"};
    cSampleMesh<cMeshRigidPrelit>* shell = snew<cSampleMesh<cMeshRigidPrelit>>();
    shell->Fill(0, bones, 1, verts, kFXModsShellVerts, indices, n, nullptr);
    shell->SetParent(level);
    level->AddMesh(shell);
}

// The emitter model under folder: its skeleton carries the shell, a lid
// above it and a wall beside it (boxes: scale as full extents), a magnet
// and the effect bone naming the fountain and those bones.
int DemoFXModsBuildEmitter(const char* folder)
{
    GUARD_BEGIN("DemoFXModsBuildEmitter");
    const std::string root = folder;
    mkdir((root + "/Models").c_str(), 0755);
    mkdir((root + "/Models/DemoMods").c_str(), 0755);
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* base = AddSkeletonBone(skeleton, "Base", nullptr, tVect3(0, 0, 0));
    AddSkeletonBone(skeleton, "Shell", base, tVect3(0, 24, 0));
    AddSkeletonBone(skeleton, "Lid", base, tVect3(0, 46, 0), tVect3(0, 0, 0), tVect3(70, 4, 70));
    AddSkeletonBone(skeleton, "Wall", base, tVect3(0, 24, 24), tVect3(0, 0, 0), tVect3(70, 44, 4));
    AddSkeletonBone(skeleton, "Magnet", base, tVect3(0, 30, -60));
    cBoneFx* fx = AddSkeletonBone<cBoneFx>(skeleton, "Emitter", base, tVect3(0, 24, 0));
    fx->SetParam("fxname", "demo_mod_fountain");
    fx->SetParam("fxgenerator", "Shell");
    fx->SetParam("fxcolider", "Lid");
    fx->SetParam("fxcolider", "Wall");
    fx->SetParam("fxmagnetic", "Magnet");
    base->BuildMasks();
    skeleton->Rebuild();
    const std::string model = root + "/Models/DemoMods/emitter.model", skin = root + "/Models/DemoMods/emitter.skin";
    def->Save(model.c_str());
    {
        cModelSkin emitterSkin(def);
        cModelMakeup* makeup = emitterSkin.CreateMakeup();
        makeup->SetName("Default");
        makeup->AddShader("PropCrate");
        cModelLOD* level = CreateInstance<cModelLOD>(cModelLOD::m_replModel);
        level->SetDistance(-1);
        level->SetSkin(&emitterSkin);
        DemoFXModsAddShell(level);
        emitterSkin.AddLOD(level);
        emitterSkin.Save(skin.c_str(), "emitter.model");
    }
    sdelete(def);
    return 1;
    GUARD_END;
}

// The soft strip of the ribbons (opaque along its middle, clear at its
// edges) and the oil's blob (what it takes from the surface's colour: most
// of it inside, less red, nothing outside its wavy rim).
int DemoFXModsWriteTextures()
{
    const int size = 32;
    static unsigned int pixels[32 * 32];
    for (int y = 0; y < size; ++y)
    {
        const float across = std::sin(3.14159265f * (float(y) + 0.5f) / float(size));
        const unsigned a = unsigned(across * across * 255.0f);
        for (int x = 0; x < size; ++x)
            pixels[y * size + x] = a << 24 | a << 16 | a << 8 | a;
    }
    int ok = DemoDataWriteFile(DemoDataPath("Textures/fx_ribbon.tga"),
                               [&](const char* temp) { return cTexture::SaveTga(temp, size, size, pixels); });
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float dx = (float(x) + 0.5f) / size - 0.5f, dy = (float(y) + 0.5f) / size - 0.5f;
            const float rim = 0.42f + 0.05f * std::sin(5.0f * std::atan2(dy, dx));
            float a = (rim - std::sqrt(dx * dx + dy * dy)) * 25.0f;
            a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
            pixels[y * size + x] = unsigned(a * 255.0f) << 24 | unsigned(a * 190.0f) << 16 |
                                   unsigned(a * 205.0f) << 8 | unsigned(a * 215.0f);
        }
    ok &= DemoDataWriteFile(DemoDataPath("Textures/fx_oil.tga"),
                            [&](const char* temp) { return cTexture::SaveTga(temp, size, size, pixels); });
    return ok;
}

template <class T>
void DemoFXModsDrop(T*& fx)
{
    if (fx)
    {
        cFXBase* base = fx;
        cFXManager::DestroyFX(base);
    }
    fx = nullptr;
}

void DemoFXModsLoadEmitter()
{
    tDemoFXMods& m = g_fxMods;
    const int built = DemoDataWriteFiles(TARVIK_DEMO_DATA, {"Models/DemoMods/emitter.model", kFXModsSkin},
                                         [](const char* temp) { return DemoFXModsBuildEmitter(temp); });
    cModel* model = modelManager && built ? modelManager->GetModel(kFXModsSkin, 0) : nullptr;
    if (model && model->GetModelType() == MODEL_TYPE_MESH)
        m.emitter = static_cast<cModelMesh*>(model);
    else if (model)
        modelManager->RemoveModel(model, 1);
    if (!m.emitter)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: the emitter model %s did not load\n", kFXModsSkin);
        return;
    }
    m.emitter->SetPos(m.floor + tVect3(0, 1, 0));
    cBoneStatic* bone = m.emitter->GetTag("Emitter");
    m.emitterBone = bone && bone->IsKindOf(cBoneFx::m_replModel) ? static_cast<cBoneFx*>(bone) : nullptr;
    m.shell = m.emitter->GetMesh("Shell", 0);
    m.magnet = m.emitter->GetTag("Magnet");
    m.coliders[0] = m.emitter->GetTag("Lid");
    m.coliders[1] = m.emitter->GetTag("Wall");
    if (m.shell)
        m.shell->CreateMeshRenderer();
    cDebugSystem::SendToLog(CH_APP, "demo: the emitter model stands at (%.0f %.0f %.0f): effect bone %s, shell of %u "
                                    "vertices\n",
                            m.floor.x, m.floor.y, m.floor.z,
                            m.emitterBone && m.emitterBone->GetFx() ? "runs its fountain" : "has no effect",
                            m.shell ? m.shell->GetVertCount() : 0u);
}

void DemoFXModsReport()
{
    const tDemoFXModsCounts& c = g_fxMods.counts;
    cDebugSystem::SendToLog(CH_APP,
                            "demo: effect modifiers: %d of %d new particles born on the emitter's vertices, %d "
                            "collider bounces, particles drifting toward the magnet at %.1f units per second on average\n",
                            c.onVertex, c.born, c.bounces, c.magnetN ? c.magnetSum / c.magnetN : 0.0);
    cDebugSystem::SendToLog(CH_APP,
                            "demo: effect modifiers: %d spark streaks drawn from %d bursts; wheel ribbons of up to %d "
                            "cross-sections, %d caps thrown with ribbons of up to %d\n",
                            c.streaks, c.bursts, c.wheelPoints, c.caps, c.capPoints);
    if (g_fxMods.car.seen)
        cDebugSystem::SendToLog(CH_APP,
                                "demo: effect modifiers: the vehicle's wheel ribbons of up to %d cross-sections; %d oil "
                                "pools where it stood still, grown to %.2f of %.2f units in %d pieces, faded to alpha %d\n",
                                c.tyrePoints, c.pools, c.poolSize, c.poolFinal, c.poolPieces, c.poolAlpha);
    cDebugSystem::SendToLog(CH_APP,
                            "demo: effect modifiers: the distant smoke gave birth to %d particles, its twin without "
                            "the distance modifier to %d, the camera %.0f units away on average\n",
                            c.smokeLod, c.smokeAll, c.cameraN ? c.cameraSum / c.cameraN : 0.0);
}

void DemoFXModsStart()
{
    tDemoFXMods& m = g_fxMods;
    m.ready = 1;
    mkdir(DemoDataPath("Textures").c_str(), 0755);
    mkdir(DemoDataPath("Shaders").c_str(), 0755);
    if (!DemoFXModsWriteTextures() || !DemoDataWriteText(DemoDataPath("Shaders/demo_fx_mods.shd"), kFXModsShaders) ||
        !shaderManager->ExecuteScript("Shaders\\demo_fx_mods.shd"))
        cDebugSystem::SendToLog(CH_APP, "demo: the ribbon and oil textures or their shader script could not be written\n");
    const std::string scripts = std::string(TARVIK_DEMO_DATA) + "/effects/Fx/Scripts/";
    for (const tDemoFXScript& script : kDemoFXModScripts)
        if (!DemoDataWriteText(scripts + script.name + ".fx", script.text) || !fxManager->LoadFX(script.name))
            cDebugSystem::SendToLog(CH_APP, "demo: effect %s did not load\n", script.name);

    const float c = WorldGenCellSize();
    m.floor = DemoFXModsFloor(tVect3(3.3f * c, 2.0f * c, 3.3f * c));
    m.sparksAt = DemoFXModsFloor(tVect3(3.7f * c, 2.0f * c, 2.4f * c)) + tVect3(0, 1, 0);
    DemoFXModsLoadEmitter();
    // The sparks' cone runs along the effect's local z: pitched up.
    m.sparks = DemoFXPlaceAs<cFXPS>("demo_mod_sparks", CLASSID_CFXPS, m.sparksAt, kFXModsUp);
    for (cFXTrail*& wheel : m.wheels)
        wheel = DemoFXPlaceAs<cFXTrail>("demo_mod_ribbon", CLASSID_CFXTRAIL, m.floor, tVect3(0, 0, 0));
    const tVect3 far = DemoFXModsFloor(tVect3(1.9f * c, 2.0f * c, 8.2f * c));
    m.smoke[0] = DemoFXPlaceAs<cFXPS>("demo_mod_smoke", CLASSID_CFXPS, far + tVect3(0, 16, 0), tVect3(0, 0, 0));
    m.smoke[1] = DemoFXPlaceAs<cFXPS>("demo_mod_smoke_all", CLASSID_CFXPS, far + tVect3(1.2f * c, 16, 0),
                                        tVect3(0, 0, 0));
    cDebugSystem::SendToLog(CH_APP, "demo: sparks burst at (%.0f %.0f %.0f); a thinned smoke at (%.0f %.0f %.0f)\n",
                            m.sparksAt.x, m.sparksAt.y, m.sparksAt.z, far.x, far.y, far.z);
}

// The fountain's births on the shell and its bounces, after its update.
void DemoFXModsCountFountain()
{
    tDemoFXMods& m = g_fxMods;
    cFXBase* fx = m.emitterBone ? m.emitterBone->GetFx() : nullptr;
    cBoneSkeleton* skeleton = m.emitterBone ? m.emitterBone->GetBoneSkel() : nullptr;
    if (!fx || fx->m_nClassID != CLASSID_CFXPS || !m.shell || !skeleton)
        return;
    cFXPS* ps = static_cast<cFXPS*>(fx);
    tMeshBones bones = skeleton->GetBoneArray();
    const tVect3 toMagnet = m.magnet ? Unit(m.magnet->GetPos() - m.emitterBone->GetPos()) : tVect3(0, 0, 0);
    tDemoFXModsCounts& c = m.counts;
    for (int i = 0; i < ps->m_nParticles; ++i)
    {
        const tParticlePS& p = ps->GetParticles()[i];
        const int newborn = p.time < kFXModsDt * 0.999f;
        if (newborn)
        {
            // Born this frame: its step started where the generator put it.
            ++c.born;
            for (unsigned v = 0; v < m.shell->GetVertCount(); ++v)
                if (VectLen(m.shell->GetVertPos(bones, uint16_t(v)) - p.oldPos) < 0.01f)
                {
                    ++c.onVertex;
                    break;
                }
        }
        // The collider puts a crossing particle back where its step began
        // (a newborn's first step may have no length).
        if (!newborn && p.pos == p.oldPos && VectLen(p.vel) > 0.0f)
            ++c.bounces;
        // Sprayed out evenly, the particles drift toward the magnet's side
        // only by its pull.
        if (m.magnet && !newborn)
        {
            c.magnetSum += Dot(p.vel, toMagnet);
            ++c.magnetN;
        }
    }
}

// New particles of a particle system this frame.
int DemoFXModsNewborn(const cFXPS* ps)
{
    int n = 0;
    for (int i = 0; i < ps->m_nParticles; ++i)
        n += ps->m_pParticles[i].time < kFXModsDt * 0.999f;
    return n;
}

void DemoFXModsDrawShapes()
{
    tDemoFXMods& m = g_fxMods;
    for (cBoneStatic* bone : m.coliders)
    {
        if (!bone)
            continue;
        const tVect3 s = bone->GetScale();
        _tBox box;
        MakeBox(s.x * 0.5f, s.y * 0.5f, s.z * 0.5f, box);
        box.centre = bone->GetPos();
        TransformBox(box);
        render->DrawBox(box, 0x4060C0FFu);
    }
    if (m.magnet)
    {
        _tSphere sphere;
        sphere.centre = m.magnet->GetPos();
        sphere.radius = 5.0f;
        render->DrawSphere(sphere, 0xC0FF4040u);
    }
}

// One spark effect made once and started again every 1.5 s (a stop and a
// play bring the next burst), so no frame allocates.
void DemoFXModsSparks(int frame)
{
    tDemoFXMods& m = g_fxMods;
    if (!m.sparks)
        return;
    if (frame % 90 == 0)
    {
        m.sparks->SendCmd(FXCMD_STOP);
        m.sparks->SendCmd(FXCMD_PLAY);
        ++m.counts.bursts;
    }
    if (m.sparks->Update(kFXModsDt) == 1)
        return;   // burnt out until the next burst
    m.sparks->Draw();
    // Streaks are drawn only with the modifier's shader.
    for (int i = 0; i < m.sparks->m_nMods; ++i)
        if (m.sparks->m_pMods[i] && m.sparks->m_pMods[i]->m_nClassID == CLASSID_CMODSPARK &&
            static_cast<const cModSpark*>(m.sparks->m_pMods[i])->m_nShader >= 0)
            m.counts.streaks += m.sparks->m_nParticles;
}

void DemoFXModsVehicle(int frame)
{
    tDemoFXMods& m = g_fxMods;
    int atStart = 0;
    const tVect3 vehicle = DemoFXModelsVehicle(frame, &atStart);
    if (vehicle == tVect3(0, 0, 0))
        return;
    // The rear wheels, 16 units behind the vehicle (it faces +z) on the floor.
    for (int k = 0; k < 2; ++k)
        if (cFXTrail* wheel = m.wheels[k])
        {
            wheel->m_vPos = vehicle + tVect3(k ? 10.0f : -10.0f, -3.0f, -16.0f);
            wheel->m_vRot = tVect3(0, 0, 0);   // the cross-section (local x) across the course
            wheel->Update(kFXModsDt);
            wheel->Draw();
            if (wheel->m_Ribbon.m_nShader >= 0 && wheel->m_Ribbon.m_nPoints > m.counts.wheelPoints)
                m.counts.wheelPoints = wheel->m_Ribbon.m_nPoints;
        }
    if (frame % kFXModsCourseFrames == kFXModsCourseFrames / 2)
    {
        DemoFXModsDrop(m.cap);
        m.cap = DemoFXPlaceAs<cFXG>("demo_mod_cap", CLASSID_CFXG, vehicle + tVect3(0, 8, 0), kFXModsUp);
        m.counts.caps += m.cap != nullptr;
    }
    if (!m.cap)
        return;
    if (m.cap->Update(kFXModsDt))
    {
        DemoFXModsDrop(m.cap);
        return;
    }
    m.cap->Draw();
    for (int i = 0; i < m.cap->m_nMods; ++i)
        if (m.cap->m_pMods[i] && m.cap->m_pMods[i]->m_nClassID == CLASSID_CMODTRAIL)
        {
            const cFXTrailRibbon& ribbon = static_cast<const cModTrail*>(m.cap->m_pMods[i])->m_Ribbon;
            if (ribbon.m_nShader >= 0 && ribbon.m_nPoints > m.counts.capPoints)
                m.counts.capPoints = ribbon.m_nPoints;
        }
}

void DemoFXModsSmoke()
{
    tDemoFXMods& m = g_fxMods;
    for (int k = 0; k < 2; ++k)
        if (cFXPS* smoke = m.smoke[k])
        {
            smoke->Update(kFXModsDt);
            smoke->Draw();
            (k ? m.counts.smokeAll : m.counts.smokeLod) += DemoFXModsNewborn(smoke);
        }
    if (m.smoke[0])
    {
        m.counts.cameraSum += VectLen(m.smoke[0]->m_vPos - render->GetCameraPos());
        ++m.counts.cameraN;
    }
}

void DemoFXModsLook(int view)
{
    g_fxModsLook = view;
    cDebugSystem::SendToLog(CH_APP, "demo: effect modifiers view %d\n", view);
}

// The hull's frame as effect angles: x across, y up, z forward.
tVect3 DemoFXModsCarAngles(const cPhysVehicle& car)
{
    const tVect3 x = car.HullAxis(0), y = car.HullAxis(1), z = car.HullAxis(2);
    return BoneRotToAngles(m3x3(x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z));
}

// Ribbons at the rear wheels' contact points; a pool of oil once the
// vehicle has stood still for 45 frames (one per stop), grown, faded and
// dropped when its run ends.
void DemoFXModsCar()
{
    tDemoFXModsCar& k = g_fxMods.car;
    tDemoFXModsCounts& c = g_fxMods.counts;
    cPhysVehicle* car = DemoVehicleCar();
    if (!car || !car->physObj || car->GetNumWheels() < 4)
        return;
    const tVect3 hull = car->physObj->position;
    const tVect3 up = car->HullAxis(1);
    k.seen = 1;
    // Behind the vehicle and above it, looking down at its rear.
    k.view[0] = hull + up * 3.0f - car->HullAxis(2) * 6.0f + car->HullAxis(0) * 2.0f;
    k.view[1] = hull - car->HullAxis(2) * 1.0f;
    for (int w = 0; w < 2; ++w)
    {
        if (!k.tyres[w])
            k.tyres[w] = DemoFXPlaceAs<cFXTrail>("demo_mod_tyre", CLASSID_CFXTRAIL, hull, tVect3(0, 0, 0));
        cFXTrail* tyre = k.tyres[w];
        cPhysWheel* wheel = car->GetWheel(2 + w);   // 2 and 3 ride at the rear
        if (!tyre || !wheel)
            continue;
        const m4x4 tm = car->GetWheelTM(unsigned(2 + w));
        // A wheel on the ground sits 0.1 lower than its radius: just above the contact.
        tyre->m_vPos = tVect3(tm.m[3][0], tm.m[3][1], tm.m[3][2]) - up * (wheel->GetRadius() - 0.13f);
        tyre->m_vRot = DemoFXModsCarAngles(*car);
        tyre->Update(kFXModsDt);
        tyre->Draw();
        if (tyre->m_Ribbon.m_nShader >= 0 && tyre->m_Ribbon.m_nPoints > c.tyrePoints)
            c.tyrePoints = tyre->m_Ribbon.m_nPoints;
    }

    k.still = VectLen(hull - k.last) < 0.002f ? k.still + 1 : 0;
    k.last = hull;
    if (k.still == 45 && (!k.oil || VectLen(hull - k.oilAt) > 1.0f))
    {
        DemoFXModsDrop(k.oil);
        k.oil = DemoFXPlaceAs<cFXPool>("demo_mod_oil", CLASSID_CFXPOOL, hull, tVect3(0, 0, 0));
        if (k.oil)
        {
            k.oil->SendCmd(FXCMD_PLAY);
            k.oilAt = hull;
            ++c.pools;
        }
    }
    if (!k.oil)
        return;
    if (k.oil->Update(kFXModsDt) == 1)
    {
        DemoFXModsDrop(k.oil);
        return;
    }
    k.oil->Draw();
    const cFXPool& oil = *k.oil;
    if (oil.m_nShader >= 0 && oil.m_nPieces > c.poolPieces)
        c.poolPieces = oil.m_nPieces;
    if (oil.m_fSize > c.poolSize)
    {
        c.poolSize = oil.m_fSize;
        c.poolFinal = oil.m_fFinalSize;
    }
    if (oil.m_nPieces > 0 && oil.m_fSize >= oil.m_fFinalSize * 0.999f)
    {
        const int alpha = int(oil.m_pVertices[oil.m_pPieces[0].first].color >> 24);
        if (alpha < c.poolAlpha)
            c.poolAlpha = alpha;
    }
}

}   // namespace

void DemoFXModsInit()
{
    GUARD_BEGIN("DemoFXModsInit");
    if (!console)
        return;
    console->AddStaticFunc("demo_fxmods", ConsoleStaticFunc(DemoFXModsReport), -1);
    console->AddStaticFunc("demo_fxmods_look", ConsoleStaticFunc(DemoFXModsLook), CVAR_INT, -1);
    GUARD_END;
}

void DemoFXModsCamera(cRenderCamera& camera)
{
    GUARD_BEGIN("DemoFXModsCamera");
    if (g_fxModsLook == 4 && g_fxMods.car.seen)
    {
        const tVect3 dir = Unit(g_fxMods.car.view[1] - g_fxMods.car.view[0]);
        const tVect3 side = Unit(Cross(tVect3(0, 1, 0), dir));
        camera.SetProjection(80.0f, 0.75f, 1.0f, 0.5f, 4000.0f);
        camera.SetRotation(dir, Cross(dir, side));
        camera.SetPosition(g_fxMods.car.view[0]);
        return;
    }
    if (g_fxModsLook < 1 || g_fxModsLook > 3 || !g_bsp)
        return;
    // From where, toward what: in cells of the generated level.
    static const float kViews[3][6] = {
        {1.6f, 2.4f, 1.5f, 3.3f, 1.3f, 3.3f},
        {3.6f, 2.4f, 1.2f, 2.0f, 1.0f, 2.8f},
        {2.5f, 2.0f, 5.4f, 2.5f, 1.8f, 8.2f},
    };
    const float* v = kViews[g_fxModsLook - 1];
    const float c = WorldGenCellSize();
    const tVect3 at(v[0] * c, v[1] * c, v[2] * c), to(v[3] * c, v[4] * c, v[5] * c);
    const tVect3 dir = Unit(to - at);
    const tVect3 side = Unit(Cross(tVect3(0, 1, 0), dir));
    camera.SetProjection(80.0f, 0.75f, 1.0f, 0.5f, 4000.0f);
    camera.SetRotation(dir, Cross(dir, side));
    camera.SetPosition(at);
    GUARD_END;
}

void DemoFXModsFrame(int frame)
{
    GUARD_BEGIN("DemoFXModsFrame");
    if (!fxManager || !render || !shaderManager || !g_bsp)
        return;
    if (!g_fxMods.ready)
        DemoFXModsStart();
    DemoFXModsSparks(frame);
    if (g_fxMods.emitter)
    {
        g_fxMods.emitter->Update(kFXModsDt);
        DemoFXModsCountFountain();
        g_fxMods.emitter->Draw();
        DemoFXModsDrawShapes();
    }
    DemoFXModsVehicle(frame);
    DemoFXModsCar();
    DemoFXModsSmoke();
    GUARD_END;
}

void DemoFXModsDone()
{
    GUARD_BEGIN("DemoFXModsDone");
    tDemoFXMods& m = g_fxMods;
    if (m.ready)
        DemoFXModsReport();
    DemoFXModsDrop(m.sparks);
    DemoFXModsDrop(m.cap);
    for (cFXTrail*& wheel : m.wheels)
        DemoFXModsDrop(wheel);
    for (cFXPS*& smoke : m.smoke)
        DemoFXModsDrop(smoke);
    for (cFXTrail*& tyre : m.car.tyres)
        DemoFXModsDrop(tyre);
    DemoFXModsDrop(m.car.oil);
    // After the renderer went: the skin stays with the model manager, which
    // frees it at its close (as the crate's does).
    if (m.emitter && modelManager)
    {
        cModel* model = m.emitter;
        modelManager->RemoveModel(model, 0);
    }
    m = tDemoFXMods();
    GUARD_END;
}
