// Data items and the definition pool: value storage, sub items, the type
// table, dates, and the pool's limits.
#include <cstring>
#include <memory>

#include "data_item_test_support.h"

namespace {

// An item made by the pool, destroyed at the end of the scope.
struct tItemDeleter
{
    // DestroyItem takes the pointer by reference and sets it to null; here that clears just the
    // deleter's own parameter.
    void operator()(cDataItem* item) const { cDataItemDefPool::DestroyItem(item); }
};
using tItem = std::unique_ptr<cDataItem, tItemDeleter>;

template <class T>
T* As(const tItem& item)
{
    // The cast is unchecked: T must match the type the item was created with. The result is
    // borrowed and dies with the tItem.
    return static_cast<T*>(item.get());
}

}   // namespace

TEST(cDataItemTypes, TableOfNamesAndCodes)
{
    struct
    {
        const char* name;
        int code;
    } table[] = {{"NODE", 0}, {"DATE", 1}, {"INT", 2}, {"FLOAT", 3}, {"STRING", 4}, {"LITERAL", 5}, {"CUSTOM", 6}};
    for (const auto& row : table)
    {
        EXPECT_EQ(cDataItem::GetTypeCode(row.name), row.code) << row.name;
        EXPECT_STREQ(cDataItem::GetTypeName(row.code), row.name);
        EXPECT_EQ(cDataItem::IsTypeValid(row.code), 1);
    }
    // -1 is the answer for a name not in the table and also the code of UNKNOWN, which IsTypeValid
    // accepts. A failed lookup therefore cannot be detected with IsTypeValid; valid codes run from
    // -1 to 6.
    EXPECT_EQ(cDataItem::GetTypeCode("float"), -1) << "case matters";
    EXPECT_EQ(cDataItem::GetTypeCode("UNKNOWN"), -1);
    EXPECT_STREQ(cDataItem::GetTypeName(-1), "UNKNOWN");
    EXPECT_EQ(cDataItem::GetTypeName(7), nullptr);
    EXPECT_EQ(cDataItem::IsTypeValid(-1), 1);
    EXPECT_EQ(cDataItem::IsTypeValid(7), 0);
    EXPECT_EQ(cDataItem::IsTypeValid(-2), 0);
}

TEST_F(cDataItemTest, ValueListsGrowBySetAndStopAt65535)
{
    tItem floats(cDataItemDefPool::CreateItem("f", cDataItem::FLOAT));
    floats->SetItemCount(4);
    ASSERT_EQ(floats->GetItemCount(), 4);
    // An index of -1 appends. SetItemCount makes zeroed slots without moving the append position,
    // so this value goes to slot 0 and the count stays 4 instead of becoming 5.
    As<cDataItemFloat>(floats)->Set(2.5f, -1);
    EXPECT_EQ(floats->GetItemCount(), 4) << "the append lands at the count, 0";
    EXPECT_EQ(As<cDataItemFloat>(floats)->Get(0), 2.5f);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(As<cDataItemFloat>(floats)->Get(i), 0.0f);

    tItem ints(cDataItemDefPool::CreateItem("i", cDataItem::INT));
    // Setting beyond the end grows the list to index + 1, here 11, and fills the skipped slots 0
    // to 9 with zeros.
    As<cDataItemInt>(ints)->Set(7, 10);
    ASSERT_EQ(ints->GetItemCount(), 11);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(As<cDataItemInt>(ints)->Get(i), 0);
    EXPECT_EQ(As<cDataItemInt>(ints)->Get(10), 7);
    As<cDataItemInt>(ints)->Set(8, -1);
    EXPECT_EQ(As<cDataItemInt>(ints)->Get(11), 8) << "appends after the last slot set";

    // The 16-bit size: slot 65534 is the last.
    As<cDataItemInt>(ints)->Set(1, 65534);
    EXPECT_EQ(ints->GetItemCount(), 65535);
    // Three ways past the limit: an index of 65535, an append after slot 65534, and a count of
    // 65536, which would be 0 in 16 bits. Each is refused with one log message and leaves the
    // count and the last slot as they were.
    As<cDataItemInt>(ints)->Set(2, 65535);
    As<cDataItemInt>(ints)->Set(3, -1);
    ints->SetItemCount(65536);
    EXPECT_EQ(ints->GetItemCount(), 65535);
    EXPECT_EQ(As<cDataItemInt>(ints)->Get(65534), 1);
    EXPECT_EQ(CountOf(LogText(), "at most 65535 values"), 3);

    // Shrinking drops values; growing again gives zeros.
    ints->SetItemCount(5);
    // Slot 10 held 7 before the cut to 5, so reading 0 from it shows that regrown slots are
    // cleared and do not bring old values back.
    ints->SetItemCount(12);
    EXPECT_EQ(As<cDataItemInt>(ints)->Get(10), 0);
}

TEST_F(cDataItemTest, WordsAndSubItemsAreReleasedWhenReplacedOrDropped)
{
    // The sanitizer build's leak check sees anything left behind.
    tItem words(cDataItemDefPool::CreateItem("w", cDataItem::LITERAL));
    cDataItemLiteral* literal = As<cDataItemLiteral>(words);
    literal->Set("one", -1);
    literal->Set("two", -1);
    // Replacing slot 0 has to free "one", and the shrink to a count of 1 below has to free "two".
    // Slots added by growing hold a null pointer, not an empty string.
    literal->Set("uno", 0);
    EXPECT_STREQ(literal->Get(0), "uno");
    literal->SetItemCount(1);
    EXPECT_EQ(words->GetItemCount(), 1);
    literal->SetItemCount(3);
    EXPECT_EQ(literal->Get(2), nullptr);

    tItem node(cDataItemDefPool::CreateItem("n", cDataItem::NODE));
    cDataItemNode* n = As<cDataItemNode>(node);
    for (const char* name : {"a", "b", "c", "d"})
        n->Set(cDataItemDefPool::CreateItem(name, cDataItem::INT), -1);
    // A node owns the items set into it: writing over slot 1 destroys the old "b", and the shrink
    // to 3 destroys "d". What is left is a, B, c.
    n->Set(cDataItemDefPool::CreateItem("B", cDataItem::INT), 1);
    EXPECT_STREQ(n->Get(1)->GetName(), "B");
    n->SetItemCount(3);
    EXPECT_EQ(n->Get(3), nullptr);

    cDataItem* c = n->Get(2);
    EXPECT_EQ(n->Find(c), 2);
    // Remove takes the item out without destroying it, so the caller owns c afterwards and must
    // destroy it. Delete, further down, does both and moves the later items down, which is why "B"
    // is then at 0.
    n->Remove(2);
    EXPECT_EQ(n->Find(c), -1);
    EXPECT_EQ(n->GetItemCount(), 2);
    cDataItemDefPool::DestroyItem(c);
    EXPECT_EQ(c, nullptr);
    n->Delete(0);
    ASSERT_EQ(n->GetItemCount(), 1);
    EXPECT_STREQ(n->Get(0)->GetName(), "B");
    n->DeleteAll();
    EXPECT_EQ(n->GetItemCount(), 0);
}

TEST_F(cDataItemTest, NamesAreCutToTheirFields)
{
    // The name keeps 31 characters and the user name 63; longer texts are cut silently. A null
    // user name clears the field.
    tItem item(cDataItemDefPool::CreateItem(std::string(40, 'n').c_str(), cDataItem::INT));
    EXPECT_EQ(strlen(item->GetName()), 31u);
    item->SetUserName(std::string(80, 'u').c_str());
    EXPECT_EQ(strlen(item->GetUserNameA()), 63u);
    item->SetUserName(nullptr);
    EXPECT_STREQ(item->GetUserNameA(), "");
}

// A node's Get looks at its own items and, with recurse, one level into sub nodes.
TEST_F(cDataItemTest, NodeGetRecursesOneLevel)
{
    tItem root(cDataItemDefPool::CreateItem("root", cDataItem::NODE));
    cDataItemNode* top = As<cDataItemNode>(root);
    // The node owns the added item, so the returned pointer is for comparing only and stays good
    // as long as root lives.
    auto add = [](cDataItemNode* node, const char* name, const char* user, cDataItem::Type type) {
        cDataItem* item = cDataItemDefPool::CreateItem(name, type);
        item->SetUserName(user);
        node->Set(item, -1);
        return item;
    };
    cDataItemNode* inner = static_cast<cDataItemNode*>(add(top, "inner", "", cDataItem::NODE));
    cDataItem* innerShader = add(inner, "shader", "inside", cDataItem::STRING);
    cDataItemNode* deeper = static_cast<cDataItemNode*>(add(inner, "deeper", "", cDataItem::NODE));
    add(deeper, "deep", "", cDataItem::INT);
    cDataItem* first = add(top, "shader", "wrong", cDataItem::STRING);
    cDataItem* second = add(top, "shader", "right", cDataItem::STRING);

    struct
    {
        // A null name or user name matches anything; when both are given, both must match. "deep"
        // sits two levels down, so even a recursive search from the top does not reach it.
        const char* name;
        const char* user;
        int recurse;
        cDataItem* expected;
    } table[] = {
        {"shader", nullptr, 0, first},        {"shader", "right", 0, second}, {"shader", "inside", 0, nullptr},
        {"shader", "inside", 1, innerShader}, {nullptr, "right", 0, second},  {"deep", nullptr, 1, nullptr},
        {"deeper", nullptr, 1, deeper},       {"missing", "", 1, nullptr},
    };
    for (const auto& row : table)
        EXPECT_EQ(top->Get(row.name, row.user, row.recurse), row.expected)
            << (row.name ? row.name : "") << "/" << (row.user ? row.user : "") << " recurse " << row.recurse;
    // The first match in order wins, even inside a sub node searched first.
    EXPECT_EQ(top->Get("shader", nullptr, 1), innerShader);

    // No name at all fails the assertion (answered No: an engine error).
    EXPECT_THROW(top->Get("", nullptr, 1), cBackTraceException);
    EXPECT_NE(LogText().find("!ISSTREMPTY(szName) || !ISSTREMPTY(szUserName)"), std::string::npos);
}

TEST_F(cDataItemTest, CompositeWidthRepeatsTheFields)
{
    cDataItemDefPool pool;
    // The list of types must end with -1. Two types make the created item a composite with one sub
    // item for each.
    pool.AddItemDef("pair", cDataItem::INT, cDataItem::FLOAT, -1);
    tItem item(pool.CreateItem("pair"));
    cDataItemCustom* pair = As<cDataItemCustom>(item);
    ASSERT_EQ(pair->GetSubItemCount(), 2);
    pair->GetSubItem(1)->SetUserName("weight");
    pair->SetItemCount(2);
    // The width repeats the whole field list: 2 fields times 3 gives 6 sub items, with field i % 2
    // at index i. The repeats take over the name, user name and item count of the field they copy,
    // so sub item names are not unique within a composite.
    pair->SetWidth(3);
    EXPECT_EQ(pair->GetWidth(), 3);
    ASSERT_EQ(pair->GetSubItemCount(), 6);
    const char* names[] = {"pair:0", "pair:1"};
    for (int i = 0; i < 6; ++i)
    {
        const cDataItem* sub = pair->GetSubItem(i);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetType(), i % 2 ? cDataItem::FLOAT : cDataItem::INT);
        EXPECT_STREQ(sub->GetName(), names[i % 2]);
        EXPECT_STREQ(sub->GetUserNameA(), i % 2 ? "weight" : "");
        EXPECT_EQ(sub->GetItemCount(), 2);
    }
    EXPECT_EQ(pair->IsMultiBlock(), 1) << "two tuples";
    pair->SetWidth(0);
    pair->SetWidth(20000);
    EXPECT_EQ(pair->GetSubItemCount(), 6) << "refused";
    EXPECT_EQ(CountOf(LogText(), "Width "), 2);
    EXPECT_EQ(pair->GetSubItem(6), nullptr);
}

TEST_F(cDataItemTest, DatesRoundTripAsLocalTime)
{
    tItem item(cDataItemDefPool::CreateItem("stamp", cDataItem::DATE));
    cDataItemDate* date = As<cDataItemDate>(item);
    date->SetString("2004/3/5 7:08:09", 0);
    EXPECT_STREQ(date->GetString(0), "2004/03/05 07:08:09");
    // This holds when the local zone is UTC: 12482 days of 86400 seconds plus 25689 seconds for
    // 07:08:09. The epoch and 2038 cases below depend on the zone in the same way.
    EXPECT_EQ(date->Get(0), 1078470489);
    date->Set(0, 1);
    EXPECT_STREQ(date->GetString(1), "1970/01/01 00:00:00");
    date->SetString("2038/1/19 3:14:07", 2);
    EXPECT_EQ(date->Get(2), INT32_MAX);
    // One second past INT32_MAX gives -1 instead of wrapping round to a date in 1901.
    date->SetString("2038/1/19 3:14:08", 3);
    EXPECT_EQ(date->Get(3), -1) << "beyond the 32-bit time";
    date->SetString("1999/12/31", 4);
    EXPECT_STREQ(date->GetString(4), "1999/12/31 00:00:00") << "missing fields are 0";
    date->SetNow(5);
    // The clock may tick between the two readings, hence the slack of two seconds.
    EXPECT_LE(std::abs(static_cast<long>(date->Get(5) - time(nullptr))), 2L);
}

TEST_F(cDataItemTest, PoolMakesPlainAndCompositeItems)
{
    cDataItemDefPool pool;
    EXPECT_EQ(pool.AddItemDef("pos", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1), 0);
    EXPECT_EQ(pool.AddItemDef("id", cDataItem::INT, -1), 1);
    // The returned value is the definition's index, so the repeat answers 0, the index of the
    // first "pos". The composite made below still has its three FLOAT fields.
    EXPECT_EQ(pool.AddItemDef("pos", cDataItem::INT, -1), 0) << "a second typed declaration changes nothing";
    EXPECT_EQ(pool.GetNumItemDefs(), 2);

    tItem pos(pool.CreateItem("pos"));
    ASSERT_EQ(pos->GetType(), cDataItem::CUSTOM);
    EXPECT_STREQ(pos->GetName(), "pos");
    EXPECT_EQ(pos->GetWidth(), 1);
    ASSERT_EQ(As<cDataItemCustom>(pos)->GetSubItemCount(), 3);
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_EQ(As<cDataItemCustom>(pos)->GetSubItem(j)->GetType(), cDataItem::FLOAT);
        EXPECT_EQ(std::string(As<cDataItemCustom>(pos)->GetSubItem(j)->GetName()), "pos:" + std::to_string(j));
    }
    // A definition with a single type gives a plain item of that type, not a composite with one
    // field.
    tItem id(pool.CreateItem("id"));
    EXPECT_EQ(id->GetType(), cDataItem::INT);
    EXPECT_STREQ(id->GetName(), "id");

    EXPECT_EQ(pool.CreateItem("ID"), nullptr) << "names are exact";
    const int bare = pool.AddItemDef("bare");
    EXPECT_EQ(pool.CreateItem("bare"), nullptr) << "no types";
    pool.AddItemDefCustomType(bare, cDataItem::STRING);
    tItem string(pool.CreateItem("bare"));
    EXPECT_EQ(string->GetType(), cDataItem::STRING);
    EXPECT_EQ(cDataItemDefPool::CreateItem("x", 7), nullptr);

    // A 31-character name makes composite sub items whose names are cut.
    const std::string longest(31, 'q');
    pool.AddItemDef(longest.c_str(), cDataItem::INT, cDataItem::INT, -1);
    tItem wide(pool.CreateItem(longest.c_str()));
    // "qqq...:1" would need 33 characters; the cut to 31 drops the whole suffix, so both sub items
    // end up with the same name.
    EXPECT_EQ(strlen(As<cDataItemCustom>(wide)->GetSubItem(1)->GetName()), 31u);
}

// Redeclaring a name and going beyond the limits are engine errors with a
// message naming the problem; nothing is written outside the pool.
TEST_F(cDataItemTest, PoolRefusesRepeatsAndWhatItCannotHold)
{
    cDataItemDefPool pool;
    pool.AddItemDef("pos", cDataItem::FLOAT, -1);
    // Without types a repeated name is an error, unlike the repeat with types, which returns the
    // existing index.
    EXPECT_THROW(pool.AddItemDef("pos"), cBackTraceException);
    EXPECT_NE(LogText().find("Item 'pos' already declared\n"), std::string::npos);

    EXPECT_THROW(pool.AddItemDef(std::string(32, 'n').c_str(), cDataItem::INT, -1), cBackTraceException);
    EXPECT_THROW(pool.AddItemDef(""), cBackTraceException);
    EXPECT_NE(LogText().find("must have 1 to 31 characters"), std::string::npos);

    const int many = pool.AddItemDef("many");
    for (int t = 0; t < 16; ++t)
        pool.AddItemDefCustomType(many, cDataItem::INT);
    // The seventeenth type throws but leaves the first sixteen in place, and the definition can
    // still make items.
    EXPECT_THROW(pool.AddItemDefCustomType(many, cDataItem::INT), cBackTraceException);
    EXPECT_NE(LogText().find("Item 'many': a definition holds at most 16 types\n"), std::string::npos);
    tItem sixteen(pool.CreateItem("many"));
    EXPECT_EQ(As<cDataItemCustom>(sixteen)->GetSubItemCount(), 16);

    // Names are built from the current count, "d2" up to "d63", so none repeats while the pool
    // fills to 64.
    while (pool.GetNumItemDefs() < 64)
        pool.AddItemDef(("d" + std::to_string(pool.GetNumItemDefs())).c_str());
    EXPECT_THROW(pool.AddItemDef("one_more", cDataItem::INT, -1), cBackTraceException);
    EXPECT_NE(LogText().find("Item 'one_more' not declared: a pool holds at most 64 definitions\n"),
              std::string::npos);
    EXPECT_EQ(pool.GetNumItemDefs(), 64);

    // Indices run from 0 to 63, so 64 is the first one outside the pool.
    EXPECT_THROW(pool.AddItemDefCustomType(64, cDataItem::INT), cBackTraceException);
    EXPECT_THROW(pool.AddItemDefCustomType(many, 9), cBackTraceException) << "assertion, answered No";
    EXPECT_NE(LogText().find("cDataItem::IsTypeValid(eType)"), std::string::npos);
}
