// The pipeline manager: classes from the pipeline table, one shared
// instance per class.
#include "render/render_pipeline_manager.h"

#include <cstring>

#include "core/guard.h"

// Turns a class name into a shared pipeline instance. InstancePipeline looks the name up in the
// pipeline table, then in m_pInstances, and calls the class's instance function only when no live
// instance reports that name. Every successful InstancePipeline call must be paired with one
// DeletePipeline, which takes the instance out of the list and destroys it when its count reaches
// 0. The list holds plain pointers; the counts live in the pipelines themselves. Delete the
// manager after its users have given their pipelines back, because its destructor destroys
// whatever is left.
cRenderPipelineManager* renderPipelineManager = nullptr;

cRenderPipelineManager::cRenderPipelineManager() : m_pInstances(nullptr)
{
    GUARD_BEGIN("cRenderPipelineManager::cRenderPipelineManager");
    m_pInstances = snew<cList<cRenderPipeline*>>(4, 4);
    GUARD_END;
}

cRenderPipelineManager::~cRenderPipelineManager()
{
    GUARD_BEGIN("cRenderPipelineManager::~cRenderPipelineManager");
    if (m_pInstances->GetCount() > 0)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Not all the pipelines were freed\n");
        // Reference counts are ignored here, so a pointer that a shader still holds is invalid
        // from now on.
        for (int i = 0; i < m_pInstances->GetCount(); ++i)
            sdelete((*m_pInstances)[i]);
        m_pInstances->Reset();
    }
    quietsdelete(m_pInstances);
    GUARD_END;
}

int cRenderPipelineManager::GetNumClasses() const
{
    GUARD_BEGIN("cRenderPipelineManager::GetNumClasses");
    return GetNumPipelineReplicators();
    GUARD_END;
}

cRenderPipelineReplicator* cRenderPipelineManager::GetClass(int index) const
{
    GUARD_BEGIN("cRenderPipelineManager::GetClass");
    return GetPipelineReplicator(index);
    GUARD_END;
}

cRenderPipelineReplicator* cRenderPipelineManager::GetClass(const char* name) const
{
    GUARD_BEGIN("cRenderPipelineManager::GetClass");
    return FindPipelineReplicator(name);
    GUARD_END;
}

int cRenderPipelineManager::IsClassRegisted(const char* name) const
{
    GUARD_BEGIN("cRenderPipelineManager::IsClassRegisted");
    return GetClass(name) ? 1 : 0;
    GUARD_END;
}

void cRenderPipelineManager::RegisterClassesLuaInterface(const lua_State* state) const
{
    GUARD_BEGIN("cRenderPipelineManager::RegisterClassesLuaInterface");
    for (int i = 0; i < GetNumClasses(); ++i)
        if (cRenderPipelineReplicator::tLuaRegistrationFunction lua = GetClass(i)->GetLuaRegistrationFunction())
            lua(state);
    GUARD_END;
}

int cRenderPipelineManager::GetIndex(const cRenderPipeline* pipeline) const
{
    GUARD_BEGIN("cRenderPipelineManager::GetIndex");
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
        if ((*m_pInstances)[i] == pipeline)
            return i;
    return -1;
    GUARD_END;
}

// Compares with what GetName returns, not with the name of the table record. If the two differ,
// InstancePipeline finds no shared instance and makes a new one on each call.
int cRenderPipelineManager::GetIndex(const char* name) const
{
    GUARD_BEGIN("cRenderPipelineManager::GetIndex");
    if (!name)
        return -1;
    for (int i = 0; i < m_pInstances->GetCount(); ++i)
        if (strcmp((*m_pInstances)[i]->GetName(), name) == 0)
            return i;
    return -1;
    GUARD_END;
}

cRenderPipeline* cRenderPipelineManager::InstancePipeline(const char* name)
{
    GUARD_BEGIN("cRenderPipelineManager::InstancePipeline");
    // The table is asked first, so an unregistered name is refused before the instances are
    // searched. A record without an instance function is refused with the same message.
    cRenderPipelineReplicator* record = GetClass(name);
    if (!record || !record->GetInstanceFunction())
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Pipeline class is not register '%s'\n", name ? name : "");
        return nullptr;
    }
    const int index = GetIndex(name);
    if (index != -1)
    {
        cRenderPipeline* shared = (*m_pInstances)[index];
        shared->AddRef();
        return shared;
    }
    // The instance function returns void*, so the cast is right only if it converted from a
    // cRenderPipeline pointer. The new pipeline starts with count 1, which is the caller's
    // reference, so AddRef is not called here. Two requests for "PertRR" give counts 1 and 2, and
    // two deletes give 1 and 0.
    cRenderPipeline* pipeline = static_cast<cRenderPipeline*>(record->GetInstanceFunction()());
    if (!pipeline)
        return nullptr;
    try
    {
        Add(pipeline);
    }
    catch (...)
    {
        // Nobody else knows the instance yet, so it is destroyed here before the exception travels
        // on.
        sdelete(pipeline);
        throw;
    }
    return pipeline;
    GUARD_END;
}

void cRenderPipelineManager::DeletePipeline(cRenderPipeline*& pipeline)
{
    GUARD_BEGIN("cRenderPipelineManager::DeletePipeline");
    // The search compares addresses only, but the message calls GetName. An unmanaged pointer must
    // therefore be null or point to a live pipeline.
    if (GetIndex(pipeline) == -1)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Pipeline instance '%s' %p is not managed\n",
                                pipeline ? pipeline->GetName() : "", static_cast<void*>(pipeline));
        return;
    }
    pipeline->DecRef();
    if (pipeline->GetRef() > 0)
        return;
    // Taken out of the list before it is destroyed, because GetIndex by name calls GetName on
    // every listed instance.
    Remove(pipeline);
    sdelete(pipeline);
    pipeline = nullptr;
    GUARD_END;
}

void cRenderPipelineManager::Add(cRenderPipeline* pipeline)
{
    GUARD_BEGIN("cRenderPipelineManager::Add");
    if (GetIndex(pipeline) != -1)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Pipeline instance '%s' %p is allready managed\n", pipeline->GetName(),
                                static_cast<void*>(pipeline));
        return;
    }
    m_pInstances->Add(&pipeline);
    GUARD_END;
}

// Indices obtained earlier are stale after this: removing A from [A, B, C] gives [C, B]. An
// instance that is not listed is ignored.
void cRenderPipelineManager::Remove(cRenderPipeline* pipeline)
{
    GUARD_BEGIN("cRenderPipelineManager::Remove");
    const int index = GetIndex(pipeline);
    if (index != -1)
        m_pInstances->RemoveFast(index);
    GUARD_END;
}
