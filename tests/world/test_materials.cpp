// Materials: the script's DefineMaterial and Set, lookups, the factory and
// bad scripts that leave a usable table.
#include <string>
#include <vector>

#include "tests/render/null_render_support.h"
#include "world/material.h"

namespace
{
// A material with a decal mapping of its own, as a host makes them.
class cBloodyMaterial : public cMaterialBase
{
public:
    // Only the "decal" key is kept here. Other keys, and a null key or value, go on to the base,
    // so name and ray_hit still work on this class.
    void Set(const char* key, const char* value) override
    {
        // The null tests come first because strcmp and atoi can't take a null pointer.
        if (key && value && !strcmp(key, "decal"))
            m_nDecal = atoi(value);
        else
            cMaterialBase::Set(key, value);
    }
    // The argument is ignored, unlike in the base, which hands the style back. A test can
    // therefore tell the two classes apart by the answer: -1 here until a script sets "decal".
    int GetDecal(int) override { return m_nDecal; }
    int m_nDecal = -1;
};

// Counts calls, refused ones included.
int g_nMaterialsMade = 0;
int g_nMaterialsRefuseFrom = 1 << 30;   // the factory answers null from this call on

// The post-increment compares the count from before this call. With a limit of 2, calls 0 and 1
// make a material, the third answers null, and the counter still ends at 3.
cMaterialBase* MaterialFactory()
{
    return g_nMaterialsMade++ >= g_nMaterialsRefuseFrom ? nullptr : snew<cBloodyMaterial>();
}

class cMaterialTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        // The counters are globals that outlive a single test, so each test starts them afresh.
        g_nMaterialsMade = 0;
        g_nMaterialsRefuseFrom = 1 << 30;
    }
    void TearDown() override
    {
        // The table is closed before the base fixture is torn down, the reverse of the order in
        // which they were set up.
        CloseMaterials();
        cNullRenderTest::TearDown();
    }
    // Replaces the published table with one made from the script text. The result is 1 when the
    // script ran to its end and 0 when it failed, but a table is published in both cases.
    int Load(const std::string& script, tCreateMaterialCallback factory = nullptr)
    {
        // Lets a test call Load repeatedly. On the first call there is no table yet, which
        // CloseMaterials accepts.
        CloseMaterials();
        WriteFile("materials.lua", script);
        return InitMaterials("materials.lua", factory);
    }
    // Reads through materialManager, so a table must be published before this is called.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < materialManager->GetCount(); ++i)
            names.push_back(materialManager->Get(i)->GetName());
        return names;
    }
};

TEST_F(cMaterialTest, ScriptDefinesMaterialsInOrderWithTheirProperties)
{
    struct tCase
    {
        const char* what;
        std::string script;
        int result;
        std::vector<std::string> names;
        // Runs parallel to names. The values expected here are 1 with ray_hit set and 0 with it
        // clear.
        std::vector<unsigned> properties;
    };
    // Each script starts from an empty table. Text values are read as leading digits: "12x" gives
    // 12, which is not zero and sets the bit, while "abc" gives 0 and clears it.
    const tCase cases[] = {
        {"empty script", "", 1, {}, {}},
        {"defined in order, ray_hit 1 by default",
         "DefineMaterial(\"stone\")\nDefineMaterial(\"glass\") Set(\"ray_hit\", 0)\n", 1, {"stone", "glass"}, {1, 0}},
        {"ray_hit 0 then 1 sets the bit again", "DefineMaterial(\"a\") Set(\"ray_hit\", 0) Set(\"ray_hit\", 1)", 1,
         {"a"}, {1}},
        {"ray_hit \"abc\" reads no digits: clear", "DefineMaterial(\"a\") Set(\"ray_hit\", \"abc\")", 1, {"a"}, {0}},
        {"ray_hit \"12x\" reads 12", "DefineMaterial(\"a\") Set(\"ray_hit\", 0) Set(\"ray_hit\", \"12x\")", 1, {"a"},
         {1}},
        {"Set before any DefineMaterial changes nothing", "Set(\"name\", \"x\") DefineMaterial(\"a\")", 1, {"a"}, {1}},
        {"Set name renames the last one", "DefineMaterial(\"a\") DefineMaterial(\"b\") Set(\"name\", \"c\")", 1,
         {"a", "c"}, {1, 1}},
        {"unknown keys are ignored", "DefineMaterial(\"a\") Set(\"friction\", 3)", 1, {"a"}, {1}},
        {"a number as a name", "DefineMaterial(5)", 1, {"5"}, {1}},
        {"names cut to 31 characters", "DefineMaterial(\"" + std::string(40, 'n') + "\")", 1,
         {std::string(31, 'n')}, {1}},
        // Bad scripts: refused calls log and are skipped; a failing script
        // keeps what it made before.
        {"DefineMaterial without a name", "DefineMaterial() DefineMaterial({}) DefineMaterial(\"a\")", 1, {"a"}, {1}},
        {"Set with one argument", "DefineMaterial(\"a\") Set(\"ray_hit\") Set() Set(nil, 0)", 1, {"a"}, {1}},
        {"syntax error", "DefineMaterial(\"a\"\n", 0, {}, {}},
        {"runtime error after a material", "DefineMaterial(\"a\") Unknown()", 0, {"a"}, {1}},
    };
    for (const tCase& c : cases)
    {
        EXPECT_EQ(Load(c.script), c.result) << c.what;
        // Needed even after a failed script, since the checks below go through the pointer.
        ASSERT_NE(materialManager, nullptr) << c.what;
        EXPECT_EQ(Names(), c.names) << c.what;
        for (size_t i = 0; i < c.properties.size() && i < c.names.size(); ++i)
            EXPECT_EQ(materialManager->Get(int(i))->GetProperties(), c.properties[i]) << c.what;
        // One past the last index and -1 are the nearest bad indices on either side, and both must
        // answer null.
        EXPECT_EQ(materialManager->Get(materialManager->GetCount()), nullptr) << c.what;
        EXPECT_EQ(materialManager->Get(-1), nullptr) << c.what;
    }
    // The log gathers over all the cases, so the totals are checked after the loop. The syntax
    // error and the runtime error give one message each.
    EXPECT_EQ(CountOf(LogText(), "MaterialManager can't read materials\n"), 2);
    // From DefineMaterial() and DefineMaterial({}). A number does count as a name, as the "5" case
    // shows.
    EXPECT_EQ(CountOf(LogText(), "DefineMaterial needs a name"), 2);
    // From Set("ray_hit"), Set() and Set(nil, 0). A Set before any definition has both arguments
    // and adds no message.
    EXPECT_EQ(CountOf(LogText(), "Set needs a key and a value"), 3);
}

TEST_F(cMaterialTest, LookupsFindTheFirstOfANameExactly)
{
    // The two "Metal" entries differ in ray_hit, so the properties show which one a lookup found:
    // 1 for index 0, 0 for index 2.
    ASSERT_EQ(Load("DefineMaterial(\"Metal\") DefineMaterial(\"wood\") DefineMaterial(\"Metal\") Set(\"ray_hit\", 0)"),
              1);
    EXPECT_EQ(materialManager->GetMatIndex("Metal"), 0);
    EXPECT_EQ(materialManager->Get("Metal"), materialManager->Get(0));
    EXPECT_EQ(materialManager->Get("Metal")->GetProperties(), 1u) << "the first, not the later ray-less one";
    EXPECT_EQ(materialManager->GetMatIndex("metal"), -1) << "case matters";
    EXPECT_EQ(materialManager->Get("METAL"), nullptr);
    EXPECT_EQ(materialManager->GetMatIndex("glass"), -1);
    EXPECT_EQ(materialManager->GetMatIndex(nullptr), -1);
    EXPECT_EQ(materialManager->Get(1)->GetDecal(-1), -1) << "the base maps a style to itself";
    EXPECT_EQ(materialManager->Get(1)->GetDecal(4), 4);
}

TEST_F(cMaterialTest, NoScriptOrAMissingOneLeavesAnEmptyPublishedTable)
{
    // A result of 0 doesn't mean there is no table: callers still get an empty one to query.
    EXPECT_EQ(InitMaterials(nullptr, nullptr), 0);
    ASSERT_NE(materialManager, nullptr);
    EXPECT_EQ(materialManager->GetCount(), 0);
    CloseMaterials();
    EXPECT_EQ(InitMaterials("", nullptr), 0);
    CloseMaterials();
    // Closing also resets the global pointer, so a stale table can't be reached through it.
    EXPECT_EQ(materialManager, nullptr);
    CloseMaterials();   // nothing to close: nothing happens
    // Has to come before the missing script is tried, because that one does log the message.
    EXPECT_EQ(CountOf(LogText(), "can't read"), 0) << "no name: no message";
    EXPECT_EQ(InitMaterials("missing.lua", nullptr), 0);
    ASSERT_NE(materialManager, nullptr);
    EXPECT_EQ(materialManager->GetCount(), 0);
    EXPECT_EQ(CountOf(LogText(), "MaterialManager can't read materials\n"), 1);
}

TEST_F(cMaterialTest, TheFactoryMakesEveryMaterialAndANullOneDefinesNothing)
{
    // The third material is refused: its Set calls go to the second.
    g_nMaterialsRefuseFrom = 2;
    // Set works on the last material that was really added. With "ghost" refused, its decal 7
    // replaces the 1 of "metal" and its ray_hit 0 clears the bit there.
    ASSERT_EQ(Load("DefineMaterial(\"flesh\") Set(\"decal\", 3)\n"
                   "DefineMaterial(\"metal\") Set(\"decal\", 1)\n"
                   "DefineMaterial(\"ghost\") Set(\"decal\", 7) Set(\"ray_hit\", 0)\n",
                   MaterialFactory),
              1);
    EXPECT_EQ(g_nMaterialsMade, 3);
    ASSERT_EQ(Names(), (std::vector<std::string>{"flesh", "metal"}));
    EXPECT_EQ(materialManager->Get(0)->GetDecal(-1), 3) << "the derived key";
    EXPECT_EQ(materialManager->Get(1)->GetDecal(0), 7);
    EXPECT_EQ(materialManager->Get(1)->GetProperties(), 0u);

    // A factory set afterwards applies to later definitions only.
    cMaterialManager table;
    // A local table apart from the published one, given a base material before it has a factory.
    table.Add(snew<cMaterialBase>());
    table.SetCreateMaterialCallback(MaterialFactory);
    // The base answers 2 for style 2. A material from the factory would answer -1, so this shows
    // the existing entry was not replaced.
    EXPECT_EQ(table.Get(0)->GetDecal(2), 2);
}
}   // namespace
