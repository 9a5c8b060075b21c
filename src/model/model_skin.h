#pragma once
// cModelSkin: the visible body of a model definition: its levels of detail
// (each a set of meshes), its makeups and its own extra skeleton. Only what
// meshes reach through it is here so far: the model definition (whose
// skeleton the meshes bind to) and the name (for messages); the skin's own
// work completes the class around these members and keeps them.
class cModelDef;

class cModelSkin
{
public:
    // An empty skin of that model definition.
    explicit cModelSkin(cModelDef* modelDef) : m_pModelDef(modelDef), m_szName(nullptr) {}
    // Frees the name.
    virtual ~cModelSkin();
    cModelSkin(const cModelSkin&) = delete;
    cModelSkin& operator=(const cModelSkin&) = delete;

    // Stores the path in model path form (NormalizeModelPath); null or ""
    // leaves no name.
    void SetName(const char* path);
    const char* GetName() const { return m_szName; }
    cModelDef* GetModelDef() const { return m_pModelDef; }

private:
    cModelDef* m_pModelDef;
    char* m_szName;   // tracked string, or null
};
