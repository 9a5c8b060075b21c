// The effect manager: loading, unloading and creating effects, and property
// tables of effects.
#include "core/guard.h"
#include "core/memory.h"
#include "fx/fx_base.h"
#include "fx/fx_manager.h"
#include "fx/fx_script_exec.h"
#include "fx/property_table.h"
#include "io/lua_layer.h"
#include "platform/crt.h"

// Runs effect scripts in the manager's Lua state under a mode that tells the script functions what
// to do: register an effect, release it, build an instance or fill a property table. LoadFX runs a
// script file to define the effect's global function, then calls that function so that it fills in
// its record; UnloadFX, CreateFX and LoadFX2PT later call the same function in other modes. The
// calls share m_nMode, m_pCurFX, m_pCurMod and m_pPT, so each sets its mode before it enters Lua.
// Records are counted by nRefs, and m_nFX mirrors the size of m_FXList.
enum
{
    FX_MAX_LOAD_DEPTH = 16,   // effects whose scripts load further effects, nested
};

namespace {

// Sets the manager's mode for a script run and puts the previous one back,
// also when the run raises.
class cFXModeScope
{
public:
    cFXModeScope(cFXManager* manager, int mode) : m_pManager(manager), m_nSaved(manager->m_nMode)
    {
        manager->m_nMode = mode;
    }
    ~cFXModeScope() { m_pManager->m_nMode = m_nSaved; }
    cFXModeScope(const cFXModeScope&) = delete;
    cFXModeScope& operator=(const cFXModeScope&) = delete;

private:
    cFXManager* m_pManager;
    int m_nSaved;
};

}   // namespace

int cFXManager::CallFX(const char* name)
{
    if (!m_pLua || !name)
        return 0;
    // A loaded effect is called by the name its script gave its function,
    // whatever letter case the caller used.
    const int loaded = GetFXIndex(name);
    char own[FX_NAME_SIZE];
    if (loaded >= 0)
    {
        PTCopyText(own, sizeof(own), m_FXList[loaded]->szName);
        name = own;
    }
    lua_getglobal(m_pLua, name);
    // lua_call gives 0 on success, so the result is turned round here: 1 means the function ran to
    // its end.
    return lua_call(m_pLua, 0, 0) == 0 ? 1 : 0;
}

// Deletes the record and closes its slot. The index is not checked, so callers find it first, and
// m_nFX must follow the list because the loops here run on it.
void cFXManager::RemoveFX(int index)
{
    sdelete(m_FXList[index]);
    m_FXList.RemoveFast(index);
    m_nFX = m_FXList.GetCount();
}

int cFXManager::LoadFXFromINI()
{
    GUARD_BEGIN("cFXManager::LoadFXFromINI");
    // The script's DefineFX calls load effects only in this mode and do nothing in the others.
    cFXModeScope mode(this, FXMODE_DEFINE);
    return FXExecuteScript(m_pLua, "fx\\scripts\\fx.ini", nullptr);
    GUARD_END;
}

int cFXManager::PrecacheFX(const char* name, cFile* file)
{
    GUARD_BEGIN("cFXManager::PrecacheFX");
    if (!file || !name || !*name)
        return 0;
    cFXModeScope mode(this, FXMODE_DEFINE);
    ClearLastErrors();
    char error[512] = "";
    return FXExecuteScriptFile(file, m_pLua, error);
    GUARD_END;
}

int cFXManager::LoadFX(const char* name)
{
    GUARD_BEGIN("cFXManager::LoadFX");
    if (!name || !*name)
        return 0;
    const int loaded = GetFXIndex(name);
    if (loaded >= 0)
    {
        // Each further load only adds a reference and runs no script, so it needs its own
        // UnloadFX.
        ++m_FXList[loaded]->nRefs;
        return 1;
    }
    if (!FXIsValidName(name))
    {
        // The name becomes a path and a global name: nothing else is opened.
        ClearLastErrors();
        char message[FX_ERROR_SIZE];
        snprint(message, sizeof(message), "FX name '%.64s' is not valid (1 to 31 letters, digits or '_')", name);
        AddLastError(message);
        return 0;
    }
    if (m_nFX >= FX_MAX_LOADED)
    {
        char message[FX_ERROR_SIZE];
        snprint(message, sizeof(message), "Number maxim (%i) of fx loaded!", FX_MAX_LOADED);
        AddLastError(message);
        return 0;
    }
    if (m_nLoadDepth >= FX_MAX_LOAD_DEPTH)
    {
        char message[FX_ERROR_SIZE];
        snprint(message, sizeof(message), "FX '%s': effects load one another too deeply", name);
        AddLastError(message);
        return 0;
    }

    struct cDepth
    {
        int& n;
        explicit cDepth(int& depth) : n(depth) { ++n; }
        // Runs on every way out, a raise included, so a failed nested load does not use up depth
        // for later ones.
        ~cDepth() { --n; }
    } depth(m_nLoadDepth);

    tFXDef* record = nullptr;
    {
        cFXModeScope mode(this, FXMODE_DEFINE);
        record = snew<tFXDef>();
        record->nID = 0;
        PTCopyText(record->szName, sizeof(record->szName), name);
        record->nClassID = 0;
        record->nRefs = 1;

        ClearLastErrors();
        char path[64];
        snprint(path, sizeof(path), "fx\\scripts\\%s.fx", record->szName);
        char error[FX_ERROR_BUFFER_SIZE] = "";
        int ran = 0;
        try
        {
            ran = FXExecuteScript(m_pLua, path, error);
        }
        catch (...)
        {
            // The record is not in m_FXList yet, so nothing else would free it.
            sdelete(record);
            throw;
        }
        // A script that ran but left errors counts as failed too. Deleting the record is enough
        // here, as it is not registered yet.
        if (!ran || nLastErrors)
        {
            if (*error)
                AddLastError(error);
            sdelete(record);
            return 0;
        }
        // Must come before CallFX: FXInfo looks the record up by name in this list to fill it in.
        m_FXList.Add(&record);
        m_nFX = m_FXList.GetCount();

        ClearLastErrors();
        const int called = CallFX(record->szName);
        // nID was set to 0 above, so a value other than 0 shows that FXInfo found this record.
        // With another name in FXInfo it stays 0 and the load fails.
        if (called && !nLastErrors && record->nID)
            return 1;
        if (called && !nLastErrors)
            AddLastError("Check FXInfo command in script.\r\nFX name from FXInfo must be the same as file name and "
                         "function name.");
    }
    // Unloaded as usual; when its unload call fails too (no function of
    // that name), the record goes all the same: a failed load registers nothing.
    char own[FX_NAME_SIZE];
    PTCopyText(own, sizeof(own), name);
    UnloadFX(own);
    for (int i = 0; i < m_nFX; ++i)
        if (m_FXList[i] == record)
        {
            RemoveFX(i);
            break;
        }
    return 0;
    GUARD_END;
}

int cFXManager::UnloadFX(const char* name)
{
    GUARD_BEGIN("cFXManager::UnloadFX");
    int index = GetFXIndex(name);
    if (index < 0)
        return 0;
    tFXDef* record = m_FXList[index];
    // With nRefs 3 the count drops to 2 and the effect stays; with 1 it drops to 0 and the unload
    // call follows. A record already at 0, left by a failed unload call, goes straight to another
    // try.
    if (record->nRefs > 0)
    {
        --record->nRefs;
        if (record->nRefs > 0)
            return 1;
    }
    int called = 0;
    {
        cFXModeScope mode(this, FXMODE_UNLOAD);
        called = CallFX(record->szName);
    }
    if (called)
    {
        // The record's place may have moved while the script ran.
        for (index = 0; index < m_nFX && m_FXList[index] != record; ++index)
        {
        }
        if (index < m_nFX)
            RemoveFX(index);
    }
    return 1;
    GUARD_END;
}

// Each pass drops one reference of the first record, so an effect loaded three times takes three
// passes.
void cFXManager::UnloadAllFX()
{
    GUARD_BEGIN("cFXManager::UnloadAllFX");
    while (m_nFX > 0)
    {
        tFXDef* first = m_FXList[0];
        char name[FX_NAME_SIZE];
        PTCopyText(name, sizeof(name), first->szName);
        UnloadFX(name);
        // The pointer is compared before nRefs is read, because UnloadFX may have deleted the
        // record.
        if (m_nFX > 0 && m_FXList[0] == first && first->nRefs <= 0)
        {
            // Its unload call failed: calling again would fail for ever.
            cDebugSystem::SendToLog(CH_FX, "FX '%s' failed to unload; dropped\n", name);
            RemoveFX(0);
        }
    }
    GUARD_END;
}

cFXBase* cFXManager::CreateFX(const char* name)
{
    GUARD_BEGIN("cFXManager::CreateFX");
    int called = 0;
    try
    {
        cFXModeScope mode(this, FXMODE_CREATE);
        ClearLastErrors();
        called = CallFX(name);
    }
    catch (...)
    {
        if (m_pCurFX)
            sdelete(m_pCurFX);
        m_pCurFX = nullptr;
        m_pCurMod = nullptr;
        throw;
    }
    // FXInfo left the new instance here. Taking it out and clearing both pointers hands it to the
    // caller, who ends it with DestroyFX.
    cFXBase* fx = m_pCurFX;
    m_pCurFX = nullptr;
    m_pCurMod = nullptr;
    // A script that failed after FXInfo leaves a half-built effect, which is dropped so that the
    // caller gets null.
    if (!called && fx)
    {
        sdelete(fx);
        fx = nullptr;
    }
    return fx;
    GUARD_END;
}

cFXBase* cFXManager::CreateFX(uint32_t id)
{
    GUARD_BEGIN("cFXManager::CreateFX");
    const int index = GetFXIndex(id);
    if (index < 0)
        return nullptr;
    char name[FX_NAME_SIZE];
    PTCopyText(name, sizeof(name), m_FXList[index]->szName);
    return CreateFX(static_cast<const char*>(name));
    GUARD_END;
}

void cFXManager::DestroyFX(cFXBase*& fx)
{
    GUARD_BEGIN("cFXManager::DestroyFX");
    if (fx)
        sdelete(fx);
    fx = nullptr;
    GUARD_END;
}

int cFXManager::LoadFX2PT(const char* name, cPT& table)
{
    GUARD_BEGIN("cFXManager::LoadFX2PT");
    cFXModeScope mode(this, FXMODE_PT);
    table.Clear();
    // Set before the call, since FXInfo, FXMod and SetCmdValues all write to the table through
    // this pointer.
    m_pPT = &table;
    ClearLastErrors();
    return CallFX(name);
    GUARD_END;
}

void cFXManager::SetCmdValues(cFXManager* manager, const char* command, const char* values)
{
    GUARD_BEGIN("cFXManager::SetCmdValues");
    if (!manager || manager->m_nMode != FXMODE_PT || !manager->m_pPT || !command)
        return;
    cPT* table = manager->m_pPT;
    // Searches backwards and stops at the first entry that is not a command, so only the last
    // group is changed. With groups at 0 and 4 and seven entries, it looks at 6 and 5 and stops at
    // 4; a command of the same name in the first group keeps its value.
    for (int i = table->m_nProps - 1; i >= 0 && table->m_pProps[i]->IsCmd(); --i)
    {
        cPTPropCmd* cmd = static_cast<cPTPropCmd*>(table->m_pProps[i]);
        if (_stricmp(cmd->m_szName, command))
            continue;
        PTCopyText(cmd->m_szValue, sizeof(cmd->m_szValue), values);
        FormatStringFloats(cmd->m_szValue);
        return;
    }
    GUARD_END;
}
