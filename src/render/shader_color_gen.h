#pragma once
// cShaderColorGen: the vertex colour or material of a compiled pass. The
// diffuse colour is either four plain values the user may change (user
// diffuse state 1, precached with the shader) or four functions (state 0).
#include "render/shader_interface_types.h"

class cShaderFunction;
class cShaderInterfaceColorGen;

class cShaderColorGen
{
public:
    // User diffuse state 1, mode SHADER_DISABLE, diffuse values 1, no functions.
    cShaderColorGen();
    // Releases every function held.
    virtual ~cShaderColorGen();
    cShaderColorGen(const cShaderColorGen&) = delete;
    cShaderColorGen& operator=(const cShaderColorGen&) = delete;

    unsigned GetType() const { return m_nType; }
    void SetType(unsigned type) { m_nType = type; }
    // Slots: diffuse 0 to 3 alpha, red, green, blue; specular and emissive
    // 0 to 2 red, green, blue (not checked). The setters take over the
    // caller's reference, releasing the function held before.
    cShaderFunction* GetDiffuse(int i) const { return m_pDiffuse[i]; }
    void SetDiffuse(int i, cShaderFunction* function);
    cShaderFunction* GetSpecular(int i) const { return m_pSpecular[i]; }
    void SetSpecular(int i, cShaderFunction* function);
    cShaderFunction* GetEmissive(int i) const { return m_pEmissive[i]; }
    void SetEmissive(int i, cShaderFunction* function);
    cShaderFunction* GetShininess() const { return m_pShininess; }
    void SetShininess(cShaderFunction* function);
    float GetDiffuseValue(int i) const { return m_fDiffuse[i]; }
    void SetDiffuseValue(int i, float value) { m_fDiffuse[i] = value; }
    int GetUserDiffuseState() const { return m_bUserDiffuse; }
    void SetUserDiffuseState(int state) { m_bUserDiffuse = state; }

    // The mode and the eleven functions of the description; four constant
    // diffuse functions become plain values (user diffuse state 1) and are
    // released, otherwise the state is 0.
    void SetInterfaceColorGen(const cShaderInterfaceColorGen* description);

private:
    int m_bUserDiffuse;
    unsigned m_nType;
    float m_fDiffuse[4];
    cShaderFunction* m_pDiffuse[4];
    cShaderFunction* m_pSpecular[3];
    cShaderFunction* m_pEmissive[3];
    cShaderFunction* m_pShininess;
};
