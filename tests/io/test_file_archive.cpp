// Name normalisation, the archive entry table and the folder list.
#include <cstring>
#include <string>
#include <vector>

#include "io/archive.h"
#include "io/dir_list.h"
#include "io/file.h"
#include "io/file_name.h"
#include "test_file_support.h"

namespace {

using ArchiveTable = cFileTest;

// Makes an entry from a name the way archive loaders do.
tFileEntry* Enter(cArchive& archive, const char* name)
{
    // The entry's strings are read by the tests after this buffer is gone, so the entry cannot
    // point into it. The copied range includes the terminating zero.
    std::vector<char> copy(name, name + strlen(name) + 1);
    tFileEntry* entry = archive.CreateFileEntry(copy.data(), 7, 9, nullptr);
    EXPECT_EQ(archive.Insert(entry), 1);
    return entry;
}

// A folder string carries its trailing backslash or is empty, so plain concatenation rebuilds the
// full name that BSearch takes.
std::string Key(const tFileEntry* e)
{
    return std::string(e->m_pDir) + e->m_pName;
}

TEST(FileName, Normalize)
{
    // Leading slashes of either kind are dropped, inner ones become backslashes and letters turn
    // upper-case. A name made only of slashes ends up empty.
    struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"textures/wall.tga", "TEXTURES\\WALL.TGA"},
        {"\\\\/lead\\Sep", "LEAD\\SEP"},
        {"Mixed\\Case_1.Txt", "MIXED\\CASE_1.TXT"},
        {"", ""},
        {"///", ""},
    };
    for (auto& c : cases)
    {
        // The function needs a writable buffer, so each literal is copied first. The longest case
        // takes 18 bytes with its terminator.
        char buf[64];
        strcpy(buf, c.in);
        EXPECT_STREQ(NormalizeFileName(buf), c.out) << c.in;
    }
    EXPECT_EQ(NormalizeFileName(nullptr), nullptr);
}

TEST(FileName, NamesThatWouldLeaveTheHome)
{
    // Two dots count only as a whole path component: x..y passes, while a/../b is refused even
    // though it would resolve to a name inside. A leading slash, a colon, a wildcard, an empty
    // name and null are refused too.
    struct
    {
        const char* name;
        int inside;
    } cases[] = {
        {"TEXTURES\\WALL.TGA", 1}, {"a/b/c.txt", 1},   {"x..y\\..z", 1},  {".\\a", 1},
        {"..", 0},                 {"..\\secret", 0},  {"a\\..\\..\\b", 0}, {"a/../b", 0},
        {"/etc/passwd", 0},        {"\\root.txt", 0},  {"C:\\x.txt", 0},  {"c:x", 0},
        {"", 0},                   {"*.TGA", 0},       {"a\\b?", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(IsNameInsideHome(c.name), c.inside) << c.name;
    EXPECT_EQ(IsNameInsideHome(nullptr), 0);
}

TEST(FileName, JoinIsBounded)
{
    char small[8];
    EXPECT_EQ(JoinFilePath(small, sizeof(small), "abc", "de"), 1);
    EXPECT_STREQ(small, "abc\\de");
    // The folder already ends in a backslash, so none is added: 7 characters and the terminator
    // fill the 8 bytes exactly.
    EXPECT_EQ(JoinFilePath(small, sizeof(small), "abc\\", "def"), 1);
    EXPECT_STREQ(small, "abc\\def");
    // With its separator this would need 9 bytes. The join fails and leaves an empty string rather
    // than a cut path.
    EXPECT_EQ(JoinFilePath(small, sizeof(small), "abcd", "efg"), 0);
    EXPECT_STREQ(small, "");
    // An empty folder adds no separator, which would otherwise make the name look rooted.
    EXPECT_EQ(JoinFilePath(small, sizeof(small), "", "name"), 1);
    EXPECT_STREQ(small, "name");
}

TEST_F(ArchiveTable, EntriesSplitAndSortByKey)
{
    cArchive archive;
    ASSERT_EQ(archive.SetHome("pak"), 1);
    tFileEntry* wall = Enter(archive, "/Textures/Wall.tga");
    Enter(archive, "A_B.TXT");
    Enter(archive, "ab.txt");
    Enter(archive, "A\\Z.TXT");
    Enter(archive, "textures\\sky.tga");
    EXPECT_STREQ(wall->m_pDir, "TEXTURES\\");
    EXPECT_STREQ(wall->m_pName, "WALL.TGA");
    EXPECT_STREQ(wall->m_pExt, "TGA");
    EXPECT_EQ(wall->m_nLength, 7u);
    EXPECT_EQ(wall->m_nData, 9u);
    EXPECT_EQ(wall->m_pDiskName, nullptr);
    // The names went in out of order, and the binary search below relies on sorted keys.
    archive.Sort();

    // Byte order: upper-case letters, then the backslash, then the underscore.
    std::vector<std::string> keys;
    for (int i = 0; i < archive.GetCount(); ++i)
        keys.push_back(Key(archive.GetEntry(i)));
    EXPECT_EQ(keys, (std::vector<std::string>{"AB.TXT", "A\\Z.TXT", "A_B.TXT", "TEXTURES\\SKY.TGA",
                                              "TEXTURES\\WALL.TGA"}));

    EXPECT_EQ(archive.BSearch("TEXTURES\\WALL.TGA"), wall);
    EXPECT_EQ(archive.BSearch("textures\\wall.tga"), nullptr);   // names arrive normalised
    // Only a full key matches; a folder prefix is not an entry.
    EXPECT_EQ(archive.BSearch("TEXTURES\\"), nullptr);
    EXPECT_EQ(archive.BSearch(nullptr), nullptr);
    EXPECT_EQ(archive.FileExists("AB.TXT"), 1);
    EXPECT_EQ(archive.FileExists("AB.TX"), 0);
    EXPECT_EQ(archive.Open("AB.TXT", FILE_MODE_DEFAULT), nullptr);   // the base opens nothing

    // Folder strings are shared between entries.
    tFileEntry* sky = archive.BSearch("TEXTURES\\SKY.TGA");
    ASSERT_NE(sky, nullptr);
    // This compares addresses, not text: both entries must hold the same string.
    EXPECT_EQ(sky->m_pDir, wall->m_pDir);
    EXPECT_STREQ(archive.BSearch("AB.TXT")->m_pDir, "");
}

TEST_F(ArchiveTable, FindListsNamesContainingTheText)
{
    cArchive archive;
    ASSERT_EQ(archive.SetHome("pak"), 1);
    EXPECT_EQ(archive.FindFirst("A"), nullptr);   // empty table
    Enter(archive, "A.TXT");
    Enter(archive, "SUB\\B.TGA");
    Enter(archive, "SUB\\C.TGA");
    archive.Sort();
    std::vector<std::string> found;
    // FindNext carries on with the text given to FindFirst and returns null after the last match.
    for (char* name = archive.FindFirst(".TGA"); name; name = archive.FindNext())
        found.push_back(name);
    EXPECT_EQ(found, (std::vector<std::string>{"SUB\\B.TGA", "SUB\\C.TGA"}));
    EXPECT_STREQ(archive.FindFirst("A.T"), "A.TXT");
    EXPECT_EQ(archive.FindNext(), nullptr);
    EXPECT_EQ(archive.FindFirst(".tga"), nullptr);   // case-sensitive
    EXPECT_EQ(archive.FindFirst(nullptr), nullptr);
}

TEST_F(ArchiveTable, TableGrowsByTwoHundredSlots)
{
    cArchive archive;
    ASSERT_EQ(archive.SetHome("pak"), 1);
    EXPECT_EQ(archive.GetMaxEntries(), 5000);
    for (int i = 0; i < 5001; ++i)
        Enter(archive, ("F" + std::to_string(i)).c_str());
    // The table starts with 5000 slots, so the 5001st entry forces one growth step of 200.
    EXPECT_EQ(archive.GetMaxEntries(), 5200);
    EXPECT_EQ(archive.GetCount(), 5001);
    archive.Sort();
    // The last index tried is 5000, the entry that made the table grow.
    for (int i = 0; i < 5001; i += 250)
        ASSERT_NE(archive.BSearch(("F" + std::to_string(i)).c_str()), nullptr) << i;
    EXPECT_EQ(archive.Insert(nullptr), 0);

    // Release drops the table; a new home makes a fresh one.
    archive.Release();
    EXPECT_EQ(archive.GetCount(), 0);
    EXPECT_EQ(archive.BSearch("F1"), nullptr);
    EXPECT_EQ(archive.Insert(archive.CreateFileEntry(nullptr, 0, 0, nullptr)), 0);
    ASSERT_EQ(archive.SetHome("C:\\GAME"), 1);
    EXPECT_EQ(archive.GetDriveLetter(), 'C');
    // The new table is back at the starting size, not the 5200 slots reached before Release.
    EXPECT_EQ(archive.GetMaxEntries(), 5000);
    Enter(archive, "NEW.TXT");
    EXPECT_NE(archive.BSearch("NEW.TXT"), nullptr);
}

TEST_F(ArchiveTable, LongHomeIsRefused)
{
    cArchive archive;
    EXPECT_EQ(archive.SetHome(std::string(300, 'h').c_str()), 0);
    EXPECT_NE(LogText().find("is longer than 255 characters"), std::string::npos);
    EXPECT_EQ(archive.SetHome(nullptr), 0);
}

TEST_F(ArchiveTable, FolderListInternsAndKeepsByteOrder)
{
    ASSERT_NE(g_pDirList, nullptr);
    cDirList& list = *g_pDirList;
    const char* a = list.GetDir("ZETA\\X.TXT");
    const char* b = list.GetDir("ALPHA\\BETA\\Y.TXT");
    const char* c = list.GetDir("ZETA\\OTHER.TXT");
    const char* root = list.GetDir("ROOT.TXT");
    EXPECT_STREQ(a, "ZETA\\");
    EXPECT_STREQ(b, "ALPHA\\BETA\\");
    // Equal addresses show that the second ZETA name reused the stored folder.
    EXPECT_EQ(a, c);
    EXPECT_STREQ(root, "");
    EXPECT_EQ(list.GetDir(nullptr), nullptr);
    EXPECT_EQ(list.Find("ZETA\\"), a);
    // The trailing backslash is part of the stored folder, so the bare name misses.
    EXPECT_EQ(list.Find("ZETA"), nullptr);
    // Past the first 100 folders the list grows.
    for (int i = 0; i < 150; ++i)
        list.GetDir(("D" + std::to_string(i) + "\\F").c_str());
    // The 150 new folders join ZETA, ALPHA\BETA and the empty root; ALPHA alone is not listed.
    EXPECT_EQ(list.GetCount(), 153);
    // Strictly rising order also rules out duplicates.
    for (int i = 1; i < list.GetCount(); ++i)
        ASSERT_LT(strcmp(list.Get(i - 1), list.Get(i)), 0);
    EXPECT_EQ(list.Find("D77\\"), list.GetDir("D77\\G"));
}

}   // namespace
