// unity build: alone, its file-local stack size shares its name with the
// collision-geometry scene's.
#include "demo_phys_player.h"

#include "demo_phys_crates.h"

#include <vector>

#include "app/console.h"
#include "app/input.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "physics/phys_bridge.h"
#include "physics/phys_constraint.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"

namespace {

// Runs a scene of its own in one physics manager: a column of boxes, a player moved by keys or
// console bits, and a hinged door, all of which can be saved and reloaded. Each update handles the
// save and load keys first, then commands the player, then steps the manager with the shared
// bridge hidden. Objects are found by slot number, so the order in which init adds them matters. A
// reload replaces the manager and its objects, so pointers to them must be fetched again
// afterwards.
constexpr int kStack = 10;
// Half a side: the boxes are 0.5 units wide, and neighbouring centres in the column are 2 * kHalf
// apart plus a small gap.
constexpr float kHalf = 0.25f;
// Slots: the stack first, then the player and the door (reached through
// its hinge, joint 0).
constexpr int kPlayerSlot = kStack;
// Ten boxes, the player and the door panel take 12 of the 14 slots. Loops over kSlots therefore
// meet empty ones and must accept null.
constexpr int kSlots = kStack + 4;
constexpr int kJoints = 2;

// Keyboard scan codes of the scene's keys.
constexpr int kKeyI = 23, kKeyJ = 36, kKeyK = 37, kKeyL = 38, kKeyC = 46, kKeyF5 = 63, kKeyF9 = 67;

// Bits to be added together: 17 on the console is forward (1) plus run (16).
enum : int
{
    HOLD_FORWARD = 1,
    HOLD_BACK = 2,
    HOLD_LEFT = 4,
    HOLD_RIGHT = 8,
    HOLD_RUN = 16,
    HOLD_JUMP = 32,
    HOLD_CROUCH = 64,
};

cPhysManager* g_pMan = nullptr;
// Managers replaced by a reload, emptied: deleting one would take the
// shared bridge (and the chain scene's world) with it, so they go last.
std::vector<cPhysManager*> g_retired;
// Empty until the first successful save, which is how LoadScene knows there is nothing to load.
std::vector<unsigned char> g_saved;   // the last saved block
// Set from the console and kept until the next demo_phys_hold; 0 lets go. It is merged with the
// real keys each frame.
int g_hold = 0;
// Key states of the previous frame, so that a key held down saves or loads once and not every
// frame.
int g_prevF5 = 0, g_prevF9 = 0;
int g_reloads = 0;
tVect3 g_start;

// Looked up on each call because a reload puts a different object in the slot.
cPhysicsObject* Player() { return g_pMan ? g_pMan->GetObjectA(kPlayerSlot) : nullptr; }

void Hold(int bits) { g_hold = bits; }

// Presses a key as the keyboard would (it stays down until released).
void PressKey(int code)
{
    if (input && code > 0 && code < KEY_CODE_COUNT)
        input->PutKey(code, KEY_PRESSED);
}

void SaveScene()
{
    GUARD_BEGIN("cDemo::SaveScene");
    if (!g_pMan)
        return;
    cByteStream s(8192, 0);
    if (!g_pMan->Save(&s))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: the physics manager could not be saved\n");
        return;
    }
    // The bytes are copied out because the stream ends with this function. A failed save has
    // returned by now, so the previous block survives it.
    g_saved.assign(s.GetBuf(), s.GetBuf() + s.GetSize());
    cDebugSystem::SendToLog(CH_APP, "demo: physics manager saved, %u bytes\n", unsigned(g_saved.size()));
    GUARD_END;
}

// The saved block of m, for comparing a reload with what was saved.
std::vector<unsigned char> BlockOf(cPhysManager* m)
{
    // A failed save gives an empty block. LoadScene refuses to run with an empty g_saved, so that
    // can't compare as identical.
    cByteStream s(8192, 0);
    if (!m->Save(&s))
        return {};
    return std::vector<unsigned char>(s.GetBuf(), s.GetBuf() + s.GetSize());
}

void LoadScene()
{
    GUARD_BEGIN("cDemo::LoadScene");
    if (!g_pMan || g_saved.empty())
    {
        cDebugSystem::SendToLog(CH_APP, "demo: no saved physics manager to load\n");
        return;
    }
    // Loaded beside the running manager, with the same capacities, so a block that does not load
    // leaves the current scene in place.
    cPhysManager* fresh = snew<cPhysManager>(kSlots, kJoints);
    // The stream works on a copy, which keeps g_saved unchanged for the comparison below. Declared
    // before the stream, the copy also outlives it.
    std::vector<unsigned char> copy = g_saved;
    cByteStream s(8192, 0);
    s.SetBuf(copy.data(), int(copy.size()), 0);
    if (!fresh->Load(&s))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: the saved physics manager did not load\n");
        fresh->Clean();
        g_retired.push_back(fresh);
        return;
    }
    // Must come before Clean: it finds the entities to detach by asking their objects which
    // manager they belong to, so those objects must still be there.
    DemoPhysUncarry(g_pMan);
    g_pMan->Clean();
    g_retired.push_back(g_pMan);
    g_pMan = fresh;
    // The loaded objects have no entities yet. Empty slots pass null, which DemoPhysCarry ignores.
    for (int i = 0; i < kSlots; i++)
        DemoPhysCarry(fresh->GetObjectA(i));
    ++g_reloads;
    // Checks the round trip by saving the loaded manager again and comparing the two blocks byte
    // for byte.
    const int same = BlockOf(fresh) == g_saved;
    cDebugSystem::SendToLog(CH_APP, "demo: physics manager reloaded: %d objects, %d joints, saved again %s\n",
                            fresh->nObjects, fresh->nJoints, same ? "identical" : "different");
    GUARD_END;
}

// Gives 0 when there is no input object. The code is used as an index unchecked, so callers pass
// known key constants.
int KeyDown(int code) { return input && input->m_nKeyState[code] ? 1 : 0; }

int HeldBits()
{
    // Console bits and keys add up: with demo_phys_hold 1 and shift held the result is 17, a run
    // forward.
    int bits = g_hold;
    bits |= KeyDown(kKeyI) ? HOLD_FORWARD : 0;
    bits |= KeyDown(kKeyK) ? HOLD_BACK : 0;
    bits |= KeyDown(kKeyJ) ? HOLD_LEFT : 0;
    bits |= KeyDown(kKeyL) ? HOLD_RIGHT : 0;
    bits |= KeyDown(IK_LSHIFT) || KeyDown(IK_RSHIFT) ? HOLD_RUN : 0;
    bits |= KeyDown(IK_SPACE) ? HOLD_JUMP : 0;
    bits |= KeyDown(kKeyC) ? HOLD_CROUCH : 0;
    return bits;
}

// Walks or runs the player by the held bits; it faces +z (the commands
// take the facing and move along, against or across it).
void Command(cPhysicsObject* p, int bits)
{
    // Forward wins over back and left over right, but one of each pair can act in the same frame:
    // bits 21 (16 + 4 + 1) run forward and strafe left.
    const bool run = (bits & HOLD_RUN) != 0;
    const tVect3 facing(0.0f, 0.0f, 1.0f);
    if (bits & HOLD_FORWARD)
        run ? p->RunForward(facing) : p->WalkForward(facing);
    else if (bits & HOLD_BACK)
        run ? p->RunBackward(facing) : p->WalkBackward(facing);
    if (bits & HOLD_LEFT)
        run ? p->RunStrafeLeft(facing) : p->WalkStrafeLeft(facing);
    else if (bits & HOLD_RIGHT)
        run ? p->RunStrafeRight(facing) : p->WalkStrafeRight(facing);
    if (bits & HOLD_JUMP)
        p->Jump(tVect3(0.0f, 1.0f, 0.0f));
    if (bits & HOLD_CROUCH)
        p->Crouch();
    else
        p->StandUp();
}

} // namespace

void DemoPhysPlayerInit()
{
    GUARD_BEGIN("cDemo::DemoPhysPlayerInit");
    g_pMan = snew<cPhysManager>(kSlots, kJoints);
    for (int k = 0; k < kStack; k++)
    {
        cPhysicsObject* b = snew<cPhysicsObject>(5.0f, kHalf, kHalf, kHalf, 0);
        // Centres start a little more than a box apart: box 3 is at 0.25 + 1.5 + 0.03 = 1.78 above
        // the floor. The extra centimetre per level keeps the boxes from overlapping at the start.
        b->SetPosition(DemoPhysOrigin() + tVect3(-4.0f, kHalf + 2.0f * kHalf * float(k) + 0.01f * float(k), 3.0f));
        b->TestAllColisions();
        DemoPhysCarry(b);
        g_pMan->AddObject(b, kHalf, kHalf, kHalf);
    }
    cPhysicsObject* player = snew<cPhysicsObject>(80.0f, 1);
    player->MakePlayer(1);
    // The height 0.9 equals the half height given to AddObject below, so the player starts with
    // its feet on the floor. The point is kept for the distance reported at the end.
    g_start = DemoPhysOrigin() + tVect3(0.5f, 0.9f, 3.0f);
    player->SetPosition(g_start);
    player->TestAllColisions();
    DemoPhysCarry(player);
    g_pMan->AddObject(player, 0.4f, 0.9f, 0.4f);
    // A door panel 1 m wide hinged to the world along its left edge.
    cPhysicsObject* panel = snew<cPhysicsObject>(20.0f, 0.5f, 1.0f, 0.05f, 0);
    // With a half width of 0.5 and its centre at x 0.5, the panel's left edge lies at x 0, where
    // the hinge is anchored. The half height is 1, so y 1.01 leaves a centimetre above the floor.
    panel->SetPosition(DemoPhysOrigin() + tVect3(0.5f, 1.01f, 6.0f));
    panel->Fly(1);
    DemoPhysCarry(panel);
    g_pMan->AddObject(panel, 0.5f, 1.0f, 0.05f);
    cJoint* hinge = snew<cJoint>(PHYS_JOINT_HINGE);
    hinge->SetBodies(nullptr, panel);
    auto* h = static_cast<cHinge*>(hinge->constraint);
    // The axis is vertical and the anchor sits at the panel's own height, so the door swings
    // sideways about its edge.
    h->Init(tVect3(0.0f, 1.0f, 0.0f), DemoPhysOrigin() + tVect3(0.0f, 1.01f, 6.0f));
    h->SetAngleConstraintRel(0.0f, 100.0f);
    g_pMan->AddJoint(hinge);
    if (console)
    {
        console->AddStaticFunc("demo_phys_hold", ConsoleStaticFunc(Hold), CVAR_INT, -1);
        console->AddStaticFunc("demo_phys_save", ConsoleStaticFunc(SaveScene), -1);
        console->AddStaticFunc("demo_phys_load", ConsoleStaticFunc(LoadScene), -1);
        console->AddStaticFunc("demo_phys_key", ConsoleStaticFunc(PressKey), CVAR_INT, -1);
    }
    cDebugSystem::SendToLog(CH_APP, "demo: physics manager scene: a stack of %d boxes, a walked player, a hinged door\n",
                            kStack);
    GUARD_END;
}

void DemoPhysPlayerUpdate(float dt)
{
    GUARD_BEGIN("cDemo::DemoPhysPlayerUpdate");
    if (!g_pMan)
        return;
    // A key pressed through demo_phys_key stays down, so it counts as one press here until it is
    // released.
    const int f5 = KeyDown(kKeyF5), f9 = KeyDown(kKeyF9);
    if (f5 && !g_prevF5)
        SaveScene();
    // Comes after the save, so pressing both keys in one frame loads the block just written.
    if (f9 && !g_prevF9)
        LoadScene();
    g_prevF5 = f5;
    g_prevF9 = f9;
    // Fetched after a possible reload, so the commands reach the player of the current manager.
    if (cPhysicsObject* p = Player())
        if (const int bits = HeldBits())
            Command(p, bits);
    // The chain scene's manager already stepped the shared rigid-body world
    // this frame: this one steps only its own objects.
    struct tHideBridge
    {
        // This initialiser runs before the constructor's body clears the global, so the real
        // pointer is kept. The destructor puts it back when the function is left, by whatever
        // path.
        cPhysBridge* bridge = g_pPhysBridge;
        tHideBridge() { g_pPhysBridge = nullptr; }
        ~tHideBridge() { g_pPhysBridge = bridge; }
    } hidden;
    g_pMan->Update(dt);
    GUARD_END;
}

void DemoPhysPlayerFrame()
{
    GUARD_BEGIN("cDemo::DemoPhysPlayerFrame");
    for (int i = 0; g_pMan && i < kSlots; i++)
        if (cPhysicsObject* o = g_pMan->GetObjectA(i))
            o->Draw();
    GUARD_END;
}

void DemoPhysPlayerDone()
{
    GUARD_BEGIN("cDemo::DemoPhysPlayerDone");
    if (!g_pMan)
        return;
    // The figures are gathered first, while the manager still holds its objects.
    int asleep = 0;
    int levels = 0;
    float top = 0.0f;
    for (int k = 0; k < kStack; k++)
        if (cPhysicsObject* b = g_pMan->GetObjectA(k))
        {
            asleep += b->IsInActiveList() ? 0 : 1;
            // Box k is expected k levels above the ground, so an undisturbed column counts 10.
            levels += b->physObj->levelFromGround == k ? 1 : 0;
            const float y = b->physObj->position.y - DemoPhysOrigin().y;
            top = y > top ? y : top;
        }
    if (cPhysicsObject* p = Player())
    {
        // Reported from the scene's origin in the level.
        const tVect3 at = p->physObj->position - DemoPhysOrigin();
        const tVect3 start = g_start - DemoPhysOrigin();
        // The height is left out, so jumping adds nothing. This is the straight distance from the
        // start and not the path walked: ending 3 units along x and 4 along z away gives 5.
        cDebugSystem::SendToLog(CH_APP, "demo: the player walked %.3f m, to (%.3f, %.3f, %.3f)\n",
                                VectLen(tVect3(at.x - start.x, 0.0f, at.z - start.z)), at.x, at.y, at.z);
    }
    // Taken by index because a reload replaces the joint made in init. Without a joint the report
    // shows -1 degrees.
    cJoint* door = g_pMan->GetJoint(0);
    cDebugSystem::SendToLog(CH_APP, "demo: the stack has %d boxes at their level, the highest at y %.3f, %d asleep; the door at %.1f degrees; %d reloads\n",
                            levels, top, asleep, door ? static_cast<cHinge*>(door->constraint)->angle : -1.0f, g_reloads);
    // As in a reload, the entities let go of the objects before the manager that holds them is
    // deleted.
    DemoPhysUncarry(g_pMan);
    quietsdelete(g_pMan);
    for (cPhysManager* m : g_retired)
        quietsdelete(m);
    g_retired.clear();
    g_saved.clear();
    g_hold = g_prevF5 = g_prevF9 = g_reloads = 0;
    GUARD_END;
}
