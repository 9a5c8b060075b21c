// The effect manager: life, settings, the error list and the registries.
#include "fx/fx_manager.h"

#include "core/guard.h"
#include "core/memory.h"
#include "fx/property_table.h"
#include "io/lua_layer.h"
#include "platform/crt.h"
#include "world/bsp_surface_color.h"
#include "world/bsp_tree.h"

// Keeps the registered effect classes and the loaded effects in two lists and finds entries by
// name or id with linear scans. InitFX creates the one manager, whose Init fills the class list
// before it opens the script state and loads effects; Destroy goes the other way, unloading
// effects while that state is still open. A failed index lookup gives -1, which the id and name
// getters turn into 0 or null.
cFXManager* fxManager = nullptr;

char cFXManager::szLastError[FX_MAX_ERRORS][FX_ERROR_SIZE];
int cFXManager::nLastErrors = 0;
int cFXManager::debugdraw = 0;

enum
{
    FX_MAX_BASE_STEPS = 64,   // links of a class chain before it counts as a cycle
};

int InitFX()
{
    GUARD_BEGIN("InitFX");
    if (!fxManager)
    {
        fxManager = snew<cFXManager>();
        fxManager->Init();
    }
    // Runs on repeated calls too, so calling InitFX again keeps the manager and only refreshes its
    // world pointer.
    fxManager->m_pBsp = g_bsp;
    return 1;
    GUARD_END;
}

void CloseFX()
{
    GUARD_BEGIN("CloseFX");
    if (fxManager)
    {
        cFXManager* manager = fxManager;
        // The global is cleared before the delete, so code reached from the destructor finds null
        // and not a half-destroyed manager.
        fxManager = nullptr;
        sdelete(manager);
    }
    GUARD_END;
}

int FXIsValidName(const char* name)
{
    if (!name)
        return 0;
    int n = 0;
    for (; name[n]; ++n)
    {
        const char c = name[n];
        const int ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        // The character at index FX_NAME_SIZE - 1 is refused because that place in a record's name
        // is needed for the terminating zero.
        if (!ok || n >= FX_NAME_SIZE - 1)
            return 0;
    }
    return n > 0 ? 1 : 0;
}

cFXManager::cFXManager()
    : m_nFX(0), m_FXList(16, 16), m_nClasses(0), m_ClassList(16, 16), m_pBsp(nullptr), m_bUseSurfaceColor(1),
      m_bWind(0), m_vWind(0.0f, 0.0f, 0.0f), m_pLua(nullptr), m_nMode(FXMODE_CREATE), m_pPT(nullptr),
      m_pCurFX(nullptr), m_pCurMod(nullptr), m_nLoadDepth(0)
{
    debugdraw = 0;
}

cFXManager::~cFXManager()
{
    GUARD_BEGIN("cFXManager::~cFXManager");
    Destroy();
    GUARD_END;
}

int cFXManager::Init()
{
    GUARD_BEGIN("cFXManager::Init");
    // Cleared before anything is loaded, so errors from the loading below remain readable after
    // Init.
    nLastErrors = 0;
    DefineClasses();
    m_nFX = 0;
    m_pLua = lua_open(1024, "FxManager");
    if (m_pLua)
    {
        RegisterClassID(m_pLua);
        RegisterFunctions();
    }
    LoadFXFromINI();
    return 1;
    GUARD_END;
}

void cFXManager::Destroy()
{
    GUARD_BEGIN("cFXManager::Destroy");
    // Has to come before lua_close, because unloading an effect calls its script function in this
    // state.
    UnloadAllFX();
    if (m_pLua)
    {
        lua_close(m_pLua);
        m_pLua = nullptr;
    }
    for (int i = 0; i < m_ClassList.GetCount(); ++i)
    {
        tFXClass* record = m_ClassList[i];
        if (!record)
            continue;
        if (record->pPT)
            sdelete(record->pPT);
        sdelete(record);
        m_ClassList[i] = nullptr;
    }
    m_ClassList.Reset();
    m_nClasses = 0;
    // Cleared so it cannot keep pointing at a class table freed above. With the lists emptied and
    // the pointers null, the destructor can call Destroy again after an explicit call.
    m_pPT = nullptr;
    ClearScriptFileList();
    GUARD_END;
}

void cFXManager::SetWind(const tVect3& wind)
{
    m_vWind = wind;
    // Exact comparison with zero: even a tiny component switches the wind on.
    m_bWind = (wind.x != 0.0f || wind.y != 0.0f || wind.z != 0.0f) ? 1 : 0;
}

unsigned int cFXManager::GetSurfaceColor(int surface, const tVect3& point)
{
    GUARD_BEGIN("cFXManager::GetSurfaceColor");
    if (!m_bUseSurfaceColor || !m_pBsp)
        return 0xFFFFFFFFu;
    return BspGetSurfaceColor(m_pBsp, surface, point) | 0xFF000000u;
    GUARD_END;
}

// ---- errors -------------------------------------------------------------------------------------

const char* cFXManager::GetLastError(int i)
{
    // The count is a public static that other code can set, so the array size is checked as well.
    if (i < 0 || i >= nLastErrors || i >= FX_MAX_ERRORS)
        return "";
    return szLastError[i];
}

void cFXManager::AddLastError(const char* message)
{
    if (nLastErrors < 0)
        nLastErrors = 0;
    // When the list is full, new messages are dropped and the earliest ones stay.
    if (nLastErrors >= FX_MAX_ERRORS)
        return;
    PTCopyText(szLastError[nLastErrors], FX_ERROR_SIZE, message);
    ++nLastErrors;
}

int cFXManager::IsLuaError(int code, const char*)
{
    return code >= 1 && code <= 5 ? 1 : 0;
}

// ---- registries ---------------------------------------------------------------------------------

int cFXManager::GetClassIndex(uint32_t id)
{
    // Null entries are skipped, and if two classes share an id the first one registered wins.
    for (int i = 0; i < m_nClasses; ++i)
        if (m_ClassList[i] && m_ClassList[i]->nID == id)
            return i;
    return -1;
}

int cFXManager::GetClassIndex(const char* name)
{
    if (!name)
        return -1;
    // Letter case is ignored, so "CFXL" and "cfxl" find the same class.
    for (int i = 0; i < m_nClasses; ++i)
        if (m_ClassList[i] && !_stricmp(m_ClassList[i]->szName, name))
            return i;
    return -1;
}

const char* cFXManager::GetClassNameA(uint32_t id)
{
    const int i = GetClassIndex(id);
    return i < 0 ? nullptr : m_ClassList[i]->szName;
}

uint32_t cFXManager::GetClassID(const char* name)
{
    const int i = GetClassIndex(name);
    return i < 0 ? 0 : m_ClassList[i]->nID;
}

uint32_t cFXManager::GetBaseClass(uint32_t id)
{
    // Climbs one base per step: for C derived from B derived from A, the third step finds A
    // without a base and returns its id. A root class returns its own id at once.
    for (int step = 0; step < FX_MAX_BASE_STEPS; ++step)
    {
        const int i = GetClassIndex(id);
        if (i < 0)
            return 0;
        if (!m_ClassList[i]->nBaseID)
            return id;
        id = m_ClassList[i]->nBaseID;
    }
    return 0;
}

int cFXManager::GetClassesCompatibility(uint32_t a, uint32_t b)
{
    const int i = GetClassIndex(a);
    if (i < 0)
        return 0;
    const tFXClass* record = m_ClassList[i];
    // Only a's own list is read, so a accepting b does not mean that b accepts a.
    for (int k = 0; k < record->nCompatible && k < FX_MAX_COMPATIBLE; ++k)
        if (record->nCompatibleIDs[k] == b)
            return 1;
    return 0;
}

int cFXManager::GetFXIndex(const char* name)
{
    if (!name)
        return -1;
    // Entries below m_nFX must not be null, as they are read unchecked. An index holds only until
    // the next unload, which can move the last record into the gap.
    for (int i = 0; i < m_nFX; ++i)
        if (!_stricmp(m_FXList[i]->szName, name))
            return i;
    return -1;
}

int cFXManager::GetFXIndex(uint32_t id)
{
    for (int i = 0; i < m_nFX; ++i)
        if (m_FXList[i]->nID == id)
            return i;
    return -1;
}

uint32_t cFXManager::GetFXID(const char* name)
{
    const int i = GetFXIndex(name);
    // 0 can stand for "not loaded" because a loaded effect never has that id.
    return i < 0 ? 0 : m_FXList[i]->nID;
}

const char* cFXManager::GetFXName(uint32_t id)
{
    const int i = GetFXIndex(id);
    // The pointer leads into the record itself, so it is good only while the effect stays loaded.
    return i < 0 ? nullptr : m_FXList[i]->szName;
}
