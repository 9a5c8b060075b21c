#pragma once
// cPhysMan, the particle-system manager: the models and links of one
// particle system, the phases of a particle step over them, models made by
// type bits, and the "PhysManager" save block. The bridge owns the
// module's manager; every compound model (phys_complex.h) holds one for its
// parts.
//
//   cPhysMan man;
//   man.AddModel(PHYS_MODEL_MOV | PHYS_MODEL_BASE);   // a point mass
//   man.Update(0.01f);                                // forces and motion only
//
// Removal moves the last element into the hole: indices do not stay stable.
// The phases iterate up to the counts of the last CountActors, which every
// addition runs and removals do not.
//
// "PhysManager" block (little-endian, field by field): the 12-byte tag
// "PhysManager" with its zero, u32 model count M, u32 link count L, M u32
// type words, L link heads (u32 link type, u32 index of the first and of
// the second model, 0xFFFFFFFF for none), then each model's record and each
// link's record. Load raises an engine error on the PHYS channel for a
// wrong tag, counts the bytes left cannot hold, a type word or link type
// that makes nothing, a head index not below M, a record of another kind or
// cut short, and blocks nested deeper than PHYSMAN_MAX_NESTING; what it had
// added is removed again first.
#include <cstdint>

#include "core/list.h"

class cByteStream;
class cPhysBase;
class cPhysBaseLink;

// Nested "PhysManager" blocks (compound models in compound models) a reader follows.
constexpr int PHYSMAN_MAX_NESTING = 16;

class cPhysMan
{
public:
    cPhysMan();
    // Clean.
    virtual ~cPhysMan();
    cPhysMan(const cPhysMan&) = delete;
    cPhysMan& operator=(const cPhysMan&) = delete;

    // MemSave / MemLoad; 1 (a load error raises).
    virtual int Save(cByteStream* stream);
    virtual int Load(cByteStream* stream);

    // Clean when clean is not 0, then deletes this manager (made by snew).
    void Destroy(int clean);
    // Deletes every model, last first, then every link, last first.
    void Clean();

    // AddModel(PhysCreateModel(types)).
    int AddModel(unsigned int types);
    // Owner := this manager, made active and appended, counted; its index,
    // -1 for null.
    int AddModel(cPhysBase* model);
    // AddLink(PhysCreateLinks(type)).
    int AddLink(unsigned int type);
    int AddLink(cPhysBaseLink* link);
    // Nothing when i is past the list. The owner is cleared, an active model
    // leaves the active list, the model is deleted with del, and the last
    // model takes index i. The counts stay until the next CountActors.
    void RemoveModel(unsigned int i, int del);
    // By pointer: nothing for a model this manager does not hold.
    void RemoveModel(cPhysBase* model, int del);
    void RemoveLink(unsigned int i, int del);
    // Null when i is not below the list's length.
    cPhysBase* GetModel(unsigned int i);
    cPhysBaseLink* GetLink(unsigned int i);
    // First index holding the model in the models (active models) list, -1 when absent.
    int FindObj(const cPhysBase* model) const;
    int FindActObj(const cPhysBase* model) const;

    // The four counts from the list lengths.
    void CountActors();
    void CountModels() { m_nModels = unsigned(m_models.GetCount()); }
    void CountActObj() { m_nActModels = unsigned(m_activeModels.GetCount()); }
    void CountLinks() { m_nLinks = unsigned(m_links.GetCount()); }
    void CountActLnk() { m_nActLinks = unsigned(m_activeLinks.GetCount()); }
    unsigned int GetNumModels() const { return m_nModels; }
    unsigned int GetNumActObj() const { return m_nActModels; }
    unsigned int GetNumLinks() const { return m_nLinks; }
    unsigned int GetNumActLinks() const { return m_nActLinks; }

    // The phases of a particle step, run by the bridge and by compound
    // models in this order: CountActors, ComputeForces, ComputeConstraints,
    // Integrate, ApplyConstraints, (collisions handed over), SolveCollisions.
    void ComputeForces();
    void ComputeConstraints();
    void Integrate(float dt);
    void ApplyConstraints();
    void SolveCollisions();
    // CountActors, ComputeForces, Integrate: no links, no collisions.
    void Update(float dt);
    // Empties the collision lists of the counted models.
    void ResetCollState();
    void Dump() {}

protected:
    // The block; MemSave writes nothing for a null stream.
    virtual int MemSave(cByteStream* stream);
    virtual int MemLoad(cByteStream* stream);

    cList<cPhysBase*> m_models;
    cList<cPhysBase*> m_activeModels;
    cList<cPhysBaseLink*> m_links;
    cList<cPhysBaseLink*> m_activeLinks;
    unsigned m_nModels;
    unsigned m_nActModels;
    unsigned m_nLinks;
    unsigned m_nActLinks;

private:
    // Removes and deletes models and links from these indices on (a load
    // that failed takes back what it added).
    void DropFrom(int firstModel, int firstLink);
};

// A new model by type bits, tested in the order 1 cPhysBase, 4 cPhysMov,
// 8 cPhysModel, 2 cPhysComplex, 0x20 cPhysCloth: the last one made wins
// (the ones before are deleted). Null when no bit names a kind.
cPhysBase* PhysCreateModel(unsigned int types);
