#pragma once
// Links between two particle models, corrected after each integration the
// way sticks and ropes hold the points of a cloth or a body together:
//   cPhysBaseLink  (type 1)  no correction, drawn as a line
//   cPhysLinkFree  (type 2)  the same
//   cPhysLinkPlane (type 4)  moves its first model half way onto the plane
//                            through three other models each step
//   cPhysLinkRigid (type 8)  brings the two models to the rest length
//                            (parameter 4) by a square-root-free correction
//   cPhysLinkRange (type 16) keeps their distance in [parameter 2,
//                            parameter 3]; parameter 4 is the target it
//                            last pulled or pushed to
//
//   cPhysBaseLink* l = PhysCreateLinks(PHYS_LINK_RIGID);
//   l->SetModels(a, b);
//   float p[7] = {0, 0, 0, 0, 1.0f, 0, 0};
//   l->SetParams(p);
//   l->ApplyConstraint();   // after the models were integrated
//
// The models move by equal and opposite amounts whatever their masses; only
// GetPosition and SetPosition of the models are used. A link with a model
// missing corrects nothing. Links are never copied.
//
// Record (40 bytes, little-endian, field by field): the saved vector, then
// the seven parameters. A plane link writes its three plane models as
// their u32 indices in its owner's model list (0xFFFFFFFF for a model the
// owner does not hold) in place of parameters 4-6; after loading, its
// ResolvePlaneModels turns them back into models through the owner.
#include <cstdint>

#include "math/vector.h"

class cByteStream;
class cCollModel;
class cPhysBase;
class cPhysMan;

enum tPhysLinkType : uint32_t
{
    PHYS_LINK_BASE = 1,
    PHYS_LINK_FREE = 2,
    PHYS_LINK_PLANE = 4,
    PHYS_LINK_RIGID = 8,
    PHYS_LINK_RANGE = 16,
};

// Flag bits.
enum : uint32_t
{
    LK_PULLED = 0x1,          // range link: pulled back to its maximum
    LK_PUSHED = 0x2,          // range link: pushed out to its minimum
    LK_DRAWLINE = 0x20000,
    LK_DRAWRANGE = 0x40000,
    LK_DRAWSTATE = 0x80000,
};

class cPhysBaseLink
{
public:
    cPhysBaseLink();
    virtual ~cPhysBaseLink();
    cPhysBaseLink(const cPhysBaseLink&) = delete;
    cPhysBaseLink& operator=(const cPhysBaseLink&) = delete;

    // Before integration; nothing in every kind here.
    virtual void ComputeConstraint();
    // After integration: the kind's correction.
    virtual void ApplyConstraint();
    // The 40-byte record: 1 when all of it was written (read), else 0.
    virtual int MemSave(cByteStream* stream);
    virtual int MemLoad(cByteStream* stream);
    virtual void SetModels(cPhysBase* first, cPhysBase* second);
    // Copies seven floats.
    virtual void SetParams(const float* params);
    virtual float* GetParams();
    // With LK_DRAWLINE, a line from the first to the second model.
    virtual void Draw();
    // MemSave / MemLoad.
    virtual int Save(cByteStream* stream);
    virtual int Load(cByteStream* stream);

    uint32_t GetType() const { return m_nType; }
    cPhysBase* GetFirst() const { return m_pFirst; }
    cPhysBase* GetSecond() const { return m_pSecond; }

    cPhysBase* m_pFirst;
    cPhysBase* m_pSecond;
    cPhysMan* m_pOwner;          // set by the manager that holds the link
    cCollModel* m_pCollModel;    // a ray collision model the bridge places on the link
    tVect3 m_vSaved;             // carried through the record only
    uint32_t m_nType;            // tPhysLinkType
    uint32_t m_nFlags;
    tVect3 m_vDelta;             // first minus second position, worked by the rigid kinds
    float m_fParams[7];

protected:
    // Both models present.
    bool HasModels() const { return m_pFirst && m_pSecond; }
    // The record's parameter part as it is written (the plane link
    // replaces entries 4-6 by model indices).
    virtual void WriteParams(cByteStream* stream);
    virtual void ReadParams(cByteStream* stream);
};

class cPhysLinkFree : public cPhysBaseLink
{
public:
    cPhysLinkFree();
};

class cPhysLinkPlane : public cPhysBaseLink
{
public:
    cPhysLinkPlane();
    // The plane through P, Q, R: normal unit((P - Q) x (Q - R)) (left as it
    // is when that is 0) into parameters 0-2, n.P into 3; then the first
    // model moves half its distance toward the plane. Nothing while a plane
    // model is missing.
    void ApplyConstraint() override;
    // The base line, then the plane (parameters 0-3).
    void Draw() override;
    void SetPlaneModels(cPhysBase* p, cPhysBase* q, cPhysBase* r);
    cPhysBase* GetPlaneModel(int i) const { return i >= 0 && i < 3 ? m_pPlane[i] : nullptr; }
    // After the owner read every model: the indices of the last MemLoad
    // become models of the owner (null for 0xFFFFFFFF, an index the owner
    // does not hold, or no owner). 1 when all three were found.
    int ResolvePlaneModels();

    cPhysBase* m_pPlane[3];
    uint32_t m_nPlaneIndex[3];   // as read by MemLoad

protected:
    void WriteParams(cByteStream* stream) override;
    void ReadParams(cByteStream* stream) override;
};

class cPhysLinkRigid : public cPhysBaseLink
{
public:
    cPhysLinkRigid();
    // delta := first - second, then InternalComp.
    void ApplyConstraint() override;
    // The base line; when the distance differs from the target by 0.2 or
    // more, a segment of the target length centred between the models.
    void Draw() override;
    // k := r^2 / (r^2 + delta.delta) - 0.5 with r the target (parameter 4);
    // delta *= k; first += delta, second -= delta.
    virtual void InternalComp();
};

class cPhysLinkRange : public cPhysLinkRigid
{
public:
    cPhysLinkRange();
    // Below 0.01 apart nothing; beyond the maximum (parameter 3) state 1 and
    // pulled to it; within the minimum (parameter 2) state 2 and pushed to
    // it; between them state 0 and no correction.
    void ApplyConstraint() override;
    // The rigid drawing; with LK_DRAWSTATE the line coloured by the state;
    // with LK_DRAWRANGE segments of the maximum and minimum lengths.
    void Draw() override;
};

// A new link of the type (1, 2, 4, 8, 16); null for any other value.
cPhysBaseLink* PhysCreateLinks(uint32_t type);
