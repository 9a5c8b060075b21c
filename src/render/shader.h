#pragma once
// cShader: a compiled shader. This build carries only what every shader
// object shares so far: the shader function manager that the shader
// description creates its functions through (set by the shader manager;
// tests set their own). The compiled shader model replaces this stand-in
// and keeps these members.
class cShaderFunctionManager;

class cShader
{
public:
    static cShaderFunctionManager* GetFunctionManager() { return m_pFunctionManager; }
    static void SetFunctionManager(cShaderFunctionManager* manager) { m_pFunctionManager = manager; }

    // The manager every shader object releases its functions through; null until set.
    static cShaderFunctionManager* m_pFunctionManager;
};
