#pragma once
// cShaderInterfaceFunction: a shader function as a script states it, a kind
// name and float parameters, before it becomes a shared cShaderFunction.
// "Constant" with one parameter stands for that value.
//
// From script arguments (Load), a spec is either a number (a constant) or a
// name followed by numbers: as many as the name's kind takes, or, for the
// key lists (KEYFRAME, TABLE and their PARAM and PARAM2 forms) and names the
// table does not know, a key count followed by twice that many numbers:
//
//   MaterialDiffuse(1, "SIN", 0, 1, 2, 0, "KEYFRAME", 2, 0, 1, 1, 2, 0.5)
//                   ^const ^sin: 4 numbers  ^2 keys: 4 numbers      ^const
#include "render/shader_function.h"
#include "render/shader_pool.h"

struct lua_State;

class cShaderInterfaceFunction
{
public:
    SHADER_POOLED;

    // No name, no parameters (not valid until loaded).
    cShaderInterfaceFunction();
    // "Constant" with that value. Made by the dozen for every stage (a colour
    // generator holds eleven): inline, the name written in place.
    explicit cShaderInterfaceFunction(float value)
        : m_szName(m_szShortName), m_pParams(m_fShortParams), m_nType(SHADER_FUNCTION_CONSTANT), m_nParams(1),
          m_nParamCapacity(SHORT_PARAMS), m_szShortName{"Constant"},
          m_fShortParams{value}
    {
    }
    virtual ~cShaderInterfaceFunction();
    cShaderInterfaceFunction(const cShaderInterfaceFunction&) = delete;
    cShaderInterfaceFunction& operator=(const cShaderInterfaceFunction&) = delete;

    // Keeps a copy of name (null clears it).
    void SetName(const char* name);
    void ClearName();
    const char* GetName() const { return m_szName; }

    // Appends zeros until index exists and stores value there; a negative index does nothing.
    void SetParam(int index, float value);
    float GetParam(int i) const { return m_pParams[i]; }
    int GetNumParams() const { return m_nParams; }
    void ClearParams() { m_nParams = 0; }
    // The parameters in order (GetNumParams() of them).
    const float* GetParams() const { return m_pParams; }
    // 1 when the name and the parameters live inside the object (nothing to release).
    int OwnsNothing() const
    {
        return (!m_szName || m_szName == m_szShortName) && m_pParams == m_fShortParams ? 1 : 0;
    }

    // Reads one spec from the Lua arguments from index on and returns the
    // index of the first argument it did not use. An argument that is
    // neither a number nor a string (or none at index) reads nothing, leaves
    // the function as it was and returns 0.
    int Load(lua_State* L, int index);
    // Becomes "Constant" with value as its only parameter.
    void Load(float value);

    // The parameter count of a kind name (ignoring case): -1 for the key
    // lists and for a name the table does not know.
    static int GetNumParams(const char* name);
    // 1 when the name is a known kind and the function has at least the
    // kind's parameter count (key lists: any count; the manager refuses bad
    // ones with a constant 0). An unknown or missing name is invalid.
    int CheckValidation() const;
    // The shared function for the name and parameters, from the function
    // manager of cShader; the caller holds one reference. A name the
    // manager does not know gives the shared constant 0, so the result is
    // never null while a manager exists (without one: null, logged).
    cShaderFunction* GetShaderFunction() const;

    // Names and parameter lists this short live inside the object (64
    // bytes): "Constant", which every function starts as, the common kind
    // names and the four parameters of the waveforms, so a description
    // function rarely allocates anything.
    enum
    {
        SHORT_NAME = 12,
        SHORT_PARAMS = 4,
    };

    char* m_szName;                      // null until set; m_szShortName or a tracked block
    float* m_pParams;                    // m_fShortParams or a tracked block
    _tShaderFunctionType m_nType;        // the kind the name names (kept with the name)
    int m_nParams;
    int m_nParamCapacity;
    char m_szShortName[SHORT_NAME];
    float m_fShortParams[SHORT_PARAMS];

private:
    void AppendParam(float value);
    void FreeName();
};
