#pragma once
// cAnimControl: what drives one bone while an animation plays. Every frame
// the bone hands its control the part's elapsed animation time and gets a
// relative position, rotation and scale back (Transform), and separately
// its visibility (TransformVis). An output the control does not animate
// keeps the value the bone passed in.
//
// A control belongs to exactly one bone animation (cModelAnimBone), its
// parent, whose length and loop flag drive the sampling; derived animations
// may use it too. Controls keep no per-frame state, so one control serves
// every model instance playing its animation.
//
// The base class reads and writes only its type id and leaves the bone
// alone; cAnimKeyFrame (ordinary bones) and cAnimLight (light bones) hold
// keys in the data pools of the animation canvas (see cModelAnim).
#include <cstdint>

#include "math/quat.h"
#include "math/vector.h"
#include "model/data_pool.h"
#include "model/model_anim.h"
#include "model/model_replicator.h"

class cBone;
class cModelFileLoad;
class cModelFileSave;

class cAnimControl
{
public:
    typedef cAnimControl tModelRoot;
    static cModelReplicator m_replModel;   // "AnimControl", no parent
    static void* CreateModel();

    cAnimControl();
    // Frees the file name.
    virtual ~cAnimControl();
    // A copy would share the file name and the parent's ownership.
    cAnimControl(const cAnimControl&) = delete;
    cAnimControl& operator=(const cAnimControl&) = delete;

    // ---- virtual operations (slot order) -----------------------------------------------------
    // Deletes the object (tracked).
    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const;
    // The record after its type id: nothing for the base.
    virtual void Load(cModelFileLoad* file);
    // The u16 type id of the object's class (then the derived record).
    virtual void Save(cModelFileSave* file) const;
    // Samples the pose at time; the base leaves all three outputs alone.
    virtual void Transform(float time, tVect3& pos, tQuat& rot, tVect3& scale, cBone* bone);
    // Samples the bone's visibility (its flag 0x0001); the base does nothing.
    virtual void TransformVis(float time, cBone* bone);
    // Frees the old name; keeps a copy of a non-empty one.
    virtual void SetFileName(const char* name);
    // Scales the position keys when a pak or model is scaled; the base does nothing.
    virtual void SetScale(const tVect3& scale);

    // ---- non-virtual ---------------------------------------------------------------------------
    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

    // The animation that owns the control (not owned here).
    void SetParent(cModelAnimBone* parent) { m_pParent = parent; }
    cModelAnimBone* GetParent() const { return m_pParent; }
    const char* GetFileName() const { return m_szFileName; }

protected:
    // The parent's length (0 without a parent) and loop flag (1 without).
    inline float ParentLength() const;
    inline int ParentLoopable() const;

    // Refuses the record being read: "Animation \"%s\": %s\n" (the parent's
    // name) on MESHMAN, then ModelErrorExit.
    [[noreturn]] void RefuseRecord(const char* reason) const;
    // The address of a channel read from a file: offset elements into the
    // canvas pool, when elements [offset, offset + count) lie in its used
    // part. No canvas, or a channel outside the pool, refuses the record.
    template <class T>
    T* ResolveChannel(cDataPool<T>* pool, uint32_t offset, uint64_t count, const char* channel) const
    {
        if (!pool)
            RefuseRecord("control read without an animation canvas");
        if (!pool->Holds(offset, count))
            RefuseChannel(channel, offset, count, pool->GetUsed());
        return pool->GetData() + offset;
    }
    [[noreturn]] void RefuseChannel(const char* channel, uint32_t offset, uint64_t count, uint32_t used) const;

    cModelAnimBone* m_pParent;
    char* m_szFileName;
};

// ---- inline ------------------------------------------------------------------------------------

inline float cAnimControl::ParentLength() const
{
    return m_pParent ? m_pParent->GetLength() : 0.0f;
}

inline int cAnimControl::ParentLoopable() const
{
    return m_pParent ? m_pParent->GetLoopable() : 1;
}
