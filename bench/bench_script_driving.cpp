// The class manager's per-frame pass: UpdateAll over native objects beside
// a plain loop calling CoreUpdate and Update on the same objects (the cost
// of the dispatch and the latent-wait test), and over script objects whose
// Update hook is an empty script function (the cost of entering the
// machine once per object). Items are objects.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "io/mem_file.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/obj_record.h"
#include "script/script_tables.h"
#include "script/vm.h"
#include "script/xsc_reader.h"
#include "xsc_writer.h"

namespace {

class cBenchMover : public cBaseClass
{
    SCR_CLASS(cBenchMover)
public:
    cBenchMover() : cBaseClass(sizeof(tBaseClassView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tBaseClassView);
        table->SetBaseName("cBaseClass");
        return table;
    }
    __attribute__((noinline)) void Update(float dt) override { m_fMoved += dt; }
    float m_fMoved = 0.0f;
};

}   // namespace

SCR_REGISTER(cBenchMover, cBaseClass, tBaseClassView);

namespace {

// A manager and machine for one benchmark; count objects of the native
// class, or of the script class "Idle" whose Update is empty.
struct tWorld
{
    explicit tWorld(int count, bool script)
    {
        manager = snew<cClassManager>();
        vm = snew<cVMachine>(128, 128);
        g_pClassManager = manager;
        g_pVM = vm;
        manager->SetVM(vm);
        vm->SetClassManager(manager);
        manager->ExportClassesNoSave(nullptr);
        cBenchMover::m_replicator.m_pExportInf->m_nFlags |= SCR_EXPORT_BASED;
        if (script)
        {
            cXscModule m;
            cXscCode& c = m.code;
            c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, 0).op(G0::POPJMP);
            c.label("update").op(G0::NOP).op(G0::POPJMP);
            tXscClass cls("Idle");
            cls.flags = cScrClass::FLAG_MANAGED;
            cls.objSize = 16;
            cls.baseKind = 3;
            cls.nativeBase = 0;
            cls.nativeFlag = 1;
            cls.table = {tXscEntry{c.at("init"), 0, 0}};
            cls.hooks = {tXscEntry{c.at("update"), 1, 0}};
            m.classes = {cls};
            m.imports = {tXscImport(1, "cBenchMover")};
            m.imports[0].flags = SCR_EXPORT_BASED;
            const std::string bytes = m.Bytes();
            cMemFile file;
            file.Open(bytes.data(), int64_t(bytes.size()));
            vm->DumbLoadPrj(&file, SCR_LOAD_MASK, nullptr);
        }
        for (int i = 0; i < count; ++i)
            manager->CreateInstance(script ? "Idle" : "cBenchMover", 0, nullptr);
        for (int i = 0; i < manager->GetObjectCount(); ++i)
            objects.push_back(manager->GetObjectA(i)->ResolveObject());
    }
    ~tWorld()
    {
        quietsdelete(manager);
        quietsdelete(vm);
        g_pClassManager = nullptr;
        g_pVM = nullptr;
    }
    cClassManager* manager;
    cVMachine* vm;
    std::vector<cBaseClass*> objects;
};

void BM_UpdateAllNative(benchmark::State& state)
{
    tWorld world(static_cast<int>(state.range(0)), false);
    for (auto _ : state)
        world.manager->UpdateAll(0.016f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateAllNative)->Arg(1000)->Arg(10000);

void BM_PlainLoopNative(benchmark::State& state)
{
    tWorld world(static_cast<int>(state.range(0)), false);
    for (auto _ : state)
        for (cBaseClass* object : world.objects)
        {
            object->CoreUpdate(0.016f);
            object->Update(0.016f);
        }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainLoopNative)->Arg(1000)->Arg(10000);

void BM_UpdateAllScript(benchmark::State& state)
{
    tWorld world(static_cast<int>(state.range(0)), true);
    if (world.manager->GetObjectCount() != state.range(0))
    {
        state.SkipWithError("script objects were not created");
        return;
    }
    for (auto _ : state)
        world.manager->UpdateAll(0.016f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateAllScript)->Arg(10000);

}   // namespace

BENCHMARK_MAIN();
