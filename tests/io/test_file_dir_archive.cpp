// Folder archives over a home tree with mixed-case names, nested folders,
// CVS folders and a link back up: entries, opens by any case and either
// separator, names that try to leave the home, and the direct mode.
#include <unistd.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "io/dir_archive.h"
#include "io/file.h"
#include "test_file_support.h"

namespace {

// Builds a home tree on disk and opens it through cDiskArchive in two modes: the indexed mode
// loads a sorted table in SetHome, the direct mode looks names up on disk. SetHome must come
// before opens and searches. The parameterized tests hold both modes to the same answers for
// opening and for refusing names, and the others check what differs, such as the table entries and
// the form of the found names. Content reads an opened file and deletes it.
class DirArchive : public cFileTest
{
protected:
    void SetUp() override
    {
        cFileTest::SetUp();
        m_home = m_dir + "/home";
        MakeTestFolders(m_home + "/Sub");
        MakeTestFolders(m_home + "/Textures/Deep/Nested");
        MakeTestFolders(m_home + "/CVS");
        // The lower-case twin is ordinary content: its keep.txt must appear in the table, while
        // files under CVS must not.
        MakeTestFolders(m_home + "/cvs");
        MakeTestFolders(m_home + "/Models/CVS");
        WriteTestFile(m_home + "/a.txt", "root a");
        WriteTestFile(m_home + "/Sub/B.tga", "sub b");
        WriteTestFile(m_home + "/Textures/wall.tga", "wall");
        WriteTestFile(m_home + "/Textures/Deep/Nested/x.dat", "deep x");
        WriteTestFile(m_home + "/CVS/Entries", "cvs");
        WriteTestFile(m_home + "/cvs/keep.txt", "keep");
        WriteTestFile(m_home + "/Models/CVS/Root", "cvs");
        WriteTestFile(m_home + "/Models/m.bin", "model");
        // A link back to the home itself, and a file beside the home.
        EXPECT_EQ(symlink(".", (m_home + "/Loop").c_str()), 0);
        WriteTestFile(m_dir + "/outside.txt", "SECRET");
    }

    // The whole content of an opened file, or "<null>".
    static std::string Content(cFile* file)
    {
        if (!file)
            return "<null>";
        std::string s(static_cast<size_t>(file->GetSize()), 0);
        EXPECT_EQ(file->Read(&s[0], file->GetSize()), file->GetSize());
        // The caller owns a file that the archive opened, so each one ends here.
        sdelete(file);
        return s;
    }

    std::string m_home;
};

TEST_F(DirArchive, IndexedTableHoldsTheTreeWithoutCvsFolders)
{
    cDiskArchive archive(DISK_ARCHIVE_INDEXED);
    EXPECT_EQ(archive.GetType(), ARCHIVE_TYPE_DIR);
    // This home ends in a separator while other tests pass it without one, and both must work.
    ASSERT_EQ(archive.SetHome((m_home + "/").c_str()), 1);
    std::vector<std::string> keys;
    for (int i = 0; i < archive.GetCount(); ++i)
        keys.push_back(std::string(archive.GetEntry(i)->m_pDir) + archive.GetEntry(i)->m_pName);
    EXPECT_EQ(keys, (std::vector<std::string>{"A.TXT", "CVS\\KEEP.TXT", "MODELS\\M.BIN", "SUB\\B.TGA",
                                              "TEXTURES\\DEEP\\NESTED\\X.DAT", "TEXTURES\\WALL.TGA"}));
    tFileEntry* wall = archive.BSearch("TEXTURES\\WALL.TGA");
    ASSERT_NE(wall, nullptr);
    // The entry keeps the spelling used on disk beside the upper-case key, because a disk that
    // tells case apart opens nothing else.
    EXPECT_STREQ(wall->m_pDiskDir, "Textures\\");
    EXPECT_STREQ(wall->m_pDiskName, "wall.tga");
    // BSearch compares exactly and does not convert its argument, so callers must pass the
    // upper-case form.
    EXPECT_EQ(archive.BSearch("SUB\\b.tga"), nullptr);
    EXPECT_NE(LogText().find("leads back to a folder above it, skipped"), std::string::npos) << LogText();

    std::vector<std::string> found;
    // In the indexed mode, a search returns whole keys with their folder, in table order.
    for (char* name = archive.FindFirst(".TGA"); name; name = archive.FindNext())
        found.push_back(name);
    EXPECT_EQ(found, (std::vector<std::string>{"SUB\\B.TGA", "TEXTURES\\WALL.TGA"}));
}

// Runs each TEST_P below once per archive mode.
class DirArchiveModes : public DirArchive, public ::testing::WithParamInterface<int>
{
};

TEST_P(DirArchiveModes, OpensByAnyCaseAndEitherSeparator)
{
    cDiskArchive archive(GetParam());
    ASSERT_EQ(archive.SetHome(m_home.c_str()), 1);
    struct
    {
        const char* name;
        // The text "<null>" stands for a name that must not open.
        const char* content;
    } cases[] = {
        {"TEXTURES\\WALL.TGA", "wall"},
        {"textures/wall.tga", "wall"},
        {"Textures\\Deep/NESTED\\x.DAT", "deep x"},
        {"A.TXT", "root a"},
        {"sub//b.TGA", "sub b"},
        {"CVS\\KEEP.TXT", "keep"},
        {"TEXTURES\\NONE.TGA", "<null>"},
        {"TEXTURES", "<null>"},   // a folder is not a file
    };
    for (auto& c : cases)
    {
        cFile* file = archive.Open(c.name, FILE_MODE_ASYNC);
        if (file)
        {
            EXPECT_EQ(file->GetType(), FILE_TYPE_DISK);
            // The mode passed to Open must reach the file unchanged. This is checked before
            // Content, which deletes the file.
            EXPECT_EQ(file->GetOpenMode(), FILE_MODE_ASYNC);
        }
        EXPECT_EQ(Content(file), c.content) << c.name;
        // FileExists must agree with Open for the same name.
        EXPECT_EQ(archive.FileExists(c.name), strcmp(c.content, "<null>") ? 1 : 0) << c.name;
    }
}

TEST_P(DirArchiveModes, NamesLeavingTheHomeAreRefused)
{
    cDiskArchive archive(GetParam());
    ASSERT_EQ(archive.SetHome(m_home.c_str()), 1);
    // Every one of these would reach outside.txt (or another outside file)
    // if it were simply joined to the home.
    const std::string absolute = m_dir + "/outside.txt";
    // The list mixes plain climbs, climbs that first go down a folder, rooted paths and a drive
    // letter. The pattern "*.txt" is refused too, although a.txt in the home would match it.
    const char* names[] = {
        "..\\outside.txt",     "../outside.txt", "Textures\\..\\..\\outside.txt", "Loop\\..\\..\\outside.txt",
        "/etc/passwd",         "\\etc\\passwd",  "C:\\outside.txt",              absolute.c_str(),
        "..",                  "*.txt",
    };
    for (const char* name : names)
    {
        EXPECT_EQ(archive.Open(name, FILE_MODE_DEFAULT), nullptr) << name;
        EXPECT_EQ(archive.FileExists(name), 0) << name;
    }
    // The current folder is not a home either.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // With m_dir as the current folder, outside.txt would open if the archive fell back to a
    // relative path.
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    EXPECT_EQ(archive.FileExists("outside.txt"), 0);
    EXPECT_EQ(archive.Open("outside.txt", FILE_MODE_DEFAULT), nullptr);
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow. The checks before this use EXPECT, so a failure there does not skip it.
    ASSERT_EQ(chdir(cwd), 0);
    // Over-long names are cut or refused, never overrun.
    std::string longName(5000, 'a');
    EXPECT_EQ(archive.Open(longName.c_str(), FILE_MODE_DEFAULT), nullptr);
    EXPECT_EQ(archive.FileExists(longName.c_str()), 0);
    EXPECT_EQ(archive.Open(nullptr, FILE_MODE_DEFAULT), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, DirArchiveModes, ::testing::Values(DISK_ARCHIVE_INDEXED, DISK_ARCHIVE_DIRECT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives the two runs readable names in place of numbers.
                             return info.param == DISK_ARCHIVE_INDEXED ? std::string("Indexed")
                                                                       : std::string("Direct");
                         });

TEST_F(DirArchive, IndexedOpensFilesAddedAfterLoading)
{
    cDiskArchive archive(DISK_ARCHIVE_INDEXED);
    ASSERT_EQ(archive.SetHome(m_home.c_str()), 1);
    MakeTestFolders(m_home + "/New");
    WriteTestFile(m_home + "/New/Late.Txt", "late");
    EXPECT_EQ(archive.BSearch("NEW\\LATE.TXT"), nullptr);
    // The table was filled before this file existed, so BSearch misses it and Open has to find it
    // on disk.
    EXPECT_EQ(Content(archive.Open("NEW\\LATE.TXT", FILE_MODE_DEFAULT)), "late");
    EXPECT_EQ(archive.FileExists("new\\late.txt"), 1);
    // A file removed since loading is not found.
    ASSERT_EQ(unlink((m_home + "/Sub/B.tga").c_str()), 0);
    // Its entry was loaded with the table, so having an entry is not enough to open a file.
    EXPECT_EQ(archive.Open("SUB\\B.TGA", FILE_MODE_DEFAULT), nullptr);
}

TEST_F(DirArchive, DirectFindListsFoldersOnDisk)
{
    cDiskArchive archive(DISK_ARCHIVE_DIRECT);
    ASSERT_EQ(archive.SetHome(m_home.c_str()), 1);
    std::vector<std::string> found;
    for (char* name = archive.FindFirst(""); name; name = archive.FindNext())
        found.push_back(name);
    // A direct search shows the folder as it is, with CVS, the link and the dot entries, and in
    // disk spelling.
    EXPECT_EQ(found, (std::vector<std::string>{".", "..", "a.txt", "CVS", "cvs", "Loop", "Models", "Sub",
                                               "Textures"}));
    EXPECT_EQ(archive.FindNext(), nullptr);

    // The folder part is matched in any case, and the result is the bare name without it.
    EXPECT_STREQ(archive.FindFirst("textures\\*.TGA"), "wall.tga");
    EXPECT_EQ(archive.FindNext(), nullptr);
    // A trailing separator lists the whole folder, which starts with the "." entry.
    EXPECT_STREQ(archive.FindFirst("TEXTURES/DEEP/nested/"), ".");
    EXPECT_EQ(archive.FindFirst("*.none"), nullptr);
    EXPECT_EQ(archive.FindFirst("..\\*.*"), nullptr);
    EXPECT_EQ(archive.FindFirst("Missing\\*.*"), nullptr);
    EXPECT_EQ(archive.FindFirst(nullptr), nullptr);

    // SetHome accepts an unknown mode, but searches and opens then find nothing.
    cDiskArchive other(5);   // no such mode
    ASSERT_EQ(other.SetHome(m_home.c_str()), 1);
    EXPECT_EQ(other.FindFirst(""), nullptr);
    EXPECT_EQ(other.Open("A.TXT", FILE_MODE_DEFAULT), nullptr);
}

TEST_F(DirArchive, HomeThatCannotBeListedFails)
{
    cDiskArchive archive(DISK_ARCHIVE_INDEXED);
    EXPECT_EQ(archive.SetHome((m_dir + "/nowhere").c_str()), 0);
    // The failure is logged once for the whole call, and the archive then opens nothing.
    EXPECT_EQ(CountOf(LogText(), "RecSubdirSearch FAILED!\n"), 1);
    EXPECT_EQ(archive.Open("A.TXT", FILE_MODE_DEFAULT), nullptr);
}

TEST_F(DirArchive, NewHomeReplacesTheEntries)
{
    cDiskArchive archive(DISK_ARCHIVE_INDEXED);
    ASSERT_EQ(archive.SetHome(m_home.c_str()), 1);
    ASSERT_EQ(archive.SetHome((m_home + "/Textures").c_str()), 1);
    // The old entries are gone and the keys now start below Textures: WALL.TGA and
    // DEEP\NESTED\X.DAT.
    EXPECT_EQ(archive.GetCount(), 2);
    EXPECT_EQ(Content(archive.Open("WALL.TGA", FILE_MODE_DEFAULT)), "wall");
    EXPECT_EQ(archive.BSearch("A.TXT"), nullptr);
}

}   // namespace
