/*
 * Keeps a process-wide list of live objects and does the naming and counting behind them.
 * Construction picks a number, builds the id and enters the object in the registry and with its
 * device; destruction takes it out of both. Counts of an object with a container go to that
 * container, so only an object without one reaches zero here.
 */
#include "platform/d3d8/object.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d8/call_log.h"
#include "platform/d3d8/device.h"

namespace d3d8sim {

namespace {

struct tRegistry
{
    std::vector<cObject*> objects;
    std::vector<std::pair<std::string, int>> ids;   // ids of objects without a device
};

tRegistry& Registry();

// Objects still alive when the process ends are reported (to stderr: the
// engine's log may be gone by then).
void ReportAtExit()
{
    for (cObject* object : Registry().objects)
        if (!object->Container())
            fprintf(stderr, "D3D8: %s still alive at exit\n", object->Describe().c_str());
}

// Never destroyed: objects may be released by other static destructors.
tRegistry& Registry()
{
    static tRegistry* registry = [] {
        atexit(ReportAtExit);
        return new tRegistry;
    }();
    return *registry;
}

// Numbers run from 1 for each kind and are not reused after an object dies.
int NextGlobalId(const char* kind)
{
    for (auto& entry : Registry().ids)
        if (entry.first == kind)
            return ++entry.second;
    Registry().ids.emplace_back(kind, 1);
    return 1;
}

}   // namespace

void RegisterObject(cObject* object)
{
    Registry().objects.push_back(object);
}

void UnregisterObject(cObject* object)
{
    auto& objects = Registry().objects;
    // Searches from the newest object back. A match at index 3 has base() 4, so the iterator is
    // advanced once to make base() the 3 that erase needs.
    auto it = std::find(objects.rbegin(), objects.rend(), object);
    if (it != objects.rend())
        objects.erase(std::next(it).base());
}

std::vector<std::string> LiveObjectIds()
{
    std::vector<std::string> ids;
    for (cObject* object : Registry().objects)
        if (!object->Container())
            ids.push_back(object->Id());
    return ids;
}

cObject::cObject(cDevice* device, const char* kind, cObject* container)
    : m_pDevice(device), m_pContainer(container)
{
    int number = device ? device->NextId(kind) : NextGlobalId(kind);
    snprintf(m_id, sizeof(m_id), "%s%d", kind, number);
    RegisterObject(this);
    if (device)
        device->AddChild(this);
}

cObject::~cObject()
{
    if (m_pDevice)
        m_pDevice->RemoveChild(this);
    UnregisterObject(this);
}

ULONG cObject::AddRefObject()
{
    if (m_pContainer)
        return m_pContainer->AddRefObject();
    return ++m_refs;
}

ULONG cObject::ReleaseObject()
{
    if (m_pContainer)
        return m_pContainer->ReleaseObject();
    if (m_refs == 0)
    {
        CallLog().Message("D3D8: Release of %s, which has no reference left\n", m_id);
        return 0;
    }
    // The count is copied first because Destroy may delete this object, after which m_refs must
    // not be read.
    ULONG left = --m_refs;
    if (left == 0)
        Destroy();
    return left;
}

}   // namespace d3d8sim
