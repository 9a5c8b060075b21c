// The two class tables: static data, zero before any initialiser runs, so
// registrations made while the module loads find them ready.
#include "render/render_pipeline_replicator.h"

#include <cstring>

#include "core/guard.h"

namespace {

// One table per kind of class. The first count entries of records are filled, in registration
// order, and the rest are still null.
struct tReplicatorTable
{
    cRenderPipelineReplicator* records[RENDER_REPLICATORS_MAX];
    int count;
};

tReplicatorTable g_streamTable;
tReplicatorTable g_pipelineTable;

// Linear scan from the oldest entry, so of two records with one name the earlier wins. A null name
// matches nothing.
cRenderPipelineReplicator* Find(const tReplicatorTable& table, const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < table.count; ++i)
    {
        // A record can have a null name, through the default constructor or SetName; it is passed
        // over because strcmp needs two strings.
        const char* recordName = table.records[i]->GetName();
        if (recordName && strcmp(recordName, name) == 0)
            return table.records[i];
    }
    return nullptr;
}

// Gives the limit message a printable string even for a null record or a null name.
const char* NameOf(const cRenderPipelineReplicator* record)
{
    return record && record->GetName() ? record->GetName() : "";
}

}   // namespace

// The choice of constructor picks the table: two arguments mean stream data, three mean a
// pipeline, even when lua is null. The fields are set before the body registers this object's
// address, so the table never sees a half-filled record.
cRenderPipelineReplicator::cRenderPipelineReplicator(const char* name, tInstanceFunction instance)
    : m_szName(name), m_pInstanceFunction(instance), m_pLuaFunction(nullptr)
{
    GUARD_BEGIN("cRenderPipelineReplicator::cRenderPipelineReplicator");
    AddStreamReplicator(this);
    GUARD_END;
}

cRenderPipelineReplicator::cRenderPipelineReplicator(const char* name, tInstanceFunction instance,
                                                     tLuaRegistrationFunction lua)
    : m_szName(name), m_pInstanceFunction(instance), m_pLuaFunction(lua)
{
    GUARD_BEGIN("cRenderPipelineReplicator::cRenderPipelineReplicator");
    AddPipelineReplicator(this);
    GUARD_END;
}

// The limit is tested before the store: with count 31 the record goes into the last slot and 32 is
// returned, while with count 32 the error is raised first.
int AddStreamReplicator(cRenderPipelineReplicator* record)
{
    GUARD_BEGIN("AddStreamReplicator");
    if (g_streamTable.count >= RENDER_REPLICATORS_MAX)
        ENGINE_ERROR(CH_RENDER, "Too many stream replicators %d. Limit reached at %s\n", g_streamTable.count,
                     NameOf(record));
    g_streamTable.records[g_streamTable.count] = record;
    return ++g_streamTable.count;
    GUARD_END;
}

int AddPipelineReplicator(cRenderPipelineReplicator* record)
{
    GUARD_BEGIN("AddPipelineReplicator");
    if (g_pipelineTable.count >= RENDER_REPLICATORS_MAX)
        ENGINE_ERROR(CH_RENDER, "Too many pipeline replicators %d. Limit reached at %s\n", g_pipelineTable.count,
                     NameOf(record));
    g_pipelineTable.records[g_pipelineTable.count] = record;
    return ++g_pipelineTable.count;
    GUARD_END;
}

// The count grows while static records are still being constructed, so it is final only once the
// module has loaded.
int GetNumStreamReplicators()
{
    GUARD_BEGIN("GetNumStreamReplicators");
    return g_streamTable.count;
    GUARD_END;
}

int GetNumPipelineReplicators()
{
    GUARD_BEGIN("GetNumPipelineReplicators");
    return g_pipelineTable.count;
    GUARD_END;
}

cRenderPipelineReplicator* GetStreamReplicator(int index)
{
    GUARD_BEGIN("GetStreamReplicator");
    return g_streamTable.records[index];
    GUARD_END;
}

cRenderPipelineReplicator* GetPipelineReplicator(int index)
{
    GUARD_BEGIN("GetPipelineReplicator");
    return g_pipelineTable.records[index];
    GUARD_END;
}

// Searches the stream table alone; a pipeline class may carry the same name without a clash.
cRenderPipelineReplicator* FindStreamReplicator(const char* name)
{
    GUARD_BEGIN("FindStreamReplicator");
    return Find(g_streamTable, name);
    GUARD_END;
}

cRenderPipelineReplicator* FindPipelineReplicator(const char* name)
{
    GUARD_BEGIN("FindPipelineReplicator");
    return Find(g_pipelineTable, name);
    GUARD_END;
}
