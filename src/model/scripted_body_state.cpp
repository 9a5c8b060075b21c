// The scripted body state machine: an owner forwarding to a script object.
#include "model/scripted_body_state.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "model/game_stream.h"
#include "model/model_part.h"
#include "platform/crt.h"
#include "script/class_manager.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/state.h"

// Runs a model part's body state machine in script. The same C++ class fills two roles: an owner
// that holds an object index and a handle to the script's "Evaluate", and the script object behind
// that index, which is waited on and receives the exported natives. The owner's updates, state
// changes and state queries go through the class manager by index, while Evaluate first copies the
// current command into the script object. An index of -1 means there is no script object, and the
// forwarding calls then do nothing or return 0 or an empty string. The model part has to be set
// before Create or GameLoad, because both hand it on to the script object.
SCR_REGISTER(cScriptedBodyStateMachine, cBodyStateMachine, tBaseClassView);
cModelReplicator cScriptedBodyStateMachine::m_replModel("ScriptedBodyStateMachine",
                                                        cScriptedBodyStateMachine::CreateModel,
                                                        &cBodyStateMachine::m_replModel);

// Returns a machine that already has its script object, or null. When the script class cannot be
// created, the half-made machine is destroyed here, so the caller has nothing to clean up.
cBodyStateMachine* CreateScriptedBodyStateMachine(cModelPart* part, const char* className)
{
    GUARD_BEGIN("CreateScriptedBodyStateMachine");
    cScriptedBodyStateMachine* machine = static_cast<cScriptedBodyStateMachine*>(
        CreateInstance<cBodyStateMachine>(cScriptedBodyStateMachine::m_replModel));
    if (!machine)
        return nullptr;
    machine->SetModelPart(part);
    if (machine->Create(className))
        return machine;
    machine->Destroy();
    return nullptr;
    GUARD_END;
}

// ---- construction ------------------------------------------------------------------------------

void* cScriptedBodyStateMachine::CreateModel()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::CreateModel");
    cScriptedBodyStateMachine* machine = static_cast<cScriptedBodyStateMachine*>(Create());
    // A void pointer loses its type, so it is taken from the tModelRoot base; code that turns it
    // back must cast to tModelRoot first, or the address may be wrong if that base does not sit at
    // the start of the object.
    return static_cast<void*>(static_cast<tModelRoot*>(machine));
    GUARD_END;
}

// The index starts at -1 and not 0, because 0 is a valid object index for GetObjectA.
cScriptedBodyStateMachine::cScriptedBodyStateMachine()
    : m_scrObjIdx(-1), m_pEvaluateFnc(nullptr), m_fWaitAnimStatus(0.0f)
{
}

// The owner takes its script object with it: the function handle goes first, then the object is
// removed from the manager. An instance whose index is still -1 removes nothing.
cScriptedBodyStateMachine::~cScriptedBodyStateMachine()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::~cScriptedBodyStateMachine");
    if (m_pEvaluateFnc)
        m_pEvaluateFnc->Destroy();
    m_pEvaluateFnc = nullptr;
    if (m_scrObjIdx != -1 && g_pClassManager)
        g_pClassManager->RemoveObject(m_scrObjIdx);
    m_scrObjIdx = -1;
    GUARD_END;
}

void cScriptedBodyStateMachine::DestroyClass()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::DestroyClass");
    sdelete(this);
    GUARD_END;
}

// The machine deletes itself, so neither the caller nor a derived method may touch a member
// afterwards.
void cScriptedBodyStateMachine::Destroy()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cScriptedBodyStateMachine::GetReplicator() const
{
    return m_replModel;
}

// Looks the script object up afresh on each call instead of keeping a pointer. Gives null for a
// negative index, a missing manager, an index past the object count, an empty record, or an object
// of another kind; the kind test is what makes the downcast at the end valid.
cScriptedBodyStateMachine* cScriptedBodyStateMachine::GetObjectA()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::GetObjectA");
    if (m_scrObjIdx < 0 || !g_pClassManager || m_scrObjIdx >= g_pClassManager->GetObjectCount())
        return nullptr;
    cObjRecord* record = g_pClassManager->GetObjectA(m_scrObjIdx);
    cBaseClass* object = record ? record->ResolveObject() : nullptr;
    if (!object || !ScrIsKindOf(object, &m_replicator))
        return nullptr;
    return static_cast<cScriptedBodyStateMachine*>(object);
    GUARD_END;
}

int cScriptedBodyStateMachine::Create(const char* className)
{
    GUARD_BEGIN("cScriptedBodyStateMachine::Create");
    // A missing manager is treated like a failed creation: both give -1, which is logged and
    // returned as 0.
    m_scrObjIdx = g_pClassManager ? g_pClassManager->CreateInstance(className, 1, nullptr) : -1;
    if (m_scrObjIdx == -1)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Could not create scripted body state machine with class %s\n",
                                className ? className : "");
        return 0;
    }
    m_pEvaluateFnc = g_pClassManager->GetFunctionHandle(m_scrObjIdx, "Evaluate");
    // The script object checks animation waits against its own model part pointer, so it needs the
    // same part as the owner.
    if (cScriptedBodyStateMachine* object = GetObjectA())
        object->SetModelPart(m_pModelPart);
    return 1;
    GUARD_END;
}

// ---- export --------------------------------------------------------------------------------------

namespace {

// The ScrExport loop turns each row into a script constant. The array size must match the rows: a
// larger number would leave entries with a null name that the loop still exports, a smaller one
// does not compile.
const struct
{
    const char* name;
    uint32_t value;
} g_bodyCommands[20] = {
    {"BODYCMD_RUNTOGGLE", BODYCMD_RUNTOGGLE},     {"BODYCMD_CROUCHTOGGLE", BODYCMD_CROUCHTOGGLE},
    {"BODYCMD_SPRINTTOGGLE", BODYCMD_SPRINTTOGGLE}, {"BODYCMD_FORWARD", BODYCMD_FORWARD},
    {"BODYCMD_BACKWARD", BODYCMD_BACKWARD},       {"BODYCMD_STRAFELEFT", BODYCMD_STRAFELEFT},
    {"BODYCMD_STRAFERIGHT", BODYCMD_STRAFERIGHT}, {"BODYCMD_JUMP", BODYCMD_JUMP},
    {"BODYCMD_FIRE", BODYCMD_FIRE},               {"BODYCMD_SECFIRE", BODYCMD_SECFIRE},
    {"BODYCMD_RELOAD", BODYCMD_RELOAD},           {"BODYCMD_ONGROUND", BODYCMD_ONGROUND},
    {"BODYCMD_ONLADDER", BODYCMD_ONLADDER},       {"BODYCMD_INWATER", BODYCMD_INWATER},
    {"BODYCMD_ASCENDING", BODYCMD_ASCENDING},     {"BODYCMD_HARDFALL", BODYCMD_HARDFALL},
    {"BODYCMD_DEAD", BODYCMD_DEAD},               {"BODYCMD_HURT", BODYCMD_HURT},
    {"BODYCMD_NEEDSRELOAD", BODYCMD_NEEDSRELOAD}, {"BODYCMD_CANRELOAD", BODYCMD_CANRELOAD},
};

// Type codes as plain ints, the same type as the -1 that closes the lists in the ExportFnc calls.
const int kInt = static_cast<int>(SCR_TYPE_INT);
const int kBool = static_cast<int>(SCR_TYPE_BOOL);
const int kFloat = static_cast<int>(SCR_TYPE_FLOAT);
const int kString = static_cast<int>(SCR_TYPE_STRING);
const int kVoid = static_cast<int>(SCR_TYPE_VOID);

}   // namespace

cExportInf* cScriptedBodyStateMachine::ScrExport()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::ScrExport");
    typedef cScriptedBodyStateMachine M;
    cExportInf* table = cExportInf::GetExportInf();
    // If an export throws while the table is being filled, the table is destroyed and the
    // exception passed on.
    try
    {
        table->m_nObjSize = static_cast<int>(sizeof(tBaseClassView));
        table->SetBaseName("cBodyStateMachine");
        const auto fn = [table](const tScrNative* native, cExportKey* key) { s_ExportFunction(table, native, key); };
        // Each key gives the return type, -1, the argument types, -1. SetAnimOnPart, for example,
        // returns a bool and takes an int and a string. The number after the name is 1 just for
        // WaitForAnim and WaitForAnimFix, the two calls that start a wait.
        fn(SCR_FN(&M::ScrTestBodyCmd), cExportKey::ExportFnc("TestBodyCmd", 0, kBool, -1, kInt, -1));
        fn(SCR_FN(&M::ScrTestBodyCmdOr), cExportKey::ExportFnc("TestBodyCmdOr", 0, kBool, -1, kInt, -1));
        fn(SCR_FN(&M::ScrTestExtBodyCmd), cExportKey::ExportFnc("TestExtBodyCmd", 0, kBool, -1, kInt, -1));
        fn(SCR_FN(&M::ScrTestExtBodyCmdOr), cExportKey::ExportFnc("TestExtBodyCmdOr", 0, kBool, -1, kInt, -1));
        fn(SCR_FN(&M::StopAnim), cExportKey::ExportFnc("StopAnim", 0, kVoid, -1, -1));
        fn(SCR_FN(&M::ScrSetAnim), cExportKey::ExportFnc("SetAnim", 0, kBool, -1, kString, -1));
        fn(SCR_FN(&M::ScrSetAnimOnPart), cExportKey::ExportFnc("SetAnimOnPart", 0, kBool, -1, kInt, kString, -1));
        fn(SCR_FN(&M::ScrSetAnimBlend), cExportKey::ExportFnc("SetAnimBlend", 0, kBool, -1, kString, kInt, -1));
        fn(SCR_FN(&M::CopyAnimFromPart), cExportKey::ExportFnc("CopyAnimFromPart", 0, kVoid, -1, kInt, -1));
        fn(SCR_FN(&M::SetSpeedFromAnim), cExportKey::ExportFnc("SetSpeedFromAnim", 0, kVoid, -1, kString, -1));
        fn(SCR_FN(&M::ScrSetAnimSmooth), cExportKey::ExportFnc("SetAnimSmooth", 0, kBool, -1, kString, -1));
        fn(SCR_FN(&M::SetAnimSpeedFactor), cExportKey::ExportFnc("SetAnimSpeedFactor", 0, kVoid, -1, kFloat, -1));
        fn(SCR_FN(&M::GetAnimStatus), cExportKey::ExportFnc("GetAnimStatus", 0, kFloat, -1, -1));
        fn(SCR_FN(&M::GetAnimElapsedTime), cExportKey::ExportFnc("GetAnimElapsedTime", 0, kFloat, -1, -1));
        fn(SCR_FN(&M::SetAnimStatus), cExportKey::ExportFnc("SetAnimStatus", 0, kVoid, -1, kFloat, -1));
        fn(SCR_FN(&M::SetAnimElapsedTime), cExportKey::ExportFnc("SetAnimElapsedTime", 0, kVoid, -1, kFloat, -1));
        fn(SCR_FN(&M::GetAnimLength), cExportKey::ExportFnc("GetAnimLength", 0, kFloat, -1, -1));
        fn(SCR_FN(&M::GetPartIndex), cExportKey::ExportFnc("GetPartIndex", 0, kInt, -1, -1));
        fn(SCR_FN(&M::WaitForAnim), cExportKey::ExportFnc("WaitForAnim", 1, kVoid, -1, kFloat, -1));
        fn(SCR_FN(&M::WaitForAnimFix), cExportKey::ExportFnc("WaitForAnimFix", 1, kVoid, -1, kInt, -1));
    }
    catch (...)
    {
        table->Destroy();
        throw;
    }
    s_ExportStaticFunction(SCR_FN(&cScriptedBodyStateMachine::Random),
                           cExportKey::ExportFnc("Random", 0, kFloat, -1, -1), SCR_CHANNEL_PUBLIC);
    for (const auto& c : g_bodyCommands)
        s_ExportConstantInt(c.name, static_cast<int>(c.value), SCR_CHANNEL_PUBLIC);
    return table;
    GUARD_END;
}

// Both ends can occur: 0 gives 0, 16384 about 0.5 and 32767 gives 1. Code that scales the result
// to an index must therefore allow for the upper end.
float cScriptedBodyStateMachine::Random()
{
    // The 15-bit generator keeps the product within 0 .. 1.
    return static_cast<float>(crt_rand()) * 3.051851e-05f;
}

// ---- forwarding ----------------------------------------------------------------------------------

void cScriptedBodyStateMachine::Update(float dt)
{
    GUARD_BEGIN("cScriptedBodyStateMachine::Update");
    if (m_scrObjIdx != -1 && g_pClassManager)
        g_pClassManager->UpdateOne(m_scrObjIdx, dt);
    GUARD_END;
}

void cScriptedBodyStateMachine::Begin()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::Begin");
    // BeginOne takes the object's record, unlike UpdateOne, which takes the index.
    if (m_scrObjIdx != -1 && g_pClassManager)
        g_pClassManager->BeginOne(g_pClassManager->GetObjectA(m_scrObjIdx));
    GUARD_END;
}

// Waits live on the script object, so the owner passes the call on. The script object itself ends
// up in the base class version; the comparison with this prevents endless recursion should an
// index lead back to the same object.
void cScriptedBodyStateMachine::LatentKill()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::LatentKill");
    cScriptedBodyStateMachine* object = m_scrObjIdx != -1 ? GetObjectA() : nullptr;
    if (object && object != this)
        object->LatentKill();
    else
        cBaseClass::LatentKill();
    GUARD_END;
}

// Ends an animation wait once the part's status reaches the stored threshold, and returns 1 after
// clearing the latent state. Other kinds of wait, and an animation that has not got that far, are
// left to the base class.
int cScriptedBodyStateMachine::LatentCare()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::LatentCare");
    if (GetLatentKind() == SCR_LATENT_ANIM)
    {
        // Without a part there is no animation to ask, so kAnimTimeEnded stands in for the status.
        const float status = m_pModelPart ? m_pModelPart->GetAnimStatus() : kAnimTimeEnded;
        if (status >= m_fWaitAnimStatus)
        {
            m_nLatent = 0;
            return 1;
        }
    }
    return cBaseClass::LatentCare();
    GUARD_END;
}

// Does not block: it stores the threshold and marks this object as latent, and LatentCare later
// finds the end of the wait. Evaluate does not run the script function in the meantime.
void cScriptedBodyStateMachine::WaitForAnim(float status)
{
    GUARD_BEGIN("cScriptedBodyStateMachine::WaitForAnim");
    m_fWaitAnimStatus = status;
    SetLatent(SCR_LATENT_ANIM);
    GUARD_END;
}

// Takes the threshold as an integer: 750 becomes 0.75, so the wait ends at the first check with a
// status of 0.75 or more.
void cScriptedBodyStateMachine::WaitForAnimFix(int thousandths)
{
    GUARD_BEGIN("cScriptedBodyStateMachine::WaitForAnimFix");
    WaitForAnim(float(thousandths) * 0.001f);
    GUARD_END;
}

int cScriptedBodyStateMachine::GotoState(const char* name)
{
    GUARD_BEGIN("cScriptedBodyStateMachine::GotoState");
    if (m_scrObjIdx == -1 || !g_pClassManager || !name)
        return 0;
    // Asking for the current state succeeds without calling SetState, so the state is not entered
    // again. GetCurrentState never returns null, so its result can be compared directly.
    if (CrtStrcmp(name, GetCurrentState()) == 0)
        return 1;
    return g_pClassManager->SetState(m_scrObjIdx, name);
    GUARD_END;
}

const char* cScriptedBodyStateMachine::GetCurrentState()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::GetCurrentState");
    if (m_scrObjIdx == -1 || !g_pClassManager)
        return "";
    const char* name = g_pClassManager->GetCurrentStateName(m_scrObjIdx);
    return name && *name ? name : "";
    GUARD_END;
}

void cScriptedBodyStateMachine::Evaluate()
{
    GUARD_BEGIN("cScriptedBodyStateMachine::Evaluate");
    // The flag is set only after the script function has run. A call that stops early, for
    // instance because the object is waiting, leaves it clear, so a later call tries again.
    if (m_bEvaluated)
        return;
    cScriptedBodyStateMachine* object = GetObjectA();
    if (!object)
        return;
    // Copied before the latent test, so a waiting object still sees the newest command.
    object->m_curCommand = m_curCommand;
    if (object->IsLatent())
        return;   // evaluated after the wait
    if (!m_pEvaluateFnc)
        return;
    // The manager needs no test here, since GetObjectA gives an object only when there is one.
    g_pClassManager->ExecuteByClass(m_pEvaluateFnc, m_scrObjIdx);
    m_bEvaluated = 1;
    GUARD_END;
}

// ---- saving ----------------------------------------------------------------------------------------

int cScriptedBodyStateMachine::GameSave(cByteStream& stream)
{
    GUARD_BEGIN("cScriptedBodyStateMachine::GameSave");
    // The record is the index, followed by the wait status only when the index is not -1. GameLoad
    // relies on the same rule.
    int ok = stream.WriteInt32(m_scrObjIdx);
    if (m_scrObjIdx != -1)
    {
        cScriptedBodyStateMachine* object = GetObjectA();
        // The status belongs to the script object. If that cannot be found, 0 is written anyway,
        // so the record's length depends on the index alone.
        ok &= stream.WriteFloat(object ? object->m_fWaitAnimStatus : 0.0f);
    }
    return ok ? 1 : 0;
    GUARD_END;
}

int cScriptedBodyStateMachine::GameLoad(cByteStream& stream)
{
    GUARD_BEGIN("cScriptedBodyStateMachine::GameLoad");
    // Set before anything is read, so a machine whose record turns out to be cut short also counts
    // as loaded.
    m_bLoaded = 1;
    // The old handle belongs to the object used before the load and would otherwise be lost when a
    // new one is fetched.
    if (m_pEvaluateFnc)
        m_pEvaluateFnc->Destroy();
    m_pEvaluateFnc = nullptr;
    uint32_t saved = 0xFFFFFFFFu;
    if (!GameReadU32(stream, saved))
    {
        m_scrObjIdx = -1;
        cDebugSystem::SendToLog(CH_MESHMAN, "Unexpected end of the game record of a scripted body state machine\n");
        return 0;
    }
    // A saved 0xFFFFFFFF becomes -1 here: the machine had no object, and no status follows.
    m_scrObjIdx = static_cast<int32_t>(saved);
    if (m_scrObjIdx == -1)
        return 1;
    // The wait status follows whatever becomes of the object.
    float status = 0.0f;
    const int haveStatus = GameReadF32(stream, status);
    const int savedIdx = m_scrObjIdx;
    // Objects may have other indices after a load, so the saved one is translated; a saved 12
    // might now be 5. The old number is kept for the log message.
    m_scrObjIdx = g_pClassManager ? g_pClassManager->GetNewIdx(savedIdx) : -1;
    cScriptedBodyStateMachine* object = m_scrObjIdx != -1 ? GetObjectA() : nullptr;
    if (!object)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Scripted body state machine: no script object for saved index %d\n",
                                savedIdx);
        // Back to -1, so later calls are not forwarded. A lost object alone does not fail the
        // load: with a complete record the result is still 1.
        m_scrObjIdx = -1;
    }
    else
    {
        // Neither the part pointer nor the function handle is in the record, so both are set up
        // again, as in Create.
        object->SetModelPart(m_pModelPart);
        if (haveStatus)
            object->m_fWaitAnimStatus = status;
        m_pEvaluateFnc = g_pClassManager->GetFunctionHandle(m_scrObjIdx, "Evaluate");
    }
    // A missing status gives 0, but an object found above stays connected and keeps the wait
    // status it already had.
    if (!haveStatus)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Unexpected end of the game record of a scripted body state machine\n");
        return 0;
    }
    return 1;
    GUARD_END;
}
