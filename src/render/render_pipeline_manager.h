#pragma once
// cRenderPipelineManager: makes render pipelines by class name from the
// pipeline table (render_pipeline_replicator.h) and shares one instance of
// each class among all shaders by reference counting. The global
// `renderPipelineManager` is made and deleted by the render interface.
//
//   cRenderPipeline* p = renderPipelineManager->InstancePipeline("PertRR");   // one more reference
//   ...
//   renderPipelineManager->DeletePipeline(p);   // the last reference destroys it and nulls p
//
// Names compare exactly (case-sensitive). Messages go to channel 0.
#include "core/list.h"
#include "render/render_pipeline.h"

class cRenderPipelineManager
{
public:
    // No instances.
    cRenderPipelineManager();
    // Instances still alive: "Not all the pipelines were freed\n", and each
    // is destroyed whatever its reference count.
    virtual ~cRenderPipelineManager();
    cRenderPipelineManager(const cRenderPipelineManager&) = delete;
    cRenderPipelineManager& operator=(const cRenderPipelineManager&) = delete;

    // ---- classes (the pipeline table) ----------------------------------------------
    int GetNumClasses() const;
    cRenderPipelineReplicator* GetClass(int index) const;
    // Null when no class has the name.
    cRenderPipelineReplicator* GetClass(const char* name) const;
    // 1 when a class has the name (spelled so).
    int IsClassRegisted(const char* name) const;
    // Calls every class's Lua registration function in table order (null ones skipped).
    void RegisterClassesLuaInterface(const lua_State* state) const;

    // ---- instances -------------------------------------------------------------------
    int GetNumInstances() const { return m_pInstances->GetCount(); }
    // 0 <= index < GetNumInstances(), not checked.
    cRenderPipeline* GetInstance(int index) const { return (*m_pInstances)[index]; }
    // Index of the instance / of the first instance whose GetName() equals name; -1 when none.
    int GetIndex(const cRenderPipeline* pipeline) const;
    int GetIndex(const char* name) const;
    int IsManaged(const cRenderPipeline* pipeline) const { return GetIndex(pipeline) != -1 ? 1 : 0; }
    int IsManaged(const char* name) const { return GetIndex(name) != -1 ? 1 : 0; }

    // The shared instance of the class with one more reference, made on
    // first use (reference count 1). Null for a name no class has, after
    // "Pipeline class is not register '%s'\n".
    cRenderPipeline* InstancePipeline(const char* name);
    // One reference less; the last one destroys the instance and nulls
    // pipeline. An instance not managed here logs "Pipeline instance '%s' %p
    // is not managed\n" and is left alone.
    void DeletePipeline(cRenderPipeline*& pipeline);

protected:
    // Appends an instance not yet managed; a managed one logs "Pipeline
    // instance '%s' %p is allready managed\n" (spelled so).
    void Add(cRenderPipeline* pipeline);
    // Removes the instance; the last instance takes its index.
    void Remove(cRenderPipeline* pipeline);

private:
    cList<cRenderPipeline*>* m_pInstances;
};

// The pipeline manager in use; null until the render interface makes it.
extern cRenderPipelineManager* renderPipelineManager;
