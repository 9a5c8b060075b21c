// libFuzzer harness: the state block of a saved script object (outside data
// read from saved games). The first byte picks what the loading object's
// constructor made (none, a string word, a string block, an owned native
// object: the first 0 to 3 of them, as records 0, 1, 2); the rest is the
// block. Properties: the load gives 1 or 0, or raises only the fatal
// "UNABLE to restore Garbage Collector on Loading !"; references restore
// through a manager's index map; the state saves again and is destroyed
// with the string heap consistent.
#include <cstring>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/script_space.h"
#include "script/state.h"

namespace {

// Saved index i is now object i (three plain objects).
struct cIdentityManager : cClassManager
{
    int GetNewIdx(int index) override { return index; }
};

cIdentityManager* Manager()
{
    static cIdentityManager* manager = [] {
        cIdentityManager* m = snew<cIdentityManager>();
        for (int i = 0; i < 3; ++i)
            m->CreateInstance(-1, 0, 0, nullptr);
        return m;
    }();
    return manager;
}

void AddString(cState* state, int index, const char* text, int kind)
{
    const uint32_t block = ScriptSpace::Get().NewString(text, static_cast<uint32_t>(strlen(text)));
    state->Memory().SetWord(index, block);
    state->AddGCLink(kind == SCR_GC_STRING_WORD ? state->Memory().AddrOf(index) : block, nullptr, index, kind);
}

// What a constructor made: the first count of {string word 3, string block
// 4, native object 5}.
cState* Constructed(int count)
{
    cState* state = cState::GetState(0, cObjRecord::MEMORY_WORDS, cObjRecord::STACK_WORDS, 4, 1);
    state->Memory().SetTop(8);
    state->Memory().SetWord(8, 0x12345678u);
    if (count > 0)
        AddString(state, 3, " ", SCR_GC_STRING_WORD);
    if (count > 1)
        AddString(state, 4, "x", SCR_GC_STRING_BLOCK);
    if (count > 2)
    {
        cBaseClass* object = snew<cBaseClass>();
        state->Memory().SetWord(5, object->GetHandle());
        state->AddGCLink(0, object, 5, SCR_GC_OBJECT);
    }
    return state;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    cState* state = Constructed(3);
    cVMStack& memory = state->Memory();
    memory.SetTop(20);
    for (int i = 9; i <= 20; ++i)
        memory.SetWord(i, 1000u + i);
    memory.SetWord(12, 1);   // a reference to object 1
    state->AddGCLink(0, nullptr, 12, SCR_GC_REFERENCE);
    memory.SetWord(16, 7);   // a reference past the list
    state->AddGCLink(0, nullptr, 16, SCR_GC_REFERENCE);
    AddString(state, 18, "a saved string", SCR_GC_STRING_BLOCK);
    state->CallStack().Push(3);
    state->m_nSavedIP = 9;
    state->m_nSavedFP = memory.AddrOf(10);
    cByteStream out;
    state->Save(&out);
    const std::string block(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
    for (char constructed = 0; constructed < 4; ++constructed)
        seeds.push_back(std::string(1, constructed) + block);
    seeds.push_back(std::string(1, 3) + block.substr(0, block.size() / 2));
    state->Destroy();
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ScriptSpace& space = ScriptSpace::Get();
    cIdentityManager* manager = Manager();
    const uint32_t handles = space.Handles().Count();
    std::vector<uint8_t> bytes(data + 1, data + size);
    cByteStream stream;
    stream.SetBuf(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), 0);

    cState* state = Constructed(data[0] % 4);
    int loaded = 0;
    try
    {
        loaded = state->Load(&stream);
    }
    catch (cBackTraceException&)
    {
        if (cDebugSystem::m_strMsg.find("UNABLE to restore Garbage Collector on Loading !") == std::string::npos)
            FuzzFail("a load failed with another error than the fatal one");
    }
    if (loaded != 0 && loaded != 1)
        FuzzFail("a load gave other than 1 or 0");
    state->Restore(manager);
    // Whatever was loaded saves again (a word that no longer holds a string
    // refuses the save) and is released.
    cByteStream again;
    state->Save(&again);
    state->Destroy();
    if (space.Handles().Count() != handles)
        FuzzFail("a native object of the state outlived it");
    if (!space.CheckHeap())
        FuzzFail("the string heap is inconsistent");
    FuzzEndInput();
    return 0;
}
