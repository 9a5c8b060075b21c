#pragma once
// The reference-counted base of every stand-in object. An object has a
// stable id within its device ("tex3", "vb2"), counts its references, and
// is listed with its device while it lives, so a device that ends (or the
// process) reports what was never released. Surfaces that belong to a
// texture, a cube texture, a swap chain or the device pass their counting
// on to that container, as in Direct3D.
#include <string>
#include <vector>

#include "d3d8types.h"

namespace d3d8sim {

class cDevice;

class cObject
{
public:
    // kind: the id prefix ("tex", "vb", ...); container: the object whose
    // count this one shares, or null.
    cObject(cDevice* device, const char* kind, cObject* container);
    virtual ~cObject();
    cObject(const cObject&) = delete;
    cObject& operator=(const cObject&) = delete;

    ULONG AddRefObject();
    ULONG ReleaseObject();
    ULONG RefCount() const { return m_refs; }

    const char* Id() const { return m_id; }
    cDevice* Device() const { return m_pDevice; }
    cObject* Container() const { return m_pContainer; }
    // One line for the leak report: the id and what the object is.
    virtual std::string Describe() const { return m_id; }

    // The device ended while this object lived: it keeps its memory until
    // released, but belongs to no device any more.
    virtual void Orphan() { m_pDevice = nullptr; }

protected:
    // Called when the count reaches 0; deletes the object.
    virtual void Destroy() { delete this; }

private:
    ULONG m_refs = 1;
    cDevice* m_pDevice;
    cObject* m_pContainer;
    char m_id[24];
};

// Ids of every object alive in the process, devices and Direct3D objects included.
std::vector<std::string> LiveObjectIds();
void RegisterObject(cObject* object);
void UnregisterObject(cObject* object);

// Implements AddRef / Release of an interface on cObject.
#define D3D8SIM_COUNTED                                  \
    ULONG AddRef() override { return AddRefObject(); }   \
    ULONG Release() override { return ReleaseObject(); }

}   // namespace d3d8sim
