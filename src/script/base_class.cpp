/*
 * Implements the root of the script object tree: identity, latent waits and the export of members
 * to scripts. Construction pairs each object with a view in the script arena and a handle that
 * scripts hold, and destruction gives both back. A wait is started by Pause, PauseFix or
 * WaitForTarget, which only record what to wait for; CoreUpdate advances the age in the view, and
 * LatentCare later tests the wait against it. ScrExport builds the class's export table through
 * the exporters below, which check each function entry against its C++ signature before listing
 * it. The drawing, spawning and other plain hooks are empty, so a class overrides just those it
 * needs.
 */
#include "script/base_class.h"

#include <cstddef>
#include <cstring>

#include "core/crt_calls.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/byte_stream.h"
#include "script/class_manager.h"
#include "script/native_call.h"

cClassReplicator cBaseClass::m_replicator("cBaseClass", static_cast<int>(sizeof(tBaseClassView)), "base_class");
// Raised by s_ExportBaseFunction as hooks are exported; ScrExport takes it from -1 to 9.
int cBaseClass::m_maxID = -1;
cList<_tClassLoader*>* cBaseClass::m_loader = nullptr;

// The saved fields, in save order (not field order): 25 bytes. Offsets of
// members of this polymorphic class are those of the one layout the
// compiler gives it (no virtual bases), so offsetof is exact here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
tScriptVar cBaseClass::m_saveData[7] = {
    {5, offsetof(tBaseClassView, m_lifeTime), 1, SCRVAR_VIEW, 0},
    {5, offsetof(cBaseClass, m_fLatentTime), 1, 0, 0},
    {5, offsetof(cBaseClass, m_fLatentStart), 1, 0, 0},
    {7, offsetof(cBaseClass, m_nLatent), 1, 0, 0},
    {4, offsetof(cBaseClass, m_nModule), 1, 0, 0},
    {1, offsetof(cBaseClass, m_cLatentKind), 1, 0, 1},
    {15, offsetof(cBaseClass, m_target), 1, 0, 0},
};
#pragma GCC diagnostic pop

// ---- construction -------------------------------------------------------------

cBaseClass::cBaseClass() : cBaseClass(static_cast<uint32_t>(sizeof(tBaseClassView)))
{
}

// The handle, view address and view size start at 0 and get their real values from Attach, so the
// object has no script identity until the body has run.
cBaseClass::cBaseClass(uint32_t viewSize)
    : m_fLatentTime(0.0f), m_fLatentStart(0.0f), m_nObjID(-1), m_nClassID(-1), m_nLatent(0), m_cLatentKind(0),
      m_nModule(0), m_target{0}, m_nHandle(0), m_nView(0), m_nViewSize(0)
{
    GUARD_BEGIN("cBaseClass::cBaseClass");
    Attach(viewSize);
    GUARD_END;
}

// The initialisers copy the plain fields but leave handle, view and size at 0, because sharing the
// source's would make two destructors release the same ones. Attach obtains the copy's own pair,
// sized like the source's view, and only then can the assignment copy the view's bytes into it.
cBaseClass::cBaseClass(const cBaseClass& other)
    : cClass(other), m_fLatentTime(other.m_fLatentTime), m_fLatentStart(other.m_fLatentStart),
      m_nObjID(other.m_nObjID), m_nClassID(other.m_nClassID), m_nLatent(other.m_nLatent),
      m_cLatentKind(other.m_cLatentKind), m_nModule(other.m_nModule), m_target(other.m_target), m_nHandle(0),
      m_nView(0), m_nViewSize(0)
{
    GUARD_BEGIN("cBaseClass::cBaseClass");
    Attach(other.m_nViewSize);
    *this = other;   // the view's bytes
    GUARD_END;
}

// Handle, view address and view size are left alone, since they belong to the object and not to
// its value. The object id and class id are copied like the other fields, so a copy that is to be
// managed separately needs its own id set afterwards.
cBaseClass& cBaseClass::operator=(const cBaseClass& other)
{
    GUARD_BEGIN("cBaseClass::operator=");
    if (this == &other)
        return *this;
    cClass::operator=(other);
    m_fLatentTime = other.m_fLatentTime;
    m_fLatentStart = other.m_fLatentStart;
    m_nObjID = other.m_nObjID;
    m_nClassID = other.m_nClassID;
    m_nLatent = other.m_nLatent;
    m_cLatentKind = other.m_cLatentKind;
    m_nModule = other.m_nModule;
    m_target = other.m_target;
    // Both views come from the arena's own allocator: plain copies.
    uint8_t* base = ScriptSpace::Get().Base();
    // The smaller size bounds the copy on both sides. With a 40-byte view here and a 64-byte one
    // in other, 40 bytes are copied; the other way round it is again 40, and the last 24 bytes
    // here keep their old content.
    const uint32_t bytes = m_nViewSize < other.m_nViewSize ? m_nViewSize : other.m_nViewSize;
    memcpy(base + m_nView, base + other.m_nView, bytes);
    // The copy has just overwritten word 0 with the source's handle. Without this line scripts
    // reading the view would reach the other object.
    View()->m_nHandle = m_nHandle;
    return *this;
    GUARD_END;
}

// Runs from a constructor body, once per object. The view is allocated first because the handle is
// acquired with the view's address, and the handle is written into the view last.
void cBaseClass::Attach(uint32_t viewSize)
{
    // A smaller request is raised to the base view, as this class itself reads and writes the
    // handle and m_lifeTime there.
    if (viewSize < sizeof(tBaseClassView))
        viewSize = sizeof(tBaseClassView);
    ScriptSpace& space = ScriptSpace::Get();
    m_nView = space.AllocView(viewSize);
    m_nViewSize = viewSize;
    // C++ runs no destructor for an object whose constructor throws, so a view allocated above
    // would leak if acquiring the handle failed.
    try
    {
        m_nHandle = space.Handles().Acquire(this, -1, m_nView);
    }
    catch (...)
    {
        space.FreeView(m_nView);
        m_nView = 0;
        throw;
    }
    View()->m_nHandle = m_nHandle;
}

cBaseClass::~cBaseClass()
{
    GUARD_BEGIN("cBaseClass::~cBaseClass");
    ScriptSpace& space = ScriptSpace::Get();
    // The handle goes before the view, so that at no moment does a live handle name an arena block
    // already given back.
    if (m_nHandle)
        space.Handles().Release(m_nHandle);
    if (m_nView)
        space.FreeView(m_nView);
    GUARD_END;
}

// ---- virtual operations -----------------------------------------------------------

namespace {

// The base hooks in hook-id order.
struct tBaseHook
{
    const char* name;
    // Handed to ExportFnc unchanged: 1 for the three waits and for Update, 0 for the other hooks.
    int latent;
    const tScrNative* native;
    int param;   // the one parameter's code, -1 for none
};

// The position in this array is the hook id that ScrExport passes on, so reordering rows renumbers
// the hooks. The order differs from the virtual operations' order in the class: Pause is 4 here
// although it is declared after Init.
const tBaseHook g_baseHooks[10] = {
    {"Update", 1, SCR_FN(&cBaseClass::Update), static_cast<int>(SCR_TYPE_FLOAT)},
    {"Draw", 0, SCR_FN(&cBaseClass::Draw), -1},
    {"Begin", 0, SCR_FN(&cBaseClass::Begin), -1},
    {"End", 0, SCR_FN(&cBaseClass::End), -1},
    {"Pause", 1, SCR_FN(&cBaseClass::Pause), static_cast<int>(SCR_TYPE_FLOAT)},
    {"Init", 0, SCR_FN(&cBaseClass::Init), -1},
    {"Spawn", 0, SCR_FN(&cBaseClass::Spawn), -1},
    {"Precache", 0, SCR_FN(&cBaseClass::Precache), -1},
    {"WaitForTarget", 1, SCR_FN(&cBaseClass::WaitForTarget), static_cast<int>(SCR_TYPE_INT)},
    {"PauseFix", 1, SCR_FN(&cBaseClass::PauseFix), static_cast<int>(SCR_TYPE_INT)},
};

}   // namespace

// Returns a newly filled table to the caller. If any export fails, the table is destroyed here and
// the exception passed on; an entry that did not get into the table has by then been destroyed by
// its exporter.
cExportInf* cBaseClass::ScrExport()
{
    GUARD_BEGIN("cBaseClass::ScrExport");
    cExportInf* table = cExportInf::GetExportInf();
    try
    {
        table->m_nObjSize = static_cast<int>(sizeof(tBaseClassView));
        // Must be set before the exports below, because each of them copies the table's channel
        // into its entry.
        table->m_nChannel = SCR_CHANNEL_PUBLIC;
        table->SetBaseName("none");
        s_ExportVar(table, "cBaseClass", "m_lifeTime", static_cast<int>(offsetof(tBaseClassView, m_lifeTime)),
                    static_cast<int>(SCR_TYPE_FLOAT));
        for (int id = 0; id < 10; ++id)
        {
            const tBaseHook& hook = g_baseHooks[id];
            s_ExportBaseFunction(table, hook.native,
                                 cExportKey::ExportFnc(hook.name, hook.latent, static_cast<int>(SCR_TYPE_VOID), -1,
                                                       hook.param, -1),
                                 id);
        }
    }
    catch (...)
    {
        table->Destroy();
        throw;
    }
    return table;
    GUARD_END;
}

// The first row of m_saveData is marked SCRVAR_VIEW and its offset counts from the view, while the
// others count from the object. The count 7 must match the array. Object id, class id and handle
// are not among the rows, so they are not restored through this table.
int cBaseClass::Load(cByteStream& stream)
{
    GUARD_BEGIN("cBaseClass::Load");
    return ScrLoadFields(stream, "cBaseClass", this, m_saveData, 7);
    GUARD_END;
}

// Uses the same rows in the same order as Load; a change to m_saveData therefore changes the saved
// layout for both.
int cBaseClass::Save(cByteStream& stream)
{
    GUARD_BEGIN("cBaseClass::Save");
    return ScrSaveFields(stream, "cBaseClass", this, m_saveData, 7);
    GUARD_END;
}

// Virtual so that the record belongs to the object's actual class; ScrIsKindOf starts its walk
// from this answer.
cClassReplicator* cBaseClass::GetManager()
{
    return &m_replicator;
}

// The object is gone when this returns, so the caller must not use the pointer again.
void cBaseClass::DestroyClass()
{
    GUARD_BEGIN("cBaseClass::DestroyClass");
    sdelete(this);
    GUARD_END;
}

void cBaseClass::Update(float)
{
}

void cBaseClass::Draw()
{
}

void cBaseClass::Begin()
{
}

void cBaseClass::End()
{
}

void cBaseClass::Precache()
{
}

void cBaseClass::Spawn()
{
}

void cBaseClass::Init()
{
}

// Returns at once and only records the wait. Time is measured on the object's own age, so a wait
// stands still while CoreUpdate is not called. A length of 0 is over at the next LatentCare.
void cBaseClass::Pause(float seconds)
{
    GUARD_BEGIN("cBaseClass::Pause");
    m_fLatentTime = seconds;
    m_fLatentStart = View()->m_lifeTime;
    m_cLatentKind = SCR_LATENT_TIME;
    m_nLatent = 1;
    GUARD_END;
}

// Starts the same kind of wait as Pause, so LatentCare needs no separate case. A negative count
// gives a negative length, which never ends.
void cBaseClass::PauseFix(int milliseconds)
{
    GUARD_BEGIN("cBaseClass::PauseFix");
    m_fLatentStart = View()->m_lifeTime;
    m_cLatentKind = SCR_LATENT_TIME;
    m_nLatent = 1;
    // In double first, as the 32-bit build computed it: 1500 ms is exactly 1.5 s.
    m_fLatentTime = static_cast<float>(milliseconds * 0.001);
    GUARD_END;
}

void cBaseClass::WaitForTarget(int objectId)
{
    GUARD_BEGIN("cBaseClass::WaitForTarget");
    cBaseClass* target = nullptr;
    // The id is looked up once, here; from then on the link holds the object's handle, so an id
    // reused by a later object does not redirect the wait.
    if (g_pClassManager && g_pClassManager->GetRecordObject(objectId, &target))
        m_target.Set(target);
    m_cLatentKind = SCR_LATENT_TARGET;
    m_nLatent = 1;
    GUARD_END;
}

void cBaseClass::CoreUpdate(float dt)
{
    GUARD_BEGIN("cBaseClass::CoreUpdate");
    tBaseClassView* view = View();
    view->m_lifeTime = view->m_lifeTime + dt;
    GUARD_END;
}

// Clears the wait without testing whether it is over, unlike LatentCare, and also discards the
// script call that would have resumed. The kind, length and target keep their values; only the
// flag says whether they count.
void cBaseClass::LatentKill()
{
    GUARD_BEGIN("cBaseClass::LatentKill");
    if (!m_nLatent)
        return;
    m_nLatent = 0;
    if (g_pClassManager)
        g_pClassManager->SwitchRecordToBack(m_nObjID);
    GUARD_END;
}

// Meant to be asked while the object is waiting: it switches on the kind without looking at the
// flag, and the kind outlives the wait.
int cBaseClass::LatentCare()
{
    GUARD_BEGIN("cBaseClass::LatentCare");
    switch (m_cLatentKind)
    {
    case SCR_LATENT_TIME:
        // With an age of 10.0 at the start and a length of 2.5, an age of 12.4 gives 2.4 and the
        // wait goes on; at 12.5 the difference reaches 2.5 and it ends. The second test keeps a
        // negative length from ending at once, since any elapsed time would exceed it.
        if (View()->m_lifeTime - m_fLatentStart >= m_fLatentTime && m_fLatentTime >= 0.0f)
        {
            m_nLatent = 0;
            return 1;
        }
        return 0;
    case SCR_LATENT_TARGET:
    {
        // Resolved every time: a target that is gone ends the wait.
        const cBaseClass* target = m_target.Get();
        if (target && target->IsLatent())
            return 0;
        m_nLatent = 0;
        return 1;
    }
    // A kind set through SetLatent that is neither of the two above has no end condition here; it
    // lasts until UnSetLatent with that kind or LatentKill clears the flag.
    default: return 0;
    }
    GUARD_END;
}

// ---- exporters -------------------------------------------------------------------

namespace {

// A new entry named name (a tracked copy) of type and channel; nothing is
// left behind when an allocation fails.
cExportKey* NewEntry(const char* name, int type, int channel)
{
    // The entry belongs to the caller once returned, until AddEntry passes it to a list.
    cExportKey* key = cExportKey::GetExportKey();
    try
    {
        key->m_szName = ScrStrDup(name);
    }
    catch (...)
    {
        key->Destroy();
        throw;
    }
    key->m_nType = static_cast<uint32_t>(type);
    key->m_nChannel = channel;
    return key;
}

// Appends key to list; its position. A failed append destroys the entry.
int AddEntry(cList<cExportKey*>* list, cExportKey* key)
{
    // After a failure the caller's pointer is dead, so callers let the exception pass and do not
    // touch the entry again.
    try
    {
        return list->Add(&key);
    }
    catch (...)
    {
        key->Destroy();
        throw;
    }
}

// 1 when code (from ExportFnc) is what the signature gives: the same code,
// or for a native class parameter any class code.
int CodeMatches(uint32_t signature, int isClass, uint32_t code)
{
    return isClass ? ScrIsClassCode(code) : signature == code;
}

// The reason native cannot be exported under key, or null when it can.
const char* SignatureFault(const tScrNative* native, const cExportKey* key, int member)
{
    // The checks run in a needed order: the null test precedes every read of native, and the
    // counts are compared before the loop so that index i stays within the key's parameters. Bit i
    // of classCodes marks parameter i as a class; a value of 2 lets only the second parameter
    // match by being any class code.
    if (!native)
        return "has no native function";
    if (native->member != member)
        return member ? "is static but exported as a member function" : "is a member function but exported as static";
    if (!CodeMatches(native->result, native->resultClass, key->m_nType))
        return "has a result type other than its C++ signature's";
    if (native->count != key->m_nCount)
        return "has a parameter count other than its C++ signature's";
    for (int i = 0; i < native->count; ++i)
        if (!CodeMatches(native->codes[i], (native->classCodes >> i) & 1u, static_cast<uint32_t>(key->m_pValues[i])))
            return "has parameter types other than its C++ signature's";
    return nullptr;
}

}   // namespace

// Refuses an export whose entry does not fit the function: the entry is
// destroyed and the failure names the function.
#define CHECK_SIGNATURE(native, key, member)                                                       \
    do                                                                                             \
    {                                                                                              \
        if (!(key))                                                                                \
            ENGINE_ERROR(CH_SCRIPT, "Exported function without an export entry\n");               \
        if (const char* fault = SignatureFault((native), (key), (member)))                         \
        {                                                                                          \
            char name[128];                                                                        \
            snprint(name, sizeof(name), "%s", (key)->m_szName ? (key)->m_szName : "");              \
            (key)->Destroy();                                                                      \
            ENGINE_ERROR(CH_SCRIPT, "Exported function %s %s\n", name, fault);                     \
        }                                                                                          \
    } while (0)

// For a member variable m_nIndex holds the byte offset in the view, whereas for functions it holds
// the position in the list.
void cBaseClass::s_ExportVar(cExportInf* table, const char* className, const char* name, int offset, int type)
{
    GUARD_BEGIN("cBaseClass::s_ExportVar");
    (void)className;
    cExportKey* key = NewEntry(name, type, table->m_nChannel);
    key->m_nIndex = offset;
    AddEntry(table->m_pVariables, key);
    GUARD_END;
}

void cBaseClass::s_ExportFunction(cExportInf* table, const tScrNative* native, cExportKey* key)
{
    GUARD_BEGIN("cBaseClass::s_ExportFunction");
    // The macro copies the name into a local buffer before destroying the entry, because the error
    // text still needs it. The key is thus consumed in either case: listed on success, destroyed
    // on refusal.
    CHECK_SIGNATURE(native, key, 1);
    key->m_pNative = native;
    key->m_nWords = native->words;
    key->m_nChannel = table->m_nChannel;
    key->m_nIndex = AddEntry(table->m_pFunctions, key);
    GUARD_END;
}

void cBaseClass::s_ExportBaseFunction(cExportInf* table, const tScrNative* native, cExportKey* key, int hookId)
{
    GUARD_BEGIN("cBaseClass::s_ExportBaseFunction");
    CHECK_SIGNATURE(native, key, 1);
    key->m_nHookId = hookId;
    key->m_nChannel = table->m_nChannel;
    key->m_pNative = native;
    key->m_nWords = native->words;
    key->m_nIndex = AddEntry(table->m_pFunctions, key);
    // Raised only after the append succeeded, so a failed export does not widen the range of hook
    // ids. Exporting a lower id again leaves it unchanged.
    if (hookId > m_maxID)
        m_maxID = hookId;
    GUARD_END;
}

void cBaseClass::s_ExportStaticFunction(const tScrNative* native, cExportKey* key, int channel)
{
    GUARD_BEGIN("cBaseClass::s_ExportStaticFunction");
    CHECK_SIGNATURE(native, key, 0);
    // The lists are created on demand, so static functions may be exported before anything else
    // has set them up. The channel comes from the caller, there being no class table to take it
    // from.
    cClassManager::InitExportLists();
    key->m_pNative = native;
    key->m_nWords = native->words;
    key->m_nChannel = channel;
    key->m_nIndex = AddEntry(cClassManager::m_stFnc, key);
    GUARD_END;
}

void cBaseClass::ExportStaticVarAt(uint32_t address, int accepted, const char* name, int type, int channel)
{
    GUARD_BEGIN("cBaseClass::s_ExportStaticVar");
    // The verdict comes from CellAccepts, worked out from the cell's C++ type. It is tested before
    // an entry exists, so a refusal has nothing to release.
    if (!accepted)
        ENGINE_ERROR(CH_SCRIPT, "Exported static variable %s cannot hold a value of type 0x%08X\n", name ? name : "",
                     static_cast<uint32_t>(type));
    cClassManager::InitExportLists();
    cExportKey* key = NewEntry(name, type, channel);
    key->m_nAddress = address;
    key->m_nIndex = AddEntry(cClassManager::m_stVar, key);
    GUARD_END;
}

namespace {

// Constants share the list of static variables but carry their value in the entry: one word in
// m_pValues with m_nCount 1, where ExportStaticVarAt stores an address instead. The entry is
// destroyed if the word cannot be allocated.
void ExportConstant(const char* name, uint32_t type, uint32_t bits, int channel)
{
    cClassManager::InitExportLists();
    cExportKey* key = NewEntry(name, static_cast<int>(type), channel);
    try
    {
        key->m_pValues = static_cast<int32_t*>(cExportKey::AllocMem(4));
    }
    catch (...)
    {
        key->Destroy();
        throw;
    }
    key->m_pValues[0] = static_cast<int32_t>(bits);
    key->m_nCount = 1;
    key->m_nIndex = AddEntry(cClassManager::m_stVar, key);
}

}   // namespace

void cBaseClass::s_ExportConstantInt(const char* name, int value, int channel)
{
    GUARD_BEGIN("cBaseClass::s_ExportConstantInt");
    ExportConstant(name, SCR_TYPE_INT, static_cast<uint32_t>(value), channel);
    GUARD_END;
}

void cBaseClass::s_ExportConstantFloat(const char* name, float value, int channel)
{
    GUARD_BEGIN("cBaseClass::s_ExportConstantFloat");
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.5 becomes 0x3FC00000, while a
    // cast would store 1. Going through memcpy also avoids reading a float through an integer
    // pointer.
    memcpy(&bits, &value, sizeof(bits));
    ExportConstant(name, SCR_TYPE_FLOAT, bits, channel);
    GUARD_END;
}

// ---- class ancestry ----------------------------------------------------------------

int ScrIsKindOf(const cBaseClass* object, const cClassReplicator* record)
{
    // A null object or record is kind of nothing and gives 0.
    GUARD_BEGIN("ScrIsKindOf");
    if (!object || !record)
        return 0;
    // Registration links each record to its parent's; the chain ends at cBaseClass's.
    int steps = 0;
    // The object's own record is compared first, so a class is a kind of itself. For a class two
    // levels below cBaseClass, cBaseClass's record is reached at step 2. The limit of 4096 records
    // makes the walk end even if the parent links form a loop. The const_cast is needed only
    // because GetManager is not a const member.
    for (const cClassReplicator* r = const_cast<cBaseClass*>(object)->GetManager(); r && steps < 4096;
         r = r->m_pParent, ++steps)
        if (r == record)
            return 1;
    return 0;
    GUARD_END;
}
