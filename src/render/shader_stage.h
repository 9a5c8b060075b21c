#pragma once
// cShaderStage: one texture stage of a compiled pass: its textures, the
// deformations of its texture coordinates, the operation that combines it
// with the stages below, address mode, coordinate source and flags
// (SHADER_STAGE_*).
#include "core/list.h"
#include "render/shader_interface_types.h"
#include "render/shader_pool.h"
#include "render/shader_texture.h"

class cShaderTextureDeformation;
class cShaderInterfaceTextureDeformation;

class cShaderStage
{
public:
    SHADER_POOLED;

    // No texture, no deformation list, replace, wrap, default source, flags 0.
    cShaderStage();
    // Deletes the texture, then every deformation and the list.
    virtual ~cShaderStage();
    cShaderStage(const cShaderStage&) = delete;
    cShaderStage& operator=(const cShaderStage&) = delete;

    _tRenderOperation GetOperation() const { return m_nOperation; }
    void SetOperation(_tRenderOperation operation) { m_nOperation = operation; }
    tRenderAddressMode GetAddressMode() const { return m_nAddressMode; }
    void SetAddressMode(tRenderAddressMode mode) { m_nAddressMode = mode; }
    _tShaderInterfaceMappingSource GetMappingSource() const { return m_nMappingSource; }
    void SetMappingSource(_tShaderInterfaceMappingSource source) { m_nMappingSource = source; }
    unsigned GetFlags() const { return m_nFlags; }
    void SetFlags(unsigned flags) { m_nFlags = flags; }

    // 1 when the stage has a texture; the next five need one.
    int GetTextures() const { return m_pTexture ? 1 : 0; }
    cShaderTexture* GetShaderTexture() const { return m_pTexture; }
    int GetNumTextures() const { return m_pTexture->GetNumTextures(); }
    int GetTexture(int i) const { return m_pTexture->GetTexture(i); }
    int* GetTextureAddr(int i) { return m_pTexture->GetTextureAddr(i); }
    cShaderFunction* GetTextureIndexFunction() const { return m_pTexture->GetIndexFunction(); }
    int GetCurrentTexture() { return m_pTexture->GetCurrentTexture(); }

    // 1 when the deformation list exists.
    int GetTextureDeformations() const { return m_pDeformations ? 1 : 0; }
    int GetNumTextureDeformation() const { return m_pDeformations ? m_pDeformations->GetCount() : 0; }
    cShaderTextureDeformation* GetTextureDeformation(int i) const { return (*m_pDeformations)[i]; }
    // Takes ownership and appends (the list is made when missing).
    void AddTextureDeformation(cShaderTextureDeformation* deformation);
    // Makes the empty list (capacity 1, growth 1) when missing.
    void CreateTextureDeformationList();

    // A new texture filled from the description replaces the stage's.
    void SetInterfaceTexture(const cShaderInterfaceTexture* description);
    // The deformation class of the description's type (a base deformation,
    // which does nothing, for a type outside 0 to 5) with a function for
    // each description function (at most nine), compiled and appended.
    void AddInterfaceTextureDeformation(const cShaderInterfaceTextureDeformation* description);

private:
    cShaderTexture* m_pTexture;                                   // owned
    cList<cShaderTextureDeformation*>* m_pDeformations;           // owned with its deformations
    _tRenderOperation m_nOperation;
    tRenderAddressMode m_nAddressMode;
    _tShaderInterfaceMappingSource m_nMappingSource;
    unsigned m_nFlags;
};
