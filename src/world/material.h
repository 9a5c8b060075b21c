#pragma once
// The material table as the model ray tests read it: `materialManager`
// (null until the world creates one), its count and its materials, whose
// property bit 0 says that the material answers ray hits.
//
// Stand-in until the world subsystem is built: a manager holding a list
// of materials that the host (or a test) fills. The world subsystem
// replaces it and keeps these declarations.
#include <vector>

enum : unsigned int
{
    MATERIAL_PROP_RAYHIT = 0x1,   // ray tests see surfaces of this material
};

class cMaterialBase
{
public:
    explicit cMaterialBase(unsigned int properties = MATERIAL_PROP_RAYHIT) : m_nProperties(properties) {}
    virtual ~cMaterialBase() {}
    virtual unsigned int GetProperties() const { return m_nProperties; }

protected:
    unsigned int m_nProperties;
};

class cMaterialManager
{
public:
    virtual ~cMaterialManager()
    {
        for (cMaterialBase* material : m_materials)
            delete material;
    }
    int GetCount() const { return int(m_materials.size()); }
    // Material i; null outside the table.
    cMaterialBase* Get(int i) const
    {
        return i >= 0 && i < GetCount() ? m_materials[size_t(i)] : nullptr;
    }
    // Stand-in content: appended materials are owned by the manager.
    void Add(cMaterialBase* material) { m_materials.push_back(material); }

protected:
    std::vector<cMaterialBase*> m_materials;
};

// The material table in use; null until the world creates one.
inline cMaterialManager* materialManager = nullptr;
