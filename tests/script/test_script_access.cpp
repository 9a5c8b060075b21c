// Checked access to the script arena: the value map, in both mapping modes.
#include <cstring>

#include "script/script_handles.h"
#include "test_script_support.h"

namespace {

// The text goes to SCOPED_TRACE, so a failed expectation names its row; without it the failures
// would all point at the same few lines of the loop.
struct tWordCase
{
    uint32_t word;
    const char* what;
};

// Words that no read or write of a word may reach.
const tWordCase kNeverMapped[] = {
    {0x00000000u, "null"},
    {0x00000001u, "small int"},
    {0x0000FFFFu, "last word of the null guard"},
    {0x0000FFFEu, "word straddling the null guard's end"},
    {0x1FFFFFFDu, "word straddling the arena's top"},
    {0x20000000u, "arena top"},
    {0x2FFFFFFFu, "gap below the table ids"},
    {0x30000000u, "table id of class 0"},
    {0x3FFFFFFFu, "last table id"},
    {0x40000000u, "first handle"},
    {0x7FFFFFFFu, "last handle"},
    {0x80000000u, "negative word"},
    {SCRIPT_UNWRITTEN, "unwritten mark"},
    {0xFFFFFFFFu, "minus one"},
};

// Each test of this fixture runs once per mapping mode: the parameter picks the mode and SetUp
// resets the script space into it before the body starts.
class ScriptValueMap : public cScriptTest, public ::testing::WithParamInterface<ScriptSpace::tMode>
{
protected:
    void SetUp() override
    {
        // Goes straight to cLogTest and passes over cScriptTest's own SetUp, so the reset below,
        // with the mode from the parameter, is the one that counts. The log has to be ready first
        // because the tests read it back through LogText().
        cLogTest::SetUp();
        ScriptSpace::ResetForTests(GetParam());
    }
};

}   // namespace

TEST_P(ScriptValueMap, EveryWordOutsideTheArenaFailsReadAndWrite)
{
    // An assertion and not an expectation: in the wrong mode the rest of the test would repeat the
    // other instance and prove nothing about this one.
    ASSERT_EQ(Space().Mode(), GetParam());
    int object = 0;
    // The address of an int stands in for an object. The test compares the pointer and makes no
    // call through it, so no real cBaseClass is needed to get a live handle.
    const uint32_t handle = Space().Handles().Acquire(reinterpret_cast<cBaseClass*>(&object), 1, 0);
    std::vector<tWordCase> cases(std::begin(kNeverMapped), std::end(kNeverMapped));
    cases.push_back({handle, "live handle"});
    cases.push_back({ScriptTableId(3, 2), "table id"});
    // Reads and writes are tried in turn on every word, and each message is searched for with that
    // word's own address, so a message logged for another address does not satisfy the check.
    for (const tWordCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(RaisesEngineError([&] { Space().Read32(c.word); }));
        EXPECT_NE(LogText().find("Script read of 4 bytes at " + Hex8(c.word)), std::string::npos);
        EXPECT_TRUE(RaisesEngineError([&] { Space().Write32(c.word, 1); }));
        EXPECT_NE(LogText().find("Script write of 4 bytes at " + Hex8(c.word)), std::string::npos);
        // Take 0x1FFFFFFD: its four bytes run to 0x20000000, which is the arena top, so a word
        // access fails, while a string starting there may end before the top. CStr must fail just
        // for words that are not addresses at all.
        if (ScriptWordKind(c.word) != SCRIPT_WORD_ADDRESS)   // a straddling word still starts a readable string
        {
            EXPECT_TRUE(RaisesEngineError([&] { Space().CStr(c.word); }));
        }
    }
    // The handle is untouched by all of it.
    EXPECT_EQ(Space().Handles().Lookup(handle), reinterpret_cast<cBaseClass*>(&object));
}

// Lower bounds are inclusive and tops exclusive, so the last whole word of a region starts at its
// top minus 4.
TEST_P(ScriptValueMap, ArenaAddressesReadAndScriptRegionsWrite)
{
    // These reads have to come before the writes below: both lists hold SCRIPT_ARENA_TOP - 4,
    // which reads as 0 only while nothing has been stored there.
    const uint32_t readable[] = {SCRIPT_READ_LOW, SCRIPT_CONST_TOP - 4, SCRIPT_CELL_LOW, SCRIPT_HEAP_LOW,
                                 SCRIPT_SLOT_LOW, SCRIPT_ARENA_TOP - 4};
    for (uint32_t a : readable)
        EXPECT_EQ(Space().Read32(a), 0u) << Hex8(a);

    // SCRIPT_SLOT_LOW + 2 is in the list to show that a word write need not start on a region's
    // bound or a multiple of four from it.
    const uint32_t writable[] = {SCRIPT_WRITE_LOW, SCRIPT_CELL_TOP - 4, SCRIPT_HEAP_LOW + 12, SCRIPT_HEAP_TOP - 4,
                                 SCRIPT_SLOT_LOW + 2, SCRIPT_ARENA_TOP - 4};
    // The value grows by one per address, so a read that returned the word of an earlier write
    // would not match.
    uint32_t value = 0x11223344u;
    for (uint32_t a : writable)
    {
        Space().Write32(a, value);
        EXPECT_EQ(Space().Read32(a), value) << Hex8(a);
        ++value;
    }
    // Wider values and byte ranges keep the same bounds.
    struct tVec3
    {
        float x, y, z;
    };
    // Three floats take 12 bytes, so top - 12 is the last address where the struct fits. At top -
    // 8 the final float would lie past the arena, and the whole read is refused.
    Space().Write(SCRIPT_ARENA_TOP - 12, tVec3{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(Space().Read<tVec3>(SCRIPT_ARENA_TOP - 12).z, 3.0f);
    EXPECT_TRUE(RaisesEngineError([&] { Space().Read<tVec3>(SCRIPT_ARENA_TOP - 8); }));
    // Everything from SCRIPT_WRITE_LOW to the arena top counts as one writable range; a single
    // byte more is refused.
    EXPECT_NE(Space().WritePtr(SCRIPT_WRITE_LOW, SCRIPT_ARENA_TOP - SCRIPT_WRITE_LOW), nullptr);
    EXPECT_TRUE(RaisesEngineError([&] { Space().WritePtr(SCRIPT_WRITE_LOW, SCRIPT_ARENA_TOP - SCRIPT_WRITE_LOW + 1); }));
    // In 32 bits SCRIPT_HEAP_LOW + 0xFFFFFFFF wraps to SCRIPT_HEAP_LOW - 1, so a bound check on
    // the plain sum would let this length through.
    EXPECT_TRUE(RaisesEngineError([&] { Space().ReadPtr(SCRIPT_HEAP_LOW, 0xFFFFFFFFu); }));
    // The second byte is readable but the first is not, so the start of a range is checked as well
    // as its end.
    EXPECT_TRUE(RaisesEngineError([&] { Space().ReadPtr(SCRIPT_READ_LOW - 1, 2); }));
}

TEST_P(ScriptValueMap, ConstantsAreReadOnlyToScripts)
{
    const uint32_t a = Space().AddConstant("hello", 5);
    EXPECT_GE(a, SCRIPT_CONST_LOW);
    EXPECT_LT(a, SCRIPT_CONST_TOP);
    uint32_t length = 0;
    // The length passed in and the length given back both leave out the terminator, which CStr
    // needs to find after the text.
    EXPECT_STREQ(Space().CStr(a, &length), "hello");
    EXPECT_EQ(length, 5u);

    // The word at SCRIPT_CONST_TOP - 2 begins in the constants and ends two bytes past them;
    // starting inside the region is enough to have it refused.
    const uint32_t refused[] = {a, SCRIPT_CONST_LOW, SCRIPT_CONST_TOP - 4, SCRIPT_CONST_TOP - 2};
    for (uint32_t w : refused)
    {
        EXPECT_TRUE(RaisesEngineError([&] { Space().Write32(w, 0); })) << Hex8(w);
        EXPECT_TRUE(RaisesEngineError([&] { Space().WritePtr(w, 1); })) << Hex8(w);
    }
    EXPECT_STREQ(Space().CStr(a), "hello");
}

INSTANTIATE_TEST_SUITE_P(Modes, ScriptValueMap,
                         ::testing::Values(ScriptSpace::MODE_RESERVED, ScriptSpace::MODE_FALLBACK),
                         [](const ::testing::TestParamInfo<ScriptSpace::tMode>& info) {
                             // The suffix replaces the default index in the test names. GoogleTest
                             // accepts only letters, digits and underscores here.
                             return std::string(info.param == ScriptSpace::MODE_RESERVED ? "Reserved" : "Fallback");
                         });

using ScriptAccess = cScriptTest;

TEST_F(ScriptAccess, StringWithoutTerminatorUpToTheTopFaults)
{
    // The last 64 bytes are filled without a zero, so the search for a terminator runs into the
    // arena top and has to stop there with an error.
    const uint32_t start = SCRIPT_ARENA_TOP - 64;
    memset(Space().WritePtr(start, 64), 'x', 64);
    EXPECT_TRUE(RaisesEngineError([&] { Space().CStr(start); }));
    EXPECT_NE(LogText().find("Script string at " + Hex8(start) + " has no terminator"), std::string::npos);
    EXPECT_TRUE(RaisesEngineError([&] { Space().CStr(SCRIPT_ARENA_TOP - 1); }));

    // One terminator anywhere below the top is enough.
    Space().Write<char>(SCRIPT_ARENA_TOP - 1, 0);
    // The zero replaced the last of the 64 bytes, which leaves 63 characters before it.
    uint32_t length = 0;
    Space().CStr(start, &length);
    EXPECT_EQ(length, 63u);
}

TEST_F(ScriptAccess, HostPointersMapBackToTheirAddress)
{
    const uint32_t block = Space().NewString("abc", 3);
    // Addr undoes CStr and ReadPtr, and it takes a pointer into the middle of a block as well as
    // one to its start.
    EXPECT_EQ(Space().Addr(Space().CStr(block) + 2), block + 2);
    EXPECT_EQ(Space().Addr(Space().ReadPtr(SCRIPT_ARENA_TOP - 4, 4)), SCRIPT_ARENA_TOP - 4);
    int local = 0;
    EXPECT_TRUE(RaisesEngineError([&] { Space().Addr(&local); }));
    // Base() corresponds to address 0, inside the null guard, so belonging to the mapping is not
    // enough for a pointer to be accepted.
    EXPECT_TRUE(RaisesEngineError([&] { Space().Addr(Space().Base()); }));
    EXPECT_NE(LogText().find("is not in script memory"), std::string::npos);
}

TEST_F(ScriptAccess, ResetConstantsStartsTheRegionAgain)
{
    const uint32_t first = Space().AddConstant("first", 5);
    const uint32_t second = Space().AddConstant("", 0);
    EXPECT_EQ(second, first + 8);   // 6 bytes, next 4-byte boundary
    EXPECT_STREQ(Space().CStr(second), "");
    Space().ResetConstants();
    EXPECT_STREQ(Space().CStr(first), "");   // still readable, reads as empty
    // The region fills from its start again, so the first new constant takes over the old address.
    // Addresses handed out before a reset must not be kept, since they now show other text.
    EXPECT_EQ(Space().AddConstant("again", 5), first);
    EXPECT_STREQ(Space().CStr(first), "again");
}

TEST_F(ScriptAccess, FullConstantsRegionIsAnEngineError)
{
    // Each copy needs 8,388,608 bytes plus a terminator, 8,388,612 after rounding up to four.
    // Three of them, 25,165,836 bytes, fit in the region and the fourth does not.
    std::vector<char> big(8 << 20, 'c');
    for (int i = 0; i < 3; ++i)
        Space().AddConstant(big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_TRUE(RaisesEngineError([&] { Space().AddConstant(big.data(), static_cast<uint32_t>(big.size())); }));
    EXPECT_NE(LogText().find("Script constants exhausted"), std::string::npos);
}
