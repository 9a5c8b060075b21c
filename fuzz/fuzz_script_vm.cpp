// libFuzzer harness: compiled script code run by the machine (outside data:
// the code of a game's ".xsc" files). The input is the code after the head
// (8-byte records); a fixed module around it gives it global functions, a
// managed class with a state and hooks, strings, a native class and
// statics. Code that loads runs each global function and constructs the
// class under an instruction budget. Properties: every call returns or
// fails with the engine error, the machine is idle afterwards (no
// interrupted state, its own state current), and the string heap is sound.
#include <cstring>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "io/mem_file.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/native_call.h"
#include "script/script_space.h"
#include "script/script_tables.h"
#include "script/script_view.h"
#include "script/vm.h"
#include "script/xsc_reader.h"
#include "script_programs.h"
#include "xsc_writer.h"

namespace {

struct tFuzzVmView
{
    tBaseClassView base;
    tScrField<int> m_nCount;   // 40
};

// A registered native class with a member of each kind of argument.
class cFuzzVm : public cBaseClass
{
    SCR_CLASS(cFuzzVm)
public:
    cFuzzVm() : cBaseClass(sizeof(tFuzzVmView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tFuzzVmView);
        table->SetBaseName("cBaseClass");
        s_ExportVar(table, "cFuzzVm", "m_nCount", 40, SCR_TYPE_INT);
        s_ExportFunction(table, SCR_FN(&cFuzzVm::Add),
                         cExportKey::ExportFnc("Add", 0, SCR_TYPE_INT, -1, SCR_TYPE_INT, SCR_TYPE_INT, -1));
        s_ExportFunction(table, SCR_FN(&cFuzzVm::Scale),
                         cExportKey::ExportFnc("Scale", 0, SCR_TYPE_FLOAT, -1, SCR_TYPE_FLOAT, -1));
        s_ExportFunction(table, SCR_FN(&cFuzzVm::Name),
                         cExportKey::ExportFnc("Name", 0, SCR_TYPE_STRING, -1, SCR_TYPE_STRING, -1));
        return table;
    }
    int Add(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }
    float Scale(float x) { return x * 0.5f; }
    const char* Name(const char* text) { return text ? "named" : nullptr; }
    static int Count(int x) { return x & 0xFF; }
};

ScriptCell<int> s_fuzzCell(0);

}   // namespace

SCR_REGISTER(cFuzzVm, cBaseClass, tFuzzVmView);

namespace {

const int kHeadLength = 4;

cVMachine* Machine()
{
    static cVMachine* machine = [] {
        cBaseClass base;
        cBaseClass::m_replicator.m_pExportInf = base.ScrExport();
        cBaseClass* probe = cFuzzVm::m_replicator.CreateObject();
        cFuzzVm::m_replicator.m_pExportInf = probe->ScrExport();
        probe->DestroyClass();
        cBaseClass::s_ExportStaticFunction(SCR_FN(&cFuzzVm::Count),
                                           cExportKey::ExportFnc("Count", 0, SCR_TYPE_INT, -1, SCR_TYPE_INT, -1),
                                           SCR_CHANNEL_PUBLIC);
        cBaseClass::s_ExportStaticVar(s_fuzzCell, "Cell", SCR_TYPE_INT, SCR_CHANNEL_PUBLIC);
        cBaseClass::s_ExportConstantInt("LIMIT", 5, SCR_CHANNEL_PUBLIC);
        cVMachine* vm = snew<cVMachine>(128, 128);
        g_pClassManager = snew<cClassManager>();
        g_pClassManager->SetVM(vm);
        vm->SetClassManager(g_pClassManager);
        g_pVM = vm;
        cVMachine::m_traceScript = 1;
        return vm;
    }();
    return machine;
}

// The module around code (records after the head): globals at the start,
// a quarter, half and three quarters in; the class's entries likewise.
cXscModule Module(const std::vector<_tScrCod>& code)
{
    cXscModule m;
    for (const _tScrCod& record : code)
        m.code.raw(record.m_nGroup, record.m_nOp, record.m_nOperand);
    const int n = int(code.size());
    auto at = [&](int quarter) { return kHeadLength + (n * quarter) / 4; };
    m.imports = {tXscImport(1, "cBaseClass"), tXscImport(1, "cFuzzVm"), tXscImport(3, "Count"),
                 tXscImport(4, "Cell"), tXscImport(8, "LIMIT")};
    for (tXscImport& import : m.imports)
        if (import.kind == 1)
            import.flags = SCR_EXPORT_BASED;
    for (int q = 0; q < 3; ++q)
    {
        tXscFunction f("F" + std::to_string(q), at(q));
        f.argSize = 12;
        f.params = {SCR_TYPE_INT, SCR_TYPE_INT};
        f.ret = q == 1 ? SCR_TYPE_VECT2 : SCR_TYPE_INT;
        m.globals.push_back(f);
    }
    tXscClass a("A");
    a.flags = cScrClass::FLAG_MANAGED;
    a.objSize = 32;
    a.baseKind = 3;
    a.nativeBase = 1;
    a.nativeFlag = 1;
    a.table = {tXscEntry{at(0), 0, 0}, tXscEntry{at(1), 2, 0}, tXscEntry{at(2), 1, 0}};
    a.hooks = {tXscEntry{at(3), 1, 0}, tXscEntry{-1, 0, 0}, tXscEntry{at(2), 0, 0}, tXscEntry{at(1), 0, 0}};
    tXscState walk("Walk");
    walk.table = a.table;
    walk.hooks = a.hooks;
    a.states = {walk};
    m.classes = {a};
    m.strings = {"text %d %s", "%f %x %n %c", "dest"};
    return m;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    cXscCode c(false);
    c.op(G0::NOP).op(G0::PUSHK2, 0).op(G0::NEWNM, 1).op(G0::NEWSM, 5).op(G0::POPJMP);
    c.op(G0::NOP).op(G0::BLKIN).op(G4::LDLI, 0).op(G4::LDLI, 1).op(G0::PUSHK2, 1).op(G0::NCALLS, 0);
    c.op(G0::PUSHSTR, 0).op(G0::PUSHK2, 3).op(G0::PUSHSTR, 2).op(G0::TRACE, 3).op(G0::RETV, 0);
    c.op(G0::NOP).op(G0::ENTER).op(G0::PUSHK2, 0).op(G0::NEWOL, 0).op(G0::PUSHOF).op(G0::SETOFL, 0);
    c.op(G0::ENTER).op(G0::PUSHK2, 9).op(G0::PUSHK2, 1).op(G0::XCALL, 1).op(G0::XRETV, 1).op(G0::LEAVE);
    c.op(G0::POPOF).op(G0::SETSTATE, 0).op(G0::LEAVE).op(G0::POPJMP);
    c.op(G0::NOP).op(G0::PUSHK2, 7).op(G0::NCALLST, 0).op(G4::LDSTI, 0).op(G4::LDMI, 10).op(G0::POPJMP);
    // Every value group (arithmetic, comparisons, assignments, built-ins).
    cXscCode v(false);
    ScrValueProgram(v, "values");
    // A string local copied on the stack (COPYS) and formatted into by
    // address, as the compiler emits them before a value that runs code.
    cXscCode f(false);
    f.op(G0::NOP).op(G0::BLKIN).op(G0::NEWSL, 2).op(G4::ADRL, 2).op(G0::PUSHSTR, 2).op(G3::ADDAS);
    f.op(G4::ADRL, 2).op(G0::PUSHSTR, 0).op(G0::PUSHK2, 3).op(G4::LDLS, 2).op(G0::COPYS);
    f.op(G0::SPRINTF, SCR_SPRINTF_BY_ADDRESS | 4).op(G4::LDLI, 0).op(G0::RETV, 0);
    for (const cXscCode& code : {c, v, f})
    {
        std::string bytes;
        for (const _tScrCod& record : code.Code())
            bytes.append(reinterpret_cast<const char*>(&record), sizeof(record));
        seeds.push_back(bytes);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cVMachine* machine = Machine();
    const size_t count = size / sizeof(_tScrCod);
    if (count == 0 || count > 4096)
        return 0;
    std::vector<_tScrCod> code(count);
    memcpy(code.data(), data, count * sizeof(_tScrCod));
    cClassManager::ForgetImports();
    const std::string bytes = Module(code).Bytes();
    cMemFile file;
    file.Open(bytes.data(), int64_t(bytes.size()));
    int loaded = 0;
    try
    {
        loaded = machine->DumbLoadPrj(&file, SCR_LOAD_MASK, nullptr);
    }
    catch (cBackTraceException&)
    {
    }
    if (loaded)
    {
        cState* own = machine->GetCurrentState();
        for (int f = 0; f <= machine->GetNrGlFncs(); ++f)
        {
            cVMachine::SetInstructionBudget(4000);
            try
            {
                if (f < machine->GetNrGlFncs())
                    machine->Execute(f, 3, "arg");
                else
                    g_pClassManager->CreateInstance("A", 1, nullptr);
            }
            catch (cBackTraceException&)
            {
            }
            cVMachine::SetInstructionBudget(0);
            if (machine->GetStateStack()->GetTop() != -1 || machine->GetCurrentState() != own)
                FuzzFail("a script call left the machine in another state");
        }
    }
    for (int i = 0; i < g_pClassManager->GetObjectCount(); ++i)
        g_pClassManager->RemoveObject(i);
    machine->UnloadAll();
    if (!ScriptSpace::Get().CheckHeap())
        FuzzFail("the string heap is damaged");
    FuzzEndInput();
    return 0;
}
