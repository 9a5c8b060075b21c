#pragma once
// cCollisionBaseClass: the root of the collision classes, both the rigid-body
// geometries (COLLISION_BRUTE::cCollGeom and its kinds) and the particle
// collision models. It carries the collision call: a function the owner
// sets to hear of each contact found for this object, and the data handed
// back to it.
class cByteStream;
struct tAABB;

// Collision call: (the data given with it, the contact record found).
typedef void (*tCollisionCall)(void* data, void* contact);

class cCollisionBaseClass
{
public:
    cCollisionBaseClass() {}
    // Copies copy the call and its data.
    cCollisionBaseClass(const cCollisionBaseClass& other) = default;
    cCollisionBaseClass& operator=(const cCollisionBaseClass& other) = default;
    virtual ~cCollisionBaseClass();

    // -1: this class reads and writes nothing (kinds with a record override both).
    virtual int Load(cByteStream* stream);
    virtual int Save(cByteStream* stream);
    // Leaves box untouched (kinds with a bound override it).
    virtual void GetAABB(tAABB& box);
    // Draws nothing.
    virtual void Draw();

    // Stores the call and its data together; a null call means none.
    void SetCollisionCall(tCollisionCall call, void* data)
    {
        m_pCollisionCall = call;
        m_pCollisionCallData = data;
    }
    tCollisionCall GetCollisionCall() const { return m_pCollisionCall; }
    void* GetCollisionCallData() const { return m_pCollisionCallData; }
    // Calls the collision call, if one is set, with its data and the contact.
    void CallCollision(void* contact) const
    {
        if (m_pCollisionCall)
            m_pCollisionCall(m_pCollisionCallData, contact);
    }

protected:
    tCollisionCall m_pCollisionCall = nullptr;
    void* m_pCollisionCallData = nullptr;
};

// The rigid-body geometries name it from their own namespace.
namespace COLLISION_BRUTE
{
using ::cCollisionBaseClass;
using ::tCollisionCall;
}   // namespace COLLISION_BRUTE
