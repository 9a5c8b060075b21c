// libFuzzer harness: the script block of a saved game (outside data) read
// by the class manager into a machine holding one script class (its
// objects wait in a latent call) and a registered native class. Properties:
// the load gives 1 or 0, or raises only the fatal "UNABLE to restore
// Garbage Collector on Loading !" (or the project loader's own error for a
// project name it cannot open); whatever was loaded runs a frame, saves
// again and is destroyed with the string heap consistent and no native
// object left over.
#include <cstring>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"
#include "io/mem_file.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/script_space.h"
#include "script/script_tables.h"
#include "script/state.h"
#include "script/vm.h"
#include "script/xsc_reader.h"
#include "xsc_writer.h"

namespace {

struct tSavedView
{
    tBaseClassView base;
    tScrField<int> m_nValue;   // 40
};

// A native string result: a new heap string the calling scope owns.
const char* FuzzText(int n)
{
    static const char* const texts[] = {"", "one", "three"};
    return texts[(n < 0 ? -n : n) % 3];
}

}   // namespace

class cFuzzSaved : public cBaseClass
{
    SCR_CLASS(cFuzzSaved)
public:
    cFuzzSaved() : cBaseClass(sizeof(tSavedView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tSavedView);
        table->SetBaseName("cBaseClass");
        s_ExportVar(table, "cFuzzSaved", "m_nValue", 40, SCR_TYPE_INT);
        s_ExportStaticFunction(SCR_FN(&FuzzText), cExportKey::ExportFnc("FuzzText", 0, SCR_TYPE_STRING, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        return table;
    }
};

SCR_REGISTER(cFuzzSaved, cBaseClass, tSavedView);

namespace {

// One machine and manager for the process: the class "Sleeper" whose
// Update waits 1.5 s, with two native string results in its scope: one
// already dropped (saved held by no word), one held across the wait.
void Init()
{
    static bool done = [] {
        g_pClassManager = snew<cClassManager>();
        g_pVM = snew<cVMachine>(128, 128);
        g_pVM->SetClassManager(g_pClassManager);
        g_pClassManager->SetVM(g_pVM);
        g_pClassManager->ExportClassesNoSave(nullptr);
        const uint32_t pauseFix = uint32_t(cBaseClass::m_replicator.m_pExportInf->SearchFnc("PauseFix"));
        cXscModule m;
        cXscCode& c = m.code;
        c.label("init").op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, 0).op(G0::POPJMP);
        c.label("update").op(G0::NOP).op(G0::PUSHK2, 2).op(G0::NCALLST, 0).op(G0::DROP);
        c.op(G0::PUSHK2, 1).op(G0::NCALLST, 0);
        c.op(G0::PUSHK2, 1500).op(G0::PUSHK2, 0).op(G6::NATIVE, pauseFix);
        c.op(G0::DROP).op(G0::NEWSM, 5).op(G0::POPJMP);
        tXscClass cls("Sleeper");
        cls.flags = cScrClass::FLAG_MANAGED;
        cls.objSize = 24;
        cls.baseKind = 3;
        cls.nativeBase = 0;
        cls.nativeFlag = 1;
        cls.table = {tXscEntry{c.at("init"), 0, 0}};
        cls.hooks = {tXscEntry{c.at("update"), 1, 0}};
        m.classes = {cls};
        m.imports = {tXscImport(1, "cBaseClass"), tXscImport(1, "cFuzzSaved"), tXscImport(3, "FuzzText")};
        for (tXscImport& import : m.imports)
            if (import.kind == 1)
                import.flags = SCR_EXPORT_BASED;
        const std::string bytes = m.Bytes();
        cMemFile file;
        file.Open(bytes.data(), int64_t(bytes.size()));
        g_pVM->DumbLoadPrj(&file, SCR_LOAD_MASK, nullptr);
        cFuzzSaved::m_replicator.m_pExportInf->m_nFlags |= SCR_EXPORT_BASED;
        return true;
    }();
    (void)done;
}

std::string Saved()
{
    cByteStream out;
    g_pClassManager->Save(out);
    return std::string(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
}

bool Allowed(const std::string& message)
{
    return message.find("UNABLE to restore Garbage Collector on Loading !") != std::string::npos ||
           message.find("Could not") != std::string::npos;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    Init();
    std::vector<std::string> seeds;
    const int sleeper = g_pClassManager->CreateInstance("Sleeper", 1, nullptr);
    const int plain = g_pClassManager->CreateInstance("cFuzzSaved", 1, nullptr);
    g_pClassManager->CreateInstance("cFuzzSaved", 0, nullptr);
    if (sleeper >= 0 && plain >= 0)
        g_pClassManager->GetObjectA(plain)->m_pObject->SetTarget(g_pClassManager->GetObjectA(sleeper)->ResolveObject());
    seeds.push_back(Saved());
    g_pClassManager->UpdateAll(0.5f);   // the sleeper waits now
    seeds.push_back(Saved());
    g_pClassManager->ForceReturn(sleeper);
    seeds.push_back(Saved());
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Init();
    ScriptSpace& space = ScriptSpace::Get();
    std::vector<uint8_t> bytes(data, data + size);
    cByteStream stream;
    stream.SetBuf(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), 0);
    int loaded = 0;
    try
    {
        loaded = g_pClassManager->Load(stream);
    }
    catch (cBackTraceException&)
    {
        if (!Allowed(cDebugSystem::m_strMsg))
            FuzzFail("a load failed with another error than the fatal one: " + cDebugSystem::m_strMsg);
    }
    if (loaded != 0 && loaded != 1)
        FuzzFail("a load gave other than 1 or 0");
    if (cBaseClass::m_loader)
        FuzzFail("pending links outlived the load");
    // Whatever was loaded runs (a script error is the engine's orderly
    // failure), saves again and goes.
    try
    {
        g_pClassManager->UpdateAll(0.5f);
        g_pClassManager->DrawAll();
    }
    catch (cBackTraceException&)
    {
    }
    Saved();
    for (int i = 0; i < g_pClassManager->GetObjectCount(); ++i)
        g_pClassManager->RemoveObject(i);
    if (space.Handles().Count() != 0)
        FuzzFail("a native object outlived its records");
    if (!space.CheckHeap())
        FuzzFail("the string heap is inconsistent");
    FuzzEndInput();
    return 0;
}
