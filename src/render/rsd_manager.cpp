// The stream-data manager: classes from the stream table, every instance
// listed until it is deleted.
#include "render/rsd_manager.h"

#include "core/guard.h"
#include "core/memory.h"

cRSDManager* rsdManager = nullptr;

cRSDManager::cRSDManager() : m_pInstances(nullptr)
{
    GUARD_BEGIN("cRSDManager::cRSDManager");
    m_pInstances = snew<cList<cRSD*>>(16, 16);
    GUARD_END;
}

// Instances are deleted directly and the list is emptied afterwards. Calling DeleteStreamData in
// this loop would skip entries, since Remove moves the last instance into the freed index while i
// goes on.
cRSDManager::~cRSDManager()
{
    GUARD_BEGIN("cRSDManager::~cRSDManager");
    if (m_pInstances->GetCount() > 0)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Stream Data List was not empty !!!!!!!!!!!!!!\n");
        for (int i = 0; i < m_pInstances->GetCount(); ++i)
            sdelete((*m_pInstances)[i]);
        m_pInstances->Reset();
    }
    quietsdelete(m_pInstances);
    GUARD_END;
}

int cRSDManager::GetNumClasses() const
{
    GUARD_BEGIN("cRSDManager::GetNumClasses");
    return GetNumStreamReplicators();
    GUARD_END;
}

cRenderPipelineReplicator* cRSDManager::GetClass(int index) const
{
    GUARD_BEGIN("cRSDManager::GetClass");
    return GetStreamReplicator(index);
    GUARD_END;
}

cRenderPipelineReplicator* cRSDManager::GetClass(const char* name) const
{
    GUARD_BEGIN("cRSDManager::GetClass");
    return FindStreamReplicator(name);
    GUARD_END;
}

int cRSDManager::IsClassRegisted(const char* name) const
{
    GUARD_BEGIN("cRSDManager::IsClassRegisted");
    return GetClass(name) ? 1 : 0;
    GUARD_END;
}

// Compares addresses only and never looks into data. The index holds until the next removal, which
// may move another instance.
int cRSDManager::GetIndex(const cRSD* data) const
{
    GUARD_BEGIN("cRSDManager::GetIndex");
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
        if ((*m_pInstances)[i] == data)
            return i;
    return -1;
    GUARD_END;
}

// The new instance belongs to the manager's list from here on and must be given back through
// DeleteStreamData.
cRSD* cRSDManager::InstanceStreamData(const char* name)
{
    GUARD_BEGIN("cRSDManager::InstanceStreamData");
    cRenderPipelineReplicator* record = GetClass(name);
    if (!record || !record->GetInstanceFunction())
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Stream Data class is not register '%s'\n", name ? name : "");
        return nullptr;
    }
    // The record's function returns void*, so it has to hand out a cRSD* and not a pointer to the
    // derived class, as cRSDGeometry::InstanceFunction does.
    cRSD* data = static_cast<cRSD*>(record->GetInstanceFunction()());
    if (!data)
        return nullptr;
    // Until Add succeeds no list knows the instance, so an exception there would leak it without
    // this handler.
    try
    {
        Add(data);
    }
    catch (...)
    {
        sdelete(data);
        throw;
    }
    return data;
    GUARD_END;
}

// The instance is listed before it loads, so both ways of failing, a returned 0 and an exception,
// must go through DeleteStreamData. A plain sdelete would leave a dead pointer in the list. After
// a failure the file position stays wherever Load stopped.
cRSD* cRSDManager::InstanceStreamDataAndLoad(const char* name, cFile* file)
{
    GUARD_BEGIN("cRSDManager::InstanceStreamDataAndLoad");
    cRSD* data = InstanceStreamData(name);
    if (!data)
        return nullptr;
    int loaded = 0;
    try
    {
        loaded = data->Load(file);
    }
    catch (...)
    {
        DeleteStreamData(data);
        throw;
    }
    if (!loaded)
    {
        DeleteStreamData(data);
        return nullptr;
    }
    return data;
    GUARD_END;
}

void cRSDManager::DeleteStreamData(cRSD* data)
{
    GUARD_BEGIN("cRSDManager::DeleteStreamData");
    // Null gets the same message as an unlisted instance, with an empty name.
    if (GetIndex(data) == -1 || !data)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Stream Instance %p (Name '%s') is not managed\n",
                                static_cast<const void*>(data), data ? data->GetName() : "");
        return;
    }
    // Unlisted first, so the list does not hold the pointer while the destructor runs.
    Remove(data);
    sdelete(data);
    GUARD_END;
}

int cRSDManager::GetPrecacheSize()
{
    GUARD_BEGIN("cRSDManager::GetPrecacheSize");
    int size = 0;
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
        size += (*m_pInstances)[i]->GetPrecacheSize();
    return size;
    GUARD_END;
}

// The caller supplies at least GetPrecacheSize bytes. Each instance writes at the sum of the sizes
// before it: sizes 64, 0 and 32 put the three snapshots at offsets 0, 64 and 64.
void cRSDManager::Precache(unsigned char* block)
{
    GUARD_BEGIN("cRSDManager::Precache");
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
    {
        cRSD* data = (*m_pInstances)[i];
        data->Precache(block);
        block += data->GetPrecacheSize();
    }
    GUARD_END;
}

void cRSDManager::DestroyPlatformData()
{
    GUARD_BEGIN("cRSDManager::DestroyPlatformData");
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
        (*m_pInstances)[i]->DestroyPlatformData();
    GUARD_END;
}

// Offsets are not stored but added up again from GetPrecacheSize, here asked after the instance is
// restored. Each instance must therefore report the same size as it did in Precache, or all
// snapshots behind it are read from the wrong place.
void cRSDManager::Restore(unsigned char* block)
{
    GUARD_BEGIN("cRSDManager::Restore");
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
    {
        cRSD* data = (*m_pInstances)[i];
        data->Restore(block);
        block += data->GetPrecacheSize();
    }
    GUARD_END;
}

// Refusing duplicates matters because the destructor deletes once per entry, and a second entry
// would mean a second delete.
void cRSDManager::Add(cRSD* data)
{
    GUARD_BEGIN("cRSDManager::Add");
    if (GetIndex(data) != -1)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Stream Instance %p (Name '%s') is allready registed\n",
                                static_cast<const void*>(data), data->GetName());
        return;
    }
    m_pInstances->Add(&data);
    GUARD_END;
}

// List order is not kept: removing B from A, B, C, D leaves A, D, C. A removal between Precache
// and Restore would therefore mismatch the snapshots. An instance that is not listed is ignored
// without a message.
void cRSDManager::Remove(cRSD* data)
{
    GUARD_BEGIN("cRSDManager::Remove");
    const int index = GetIndex(data);
    if (index != -1)
        m_pInstances->RemoveFast(index);
    GUARD_END;
}
