#pragma once
// cClass: the root of the engine's main classes. Console functions and
// script export tables keep an object as a cClass pointer beside a pointer
// to one of its member functions, so any engine object's member can be
// registered and called through this one base.
class cClass
{
public:
    cClass() {}
    cClass(const cClass&) {}
    cClass& operator=(const cClass&) { return *this; }
    virtual ~cClass() {}
};

typedef void (cClass::*tClassMethod)();
