#pragma once
// cBoneFx: the effect bone, a bone that hosts one live effect instance. This
// header holds the part of its contract that effects and their modifiers
// rely on: the generator, collider and magnet name lists (at most 8 names
// each, one per bone parameter "fxgenerator", "fxcolider" and "fxmagnetic")
// with their accessors. The rest of the effect bone (its record, SetParam,
// Clone, Update, Draw and its type registration) completes this class under
// the same names; until then the class is not registered, and the Add*
// setters stand in for the bone parameters (tests and tools fill them).
//
// As the owner of an effect the bone, after cFXManager::CreateFX, sets the
// effect's m_pOwner to itself, writes its world position and rotation
// angles into the effect and calls its Init; every frame it writes them
// again, calls the effect's Update(dt), and its Draw the effect's Draw.
#include <cstdint>

#include "core/strings.h"
#include "model/bone.h"

enum
{
    BONEFX_MAX_NAMES = 8,   // names in each of the three lists
};

class cBoneFx : public cBone
{
public:
    cBoneFx() = default;
    ~cBoneFx() override { Clear(); }

    // ---- the name lists -------------------------------------------------------------------------
    unsigned short GetGeneratorCount() const { return m_nGenerators; }
    unsigned short GetColiderCount() const { return m_nColiders; }
    unsigned short GetMagneticCount() const { return m_nMagnetics; }
    // Name i of a list (callers stay below the count); null for an empty slot.
    const char* GetGenerator(unsigned short i) const { return i < BONEFX_MAX_NAMES ? m_pGenerators[i] : nullptr; }
    const char* GetColider(unsigned short i) const { return i < BONEFX_MAX_NAMES ? m_pColiders[i] : nullptr; }
    const char* GetMagnetic(unsigned short i) const { return i < BONEFX_MAX_NAMES ? m_pMagnetics[i] : nullptr; }

    // Appends a copy of the name (null: an empty slot) to a list: 1, or 0
    // when the list already holds 8 names.
    int AddGenerator(const char* name) { return Add(m_pGenerators, m_nGenerators, name); }
    int AddColider(const char* name) { return Add(m_pColiders, m_nColiders, name); }
    int AddMagnetic(const char* name) { return Add(m_pMagnetics, m_nMagnetics, name); }

private:
    static int Add(char** list, unsigned short& count, const char* name)
    {
        if (count >= BONEFX_MAX_NAMES)
            return 0;
        list[count++] = name ? sstrdup(name) : nullptr;
        return 1;
    }
    void Clear()
    {
        for (int i = 0; i < BONEFX_MAX_NAMES; ++i)
        {
            quietsfree(m_pGenerators[i]);
            quietsfree(m_pColiders[i]);
            quietsfree(m_pMagnetics[i]);
        }
        m_nGenerators = m_nColiders = m_nMagnetics = 0;
    }

    unsigned short m_nGenerators = 0;
    unsigned short m_nColiders = 0;
    unsigned short m_nMagnetics = 0;
    char* m_pGenerators[BONEFX_MAX_NAMES] = {};   // owned copies (tracked blocks)
    char* m_pColiders[BONEFX_MAX_NAMES] = {};
    char* m_pMagnetics[BONEFX_MAX_NAMES] = {};
};
