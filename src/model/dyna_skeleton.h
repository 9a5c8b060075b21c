#pragma once
// Dyna skeletons: a model's skeleton turned into a ragdoll.
//
// A model definition keeps one prototype read from the model file
// (MCT_DYNASKEL); every model instance gets a clone (Clone(model)), which
// rebuilds its own physics model from the prototype's stored physics block
// and clones the controls (dyna_control.h) onto its own bones. While
// physics is inactive the bones follow their animations; PhysActivate puts
// the physics on the animated pose and hands every controlled bone to its
// control; PhysDeactivate gives the bones back. Only the host activates.
//
// cDynaSkeleton ("DynaSkeletonBase") is the base that simulates nothing;
// cDynaSkeletonComplex ("DynaSkeleton") is the particle ragdoll: a compound
// particle model (particles and links) with, on the simulating side
// (cBspTree::useServer), a compound collision model of one particle model
// per particle and gravity.
//
// Record (the MCT_DYNASKEL payload, little-endian): u16 type id, u32
// physics flags, u16 block size N, N bytes of physics block (the physics
// model's save, then the collision model's when there is one), u16
// control count, then each control's typed record. A record the chunk
// cannot hold, an unregistered control id, more controls than 128 or a
// block the physics refuses fail the load with a MESHMAN line.
//
// Position exchange: GetPosCount, GetPos and SetPos give the host one
// position per distinct particle the controls follow, so a side that does
// not simulate can follow one that does. Indices outside 0 .. GetPosCount()
// - 1 are ignored (GetPos gives the zero vector).
#include <cstdint>

#include "io/byte_stream.h"
#include "math/aabb.h"
#include "math/vector.h"
#include "model/model_replicator.h"

class cCMComplex;
class cCollisionBaseClass;
class cDynaControl;
class cModel;
class cModelFileLoad;
class cModelFileSave;
class cPhysicsBaseClass;

// Controls a skeleton may hold: position-map codes are bytes (index x 2 + end).
constexpr int DYNA_MAX_CONTROLS = 128;

class cDynaSkeleton
{
public:
    typedef cDynaSkeleton tModelRoot;
    static cModelReplicator m_replModel;   // "DynaSkeletonBase", no parent
    static void* CreateModel();

    cDynaSkeleton();
    // Destroys the controls left, frees the block and the position map.
    virtual ~cDynaSkeleton();
    cDynaSkeleton(const cDynaSkeleton&) = delete;
    cDynaSkeleton& operator=(const cDynaSkeleton&) = delete;

    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const { return m_replModel; }
    // Reads the record after the type id.
    virtual void Load(cModelFileLoad* file);
    // Writes the record, type id first. A physics block above 65535 bytes
    // is refused with a MESHMAN line (nothing is written).
    virtual void Save(cModelFileSave* file) const;
    // The physics block of the current state; 1 (0 on a refused write).
    virtual int GameSave(cByteStream& stream);
    // Create(stream); 1.
    virtual int GameLoad(cByteStream& stream);
    // The first control with exactly that name; null when none.
    virtual cDynaControl* GetControl(const char* name);
    virtual cPhysicsBaseClass* GetPhysModel() const { return nullptr; }
    virtual cCollisionBaseClass* GetCollModel() const { return nullptr; }
    virtual void SetPhysModel(cPhysicsBaseClass*) {}
    virtual void SetCollModel(cCMComplex*) {}
    virtual tVect3 GetPhysModelPos();
    virtual void SavePhysCollConnections(cByteStream*) const {}
    virtual void LoadPhysCollConnections(cByteStream*) const {}
    // Leaves the box unchanged here.
    virtual void GetAABB(tAABB&) {}
    // Passed to every control.
    virtual void SetCollisionCall(void (*fn)(void*, void*), void* data);
    // Rebuilds an instance from a physics block (nothing here).
    virtual void Create(cByteStream& stream);
    virtual void Rescale() {}
    virtual void Update(float) {}
    // Every control's Draw.
    virtual void Draw();
    // A skeleton of this class for the model instance, rebuilt from this
    // prototype's block.
    virtual cDynaSkeleton* Clone(cModel* model);
    // Stops the parts' animations, turns compensators off, preactivates
    // and activates the controls, resets "CtrlPelvis".
    virtual void PhysActivate(int simulate);
    // Compensators on, the owner's CheckPhysics, controls deactivated.
    virtual void PhysDeactivate(int simulate);
    virtual void Impulse(const tVect3&, const tVect3&, float) {}
    // -1 here.
    virtual int GetPosCount() { return -1; }
    virtual tVect3 GetPos(int i);
    virtual void SetPos(int i, const tVect3& p);
    virtual int CreatePhysModel(unsigned int) { return 0; }
    // Appends a control made by type name; null (nothing added) when the
    // name makes no dyna control or the skeleton is full.
    virtual cDynaControl* CreateControl(const char* typeName);

    int IsOriginal() const { return m_pPrototype ? 0 : 1; }
    cDynaSkeleton* GetPrototype() const { return m_pPrototype; }
    cModel* GetModel() const { return m_pModel; }
    void SetModel(cModel* model) { m_pModel = model; }
    unsigned short GetControlCount() const { return m_nControls; }
    // No bounds check.
    cDynaControl* GetControl(unsigned short index) const { return m_pControls[index]; }
    int IsPhysicsActivated() const { return m_bPhysActivated; }
    unsigned int GetPhysFlags() const { return m_nPhysFlags; }
    // The stored physics block (a prototype's).
    unsigned short GetPhysBlockSize() const { return m_nPhysBlockSize; }
    const unsigned char* GetPhysBlock() const { return m_pPhysBlock; }
    // Position-map code i (control x 2 + end); no bounds check.
    unsigned char GetPosMapCode(int i) const { return m_pPosMap[i]; }
    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

protected:
    // Destroys every control and frees the array.
    void DestroyControls();
    // The prototype's controls cloned onto this skeleton.
    void CloneControls();
    // The physics block as Save stores it (models' saves, connections).
    int WritePhysBlock(cByteStream& stream) const;
    // 1 when i is a valid position index.
    int IsPosIndex(int i) { return i >= 0 && i < GetPosCount(); }

    cDynaSkeleton* m_pPrototype;
    cModel* m_pModel;
    unsigned int m_nPhysFlags;
    cByteStream m_physStream;
    unsigned char* m_pPhysBlock;
    int m_bPhysActivated;
    cDynaControl** m_pControls;
    unsigned char* m_pPosMap;
    unsigned short m_nControls;
    unsigned short m_nPosCount;
    unsigned short m_nPhysBlockSize;
};

class cPhysComplex;

class cDynaSkeletonComplex : public cDynaSkeleton
{
public:
    static cModelReplicator m_replModel;   // "DynaSkeleton", parent "DynaSkeletonBase"
    static void* CreateModel();

    cDynaSkeletonComplex();
    // Controls, then the models (through the bridge when registered).
    ~cDynaSkeletonComplex() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    // The base record; then the physics block is read once into a scratch
    // model, so a block the physics refuses, flags that make no compound
    // model or a link index past its links fail the load here.
    void Load(cModelFileLoad* file) override;
    cPhysicsBaseClass* GetPhysModel() const override;
    cCollisionBaseClass* GetCollModel() const override;
    void SetPhysModel(cPhysicsBaseClass* model) override;
    void SetCollModel(cCMComplex* model) override { m_pCollModel = model; }
    // The root particle's position; zero without a model.
    tVect3 GetPhysModelPos() override;
    // The collision model's box; unchanged without one.
    void GetAABB(tAABB& box) override;
    // Rebuilds the physics model from the block, clones the controls, makes
    // the collision model and gravity on the simulating side, and the
    // position map. A block the physics refuses raises.
    void Create(cByteStream& stream) override;
    // Links take the distances of the scaled pose (a rest length of 0
    // keeps its link as it was).
    void Rescale() override;
    void Draw() override;
    // The base; with simulate the model is registered with the bridge.
    void PhysActivate(int simulate) override;
    void PhysDeactivate(int simulate) override;
    void Impulse(const tVect3& point, const tVect3& impulse, float radius) override;
    int GetPosCount() override { return m_nPosCount; }
    int CreatePhysModel(unsigned int flags) override;

    cPhysComplex* GetComplex() const { return m_pComplex; }

private:
    // Releases the models (through the bridge when registered).
    void ReleaseModels();
    void ReleaseCollModel();

    cPhysComplex* m_pComplex;
    cCMComplex* m_pCollModel;
};
