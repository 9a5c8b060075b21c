// libFuzzer harness: compiled script projects (".xsc", outside data read
// from the game's files), loaded, relocated, linked and verified by the
// machine, then shown by the dump tool. Properties: a load gives 1, or
// raises only the loaders' fatal messages and leaves no table entry, no
// code and no string constant behind; the dump never fails other than by
// reporting the damage.
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "io/mem_file.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/script_space.h"
#include "script/script_view.h"
#include "script/str_table.h"
#include "script/vm.h"
#include "script/xsc_reader.h"
#include "xsc_dump.h"
#include "xsc_writer.h"

namespace {

struct tFuzzThingView
{
    tBaseClassView base;
};

// One registered native class, so that imported class names have a
// replicator to bind to.
class cFuzzThing : public cBaseClass
{
    SCR_CLASS(cFuzzThing)
public:
    cFuzzThing() : cBaseClass(sizeof(tFuzzThingView)) {}
};

}   // namespace

SCR_REGISTER(cFuzzThing, cBaseClass, tFuzzThingView);

namespace {

cVMachine* Machine()
{
    static cVMachine* machine = [] {
        cClassManager::DefineChannels();   // the static function "GetInstance"
        cBaseClass::s_ExportConstantInt("LIMIT", 5, SCR_CHANNEL_PUBLIC);
        cBaseClass base;
        cBaseClass::m_replicator.m_pExportInf = base.ScrExport();
        cBaseClass* thing = cFuzzThing::m_replicator.CreateObject();
        cFuzzThing::m_replicator.m_pExportInf = thing->ScrExport();
        thing->DestroyClass();
        return snew<cVMachine>(128, 128);
    }();
    return machine;
}

tXscEntry Own(int position)
{
    return tXscEntry{position, 0, 0};
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    // A module with everything: imports, a class with a state and hooks, a
    // global function, strings and links; a second module deriving from it.
    cXscModule a;
    a.deps = {"base.scr"};
    a.imports = {tXscImport(1, "cBaseClass"), tXscImport(1, "cFuzzThing"), tXscImport(8, "LIMIT"),
                 tXscImport(3, "GetInstance")};
    a.code.label("top").op(G0::ENTER).op(G0::PUSHSTR, 1).op(G0::NCALLST, 0).op(G4::LDSTI, 0).op(G0::NEWNL, 1);
    a.code.op(G0::PUSHK, 0).op(G0::CALLG2, uint32_t(-2)).op(G0::JZ, "top").op(G0::LEAVE).op(G0::RET);
    tXscClass c("A");
    c.functions = {tXscFunction("Update", 1)};
    c.functions[0].params = {SCR_TYPE_FLOAT};
    c.variables = {tXscVariable("m_nLife")};
    c.table = {Own(4), Own(5)};
    c.hooks = {tXscEntry{-1, 1, -1}, tXscEntry{-2, 0, 0}};
    tXscState s("Walk");
    s.functions = {tXscFunction()};
    s.functions[0].ref = 0;
    s.table = {Own(6), Own(7)};
    s.hooks = {tXscEntry{-1, 1, -1}};
    c.states = {s};
    a.classes = {c};
    a.globals = {tXscFunction("Main", 4)};
    a.strings = {"alpha", "beta"};
    a.links = {tXscLink(-2, "Fn")};

    cXscModule b(false);
    b.imports = a.imports;
    b.code.op(G0::PUSHK, uint32_t(-1)).op(G0::CALLG, 0).op(G0::RET);
    tXscClass d("B", "A");
    d.baseKind = 2;
    d.table = {Own(2), tXscEntry{-1, 0, -1}};
    tXscState walk("Walk");
    walk.table = {Own(1), tXscEntry{-1, 0, -1}};
    d.states = {walk};
    b.classes = {d};
    b.globals = {tXscFunction("Fn", 2)};
    b.links = {tXscLink(-1, "A")};
    return {a.Bytes() + b.Bytes(), a.Bytes(), cXscModule().Bytes()};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cVMachine* machine = Machine();
    ScriptSpace& space = ScriptSpace::Get();
    cClassManager::ForgetImports();   // each input binds the maps afresh
    const uint32_t constants = space.ConstantsTop();
    cMemFile file;
    if (size)
        file.Open(data, int64_t(size));
    int loaded = 0;
    try
    {
        loaded = machine->DumbLoadPrj(&file, SCR_LOAD_MASK, nullptr);
    }
    catch (cBackTraceException&)
    {
        const std::string& message = cDebugSystem::m_strMsg;
        if (message.find("Could not load the project!") == std::string::npos &&
            message.find("State's function is out of range !") == std::string::npos &&
            message.find("NULL Class but state's function is inherited from it !") == std::string::npos)
            FuzzFail("a load failed with another error than the loaders' own: " + message);
        if (machine->GetNrClasses() || machine->GetNrGlFncs() || machine->GetCodeLen() ||
            (machine->GetStrTable() && machine->GetStrTable()->GetCount()) || space.ConstantsTop() != constants)
            FuzzFail("a failed load left something behind");
    }
    if (loaded != 0 && loaded != 1)
        FuzzFail("a load gave other than 1 or 0");
    machine->UnloadAll();

    cMemFile again;
    if (size)
        again.Open(data, int64_t(size));
    std::string text;
    XscDump(&again, text);
    FuzzEndInput();
    return 0;
}
