#pragma once
// cModBase: the root of the effect modifiers, small objects attached to one
// effect instance (at most 8, in script order) that change how it emits,
// moves or draws. The call mask says which effect calls reach a modifier;
// the effect writes the particle index (and, for a generator, the batch
// fraction into exchange element 0) before each Do, and a force modifier
// leaves its acceleration in exchange elements 0..2 (cFXBase::Mods*).
//
// A plain cModBase has call mask 0: it takes a slot and is never called.
// The concrete modifiers derive from it and set their identifier and mask
// in their constructors.
//
// World data comes through the effect's owner (an effect bone): collider
// and magnet names are bones of the same model, found by exact name in the
// skeleton of the bone's root; generator names are meshes of the model that
// owns the bone's skeleton. An effect without an owner finds nothing.
#include <cstdint>

#include "fx/fx_constants.h"
#include "math/vector.h"

class cBoneFx;
class cBoneStatic;
class cFXBase;
class cMesh;

// Call-mask bits: which effect calls reach a modifier.
enum : uint32_t
{
    MODCALL_INIT = 0x01,        // Init inside the effect's Init, every such modifier
    MODCALL_UPDATE = 0x02,      // Update(dt) at the end of the effect's Update
    MODCALL_FORCE = 0x04,       // Do per particle step, before the move
    MODCALL_COLISION = 0x08,    // Do per particle after the move: the first such modifier only
    MODCALL_GENERATOR = 0x10,   // Do per particle to be born: the first such modifier only
    MODCALL_DRAW = 0x20,        // Draw at the end of the effect's Draw
};

enum
{
    MOD_EXCHANGE_SIZE = 8,
};

// The call mask of a modifier class; 0 for cModBase and for an id that is
// no modifier class.
uint32_t ModCallMaskOf(uint32_t classID);

class cModBase
{
public:
    // Identifier CLASSID_CMODBASE, mask 0, no effect, both blocks zero.
    cModBase();
    virtual ~cModBase();
    cModBase(const cModBase&) = delete;
    cModBase& operator=(const cModBase&) = delete;

    // ---- virtual operations (slot order); the base's do nothing and answer 0 ----------------
    virtual int Init();
    virtual void Destroy();
    virtual int Update(float dt);
    virtual int Draw();
    // The per-particle work on m_nIndex: 0 done, -1 when something needed is missing.
    virtual int Do();

    // ---- what a modifier reaches through its effect's owner ----------------------------------
    // The effect bone hosting the effect; null without effect or owner.
    cBoneFx* GetBone() const;
    // The bone named by collider (magnet) name i of the owner, looked up in
    // the skeleton of the owner's root; null for an empty slot, a missing
    // root or skeleton, a name that finds nothing, or i beyond the list.
    cBoneStatic* GetColiderBone(int i) const;
    cBoneStatic* GetMagneticBone(int i) const;
    // The level-0 mesh named by generator name i in the model that owns the
    // owner's skeleton; null as above, or when that model has no meshes.
    cMesh* GetGeneratorMesh(int i) const;

    uint32_t m_nClassID;                    // CLASSID_* of the concrete modifier
    uint32_t m_nCallMask;                   // MODCALL_* bits
    cFXBase* m_pFX;                         // the owning effect
    int m_nIndex;                           // the particle of the next Do
    float m_fExchange[MOD_EXCHANGE_SIZE];   // 0: fraction in; 0..2: force out
    // The second block: its first entry receives the address of the
    // particle's acceleration before each force Do (a pointer-sized member);
    // the other seven words are kept zero for the modifiers that use them.
    tVect3* m_pAccel;
    uint32_t m_nExchange2[MOD_EXCHANGE_SIZE - 1];

protected:
    // Identifier and mask of a derived class.
    cModBase(uint32_t classID, uint32_t callMask);
};
