#pragma once
// The registry of render pipeline and render stream-data classes: both are
// made by class name (a shader script names its pipeline, a mesh the
// stream-data class of its device data). Every such class owns one static
// cRenderPipelineReplicator record that enters one of two tables of 32
// while the module loads; the managers answer their class queries from the
// tables and make instances through the records. Nothing is ever removed.
//
//   // in the one file that lists every class (render_pipeline_classes.cpp):
//   cRenderPipelineReplicator cMyPipeline::m_Replicator("MyPipeline", cMyPipeline::InstanceFunction,
//                                                       cMyPipeline::RegisterLuaInterface);
//   ...
//   cRenderPipelineReplicator* record = FindPipelineReplicator("MyPipeline");
//   auto* pipeline = static_cast<cRenderPipeline*>(record->GetInstanceFunction()());
//
// Instance functions return the new object as a pointer to its base class
// (cRenderPipeline* or cRSD*) converted to void*, so the managers can turn
// it back into that base.
struct lua_State;

enum
{
    RENDER_REPLICATORS_MAX = 32,   // records per table
};

class cRenderPipelineReplicator
{
public:
    // Makes a new object of the class (tracked allocation).
    typedef void* (*tInstanceFunction)();
    // Lets a pipeline class publish names to a Lua state; null for stream data.
    typedef void (*tLuaRegistrationFunction)(const lua_State*);

    // All fields null; registers nothing.
    constexpr cRenderPipelineReplicator() : m_szName(nullptr), m_pInstanceFunction(nullptr), m_pLuaFunction(nullptr) {}
    // A stream-data class: stores both (no Lua function) and enters the
    // stream table. The name is kept, not copied (a static literal).
    cRenderPipelineReplicator(const char* name, tInstanceFunction instance);
    // A pipeline class: stores the three and enters the pipeline table.
    cRenderPipelineReplicator(const char* name, tInstanceFunction instance, tLuaRegistrationFunction lua);
    // Copying copies the three fields and registers nothing.
    cRenderPipelineReplicator(const cRenderPipelineReplicator&) = default;
    cRenderPipelineReplicator& operator=(const cRenderPipelineReplicator&) = default;

    // Plain field access; the setters leave the tables alone.
    const char* GetName() const { return m_szName; }
    tInstanceFunction GetInstanceFunction() const { return m_pInstanceFunction; }
    tLuaRegistrationFunction GetLuaRegistrationFunction() const { return m_pLuaFunction; }
    void SetName(const char* name) { m_szName = name; }
    void SetInstanceFunction(tInstanceFunction instance) { m_pInstanceFunction = instance; }
    void SetLuaRegistrationFunction(tLuaRegistrationFunction lua) { m_pLuaFunction = lua; }

private:
    const char* m_szName;
    tInstanceFunction m_pInstanceFunction;
    tLuaRegistrationFunction m_pLuaFunction;
};

// Append the record to its table and return the new count. The table keeps
// only the pointer: the record must be filled and must outlive the module.
// A 33rd record is a fatal engine error ("Too many stream replicators %d.
// Limit reached at %s\n", or pipeline) and nothing is stored. The same
// record or name twice is not detected: both entries stay.
int AddStreamReplicator(cRenderPipelineReplicator* record);
int AddPipelineReplicator(cRenderPipelineReplicator* record);
int GetNumStreamReplicators();
int GetNumPipelineReplicators();
// Entry index of the table, 0 <= index < count (not checked).
cRenderPipelineReplicator* GetStreamReplicator(int index);
cRenderPipelineReplicator* GetPipelineReplicator(int index);
// The first record of that name in registration order (exact, case-sensitive); null when none.
cRenderPipelineReplicator* FindStreamReplicator(const char* name);
cRenderPipelineReplicator* FindPipelineReplicator(const char* name);
