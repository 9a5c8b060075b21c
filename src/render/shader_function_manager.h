#pragma once
// cShaderFunctionManager: the single owner of every shader function
// (shader_function.h). It turns a kind name and parameters into a function,
// shares one object among all holders of equal functions, evaluates every
// time function once per animation step and destroys a function when its
// last holder gives it back. The shader manager makes the one instance and
// stores it in cShader::m_pFunctionManager (render/shader.h).
//
//   float p[4] = {0, 1, 2, 0};
//   cShaderFunction* f = manager->CreateFunction("sin", p, 4);   // names ignore case
//   cShaderFunction* g = manager->CreateFunction("SIN", p, 4);   // g == f, two references
//   manager->EvaluateTimeFunction(2.5f);
//   manager->DeleteFunction(g);
//   manager->DeleteFunction(f);                                  // the last reference: destroyed
//
// Kind names, case-insensitive, in type order (the index is the
// _tShaderFunctionType): CONSTANT TIME SIN TRIANGLE SQUARE SAWTOOTH
// INVSAWTOOTH DOUBLESIN KEYFRAME TABLE WAVE DIST WAVEUV DISTUV, then PARAM
// SINPARAM ... DISTUVPARAM (14 to 26) and PARAM2 SINPARAM2 ... DISTUVPARAM2
// (27 to 39). Each has a fixed parameter count except the key lists
// (KEYFRAME, TABLE and their PARAM and PARAM2 forms), whose count the caller gives.
#include "core/list.h"
#include "render/shader_function.h"

class cShaderFunctionManager
{
public:
    // An empty function list, time 0.
    cShaderFunctionManager();
    // Deletes every function still listed, whatever its reference count.
    virtual ~cShaderFunctionManager();
    cShaderFunctionManager(const cShaderFunctionManager&) = delete;
    cShaderFunctionManager& operator=(const cShaderFunctionManager&) = delete;

    // Makes the empty function list (capacity 64, growth 16).
    void AllocFunctionsList();
    // Deletes the list without deleting the functions in it.
    void DeleteFunctionsList();
    int GetNumFunctions() const { return m_pFunctions ? m_pFunctions->GetCount() : 0; }
    // Function i of the list in its current order (0 <= i < GetNumFunctions()).
    cShaderFunction* GetFunction(int i) const { return (*m_pFunctions)[i]; }

    // The type of the first table name equal to name ignoring case;
    // SHADER_FUNCTION_UNKNOWN for any other name and for null.
    static _tShaderFunctionType GetFunctionType(const char* name);
    // The table's parameter count: -1 for the key lists (the creator gives
    // it) and for a type outside 0 to 39.
    static int GetFunctionNumParams(_tShaderFunctionType type);

    // A new function of that type with count parameters (undefined
    // contents), neither looked for nor listed; null for a type outside 0 to 39.
    cShaderFunction* InstanceNewFunction(_tShaderFunctionType type, int count);

    // The function for name and params that the caller now holds one
    // reference to: an equal function already listed (same type, same
    // parameters compared exactly) is shared, else a new one is listed.
    // Fixed-count kinds take their table's count: params[0 .. min(count,
    // n) - 1] are copied and the rest are 0 (a short list is logged). A
    // CONSTANT's value is its first parameter at once.
    // Refusals, each logged on channel 20: an unknown name gives null; a key
    // list with fewer than two keys or an odd count gives the shared
    // CONSTANT 0.
    cShaderFunction* CreateFunction(const char* name, const float* params, int count);
    // The same for the type the caller has already looked name up as (a
    // description function keeps it with its name); name is for the messages.
    cShaderFunction* CreateFunction(_tShaderFunctionType type, const char* name, const float* params, int count);
    // Gives one reference back; the last one deletes the function and moves
    // the list's last entry into its place. A function not listed (or null)
    // changes nothing.
    void DeleteFunction(cShaderFunction* function);

    // Stores time and evaluates every listed function with dependence bit 0
    // (SHADER_DEPEND_TIME), in list order.
    void EvaluateTimeFunction(float time);
    float GetTime() const { return m_fTime; }

    void Report() {}

private:
    cList<cShaderFunction*>* m_pFunctions;   // owned, as are the functions in it
    float m_fTime;
};
