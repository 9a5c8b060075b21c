// The pipeline and stream-data class registry, the pipeline manager's
// shared instances and the script parameters a shader keeps for its pipeline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "render/render_pipeline_replicator.h"
#include "shader_compile_support.h"

namespace {

// A factory for records that only need to sit in a table; these tests look such records up but
// never make an object from them.
void* NoInstance()
{
    return nullptr;
}

// The classes register before any test body runs, so no setup is needed and a plain TEST will do.
TEST(PipelineRegistry, TheModuleRegistersItsClassesWhileItLoads)
{
    // An assertion and not an expectation, because index 0 is read next.
    ASSERT_GE(GetNumPipelineReplicators(), 1);
    cRenderPipelineReplicator* generic = GetPipelineReplicator(0);
    EXPECT_STREQ(generic->GetName(), "GenericPipeline");
    EXPECT_EQ(generic->GetLuaRegistrationFunction(), &cRenderPipeline::RegisterLuaInterface);
    EXPECT_EQ(FindPipelineReplicator("GenericPipeline"), generic);
    EXPECT_EQ(FindPipelineReplicator("genericPipeline"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(FindPipelineReplicator(nullptr), nullptr);
    EXPECT_EQ(FindStreamReplicator("GenericPipeline"), nullptr) << "the tables are separate";
    for (int i = 0; i < GetNumStreamReplicators(); ++i)
        EXPECT_EQ(GetStreamReplicator(i)->GetLuaRegistrationFunction(), nullptr);

    // The record makes the class; its name is the instance's name.
    void* made = generic->GetInstanceFunction()();
    // The factory returns void*, so this cast is unchecked: a factory stored in a record must hand
    // out a pointer that is valid as cRenderPipeline*.
    cRenderPipeline* pipeline = static_cast<cRenderPipeline*>(made);
    EXPECT_STREQ(pipeline->GetName(), cRenderPipeline::GetClassNameA());
    // A new instance starts with one reference, which belongs to whoever called the factory. No
    // manager knows this one, so the test deletes it itself.
    EXPECT_EQ(pipeline->GetRef(), 1);
    EXPECT_EQ(pipeline->GetNumSupportedStreamDataType(), 0);
    EXPECT_EQ(pipeline->GetParamSize(), 0);
    EXPECT_EQ(pipeline->GetNumScriptFunctions(), 0);
    sdelete(pipeline);

    // A plain record registers nothing; its setters leave the tables alone.
    const int pipelines = GetNumPipelineReplicators();
    // The default constructor does not register, in contrast to the constructors that take a name
    // and a factory.
    cRenderPipelineReplicator plain;
    plain.SetName("Plain");
    plain.SetInstanceFunction(NoInstance);
    cRenderPipelineReplicator copy;
    // Assignment copies the contents of the record but not its place in the table: the copy bears
    // the name, and lookups by that name still give the original.
    copy = *generic;
    EXPECT_STREQ(copy.GetName(), "GenericPipeline");
    EXPECT_EQ(GetNumPipelineReplicators(), pipelines);
    EXPECT_EQ(FindPipelineReplicator("Plain"), nullptr);
}

// The tables only grow, so filling them runs in a child process. The
// result is the number of the first check that failed, 0 when all held.
int FillTheTables(const std::function<std::string()>& logText)
{
    // The tables hand back the very records they were given, so the records must live as long as
    // the tables do; hence static storage. The first index is 0 for streams and 1 for pipelines,
    // as in the arrays below.
    static cRenderPipelineReplicator records[2][RENDER_REPLICATORS_MAX];
    static char names[2][RENDER_REPLICATORS_MAX][16];
    int (*add[2])(cRenderPipelineReplicator*) = {AddStreamReplicator, AddPipelineReplicator};
    int (*count[2])() = {GetNumStreamReplicators, GetNumPipelineReplicators};
    cRenderPipelineReplicator* (*find[2])(const char*) = {FindStreamReplicator, FindPipelineReplicator};
    const char* messages[2] = {"Too many stream replicators 32. Limit reached at Refused\n",
                               "Too many pipeline replicators 32. Limit reached at Refused\n"};

    // Two records of one name, by the registering constructors: both enter,
    // the earlier is found.
    static cRenderPipelineReplicator streamA("Twice", NoInstance);
    // Local statics are constructed when control first reaches them, so the order of these
    // declarations is the order of registration.
    static cRenderPipelineReplicator streamB("Twice", NoInstance);
    static cRenderPipelineReplicator pipelineA("Twice", NoInstance, nullptr);
    static cRenderPipelineReplicator pipelineB("Twice", NoInstance, nullptr);
    if (FindStreamReplicator("Twice") != &streamA || FindPipelineReplicator("Twice") != &pipelineA)
        return 1;
    // The second record is the newest entry, which shows that a duplicate is appended and does not
    // replace the first.
    if (GetStreamReplicator(GetNumStreamReplicators() - 1) != &streamB ||
        GetPipelineReplicator(GetNumPipelineReplicators() - 1) != &pipelineB)
        return 2;

    for (int t = 0; t < 2; ++t)
    {
        int result = 0;
        // The table already holds what was registered at load time and the two records above, so
        // the loop watches the live count, and i only numbers the fillers.
        for (int i = 0; count[t]() < RENDER_REPLICATORS_MAX; ++i)
        {
            snprintf(names[t][i], sizeof(names[t][i]), "Filler%d", i);
            records[t][i].SetName(names[t][i]);
            // Add returns the new number of entries, so the last call that fits gives the limit
            // itself.
            result = add[t](&records[t][i]);
        }
        if (result != RENDER_REPLICATORS_MAX)
            return 3;   // the 32nd registration answers 32
        // A local record is enough because the table must not keep it; a pointer stored here would
        // dangle once this pass of the loop ends.
        cRenderPipelineReplicator refused;
        refused.SetName("Refused");
        try
        {
            add[t](&refused);
            // Reached only when no exception was thrown.
            return 4;
        }
        catch (const cBackTraceException&)
        {
        }
        // The refused call must leave the table as it was: still full, and without the new name.
        if (count[t]() != RENDER_REPLICATORS_MAX || find[t]("Refused"))
            return 5;
        // Filling the table must not move earlier entries; the generic pipeline keeps index 0.
        if (FindPipelineReplicator("GenericPipeline") != GetPipelineReplicator(0))
            return 6;
        if (logText().find(messages[t]) == std::string::npos)
            return 7;
    }
    return 0;
}

using cPipelineRegistryTest = cLogTest;

TEST_F(cPipelineRegistryTest, The33rdRegistrationOfATableIsFatalAndDuplicatesStay)
{
    // In this style the child starts the test program anew and runs just this test, so it has its
    // own fixture and log and its tables hold only what loading put there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit passes the number of the failed check out as the exit status and skips static
    // destructors and exit handlers. The parent's tables stay unfilled for the other tests.
    EXPECT_EXIT(_exit(FillTheTables([this] { return LogText(); })), ::testing::ExitedWithCode(0), "");
}

using cPipelineManagerTest = cShaderCompileTest;

// Opens the protected Add for the test.
class cOpenPipelineManager : public cRenderPipelineManager
{
public:
    using cRenderPipelineManager::Add;
};

TEST_F(cPipelineManagerTest, OneSharedInstancePerClass)
{
    EXPECT_EQ(renderPipelineManager->IsClassRegisted("TestPipeline"), 1);
    EXPECT_EQ(renderPipelineManager->IsClassRegisted("GenericPipeline"), 1);
    EXPECT_EQ(renderPipelineManager->IsClassRegisted("PertRR"), 1);
    // The test's class is the newest entry of the class table.
    EXPECT_EQ(renderPipelineManager->GetClass("TestPipeline"),
              renderPipelineManager->GetClass(renderPipelineManager->GetNumClasses() - 1));

    cRenderPipeline* first = renderPipelineManager->InstancePipeline("TestPipeline");
    cRenderPipeline* second = renderPipelineManager->InstancePipeline("TestPipeline");
    cRenderPipeline* generic = renderPipelineManager->InstancePipeline("GenericPipeline");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    // The second request found the existing instance and added a reference instead of making
    // another object, so s_nMade stays at 1. Each request has to be matched by one DeletePipeline.
    EXPECT_EQ(first->GetRef(), 2);
    EXPECT_EQ(cTestPipeline::s_nMade, 1);
    EXPECT_EQ(renderPipelineManager->GetNumInstances(), 2);
    EXPECT_EQ(renderPipelineManager->GetIndex("TestPipeline"), renderPipelineManager->GetIndex(first));
    EXPECT_EQ(renderPipelineManager->IsManaged("GenericPipeline"), 1);
    // The cast chooses the overload that takes a pointer over the one that takes a name.
    EXPECT_EQ(renderPipelineManager->IsManaged(static_cast<const cRenderPipeline*>(nullptr)), 0);

    EXPECT_EQ(renderPipelineManager->InstancePipeline("testPipeline"), nullptr);
    EXPECT_NE(LogText().find("Pipeline class is not register 'testPipeline'\n"), std::string::npos);

    // DeletePipeline takes the pointer by reference and clears it only when the instance is really
    // destroyed. The count goes from 2 to 1 here and the pointer stays; the next call brings it to
    // 0, destroys the object and sets first to null. From then on second dangles and must not be
    // used.
    renderPipelineManager->DeletePipeline(second);
    EXPECT_EQ(second, first) << "still shared: the pointer stays";
    EXPECT_EQ(first->GetRef(), 1);
    renderPipelineManager->DeletePipeline(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(cTestPipeline::s_nDestroyed, 1);
    EXPECT_EQ(renderPipelineManager->GetNumInstances(), 1);
    // Indices are not stable: removing index 0 moved the generic instance down from 1, so an index
    // must not be kept across a DeletePipeline.
    EXPECT_EQ(renderPipelineManager->GetInstance(0), generic) << "the last instance took the freed index";

    // An instance the manager does not hold is logged and left alone.
    cRenderPipeline* stray = static_cast<cRenderPipeline*>(cTestPipeline::InstanceFunction());
    // Remembers the address, since DeletePipeline could have cleared stray.
    cRenderPipeline* kept = stray;
    renderPipelineManager->DeletePipeline(stray);
    EXPECT_EQ(stray, kept);
    EXPECT_NE(LogText().find("Pipeline instance 'TestPipeline' 0x"), std::string::npos);
    EXPECT_NE(LogText().find(" is not managed\n"), std::string::npos);
    // The manager refused it, so it is still the test's to destroy; this is the second
    // destruction.
    sdelete(stray);

    // Lua registration functions run in table order, once each.
    renderPipelineManager->RegisterClassesLuaInterface(nullptr);
    // No instance of the class is alive at this point, so registration goes by class and not by
    // instance.
    EXPECT_EQ(cTestPipeline::s_nLuaCalls, 1);

    // A manager going with live instances destroys them whatever their counts.
    cRenderPipeline* left = renderPipelineManager->InstancePipeline("TestPipeline");
    // Raises the count to 2, so a manager that merely dropped one reference would leave the object
    // alive.
    left->AddRef();
    quietsdelete(renderPipelineManager);
    EXPECT_NE(LogText().find("Not all the pipelines were freed\n"), std::string::npos);
    EXPECT_EQ(cTestPipeline::s_nDestroyed, 3);   // the stray one, then this one
}

TEST_F(cPipelineManagerTest, AddingAManagedInstanceAgainIsLogged)
{
    cOpenPipelineManager manager;
    cRenderPipeline* pipeline = static_cast<cRenderPipeline*>(cTestPipeline::InstanceFunction());
    manager.Add(pipeline);
    manager.Add(pipeline);
    EXPECT_EQ(manager.GetNumInstances(), 1);
    EXPECT_NE(LogText().find(" is allready managed\n"), std::string::npos);
    EXPECT_NE(LogText().find("Pipeline instance 'TestPipeline' 0x"), std::string::npos);
    // One call is enough to destroy the instance, so the repeated Add did not raise its reference
    // count.
    manager.DeletePipeline(pipeline);
    EXPECT_EQ(pipeline, nullptr);
}

TEST_F(cPipelineManagerTest, ScriptParametersKeepTheirIndexListsAndReleaseFunctions)
{
    cRenderPipelineScriptParam script;
    script.AllocFunctions(3);
    auto make = [this](const char* name, float a, float b) {
        const float p[2] = {a, b};
        return m_pFunctions->CreateFunction(name, p, 2);
    };
    cShaderFunction* f = make("PARAM", 1, 0);
    cShaderFunction* g = make("PARAM", 2, 0);
    script.SetFunction(1, f);
    // Replacing an entry releases the function that was there, so f must not be used after this.
    script.SetFunction(1, g);
    EXPECT_EQ(m_pFunctions->GetNumFunctions(), 1) << "f went back to the manager";
    EXPECT_EQ(script.GetNumParam1Functions(), 1);
    // The lists are packed: g sits in entry 1 of the script but is number 0 among the functions
    // that follow the first parameter.
    EXPECT_EQ(script.GetParam1Function(0), g);

    // A function following both parameters is counted in both lists.
    const float value = 3;
    cShaderFunction* both = m_pFunctions->CreateFunction("CONSTANT", &value, 1);
    // The dependence is set before SetFunction, so the lists checked straight afterwards can count
    // it.
    both->SetDependence(SHADER_DEPEND_PARAM | SHADER_DEPEND_PARAM2);
    script.SetFunction(0, both);
    // The first list now has g and both, the second only both.
    EXPECT_EQ(script.GetNumParam1Functions(), 2);
    EXPECT_EQ(script.GetNumParam2Functions(), 1);
    EXPECT_EQ(script.GetParam2Function(0), both);

    // Removing g closes the gap in the first list, which leaves both at position 0.
    script.DeleteFunction(1);
    EXPECT_EQ(script.GetFunction(1), nullptr);
    EXPECT_EQ(script.GetNumParam1Functions(), 1);
    EXPECT_EQ(script.GetParam1Function(0), both);
    script.DeleteFunction(1);   // an empty entry: nothing

    script.AllocStates(2);
    EXPECT_EQ(script.GetState(1), 0u);
    script.SetRuntimeState(1, 9);
    EXPECT_EQ(script.GetState(1), 9u);
    script.AllocTextures(2);
    script.SetTexture(0, snew<cShaderTexture>());
    // Counts the allocated places, not the textures: only place 0 has been set.
    EXPECT_EQ(script.GetNumTextures(), 2);
    // The destructor releases `both` and deletes the texture.
}

}   // namespace
