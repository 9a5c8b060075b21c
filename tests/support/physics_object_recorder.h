#pragma once
// A physics object that records the four calls the human legs make and
// answers OnGroundState as told; everything else is the real object (a box
// without a manager). It keeps the last kMaxCalls calls (older ones are
// dropped, the total still counts them) and allocates nothing of its own.
// An object that never had a manager stands for "no manager": SetPhysManager
// ignores null.
//
//   cPhysicsObjectRecorder body;
//   body.SetPhysManager(cPhysicsObjectRecorder::Manager());
//   ... legs update ...
//   const tPhysCall& last = body.GetCall(body.GetCallCount() - 1);
#include "physics/physics_object.h"

enum ePhysCall
{
    PHYS_CALL_MOVE = 1,
    PHYS_CALL_USER_STOP,
    PHYS_CALL_ON_GROUND,
    PHYS_CALL_FLY,
};

struct tPhysCall
{
    ePhysCall kind;
    tVect3 velocity;   // Move
    int arg;           // OnGroundState's allowance, Fly's switch
};

class cPhysicsObjectRecorder : public cPhysicsObject
{
public:
    enum
    {
        kMaxCalls = 64,
    };

    cPhysicsObjectRecorder() : m_calls(), m_nTotal(0), m_nGroundDefault(1), m_vVelocity(0, 0, 0)
    {
        for (int& answer : m_groundAnswers)
            answer = -1;
    }

    void Move(const tVect3& velocity) override
    {
        m_vVelocity = velocity;
        Record(PHYS_CALL_MOVE, velocity, 0);
    }
    void UserStop() override
    {
        m_vVelocity = tVect3(0, 0, 0);
        Record(PHYS_CALL_USER_STOP, tVect3(0, 0, 0), 0);
    }
    // The answer set for that allowance (SetOnGround), else the default.
    int OnGroundState(unsigned int n) override
    {
        Record(PHYS_CALL_ON_GROUND, tVect3(0, 0, 0), static_cast<int>(n));
        return n < 64 && m_groundAnswers[n] >= 0 ? m_groundAnswers[n] : m_nGroundDefault;
    }
    void Fly(int on) override { Record(PHYS_CALL_FLY, tVect3(0, 0, 0), on); }

    // The answer of OnGroundState(n); n 0 .. 63, others take the default.
    void SetOnGround(unsigned int n, int answer)
    {
        if (n < 64)
            m_groundAnswers[n] = answer;
    }
    void SetOnGroundDefault(int answer) { m_nGroundDefault = answer; }

    // Calls kept (at most kMaxCalls), the oldest first; all calls made.
    int GetCallCount() const { return m_nTotal < kMaxCalls ? m_nTotal : kMaxCalls; }
    const tPhysCall& GetCall(int index) const
    {
        const int first = m_nTotal < kMaxCalls ? 0 : m_nTotal - kMaxCalls;
        const int count = GetCallCount();
        static const tPhysCall none = {PHYS_CALL_MOVE, tVect3(0, 0, 0), 0};
        if (count == 0)
            return none;
        if (index < 0)
            index = 0;
        if (index >= count)
            index = count - 1;
        return m_calls[(first + index) % kMaxCalls];
    }
    int GetTotalCalls() const { return m_nTotal; }
    // The last call of that kind, or null.
    const tPhysCall* LastCall(ePhysCall kind) const
    {
        for (int i = GetCallCount() - 1; i >= 0; --i)
            if (GetCall(i).kind == kind)
                return &GetCall(i);
        return nullptr;
    }
    int CountCalls(ePhysCall kind) const
    {
        int n = 0;
        for (int i = 0; i < GetCallCount(); ++i)
            n += GetCall(i).kind == kind ? 1 : 0;
        return n;
    }
    void ClearCalls() { m_nTotal = 0; }
    // The velocity the object was last moved with (zero after UserStop).
    const tVect3& GetVelocity() const { return m_vVelocity; }

    // A manager object for SetPhysManager: the legs only need one to exist.
    static cPhysManager* Manager()
    {
        static cPhysManager manager;
        return &manager;
    }

private:
    void Record(ePhysCall kind, const tVect3& v, int arg)
    {
        tPhysCall& call = m_calls[m_nTotal % kMaxCalls];
        call.kind = kind;
        call.velocity = v;
        call.arg = arg;
        ++m_nTotal;
    }

    tPhysCall m_calls[kMaxCalls];
    int m_nTotal;
    int m_groundAnswers[64];
    int m_nGroundDefault;
    tVect3 m_vVelocity;
};
