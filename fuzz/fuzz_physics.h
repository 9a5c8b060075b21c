#pragma once
// What the physics harnesses share: the physics world's parameters set up
// once per process, and the bytes an object or joint saves.
#include <string>

#include "io/byte_stream.h"
#include "physics/phys_world_params.h"

inline void PhysFuzzInit()
{
    static const bool done = [] {
        PhysWorldInit(0);
        return true;
    }();
    (void)done;
}

// What saver.Save(stream) writes, as bytes (any class with that Save).
template <class T>
std::string SavedBytes(T& saver)
{
    cByteStream s;
    saver.Save(&s);
    return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
}
