#pragma once
// Shader-manager helpers of the test programs: a `shaderManager` whose Lua
// state has run a shader script, script text for plain shaders, and what a
// test reads of a shader by index.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/memory.h"
#include "render/shader.h"
#include "render/shader_manager.h"

// Makes `shaderManager` and runs script (it defines the shader functions).
inline cShaderManager* MakeShaderManager(const std::string& script)
{
    shaderManager = snew<cShaderManager>();
    EXPECT_EQ(shaderManager->ExecuteBuffer(script.c_str()), 1);
    return shaderManager;
}

// Script text defining one shader function per name that makes a shader
// without passes.
inline std::string EmptyShaders(std::initializer_list<const char*> names)
{
    std::string text;
    for (const char* name : names)
        text += std::string("function ") + name + "()\nBeginShader()\nEndShader()\nend\n";
    return text;
}

// The shader of index i; null when none (an empty slot logs its channel-20 line).
inline cShader* ShaderAt(int i)
{
    if (!shaderManager || i < 0 || i >= shaderManager->GetNumShaderList())
        return nullptr;
    return shaderManager->GetShader(i);
}

// References held on shader i; 0 when it names no shader.
inline int ShaderRefs(int i)
{
    const cShader* shader = ShaderAt(i);
    return shader ? shader->GetRef() : 0;
}

// 1 when shader i exists and is compiled.
inline int ShaderCompiled(int i)
{
    const cShader* shader = ShaderAt(i);
    return shader ? shader->GetCompiled() : 0;
}
