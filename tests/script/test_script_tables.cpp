// The string hash, the runtime script tables and the free-index heap.
#include <string>
#include <vector>

#include "core/memory.h"
#include "script/empty_heap.h"
#include "script/script_tables.h"
#include "script/script_types.h"
#include "script/str_hash.h"
#include "test_script_support.h"

using ScriptTables = cScriptTest;

// A key is the sum of the name's characters up to the first space, taken as signed bytes and
// brought into 0 to buckets - 1. Null, an empty name and a table with no buckets all give 0.
TEST_F(ScriptTables, BucketsOfNames)
{
    struct tCase
    {
        const char* name;
        int buckets;
        int key;
    };
    // For "abc" the sum 294 gives bucket 21 of 39, 38 of 64 and 2 of 4. For "\xC0" the sum is -64,
    // whose remainder by 39 is -25, so adding 39 gives 14.
    const tCase cases[] = {
        {nullptr, 39, 0},
        {"", 39, 0},
        {" Move", 39, 0},              // ends at once
        {"abc", 39, 294 % 39},         // 97 + 98 + 99
        {"abc def", 39, 294 % 39},     // the space ends the name
        {"cba", 39, 294 % 39},         // same letters, same bucket
        {"abc", 64, 294 % 64},
        {"abc", 4, 294 % 4},
        {"\xC0", 39, 39 - 64 % 39},    // byte sum -64: brought into the table
        {"\x80\x80", 4, 0},            // -256
        {"\xFF", 39, 38},              // -1
        {"abc", 0, 0},                 // no buckets
    };
    for (const tCase& c : cases)
    {
        const int key = cStrHash::GetKey(c.name, c.buckets);
        EXPECT_EQ(key, c.key) << (c.name ? c.name : "(null)") << " / " << c.buckets;
        // With no buckets no key could lie below the count, so the range is checked only for real
        // tables.
        if (c.buckets > 0)
        {
            EXPECT_GE(key, 0);
            EXPECT_LT(key, c.buckets);
        }
    }
}

TEST_F(ScriptTables, HashFindsNamesInChainOrderUpToASpace)
{
    cStrHash hash;
    EXPECT_EQ(hash.GetDim(), 39);
    EXPECT_EQ(hash.Zero(), 39);
    EXPECT_EQ(hash.Get("Move"), nullptr);
    EXPECT_EQ(hash.Get(nullptr), nullptr);

    cHNod* first = hash.Add("Move", 1);
    cHNod* second = hash.Add("Move", 2);
    // Both names add up to 407, which is bucket 17 of 39, so a search has to compare the text as
    // well as the bucket.
    hash.Add("evoM", 3);         // same bucket, another name
    hash.Add("Run fast", 4);     // a stored name with a space
    hash.Add("\xC0\xC1", 5);     // a negative byte sum
    EXPECT_EQ(hash.Key("Move"), hash.Key("evoM"));

    EXPECT_EQ(hash.Get("Move"), first);
    // The search goes on after the node passed in, which is how a caller walks through equal names
    // in the order they were added.
    EXPECT_EQ(hash.GetNext("Move", first), second);
    EXPECT_EQ(hash.GetNext("Move", second), nullptr);
    EXPECT_EQ(hash.GetNext(nullptr, first), nullptr);
    EXPECT_EQ(hash.GetNext("Move", nullptr), nullptr);
    EXPECT_EQ(hash.Get("Move 3 and more"), first);   // key with a space
    EXPECT_EQ(hash.Get("evoM")->m_nValue, 3);
    EXPECT_EQ(hash.Get("Run")->m_nValue, 4);
    EXPECT_EQ(hash.Get("Run fast")->m_nValue, 4);
    EXPECT_EQ(hash.Get("Runs"), nullptr);
    EXPECT_EQ(hash.Get("Mov"), nullptr);
    EXPECT_EQ(hash.Get("move"), nullptr);            // case-sensitive
    EXPECT_EQ(hash.Get("\xC0\xC1")->m_nValue, 5);
    EXPECT_EQ(hash.Get("Move", hash.Key("Move")), first);
    EXPECT_EQ(hash.Get("Move", 39), nullptr);        // a bucket outside the table
    EXPECT_EQ(hash.Get("Move", -1), nullptr);
    // Zero() counts the empty buckets. The five names fill only three: 17 for both "Move" entries
    // and "evoM", 36 for "Run" and 29 for the negative sum.
    EXPECT_EQ(hash.Zero(), 39 - 3);

    hash.Delete(first);
    EXPECT_EQ(hash.Get("Move"), second);
    hash.Delete(hash.GetTableEntry(hash.Key("Move")));   // a sentinel stays
    EXPECT_EQ(hash.Get("Move"), second);
    EXPECT_EQ(hash.GetTableEntry(0)->m_nValue, -1);
    EXPECT_EQ(hash.GetTableEntry(39), nullptr);

    cStrHash small(4);
    EXPECT_EQ(small.GetDim(), 4);
    // A null name still takes up a bucket, so Zero() drops from 4 to 3, yet a search for null
    // finds nothing.
    small.Add(nullptr, 9);
    EXPECT_EQ(small.Zero(), 3);
    EXPECT_EQ(small.Get(nullptr), nullptr);
}

namespace {

// Gives the record a name and a parameter array of its own, so a record that is not fully freed
// shows up in the tracked bytes.
cFncClass* Function(const char* name)
{
    cFncClass* f = snew<cFncClass>();
    f->m_szName = ScrStrDup(name);
    f->m_nParams = 1;
    f->m_pParTypes = snew_array<uint32_t>(1);
    return f;
}

// Keeps the pointers it is given rather than copies, so passing one function to two states makes
// them share it.
cStaClass* State(const char* name, std::vector<cFncClass*> functions)
{
    cStaClass* s = snew<cStaClass>();
    s->m_szName = ScrStrDup(name);
    s->m_pFunctions = snew<cList<cFncClass*>>(static_cast<int>(functions.size()), 1);
    s->m_pFncHash = snew<cStrHash>(4);
    for (size_t i = 0; i < functions.size(); ++i)
    {
        s->m_pFunctions->Add(&functions[i]);
        // The value stored with a name is the function's position in m_pFunctions.
        s->m_pFncHash->Add(functions[i]->m_szName, static_cast<int>(i));
    }
    s->m_nTableCount = 2;
    s->m_pTable = snew_array<tScrTableEntry>(2);
    s->m_nHookCount = 10;
    s->m_pHooks = snew_array<tScrTableEntry>(10);
    return s;
}

}   // namespace

// A class whose states share its functions: the class clears them from the
// states before deleting them, so nothing is freed twice (the sanitizer
// build reports a double free) and the states free their own.
TEST_F(ScriptTables, AClassFreesSharedFunctionsOnce)
{
    // Must start before the first allocation, or the count at the end would not come back to zero.
    cTrackMemory tracked;
    cScrClass* cls = snew<cScrClass>();
    cls->m_szName = ScrStrDup("cMonster");
    cFncClass* move = Function("Move");
    cFncClass* hit = Function("Hit");
    cls->m_pFncs = snew<cList<cFncClass*>>(2, 1);
    cls->m_pFncs->Add(&move);
    cls->m_pFncs->Add(&hit);
    cls->m_pVars = snew<cList<cVarClass*>>(1, 1);
    cVarClass* var = snew<cVarClass>();
    var->m_szName = ScrStrDup("m_nLife");
    cls->m_pVars->Add(&var);
    cls->m_pStates = snew<cList<cStaClass*>>(2, 1);
    cStaClass* idle = State("Idle", {move, Function("Look")});
    // Its first "Move" is a separate record with the same name as the class's, so removal has to
    // go by pointer, not by name.
    cStaClass* angry = State("Angry", {Function("Move"), hit, move});
    cls->m_pStates->Add(&idle);
    cls->m_pStates->Add(&angry);
    cls->m_pStateHash = snew<cStrHash>(4);
    cls->m_nTableCount = 3;
    cls->m_pTable = snew_array<tScrTableEntry>(3);

    EXPECT_EQ(cls->SearchFnc("Hit"), 1);
    EXPECT_EQ(cls->SearchFnc("Move"), 0);
    EXPECT_EQ(cls->SearchFnc("Move 3"), -1);   // the whole name, a space included
    EXPECT_EQ(cls->SearchFnc("move"), -1);
    EXPECT_EQ(cls->SearchFnc(nullptr), -1);
    EXPECT_EQ(cls->SearchVar("m_nLife"), 0);
    EXPECT_EQ(cls->SearchVar("Move"), -1);
    // Still alive when the tracked bytes are checked below, so an empty class must hold none.
    cScrClass empty;
    EXPECT_EQ(empty.SearchFnc("Move"), -1);
    EXPECT_EQ(empty.SearchVar("m_nLife"), -1);

    // The slot is set to null and the count stays 3, so the other functions keep their positions.
    angry->RemoveFunction(move);
    EXPECT_EQ(angry->m_pFunctions->GetCount(), 3);
    EXPECT_EQ((*angry->m_pFunctions)[2], nullptr);
    EXPECT_NE((*angry->m_pFunctions)[0], nullptr);

    sdelete(cls);
    EXPECT_EQ(tracked.Live(), 0);
}

TEST_F(ScriptTables, AStateWrittenOverIsReportedNotFreed)
{
    cStaClass* state = State("Idle", {Function("Move"), Function("Look")});
    // The real pointers are kept aside because the state loses them below and its delete cannot
    // free them.
    cStrHash* hash = state->m_pFncHash;
    cFncClass* look = (*state->m_pFunctions)[1];
    state->m_pFncHash = reinterpret_cast<cStrHash*>(uintptr_t{0x7FFFFFFF});
    (*state->m_pFunctions)[1] = reinterpret_cast<cFncClass*>(uintptr_t{0x7FFFFFFF});
    sdelete(state);
    // One line for the hash pointer and one for the function slot.
    EXPECT_EQ(CountOf(LogText(), "SOMEONE IS WRITING OVER SCRIPTER \n"), 2);
    sdelete(hash);
    sdelete(look);
}

TEST_F(ScriptTables, TheFreeIndexHeapHandsOutTheSmallestFirst)
{
    cEmptyHeap heap(2, 3);
    int out = -7;
    EXPECT_EQ(heap.IsEmpty(), 1);
    // An empty heap returns 0 and leaves the output as it was, here -7.
    EXPECT_EQ(heap.DeQ(&out), 0);
    EXPECT_EQ(out, -7);
    const int values[] = {5, 3, 8, 1, 9, 0, 4, 4, 7, 2};
    for (int v : values)
    {
        int x = v;
        // The result is the position where the value came to rest, counted from 1, so it can be
        // read back from m_pData at once.
        const int at = heap.EnQ(&x);
        EXPECT_GE(at, 1);
        EXPECT_LE(at, heap.GetCount());
        EXPECT_EQ(heap.m_pData[at], v);
    }
    EXPECT_EQ(heap.GetCount(), 10);
    EXPECT_GE(heap.m_nMaxSize, 11);   // positions 1 .. 10
    std::vector<int> order;
    while (heap.DeQ(&out))
        order.push_back(out);
    // The 4 that was added twice comes out twice: duplicates are kept.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 4, 5, 7, 8, 9}));
    int x = 6;
    // A drained heap can be used again and starts from position 1.
    EXPECT_EQ(heap.EnQ(&x), 1);
    heap.Reset();
    EXPECT_EQ(heap.IsEmpty(), 1);
}
