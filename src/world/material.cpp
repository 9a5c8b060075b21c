// Materials and the material table with its script.
#include "world/material.h"

#include <cstdlib>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "world/script_once.h"

// Only the first byte is cleared, which is enough to make the name an empty string.
cMaterialBase::cMaterialBase(unsigned int properties) : m_nProperties(properties) { m_szName[0] = 0; }

void cMaterialBase::Destroy()
{
    GUARD_BEGIN("cMaterialBase::Destroy");
    // this cannot be assigned to, so sdelete is given a local copy. The object is gone afterwards
    // and no member may be touched.
    cMaterialBase* self = this;
    sdelete(self);
    GUARD_END;
}

void cMaterialBase::Set(const char* key, const char* value)
{
    GUARD_BEGIN("cMaterialBase::Set");
    if (!key || !value)
        return;
    if (!strcmp(key, "name"))
    {
        // n is at most 31, so the terminator written at m_szName[n] stays inside the 32 bytes;
        // memcpy adds none itself.
        const size_t n = strnlen(value, MATERIAL_NAME_SIZE - 1);
        memcpy(m_szName, value, n);
        m_szName[n] = 0;
    }
    else if (!strcmp(key, "ray_hit"))
    {
        // Leading decimal digits only: no digits read as 0, a long run
        // of digits is still non-zero.
        const char* p = value;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            ++p;
        // The sign is skipped without effect, so "-1" sets the flag just as "1" does.
        if (*p == '+' || *p == '-')
            ++p;
        int nonZero = 0;
        // Stops at the first character that is not a digit: "007" counts as non-zero, while "0x1"
        // ends at the x and counts as zero.
        for (; *p >= '0' && *p <= '9'; ++p)
            nonZero |= *p != '0';
        if (nonZero)
            m_nProperties |= MATERIAL_PROP_RAYHIT;
        else
            m_nProperties &= ~uint32_t(MATERIAL_PROP_RAYHIT);
    }
    GUARD_END;
}

cMaterialManager::cMaterialManager() : m_materials(16, 16), m_pCreate(nullptr) {}

cMaterialManager::~cMaterialManager()
{
    GUARD_BEGIN("cMaterialManager::~cMaterialManager");
    Destroy();
    GUARD_END;
}

void cMaterialManager::Destroy()
{
    GUARD_BEGIN("cMaterialManager::Destroy");
    for (int i = 0; i < m_materials.GetCount(); ++i)
        if (m_materials[i])
            m_materials[i]->Destroy();
    // Emptied so that a second Destroy (the destructor's) frees nothing twice.
    m_materials.Reset();
    GUARD_END;
}

cMaterialBase* cMaterialManager::Get(const char* name) const
{
    const int i = GetMatIndex(name);
    // A null name also arrives here as -1, so it answers null like an unknown one.
    return i >= 0 ? m_materials[i] : nullptr;
}

int cMaterialManager::GetMatIndex(const char* name) const
{
    GUARD_BEGIN("cMaterialManager::GetMatIndex");
    if (!name)
        return -1;
    // A linear search, so when two materials share a name the later one can be reached only by
    // index.
    for (int i = 0; i < m_materials.GetCount(); ++i)
        if (m_materials[i] && !strcmp(m_materials[i]->GetName(), name))
            return i;
    return -1;
    GUARD_END;
}

void cMaterialManager::Add(cMaterialBase* material)
{
    // A null is dropped without taking up an index.
    if (material)
        m_materials.Add(&material);
}

int cMaterialManager::Init(const char* file)
{
    GUARD_BEGIN("cMaterialManager::Init");
    if (!file || !*file)
        return 0;
    static const tLuaFunction functions[] = {{"DefineMaterial", LuaDefineMaterial}, {"Set", LuaSet}};
    // this is handed over as the script's owner, which Self gets back inside the two callbacks.
    // The 2 must match the number of entries in functions.
    return RunScriptOnce("MaterialManager", file, this, functions, 2, "MaterialManager can't read materials\n");
    GUARD_END;
}

cMaterialManager* cMaterialManager::Self(lua_State* L, int& args)
{
    return static_cast<cMaterialManager*>(ScriptOwner(L, args));
}

int cMaterialManager::LuaDefineMaterial(lua_State* L)
{
    int args;
    cMaterialManager* self = Self(L, args);
    const char* name = ScriptText(L, 1, args);
    if (!self)
        return 0;
    if (!name)
    {
        // Refused: no material, so the ones defined later keep the indices
        // their script counted only when the author fixes this line.
        cDebugSystem::SendToLog(0, "MaterialManager: DefineMaterial needs a name\n");
        return 0;
    }
    cMaterialBase* material = self->m_pCreate ? self->m_pCreate() : snew<cMaterialBase>();
    if (!material)
        return 0;
    // Named through the virtual Set before it joins the table, so a derived class sees the name as
    // it sees any other key.
    material->Set("name", name);
    self->Add(material);
    return 0;
}

int cMaterialManager::LuaSet(lua_State* L)
{
    int args;
    cMaterialManager* self = Self(L, args);
    const char* key = ScriptText(L, 1, args);
    const char* value = ScriptText(L, 2, args);
    if (!self)
        return 0;
    if (!key || !value)
    {
        cDebugSystem::SendToLog(0, "MaterialManager: Set needs a key and a value\n");
        return 0;
    }
    // The script's Set names no material; it applies to the last one in the table and so has to
    // follow its DefineMaterial. On an empty table it does nothing.
    const int n = self->GetCount();
    if (n > 0 && self->m_materials[n - 1])
        self->m_materials[n - 1]->Set(key, value);
    return 0;
}

int InitMaterials(const char* file, tCreateMaterialCallback factory)
{
    GUARD_BEGIN("InitMaterials");
    materialManager = snew<cMaterialManager>();
    // Installed before Init because the script creates its materials while Init runs.
    materialManager->SetCreateMaterialCallback(factory);
    return materialManager->Init(file);
    GUARD_END;
}

void CloseMaterials()
{
    GUARD_BEGIN("CloseMaterials");
    if (materialManager)
        sdelete(materialManager);
    materialManager = nullptr;
    GUARD_END;
}
