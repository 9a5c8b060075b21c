#pragma once
// cShaderManager: owner of every compiled shader and of the "ShaderManager"
// Lua state in which the shader scripts run; reached through the global
// `shaderManager`. Everything else addresses a shader by its index (its slot
// in the shader list; -1 means no shader). A shader keeps its slot for its
// whole life, across ReloadShader and a precache restore.
//
//   shaderManager->ExecuteScript("Shaders\\world.shd");   // defines the shader functions
//   shaderManager->BeginShadersLoad();                      // batches nest
//   int shader = shaderManager->LoadShader("Wall");         // runs the script function Wall
//   shaderManager->EndShadersLoad();                        // the outermost end compiles
//   render->SetShader(shader); ...
//   shaderManager->DeleteShader(shader);                    // once per successful LoadShader
//
// LoadShader never looks for a file: the script that defines the shader's
// function must have run before (ExecuteScript, ExecuteBuffer or a script's
// own "LoadHeader"). Each LoadShader of a loaded name adds a reference; the
// shader goes when DeleteShader has taken the last one. The model duplicate
// of a world shader (DuplicateBspShader) lives and dies with it.
//
// Every operation that takes a shader index checks it: -1 gives null, the
// neutral value named at the operation or no effect silently; any other
// index that names no shader does the same after one line on channel 20.
// Script files and buffers are outside input: a Lua error in one raises the
// engine error "%s in script: '%s'\n" ("in buffer" for buffers) and leaves
// the manager usable.
#include <cstdint>

#include "core/list.h"
#include "core/name_index.h"

class cFile;
class cShader;
class cShaderFunctionManager;
class cShaderInterfaceColorGen;
struct lua_State;

class cShaderManager
{
public:
    // Makes the Lua state (CreateScriptLua) and the lists; uses the shader
    // function manager cShader already has (borrowed) or makes one and gives
    // it to cShader.
    cShaderManager();
    // DeleteAll, closes the Lua state, deletes the function manager unless
    // it was borrowed (then cShader's is cleared only when it was ours).
    virtual ~cShaderManager();
    cShaderManager(const cShaderManager&) = delete;
    cShaderManager& operator=(const cShaderManager&) = delete;

    // ---- the Lua state ------------------------------------------------------------------
    // Opens "ShaderManager" (stack 256) with the shader-script API, "LoadHeader"
    // and "ShaderTrace"; exports the device capabilities when `render` exists.
    void CreateScriptLua();
    // Closes the state and forgets which script files ran (they run again on
    // their next ExecuteScript); the shader-name list stays.
    void DeleteScriptLua();
    // DeleteScriptLua, CreateScriptLua, then the capabilities once more.
    void ResetScripts();
    lua_State* GetLuaState() const { return m_pLua; }

    // ---- scripts --------------------------------------------------------------------------
    // Runs the script file once per normalised name (upper case, "/" for
    // "\"): 1 when it ran now or before, 0 when it cannot be opened (it is
    // not tried again). The text's parameterless functions join the
    // shader-name list.
    int ExecuteScript(const char* file);
    // The same for a file the caller opened and closes (name for messages); 0 for a null file.
    int ExecuteScript(const char* file, cFile* f);
    // Runs Lua text in the state: 1, or 0 without a state or text.
    int ExecuteBuffer(const char* text);
    // 1 when the normalised name ran before; otherwise records it and gives 0.
    int IsScriptLoaded(const char* file);
    // Appends to the shader-name list every function the text defines
    // without parameters ("function Name()" with the keyword in any case and
    // only blanks and "(" before the ")"); nothing while app game is set.
    void UpdateShaderNameList(const char* text);
    int GetNumShaderNames() const { return m_pShaderNames->GetCount(); }
    const char* GetShaderNameFromList(int i) const;   // null out of range

    // Call the script function name with no results: 1 when it ran.
    // Numbers: the first count of v and the values after it (each reaches
    // Lua as the double it is); strings and float pointers: every argument
    // up to the first null one.
    //
    //   shaderManager->CallScriptFunction("SetFog", 2, 0.25, 100.0);
    //   shaderManager->CallScriptFunction("Tint", &red, &green, nullptr);
    //   shaderManager->CallScriptFunction("Print", "a", "b", nullptr);
    template <class... tValues>
    int CallScriptFunction(const char* name, int count, double v, tValues... values)
    {
        const double list[] = {v, static_cast<double>(values)...};
        return CallScriptNumbers(name, count, list, 1 + static_cast<int>(sizeof...(values)));
    }
    template <class... tPointers>
    int CallScriptFunction(const char* name, const float* p, tPointers... pointers)
    {
        const float* const list[] = {p, static_cast<const float*>(pointers)...};
        return CallScriptFloats(name, list, 1 + static_cast<int>(sizeof...(pointers)));
    }
    template <class... tStrings>
    int CallScriptFunction(const char* name, const char* s, tStrings... strings)
    {
        const char* const list[] = {s, static_cast<const char*>(strings)...};
        return CallScriptStrings(name, list, 1 + static_cast<int>(sizeof...(strings)));
    }
    // The forms above over arrays (count values of n; up to the first null of n).
    int CallScriptNumbers(const char* name, int count, const double* values, int n);
    int CallScriptFloats(const char* name, const float* const* values, int n);
    int CallScriptStrings(const char* name, const char* const* values, int n);

    // ---- shaders --------------------------------------------------------------------------
    // The index of the shader of that name (case-sensitive), one reference
    // more; otherwise a new shader filled by the script function of the name
    // and compiled at once outside a batch. Inside a batch (textures
    // loading) its description keeps no disabled colour generator: the
    // compilation would drop them, and a batch of thousands of shaders
    // need not hold them all. -1 after "Couldn't load shader '%s'\n"
    // (channel 0) when the function is missing or does not end with
    // EndShader.
    int LoadShader(const char* name);
    // Runs the function of name into the shader's description, then its
    // ProcessInterfaceStates: 1 when the function ended with EndShader.
    int LoadShaderScriptInterface(cShader* shader, const char* name);
    // Puts the shader into the first empty slot (or a new one); its index.
    int AddShader(cShader* shader);
    // Deletes the shader of slot i (whatever its references); the slot becomes empty.
    void RemoveShader(int i);
    // Puts a new shader object into slot i, made when missing; an occupant
    // is deleted first (logged). The count follows (see GetNumShaders).
    void CreateShader(int i);
    // First slot whose shader has exactly that name; -1 when none. (Names
    // are given through the manager; a hash index answers.)
    int GetShaderIndex(const char* name) const;
    cShader* GetShader(int i) const;   // null for no shader
    cShader* GetShader(const char* name) const;
    const char* GetShaderName(int i) const;   // null for no shader
    // Slots, empty ones included.
    int GetNumShaderList() const { return m_pShaders->GetCount(); }
    // Shaders held: always the number of occupied slots.
    int GetNumShaders() const { return m_nShaderCount; }
    int GetShadersCount() const { return m_nShaderCount; }
    // One reference less; the last one removes the shader and its model duplicate.
    void DeleteShader(int i);
    // The same for the shader of that name; nothing when there is none.
    void DeleteShader(const char* name);
    // Removes every shader, whatever its references.
    void DeleteAll();

    // Batches nest; the end of the outermost compiles, in slot order, every
    // shader not compiled yet. An end without a begin does nothing.
    void BeginShadersLoad();
    void EndShadersLoad();
    int GetBatchDepth() const { return m_nBatchDepth; }

    // Runs shader i's script again into a new object in the same slot,
    // keeping its references, its name and its model duplicate (made again);
    // compiled at the end of the batch it opens.
    void ReloadShader(int i);
    // The model duplicate of world shader i (made on the first call): the
    // shader lit per vertex and alpha blended, named "<name>_duplicate_bsp",
    // flags exactly SHADER_FLAG_DUPLICATE_BSP. -1 when it cannot be made.
    int DuplicateBspShader(int i);

    // ---- queries and settings -------------------------------------------------------------
    // The four diffuse values of pass `pass` in both pass lists (where the
    // pass exists and has a colour generator); not the user diffuse state.
    void SetDiffuse(int shader, int pass, float a, float r, float g, float b);
    // From pass list 1; the outputs stay as they are when the pass or its
    // colour generator is missing.
    void GetDiffuse(int shader, int pass, float& a, float& r, float& g, float& b) const;
    // The material alpha; then, for a shader without render pipeline, the
    // diffuse alpha of pass `pass` of each list that has such a pass.
    void SetAlpha(int shader, float alpha, int pass);
    // The diffuse alpha of the pass of list 1; 1.0 without it (or its
    // colour generator) or without the shader.
    float GetAlpha(int shader, int pass) const;
    unsigned GetBlend(int i) const;   // 0 without shader
    int CastShadows(int i) const;     // 1 unless the shader has SHADER_FLAG_NOSHADOWS (1 without shader)
    int UseLightMap(int i) const;     // SHADER_FLAG_LIGHTMAP as 0 / 1 (0 without shader)
    void ReverseCulling();            // toggles cShader::m_bReverseCulling
    int GetReverseCulling() const;
    int GetTexture(int, int, int) const { return -1; }
    // Copied into cShader::m_bLoadTexture before every compilation.
    void LoadTextures(int on) { m_bLoadTextures = on; }
    void SetFlags(unsigned flags) { m_nFlags = flags; }
    unsigned GetFlags() const { return m_nFlags; }
    void SetAppGame(int on) { m_nAppGame = on; }
    int GetAppGame() const { return m_nAppGame; }
    cShaderFunctionManager* GetFunctionManager() const { return m_pFunctionManager; }
    // Logs every shader's name and references, then the count (channel 0).
    void FastReport();

    // ---- time -------------------------------------------------------------------------------
    // Shader time += dt; every time function is evaluated at the new time.
    void Animate(float dt);
    void SetAnimateTime(float t);
    float GetAnimateTime() const { return m_fAnimateTime; }

    // ---- precache (the shaders across a device reset) -----------------------------------------
    // A 32-bit count, then per compiled shader that is not a model duplicate,
    // in slot order: name and zero, slot, references, duplicate index (-1
    // none), the shader's own record. Names and 32-bit values only.
    int GetPrecacheSize();
    void Precache(unsigned char* block);
    // Makes every recorded shader again in its slot (its script runs again),
    // with its references, duplicate and user diffuse colours; compiled at once.
    void Restore(unsigned char* block);

protected:
    // Fills the new shader j from shader i's script as i's model duplicate:
    // 1, or 0 after removing j (logged).
    int DuplicateBspShader(int i, int j);

private:
    // The shader of slot i; null for -1 silently, for any other index that
    // names no shader after a channel-20 line naming the operation.
    cShader* Checked(int i, const char* operation) const;
    // Gives the shader of slot i its name, keeping the name index in step.
    void NameShader(int i, const char* name);
    // Compiles with the load-textures flag.
    void Compile(cShader* shader);
    // Pushes the global function name; 1 when it is a function (else nothing is left pushed).
    int PushFunction(const char* name);
    // Runs an engine-called function with n arguments pushed: 1 on success.
    int CallPushed(int n);

    static int s_LoadHeader(lua_State* L);
    static int s_ShaderTrace(lua_State* L);

    cList<char*>* m_pShaderNames;     // owned strings
    cList<char*>* m_pLoadedScripts;   // owned normalised names
    float m_fAnimateTime;
    unsigned m_nFlags;
    int m_nAppGame;
    lua_State* m_pLua;
    cList<cShader*>* m_pShaders;      // null: an empty slot
    cNameIndex m_names;               // the shaders' names by slot, for GetShaderIndex
    int m_nFirstFree;                 // no empty slot below this one
    int m_nShaderCount;
    int m_nBatchDepth;
    int m_bLoadTextures;
    cShaderFunctionManager* m_pFunctionManager;
    int m_bFunctionManagerBorrowed;
    // Held while a batch is open: the loads drop their shaders' disabled
    // colour generators one shader at a time, and without this one the
    // generators' pool would give its chunk back (and take a new one) at
    // every shader.
    cShaderInterfaceColorGen* m_pBatchColorGen = nullptr;
};

// The shader manager in use; null until the render interface creates it.
extern cShaderManager* shaderManager;
