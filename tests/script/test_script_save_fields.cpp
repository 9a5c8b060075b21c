// Field tables of saved objects: cBaseClass's 25 bytes, every field kind,
// and saved blocks that are broken.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strings.h"
#include "io/byte_stream.h"
#include "test_script_classes.h"
#include "test_script_support.h"

namespace {

// The static list cBaseClass::m_loader outlives a test, and a load adds one record per saved link
// to it. The fixture empties it after each test, so the exact Pending() counts checked below start
// from zero.
class ScriptSaveFields : public cScriptTest
{
protected:
    void TearDown() override
    {
        // By now the test's local objects are destroyed, so the field pointers in the records
        // dangle. The records are dropped here without being resolved.
        ForgetPendingLinks();
        cScriptTest::TearDown();
    }
    static void ForgetPendingLinks()
    {
        if (!cBaseClass::m_loader)
            return;
        // The list holds pointers, so the records are deleted one by one before the list itself
        // goes.
        for (int i = 0; i < cBaseClass::m_loader->GetCount(); ++i)
            sdelete((*cBaseClass::m_loader)[i]);
        quietsdelete(cBaseClass::m_loader);
    }
    static int Pending() { return cBaseClass::m_loader ? cBaseClass::m_loader->GetCount() : 0; }
};

// One field of every kind.
int g_nAbsolute = 0;

// Order matters here: the fields before text are the plain kinds, stored as their memory image,
// and the round-trip test fills everything up to offsetof(text) with a byte pattern. A field that
// holds a pointer or a link belongs at text or after it.
struct tAllKinds
{
    uint8_t b[2];       // kind 0, count 2
    uint8_t c;          // kind 1
    uint16_t w[2];      // kind 2, count 2
    int32_t i;          // kind 3
    int32_t j;          // kind 4
    float f;            // kind 5
    double d;           // kind 6
    int32_t k;          // kind 7
    int64_t q;          // kind 8
    float v[3];         // kind 9
    float m3[9];        // kind 10
    float m4[16];       // kind 11
    char* text;         // kind 12
    int32_t skipped;    // kind 13: nothing
    uint8_t raw[6];     // kind 14, 2 elements of 3 bytes
    tScrLink link;      // kind 15
    char* none;         // kind 12, null
    tScrLink nolink;    // kind 15, null
};

// Each row gives kind, offset, count, flags and element size. Rows 0 to 11 have a kind equal to
// their index, which the read-back loop relies on. The absolute row carries the address of
// g_nAbsolute where the others carry an offset into the object. The last two rows have kinds
// outside 0 to 15 and must store nothing without failing the save.
const tScriptVar kAllKinds[] = {
    {0, offsetof(tAllKinds, b), 2, 0, 0},       {1, offsetof(tAllKinds, c), 1, 0, 1},
    {2, offsetof(tAllKinds, w), 2, 0, 0},       {3, offsetof(tAllKinds, i), 1, 0, 0},
    {4, offsetof(tAllKinds, j), 1, 0, 0},       {5, offsetof(tAllKinds, f), 1, 0, 0},
    {6, offsetof(tAllKinds, d), 1, 0, 0},       {7, offsetof(tAllKinds, k), 1, 0, 0},
    {8, offsetof(tAllKinds, q), 1, 0, 0},       {9, offsetof(tAllKinds, v), 1, 0, 0},
    {10, offsetof(tAllKinds, m3), 1, 0, 0},     {11, offsetof(tAllKinds, m4), 1, 0, 0},
    {12, offsetof(tAllKinds, text), 1, 0, 0},   {13, offsetof(tAllKinds, skipped), 1, 0, 0},
    {14, offsetof(tAllKinds, raw), 2, 0, 3},    {15, offsetof(tAllKinds, link), 1, 0, 0},
    {12, offsetof(tAllKinds, none), 1, 0, 0},   {15, offsetof(tAllKinds, nolink), 1, 0, 0},
    {4, reinterpret_cast<intptr_t>(&g_nAbsolute), 1, SCRVAR_ABSOLUTE, 0}, {16, 0, 1, 0, 0},
    {-3, 0, 1, 0, 0},
};
// kRowBytes is sized by this count, so a row added without its byte count gets 0 there, and the
// total size check fails if the row stores anything.
const int kAllKindRows = sizeof(kAllKinds) / sizeof(kAllKinds[0]);

// Bytes each row stores, in table order.
const int kRowBytes[kAllKindRows] = {2, 1, 4, 4, 4, 4, 8, 4, 8, 12, 36, 64, 4 + 11, 0, 6, 4, 4, 4, 4, 0, 0};

}   // namespace

TEST_F(ScriptSaveFields, BaseClassSavesTwentyFiveBytesAndReadsThemBack)
{
    cTestBase target;
    target.SetObjID(4);
    cTestBase object;
    // The age is set before Pause() because the pause records it as the wait start: 2.5 shows up
    // twice in the saved bytes.
    object.View()->m_lifeTime = 2.5f;
    object.Pause(1.25f);
    object.SetModule(7);
    object.SetTarget(&target);

    cByteStream out;
    // The qualified call runs the base class version even if cTestBase overrides Save, so the
    // block holds just the 25 base bytes.
    ASSERT_EQ(object.cBaseClass::Save(out), 1);
    // Words are little-endian and packed without padding: after five words and the one-byte latent
    // kind, the target id sits unaligned at byte 21.
    const std::vector<uint8_t> golden = {
        0x00, 0x00, 0x20, 0x40,   // m_lifeTime 2.5
        0x00, 0x00, 0xA0, 0x3F,   // wait length 1.25
        0x00, 0x00, 0x20, 0x40,   // wait start 2.5
        0x01, 0x00, 0x00, 0x00,   // latent flag
        0x07, 0x00, 0x00, 0x00,   // module id
        0x01,                     // latent kind
        0x04, 0x00, 0x00, 0x00,   // the target's object id
    };
    EXPECT_EQ(Bytes(out), golden);

    tReader in(golden);
    cTestBase copy;
    cTestBase other;
    // A different target is set first, so that a load which wrote or cleared the link at once
    // would be noticed below.
    copy.SetTarget(&other);
    ASSERT_EQ(copy.cBaseClass::Load(in.stream), 1);
    EXPECT_EQ(copy.View()->m_lifeTime.Get(), 2.5f);
    EXPECT_EQ(copy.IsLatent(), 1);
    EXPECT_EQ(copy.GetLatentKind(), SCR_LATENT_TIME);
    EXPECT_EQ(copy.GetModule(), 7);
    // This takes the age from 2.5 to 3.75, which is exactly the saved start 2.5 plus the length
    // 1.25. The wait ends here only if both values were restored.
    copy.CoreUpdate(1.25f);
    EXPECT_EQ(copy.LatentCare(), 1);   // length and start came back
    // The link waits for every object of the save: pending, the field untouched.
    EXPECT_EQ(copy.GetTarget(), &other);
    ASSERT_EQ(Pending(), 1);
    EXPECT_EQ((*cBaseClass::m_loader)[0]->field, copy.TargetField());
    EXPECT_EQ((*cBaseClass::m_loader)[0]->id, 4);

    // No target, or a target that is gone, saves -1.
    cTestBase* gone = snew<cTestBase>();
    // The id 9 must not appear in the block: the link has to notice that its object was deleted,
    // not save the id it once had.
    gone->SetObjID(9);
    object.SetTarget(gone);
    sdelete(gone);
    cByteStream again;
    object.cBaseClass::Save(again);
    ASSERT_EQ(again.GetSize(), 25u);
    EXPECT_EQ(memcmp(again.GetBuf() + 21, "\xFF\xFF\xFF\xFF", 4), 0);
}

TEST_F(ScriptSaveFields, EveryKindStoresItsBytesAndReadsThemBack)
{
    tAllKinds a;
    memset(&a, 0, sizeof(a));
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&a);
    // Because 7 is odd, the values 1, 8, 15 and so on repeat only after 256 bytes, so a field
    // saved from a wrong offset gives different bytes.
    for (size_t i = 0; i < offsetof(tAllKinds, text); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    a.text = sstrdup("saved text");
    memcpy(a.raw, "\x01\x02\x03\x04\x05\x06", 6);
    cTestBase linked;
    linked.SetObjID(17);
    a.link.Set(&linked);
    a.none = nullptr;
    a.nolink.Set(nullptr);
    g_nAbsolute = 0x01020304;

    cByteStream out;
    ASSERT_EQ(ScrSaveFields(out, "tAllKinds", &a, kAllKinds, kAllKindRows), 1);
    int total = 0;
    for (int n : kRowBytes)
        total += n;
    // The rows add up to 188 bytes: 151 for the plain kinds, 15 for the string, 6 raw bytes and
    // four words.
    ASSERT_EQ(out.GetSize(), static_cast<unsigned>(total));

    // Each row's bytes, at its place in the block.
    const std::vector<uint8_t> block = Bytes(out);
    int at = 0;
    for (int r = 0; r < kAllKindRows; ++r)
    {
        SCOPED_TRACE("row " + std::to_string(r));
        const tScriptVar& row = kAllKinds[r];
        const uint8_t* saved = block.data() + at;
        // Strings and links are stored in another form than they have in memory, and the absolute
        // row's offset is a full address, so adding it to bytes would point outside the object.
        // Those rows are checked by hand below.
        if (row.kind <= 11 && row.kind >= 0 && !(row.flags & SCRVAR_ABSOLUTE))
        {
            EXPECT_EQ(memcmp(saved, bytes + row.offset, kRowBytes[r]), 0);
        }
        // Skipped rows advance too, or each later row would be compared at the wrong place.
        at += kRowBytes[r];
    }
    // This is offset 151, the end of the plain rows. The string takes 4 + 11 bytes, which puts the
    // raw bytes at text + 15 and the link at text + 21.
    const uint8_t* text = block.data() + 2 + 1 + 4 + 4 + 4 + 4 + 8 + 4 + 8 + 12 + 36 + 64;
    EXPECT_EQ(memcmp(text, "\x0B\0\0\0saved text\0", 15), 0);                 // length with the terminator
    EXPECT_EQ(memcmp(text + 15, "\x01\x02\x03\x04\x05\x06", 6), 0);             // kind 14
    EXPECT_EQ(memcmp(text + 21, "\x11\0\0\0", 4), 0);                            // the link's object id
    EXPECT_EQ(memcmp(text + 25, "\0\0\0\0", 4), 0);                              // null string: the word 0
    EXPECT_EQ(memcmp(text + 29, "\xFF\xFF\xFF\xFF", 4), 0);                      // null link: -1
    EXPECT_EQ(memcmp(text + 33, "\x04\x03\x02\x01", 4), 0);                      // the absolute row

    tAllKinds b;
    memset(&b, 0, sizeof(b));
    b.skipped = 99;
    // Arbitrary non-zero handles serve as markers: they are only compared afterwards, to show that
    // the load left both links alone.
    b.link.m_nHandle = 0x4000ABCDu;
    b.nolink.m_nHandle = 0x4000ABCEu;
    char placeholder[] = "kept";
    // The old pointer refers to a stack array, so the load has to overwrite it without freeing it.
    b.none = placeholder;
    // Cleared so that the value checked later can only come from the block.
    g_nAbsolute = 0;
    tReader in(block);
    ASSERT_EQ(ScrLoadFields(in.stream, "tAllKinds", &b, kAllKinds, kAllKindRows), 1);
    for (int r = 0; r < 12; ++r)   // the plain kinds, field by field (padding is not saved)
        EXPECT_EQ(memcmp(bytes + kAllKinds[r].offset, reinterpret_cast<uint8_t*>(&b) + kAllKinds[r].offset,
                         kRowBytes[r]), 0) << "row " << r;
    EXPECT_STREQ(b.text, "saved text");
    // The load allocates its own copy, which is why both strings are freed at the end.
    EXPECT_NE(b.text, a.text);
    EXPECT_EQ(b.skipped, 99);
    EXPECT_EQ(memcmp(b.raw, a.raw, 6), 0);
    EXPECT_EQ(b.none, nullptr);   // a saved null string loads as null
    EXPECT_EQ(g_nAbsolute, 0x01020304);
    // Links are pending and their fields untouched.
    EXPECT_EQ(b.link.m_nHandle, 0x4000ABCDu);
    EXPECT_EQ(b.nolink.m_nHandle, 0x4000ABCEu);
    // The null link is queued as well, with id -1, so two records are expected and not one.
    ASSERT_EQ(Pending(), 2);
    EXPECT_EQ((*cBaseClass::m_loader)[0]->field, &b.link);
    EXPECT_EQ((*cBaseClass::m_loader)[0]->id, 17);
    EXPECT_EQ((*cBaseClass::m_loader)[1]->field, &b.nolink);
    EXPECT_EQ((*cBaseClass::m_loader)[1]->id, -1);
    quietsfree(a.text);
    quietsfree(b.text);
}

// A row flagged SCRVAR_VIEW counts its offset from the object's script view, not from the object.
// The view is reached through the class part, so the static type of the argument decides whether
// such a row can be used.
TEST_F(ScriptSaveFields, ViewRowsNeedTheObjectAsItsBaseClassPart)
{
    cTestBase object;
    object.BaseView()->m_nScore = 31;
    const tScriptVar rows[] = {{3, offsetof(tTestBaseView, m_nScore), 1, SCRVAR_VIEW, 0}};
    cByteStream out;
    ASSERT_EQ(ScrSaveFields(out, "cTestBase", &object, rows, 1), 1);
    EXPECT_EQ(Bytes(out), std::vector<uint8_t>({31, 0, 0, 0}));
    // The same stream is read back, so its cursor has to return to the start first; the load moves
    // it again, hence the second rewind further down.
    out.Rewind();
    object.BaseView()->m_nScore = 0;
    ASSERT_EQ(ScrLoadFields(out, "cTestBase", &object, rows, 1), 1);
    EXPECT_EQ(object.BaseView()->m_nScore.Get(), 31);

    // Passed as a plain address the object has no view: refused.
    out.Rewind();
    // Object and row are the same as in the load that worked; only the cast to void* differs, and
    // it hides the base class.
    EXPECT_EQ(ScrLoadFields(out, "cTestBase", static_cast<void*>(&object), rows, 1), 0);
    EXPECT_NE(LogText().find("Saved fields of cTestBase: row 0 lies in a script view, but the object is not passed"),
              std::string::npos);
    // A link row inside a view is refused even when the object is passed with its type.
    const tScriptVar link[] = {{15, 4, 1, SCRVAR_VIEW, 0}};
    EXPECT_EQ(ScrSaveFields(out, "cTestBase", &object, link, 1), 0);
}

// Broken saved blocks: a logged error and 0, and nothing changed.
TEST_F(ScriptSaveFields, BrokenBlocksFailAndChangeNothing)
{
    cTestBase target;
    target.SetObjID(2);
    cTestBase object;
    object.View()->m_lifeTime = 1.0f;
    object.PauseFix(300);
    object.SetTarget(&target);
    cByteStream out;
    object.cBaseClass::Save(out);
    const std::vector<uint8_t> whole = Bytes(out);

    // Every truncation of cBaseClass's block.
    for (size_t n = 0; n < whole.size(); ++n)
    {
        SCOPED_TRACE("first " + std::to_string(n) + " bytes");
        cTestBase loaded;
        // The value 55 is a marker that a partial load would overwrite. With 24 of the 25 bytes,
        // rows 0 to 5 are complete and only the target id is short, yet none of them may be
        // applied: the whole block has to be checked before the first write.
        loaded.SetModule(55);
        tReader in(std::vector<uint8_t>(whole.begin(), whole.begin() + n));
        EXPECT_EQ(loaded.cBaseClass::Load(in.stream), 0);
        EXPECT_EQ(loaded.GetModule(), 55);
        EXPECT_EQ(loaded.IsLatent(), 0);
        EXPECT_EQ(loaded.View()->m_lifeTime.Get(), 0.0f);
        EXPECT_EQ(Pending(), 0);
        // A failed load also puts the cursor back where it began.
        EXPECT_EQ(in.stream.GetPos(), 0u);
    }
    EXPECT_NE(LogText().find("Saved fields of cBaseClass: row 6 needs 4 bytes, 3 are left"), std::string::npos);

    // Strings: a table of a string between two ints.
    struct tHolder
    {
        int32_t before;
        char* text;
        int32_t after;
    };
    const tScriptVar rows[] = {{3, offsetof(tHolder, before), 1, 0, 0},
                               {12, offsetof(tHolder, text), 1, 0, 0},
                               {3, offsetof(tHolder, after), 1, 0, 0}};
    struct tCase
    {
        const char* what;
        std::vector<uint8_t> string;   // the bytes between the two ints
        const char* line;
    };
    // The stated length is independent of the n bytes that follow, so a case can claim more than
    // it holds.
    auto withLength = [](uint32_t length, const char* bytes, size_t n) {
        std::vector<uint8_t> v;
        PutWord(v, length);
        v.insert(v.end(), bytes, bytes + n);
        return v;
    };
    // The string cases fail at different checks. 0xFFFFFFFF reads as -1; 100 exceeds the 7 bytes
    // left, three of string and four of the last int; 0x7FFFFFFF would overflow a signed 32-bit
    // sum with the position; "abc" fits its length but ends in a non-zero byte.
    const tCase cases[] = {
        {"negative length", withLength(0xFFFFFFFFu, "ab\0", 3), "Saved string length -1 is out of range"},
        {"length beyond the block", withLength(100, "ab\0", 3), "Saved string length 100 is out of range"},
        {"huge length", withLength(0x7FFFFFFFu, "ab\0", 3), "Saved string length 2147483647 is out of range"},
        {"no terminator", withLength(3, "abc", 3), "Saved string of 3 bytes has no terminator"},
        {"length cut short", {2, 0}, "Saved string: the length is missing"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block;
        PutWord(block, 5);
        block.insert(block.end(), c.string.begin(), c.string.end());
        // The trailing int would complete the cut length: bytes 2, 0 followed by 6, 0 read as
        // 0x00060002, and the case would fail as out of range, not as missing.
        if (std::string(c.what) != "length cut short")
            PutWord(block, 6);
        // The start values differ from the saved 5 and 6. The first int is valid in each case, so
        // before staying -1 shows that nothing is written ahead of a later bad row.
        tHolder holder = {-1, nullptr, -2};
        tReader in(block);
        EXPECT_EQ(ScrLoadFields(in.stream, "tHolder", &holder, rows, 3), 0);
        EXPECT_EQ(holder.before, -1);
        EXPECT_EQ(holder.text, nullptr);
        EXPECT_EQ(holder.after, -2);
        EXPECT_NE(LogText().find(c.line), std::string::npos);
        EXPECT_NE(LogText().find("Saved fields of tHolder: row 1 holds a bad string"), std::string::npos);

        // LoadStringA alone gives null for the same bytes and leaves the cursor.
        tReader alone(c.string);
        EXPECT_EQ(LoadStringA(alone.stream), nullptr);
        EXPECT_EQ(alone.stream.GetPos(), 0u);
    }

    // A good string block for contrast, read by both.
    std::vector<uint8_t> good = withLength(3, "ok\0", 3);
    tReader alone(good);
    char* text = LoadStringA(alone.stream);
    EXPECT_STREQ(text, "ok");
    quietsfree(text);
    tReader zero(std::vector<uint8_t>{0, 0, 0, 0});
    // A non-null marker shows that null was really stored. Length 0 is a valid null string, and
    // the return value 1 tells it apart from a failure, which the null from LoadStringA alone
    // cannot do.
    char* none = reinterpret_cast<char*>(1);
    EXPECT_EQ(LoadStringChecked(zero.stream, &none), 1);
    EXPECT_EQ(none, nullptr);
}
