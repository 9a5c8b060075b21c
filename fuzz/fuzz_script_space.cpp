// libFuzzer harness: script words from outside (compiled projects, saves)
// driven through every checked path of the script arena. Any word must end
// either in a valid result or in the engine error of a failed check; the
// allocators' bookkeeping must stay consistent whatever scripts write.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/guard.h"
#include "fuzz_support.h"
#include "script/script_space.h"

namespace {

// Reads the input as little-endian words; past the end gives 0.
class cWords
{
public:
    cWords(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size), m_nAt(0) {}
    bool More() const { return m_nAt < m_nSize; }
    uint8_t Byte() { return m_nAt < m_nSize ? m_pData[m_nAt++] : 0; }
    uint32_t Word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t(Byte()) << (8 * i);
        return w;
    }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt;
};

void Step(ScriptSpace& space, cWords& in, std::vector<uint32_t>& blocks, std::vector<uint32_t>& slots,
          std::vector<uint32_t>& views, std::vector<uint32_t>& handles)
{
    const uint8_t op = in.Byte();
    const uint32_t w = in.Word();
    switch (op % 16)
    {
    case 0: space.Read32(w); break;
    case 1: space.Write32(w, in.Word()); break;
    case 2: space.CStr(w); break;
    case 3: space.ReadPtr(w, in.Word()); break;
    case 4:
    {
        const uint32_t n = in.Word() & 0xFFFF;
        memset(space.WritePtr(w, n), in.Byte(), n);
        break;
    }
    case 5: blocks.push_back(space.Alloc(w % 300000)); break;
    case 6:
        if (!blocks.empty())
        {
            const size_t i = w % blocks.size();
            space.Free(blocks[i]);
            blocks[i] = blocks.back();
            blocks.pop_back();
        }
        break;
    case 7: space.Free(w); break;   // any word a script hands to a free
    case 8: slots.push_back(space.AllocSlots(w % 4096, in.Byte() & 1)); break;
    case 9: space.FreeSlots(slots.empty() || (w & 1) ? w : slots[w % slots.size()]); break;
    case 10: views.push_back(space.AllocView(w % 1024)); break;
    case 11: space.FreeView(views.empty() || (w & 1) ? w : views[w % views.size()]); break;
    case 12: handles.push_back(space.Handles().Acquire(reinterpret_cast<cBaseClass*>(&handles), int(w & 0xFF), 0)); break;
    case 13: space.Handles().Release(handles.empty() || (w & 1) ? w : handles[w % handles.size()]); break;
    case 14:
        if (space.Handles().Lookup(w) && space.Handles().Lookup(w) != reinterpret_cast<cBaseClass*>(&handles))
            FuzzFail("a handle resolved to an object it was never given");
        break;
    case 15:
    {
        int cls = 0, state = 0;
        if (ScriptTableIdDecode(w, &cls, &state) && ScriptTableId(cls, state) != w)
            FuzzFail("a table id did not survive decoding");
        break;
    }
    }
}

}   // namespace

// Operation bytes and their words, little-endian.
namespace {

void PutOp(std::string& out, uint8_t op, std::initializer_list<uint32_t> words)
{
    out.push_back(static_cast<char>(op));
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(w >> (8 * i)));
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    for (uint8_t mode : {0x00, 0x80})
    {
        std::string s(1, static_cast<char>(mode));
        PutOp(s, 5, {64});                          // alloc 64 bytes
        PutOp(s, 5, {5000});                        // alloc a page run
        PutOp(s, 1, {SCRIPT_HEAP_LOW, 0x41424344});  // write a word
        PutOp(s, 0, {SCRIPT_HEAP_LOW});             // read it
        PutOp(s, 2, {SCRIPT_HEAP_LOW});             // string
        PutOp(s, 4, {SCRIPT_HEAP_LOW + 8, 16});     // fill bytes
        s.push_back(0x5A);
        PutOp(s, 6, {0});                           // free a block
        PutOp(s, 7, {SCRIPT_HEAP_LOW + 4});         // free an interior word
        PutOp(s, 8, {300});                         // slots
        PutOp(s, 9, {0});
        PutOp(s, 10, {40});                         // a view
        PutOp(s, 11, {1});
        PutOp(s, 12, {3});                          // a handle
        PutOp(s, 14, {SCRIPT_HANDLE_LOW});
        PutOp(s, 13, {0});
        PutOp(s, 15, {0x30001000});                 // a table id
        PutOp(s, 3, {SCRIPT_ARENA_TOP - 4, 8});     // a read across the top
        seeds.push_back(s);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScriptSpace::ResetForTests((size && (data[0] & 0x80)) ? ScriptSpace::MODE_FALLBACK : ScriptSpace::MODE_RESERVED);
    ScriptSpace& space = ScriptSpace::Get();
    cWords in(data, size);
    in.Byte();
    std::vector<uint32_t> blocks, slots, views, handles;
    while (in.More())
    {
        try
        {
            Step(space, in, blocks, slots, views, handles);
        }
        catch (cBackTraceException&)
        {
            // A refused word or an exhausted region: the orderly failure.
        }
    }
    if (!space.CheckHeap())
        FuzzFail("the script heap is inconsistent");
    FuzzEndInput();
    return 0;
}
