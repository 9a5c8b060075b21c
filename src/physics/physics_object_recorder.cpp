// The recording physics object of the tests and the demo.
#include "physics/physics_object_recorder.h"

cPhysicsObjectRecorder::cPhysicsObjectRecorder() : m_calls(), m_nTotal(0), m_nGroundDefault(1), m_vVelocity(0, 0, 0)
{
    // A negative entry means that no answer was set for that allowance, so each index starts out
    // on the default.
    for (int& answer : m_groundAnswers)
        answer = -1;
}

void cPhysicsObjectRecorder::Record(ePhysCall kind, const tVect3& v, int arg)
{
    // The array is a ring: the 65th call, made when the total is 64, lands in slot 0 and replaces
    // the oldest.
    tPhysCall& call = m_calls[m_nTotal % kMaxCalls];
    call.kind = kind;
    call.velocity = v;
    call.arg = arg;
    ++m_nTotal;
}

void cPhysicsObjectRecorder::Move(const tVect3& velocity)
{
    m_vVelocity = velocity;
    Record(PHYS_CALL_MOVE, velocity, 0);
}

void cPhysicsObjectRecorder::UserStop()
{
    m_vVelocity = tVect3(0, 0, 0);
    Record(PHYS_CALL_USER_STOP, tVect3(0, 0, 0), 0);
}

int cPhysicsObjectRecorder::OnGroundState(unsigned int n)
{
    Record(PHYS_CALL_ON_GROUND, tVect3(0, 0, 0), static_cast<int>(n));
    // The range test has to come first because it guards the array index. A negative stored answer
    // also falls back to the default.
    return n < 64 && m_groundAnswers[n] >= 0 ? m_groundAnswers[n] : m_nGroundDefault;
}

void cPhysicsObjectRecorder::Fly(int on)
{
    Record(PHYS_CALL_FLY, tVect3(0, 0, 0), on);
}

void cPhysicsObjectRecorder::SetOnGround(unsigned int n, int answer)
{
    if (n < 64)
        m_groundAnswers[n] = answer;
}

int cPhysicsObjectRecorder::GetCallCount() const
{
    return m_nTotal < kMaxCalls ? m_nTotal : kMaxCalls;
}

const tPhysCall& cPhysicsObjectRecorder::GetCall(int index) const
{
    // Index 0 is the oldest call kept. After 70 calls first is 6, so GetCall(0) reads slot 6 and
    // GetCall(63) reads slot 69 % 64 = 5.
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

const tPhysCall* cPhysicsObjectRecorder::LastCall(ePhysCall kind) const
{
    // Searches from the newest call back. The pointer returned leads into the ring, so later calls
    // can overwrite what it shows.
    for (int i = GetCallCount() - 1; i >= 0; --i)
        if (GetCall(i).kind == kind)
            return &GetCall(i);
    return nullptr;
}

int cPhysicsObjectRecorder::CountCalls(ePhysCall kind) const
{
    int n = 0;
    for (int i = 0; i < GetCallCount(); ++i)
        n += GetCall(i).kind == kind ? 1 : 0;
    return n;
}

cPhysManager* cPhysicsObjectRecorder::Manager()
{
    static cPhysManager manager;
    return &manager;
}
