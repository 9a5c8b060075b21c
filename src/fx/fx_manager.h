#pragma once
// cFXManager (one instance, the global fxManager): turns effect names into
// live effect objects. It keeps the classes of effects and modifiers (read
// once from "Fx\Scripts\fxclasses.ini") and the loaded effects (each the
// global function of its own name in "fx\scripts\<name>.fx"), runs effect
// functions in one of four modes (FXMODE_*), holds the world, wind and
// surface-colour settings the effect kinds read, and collects the last
// script errors for the host.
//
//   InitFX();                                  // after the world services
//   fxManager->LoadFX("smoke");                // counted per name
//   cFXBase* fx = fxManager->CreateFX("smoke");
//   fx->m_pOwner = bone; fx->m_vPos = p; fx->m_vRot = r; fx->Init();
//   ... each frame: fx->Update(dt); fx->Draw(); ... once Update answers 1:
//   cFXManager::DestroyFX(fx);
//   fxManager->UnloadFX("smoke");
//   CloseFX();
//
// Every operation that runs a script sets its mode for the run and puts the
// previous one back, so the idle mode stays what the host left (an editing
// tool sets m_nMode to FXMODE_PT before Init to get class property tables).
// Scripts are data: their states open no library; a missing file, a syntax
// or run error lands in szLastError (at most 8, each cut to 127 characters)
// and the interpreter's log, and the call answers 0 or null.
//
// Effect names (they become a file path and a global function name) are 1
// to 31 letters, digits and underscores; LoadFX refuses others.
#include <cstdint>

#include "core/list.h"
#include "fx/fx_constants.h"
#include "math/vector.h"

class cBspTree;
class cFile;
class cFXBase;
class cModBase;
class cPT;
struct lua_State;

// One loaded effect.
struct tFXDef
{
    uint32_t nID;                // set by FXInfo in define mode; never 0 once loaded
    char szName[FX_NAME_SIZE];   // the effect, its script file and its function
    uint32_t nClassID;           // FXInfo's class when registered, else 0
    int32_t nRefs;               // loads not yet unloaded
};

// One class of effects or modifiers.
struct tFXClass
{
    uint32_t nID;
    uint32_t nBaseID;            // 0 for a root class
    char szName[FX_NAME_SIZE];   // cut to 31 characters
    char szText[FX_NAME_SIZE];
    int32_t nValue;              // stored, not read
    int32_t nCompatible;
    uint32_t nCompatibleIDs[FX_MAX_COMPATIBLE];
    cPT* pPT;                    // its group and commands; null unless built in FXMODE_PT
};

class cFXManager
{
public:
    static char szLastError[FX_MAX_ERRORS][FX_ERROR_SIZE];
    static int nLastErrors;
    static int debugdraw;   // effect bones draw their generator bones while set

    cFXManager();
    // Destroy, then the lists free their blocks.
    virtual ~cFXManager();
    // The manager owns its records and its Lua state: never copied.
    cFXManager(const cFXManager&) = delete;
    cFXManager& operator=(const cFXManager&) = delete;

    // Reads the class file, opens "FxManager" with the script functions and
    // loads the effects of "fx\scripts\fx.ini"; 1.
    int Init();
    // Unloads every effect, closes the state, frees the classes.
    void Destroy();

    // ---- settings read by the effect kinds ------------------------------------------------------
    void SetBsp(cBspTree* bsp) { m_pBsp = bsp; }
    void UseSurfaceColor(int on) { m_bUseSurfaceColor = on; }
    // Wind on exactly when the vector is not the null vector.
    void SetWind(const tVect3& wind);
    // 0xFFFFFFFF while surface colours are off (or no world is set); else the
    // world's colour of the surface at the point with alpha 0xFF.
    unsigned int GetSurfaceColor(int surface, const tVect3& point);

    // ---- script errors --------------------------------------------------------------------------
    // Error i; "" outside 0 .. nLastErrors - 1.
    static const char* GetLastError(int i);
    static void ClearLastErrors() { nLastErrors = 0; }
    // Stores the message (cut to 127 characters) when fewer than 8 are stored.
    static void AddLastError(const char* message);

    // Executed-script bookkeeping: the list stays empty, every script runs
    // again each time it is needed.
    int ScriptFileExists(const char*) { return 0; }
    int RegisterScriptFile(const char*) { return 1; }
    void ClearScriptFileList() {}

    // ---- effects --------------------------------------------------------------------------------
    // Runs "fx\scripts\fx.ini" in define mode: 1 when it ran.
    int LoadFXFromINI();
    // Runs an opened effect script in define mode (its function becomes
    // defined; no effect is registered): 1 when it ran; 0 for a null file or
    // a null or empty name.
    int PrecacheFX(const char* name, cFile* file);
    // Loads the effect (a further load of a loaded name, any letter case,
    // only counts a reference): 1, or 0 with the reasons in szLastError.
    int LoadFX(const char* name);
    // Drops one reference; the last runs the function in unload mode and
    // removes the record (the last record takes its place). 0 when not loaded.
    int UnloadFX(const char* name);
    // Unloads every effect; a record whose unload call fails is dropped
    // without a further call (logged).
    void UnloadAllFX();
    // A new instance of the effect, uninitialised (the owner places it and
    // calls Init); null when the function fails or names no known class. A
    // loaded effect is found in any letter case (its function is called by
    // the name it was loaded under); another name calls that global as given.
    cFXBase* CreateFX(const char* name);
    cFXBase* CreateFX(uint32_t id);
    // Deletes the effect (with its modifiers) and nulls the pointer.
    static void DestroyFX(cFXBase*& fx);

    // ---- property tables ------------------------------------------------------------------------
    // Runs the effect's function in property-table mode into table (cleared
    // first; m_pPT points at it afterwards): 1 when the call succeeded.
    int LoadFX2PT(const char* name, cPT& table);
    // While in FXMODE_PT with a table: the last group's command of that name
    // (any case) gets values, shortened and cut to 2047 characters.
    static void SetCmdValues(cFXManager* manager, const char* command, const char* values);

    // ---- registries -----------------------------------------------------------------------------
    // The functions registered in the "FxManager" state, in registration
    // order: their count, and name i (null outside 0 .. count - 1).
    static int GetScriptFunctionCount();
    static const char* GetScriptFunctionName(int i);
    void RegisterClassID(lua_State* L);
    void DefineClasses();
    int GetClassIndex(uint32_t id);
    int GetClassIndex(const char* name);
    const char* GetClassNameA(uint32_t id);
    uint32_t GetClassID(const char* name);
    // The root of the class's chain of bases; 0 when an id of the chain is
    // not registered or the chain runs longer than 64 classes (a cycle).
    uint32_t GetBaseClass(uint32_t id);
    // 1 when b is among the compatible ids of class a.
    int GetClassesCompatibility(uint32_t a, uint32_t b);
    int GetFXIndex(const char* name);
    int GetFXIndex(uint32_t id);
    uint32_t GetFXID(const char* name);
    const char* GetFXName(uint32_t id);
    tFXDef* GetFX(int index) { return index >= 0 && index < m_nFX ? m_FXList[index] : nullptr; }
    tFXClass* GetClass(int index) { return index >= 0 && index < m_nClasses ? m_ClassList[index] : nullptr; }
    lua_State* GetLua() const { return m_pLua; }
    static int IsLuaError(int code, const char* name);

    // ---- functions of the scripts (manager as the closure's upvalue) ----------------------------
    static int s_Lua_Error_Processing(lua_State* L);
    static int s_DefineFX(lua_State* L);
    static int s_DefineClass(lua_State* L);
    static int s_DefineClassCompatible(lua_State* L);
    static int s_DefineProp(lua_State* L);
    static int s_FXInfo(lua_State* L);
    static int s_FXMod(lua_State* L);
    static int s_FXAbout(lua_State* L);
    static int s_FXLife(lua_State* L);
    static int s_FXLoadShader(lua_State* L);
    static int s_FXLoadModel(lua_State* L);
    // Particle-system and trail particle-system properties (fx_setters_ps.cpp).
    static int s_PSParticles(lua_State* L);
    static int s_PSGForce(lua_State* L);
    static int s_PSWindScale(lua_State* L);
    static int s_PSFriction(lua_State* L);
    static int s_PSColision(lua_State* L);
    static int s_PSRotAdd(lua_State* L);
    static int s_PSSize(lua_State* L);
    static int s_PSColor(lua_State* L);
    static int s_PSBaseColor(lua_State* L);
    static int s_PSSizeLoop(lua_State* L);
    static int s_PSColorLoop(lua_State* L);
    static int s_PSColorUse(lua_State* L);
    static int s_PSLighting(lua_State* L);
    static int s_PSGenerator(lua_State* L);
    static int s_PSBurst(lua_State* L);
    static int s_PSDebit(lua_State* L);
    static int s_PSLife(lua_State* L);
    static int s_PSShapeType(lua_State* L);
    static int s_PSShapeBox(lua_State* L);
    static int s_PSShapeSphere(lua_State* L);
    static int s_PSVelType(lua_State* L);
    static int s_PSVelBox(lua_State* L);
    static int s_PSVelCone(lua_State* L);
    static int s_PSVelMul(lua_State* L);
    static int s_PSVelInherit(lua_State* L);
    static int s_PSScale(lua_State* L);
    static int s_PSFlip(lua_State* L);
    static int s_PSRotation(lua_State* L);
    static int s_PSType(lua_State* L);
    static int s_PSSpace(lua_State* L);
    static int s_PSShader(lua_State* L);
    static int s_PSAnimation(lua_State* L);
    static int s_PSRect(lua_State* L);
    static int s_PSTTrailInit(lua_State* L);
    static int s_PSTTrailDraw(lua_State* L);
    // Model particle-system properties (GS...).
    static int s_GSParticles(lua_State* L);
    static int s_GSModels(lua_State* L);
    static int s_GSAnimation(lua_State* L);
    static int s_GSGForce(lua_State* L);
    static int s_GSFriction(lua_State* L);
    static int s_GSColision(lua_State* L);
    static int s_GSSize(lua_State* L);
    static int s_GSColor(lua_State* L);
    static int s_GSSizeLoop(lua_State* L);
    static int s_GSColorLoop(lua_State* L);
    static int s_GSLighting(lua_State* L);
    static int s_GSGenerator(lua_State* L);
    static int s_GSBurst(lua_State* L);
    static int s_GSDebit(lua_State* L);
    static int s_GSLife(lua_State* L);
    static int s_GSShapeType(lua_State* L);
    static int s_GSShapeBox(lua_State* L);
    static int s_GSShapeSphere(lua_State* L);
    static int s_GSVelType(lua_State* L);
    static int s_GSVelBox(lua_State* L);
    static int s_GSVelCone(lua_State* L);
    static int s_GSVelMul(lua_State* L);
    static int s_GSVelInherit(lua_State* L);
    static int s_GSAVel(lua_State* L);
    static int s_GSScale(lua_State* L);
    static int s_GSRotation(lua_State* L);
    static int s_GSSpace(lua_State* L);
    // Line-effect properties (fx_setters_l.cpp).
    static int s_LLength(lua_State* L);
    static int s_LSize(lua_State* L);
    static int s_LScale(lua_State* L);
    static int s_LColor(lua_State* L);
    static int s_LColorLoop(lua_State* L);
    static int s_LShader(lua_State* L);
    static int s_LAnimation(lua_State* L);
    static int s_LRect(lua_State* L);
    // Thrown-model properties (fx_setters_g.cpp) and the one-colour sphere's XOColor.
    static int s_GModel(lua_State* L);
    static int s_GGForce(lua_State* L);
    static int s_GFriction(lua_State* L);
    static int s_GColision(lua_State* L);
    static int s_GSize(lua_State* L);
    static int s_GColor(lua_State* L);
    static int s_GSizeLoop(lua_State* L);
    static int s_GColorLoop(lua_State* L);
    static int s_GLighting(lua_State* L);
    static int s_GRotAdd(lua_State* L);
    static int s_GVelCone(lua_State* L);
    static int s_GAVel(lua_State* L);
    static int s_GScale(lua_State* L);
    static int s_GRotation(lua_State* L);
    static int s_XOColor(lua_State* L);
    // Piece-scatter properties (fx_setters_bs.cpp).
    static int s_BSPush(lua_State* L);
    static int s_BSUMass(lua_State* L);
    static int s_BSFadeTime(lua_State* L);
    static int s_BSSpawn(lua_State* L);
    static int s_BSFriction(lua_State* L);
    static int s_BSColision(lua_State* L);
    static int s_BSLighting(lua_State* L);
    // Force and emission modifier properties (fx_setters_mod.cpp).
    static int s_MODMAGNETInit(lua_State* L);
    static int s_MODMAGNETSInit(lua_State* L);
    static int s_MODGENERATORUseTris(lua_State* L);
    static int s_MODPERTURBATORInit(lua_State* L);
    static int s_MODPERTURBATORDebit(lua_State* L);
    static int s_MODPERTURBATORFmul(lua_State* L);
    static int s_MODPERTURBATORJitter(lua_State* L);
    static int s_MODLODDEBITInit(lua_State* L);
    static int s_MODSPEEDERspeed(lua_State* L);
    static int s_MODSPEEDERdebit(lua_State* L);
    static int s_MODSPEEDERfactors(lua_State* L);
    static int s_MODINPUTflags(lua_State* L);
    static int s_MODINPUTcustom(lua_State* L);
    static int s_MODINPUTrange(lua_State* L);
    static int s_MODINPUTdebit(lua_State* L);
    static int s_MODINPUTvelmul(lua_State* L);
    static int s_MODINPUTscalemul(lua_State* L);
    static int s_MODINPUTplife(lua_State* L);
    static int s_MODINPUTbasecolor(lua_State* L);
    // Trail effect properties (fx_trail_setters.cpp).
    static int s_FXTRAILInit(lua_State* L);
    static int s_FXTRAILDraw(lua_State* L);
    static int s_MODTRAILInit(lua_State* L);
    static int s_MODTRAILDraw(lua_State* L);
    // Spark modifier properties (fx_mod_spark_setters.cpp).
    static int s_MODSPARKSize(lua_State* L);
    static int s_MODSPARKColor(lua_State* L);
    static int s_MODSPARKShader(lua_State* L);
    static int s_MODSPARKMapping(lua_State* L);
    // Pool effect properties (fx_pool_setters.cpp).
    static int s_POOLGrow(lua_State* L);
    static int s_POOLFade(lua_State* L);
    static int s_POOLSize(lua_State* L);
    static int s_POOLRotation(lua_State* L);
    static int s_POOLLighting(lua_State* L);
    static int s_POOLSplitMode(lua_State* L);
    static int s_POOLShader(lua_State* L);

    int m_nFX;
    cList<tFXDef*> m_FXList;
    int m_nClasses;
    cList<tFXClass*> m_ClassList;
    cBspTree* m_pBsp;
    int m_bUseSurfaceColor;
    int m_bWind;
    tVect3 m_vWind;
    lua_State* m_pLua;
    int m_nMode;         // FXMODE_*
    cPT* m_pPT;          // the table FXMODE_PT fills
    cFXBase* m_pCurFX;   // the effect create mode is building
    cModBase* m_pCurMod; // the modifier the MOD* setters fill

private:
    // Registers the functions of the "FxManager" state.
    void RegisterFunctions();
    // Calls the global function of that name without arguments: 1 when it
    // succeeded (0 also without a state).
    int CallFX(const char* name);
    // Frees a record and removes it from the list (the last takes its place).
    void RemoveFX(int index);

    int m_nLoadDepth;    // effects loading one another (DefineFX inside a load)
};

// The manager; null until InitFX.
extern cFXManager* fxManager;

// Makes the manager (once) and Inits it, then hands it the world in g_bsp; 1.
int InitFX();
// Deletes the manager.
void CloseFX();

// 1 when name can name an effect: 1 to 31 letters, digits and underscores.
int FXIsValidName(const char* name);
