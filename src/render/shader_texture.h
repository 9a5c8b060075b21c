#pragma once
// cShaderTexture: the textures of a compiled stage, as texture manager
// indices, and the function that picks the one to draw with. An entry of
// TEXTURE_NO_INDEX (0x7FFFFFFF) stands for the light map of the surface
// being drawn: the backend writes the surface's light map into it before
// drawing (cShader's light-map slots hold the entries' addresses). An entry
// of -1 is a texture that was not loaded.
#include "core/list.h"
#include "render/shader_pool.h"

class cShaderFunction;
class cShaderInterfaceTexture;

class cShaderTexture
{
public:
    SHADER_POOLED;

    // No entries, no index function.
    cShaderTexture();
    // Gives every loaded entry back to the texture manager (light-map
    // entries and -1 are not released) and the index function to the
    // shader function manager.
    virtual ~cShaderTexture();
    cShaderTexture(const cShaderTexture&) = delete;
    cShaderTexture& operator=(const cShaderTexture&) = delete;

    void AddTexture(int index);
    int GetNumTextures() const { return m_listTextures.GetCount(); }
    // Entry i (0 <= i < count, not checked) and its address, which stays
    // valid until the next AddTexture.
    int GetTexture(int i) const { return m_listTextures[i]; }
    int* GetTextureAddr(int i) { return m_listTextures.GetPtr(i); }
    // Takes over the caller's reference, releasing the function held before.
    void SetIndexFunction(cShaderFunction* function);
    cShaderFunction* GetIndexFunction() const { return m_pIndexFunction; }

    // The entry to draw with: entry trunc(count x value) of the index
    // function's value, picked again only when the value changed (compared
    // bit for bit); no function counts as value 0. A value outside [0, 1)
    // picks the first or the last entry. The entry is read afresh on every
    // call, so a light map written into it is seen at once. -1 without entries.
    int GetCurrentTexture();

    // Appends the description's entries: TEXTURE_NO_INDEX for a light map,
    // otherwise the texture manager's index (loaded with the entry's
    // source, flags, name and size) while cShader::m_bLoadTexture is set,
    // else -1; the index function becomes the description's animation index.
    void SetInterfaceTexture(const cShaderInterfaceTexture* description);

private:
    cList<int> m_listTextures;
    cShaderFunction* m_pIndexFunction;   // one reference held
    float m_fLastIndexValue;             // 777 until the first pick
    int m_nCurrentEntry;                 // the entry picked for it
};
