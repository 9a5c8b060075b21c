// The demo's flight through its world (demo_world_view.h).
#include "demo_world_view.h"

#include <cmath>
#include <cstdlib>

#include "app/cmd_line.h"
#include "app/console.h"
#include "app/console_view.h"
#include "core/guard.h"
#include "render/render_camera.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace
{

const int kTourFrames = 600;
int g_nFlyOffset = 0;

// Way points of the generated "demo" map in cells (the rooms follow one
// another along z, y up): room A, past the water cell, the first doorway,
// room B, the second doorway, low over the sky room's yard (its terrain,
// grass and plants), up toward its sky and back.
const float kPath[][3] = {
    {3.8f, 2.2f, 1.6f}, {3.6f, 2.0f, 3.2f}, {2.4f, 1.7f, 4.2f}, {2.5f, 1.5f, 5.5f}, {2.8f, 2.0f, 7.5f},
    {3.4f, 1.6f, 9.3f}, {3.5f, 1.5f, 10.5f}, {3.2f, 1.7f, 12.0f}, {3.0f, 1.6f, 13.2f}, {3.0f, 1.6f, 14.6f},
    {1.4f, 3.0f, 12.8f}, {2.0f, 2.4f, 8.0f}, {2.2f, 2.4f, 3.0f},
};
// With -physics the tour first circles low round room A's physics scene,
// a few units above the floor and looking at it (its vehicle, crates and
// chain are a unit or so across, lost from the plain tour's height): from
// in front of it round its right side and behind it, then on to the first
// doorway and the plain tour.
const float kPhysicsPath[][3] = {
    {3.36f, 1.25f, 2.58f}, {3.19f, 1.09f, 3.03f}, {3.22f, 1.09f, 3.38f}, {3.06f, 1.11f, 3.75f}, {2.78f, 1.13f, 3.69f},
    {2.59f, 1.38f, 4.53f}, {2.5f, 1.5f, 5.5f}, {2.8f, 2.0f, 7.5f}, {3.4f, 1.6f, 9.3f}, {3.5f, 1.5f, 10.5f},
    {3.2f, 1.7f, 12.0f}, {3.0f, 1.6f, 13.2f}, {3.0f, 1.6f, 14.6f}, {1.4f, 3.0f, 12.8f}, {2.0f, 2.4f, 8.0f},
    {2.2f, 2.4f, 3.0f},
};
// What the circle looks at (cells), and the way point up to which it does
// (turning to the path's own direction by the next one).
const float kPhysicsFocus[3] = {2.98f, 1.02f, 3.38f};
const int kPhysicsFocusUntil = 4;
const float (*g_path)[3] = kPath;
int g_nPoints = int(sizeof(kPath) / sizeof(kPath[0]));
int g_nFocusUntil = -1;   // no focus

tVect3 Point(int i)
{
    const float c = WorldGenCellSize();
    const float* p = g_path[((i % g_nPoints) + g_nPoints) % g_nPoints];
    return tVect3(p[0] * c, p[1] * c, p[2] * c);
}

// Catmull-Rom through the way points, looping; t in way points.
tVect3 PathAt(float t)
{
    const int i = int(std::floor(t));
    const float f = t - float(i);
    const tVect3 p0 = Point(i - 1), p1 = Point(i), p2 = Point(i + 1), p3 = Point(i + 2);
    const float f2 = f * f, f3 = f2 * f;
    return (p1 * 2.0f + (p2 - p0) * f + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * f2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * f3) *
           0.5f;
}

// A direction of unit length (along +z for none).
tVect3 FlightDir(const tVect3& v)
{
    const float len = VectLen(v);
    return len > 0.0f ? v * (1.0f / len) : tVect3(0.0f, 0.0f, 1.0f);
}

// The word as C writes it: decimal, 0x hexadecimal or 0 octal.
void SetDrawFlags(const char* text)
{
    cBspTree::SetDrawFlags(unsigned(strtoul(text ? text : "0", nullptr, 0)));
    cDebugSystem::SendToLog(CH_APP, "demo: world draw flags 0x%08X\n", cBspTree::GetDrawFlags());
}

void ShowDrawFlags()
{
    cDebugSystem::SendToLog(CH_APP, "demo: world draw flags 0x%08X, drawmode %d\n", cBspTree::GetDrawFlags(),
                            cBspTree::drawmode);
}

void SetDrawMode(int mode)
{
    cBspTree::drawmode = mode;
    cDebugSystem::SendToLog(CH_APP, "demo: world drawmode %d\n", mode);
}

void Fly(int frame)
{
    g_nFlyOffset = frame;
    if (frame < 0)
        cDebugSystem::SendToLog(CH_APP, "demo: no flight; the test scene's camera and no world drawing\n");
    else
        cDebugSystem::SendToLog(CH_APP, "demo: the flight starts %d frames along its path\n", frame);
}

void CloseConsole()
{
    if (console && console->GetView())
        console->GetView()->Close();
}

}  // namespace

void DemoWorldViewInit()
{
    GUARD_BEGIN("cDemo::DemoWorldViewInit");
    if (command_line && command_line->Search("-physics", 0) >= 0)
    {
        g_path = kPhysicsPath;
        g_nPoints = int(sizeof(kPhysicsPath) / sizeof(kPhysicsPath[0]));
        g_nFocusUntil = kPhysicsFocusUntil;
    }
    if (!console)
        return;
    console->AddStaticFunc("bsp_drawflags", ConsoleStaticFunc(SetDrawFlags), CVAR_STRING, -1);
    console->AddStaticFunc("bsp_showflags", ConsoleStaticFunc(ShowDrawFlags), -1);
    console->AddStaticFunc("bsp_drawmode", ConsoleStaticFunc(SetDrawMode), CVAR_INT, -1);
    console->AddStaticFunc("demo_fly", ConsoleStaticFunc(Fly), CVAR_INT, -1);
    console->AddStaticFunc("demo_conclose", ConsoleStaticFunc(CloseConsole), -1);
    GUARD_END;
}

void DemoWorldViewCamera(int frame, cRenderCamera& camera)
{
    GUARD_BEGIN("cDemo::DemoWorldViewCamera");
    if (!g_bsp || g_nFlyOffset < 0)
        return;
    const float t = float((frame + g_nFlyOffset) % kTourFrames) * float(g_nPoints) / float(kTourFrames);
    const tVect3 at = PathAt(t);
    tVect3 dir = FlightDir(PathAt(t + 0.35f) - at);
    if (t < float(g_nFocusUntil + 1))
    {
        const float c = WorldGenCellSize();
        const tVect3 focus = FlightDir(tVect3(kPhysicsFocus[0], kPhysicsFocus[1], kPhysicsFocus[2]) * c - at);
        const float w = t < float(g_nFocusUntil) ? 1.0f : float(g_nFocusUntil + 1) - t;
        dir = FlightDir(focus * w + dir * (1.0f - w));
    }
    // Up is +y: x = up x dir, y the up of the view.
    const tVect3 worldUp(0.0f, 1.0f, 0.0f);
    tVect3 side = Cross(worldUp, dir);
    const float sideLen = VectLen(side);
    side = sideLen > 1e-4f ? side * (1.0f / sideLen) : tVect3(1.0f, 0.0f, 0.0f);
    camera.SetProjection(80.0f, 0.75f, 1.0f, 0.5f, 4000.0f);
    camera.SetRotation(dir, Cross(dir, side));
    camera.SetPosition(at);
    GUARD_END;
}

void DemoWorldViewDraw()
{
    GUARD_BEGIN("cDemo::DemoWorldViewDraw");
    if (g_bsp && g_nFlyOffset >= 0)
        g_bsp->Draw();
    GUARD_END;
}
