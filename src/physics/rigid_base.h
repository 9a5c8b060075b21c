#pragma once
// PHYSICS::cPhysicsBase: what every object of the rigid-body world carries:
// the links of the world's body or joint list, the owning world, the
// solver's index, an id, a flag word and a dimension vector, with the
// persistent and debug interface the world calls.
#include <cstdint>

#include "math/vector.h"
#include "physics/physics_base_class.h"

namespace PHYSICS {

class cPhysWorld;

class cPhysicsBase : public cPhysicsBaseClass
{
public:
    // reserved 0, no links and no world, tag -1, id 0, flags 0, dims 0.
    cPhysicsBase();
    ~cPhysicsBase() override;

    // The base record: id, tag, flags as three 32-bit words. Save returns
    // 12, or 0 when the stream refused a write. Load reads them back (a word
    // the stream cannot supply reads as -1) and returns 12, or 0 when the
    // stream ran short.
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    void Draw() override {}
    virtual void Dump() {}
    virtual void Scale(float) {}

    void SetFlag(unsigned mask) { flags |= mask; }
    void RemoveFlag(unsigned mask) { flags &= ~mask; }
    // flags AND mask.
    unsigned IsFlagSet(unsigned mask) const { return flags & mask; }
    int GetId() const { return id; }
    // The owning world, null while the object belongs to none.
    void* GetParent() const { return parent; }
    // For the owner to fill; a body draws them as the half extents of a box.
    tVect3& GetDims() { return dims; }

    uint32_t reserved;      // no operation reads it
    cPhysicsBase* next;     // the world's body or joint list; in memory only
    cPhysicsBase* prev;
    cPhysWorld* parent;
    int32_t tag;            // the world step's index of the object in its arrays
    int32_t id;             // given by the world; joints in a saved block name bodies by it
    uint32_t flags;
    tVect3 dims;
};

} // namespace PHYSICS
