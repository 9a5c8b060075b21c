// Property tables: inserting and deleting groups and commands, setting a
// command's values, and the shortening of value texts.
#include <cstring>
#include <string>

#include "fx/property_table.h"
#include "fx_test_support.h"

namespace {

// Fixture for the table tests. Entries are built as short-lived values and passed to the insert
// calls, so the tests rely on a table keeping its own copies. Groups and commands share one flat
// array, where a group is followed by the commands that belong to it.
class cPTTest : public cFXTest
{
protected:
    // The id goes into m_nGrpClassID, which is separate from the m_nClassID that tells a group
    // entry from a command entry.
    static cPTPropGrp Grp(const char* name, uint32_t id = 0)
    {
        cPTPropGrp g;
        PTCopyText(g.m_szName, sizeof(g.m_szName), name);
        g.m_nGrpClassID = id;
        return g;
    }
    static cPTPropCmd Cmd(const char* name, const char* value = "")
    {
        cPTPropCmd c;
        PTCopyText(c.m_szName, sizeof(c.m_szName), name);
        PTCopyText(c.m_szValue, sizeof(c.m_szValue), value);
        return c;
    }
    // The entry names in order, groups in brackets: "[G] a b [H] c".
    static std::string Shape(const cPT& t)
    {
        // Flattening the table to one string lets a single comparison check order, kind and count
        // together.
        std::string s;
        for (int i = 0; i < t.m_nProps; ++i)
        {
            if (!s.empty())
                s += ' ';
            s += t.m_pProps[i]->IsGrp() ? "[" + std::string(t.m_pProps[i]->m_szName) + "]" : t.m_pProps[i]->m_szName;
        }
        return s;
    }
    // A source table "[G] a b c [H] d".
    static void MakeSource(cPT& t)
    {
        // Positions index the flat array, so G sits at 0 with commands at 1 to 3, and H at 4 with
        // its command at 5. The tests below pass these source indices as literals; changing the
        // layout changes what they select.
        t.InsertGrp(0, Grp("G", 7));
        t.InsertCmd(1, Cmd("a"));
        t.InsertCmd(2, Cmd("b"));
        t.InsertCmd(3, Cmd("c"));
        t.InsertGrp(4, Grp("H", 8));
        t.InsertCmd(5, Cmd("d"));
    }
};

}   // namespace

TEST_F(cPTTest, InsertAndDeleteKeepGroupsWhole)
{
    cPT source;
    MakeSource(source);
    ASSERT_EQ(Shape(source), "[G] a b c [H] d");

    cPT t;
    t.m_nID = 5;
    PTCopyText(t.m_szName, sizeof(t.m_szName), "fx");
    t.InsertGrp(1, Grp("X"));   // beyond the end: nothing
    EXPECT_EQ(t.m_nProps, 0);
    t.InsertGrp(0, Grp("X"));   // at the end: appends
    // Source entry 4 is H, and its run of commands ends with the source table, so exactly two
    // entries arrive.
    t.InsertPTGrp(1, &source, 4);
    EXPECT_EQ(Shape(t), "[X] [H] d");
    t.InsertPTGrp(2, &source, 0);   // a command stands there: nothing
    t.InsertPTGrp(0, &source, 1);   // the source entry is no group: nothing
    // Index 9 is past the six source entries; like the null source after it, it must leave the
    // table unchanged.
    t.InsertPTGrp(0, &source, 9);
    t.InsertPTGrp(1, nullptr, 0);
    EXPECT_EQ(Shape(t), "[X] [H] d");
    t.InsertPTGrp(1, &source, 0);   // before the group H
    EXPECT_EQ(Shape(t), "[X] [G] a b c [H] d");
    EXPECT_EQ(static_cast<cPTPropGrp*>(t.m_pProps[1])->m_nGrpClassID, 7u);
    // From H only d is taken. Landing at index 1, it now belongs to X, and the table grows from
    // seven entries to eight.
    t.InsertPTCmd(1, &source, 4);   // commands only
    EXPECT_EQ(Shape(t), "[X] d [G] a b c [H] d");
    t.InsertPTCmd(0, &source, 5);   // not a group: nothing
    EXPECT_EQ(t.m_nProps, 8);

    t.DeleteGrp(1);   // a command: nothing
    EXPECT_EQ(t.m_nProps, 8);
    t.DeleteGrp(2);   // G and its three commands
    EXPECT_EQ(Shape(t), "[X] d [H] d");
    EXPECT_STREQ(t.m_pProps[2]->m_szName, "H");
    // With four entries left, -1 and 4 lie just outside the valid range 0 to 3, so only the third
    // call removes something.
    t.DeleteCmd(-1);
    t.DeleteCmd(4);
    t.DeleteCmd(1);
    EXPECT_EQ(Shape(t), "[X] [H] d");
    // Source and destination are the same array here, so the copy has to stay correct while the
    // table grows from three entries to five.
    t.InsertPTGrp(t.m_nProps, &t, 1);   // a table copying its own group
    EXPECT_EQ(Shape(t), "[X] [H] d [H] d");

    // Clearing drops the entries but keeps the table's own id and name.
    t.Clear();
    EXPECT_EQ(t.m_nProps, 0);
    EXPECT_EQ(t.m_nID, 5);
    EXPECT_STREQ(t.m_szName, "fx");

    // Full at 2048 entries.
    for (int i = 0; i < PT_MAX_PROPS; ++i)
        t.InsertCmd(t.m_nProps, Cmd("x"));
    // A full table must refuse even an insert at the front, without shifting or replacing entry 0.
    t.InsertGrp(0, Grp("late"));
    t.InsertPTGrp(t.m_nProps, &source, 0);
    EXPECT_EQ(t.m_nProps, PT_MAX_PROPS);
    EXPECT_TRUE(t.m_pProps[0]->IsCmd());
}

TEST_F(cPTTest, CopiesTakeOnlyTheirOwnKind)
{
    cPTPropCmd cmd = Cmd("c", "1, 2");
    PTCopyText(cmd.m_szText2, sizeof(cmd.m_szText2), "two");
    cmd.m_nType = PBROWSER_GRGB;
    cPTPropGrp grp = Grp("g", 3);
    grp.m_nCmds = 4;

    cPTPropCmd toCmd;
    toCmd.Copy(grp);   // another kind: nothing
    EXPECT_STREQ(toCmd.m_szName, "");
    toCmd.Copy(cmd);
    EXPECT_STREQ(toCmd.m_szValue, "1, 2");
    EXPECT_STREQ(toCmd.m_szText2, "two");
    EXPECT_EQ(toCmd.m_nType, PBROWSER_GRGB);
    EXPECT_EQ(toCmd.m_nClassID, uint32_t(PTPROP_CLASSID_CMD));

    cPTPropGrp toGrp;
    toGrp.Copy(cmd);
    EXPECT_STREQ(toGrp.m_szName, "");
    toGrp.Copy(grp);
    EXPECT_EQ(toGrp.m_nGrpClassID, 3u);
    // The command count is copied as a plain number, although no commands accompany this lone
    // group.
    EXPECT_EQ(toGrp.m_nCmds, 4);

    cPTProp base;
    base.Copy(cmd);   // the base takes name, text and type from any entry
    EXPECT_STREQ(base.m_szName, "c");
    // The kind is not copied with the contents: the base entry keeps its own class id even though
    // the source was a command.
    EXPECT_EQ(base.m_nClassID, uint32_t(PTPROP_CLASSID));
}

TEST_F(cPTTest, SetCmdValuesSearchesOnlyTheLastGroup)
{
    cFXManager* fx = Start();
    cPT t;
    t.InsertGrp(0, Grp("cFXPS"));
    t.InsertCmd(1, Cmd("PSSize", "old"));
    t.InsertCmd(2, Cmd("FXLife", "old"));
    t.InsertGrp(3, Grp("cModSpark"));
    t.InsertCmd(4, Cmd("MODSPARKSize", "old"));
    // The manager is lent a pointer to a local table, which has to be withdrawn before this body
    // ends.
    fx->m_pPT = &t;

    cFXManager::SetCmdValues(fx, "modsparksize", "1.000000");   // not in table mode: nothing
    EXPECT_STREQ(static_cast<cPTPropCmd*>(t.m_pProps[4])->m_szValue, "old");
    fx->m_nMode = FXMODE_PT;
    // The name matches MODSPARKSize despite the different case, and the value is stored with its
    // needless zeros removed.
    cFXManager::SetCmdValues(fx, "modsparksize", "1.000000, 0.250000");
    EXPECT_STREQ(static_cast<cPTPropCmd*>(t.m_pProps[4])->m_szValue, "1, 0.25");
    // The last group starts at index 3, so PSSize at index 1 is out of reach.
    cFXManager::SetCmdValues(fx, "PSSize", "2.0");   // in an earlier group: nothing
    EXPECT_STREQ(static_cast<cPTPropCmd*>(t.m_pProps[1])->m_szValue, "old");
    cFXManager::SetCmdValues(fx, nullptr, "2.0");
    cFXManager::SetCmdValues(nullptr, "PSSize", "2.0");

    // Values are cut to 2047 characters.
    const std::string huge(5000, '7');
    cFXManager::SetCmdValues(fx, "MODSPARKSize", huge.c_str());
    EXPECT_EQ(strlen(static_cast<cPTPropCmd*>(t.m_pProps[4])->m_szValue), size_t(PT_VALUE_SIZE - 1));
    // Leaves table mode and drops the pointer, since the table is destroyed on return while the
    // manager lives on in the fixture.
    fx->m_nMode = FXMODE_CREATE;
    fx->m_pPT = nullptr;
}

TEST_F(cPTTest, FormatStringFloatsDropsNeedlessZeros)
{
    // Zeros go only from the end of a fraction, and the point goes too if nothing remains: "10.0"
    // gives "10", yet "1." stays. In "1.0.5" the ".0" is dropped and ".5" kept, giving "1.5".
    // Quoted text is shortened as well.
    struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"1.500000, 2.000000", "1.5, 2"},
        {"0.000100", "0.0001"},
        {"10.0", "10"},
        {"3.10, -0.50, 7", "3.1, -0.5, 7"},
        {".5", ".5"},
        {"1.", "1."},
        {"a.5", "a.5"},
        {"\"smoke 2.50\"", "\"smoke 2.5\""},
        {"100.000000x", "100x"},
        {"", ""},
        {"1.0.5", "1.5"},
    };
    for (const auto& c : cases)
    {
        // The function edits its argument in place, so each literal is first copied into a
        // writable buffer.
        char text[64];
        PTCopyText(text, sizeof(text), c.in);
        FormatStringFloats(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    FormatStringFloats(nullptr);
}

TEST_F(cPTTest, ClassFileTablesCutTheirTexts)
{
    const std::string longText(600, 't');
    const std::string longName(60, 'n');
    // The class file has to exist before Start(1) below, which loads it.
    Write("Fx/Scripts/fxclasses.ini",
          "DefineClass(1, 0, \"" + longName + "\", \"" + longText + "\", 0)\n"
          "DefineProp(\"" + longName + "\", \"" + longText + "\", \"" + longText + "\", 4, \"" + std::string(3000, '9') +
              ".500\")\n"
              "DefineProp(\"p\", \"\", \"\", PBROWSER_MAPPING)\n");   // no value: empty
    cFXManager* fx = Start(1);
    ASSERT_EQ(fx->m_nClasses, 1);
    const tFXClass* record = fx->GetClass(0);
    EXPECT_EQ(strlen(record->szName), 31u);
    // The class record keeps only 31 characters of the text, while the group entry made from the
    // same definition keeps 255.
    EXPECT_EQ(strlen(record->szText), 31u);
    ASSERT_NE(record->pPT, nullptr);
    // One group entry for the class plus one command for each of the two DefineProp calls.
    ASSERT_EQ(record->pPT->m_nProps, 3);
    const cPTPropGrp* group = static_cast<const cPTPropGrp*>(record->pPT->m_pProps[0]);
    EXPECT_EQ(strlen(group->m_szText), 255u);
    EXPECT_EQ(group->m_nGrpClassID, 1u);
    EXPECT_EQ(group->m_nCmds, 2);
    const cPTPropCmd* cmd = static_cast<const cPTPropCmd*>(record->pPT->m_pProps[1]);
    EXPECT_EQ(strlen(cmd->m_szName), 31u);
    EXPECT_EQ(strlen(cmd->m_szText), 255u);
    EXPECT_EQ(strlen(cmd->m_szText2), 255u);
    // The 3000 nines alone overfill the buffer, so the ".500" never survives and the length is
    // 2047 whether cutting or shortening comes first.
    EXPECT_EQ(strlen(cmd->m_szValue), 2047u);
    EXPECT_EQ(cmd->m_nType, 4);
    // Here the script gives the type by its constant's name, where the first property used the
    // plain number 4.
    EXPECT_EQ(static_cast<const cPTPropCmd*>(record->pPT->m_pProps[2])->m_nType, PBROWSER_MAPPING);
}
