#pragma once
// cCollManager: the table of the particle system's collision models. It
// makes models by kind, tests them all once per particle step (Update) and
// lists the ones whose test reported a collision, keeps 32 collision groups
// for the host, and saves its models as the "CollManager" block of a saved
// game. Failures are codes kept in the manager (GetLastError), never
// exceptions; DumpError logs a code's caption and text on the COLL channel
// (it never opens a window, so it cannot stop the frame loop).
//
//   cCollManager man;
//   const int i = man.AddModel(CM_TYPE_PARTICLE);
//   man.GetModel(i)->SetBsp(world);
//   man.Update();
//   for (unsigned k = 0; k < man.GetNumColls(); k++)
//       Use(man.GetModel(man.GetCollided(k)));
//
// "CollManager" block (little-endian): the tag and a zero byte (12 bytes),
// u32 n, n u32 type values in table order, then each model's record (a
// complex's record is followed by its own nested block). Load raises an
// engine error on the PHYS channel for a wrong tag, a count the bytes left
// cannot hold, a type value that names no kind (before any model is made),
// a broken record or blocks nested deeper than 16 levels.
#include <cstdint>

#include "core/list.h"
#include "physics/collision_model.h"

class cByteStream;

// Error codes (GetLastError).
enum : unsigned
{
    COLLMAN_OK = 0,
    COLLMAN_UNKNOWNTYPE = 1,
    COLLMAN_SIZEOVERRUN = 2,
    COLLMAN_NOPLACE = 3,
    COLLMAN_MEMORY = 4,
    COLLMAN_NOTNUMBER = 5,
    COLLMAN_NOTINIT = 6,
    COLLMAN_INVALIDBSP = 7,
    COLLMAN_INVALIDOBJECT = 8,
    COLLMAN_NOTMEMBER = 9,
};

// Nested "CollManager" blocks a reader follows.
constexpr int COLLMAN_MAX_NESTING = 16;

class cCollManager
{
public:
    cCollManager();
    // Clean, then the lists go.
    virtual ~cCollManager();
    cCollManager(const cCollManager&) = delete;
    cCollManager& operator=(const cCollManager&) = delete;

protected:
    virtual void SetLastError(unsigned code);
    // 0 for the same object, else 1.
    virtual int ModelCmp(const cCollModel* a, const cCollModel* b) const;

public:
    // One particle step: tests every model in table order and lists the
    // indices of those whose test answered non-zero.
    virtual void Update();
    // Stores the tree (null: error 7, stored as well); the models keep
    // their own.
    virtual void SetBsp(cBspTree* world);
    // Parent := this, the count raised, appended (again if already held);
    // its index. Null: error 4, -1.
    virtual int AddModel(cCollModel* model);
    // A new model of the kind: 2 complex, 4 particle, 8 or 16 box, 32 or 64
    // ellipsoid, 128 ray; other values error 1, -1.
    virtual int AddModel(tCMType type);
    // Null with error 5 past the table.
    virtual cCollModel* GetModel(unsigned int i);
    // The first index holding it; -1 with error 9.
    virtual int GetModelIdx(const cCollModel* model);
    // Logs the code's caption and text on the COLL channel; 6 runs CheckInit.
    virtual void DumpError(int code) const;
    virtual unsigned GetLastError() const;
    virtual void ResetLastError();
    // Removes and destroys every model, last first; 1. No error, the count stays.
    virtual int Clean();
    // By model: null error 4, not held error 8 (after GetModelIdx's 9); 0.
    virtual int RemoveModel(cCollModel* model, int del);
    // By index (past the table: error 8, 0): the last model takes its
    // place; with del the model is destroyed. The count stays. 1.
    virtual int RemoveModel(unsigned int i, int del);
    virtual int Load(cByteStream* stream);
    virtual int Save(cByteStream* stream);

    // Count := table size. Removals never lower the count by themselves.
    void ComputeNumActors() { m_nModels = unsigned(m_models.GetCount()); }
    unsigned GetNumModels() const { return m_nModels; }
    // Entries of the collided list of the last Update, and entry k of it.
    unsigned GetNumColls() const { return unsigned(m_collided.GetCount()); }
    int GetCollided(unsigned k) const { return k < GetNumColls() ? m_collided[int(k)] : -1; }
    // Groups 1..32; a pair is symmetric; values outside change nothing.
    void EnableCollGroup(int a, int b);
    void DisableCollGroup(int a, int b);
    // Non-zero when groups a and b may collide; 0 outside 1..32.
    uint32_t CanTestCollision(int a, int b) const;
    cBspTree* GetManagerBsp() const { return m_pManBsp; }

protected:
    // No tree stored: DumpError(7).
    void CheckInit() const;

    unsigned m_nModels;
    uint32_t m_groups[32];
    unsigned m_nLastError;
    cList<cCollModel*> m_models;
    cBspTree* m_pManBsp;
    cList<int> m_collided;
};

// A model from type bits, added nowhere: 4 particle, then 0x10 box, 0x40
// ellipsoid, 0x80 ray (each replacing the one before); any value with 2 a
// complex. Null when no bit names a kind.
cCollModel* CollCreateModel(unsigned int bits);
