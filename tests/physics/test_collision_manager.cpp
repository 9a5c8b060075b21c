// The collision manager's table, errors, groups and factory, and its
// "CollManager" block: a round trip of every kind, a table of broken
// blocks and a fixed-seed mutation run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "byte_mutator.h"
#include "collision_sample.h"
#include "core/memory.h"
#include "io/stream_endian.h"
#include "log_fixture.h"

namespace {

// Common base of the manager tests. Blocks are built as strings by the helpers below and fed
// through LoadInto, which turns a raised error into a plain 0. What was logged is then read back
// from the position LogSize gave before the call.
class cCollManagerTest : public cLogTest
{
protected:
    // Loads bytes into a fresh manager: 1 loaded, 0 raised.
    int LoadInto(cCollManager& man, const std::string& bytes)
    {
        // SetBuf gets a plain pointer, so the bytes must outlive the stream: copy is declared
        // before s and is therefore destroyed after it.
        std::vector<unsigned char> copy(bytes.begin(), bytes.end());
        cByteStream s;
        s.SetBuf(copy.empty() ? nullptr : copy.data(), int(copy.size()), 0);
        try
        {
            return man.Load(&s);
        }
        catch (const cBackTraceException&)
        {
            cDebugSystem::EnableMsgStorage(0);
            return 0;
        }
    }
};

std::string U32(uint32_t v)
{
    // Written low byte first whatever the host, so expected blocks can be compared byte for byte.
    std::string s(4, '\0');
    StoreLE32(&s[0], v);
    return s;
}

std::string Tag(const char* text = "CollManager")
{
    // The tag field is 12 bytes wide. "CollManager" has 11 letters, so resize adds one zero byte.
    std::string t(text);
    t.resize(12, '\0');
    return t;
}

// A model record: type, flags, mask, dimension.
std::string Record(uint32_t type, uint32_t flags = 0, float dim = 0.05f)
{
    // A record is 24 bytes: three words and three floats. The mask of 1 puts the model in group 1.
    std::string r = U32(type) + U32(flags) + U32(1);
    for (int i = 0; i < 3; i++)
    {
        // The float is copied as bits, which lets the NAN case below reach the block as a number
        // pattern, not as a converted value.
        uint32_t bits;
        memcpy(&bits, &dim, 4);
        r += U32(bits);
    }
    return r;
}

// A block of `levels` complexes, each holding the next, around an empty block.
std::string NestedBlock(int levels)
{
    // Built from the inside out: each round wraps the block so far in one more complex. One level
    // gives 16 + 4 + 24 + 16 = 60 bytes.
    std::string block = Tag() + U32(0);
    for (int i = 0; i < levels; i++)
        block = Tag() + U32(1) + U32(2) + Record(2, CM_HITCACHE) + block;
    return block;
}

TEST_F(cCollManagerTest, AddingByKindAndTheErrorCodes)
{
    struct tCase
    {
        unsigned value;
        uint32_t type;   // 0: refused with error 1
    };
    // The value passed to AddModel is not the type the model reports: 4 gives type 5, while 8 and
    // 16 both give 0x11.
    const tCase cases[] = {{1, 0}, {3, 0}, {0, 0}, {256, 0}, {2, 2}, {4, 5}, {8, 0x11}, {16, 0x11},
                           {32, 0x41}, {64, 0x41}, {128, 0x85}};
    cCollManager man;
    for (const tCase& c : cases)
    {
        // Cleared for each case, so that an error left by a refused value cannot count against the
        // next one.
        man.ResetLastError();
        const int i = man.AddModel(tCMType(c.value));
        if (!c.type)
        {
            EXPECT_EQ(i, -1) << c.value;
            EXPECT_EQ(man.GetLastError(), unsigned(COLLMAN_UNKNOWNTYPE));
            continue;
        }
        ASSERT_GE(i, 0) << c.value;
        EXPECT_EQ(man.GetModel(unsigned(i))->GetType(), c.type);
        EXPECT_EQ(man.GetModel(unsigned(i))->GetParent(), &man);
        EXPECT_EQ(man.GetLastError(), 0u);
    }

    // DumpError logs the caption and the text and opens no window.
    const size_t before = LogSize();
    man.DumpError(COLLMAN_UNKNOWNTYPE);
    man.DumpError(0x2A);
    const std::string log = LogTextFrom(before);
    // The text is matched letter for letter, "pased" included; changing the message means changing
    // this string too.
    EXPECT_NE(log.find("Collision Error: COLLMAN_UNKNOWNTYPE\nType pased to function is an unknown type of object."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Collision Error: error code 2A\nAn undocumented error has occured"), std::string::npos);

    // The error of each failing operation.
    cCollManager m2;
    cCMParticle stranger;
    m2.ResetLastError();
    // The cast selects the overload that takes a ready model instead of a type value.
    m2.AddModel(static_cast<cCollModel*>(nullptr));
    EXPECT_EQ(m2.GetLastError(), unsigned(COLLMAN_MEMORY));
    EXPECT_EQ(m2.GetModel(0), nullptr);
    EXPECT_EQ(m2.GetLastError(), unsigned(COLLMAN_NOTNUMBER));
    EXPECT_EQ(m2.GetModelIdx(&stranger), -1);
    EXPECT_EQ(m2.GetLastError(), unsigned(COLLMAN_NOTMEMBER));
    EXPECT_EQ(m2.RemoveModel(&stranger, 0), 0);
    // The same stranger gives NOTMEMBER when looked up but INVALIDOBJECT when removed, and the
    // failed removal leaves its parent alone.
    EXPECT_EQ(m2.GetLastError(), unsigned(COLLMAN_INVALIDOBJECT));
    EXPECT_EQ(stranger.GetParent(), nullptr);

    // SetBsp(null): error 7, and CheckInit (DumpError(6)) shows it.
    m2.SetBsp(nullptr);
    EXPECT_EQ(m2.GetLastError(), unsigned(COLLMAN_INVALIDBSP));
    EXPECT_EQ(m2.GetManagerBsp(), nullptr);
    const size_t at = LogSize();
    // The code passed in is not the one logged: the error stored by SetBsp decides the caption.
    m2.DumpError(COLLMAN_NOTINIT);
    EXPECT_NE(LogTextFrom(at).find("Collision Error: COLLMAN_INVALIDBSP"), std::string::npos);
}

TEST_F(cCollManagerTest, RemovalMovesTheLastModelAndKeepsTheCount)
{
    cCollManager man;
    cCollModel* m[3];
    for (auto& p : m)
        p = man.GetModel(unsigned(man.AddModel(CM_TYPE_PARTICLE)));
    // Kept, not destroyed: the caller owns it now.
    ASSERT_EQ(man.RemoveModel(0u, 0), 1);
    // The last model fills the gap, so the table is now m[2], m[1]. An index kept from before a
    // removal may name another model.
    EXPECT_EQ(man.GetModel(0), m[2]);
    EXPECT_EQ(man.GetModel(1), m[1]);
    EXPECT_EQ(m[0]->GetParent(), nullptr);
    // Removal leaves the count stale until ComputeNumActors runs.
    EXPECT_EQ(man.GetNumModels(), 3u);
    man.ComputeNumActors();
    EXPECT_EQ(man.GetNumModels(), 2u);
    sdelete(m[0]);
    // The second argument 1 destroys the model, so m[1] must not be used after this line.
    ASSERT_EQ(man.RemoveModel(m[1], 1), 1);
    EXPECT_EQ(man.GetModelIdx(m[2]), 0);
    EXPECT_EQ(man.Clean(), 1);
    EXPECT_EQ(man.GetModel(0), nullptr);
    // Still the count from the last ComputeNumActors, although the table is empty. A loop up to
    // GetNumModels must therefore expect null from GetModel.
    EXPECT_EQ(man.GetNumModels(), 2u);
}

TEST_F(cCollManagerTest, GroupsAreSymmetricAndBounded)
{
    struct tCase
    {
        int a, b;
        bool takes;
    };
    const tCase cases[] = {{3, 5, true}, {5, 3, true}, {7, 7, true}, {1, 32, true},
                           {0, 5, false}, {33, 5, false}, {5, 33, false}, {-1, 1, false}};
    for (const tCase& c : cases)
    {
        // A fresh manager per case: otherwise the pair 3,5 would already have set what 5,3 is
        // meant to prove.
        cCollManager man;
        man.EnableCollGroup(c.a, c.b);
        EXPECT_EQ(man.CanTestCollision(c.a, c.b) != 0, c.takes) << c.a << "," << c.b;
        EXPECT_EQ(man.CanTestCollision(c.b, c.a) != 0, c.takes) << c.a << "," << c.b;
        man.EnableCollGroup(c.a, c.b);   // a second call changes nothing
        // One disable, with the groups swapped, undoes two enables: pairs are switched on or off,
        // not counted.
        man.DisableCollGroup(c.b, c.a);
        EXPECT_EQ(man.CanTestCollision(c.a, c.b), 0u);
        EXPECT_EQ(man.CanTestCollision(c.b, c.a), 0u);
    }
    // Groups outside 1..32 never reach a neighbouring bit.
    cCollManager man;
    man.EnableCollGroup(0, 5);
    man.EnableCollGroup(33, 5);
    // A wrapping shift would make 33 into group 1 and 0 into group 32, which is how a model's own
    // GroupMember treats them. The manager refuses them instead, so the whole row of group 5 must
    // stay clear.
    for (int g = 1; g <= 32; g++)
        EXPECT_EQ(man.CanTestCollision(5, g), 0u) << g;
}

TEST_F(cCollManagerTest, FactoryFromTypeBits)
{
    struct tCase
    {
        unsigned bits;
        uint32_t type;   // 0: null
    };
    // Mixed bits show the precedence. 0xD7 contains the bits of all five kinds and yields 2, the
    // complex; 0x55 contains those of 5, 0x11 and 0x41 and yields 0x41. Bit 1 alone makes nothing.
    const tCase cases[] = {{5, 5}, {0x85, 0x85}, {0x11, 0x11}, {0x41, 0x41}, {2, 2}, {0xD7, 2},
                           {0x55, 0x41}, {0, 0}, {1, 0}, {0x20, 0}, {0x100, 0}};
    for (const tCase& c : cases)
    {
        cCollModel* m = CollCreateModel(c.bits);
        if (!c.type)
            EXPECT_EQ(m, nullptr) << c.bits;
        else
        {
            ASSERT_NE(m, nullptr) << c.bits;
            EXPECT_EQ(m->GetType(), c.type) << c.bits;
        }
        sdelete(m);
    }
    // A complex without children has an inverted box.
    cCMComplex empty;
    tAABB box;
    empty.GetAABB(box);
    // With min above max, joining this box with another yields just the other box.
    EXPECT_GT(box.min.x, 9999990.0f);
    EXPECT_LT(box.max.y, -9999990.0f);
}

TEST_F(cCollManagerTest, BlockRoundTripOfEveryKind)
{
    cCollManager empty;
    EXPECT_EQ(SavedCollBytes(empty), Tag() + U32(0));

    cCollManager man;
    FillSampleCollManager(man);
    const std::string bytes = SavedCollBytes(man);
    // Tag, count, five types, five records, the complex's block of two.
    ASSERT_EQ(bytes.size(), 16u + 20u + 120u + 16u + 8u + 48u);
    // The types start at 16, after the 12-byte tag and the 4-byte count.
    EXPECT_EQ(bytes.substr(16, 20), U32(5) + U32(0x85) + U32(0x11) + U32(0x41) + U32(2));

    cCollManager back;
    ASSERT_EQ(LoadInto(back, bytes), 1) << LogText();
    ASSERT_EQ(back.GetNumModels(), 5u);
    for (unsigned i = 0; i < 5; i++)
    {
        const cCollModel* a = man.GetModel(i);
        const cCollModel* b = back.GetModel(i);
        EXPECT_EQ(a->GetType(), b->GetType());
        EXPECT_EQ(a->IsFlagSet(0xFFFFFFFF), b->IsFlagSet(0xFFFFFFFF));
        EXPECT_EQ(a->GetCollMask(), b->GetCollMask());
        // Compared as bits, so even a rounding in the last place would show.
        EXPECT_EQ(memcmp(&a->m_vDim, &b->m_vDim, sizeof(tVect3)), 0);
        EXPECT_EQ(b->GetParent(), &back);
        // The radii are not recomputed by a load.
        EXPECT_EQ(b->GetBoundRadius(), 0.0f);
    }
    // The cast is sound because the loop has matched the type of model 4, which the saved table
    // gives as 2.
    auto* complex = static_cast<cCMComplex*>(back.GetModel(4));
    ASSERT_EQ(complex->GetNumModels(), 2u);
    EXPECT_TRUE(complex->GetModel(1)->IsGrpMember(8));
    EXPECT_TRUE(complex->GetModel(1)->IsFlagSet(CM_HITCACHE));
    EXPECT_EQ(SavedCollBytes(back), bytes);
}

TEST_F(cCollManagerTest, BrokenBlocksFailWithALoggedError)
{
    cCollManager sample;
    FillSampleCollManager(sample);
    const std::string good = SavedCollBytes(sample);
    // Offset of the nested block: 228 - 72 = 156. This holds only while the complex is the
    // sample's last model.
    const size_t complexBlock = good.size() - 16 - 8 - 48;
    struct tCase
    {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    // With the count raised to 6, the first record's type word is taken as the sixth type, and
    // every record is then read four bytes late. In the cut nested block, 30 bytes remain: 16 for
    // tag and count, and the 14 the message reports. A complex's nested block directly follows its
    // record, before the next model's record.
    const tCase cases[] = {
        {"wrong tag", Tag("PhysManager") + U32(0), "There was an error reading the \t\t\t\t\t\t\tCollManager\n"},
        {"tag in other letter case", Tag("collmanager") + U32(0), "error reading the"},
        {"no tag at all", "Coll", "error reading the"},
        {"no count", Tag(), "before its model count"},
        {"count past the stream", Tag() + U32(1000000), "only 0 bytes follow"},
        {"count above the models written", good.substr(0, 12) + U32(6) + good.substr(16), "record is cut short or broken"},
        {"unknown type value", Tag() + U32(2) + U32(5) + U32(0x21) + Record(5) + Record(0x21), "names no kind"},
        {"record of another kind", Tag() + U32(1) + U32(5) + Record(0x41), "record is cut short or broken"},
        {"record cut short", Tag() + U32(2) + U32(2) + U32(5) + Record(2) + Tag() + U32(0) + Record(5).substr(0, 8),
         "record is cut short or broken"},
        {"complex whose nested block is cut", good.substr(0, complexBlock + 30), "but only 14 bytes follow"},
        {"nesting deeper than the bound", NestedBlock(COLLMAN_MAX_NESTING), "nested deeper than 16"},
        {"dimension not a number", Tag() + U32(1) + U32(5) + Record(5, 0, NAN), "record is cut short or broken"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The log runs on through all cases, so only text added after this mark may satisfy the
        // search.
        const size_t before = LogSize();
        cCollManager man;
        EXPECT_EQ(LoadInto(man, c.bytes), 0);
        EXPECT_NE(LogTextFrom(before).find(c.logged), std::string::npos) << LogTextFrom(before);
    }
    // The unknown type is refused before any model is made.
    cCollManager man;
    // Index 6 is the "unknown type value" row; a row inserted above it shifts this. Its first
    // type, 5, is valid, yet no model is made, so the whole type table is checked first.
    LoadInto(man, cases[6].bytes);
    EXPECT_EQ(man.GetNumModels(), 0u);
    // One level less than the bound still loads.
    cCollManager deep;
    EXPECT_EQ(LoadInto(deep, NestedBlock(COLLMAN_MAX_NESTING - 1)), 1) << LogText();
}

TEST_F(cCollManagerTest, MutatedSavedManagersNeverCrash)
{
    cCollManager sample;
    FillSampleCollManager(sample);
    const std::string good = SavedCollBytes(sample);
    // The fixed seed repeats the same blocks on each run, so a failing round can be reproduced.
    cByteMutator mutator(88u);
    int loaded = 0;
    for (int i = 0; i < 3000; i++)
    {
        const std::string bytes = mutator.Mutate(good, {0, 2, 0xFFFF}, {0, 1, 2, 5, 0x85, 0xFFFFFFFF, 0x7FC00000});
        cCollManager man;
        // A refused block is an accepted outcome; only blocks that load are checked further.
        if (LoadInto(man, bytes) == 1)
        {
            loaded++;
            // What loaded saves again and reads back the same.
            const std::string again = SavedCollBytes(man);
            cCollManager twice;
            ASSERT_EQ(LoadInto(twice, again), 1);
            // Compared with the first save, not with the mutated bytes, which need not be what a
            // save would write.
            EXPECT_EQ(SavedCollBytes(twice), again);
        }
    }
    // Without this, a loader that refused everything would pass, as the checks inside the loop
    // would never run.
    EXPECT_GT(loaded, 0);
}

} // namespace
