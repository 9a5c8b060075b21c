#pragma once
// cCMComplex: a collision model that is also a collision manager of child
// models (one particle per body part of a physics-driven skeleton, say).
// Its test prepares the world's hit cache over the box of its children,
// tests them all (they cast through the cache) and always answers 1, so the
// outer manager lists it and the bridge reads the children it listed.
// Destroying it destroys its children.
#include "physics/collision_manager.h"
#include "physics/collision_model.h"

class cCMComplex : public cCollModel, public cCollManager
{
public:
    cCMComplex();
    ~cCMComplex() override;

    // Its own 24-byte record, then its "CollManager" block of children.
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    // The cached box round every child's box (each child's cache cleared
    // first), widened by 0.05. Without children the box is inverted.
    void GetAABB(tAABB& box) override;
    // Every child's drawing; its own flags are not used.
    void Draw() override;
    // Ignores the box: CM_HITCACHE on itself and every child.
    void SetBound(const tAABB& box) override;
    // Nothing.
    virtual void DumpModel();
    using cCollModel::DumpModel;
    // The world of the model part (null raises, as for every model) and of
    // the manager part; the children keep their own.
    void SetBsp(cBspTree* world) override;
    using cCollModel::GetNumColls;
    using cCollModel::GetBsp;

protected:
    // With CM_HITCACHE: the box recomputed into the bound and the world's
    // hit cache prepared over it; then the children's Update. 1.
    int TestCollisions() override;
};
