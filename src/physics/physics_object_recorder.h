#pragma once
// A physics object that records the calls it gets and answers
// OnGroundState as told: the stand-in of the object physics for the tests
// and the demo. It keeps the last kMaxCalls calls (older ones are dropped,
// the total still counts them) and allocates nothing.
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

    cPhysicsObjectRecorder();

    void Move(const tVect3& velocity) override;
    void UserStop() override;
    // The answer set for that allowance (SetOnGround), else the default.
    int OnGroundState(unsigned int n) override;
    void Fly(int on) override;

    // The answer of OnGroundState(n); n 0 .. 63, others take the default.
    void SetOnGround(unsigned int n, int answer);
    void SetOnGroundDefault(int answer) { m_nGroundDefault = answer; }

    // Calls kept (at most kMaxCalls), the oldest first; all calls made.
    int GetCallCount() const;
    const tPhysCall& GetCall(int index) const;
    int GetTotalCalls() const { return m_nTotal; }
    // The last call of that kind, or null.
    const tPhysCall* LastCall(ePhysCall kind) const;
    int CountCalls(ePhysCall kind) const;
    void ClearCalls() { m_nTotal = 0; }
    // The velocity the object was last moved with (zero after UserStop).
    const tVect3& GetVelocity() const { return m_vVelocity; }

    // A manager object for SetPhysManager: the legs only need one to exist.
    static cPhysManager* Manager();

private:
    void Record(ePhysCall kind, const tVect3& v, int arg);

    tPhysCall m_calls[kMaxCalls];
    int m_nTotal;
    int m_groundAnswers[64];
    int m_nGroundDefault;
    tVect3 m_vVelocity;
};
