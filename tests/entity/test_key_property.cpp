// Key properties: the declaration lines and the parsers of level values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/debug_system.h"
#include "entity/key_property.h"
#include "log_fixture.h"

namespace
{

// Checks key properties in both directions: the script line a key prints when saved, and the value
// it gets back from level text. Line captures Save's output in memory so that whole declarations
// can be compared exactly, tabs and newlines included. The parsing test also reads the captured
// log, where a rejected value must leave a message while a blank one must not. Two further tests
// cover the text buffer shared by the property classes and the ownership of strings returned by
// Read.
class KeyPropertyTest : public cLogTest
{
protected:
    // What Save prints for the key.
    static std::string Line(cKeyProperty& key)
    {
        char* text = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&text, &size);
        key.Save(f);
        // The stream has to be closed before text and size are used, since closing flushes it and
        // brings both up to date. The buffer belongs to the caller, so it is copied into out and
        // then freed.
        fclose(f);
        std::string out(text, size);
        free(text);
        return out;
    }
};

TEST_F(KeyPropertyTest, DeclarationLinesOfEveryClass)
{
    cKeyProperty plain("p", "plain");
    EXPECT_STREQ(plain.GetPropertyType(), "NO_PROPERTY_TYPE");
    EXPECT_EQ(plain.GetPropertyData(), nullptr);

    cKeyIntProperty i("count", "how many", -7);
    cKeyFloatProperty f("mass", "object's mass [Kg]", 1.0f);
    cKeyVectorProperty v("position", "object's position", tVect3(0, 1, 2));
    cKeyDirectionProperty d("dir", "facing", tVect3(0, 0, -1));
    cKeyStringProperty s("label", "text", "hi");
    cKeyFileNameProperty n("model_name", "file used to describe the model", "");
    // The colour prints from its top byte down: 0xFF, 0x80, 0x40, 0x20 become {255, 128, 64, 32}.
    cKeyColorProperty c("tint", "colour", 0xFF804020u);
    cKeyChoiceProperty empty("mode", "no items", 3, nullptr);
    // The list is built from its tail, the inner call making the last element, so "off" is printed
    // before "on".
    cKeyChoiceProperty choice("onoff", "switch", 0, NewItemListElement(0, "off", NewItemListElement(1, "on", nullptr)));
    cKeyFlagsProperty flags("bits", "flags", 5, NewItemListElement(4, "b", nullptr));

    const struct
    {
        cKeyProperty* key;
        const char* line;
    } rows[] = {
        {&i, "\tdeclare_property(id, \"count\", \"how many\", -7)\n"},
        {&f, "\tdeclare_property(id, \"mass\", \"object's mass [Kg]\", 1.000000)\n"},
        {&v, "\tdeclare_vector_property(id, \"position\", \"object's position\", {0.00, 1.00, 2.00})\n"},
        {&d, "\tdeclare_orientation_property(id, \"dir\", \"facing\", {0.00, 0.00, -1.00})\n"},
        {&s, "\tdeclare_property(id, \"label\", \"text\", \"hi\")\n"},
        {&n, "\tdeclare_filename_property(id, \"model_name\", \"file used to describe the model\", \"\")\n"},
        {&c, "\tdeclare_color_property(id, \"tint\", \"colour\", {255, 128, 64, 32})\n"},
        {&empty, "\tdeclare_choice_property(id, \"mode\", \"no items\", 3)\n"},
        {&choice, "\tdeclare_choice_property(id, \"onoff\", \"switch\", 0,\n\t\t\t0, \"off\",\n\t\t\t1, \"on\")\n"},
        {&flags, "\tdeclare_flags_property(id, \"bits\", \"flags\", 5,\n\t\t\t4, \"b\")\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Line(*row.key), row.line) << row.key->GetName();
    choice.Save(nullptr);   // nothing, no crash
}

TEST_F(KeyPropertyTest, LongDataIsCutToTheSharedBuffer)
{
    std::string longText(5000, 'x');
    cKeyStringProperty s("long", "long", longText.c_str());
    const char* data = s.GetPropertyData();
    // Compares addresses, not text: the result lies in the static buffer, so a caller must not
    // free it.
    EXPECT_EQ(data, cKeyProperty::m_tempText);
    EXPECT_EQ(strlen(data), size_t(cKeyProperty::kTempTextSize - 1));

    tKeyItemList* items = nullptr;
    // 400 items of 23 characters come to 9200 before numbers and quotes, so the cut is also tested
    // on text put together from many pieces.
    for (int k = 0; k < 400; ++k)
        items = NewItemListElement(k, "a rather long item text", items);
    cKeyChoiceProperty many("many", "many", 0, items);
    EXPECT_EQ(strlen(many.GetPropertyData()), size_t(cKeyProperty::kTempTextSize - 1));
}

TEST_F(KeyPropertyTest, ReadsGoodEmptyAndMalformedValues)
{
    // The defaults are nonzero so that a failed read returning the default would not pass for the
    // zero expected below.
    cKeyIntProperty i("count", "", 9);
    cKeyFloatProperty f("mass", "", 9.0f);
    cKeyVectorProperty v("position", "", tVect3(9, 9, 9));
    cKeyChoiceProperty ch("mode", "", 9, NewItemListElement(2, "two", nullptr));
    cKeyColorProperty c("tint", "", 0x12345678u);

    EXPECT_EQ(i.Read("42"), 42);
    EXPECT_EQ(i.Read(" -3 junk"), -3);
    EXPECT_FLOAT_EQ(f.Read("2.5"), 2.5f);
    tVect3 p = v.Read("100 200\t300");
    EXPECT_FLOAT_EQ(p.x, 100.0f);
    EXPECT_FLOAT_EQ(p.y, 200.0f);
    EXPECT_FLOAT_EQ(p.z, 300.0f);
    EXPECT_EQ(ch.Read("2"), 2);
    EXPECT_EQ(c.Read("255 128 64 32"), 0xFF804020u);
    // 511 is 0x1FF and leaves FF, 256 leaves 00, -1 leaves FF, and 300 is 0x12C and leaves 2C.
    EXPECT_EQ(c.Read("511 256 -1 300"), 0xFF00FF2Cu) << "each number keeps its low 8 bits";

    // Null and empty texts: the empty value, silently.
    for (const char* blank : {static_cast<const char*>(nullptr), ""})
    {
        EXPECT_EQ(i.Read(blank), 0);
        EXPECT_EQ(f.Read(blank), 0.0f);
        EXPECT_EQ(v.Read(blank).x, 0.0f);
        EXPECT_EQ(ch.Read(blank), 0);
        EXPECT_EQ(c.Read(blank), 0u);
    }
    // Has to be checked before the malformed reads, which add lines to the same log.
    EXPECT_EQ(CountOf(LogText(), "KeyProperty"), 0);

    // Malformed texts: the empty value and one line naming the key and value.
    EXPECT_EQ(i.Read("abc"), 0);
    EXPECT_EQ(f.Read("x1"), 0.0f);
    // Two of three numbers parse, yet x must be 0 and not 1: a partial result is dropped whole.
    p = v.Read("1 2");
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(ch.Read("on"), 0);
    EXPECT_EQ(c.Read("1 2 3"), 0u);
    const std::string log = LogText();
    // One line for each of the five failed reads: int, float, vector, choice and colour.
    EXPECT_EQ(CountOf(log, "Core\\Src\\Objects\\KeyProperty"), 5);
    EXPECT_NE(log.find("sscanf(value, \"%d\", &t) == 1' failed in 'Core\\Src\\Objects\\KeyProperty': key 'count' value 'abc'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("sscanf(value, \"%f %f %f\", &t.x, &t.y, &t.z) == 3"), std::string::npos);
    EXPECT_NE(log.find("key 'tint' value '1 2 3'"), std::string::npos);
}

TEST_F(KeyPropertyTest, StringReadIsAnOwnedCopy)
{
    cKeyFileNameProperty n("model_name", "", "");
    EXPECT_EQ(n.Read(nullptr), nullptr);
    const char source[] = "Models/box.skin";
    char* copy = n.Read(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy, source);
    cDebugSystem::SafeFree(copy);
    // Unlike null, an empty text yields an allocated empty string, which the caller must free too.
    char* empty = n.Read("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    cDebugSystem::SafeFree(empty);
}

}   // namespace
