#pragma once
// cRenderPipeline: a named drawing routine that replaces a shader's passes
// when its script asks for one (BeginPipeline). Classes register in the
// pipeline table (render_pipeline_replicator.h) under the name GetName
// returns; the pipeline manager (render_pipeline_manager.h) shares one
// instance per class among all shaders. The base class, "GenericPipeline",
// draws nothing.
//
// A shader using a pipeline owns two parameter objects for it: a
// cRenderPipelineScriptParam with the textures, functions and states its
// script gave (or the class defaults), and a cRenderPipelineParam block of
// GetParamSize() bytes. Per draw, stream data hands both and the shader's
// tShaderState to Process.
//
// A derived class: public constructor (it sets the supported stream-data
// types), its own record, GetName returning the record's name, static
// InstanceFunction and RegisterLuaInterface, and the virtual operations it
// needs.
#include "core/list.h"
#include "core/memory.h"
#include "math/matrix.h"
#include "render/render_pipeline_replicator.h"

class cRSD;
class cRenderPipelineParam;
class cRenderPipelineScriptParam;
class cShaderFunction;
class cShaderTexture;
struct tShaderState;

class cRenderPipeline
{
public:
    // The class name: exactly the name the class is registered under.
    virtual const char* GetName() const;

protected:
    // Reference count 1, no supported stream-data types.
    cRenderPipeline();
    // Frees the supported-type array.
    virtual ~cRenderPipeline();

public:
    cRenderPipeline(const cRenderPipeline&) = delete;
    cRenderPipeline& operator=(const cRenderPipeline&) = delete;

    // Draws the stream data with the shader's values; the base draws nothing.
    virtual void Process(cRSD* data, const tShaderState* state, const cRenderPipelineScriptParam* script,
                         const cRenderPipelineParam* param, const m4x4& world);
    // Bytes of the pipeline parameter block a shader owns; 0 in the base.
    virtual int GetParamSize() const;
    // Script stages (textures) the class needs at least / takes at most.
    virtual int GetNumMinScriptTextures() const;
    virtual int GetNumMaxScriptTextures() const;
    virtual int GetNumScriptStates() const;
    virtual int GetNumScriptFunctions() const;
    // Fill the allocated states, functions or block with the class defaults.
    virtual void SetDefaultScriptStates(cRenderPipelineScriptParam* script) const;
    virtual void SetDefaultScriptFunctions(cRenderPipelineScriptParam* script) const;
    virtual void SetDefaultPipelineParam(cRenderPipelineParam* param) const;

    // Class names of the stream data the pipeline can draw (information for
    // the host; nothing compares them). i below the count, not checked.
    int GetNumSupportedStreamDataType() const { return m_nNumSupportedTypes; }
    const char* GetSupportedStreamDataType(int i) const { return m_pSupportedTypes[i]; }

    int GetRef() const { return m_nRef; }
    void AddRef() { ++m_nRef; }
    // Nothing is destroyed at 0: the manager does that.
    void DecRef() { --m_nRef; }

    static const char* GetClassNameA() { return "GenericPipeline"; }
    // A new base pipeline.
    static void* InstanceFunction();
    // Publishes nothing.
    static void RegisterLuaInterface(const lua_State* state);

    static cRenderPipelineReplicator m_Replicator;

protected:
    // Replaces the supported-type list by a copy of names (the strings are
    // static literals, not copied).
    void SetSupportedStreamDataTypes(const char* const* names, int count);

private:
    // Pipelines are made and destroyed only through the tracked allocator.
    template <class T, class... Args>
    friend T* snew(Args&&... args);
    template <class T>
    friend void sdelete(T* object);

    int m_nRef;
    const char** m_pSupportedTypes;   // tracked array; null when there are none
    int m_nNumSupportedTypes;
};

// What a shader's script supplied to its pipeline: one texture per script
// stage the pipeline takes, functions and states by index. Owns its
// textures and arrays and holds one reference on each function. The index
// accessors do not check their ranges: callers stay below the counts.
class cRenderPipelineScriptParam
{
public:
    // Nothing allocated.
    cRenderPipelineScriptParam();
    // Deletes every texture, releases every function, frees the arrays and lists.
    virtual ~cRenderPipelineScriptParam();
    cRenderPipelineScriptParam(const cRenderPipelineScriptParam&) = delete;
    cRenderPipelineScriptParam& operator=(const cRenderPipelineScriptParam&) = delete;

    // Free the current array (not what its entries point to) and allocate
    // n empty entries; the count becomes n (0 for n <= 0).
    void AllocTextures(int n);
    void AllocFunctions(int n);
    void AllocStates(int n);

    // Takes ownership.
    void SetTexture(int i, cShaderTexture* texture);
    void DeleteTexture(int i);
    void DeleteAllTextures();
    cShaderTexture* GetTexture(int i) const { return m_pTextures[i]; }
    int GetNumTextures() const { return m_nNumTextures; }

    // Takes over the caller's reference, releasing a function already at
    // i first; a function of dependence SHADER_DEPEND_PARAM (PARAM2) enters
    // the param-1 (param-2) index list.
    void SetFunction(int i, cShaderFunction* function);
    // Leaves the index lists and gives the reference back to the shader
    // function manager; the entry becomes empty.
    void DeleteFunction(int i);
    void DeleteAllFunctions();
    cShaderFunction* GetFunction(int i) const { return m_pFunctions[i]; }
    int GetNumFunctions() const { return m_nNumFunctions; }
    // The k-th function that follows the shader's first (second) parameter.
    cShaderFunction* GetParam1Function(int k) const { return m_pFunctions[(*m_pParam1)[k]]; }
    int GetNumParam1Functions() const { return m_nNumParam1; }
    cShaderFunction* GetParam2Function(int k) const { return m_pFunctions[(*m_pParam2)[k]]; }
    int GetNumParam2Functions() const { return m_nNumParam2; }

    void SetState(int i, unsigned value) { m_pStates[i] = value; }
    // The same store, for values changed while drawing.
    void SetRuntimeState(int i, unsigned value) { m_pStates[i] = value; }
    unsigned GetState(int i) const { return m_pStates[i]; }
    int GetNumStates() const { return m_nNumStates; }

private:
    // Appends i to the list, making the list on first use.
    static void AddIndex(cList<int>*& list, int i);
    // Removes the first entry equal to i (the last entry takes its place).
    static void RemoveIndex(cList<int>* list, int i);

    cShaderTexture** m_pTextures;   // tracked array, owned with its textures
    cShaderFunction** m_pFunctions; // tracked array; one reference on each function
    cList<int>* m_pParam1;          // function indices of dependence SHADER_DEPEND_PARAM
    cList<int>* m_pParam2;          // and of SHADER_DEPEND_PARAM2
    unsigned* m_pStates;            // tracked array
    int m_nNumTextures;
    int m_nNumFunctions;
    int m_nNumParam1;
    int m_nNumParam2;
    int m_nNumStates;
};
