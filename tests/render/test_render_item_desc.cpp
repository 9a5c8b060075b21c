// The hardware-description tree: adding children and their values, the four
// searches with their shallow-first rule, and the trace.
#include <gtest/gtest.h>

#include "log_fixture.h"
#include "render/render_item_desc.h"

namespace {

class cRenderItemDescTest : public cLogTest
{
};

tRenderItemValue Value(int32_t a, int32_t b, int32_t c)
{
    return {{a, b, c}};
}

}   // namespace

TEST_F(cRenderItemDescTest, AddFormsSetTextAndValue)
{
    cRenderItemDesc root;
    EXPECT_EQ(root.GetSize(), 0);
    EXPECT_EQ(root.GetDesc(), nullptr);
    EXPECT_EQ(root.GetValue(), Value(0, 0, 0));

    // Add(text) numbers by position, whatever the other forms did before.
    root.Add("a");
    // An explicit number does not disturb the numbering by position: "b" takes 7, yet "c" still
    // gets 2 as the third child.
    root.Add(7, "b");
    root.Add("c");
    // Position counts only for the text form, so this child at index 3 keeps the value 0.
    root.Add();
    root.Add(9);
    root.Add(Value(640, 480, 85), "640 x 480");
    ASSERT_EQ(root.GetSize(), 6);
    const struct
    {
        const char* desc;
        tRenderItemValue value;
    } expected[] = {{"a", Value(0, 0, 0)},  {"b", Value(7, 0, 0)},  {"c", Value(2, 0, 0)},
                    {nullptr, Value(0, 0, 0)}, {nullptr, Value(9, 0, 0)}, {"640 x 480", Value(640, 480, 85)}};
    // EXPECT_STREQ accepts two null pointers as equal but not null against an empty string, so the
    // two nullptr rows prove that the text is absent.
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(root.GetDesc(i), expected[i].desc) << i;
        EXPECT_EQ(root.Get(i)->GetValue(), expected[i].value) << i;
    }

    // Set(int) changes only the first word; a description can be set from itself.
    cRenderItemDesc* res = root.Get(5);
    res->Set(1);
    EXPECT_EQ(res->GetValue(), Value(1, 480, 85));
    // The argument points at the node's own text, so a Set that released the old string before
    // reading the new one would read freed memory.
    res->Set(res->GetDesc());
    EXPECT_STREQ(res->GetDesc(), "640 x 480");
    res->Set("other", Value(3, 2, 1));
    EXPECT_STREQ(res->GetDesc(), "other");
    EXPECT_EQ(res->GetInt(), 3);
    // The cast selects the text overload, and null takes the description away.
    res->Set(static_cast<const char*>(nullptr));
    EXPECT_EQ(res->GetDesc(), nullptr);
}

TEST_F(cRenderItemDescTest, SearchesPreferDirectChildrenThenEarlierSubtrees)
{
    // root: "None" [0], "Simple" [1], "ShadowMap" [2] {"Low" [64], "Hi" [256]},
    //       "ShadowMapModel" [3] {"Low" [64], "Deep" [512] {"640 x 480" [640 480 60]}}, (no text) [5]
    cRenderItemDesc root;
    // Stays without children and keeps the default value 0, so looking for 0 from it shows that a
    // search does not test the node it starts from.
    cRenderItemDesc leaf;
    root.Add("None");
    root.Add("Simple");
    cRenderItemDesc* map = root.Add("ShadowMap");
    map->Add(64, "Low");
    map->Add(256, "Hi");
    cRenderItemDesc* model = root.Add("ShadowMapModel");
    model->Add(64, "Low");
    cRenderItemDesc* deep = model->Add(512, "Deep");
    deep->Add(Value(640, 480, 60), "640 x 480");
    // Sits at index 4 but holds 5, so an int search that compared positions instead of values
    // would miss it.
    root.Add(5);

    const tRenderRes any640 = {640, 480, 85};
    const tRenderRes size800 = {800, 600, 60};
    // The searches run while this table is being filled, so the tree must be complete by now. A
    // second argument of 0 looks at direct children only, 1 goes below them as well. "Low" with 0
    // gives null, while with 1 it gives the node under "ShadowMap", whose subtree comes before
    // that of "ShadowMapModel".
    struct
    {
        const char* what;
        cRenderItemDesc* found;
        cRenderItemDesc* expected;
    } cases[] = {
        {"text, first containing", root.FindChild("ShadowMap", 0), map},
        {"text, substring", root.FindChild("Model", 0), model},
        {"text, nodes without text never match", root.FindChild("", 0), root.Get(0)},
        {"text only below, shallow", root.FindChild("Low", 0), nullptr},
        {"text below, earlier subtree", root.FindChild("Low", 1), map->Get(0)},
        {"int, direct", root.FindChild(5, 0), root.Get(4)},
        {"int, direct wins over deeper", root.FindChild(2, 1), map},
        {"int two levels down, shallow", root.FindChild(512, 0), nullptr},
        {"int two levels down, deep", root.FindChild(512, 1), deep},
        {"int in two subtrees, earlier wins", root.FindChild(64, 1), map->Get(0)},
        {"resolution any refresh rate", deep->FindChild(any640, 0), deep->Get(0)},
        {"resolution three levels down", root.FindChild(any640, 1), deep->Get(0)},
        {"resolution not there", root.FindChild(size800, 1), nullptr},
        {"value all three words", root.FindChild(Value(640, 480, 60), 1), deep->Get(0)},
        {"value refresh differs", root.FindChild(Value(640, 480, 85), 1), nullptr},
        {"int on a leaf", leaf.FindChild(0, 0), nullptr},
        {"int on a leaf, deep", leaf.FindChild(0, 1), nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.found, c.expected) << c.what;
    EXPECT_EQ(root.FindChild(static_cast<const char*>(nullptr), 1), nullptr);
}

TEST_F(cRenderItemDescTest, TraceWritesOneLinePerNodeIndentedByLevel)
{
    cRenderItemDesc root;
    root.Set("Brisel Render");
    cRenderItemDesc* api = root.Add(1, "DirectX");
    api->Add(Value(800, 600, 75), "800 x 600");
    api->Add(3);
    root.WriteDesc("");
    const std::string log = LogText();
    EXPECT_NE(log.find("+ Brisel Render (0)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("    + DirectX (1)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("        * 800 x 600 (800, 600, 75)\n"), std::string::npos) << log;
    // A node without text still gets its line, with nothing between the two spaces.
    EXPECT_NE(log.find("        *  (3)\n"), std::string::npos) << log;
    // The searches above would also pass with extra lines; the count ties the output to the four
    // nodes.
    EXPECT_EQ(CountOf(log, "[IRENDER "), 4) << log;
}
