// A corpus of broken material and decal-style scripts: each runs as both
// scripts, as a host loads them; every one gives a logged refusal or a
// clean run, and both tables stay usable (a good script loads after it).
#include <string>
#include <vector>

#include "decal_test_support.h"

namespace
{
// Feeds broken Lua scripts to the material and decal-style loaders and checks that each failure is
// logged and leaves both tables in order. The managers are rebuilt for every script, materials
// first because the decal manager is given the material manager, and closed in reverse. After each
// broken script a good one is loaded into the same managers, which shows that the failure did not
// block later loads.
const std::vector<std::string>& DecalScriptCorpus()
{
    static const std::vector<std::string> corpus = {
        "DefineMaterial(",                                    // syntax errors
        "DefineDecal(\"Blood\", ",
        "end end",
        "\x01\x02\xff\xfe",
        "DefineMaterial() DefineMaterial(nil) DefineMaterial({}) DefineMaterial(DefineMaterial)",   // argument types
        "Set() Set(1) Set({}, {}) DefineMaterial(\"a\") Set(\"ray_hit\", {}) Set(nil, nil)",
        "DefineDecal() DefineDecal(1, 2, 3) DefineDecal({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
        "DefineDecal(\"Blood\", \"Blood\", 1e300, -1e300, 0/0, 1, 2, 3, 1e20, -1e20) SetDecalLife(0/0)",
        "SetDecalLife() SetDecalLife({}) SetDecalLife(\"x\") SetDecalLife(1, 2, 3)",
        "DefineMaterial(\"" + std::string(5000, 'm') + "\") DefineDecal(\"" + std::string(5000, 's') + "\")",
        "DefineMaterial(12345) Set(6, 7) DefineDecal(3.5, 4.5)",   // numbers for names
        "DefineMaterial(\"a\") error(\"stopped\") DefineMaterial(\"b\")",
        "local t = {} t.x.y = 1",
        "for i = 1, 300 do DefineMaterial(\"m\" .. i) DefineDecal(\"Blood\") end",
    };
    return corpus;
}

class cDecalScriptCorpusTest : public cDecalWorldTest
{
};

TEST_F(cDecalScriptCorpusTest, BrokenScriptsAreRefusedAndTheTablesStayUsable)
{
    LoadWorld();
    for (size_t i = 0; i < DecalScriptCorpus().size(); ++i)
    {
        const std::string& script = DecalScriptCorpus()[i];
        WriteFile("case.lua", script);
        // Log text from here on belongs to this case alone, so a refusal logged for an earlier
        // script cannot satisfy the checks.
        const size_t mark = LogSize();
        const int materials = InitMaterials("case.lua", nullptr);
        InitDecalManager(m_world, materialManager);
        const int styles = decalManager->LoadDecalStyles("case.lua");
        const std::string log = LogTextFrom(mark);
        // Some entries may run without error, so a message is required only when the loader
        // reports failure.
        if (!materials)
        {
            EXPECT_NE(log.find("MaterialManager can't read materials\n"), std::string::npos) << i;
        }
        if (!styles)
        {
            EXPECT_NE(log.find("DecalManager can't read decal styles\n"), std::string::npos) << i;
        }
        // A script that stops half way must not leave a shader batch open.
        EXPECT_EQ(shaderManager->GetBatchDepth(), 0) << i;
        // Names given by scripts can be far too long, such as the one of 5000 characters, and must
        // end up shorter than the name buffer to leave room for the terminator.
        for (int m = 0; m < materialManager->GetCount(); ++m)
            EXPECT_LT(strlen(materialManager->Get(m)->GetName()), size_t(MATERIAL_NAME_SIZE)) << i;
        for (int s = 0; s < decalManager->GetStyles().GetCount(); ++s)
        {
            const tDecalStyle* style = decalManager->GetStyle(s);
            ASSERT_NE(style, nullptr) << i;
            // A life is either exactly -1 or not negative. NaN, which 0/0 gives in Lua, fails both
            // comparisons, so this also catches one that got through.
            EXPECT_TRUE(style->fLife == -1.0f || style->fLife >= 0.0f) << i;
        }
        // Still usable: good scripts load on top.
        WriteFile("good_materials.lua", "DefineMaterial(\"after\")");
        WriteFile("good_styles.lua", "DefineDecal(\"Blood\", \"BloodModel\", 0, 0, 1, 1, 1, 1, 0, 0)");
        // A script may define entries before it fails, so the tables need not be empty here. The
        // old count is also the index at which the good entry must appear, since loading appends.
        const int before = materialManager->GetCount();
        const int stylesBefore = decalManager->GetStyles().GetCount();
        EXPECT_EQ(materialManager->Init("good_materials.lua"), 1) << i;
        ASSERT_EQ(materialManager->GetCount(), before + 1) << i;
        EXPECT_STREQ(materialManager->Get(before)->GetName(), "after") << i;
        EXPECT_EQ(decalManager->LoadDecalStyles("good_styles.lua"), 1) << i;
        ASSERT_EQ(decalManager->GetStyles().GetCount(), stylesBefore + 1) << i;
        // The good style must resolve its shader by name even after the broken script ran.
        EXPECT_EQ(decalManager->GetStyle(stylesBefore)->nShader, shaderManager->GetShaderIndex("Blood")) << i;
        CloseDecalManager();
        CloseMaterials();
    }
}
}   // namespace
