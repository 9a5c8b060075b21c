/*
 * Keeps sets of physics objects as arrays of slot indices, with one bound manager per list. Add,
 * remove and lookup first pass the object through SlotOf, which turns an object of another
 * manager, or one given to an unbound list, into -1. The large list pairs the index array with two
 * tables addressed by slot; the small list scans its array. A list must be bound after
 * construction before it accepts members, since Init leaves it unbound. cPhysList owns one of the
 * two kinds and passes binding and resetting on to it.
 */
#include "physics/phys_list.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "physics/physics_object.h"

// The checks run left to right, so physObj is read only once the object is known to be non-null.
// The managerIndex test keeps an unbound list from matching an object whose managerId is also -1.
int cPhysListBase::SlotOf(cPhysicsObject* o) const
{
    if (!o || !o->physObj || managerIndex < 0 || o->physObj->managerId != managerIndex)
        return -1;
    return o->physObj->objIndex >= 0 ? o->physObj->objIndex : -1;
}

// Copies the manager's number as it is now, so the manager must have its manIndex before its lists
// are bound. Members already in the list are left as they are.
void cPhysListBase::BindTo(cPhysManager* m)
{
    if (!m)
        return;
    manager = m;
    managerIndex = m->manIndex;
}

void cPhysListBase::ResetList()
{
    for (int i = 0; i < count; i++)
        indices[i] = -1;
    count = 0;
}

// ---------------------------------------------------------------- large

cPhysLargeList::cPhysLargeList(int cap)
{
    // Init sizes its arrays from capacity, so this must be set first.
    capacity = cap;
    Init();
}

cPhysLargeList::~cPhysLargeList()
{
    Destroy();
}

void cPhysLargeList::Init()
{
    GUARD_BEGIN("cPhysLargeList::Init");
    count = 0;
    managerIndex = -1;
    manager = nullptr;
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(capacity);
    indices = static_cast<int32_t*>(cDebugSystem::SafeRealloc(bytes, indices));
    positions = static_cast<int32_t*>(cDebugSystem::SafeRealloc(bytes, positions));
    inList = static_cast<int32_t*>(cDebugSystem::SafeRealloc(bytes, inList));
    Clear();
    GUARD_END;
}

void cPhysLargeList::Clear()
{
    for (int i = 0; i < capacity; i++)
    {
        indices[i] = -1;
        positions[i] = -1;
        inList[i] = 0;
    }
    count = 0;
}

// With capacity at 0, a later lookup or removal fails its range test and does not touch the freed
// tables.
void cPhysLargeList::Destroy()
{
    GUARD_BEGIN("cPhysLargeList::Destroy");
    try
    {
        count = 0;
        capacity = 0;
        // The loop goes over the addresses of the three pointers so that the null lands in the
        // members themselves, not in copies.
        for (int32_t** table : {&indices, &positions, &inList})
        {
            if (*table)
                cDebugSystem::SafeFree(*table);
            *table = nullptr;
        }
    }
    catch (...)
    {
        if (manager)
            manager->DumpReport(0);
        throw;
    }
    GUARD_END;
}

// A slot of 64 in a list of 64 gives (64 / 64 + 1) * 64 = 128. The caller passes only slots at or
// beyond capacity, so the tables grow and entries 64 to 127 are the ones that need starting
// values.
void cPhysLargeList::ReallocList(int n)
{
    GUARD_BEGIN("cPhysLargeList::ReallocList");
    const int grown = GrownCapacity(n);
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(grown);
    indices = static_cast<int32_t*>(cDebugSystem::SafeRealloc(bytes, indices));
    positions = static_cast<int32_t*>(cDebugSystem::SafeRealloc(bytes, positions));
    inList = static_cast<int32_t*>(cDebugSystem::SafeRealloc(bytes, inList));
    for (int i = capacity; i < grown; i++)
    {
        indices[i] = -1;
        positions[i] = -1;
        inList[i] = 0;
    }
    capacity = grown;
    GUARD_END;
}

void cPhysLargeList::ResetList()
{
    if (count < 1)
        return;
    // The tables are cleared through the member indices, so this must come before the base call
    // overwrites those indices with -1. The cost follows the number of members, not the capacity.
    for (int k = 0; k < count; k++)
    {
        const int i = indices[k];
        if (i >= 0 && i < capacity)
        {
            inList[i] = 0;
            positions[i] = -1;
        }
    }
    cPhysListBase::ResetList();
}

void cPhysLargeList::AddObject2List(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysLargeList::AddObject2List");
    try
    {
        const int i = SlotOf(o);
        if (i < 0)
            return;
        // The tables must reach slot i before inList[i] is read on the next step.
        if (i >= capacity)
            ReallocList(i);
        if (inList[i])
            return;
        // Members never outnumber the slots, and the tables hold every slot.
        indices[count] = i;
        positions[i] = count;
        inList[i] = 1;
        count++;
    }
    catch (...)
    {
        if (manager)
            manager->DumpReport(0);
        throw;
    }
    GUARD_END;
}

void cPhysLargeList::RemoveObjectFromList(cPhysicsObject* o)
{
    const int i = SlotOf(o);
    if (i < 0 || i >= capacity || !inList[i])
        return;
    // Removal in constant time: with indices {5, 9, 2}, removing slot 5 finds p = 0 and last = 2,
    // puts 2 in place 0, sets positions[2] to 0 and leaves {2, 9, -1}. Order is not kept, and a
    // forward loop that removes its current member must look at the same place again.
    const int p = positions[i];
    const int last = count - 1;
    if (p != last)
    {
        indices[p] = indices[last];
        positions[indices[p]] = p;
    }
    indices[last] = -1;
    positions[i] = -1;
    inList[i] = 0;
    count--;
}

int cPhysLargeList::IsObjectInList(cPhysicsObject* o)
{
    const int i = SlotOf(o);
    return i >= 0 && i < capacity ? inList[i] : 0;
}

// ---------------------------------------------------------------- small

cPhysSmallList::cPhysSmallList(int cap)
{
    capacity = cap;
    Init();
}

cPhysSmallList::~cPhysSmallList()
{
    Destroy();
}

void cPhysSmallList::Init()
{
    GUARD_BEGIN("cPhysSmallList::Init");
    count = 0;
    managerIndex = -1;
    manager = nullptr;
    indices = static_cast<int32_t*>(cDebugSystem::SafeRealloc(sizeof(int32_t) * static_cast<size_t>(capacity), indices));
    Clear();
    GUARD_END;
}

void cPhysSmallList::Clear()
{
    for (int i = 0; i < capacity; i++)
        indices[i] = -1;
}

void cPhysSmallList::Destroy()
{
    GUARD_BEGIN("cPhysSmallList::Destroy");
    try
    {
        count = 0;
        capacity = 0;
        if (indices)
            cDebugSystem::SafeFree(indices);
        indices = nullptr;
    }
    catch (...)
    {
        if (manager)
            manager->DumpReport(0);
        throw;
    }
    GUARD_END;
}

void cPhysSmallList::ReallocList(int n)
{
    GUARD_BEGIN("cPhysSmallList::ReallocList");
    const int grown = GrownCapacity(n);
    indices = static_cast<int32_t*>(cDebugSystem::SafeRealloc(sizeof(int32_t) * static_cast<size_t>(grown), indices));
    for (int i = capacity; i < grown; i++)
        indices[i] = -1;
    capacity = grown;
    GUARD_END;
}

void cPhysSmallList::AddObject2List(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysSmallList::AddObject2List");
    const int i = SlotOf(o);
    if (i < 0 || IsObjectInList(o))
        return;
    // A full list of 64 asks for 128, which GrownCapacity takes past that to 192.
    if (count >= capacity)
        ReallocList(capacity + 64);
    indices[count++] = i;
    GUARD_END;
}

void cPhysSmallList::RemoveObjectFromList(cPhysicsObject* o)
{
    const int i = SlotOf(o);
    if (i < 0)
        return;
    for (int k = 0; k < count; k++)
    {
        if (indices[k] != i)
            continue;
        // The last member fills the gap. The entry past the new count keeps its old index, so
        // readers must stop at count and not look for -1.
        if (k != count - 1)
            indices[k] = indices[count - 1];
        count--;
        return;
    }
}

int cPhysSmallList::IsObjectInList(cPhysicsObject* o)
{
    const int i = SlotOf(o);
    if (count == 0 || i < 0)
        return 0;
    for (int k = 0; k < count; k++)
        if (indices[k] == i)
            return 1;
    return 0;
}

// ---------------------------------------------------------------- wrapper

cPhysList::cPhysList() : impl(snew<cPhysLargeList>(64)) {}

cPhysList::cPhysList(int cap, int large)
{
    if (cap < 1)
        cap = 64;
    // The two branches have different pointer types; casting one to the base gives the conditional
    // a common type.
    impl = large ? static_cast<cPhysListBase*>(snew<cPhysLargeList>(cap)) : snew<cPhysSmallList>(cap);
}

cPhysList::~cPhysList()
{
    Destroy();
}

void cPhysList::SetPhysManager(cPhysManager* m)
{
    if (impl)
        impl->SetPhysManager(m);
}

void cPhysList::ResetList()
{
    if (impl)
        impl->ResetList();
}

void cPhysList::Destroy()
{
    if (impl)
        sdelete(impl);
    // The null makes a second Destroy harmless, such as the destructor's after an explicit call.
    impl = nullptr;
}
