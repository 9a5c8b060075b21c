#pragma once
// cShaderManager: owner of the shaders, reached through the global
// `shaderManager`. Shaders are named by their script name and handed out
// as indices; each load takes a reference that DeleteShader gives back.
//
//   shaderManager->BeginShadersLoad();          // batches nest
//   int shader = shaderManager->LoadShader("ConsoleShader");
//   shaderManager->EndShadersLoad();            // the outermost end compiles
//   ...
//   shaderManager->DeleteShader(shader);
//
// This build carries a stand-in until the shader scripts run: it compiles
// nothing and loads no script. Every shader it "loads" is a placeholder
// record with the name, a reference count and a compiled mark. A null or
// empty name, or a name of 256 characters or more, cannot name a shader
// script: it is logged as "Couldn't load shader '%s'" and gives -1. Indices
// of removed shaders are used again by later loads.
#include "core/list.h"

class cShaderManager
{
public:
    // No shaders, no batch open.
    cShaderManager();
    // Releases every shader still held.
    virtual ~cShaderManager();

    cShaderManager(const cShaderManager&) = delete;
    cShaderManager& operator=(const cShaderManager&) = delete;

    // Opens a shader batch; batches nest.
    void BeginShadersLoad();
    // Closes a batch; the end of the outermost one compiles every shader
    // loaded inside it. An end without a begin does nothing.
    void EndShadersLoad();
    // The shader's index: a shader already loaded under the name (compared
    // ignoring case) is shared and gains a reference; otherwise a new one
    // is added, compiled at once outside a batch. -1 (logged) on failure.
    int LoadShader(const char* name);
    // Gives one reference back; the last one removes the shader. Indices
    // that name no shader are ignored.
    void DeleteShader(int index);

    // ---- inspection (the stand-in's own) ---------------------------------
    // References held on index; 0 when it names no shader.
    int GetRefCount(int index) const;
    // 1 when index names a compiled shader.
    int IsCompiled(int index) const;
    // Number of shaders held.
    int GetShaderCount() const;

private:
    struct tShader
    {
        char* name;     // owned; null for a free index
        int refs;
        int compiled;
    };

    int IsValid(int index) const;

    cList<tShader> m_listShaders;
    int m_nBatchDepth;
};

// The shader manager in use; null until the render interface creates it.
extern cShaderManager* shaderManager;
