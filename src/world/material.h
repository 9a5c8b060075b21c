#pragma once
// The material table: named materials that a Lua script defines at
// start-up. Shaders name a material by its index in the table (the shader
// script's Material(n); 0 when a shader names none), so the order of the
// script's DefineMaterial calls fixes the indices. A material answers two
// questions: its property flags (bit 0: rays hit meshes of this material)
// and which decal style to use when a decal of a requested style lands on
// it. The host may install a factory that makes its own material class.
//
//   InitMaterials("scripts/materials.lua", nullptr);   // before InitDecalManager
//   int i = materialManager->GetMatIndex("metal");
//   CloseMaterials();
//
// The script:
//   DefineMaterial("metal")  Set("ray_hit", 1)
//   DefineMaterial("glass")  Set("ray_hit", 0)
#include <cstdint>

#include "core/list.h"

struct lua_State;

enum : unsigned int
{
    MATERIAL_PROP_RAYHIT = 0x1,   // ray tests see surfaces of this material
};

enum
{
    MATERIAL_NAME_SIZE = 32,      // the name field: at most 31 characters and the NUL
};

class cMaterialBase
{
public:
    // Properties 1 (rays hit), empty name.
    explicit cMaterialBase(unsigned int properties = MATERIAL_PROP_RAYHIT);
    virtual ~cMaterialBase() {}
    cMaterialBase(const cMaterialBase&) = delete;
    cMaterialBase& operator=(const cMaterialBase&) = delete;

    // Deletes the material itself (made with snew).
    virtual void Destroy();
    // One property from text: "name" copies the value (cut to 31
    // characters); "ray_hit" sets bit 0 when the value's leading decimal
    // digits are non-zero and clears it otherwise (no digits: 0). Other
    // keys are ignored; derived materials handle keys of their own. Null
    // key or value: nothing.
    virtual void Set(const char* key, const char* value);
    // The decal style to use when a decal of style `style` lands on this
    // material: the base answers its argument.
    virtual int GetDecal(int style) { return style; }
    virtual unsigned int GetProperties() const { return m_nProperties; }

    const char* GetName() const { return m_szName; }

protected:
    uint32_t m_nProperties;
    char m_szName[MATERIAL_NAME_SIZE];
};

typedef cMaterialBase* (*tCreateMaterialCallback)();

class cMaterialManager
{
public:
    // Empty table (capacity 16, growth 16), no factory.
    cMaterialManager();
    // Destroy, then the table.
    virtual ~cMaterialManager();
    cMaterialManager(const cMaterialManager&) = delete;
    cMaterialManager& operator=(const cMaterialManager&) = delete;

    // Runs the material script in a state "MaterialManager" of its own that
    // is closed again before Init returns: 1 when it ran; 0 at once for a
    // null or empty name, and 0 after "MaterialManager can't read
    // materials\n" (channel 0) when the file is missing or the script fails.
    // Materials made before a failure stay in the table.
    int Init(const char* file);
    // Destroys every material, index 0 first, and empties the table.
    void Destroy();
    // Material i; null outside the table.
    cMaterialBase* Get(int i) const
    {
        return i >= 0 && i < GetCount() ? m_materials[i] : nullptr;
    }
    // The first material (lowest index) of exactly that name (case matters); null for none.
    cMaterialBase* Get(const char* name) const;
    // Its index, or -1.
    int GetMatIndex(const char* name) const;
    int GetCount() const { return m_materials.GetCount(); }
    // Later DefineMaterial calls make their materials through callback (null: cMaterialBase).
    void SetCreateMaterialCallback(tCreateMaterialCallback callback) { m_pCreate = callback; }
    // Appends a material the table then owns (the script's DefineMaterial does this).
    void Add(cMaterialBase* material);

protected:
    cList<cMaterialBase*> m_materials;
    tCreateMaterialCallback m_pCreate;

private:
    static cMaterialManager* Self(lua_State* L, int& args);
    // DefineMaterial(name) and Set(key, value) of the script.
    static int LuaDefineMaterial(lua_State* L);
    static int LuaSet(lua_State* L);
};

// The material table in use; null until InitMaterials, null again after CloseMaterials.
inline cMaterialManager* materialManager = nullptr;

// Makes a manager, publishes it in materialManager with the factory (null
// allowed) and returns its Init on the file. The manager is published
// whatever Init returns; an existing one is not deleted (CloseMaterials first).
int InitMaterials(const char* file, tCreateMaterialCallback factory);
// Deletes materialManager, when there is one, and clears the pointer.
void CloseMaterials();
