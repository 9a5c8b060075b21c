// The effect manager's script side: constants, the functions of the two
// states, their registration and the reading of the class file.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "fx/fx_base.h"
#include "fx/fx_construct.h"
#include "fx/fx_manager.h"
#include "fx/fx_script_exec.h"
#include "fx/mod_base.h"
#include "fx/fx_mod_emit.h"   // modifier fit check
#include "fx/property_table.h"
#include "io/lua_layer.h"

namespace {

// The manager: the closure's upvalue, last on the stack.
cFXManager* Manager(lua_State* L)
{
    // Lua puts a closure's upvalues after the arguments, so a call with three arguments has a top
    // of 4 and the manager at 4. This holds only while the function has pushed nothing of its own.
    return static_cast<cFXManager*>(lua_touserdata(L, lua_gettop(L)));
}

// Arguments of a call: the values below the upvalue.
int ArgCount(lua_State* L)
{
    // A top of 4 gives 3 arguments. An empty stack would give -1, which becomes 0.
    const int n = lua_gettop(L) - 1;
    return n > 0 ? n : 0;
}

// Argument i as an integer, truncated; 0 when absent, not a number or out of range.
int64_t ArgInt(lua_State* L, int i)
{
    if (i > ArgCount(L) || !lua_isnumber(L, i))
        return 0;
    const double d = lua_tonumber(L, i);
    // Written as a negated range test so that NaN fails it as well. The bounds let every 32-bit
    // value through, signed or unsigned, and keep the cast below defined; 2.9 becomes 2 and -2.9
    // becomes -2.
    if (!(d > -4294967296.0 && d < 4294967296.0))
        return 0;
    return static_cast<int64_t>(d);
}

uint32_t ArgID(lua_State* L, int i)
{
    // The cast wraps modulo 2 to the 32nd, so a script may write an ID as a signed or an unsigned
    // number: -1 and 4294967295 give the same ID.
    return static_cast<uint32_t>(ArgInt(L, i));
}

float ArgFloat(lua_State* L, int i)
{
    // The count is tested first because the index just past the last argument holds the manager,
    // not a missing value. Lua itself gives 0 for a value that is not a number.
    return i <= ArgCount(L) ? static_cast<float>(lua_tonumber(L, i)) : 0.0f;
}

// Argument i as text; null when absent or neither text nor number.
const char* ArgText(lua_State* L, int i)
{
    // Lua counts numbers as strings here and converts them in place on the stack. The text belongs
    // to Lua, so callers that keep it copy it while the call still runs.
    return i <= ArgCount(L) && lua_isstring(L, i) ? lua_tostring(L, i) : nullptr;
}

// The functions of "FxManager", in registration order: the manager's own
// eight, then the setter families (particle systems, model particle
// systems, one colour, thrown model, line, piece scatter, pool, the two
// trails, modifiers); 134 in all. Scripts and tools rely on this order.
const tLuaFunction s_functions[] = {
    {"_ERRORMESSAGE", cFXManager::s_Lua_Error_Processing},
    {"DefineFX", cFXManager::s_DefineFX},
    {"FXInfo", cFXManager::s_FXInfo},
    {"FXMod", cFXManager::s_FXMod},
    {"FXAbout", cFXManager::s_FXAbout},
    {"FXLife", cFXManager::s_FXLife},
    {"FXLoadShader", cFXManager::s_FXLoadShader},
    {"FXLoadModel", cFXManager::s_FXLoadModel},
    // particle systems
    {"PSParticles", cFXManager::s_PSParticles},
    {"PSFriction", cFXManager::s_PSFriction},
    {"PSGForce", cFXManager::s_PSGForce},
    {"PSWindScale", cFXManager::s_PSWindScale},
    {"PSColision", cFXManager::s_PSColision},
    {"PSRotAdd", cFXManager::s_PSRotAdd},
    {"PSSize", cFXManager::s_PSSize},
    {"PSColor", cFXManager::s_PSColor},
    {"PSSizeLoop", cFXManager::s_PSSizeLoop},
    {"PSColorLoop", cFXManager::s_PSColorLoop},
    {"PSColorUse", cFXManager::s_PSColorUse},
    {"PSBaseColor", cFXManager::s_PSBaseColor},
    {"PSLighting", cFXManager::s_PSLighting},
    {"PSGenerator", cFXManager::s_PSGenerator},
    {"PSBurst", cFXManager::s_PSBurst},
    {"PSDebit", cFXManager::s_PSDebit},
    {"PSLife", cFXManager::s_PSLife},
    {"PSShapeType", cFXManager::s_PSShapeType},
    {"PSShapeBox", cFXManager::s_PSShapeBox},
    {"PSShapeSphere", cFXManager::s_PSShapeSphere},
    {"PSVelType", cFXManager::s_PSVelType},
    {"PSVelBox", cFXManager::s_PSVelBox},
    {"PSVelCone", cFXManager::s_PSVelCone},
    {"PSVelMul", cFXManager::s_PSVelMul},
    {"PSVelInherit", cFXManager::s_PSVelInherit},
    {"PSScale", cFXManager::s_PSScale},
    {"PSFlip", cFXManager::s_PSFlip},
    {"PSRotation", cFXManager::s_PSRotation},
    {"PSType", cFXManager::s_PSType},
    {"PSSpace", cFXManager::s_PSSpace},
    {"PSShader", cFXManager::s_PSShader},
    {"PSAnimation", cFXManager::s_PSAnimation},
    {"PSRect", cFXManager::s_PSRect},
    // model particle systems
    {"GSParticles", cFXManager::s_GSParticles},
    {"GSModels", cFXManager::s_GSModels},
    {"GSAnimation", cFXManager::s_GSAnimation},
    {"GSFriction", cFXManager::s_GSFriction},
    {"GSGForce", cFXManager::s_GSGForce},
    {"GSColision", cFXManager::s_GSColision},
    {"GSSize", cFXManager::s_GSSize},
    {"GSColor", cFXManager::s_GSColor},
    {"GSSizeLoop", cFXManager::s_GSSizeLoop},
    {"GSColorLoop", cFXManager::s_GSColorLoop},
    {"GSLighting", cFXManager::s_GSLighting},
    {"GSGenerator", cFXManager::s_GSGenerator},
    {"GSBurst", cFXManager::s_GSBurst},
    {"GSDebit", cFXManager::s_GSDebit},
    {"GSLife", cFXManager::s_GSLife},
    {"GSShapeType", cFXManager::s_GSShapeType},
    {"GSShapeBox", cFXManager::s_GSShapeBox},
    {"GSShapeSphere", cFXManager::s_GSShapeSphere},
    {"GSVelType", cFXManager::s_GSVelType},
    {"GSVelBox", cFXManager::s_GSVelBox},
    {"GSVelCone", cFXManager::s_GSVelCone},
    {"GSVelMul", cFXManager::s_GSVelMul},
    {"GSVelInherit", cFXManager::s_GSVelInherit},
    {"GSAVel", cFXManager::s_GSAVel},
    {"GSScale", cFXManager::s_GSScale},
    {"GSRotation", cFXManager::s_GSRotation},
    {"GSSpace", cFXManager::s_GSSpace},
    // one-colour effect
    {"XOColor", cFXManager::s_XOColor},
    // thrown model
    {"GModel", cFXManager::s_GModel},
    {"GFriction", cFXManager::s_GFriction},
    {"GGForce", cFXManager::s_GGForce},
    {"GColision", cFXManager::s_GColision},
    {"GSize", cFXManager::s_GSize},
    {"GColor", cFXManager::s_GColor},
    {"GSizeLoop", cFXManager::s_GSizeLoop},
    {"GColorLoop", cFXManager::s_GColorLoop},
    {"GLighting", cFXManager::s_GLighting},
    {"GVelCone", cFXManager::s_GVelCone},
    {"GAVel", cFXManager::s_GAVel},
    {"GRotAdd", cFXManager::s_GRotAdd},
    {"GRotation", cFXManager::s_GRotation},
    {"GScale", cFXManager::s_GScale},
    // line
    {"LLength", cFXManager::s_LLength},
    {"LSize", cFXManager::s_LSize},
    {"LScale", cFXManager::s_LScale},
    {"LColor", cFXManager::s_LColor},
    {"LColorLoop", cFXManager::s_LColorLoop},
    {"LShader", cFXManager::s_LShader},
    {"LAnimation", cFXManager::s_LAnimation},
    {"LRect", cFXManager::s_LRect},
    // piece scatter
    {"BSPush", cFXManager::s_BSPush},
    {"BSUMass", cFXManager::s_BSUMass},
    {"BSFadeTime", cFXManager::s_BSFadeTime},
    {"BSSpawn", cFXManager::s_BSSpawn},
    {"BSFriction", cFXManager::s_BSFriction},
    {"BSColision", cFXManager::s_BSColision},
    {"BSLighting", cFXManager::s_BSLighting},
    // pool
    {"POOLGrow", cFXManager::s_POOLGrow},
    {"POOLFade", cFXManager::s_POOLFade},
    {"POOLSize", cFXManager::s_POOLSize},
    {"POOLRotation", cFXManager::s_POOLRotation},
    {"POOLLighting", cFXManager::s_POOLLighting},
    {"POOLSplitMode", cFXManager::s_POOLSplitMode},
    {"POOLShader", cFXManager::s_POOLShader},
    // particle-system trail
    {"PSTTrailInit", cFXManager::s_PSTTrailInit},
    {"PSTTrailDraw", cFXManager::s_PSTTrailDraw},
    // trail
    {"FXTRAILInit", cFXManager::s_FXTRAILInit},
    {"FXTRAILDraw", cFXManager::s_FXTRAILDraw},
    // modifiers
    {"MODTRAILInit", cFXManager::s_MODTRAILInit},
    {"MODTRAILDraw", cFXManager::s_MODTRAILDraw},
    {"MODSPARKSize", cFXManager::s_MODSPARKSize},
    {"MODSPARKColor", cFXManager::s_MODSPARKColor},
    {"MODSPARKShader", cFXManager::s_MODSPARKShader},
    {"MODSPARKMapping", cFXManager::s_MODSPARKMapping},
    {"MODMAGNETInit", cFXManager::s_MODMAGNETInit},
    {"MODGENERATORUseTris", cFXManager::s_MODGENERATORUseTris},
    {"MODPERTURBATORInit", cFXManager::s_MODPERTURBATORInit},
    {"MODPERTURBATORDebit", cFXManager::s_MODPERTURBATORDebit},
    {"MODPERTURBATORFmul", cFXManager::s_MODPERTURBATORFmul},
    {"MODPERTURBATORJitter", cFXManager::s_MODPERTURBATORJitter},
    {"MODLODDEBITInit", cFXManager::s_MODLODDEBITInit},
    {"MODSPEEDERspeed", cFXManager::s_MODSPEEDERspeed},
    {"MODSPEEDERdebit", cFXManager::s_MODSPEEDERdebit},
    {"MODSPEEDERfactors", cFXManager::s_MODSPEEDERfactors},
    {"MODINPUTflags", cFXManager::s_MODINPUTflags},
    {"MODINPUTcustom", cFXManager::s_MODINPUTcustom},
    {"MODINPUTrange", cFXManager::s_MODINPUTrange},
    {"MODINPUTdebit", cFXManager::s_MODINPUTdebit},
    {"MODINPUTvelmul", cFXManager::s_MODINPUTvelmul},
    {"MODINPUTscalemul", cFXManager::s_MODINPUTscalemul},
    {"MODINPUTplife", cFXManager::s_MODINPUTplife},
    {"MODINPUTbasecolor", cFXManager::s_MODINPUTbasecolor},
    {"MODMAGNETSInit", cFXManager::s_MODMAGNETSInit},
};

// Script names for the values of the C++ constants. A script can use a class by name only if it
// has a row here, and registration turns the rows into globals of the given state.
const tLuaConstant s_constants[] = {
    {"PBROWSER_NONE", PBROWSER_NONE},
    {"PBROWSER_GONE", PBROWSER_GONE},
    {"PBROWSER_GTWO", PBROWSER_GTWO},
    {"PBROWSER_GRGB", PBROWSER_GRGB},
    {"PBROWSER_GRGBA", PBROWSER_GRGBA},
    {"PBROWSER_GONEP", PBROWSER_GONEP},
    {"PBROWSER_GTWOP", PBROWSER_GTWOP},
    {"PBROWSER_GTHREEP", PBROWSER_GTHREEP},
    {"PBROWSER_MAPPING", PBROWSER_MAPPING},
    {"CLASSID_CFXBASE", CLASSID_CFXBASE},
    {"CLASSID_CFXONE", CLASSID_CFXONE},
    {"CLASSID_CFXPS", CLASSID_CFXPS},
    {"CLASSID_CFXGS", CLASSID_CFXGS},
    {"CLASSID_CFXG", CLASSID_CFXG},
    {"CLASSID_CFXL", CLASSID_CFXL},
    {"CLASSID_CFXBS", CLASSID_CFXBS},
    {"CLASSID_CFXPOOL", CLASSID_CFXPOOL},
    {"CLASSID_CFXPST", CLASSID_CFXPST},
    {"CLASSID_CFXTRAIL", CLASSID_CFXTRAIL},
    {"CLASSID_CMODBASE", CLASSID_CMODBASE},
    {"CLASSID_CMODTRAIL", CLASSID_CMODTRAIL},
    {"CLASSID_CMODSPARK", CLASSID_CMODSPARK},
    {"CLASSID_CMODMAGNET", CLASSID_CMODMAGNET},
    {"CLASSID_CMODCOLIDER", CLASSID_CMODCOLIDER},
    {"CLASSID_CMODGENERATOR", CLASSID_CMODGENERATOR},
    {"CLASSID_CMODPERTURBATOR", CLASSID_CMODPERTURBATOR},
    {"CLASSID_CMODLODDEBIT", CLASSID_CMODLODDEBIT},
    {"CLASSID_CMODSPEEDER", CLASSID_CMODSPEEDER},
    {"CLASSID_CMODINPUT", CLASSID_CMODINPUT},
    {"CLASSID_CMODMAGNETS", CLASSID_CMODMAGNETS},
};

// The class most recently defined; null before the first.
tFXClass* LastClass(cFXManager* manager)
{
    // Before the first class the index is -1, so callers must test the result for null before they
    // use it.
    return manager->GetClass(manager->m_nClasses - 1);
}

}   // namespace

void cFXManager::RegisterClassID(lua_State* L)
{
    GUARD_BEGIN("cFXManager::RegisterClassID");
    if (!L)
        return;
    LuaRegisterConstants(L, s_constants);
    GUARD_END;
}

int cFXManager::GetScriptFunctionCount()
{
    // Taken from the table itself, so it follows when rows are added or removed.
    return static_cast<int>(sizeof(s_functions) / sizeof(s_functions[0]));
}

const char* cFXManager::GetScriptFunctionName(int i)
{
    return i >= 0 && i < GetScriptFunctionCount() ? s_functions[i].name : nullptr;
}

void cFXManager::RegisterFunctions()
{
    // Binds this manager to every function as the upvalue that Manager() reads back, which is how
    // static functions reach their object.
    LuaRegisterOwned(m_pLua, this, s_functions);
}

// Reads the class file in a Lua state of its own that offers just the constants and three
// functions, and closes it afterwards; the results live on in m_ClassList. The mode is not set
// here: property tables are built only if the manager is already in FXMODE_PT when this is called.
void cFXManager::DefineClasses()
{
    GUARD_BEGIN("cFXManager::DefineClasses");
    lua_State* L = lua_open(512, "FxManager-Define");
    if (!L)
        return;
    // Must precede the script run, so that the class file can write class and browser constants by
    // name.
    RegisterClassID(L);
    static const tLuaFunction functions[] = {
        {"DefineClass", s_DefineClass}, {"DefineClassCompatible", s_DefineClassCompatible}, {"DefineProp", s_DefineProp}};
    LuaRegisterOwned(L, this, functions);
    m_nClasses = 0;
    try
    {
        FXExecuteScript(L, "Fx\\Scripts\\fxclasses.ini", nullptr);
    }
    catch (...)
    {
        // The state is local to this call, so it has to be closed before the raise goes on.
        lua_close(L);
        throw;
    }
    lua_close(L);
    // The group sizes are filled in only now because DefineProp adds entries one at a time. Entry
    // 0 is the group itself, so a table of 13 entries holds 12 commands.
    for (int i = 0; i < m_nClasses; ++i)
    {
        cPT* table = m_ClassList[i]->pPT;
        if (table && table->m_nProps >= 1 && table->m_pProps[0]->IsGrp())
            static_cast<cPTPropGrp*>(table->m_pProps[0])->m_nCmds = table->m_nProps - 1;
    }
    GUARD_END;
}

// ---- the class file ---------------------------------------------------------------------------

int cFXManager::s_DefineClass(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_DefineClass");
    cFXManager* manager = Manager(L);
    if (!manager || manager->m_nClasses >= FX_MAX_CLASSES)
        return 0;
    tFXClass* record = snew<tFXClass>();
    // Clears the whole record, so pPT stays null outside FXMODE_PT and nCompatible is 0 until
    // DefineClassCompatible is called.
    memset(record, 0, sizeof(*record));
    record->nID = ArgID(L, 1);
    record->nBaseID = ArgID(L, 2);
    PTCopyText(record->szName, sizeof(record->szName), ArgText(L, 3));
    PTCopyText(record->szText, sizeof(record->szText), ArgText(L, 4));
    record->nValue = static_cast<int32_t>(ArgInt(L, 5));
    if (manager->m_nMode == FXMODE_PT)
    {
        record->pPT = snew<cPT>();
        cPTPropGrp group;
        PTCopyText(group.m_szName, sizeof(group.m_szName), ArgText(L, 3));
        PTCopyText(group.m_szText, sizeof(group.m_szText), ArgText(L, 4));
        group.m_nGrpClassID = record->nID;
        // The group goes in first and the class's commands follow it. This order matters when the
        // table is inserted into an effect's table, where the group entry marks the point at which
        // SetCmdValues stops.
        record->pPT->InsertGrp(0, group);
    }
    manager->m_ClassList.Add(&record);
    manager->m_nClasses = manager->m_ClassList.GetCount();
    // The value returned to Lua is the number of results, so 0 here means that the script gets
    // nothing back, not that the call failed.
    return 0;
    GUARD_END;
}

int cFXManager::s_DefineClassCompatible(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_DefineClassCompatible");
    tFXClass* record = LastClass(Manager(L));
    if (!record)
        return 0;
    // Arguments past FX_MAX_COMPATIBLE are dropped. Writing starts at slot 0 and the count is
    // replaced, so a second call for the same class overrides the first list instead of adding to
    // it.
    const int n = ArgCount(L) < FX_MAX_COMPATIBLE ? ArgCount(L) : FX_MAX_COMPATIBLE;
    for (int i = 0; i < n; ++i)
        record->nCompatibleIDs[i] = ArgID(L, i + 1);
    record->nCompatible = n;
    return 0;
    GUARD_END;
}

int cFXManager::s_DefineProp(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_DefineProp");
    cFXManager* manager = Manager(L);
    tFXClass* record = LastClass(manager);
    // Applies to the class defined last, so a DefineProp line must come after its DefineClass
    // line. The limit counts the group entry too, which leaves room for PT_MAX_PROPS - 1 commands.
    if (!record || manager->m_nMode != FXMODE_PT || !record->pPT || record->pPT->m_nProps >= PT_MAX_PROPS)
        return 0;
    // A work object that is filled in, passed to InsertCmd and deleted again, both at the normal
    // end and when something raises.
    cPTPropCmd* cmd = snew<cPTPropCmd>();
    try
    {
        PTCopyText(cmd->m_szName, sizeof(cmd->m_szName), ArgText(L, 1));
        PTCopyText(cmd->m_szText2, sizeof(cmd->m_szText2), ArgText(L, 2));
        PTCopyText(cmd->m_szText, sizeof(cmd->m_szText), ArgText(L, 3));
        cmd->m_nType = static_cast<int>(ArgInt(L, 4));
        PTCopyText(cmd->m_szValue, sizeof(cmd->m_szValue), ArgText(L, 5));
        // The default gets the same number formatting as values that SetCmdValues stores later, so
        // the two forms agree.
        FormatStringFloats(cmd->m_szValue);
        // Inserting at m_nProps appends, which keeps the group at entry 0 and the commands in the
        // order of the class file.
        record->pPT->InsertCmd(record->pPT->m_nProps, *cmd);
    }
    catch (...)
    {
        sdelete(cmd);
        throw;
    }
    sdelete(cmd);
    return 0;
    GUARD_END;
}

// ---- the effect scripts -----------------------------------------------------------------------

int cFXManager::s_Lua_Error_Processing(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_Lua_Error_Processing");
    const char* message = ArgText(L, 1);
    // Lua 4 calls the global _ERRORMESSAGE with the text of a script error, and this function is
    // registered under that name. The text goes to the list of last errors, which LoadFX and its
    // callers can then examine.
    AddLastError(message ? message : "");
    return 0;
    GUARD_END;
}

int cFXManager::s_DefineFX(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_DefineFX");
    cFXManager* manager = Manager(L);
    const char* name = ArgText(L, 1);
    // The mode test keeps an effect function that contains DefineFX from loading anything while it
    // is called to create, unload or fill a table. During a load the call nests inside the outer
    // LoadFX, which is why that one counts its depth.
    if (manager && manager->m_nMode == FXMODE_DEFINE && name)
    {
        // The extra character matters: cutting a long name to FX_NAME_SIZE could turn it into a
        // valid but different name, and the wrong effect would be loaded.
        char own[FX_NAME_SIZE + 1];
        PTCopyText(own, sizeof(own), name);   // a longer name stays too long to load
        manager->LoadFX(own);
    }
    return 0;
    GUARD_END;
}

// One script line serves three purposes, chosen by the mode: build the instance, fill in the
// loaded record, or start the property table. While unloading it falls to the default case and
// does nothing.
int cFXManager::s_FXInfo(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_FXInfo");
    cFXManager* manager = Manager(L);
    if (!manager)
        return 0;
    const uint32_t id = ArgID(L, 1);
    const char* name = ArgText(L, 2);
    const uint32_t classID = ArgID(L, 3);
    switch (manager->m_nMode)
    {
    case FXMODE_CREATE:
    {
        // A second FXInfo in one function replaces the first instance.
        if (manager->m_pCurFX)
            sdelete(manager->m_pCurFX);
        // Cleared before the new instance is built, so that if construction raises or gives none,
        // no pointer to the deleted effect or to one of its modifiers is left behind.
        manager->m_pCurFX = nullptr;
        manager->m_pCurMod = nullptr;
        cFXBase* fx = FXConstructEffect(classID);
        if (fx)
        {
            fx->m_nID = id;
            PTCopyText(fx->m_szName, sizeof(fx->m_szName), name);
            manager->m_pCurFX = fx;
        }
        break;
    }
    case FXMODE_DEFINE:
    {
        // Looked up by the name written in the script. A name that differs from the loaded one
        // misses the record, its nID stays 0, and LoadFX reports the mismatch.
        tFXDef* record = manager->GetFX(manager->GetFXIndex(name));
        if (record)
        {
            record->nID = id;
            // An unknown class leaves nClassID as it was, 0 for a record just loaded, while the ID
            // is still taken.
            if (manager->GetClassIndex(classID) >= 0)
                record->nClassID = classID;
        }
        break;
    }
    case FXMODE_PT:
        if (cPT* table = manager->m_pPT)
        {
            // FXInfo starts the table afresh, so anything a script sets before it is lost. The
            // class's group and default commands then go in at the front, ready for the setters
            // that follow.
            table->Clear();
            table->m_nID = static_cast<int>(id);
            PTCopyText(table->m_szName, sizeof(table->m_szName), name);
            const tFXClass* record = manager->GetClass(manager->GetClassIndex(classID));
            if (record && record->pPT)
                table->InsertPTGrp(0, record->pPT, 0);
        }
        break;
    default:
        break;
    }
    return 0;
    GUARD_END;
}

// Adds a modifier to what the last FXInfo started: an object on the current effect, or a further
// group in the property table. FXInfo therefore has to come first in the script.
int cFXManager::s_FXMod(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_FXMod");
    cFXManager* manager = Manager(L);
    if (!manager)
        return 0;
    const uint32_t classID = ArgID(L, 1);
    if (manager->m_nMode == FXMODE_CREATE)
    {
        // Cleared before the checks, so that after a refused modifier the pointer is null and does
        // not still name the previous one.
        manager->m_pCurMod = nullptr;
        cFXBase* fx = manager->m_pCurFX;
        if (!fx || fx->m_nMods >= FX_MAX_MODS)
            return 0;
        // modifiers that need a particle system refuse other effect kinds
        if (!ModFitsEffect(classID, fx->m_nClassID))
            return 0;
        cModBase* mod = FXConstructMod(classID);
        if (!mod)
            return 0;
        // From here the effect holds the modifier; m_pCurMod only points to it, and CreateFX
        // clears that pointer without deleting anything.
        fx->AddMod(mod);
        manager->m_pCurMod = mod;
    }
    else if (manager->m_nMode == FXMODE_PT && manager->m_pPT)
    {
        const tFXClass* record = manager->GetClass(manager->GetClassIndex(classID));
        if (record && record->pPT)
            manager->m_pPT->InsertPTGrp(manager->m_pPT->m_nProps, record->pPT, 0);
    }
    return 0;
    GUARD_END;
}

int cFXManager::s_FXAbout(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_FXAbout");
    cFXManager* manager = Manager(L);
    // The text matters only to the property table, so an instance being created does not receive
    // it.
    if (!manager || manager->m_nMode != FXMODE_PT)
        return 0;
    char values[PT_VALUE_SIZE];
    const char* text = ArgText(L, 1);
    // The quotes become part of the value, as in the script source: the text Smoke is stored with
    // a quote mark on each side, and a missing argument gives just the two marks.
    snprint(values, sizeof(values), "\"%s\"", text ? text : "");
    SetCmdValues(manager, "FXAbout", values);
    return 0;
    GUARD_END;
}

// Takes the same six arguments in two modes. Creation stores them in the current effect; a
// property table gets them as one line of text, under the command of this name in the last group.
int cFXManager::s_FXLife(lua_State* L)
{
    GUARD_BEGIN("cFXManager::s_FXLife");
    cFXManager* manager = Manager(L);
    if (!manager)
        return 0;
    if (manager->m_nMode == FXMODE_CREATE)
    {
        cFXBase* fx = manager->m_pCurFX;
        // FXInfo may have given no instance, for instance when it was not called before this line,
        // and then the values are dropped.
        if (!fx)
            return 0;
        fx->m_fLifeMin = ArgFloat(L, 1);
        fx->m_fLifeMax = ArgFloat(L, 2);
        // Whole-number arguments are truncated, so 2.9 loops become 2, and arguments left out at
        // the end read as 0.
        fx->m_nLoops = static_cast<int>(ArgInt(L, 3));
        fx->m_bAutoStart = static_cast<int>(ArgInt(L, 4));
        fx->m_nLifeArg5 = static_cast<int>(ArgInt(L, 5));
        fx->m_nLifeArg6 = static_cast<int>(ArgInt(L, 6));
    }
    else if (manager->m_nMode == FXMODE_PT)
    {
        char values[PT_VALUE_SIZE];
        // The casts to int are needed because ArgInt gives 64 bits while %i reads an int from the
        // variable arguments. FXLife(1.5, 2) passes 1.5 and 2 followed by four zeros.
        FXFormatValues(values, sizeof(values), "%f, %f, %i, %i, %i, %i", ArgFloat(L, 1), ArgFloat(L, 2),
                       static_cast<int>(ArgInt(L, 3)), static_cast<int>(ArgInt(L, 4)), static_cast<int>(ArgInt(L, 5)),
                       static_cast<int>(ArgInt(L, 6)));
        SetCmdValues(manager, "FXLife", values);
    }
    return 0;
    GUARD_END;
}

// Accepts the call in every mode and ignores its arguments. The name still has to be registered,
// as calling an undefined global is an error in Lua and would stop the script.
int cFXManager::s_FXLoadShader(lua_State*)
{
    return 0;
}

// Likewise leaves the manager and the current effect unchanged and gives the script no result.
int cFXManager::s_FXLoadModel(lua_State*)
{
    return 0;
}
