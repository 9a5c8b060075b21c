#pragma once
// cPhysicsBaseClass: the root of the persistent physics classes (the
// rigid-body world's objects, its geometry manager and the particle
// models). It holds no data; its persistence answers "nothing done".
class cByteStream;

class cPhysicsBaseClass
{
public:
    cPhysicsBaseClass() {}
    // There is nothing to copy.
    cPhysicsBaseClass(const cPhysicsBaseClass&) {}
    cPhysicsBaseClass& operator=(const cPhysicsBaseClass&) { return *this; }
    virtual ~cPhysicsBaseClass();

    // 0: nothing read or written.
    virtual int Load(cByteStream* stream);
    virtual int Save(cByteStream* stream);
    // Draws nothing.
    virtual void Draw();
};
