// The effect manager end to end: classes, effect lists and scripts served
// through the file manager, counted loads, instances, property tables and
// the errors of broken scripts.
#include <cstring>

#include "byte_mutator.h"
#include "core/memory.h"
#include "fx/fx_script_exec.h"
#include "fx/mod_base.h"
#include "fx/property_table.h"
#include "fx_test_support.h"
#include "io/file.h"
#include "io/lua_layer.h"

namespace {

// Drives the effect manager through class, list and effect scripts and checks loads, instances,
// property tables and stored errors. The files have to be written before Start, since starting
// reads fxclasses.ini and loads the effects that fx.ini names. Loads and unloads are counted per
// name; CreateFX builds an instance by running the effect's script function, and DestroyFX gives
// it back. Start(1) also builds the class property tables, which a plain Start leaves out. Tests
// of the memory balance count blocks before Start and again after CloseFX.
const char* const kClasses =
    "DefineClass(CLASSID_CFXBASE, 0, \"cFXBase\", \"Base effect\", 1)\n"
    "DefineProp(\"FXAbout\", \"about\", \"Description\", PBROWSER_NONE, \"\")\n"
    "DefineProp(\"FXLife\", \"life\", \"Run length\", PBROWSER_GTWO, \"36000.000000, 36000.000000, 1, 1, 1, 0\")\n"
    "DefineClass(CLASSID_CFXPS, CLASSID_CFXBASE, \"cFXPS\", \"Particle system\", 2)\n"
    "DefineClassCompatible(CLASSID_CFXBASE, CLASSID_CFXPS)\n"
    "DefineClass(CLASSID_CMODBASE, 0, \"cModBase\", \"Modifier\", 0)\n"
    "DefineProp(\"FXLife\", \"mod\", \"Same name, other group\", PBROWSER_GONE, \"0.500000\")\n";

// Adds a standard set of scripts with one effect of each effect class, so that a test can ask for
// known ids, names and values.
class cFXManagerTest : public cFXTest
{
protected:
    void WriteStandard()
    {
        // cFXPS names cFXBase as its base, and FXLife appears in two groups, so the table test can
        // tell a value set in one group from the default in the other.
        Write("Fx/Scripts/fxclasses.ini", kClasses);
        Write("Fx/Scripts/fx.ini", "DefineFX(\"Smoke\")\nDefineFX(\"spark\")\n");
        // The FXLife arguments differ from the class default, so a table showing 2, 5, 0, 1, 1, 0
        // must have taken them from this script.
        WriteFX("Smoke",
                "FXInfo(101, \"Smoke\", CLASSID_CFXBASE)\nFXAbout(\"smoke\")\nFXLife(2, 5, 0, 1, 1, 0)\n"
                "FXMod(CLASSID_CMODBASE)");
        WriteFX("spark", "FXInfo(102, \"spark\", CLASSID_CFXPS)\nFXLife(1.5, 1.5, 2, 1, 0, 7)");
    }
};

}   // namespace

TEST_F(cFXManagerTest, ClassesEffectsInstancesAndTablesEndToEnd)
{
    WriteStandard();
    cBspTree world;
    // Set before Start, because the manager takes its world from g_bsp while it is being made.
    g_bsp = &world;
    const int before = cDebugSystem::m_nAllocated;
    cFXManager* fx = Start(1);
    EXPECT_EQ(fx->m_pBsp, &world);
    EXPECT_EQ(cFXManager::nLastErrors, 0) << Errors();

    // Classes, with their tables (the mode was 2 while Init ran).
    ASSERT_EQ(fx->m_nClasses, 3);
    EXPECT_STREQ(fx->GetClassNameA(CLASSID_CFXPS), "cFXPS");
    // CFXBASE finds cFXBase: class names are matched without regard to letter case.
    EXPECT_EQ(fx->GetClassID("CFXBASE"), uint32_t(CLASSID_CFXBASE));
    EXPECT_EQ(fx->GetBaseClass(CLASSID_CFXPS), uint32_t(CLASSID_CFXBASE));
    // The walk up the chain stops at a base id of 0, which makes cFXBase its own base class.
    EXPECT_EQ(fx->GetBaseClass(CLASSID_CFXBASE), uint32_t(CLASSID_CFXBASE));
    // DefineClassCompatible adds to the class defined last before it, here cFXPS, and the query
    // looks in the list of its first argument. cFXBase has no list, so the reverse question
    // answers 0.
    EXPECT_EQ(fx->GetClassesCompatibility(CLASSID_CFXPS, CLASSID_CFXBASE), 1);
    EXPECT_EQ(fx->GetClassesCompatibility(CLASSID_CFXBASE, CLASSID_CFXPS), 0);   // not both ways
    EXPECT_EQ(fx->GetClassesCompatibility(CLASSID_CMODBASE, CLASSID_CMODBASE), 0);   // nor with itself
    EXPECT_EQ(fx->GetClassesCompatibility(12345, CLASSID_CFXPS), 0);
    const cPT* baseTable = fx->GetClass(0)->pPT;
    ASSERT_NE(baseTable, nullptr);
    // One group entry followed by its two commands, FXAbout and FXLife.
    ASSERT_EQ(baseTable->m_nProps, 3);
    ASSERT_TRUE(baseTable->m_pProps[0]->IsGrp());
    EXPECT_EQ(static_cast<const cPTPropGrp*>(baseTable->m_pProps[0])->m_nCmds, 2);
    // The class file says 36000.000000; the table holds the number in its short form.
    EXPECT_STREQ(static_cast<const cPTPropCmd*>(baseTable->m_pProps[2])->m_szValue, "36000, 36000, 1, 1, 1, 0");

    // The effect list loaded both effects, with ids and registered classes.
    ASSERT_EQ(fx->m_nFX, 2);
    EXPECT_EQ(fx->GetFXID("smoke"), 101u);
    EXPECT_EQ(fx->GetFX(fx->GetFXIndex(102u))->nClassID, uint32_t(CLASSID_CFXPS));

    // Loads count per name in any letter case; unloads need as many calls.
    EXPECT_EQ(fx->LoadFX("SMOKE"), 1);
    EXPECT_EQ(fx->LoadFX("smoke"), 1);
    // The list in fx.ini counted one load and the two calls above two more, which is why three
    // unloads are needed further down.
    EXPECT_EQ(fx->GetFX(fx->GetFXIndex("Smoke"))->nRefs, 3);

    // An instance of the base kind with its id, name, life and one modifier.
    cFXBase* smoke = fx->CreateFX("sMoKe");
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->m_nClassID, uint32_t(CLASSID_CFXBASE));
    EXPECT_EQ(smoke->m_nID, 101u);
    EXPECT_STREQ(smoke->m_szName, "Smoke");
    // FXLife(2, 5, 0, 1, 1, 0) lands in order in the shortest and longest life, the loops, the
    // auto start and two further arguments.
    EXPECT_EQ(smoke->m_fLifeMin, 2.0f);
    EXPECT_EQ(smoke->m_fLifeMax, 5.0f);
    EXPECT_EQ(smoke->m_nLoops, 0);
    EXPECT_EQ(smoke->m_bAutoStart, 1);
    EXPECT_EQ(smoke->m_nLifeArg5, 1);
    EXPECT_EQ(smoke->m_nLifeArg6, 0);
    ASSERT_EQ(smoke->m_nMods, 1);
    EXPECT_EQ(smoke->m_pMods[0]->m_nClassID, uint32_t(CLASSID_CMODBASE));
    EXPECT_EQ(smoke->m_pMods[0]->m_pFX, smoke);
    // The instance is current only while its script runs. If it stayed set, a later setter call
    // would still reach it.
    EXPECT_EQ(fx->m_pCurFX, nullptr);
    EXPECT_EQ(fx->m_nMode, FXMODE_PT);   // the idle mode is back

    // The base instance never changes by itself.
    smoke->m_vPos = tVect3(1, 2, 3);
    EXPECT_EQ(smoke->Init(), 0);
    // Init picks the run length from the script's range, so only the bounds can be checked.
    EXPECT_GE(smoke->m_fLife, 2.0f);
    EXPECT_LE(smoke->m_fLife, 5.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(smoke->Update(1.0f), 0);
    EXPECT_EQ(smoke->m_nStatus, FXSTATUS_STOPPED);
    EXPECT_EQ(smoke->m_fTime, 0.0f);
    EXPECT_EQ(smoke->Draw(), 0);
    cFXManager::DestroyFX(smoke);
    // DestroyFX takes the pointer by reference and nulls it, so the caller is not left with a
    // dangling one.
    EXPECT_EQ(smoke, nullptr);

    // The particle system is built; an id of no effect gives no instance.
    cFXBase* spark = fx->CreateFX(102u);
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->m_nClassID, uint32_t(CLASSID_CFXPS));
    cFXManager::DestroyFX(spark);
    EXPECT_EQ(fx->CreateFX(999u), nullptr);

    // The property table: the kind's group with the script's values, then
    // the modifier's group; values of the same name in another group stay.
    cPT table;
    ASSERT_EQ(fx->LoadFX2PT("Smoke", table), 1);
    EXPECT_EQ(table.m_nID, 101);
    EXPECT_STREQ(table.m_szName, "Smoke");
    // The cFXBase group with two commands and the cModBase group with one make five entries.
    ASSERT_EQ(table.m_nProps, 5);
    EXPECT_STREQ(table.m_pProps[0]->m_szName, "cFXBase");
    EXPECT_STREQ(static_cast<cPTPropCmd*>(table.m_pProps[1])->m_szValue, "\"smoke\"");
    EXPECT_STREQ(static_cast<cPTPropCmd*>(table.m_pProps[2])->m_szValue, "2, 5, 0, 1, 1, 0");
    EXPECT_STREQ(table.m_pProps[3]->m_szName, "cModBase");
    // The script's FXLife call was meant for the effect, so the modifier's property of the same
    // name keeps its class default of 0.500000.
    EXPECT_STREQ(static_cast<cPTPropCmd*>(table.m_pProps[4])->m_szValue, "0.5");
    EXPECT_EQ(fx->LoadFX2PT("nothing", table), 0);

    // Three unloads for three loads.
    EXPECT_EQ(fx->UnloadFX("smoke"), 1);
    EXPECT_EQ(fx->UnloadFX("smoke"), 1);
    // Two of the three references are gone; the effect stays registered until the last one goes.
    EXPECT_EQ(fx->m_nFX, 2);
    EXPECT_EQ(fx->UnloadFX("smoke"), 1);
    EXPECT_EQ(fx->m_nFX, 1);
    EXPECT_EQ(fx->UnloadFX("smoke"), 0);

    // Closing unloads the rest and gives every tracked block back.
    CloseFX();
    EXPECT_EQ(fxManager, nullptr);
    EXPECT_EQ(cDebugSystem::m_nAllocated, before);
}

TEST_F(cFXManagerTest, UnloadingMovesTheLastEffectIntoTheHole)
{
    Write("Fx/Scripts/fx.ini", "DefineFX(\"a\") DefineFX(\"b\") DefineFX(\"c\")");
    WriteFX("a", "FXInfo(1, \"a\", CLASSID_CFXBASE)");
    WriteFX("b", "FXInfo(2, \"b\", CLASSID_CFXBASE)");
    WriteFX("c", "FXInfo(3, \"c\", CLASSID_CFXBASE)");
    cFXManager* fx = Start();
    ASSERT_EQ(fx->m_nFX, 3);
    EXPECT_EQ(fx->m_nClasses, 0);            // no class file
    EXPECT_EQ(fx->GetFX(0)->nClassID, 0u);   // an unregistered class is not stored
    EXPECT_EQ(fx->UnloadFX("A"), 1);
    // c moves from index 2 to index 0 while b stays at 1. An index is therefore good only until
    // the next unload, whereas names and ids go on working.
    EXPECT_STREQ(fx->GetFX(0)->szName, "c");
    EXPECT_STREQ(fx->GetFXName(2u), "b");
    EXPECT_EQ(fx->GetFXName(1u), nullptr);
}

TEST_F(cFXManagerTest, BrokenScriptsFailWithStoredErrors)
{
    WriteFX("syntax", "FXInfo(1, \"syntax\", ");
    Write("Fx/Scripts/renamed.fx", "function other() FXInfo(2, \"renamed\", CLASSID_CFXBASE) end");
    // The file is named quiet but FXInfo says loud, which trips the name check.
    WriteFX("quiet", "FXInfo(3, \"loud\", CLASSID_CFXBASE)");
    WriteFX("boom", "FXInfo(4, \"boom\", CLASSID_CFXBASE)\nundefined_call()");
    Write("Fx/Scripts/toplevel.fx", "x = nil .. 1\n");
    // The chunk loads its own file again before it defines anything, so only the depth limit ends
    // the recursion.
    Write("Fx/Scripts/loop.fx", "DefineFX(\"loop\")\nfunction loop() FXInfo(6, \"loop\", CLASSID_CFXBASE) end");
    Write("Fx/Scripts/a.fx", "x");   // what a bad name would have opened
    cFXManager* fx = Start();
    struct
    {
        const char* name;
        const char* error;   // a stored error contains this
    } cases[] = {
        {"missing", "FX Error while opening script file : 'fx\\scripts\\missing.fx'"},
        {"syntax", "Syntax error"},
        {"renamed", "attempt to call a nil value"},   // the calls by its name fail
        {"quiet", "Check FXInfo command in script.\r\nFX name from FXInfo must be the same"},
        {"boom", "undefined_call"},
        {"toplevel", "Error while running the chunk"},
        {"loop", "too deeply"},
        {"..", "is not valid"},
        {"fx\\scripts\\a", "is not valid"},
        {"a.b", "is not valid"},
        {"../a", "is not valid"},
        {"abcdefghijklmnopqrstuvwxyz0123456789ABCD", "is not valid"},
    };
    for (const auto& c : cases)
    {
        // Marks the log's length for each case, so that the search below sees only what this load
        // wrote.
        const size_t log = LogSize();
        EXPECT_EQ(fx->LoadFX(c.name), 0) << c.name;
        EXPECT_GE(cFXManager::nLastErrors, 1) << c.name;
        EXPECT_NE(Errors().find(c.error), std::string::npos) << c.name << ":\n" << Errors();
        EXPECT_LE(cFXManager::nLastErrors, FX_MAX_ERRORS);
        EXPECT_EQ(fx->GetFXIndex(c.name), -1) << c.name;   // nothing registered
        // Compared as std::string because == on two const char pointers would compare addresses,
        // not text.
        if (std::string(c.error) == "is not valid")
        {
            EXPECT_EQ(LogTextFrom(log).find("not found"), std::string::npos) << c.name;   // nothing opened
        }
    }
    EXPECT_EQ(fx->m_nFX, 0);
    EXPECT_EQ(fx->LoadFX(nullptr), 0);
    EXPECT_EQ(fx->LoadFX(""), 0);
    // A 31-character name is accepted (and then not found).
    EXPECT_EQ(fx->LoadFX("abcdefghijklmnopqrstuvwxyz01234"), 0);
    EXPECT_NE(Errors().find("opening script file"), std::string::npos);

    // The error list: 127 characters each, at most 8, "" outside.
    cFXManager::ClearLastErrors();
    // Ten texts of 200 characters go in, from all a to all j. The first eight are kept, so slot 7
    // holds the h text cut to 127 characters, and i and j are dropped.
    for (int i = 0; i < 10; ++i)
        cFXManager::AddLastError(std::string(200, char('a' + i)).c_str());
    EXPECT_EQ(cFXManager::nLastErrors, 8);
    EXPECT_EQ(strlen(cFXManager::GetLastError(7)), 127u);
    EXPECT_EQ(cFXManager::GetLastError(7)[0], 'h');
    EXPECT_STREQ(cFXManager::GetLastError(8), "");
    EXPECT_STREQ(cFXManager::GetLastError(-1), "");
    cFXManager::ClearLastErrors();
    EXPECT_STREQ(cFXManager::GetLastError(0), "");
}

TEST_F(cFXManagerTest, LimitsOfEffectsClassesAndModifiers)
{
    std::string classes;
    // Together with first and the two classes that name each other this makes 69 definitions for
    // 64 places, so first and class1 to class63 fill the table. The long names also test the cut
    // to 31 characters.
    for (int i = 1; i <= 66; ++i)
        classes += "DefineClass(" + std::to_string(i) + ", 0, \"class" + std::to_string(i) +
                   "_with_a_name_longer_than_the_field\", \"t\", 0)\n";
    classes += "DefineClass(1000, 1001, \"a\", \"\", 0) DefineClass(1001, 1000, \"b\", \"\", 0)\n";
    Write("Fx/Scripts/fxclasses.ini",
          "DefineClassCompatible(1)\n"   // before any class: nothing
          "DefineClass(7000, 0, \"first\", \"\", 0)\n"
          "DefineClassCompatible(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20)\n"
          "DefineProp(\"x\", \"\", \"\", 0, \"1\")\n" +   // not in table mode: nothing
              classes);
    std::string list;
    // The <= gives 513 effects, e0 to e512, one more than the manager holds.
    for (int i = 0; i <= FX_MAX_LOADED; ++i)
    {
        const std::string name = "e" + std::to_string(i);
        WriteFX(name, "FXInfo(" + std::to_string(i + 1) + ", \"" + name + "\", CLASSID_CFXBASE)");
        list += "DefineFX(\"" + name + "\")\n";
    }
    WriteFX("nine", "FXInfo(9, \"nine\", CLASSID_CFXBASE)\nfor i = 1, 9 do FXMod(CLASSID_CMODBASE) end");
    Write("Fx/Scripts/fx.ini", list);
    cFXManager* fx = Start();

    ASSERT_EQ(fx->m_nClasses, FX_MAX_CLASSES);
    const tFXClass* first = fx->GetClass(0);
    // Twenty ids were offered and the first sixteen kept, so the last slot holds 16.
    EXPECT_EQ(first->nCompatible, 16);
    EXPECT_EQ(first->nCompatibleIDs[15], 16u);
    EXPECT_EQ(first->pPT, nullptr);
    EXPECT_EQ(strlen(fx->GetClass(1)->szName), 31u);
    EXPECT_EQ(fx->GetBaseClass(1000), 0u);   // the two last classes were dropped at 64
    // A cyclic chain ends after 64 steps.
    fx->GetClass(2)->nBaseID = fx->GetClass(3)->nID;
    fx->GetClass(3)->nBaseID = fx->GetClass(2)->nID;
    EXPECT_EQ(fx->GetBaseClass(fx->GetClass(2)->nID), 0u);
    fx->GetClass(3)->nBaseID = 99999;
    EXPECT_EQ(fx->GetBaseClass(fx->GetClass(3)->nID), 0u);   // a base that is not registered

    // 512 effects loaded; the 513th is refused.
    EXPECT_EQ(fx->m_nFX, FX_MAX_LOADED);
    EXPECT_EQ(fx->LoadFX("nine"), 0);
    EXPECT_NE(Errors().find("Number maxim (512) of fx loaded!"), std::string::npos) << Errors();
    // Unloading e0 frees one place, and the load that was refused a moment ago now succeeds.
    EXPECT_EQ(fx->UnloadFX("e0"), 1);
    ASSERT_EQ(fx->LoadFX("nine"), 1);

    // A ninth FXMod attaches nothing.
    cFXBase* nine = fx->CreateFX("nine");
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->m_nMods, FX_MAX_MODS);
    cFXManager::DestroyFX(nine);
}

TEST_F(cFXManagerTest, FailingUnloadCallsEndTheUnloadingOfAll)
{
    // The function removes itself, so its unload call fails.
    WriteFX("fickle", "FXInfo(9, \"fickle\", CLASSID_CFXBASE)\nfickle = nil");
    WriteFX("steady", "FXInfo(10, \"steady\", CLASSID_CFXBASE)");
    Write("Fx/Scripts/fx.ini", "DefineFX(\"fickle\") DefineFX(\"steady\")");
    cFXManager* fx = Start();
    ASSERT_EQ(fx->m_nFX, 2);
    // The run at load time set the global fickle to nil, so there is nothing left to call at
    // unload. UnloadFX still answers 1, but the entry remains.
    EXPECT_EQ(fx->UnloadFX("fickle"), 1);   // the call fails: kept without references
    EXPECT_EQ(fx->m_nFX, 2);
    EXPECT_EQ(fx->GetFX(fx->GetFXIndex("fickle"))->nRefs, 0);
    // This has to finish even though fickle cannot be unloaded the normal way; a loop that waited
    // for its call to succeed would never empty the list.
    fx->UnloadAllFX();
    EXPECT_EQ(fx->m_nFX, 0);
    EXPECT_NE(LogText().find("FX 'fickle' failed to unload; dropped"), std::string::npos);
}

TEST_F(cFXManagerTest, PrecacheDefinesWithoutRegistering)
{
    Write("Fx/Scripts/pre.fx", "function pre() FXInfo(5, \"pre\", CLASSID_CFXBASE) FXLife(1, 1, 0, 0, 0, 0) end");
    cFXManager* fx = Start();
    // PrecacheFX works on a file its caller has opened, and the caller closes it afterwards.
    cFile* file = fileManager->Open("fx\\scripts\\pre.fx", FILE_MODE_DEFAULT);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fx->PrecacheFX(nullptr, file), 0);
    EXPECT_EQ(fx->PrecacheFX("pre", nullptr), 0);
    EXPECT_EQ(fx->PrecacheFX("pre", file), 1);
    cFileManager::Close(file);
    EXPECT_EQ(fx->m_nFX, 0);
    // The function defined by precaching stays in the Lua state, so CreateFX can run it by name
    // although no effect is registered.
    cFXBase* pre = fx->CreateFX("pre");
    ASSERT_NE(pre, nullptr);
    EXPECT_EQ(pre->m_bAutoStart, 0);
    cFXManager::DestroyFX(pre);
    cFXManager::DestroyFX(pre);   // null: nothing
}

TEST_F(cFXManagerTest, SettingsAndSurfaceColours)
{
    cFXManager* fx = Start();
    EXPECT_EQ(fx->m_bUseSurfaceColor, 1);
    // Surface colours are switched on from the start, yet without a world the answer is the same
    // opaque white as when they are off.
    EXPECT_EQ(fx->GetSurfaceColor(0, tVect3(0, 0, 0)), 0xFFFFFFFFu);   // no world
    cBspTree world;
    fx->SetBsp(&world);
    EXPECT_EQ(fx->GetSurfaceColor(5, tVect3(0, 0, 0)), 0xFF000000u);   // no such surface: black, opaque
    fx->UseSurfaceColor(0);
    EXPECT_EQ(fx->GetSurfaceColor(5, tVect3(0, 0, 0)), 0xFFFFFFFFu);   // off: the world is not asked
    // One non-zero component, here 0.5 in z, is enough to turn the wind on; the zero vector turns
    // it off.
    fx->SetWind(tVect3(0, 0, 0.5f));
    EXPECT_EQ(fx->m_bWind, 1);
    fx->SetWind(tVect3(0, 0, 0));
    EXPECT_EQ(fx->m_bWind, 0);
    EXPECT_EQ(cFXManager::IsLuaError(0, nullptr), 0);
    EXPECT_EQ(cFXManager::IsLuaError(5, nullptr), 1);
    EXPECT_EQ(cFXManager::IsLuaError(6, nullptr), 0);
    // InitFX on a made manager only hands it the world again.
    g_bsp = nullptr;
    // A second InitFX must not build another manager: the pointer stays the same, and the null
    // g_bsp replaces the old world.
    EXPECT_EQ(InitFX(), 1);
    EXPECT_EQ(fxManager, fx);
    EXPECT_EQ(fx->m_pBsp, nullptr);
}

TEST_F(cFXManagerTest, ScriptExecutionResults)
{
    cFXManager* fx = Start();
    lua_State* L = fx->GetLua();
    char error[FX_ERROR_BUFFER_SIZE] = "";
    EXPECT_EQ(FXExecuteBuffer(nullptr, "x = 1", 5, error), 0);
    EXPECT_EQ(FXExecuteBuffer(L, nullptr, 0, error), 0);
    // The length is passed separately and has to match the text: "x = 1" has 5 characters, "x = =
    // 1" has 7.
    EXPECT_EQ(FXExecuteBuffer(L, "x = 1", 5, error), 1);
    EXPECT_EQ(FXExecuteBuffer(L, "x = = 1", 7, error), 0);
    EXPECT_STREQ(error, "Syntax error during pre-compilation in script\n");
    // This one compiles and fails only when run; a null error buffer is accepted.
    EXPECT_EQ(FXExecuteBuffer(L, "nothing()", 9, nullptr), 0);
    EXPECT_EQ(FXExecuteScriptFile(nullptr, L, error), 0);
    const std::string longPath(400, 'p');
    EXPECT_EQ(FXExecuteScript(L, longPath.c_str(), error), 0);
    // The 400-character path makes the message longer than the buffer, so it is cut with one byte
    // left for the closing zero.
    EXPECT_EQ(strlen(error), size_t(FX_ERROR_BUFFER_SIZE - 1));   // cut to the buffer
    // The standard library is not there.
    EXPECT_EQ(FXExecuteBuffer(L, "os.exit(1)", 10, nullptr), 0);
}

TEST_F(cFXManagerTest, MutatedScriptsNeverCrash)
{
    // NAME is a placeholder. The first script is a plain effect, while the second loads itself
    // through DefineFX, so that mutants reach the recursive path too.
    const std::string bases[] = {
        "function NAME()\nFXInfo(7, \"NAME\", CLASSID_CFXBASE)\nFXLife(1.5, 3, 2, 1, 0, 0)\nFXMod(CLASSID_CMODBASE)\n"
        "FXAbout(\"text\")\nend\n",
        "DefineFX(\"NAME\")\nfunction NAME()\nFXInfo(8, \"NAME\", 1112616)\nFXLoadShader(\"a\", \"b\")\nend\n",
    };
    // The fixed seed gives the same mutants on each run, so a failure can be repeated.
    cByteMutator mutator(93u);
    const int count = 240;
    for (int i = 0; i < count; ++i)
    {
        std::string text = bases[i % 2];
        const std::string name = "m" + std::to_string(i);
        // Searching from the start each time still ends, because a replacement such as m12 never
        // contains NAME.
        for (size_t at = text.find("NAME"); at != std::string::npos; at = text.find("NAME"))
            text.replace(at, 4, name);
        // The name goes in before the mutation, so a mutant whose name bytes survive can still be
        // loaded by it.
        Write("Fx/Scripts/" + name + ".fx", mutator.Mutate(text, {0, 0xFFFF}, {0, 0xFFFFFFFF, 1112616}));
    }
    cFXManager* fx = Start();
    int created = 0;
    for (int i = 0; i < count; ++i)
    {
        const std::string name = "m" + std::to_string(i);
        if (fx->LoadFX(name.c_str()))
        {
            cFXBase* effect = fx->CreateFX(name.c_str());
            if (effect)
            {
                ++created;
                effect->Init();
                effect->Update(0.1f);
                cFXManager::DestroyFX(effect);
            }
            // A fresh table for each effect, released at the end of the round, keeps one mutant's
            // entries out of the next.
            cPT table;
            fx->LoadFX2PT(name.c_str(), table);
        }
        EXPECT_LE(cFXManager::nLastErrors, FX_MAX_ERRORS);
    }
    EXPECT_GT(created, 0);   // the mutants were not all broken
    // Start without an argument idles in create mode, and the manager must be back in it even
    // after scripts that broke off midway.
    EXPECT_EQ(fx->m_nMode, FXMODE_CREATE);
}

TEST_F(cFXManagerTest, EffectsLoadEffectsAndRebuildInstances)
{
    // An effect file may load another while it loads; a second FXInfo in
    // one function replaces the first instance.
    Write("Fx/Scripts/outer.fx",
          "DefineFX(\"inner\")\nfunction outer() FXInfo(1, \"outer\", CLASSID_CFXBASE) FXMod(CLASSID_CMODBASE) "
          "FXInfo(11, \"outer\", CLASSID_CFXBASE) FXLife(1, 1, 3, 0, 0, 0) end");
    WriteFX("inner", "FXInfo(2, \"inner\", CLASSID_CFXBASE)");
    Write("Fx/Scripts/fx.ini", "DefineFX(\"outer\")");
    const int before = cDebugSystem::m_nAllocated;
    cFXManager* fx = Start();
    // fx.ini names only outer; inner comes in through the DefineFX at the top of outer's file,
    // which runs before the function outer is called.
    EXPECT_EQ(fx->m_nFX, 2);
    EXPECT_EQ(fx->GetFXID("inner"), 2u);
    EXPECT_EQ(fx->GetFXID("outer"), 11u);   // the last FXInfo of define mode sets the id
    cFXBase* outer = fx->CreateFX(11u);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->m_nID, 11u);
    EXPECT_EQ(outer->m_nMods, 0);   // the modifier went with the first instance
    // FXLife stands after the second FXInfo, so its third argument reached the instance that was
    // kept.
    EXPECT_EQ(outer->m_nLoops, 3);
    cFXManager::DestroyFX(outer);
    CloseFX();
    EXPECT_EQ(cDebugSystem::m_nAllocated, before);
}

TEST_F(cFXManagerTest, RegistersExactlyTheScriptFunctionsInTheirOrder)
{
    // The manager's own functions, then each family of setters in the order
    // effect scripts and editing tools know them.
    static const char* const kFXRegistered[] = {
        "_ERRORMESSAGE", "DefineFX", "FXInfo", "FXMod", "FXAbout", "FXLife", "FXLoadShader", "FXLoadModel",
        "PSParticles", "PSFriction", "PSGForce", "PSWindScale", "PSColision", "PSRotAdd", "PSSize", "PSColor",
        "PSSizeLoop", "PSColorLoop", "PSColorUse", "PSBaseColor", "PSLighting", "PSGenerator", "PSBurst", "PSDebit",
        "PSLife", "PSShapeType", "PSShapeBox", "PSShapeSphere", "PSVelType", "PSVelBox", "PSVelCone", "PSVelMul",
        "PSVelInherit", "PSScale", "PSFlip", "PSRotation", "PSType", "PSSpace", "PSShader", "PSAnimation", "PSRect",
        "GSParticles", "GSModels", "GSAnimation", "GSFriction", "GSGForce", "GSColision", "GSSize", "GSColor",
        "GSSizeLoop", "GSColorLoop", "GSLighting", "GSGenerator", "GSBurst", "GSDebit", "GSLife", "GSShapeType",
        "GSShapeBox", "GSShapeSphere", "GSVelType", "GSVelBox", "GSVelCone", "GSVelMul", "GSVelInherit", "GSAVel",
        "GSScale", "GSRotation", "GSSpace",
        "XOColor",
        "GModel", "GFriction", "GGForce", "GColision", "GSize", "GColor", "GSizeLoop", "GColorLoop", "GLighting",
        "GVelCone", "GAVel", "GRotAdd", "GRotation", "GScale",
        "LLength", "LSize", "LScale", "LColor", "LColorLoop", "LShader", "LAnimation", "LRect",
        "BSPush", "BSUMass", "BSFadeTime", "BSSpawn", "BSFriction", "BSColision", "BSLighting",
        "POOLGrow", "POOLFade", "POOLSize", "POOLRotation", "POOLLighting", "POOLSplitMode", "POOLShader",
        "PSTTrailInit", "PSTTrailDraw",
        "FXTRAILInit", "FXTRAILDraw",
        "MODTRAILInit", "MODTRAILDraw", "MODSPARKSize", "MODSPARKColor", "MODSPARKShader", "MODSPARKMapping",
        "MODMAGNETInit", "MODGENERATORUseTris", "MODPERTURBATORInit", "MODPERTURBATORDebit", "MODPERTURBATORFmul",
        "MODPERTURBATORJitter", "MODLODDEBITInit", "MODSPEEDERspeed", "MODSPEEDERdebit", "MODSPEEDERfactors",
        "MODINPUTflags", "MODINPUTcustom", "MODINPUTrange", "MODINPUTdebit", "MODINPUTvelmul", "MODINPUTscalemul",
        "MODINPUTplife", "MODINPUTbasecolor", "MODMAGNETSInit",
    };
    const int n = static_cast<int>(sizeof(kFXRegistered) / sizeof(kFXRegistered[0]));
    // The literal count catches a name removed from this list and from the manager alike, which
    // the comparison of the two would let pass.
    ASSERT_EQ(n, 134);
    ASSERT_EQ(cFXManager::GetScriptFunctionCount(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_STREQ(cFXManager::GetScriptFunctionName(i), kFXRegistered[i]) << "at " << i;
    EXPECT_EQ(cFXManager::GetScriptFunctionName(n), nullptr);
    EXPECT_EQ(cFXManager::GetScriptFunctionName(-1), nullptr);
    // Each is a function of the running state.
    cFXManager* manager = Start();
    lua_State* L = manager->GetLua();
    for (const char* name : kFXRegistered)
    {
        // lua_getglobal pushes one value and lua_pop takes it off, so the stack stays level over
        // all the names. An unregistered name would push nil and fail the check.
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}
