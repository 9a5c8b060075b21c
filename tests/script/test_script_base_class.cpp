// cBaseClass: identity in scripts (handle and view), copies, and the latent waits.
#include <vector>

#include "core/memory.h"
#include "test_script_classes.h"
#include "test_script_support.h"

using ScriptBaseClass = cScriptTest;

// Follows one object from creation to DestroyClass through its two script identities: the handle,
// which the table resolves to the object, and the view, an arena block that starts with that same
// handle.
TEST_F(ScriptBaseClass, AnObjectHoldsAHandleAndAViewUntilItIsDestroyed)
{
    cTestBase* object = snew<cTestBase>();
    // The object and class ids start at -1, while the module, the latent flag and the latent kind
    // start at 0.
    EXPECT_EQ(object->GetObjID(), -1);
    EXPECT_EQ(object->GetClassID(), -1);
    EXPECT_EQ(object->GetModule(), 0);
    EXPECT_EQ(object->IsLatent(), 0);
    EXPECT_EQ(object->GetLatentKind(), 0);
    EXPECT_EQ(object->GetTarget(), nullptr);

    // Both words are saved here because the checks after DestroyClass must ask the space about
    // them without touching the object.
    const uint32_t handle = object->GetHandle(), view = object->GetViewAddr();
    EXPECT_EQ(ScriptWordKind(handle), SCRIPT_WORD_HANDLE);
    EXPECT_EQ(Space().Handles().Lookup(handle), object);
    EXPECT_EQ(Space().Handles().Entry(handle)->view, view);
    // The size covers the whole view of cTestBase, handle word included, so a field added to that
    // view changes this number.
    EXPECT_EQ(Space().ViewSize(view), 48u);
    EXPECT_EQ(Space().Read32(view), handle);         // word 0: its own handle
    EXPECT_EQ(Space().Read<float>(view + 4), 0.0f);  // m_lifeTime

    // 0.25, 0.5 and their sum 0.75 are exact in binary, so the float can be compared for equality.
    object->CoreUpdate(0.25f);
    object->CoreUpdate(0.5f);
    EXPECT_EQ(Space().Read<float>(view + 4), 0.75f);
    Space().Write<float>(view + 4, 2.0f);            // scripts may write it
    // The C++ side sees what the script address was given, so the view is the storage of
    // m_lifeTime and not a snapshot that needs syncing.
    EXPECT_EQ(object->View()->m_lifeTime.Get(), 2.0f);

    object->DestroyClass();
    EXPECT_EQ(Space().Handles().Lookup(handle), nullptr);   // the generation moved on
    EXPECT_EQ(Space().ViewSize(view), 0u);
}

// Values travel with a copy but identity does not, whether the copy is constructed or assigned.
TEST_F(ScriptBaseClass, ACopyGetsItsOwnHandleAndViewWithTheSameValues)
{
    cTestDerived target;
    cTestDerived original;
    original.View()->m_lifeTime = 3.0f;
    original.DerivedView()->m_nLevel = 4;
    original.SetObjID(8);
    original.SetModule(2);
    original.SetTarget(&target);
    original.Pause(1.0f);

    // The wait is copied too: the original was paused, so the copy starts out latent, and its
    // target link points at the same object.
    cTestDerived copy(original);
    EXPECT_NE(copy.GetHandle(), original.GetHandle());
    EXPECT_NE(copy.GetViewAddr(), original.GetViewAddr());
    EXPECT_EQ(Space().Read32(copy.GetViewAddr()), copy.GetHandle());
    EXPECT_EQ(copy.View()->m_lifeTime.Get(), 3.0f);
    EXPECT_EQ(copy.Level(), 4);
    EXPECT_EQ(copy.GetObjID(), 8);
    EXPECT_EQ(copy.GetModule(), 2);
    EXPECT_EQ(copy.GetTarget(), &target);
    EXPECT_EQ(copy.IsLatent(), 1);
    EXPECT_EQ(Space().Handles().Lookup(copy.GetHandle()), &copy);

    // This object has a handle before the assignment and must keep it. Word 0 of the view is that
    // handle, so copying the view whole from the original would leave the object's own view naming
    // the wrong object.
    cTestDerived assigned;
    const uint32_t handle = assigned.GetHandle();
    assigned = original;
    EXPECT_EQ(assigned.GetHandle(), handle);
    EXPECT_EQ(Space().Read32(assigned.GetViewAddr()), handle);
    EXPECT_EQ(assigned.Level(), 4);
    EXPECT_EQ(assigned.GetObjID(), 8);
}

// The latent waits, as a table of steps: an operation, then what the wait
// reports.
TEST_F(ScriptBaseClass, LatentWaits)
{
    enum eOp
    {
        PAUSE,        // Pause(arg)
        PAUSE_FIX,    // PauseFix(arg)
        WAIT,         // WaitForTarget(arg)
        STEP,         // CoreUpdate(arg)
        CARE,         // LatentCare() must give expect
        KILL,         // LatentKill()
        UNSET,        // UnSetLatent(arg)
        LIFE,         // m_lifeTime = arg
    };
    struct tStep
    {
        eOp op;
        // One float serves every operation. PauseFix, WaitForTarget and UnSetLatent get it cast to
        // an integer type, so their rows use whole numbers.
        float arg;
        int expect;   // CARE: its result; every step: the latent flag after it (-1: not checked)
        int flag;
    };
    struct tCase
    {
        const char* what;
        std::vector<tStep> steps;
    };
    // PauseFix counts in milliseconds: 1500 from a life time of 2.0 gives an end at 3.5, so the
    // cares at 2.0, 2.5 and 3.0 give 0 and the one at 3.5 gives 1. After a wait has run out, a
    // second care still gives 1, as the Pause(0) row shows, while an object that has not waited
    // gives 0.
    const tCase cases[] = {
        {"Pause(0) ends at the first care", {{PAUSE, 0, -1, 1}, {CARE, 0, 1, 0}, {CARE, 0, 1, 0}}},
        {"Pause(-1) never ends; only LatentKill does",
         {{PAUSE, -1, -1, 1}, {STEP, 1000, -1, 1}, {CARE, 0, 0, 1}, {STEP, 1e30f, -1, 1}, {CARE, 0, 0, 1},
          {KILL, 0, -1, 0}}},
        {"PauseFix(1500) from 2.0 ends at 3.5, equality included",
         {{LIFE, 2.0f, -1, 0}, {PAUSE_FIX, 1500, -1, 1}, {CARE, 0, 0, 1}, {STEP, 0.5f, -1, 1}, {CARE, 0, 0, 1},
          {STEP, 0.5f, -1, 1}, {CARE, 0, 0, 1}, {STEP, 0.5f, -1, 1}, {CARE, 0, 1, 0}}},
        {"UnSetLatent(2) leaves a timed wait, UnSetLatent(1) ends it",
         {{PAUSE, 5, -1, 1}, {UNSET, 2, -1, 1}, {CARE, 0, 0, 1}, {UNSET, 1, -1, 0}}},
        {"LatentKill without a wait does nothing", {{KILL, 0, -1, 0}, {CARE, 0, 0, 0}}},
        {"WaitForTarget outside the list still waits; no target ends it at once",
         {{WAIT, 12345, -1, 1}, {CARE, 0, 1, 0}}},
        {"A wait replaces the wait before it",
         {{PAUSE, -1, -1, 1}, {PAUSE, 0, -1, 1}, {CARE, 0, 1, 0}}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new object per case, because the life time, the latent flag and the kind of wait all
        // carry over from step to step.
        cTestBase object;
        int n = 0;
        for (const tStep& s : c.steps)
        {
            SCOPED_TRACE("step " + std::to_string(n++));
            switch (s.op)
            {
            case PAUSE: object.Pause(s.arg); break;
            case PAUSE_FIX: object.PauseFix(static_cast<int>(s.arg)); break;
            case WAIT: object.WaitForTarget(static_cast<int>(s.arg)); break;
            case STEP: object.CoreUpdate(s.arg); break;
            case CARE: EXPECT_EQ(object.LatentCare(), s.expect); break;
            case KILL: object.LatentKill(); break;
            case UNSET: object.UnSetLatent(static_cast<char>(s.arg)); break;
            case LIFE: object.View()->m_lifeTime = s.arg; break;
            }
            // Checked after every operation, since a step moves the clock but leaves the flag set;
            // it is the care, or a kill, that clears it.
            EXPECT_EQ(object.IsLatent(), s.flag);
        }
    }
    cTestBase waiting;
    waiting.WaitForTarget(-1);
    EXPECT_EQ(waiting.GetLatentKind(), SCR_LATENT_TARGET);
}

// The watcher depends on the target's latent state, so the test ends the target's wait in one part
// and destroys the target in the next.
TEST_F(ScriptBaseClass, ATargetWaitLastsWhileTheTargetWaitsAndEndsWhenItIsGone)
{
    cTestBase watcher;
    cTestBase* target = snew<cTestBase>();
    target->Pause(1.0f);
    watcher.SetTarget(target);
    watcher.WaitForTarget(3);   // no class manager: the target stays as set
    EXPECT_EQ(watcher.GetTarget(), target);
    EXPECT_EQ(watcher.LatentCare(), 0);

    // Its own wait over, the target no longer holds the watcher.
    target->CoreUpdate(1.0f);
    // CoreUpdate has only advanced the target's clock. The target's flag clears in its own
    // LatentCare, so that call has to come before the watcher is asked.
    EXPECT_EQ(target->LatentCare(), 1);
    EXPECT_EQ(watcher.LatentCare(), 1);
    EXPECT_EQ(watcher.IsLatent(), 0);

    // A destroyed target ends the wait: the link resolves to nothing.
    target->Pause(-1);
    // The target now pauses without end, so nothing but its destruction can release the watcher.
    watcher.WaitForTarget(3);
    EXPECT_EQ(watcher.LatentCare(), 0);
    sdelete(target);
    EXPECT_EQ(watcher.GetTarget(), nullptr);
    EXPECT_EQ(watcher.LatentCare(), 1);

    // A new object in the freed slot is not the old target.
    cTestBase* other = snew<cTestBase>();
    // The new object waits without end on purpose: if the watcher's link resolved to it, the care
    // below would give 0 instead of 1.
    other->Pause(-1);
    EXPECT_EQ(watcher.GetTarget(), nullptr);
    // Arms a target wait again with the link as it stands, which resolves to nothing, so the first
    // care ends it.
    watcher.SetLatent(SCR_LATENT_TARGET);
    EXPECT_EQ(watcher.LatentCare(), 1);
    sdelete(other);
}
