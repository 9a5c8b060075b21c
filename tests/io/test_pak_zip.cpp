// ZIP paks: finding the end record, stored and deflated members, sizes kept
// in data descriptors, unsupported methods, seeking, damaged paks and
// members that outlive their pak.
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/zip_archive.h"
#include "test_pak_support.h"

namespace {

// Fixture that writes a pak image to the test folder and loads it from there. m_path keeps the
// last path, so that tests can look for it in the log.
class ZipArchive : public cPakTest
{
protected:
    // Returns what SetHome returns; the tests expect 1 for a loaded pak and 0 for a refused one.
    // Loading again under the same name reuses the path, so the cases of a loop share one file
    // name.
    int Load(cZipArchive& archive, const std::string& bytes, const char* file = "test.zip")
    {
        m_path = m_dir + "/" + file;
        WriteTestFile(m_path, bytes);
        return archive.SetHome(m_path.c_str());
    }

    // Covers a stored member, a deflated one larger than 512 KB, an empty one and a very short
    // one. The names mix case and use forward slashes, so a lookup has to match them in another
    // spelling.
    std::vector<tZipItem> Items()
    {
        return {{"Data/Tex/A.TGA", TextBytes(3000, 1), 0},
                {"data/big.txt", TextBytes(900000, 2), 8},
                {"Empty.dat", "", 8},
                {"small.txt", TextBytes(10, 3), 8}};
    }

    std::string m_path;
};

TEST_F(ZipArchive, StoredAndDeflatedMembersReadBack)
{
    std::vector<tZipItem> items = Items();
    cZipArchive archive;
    EXPECT_EQ(archive.GetType(), ARCHIVE_TYPE_ZIP);
    ASSERT_EQ(Load(archive, BuildZip(items)), 1);
    EXPECT_EQ(archive.GetCount(), 4);
    EXPECT_EQ(archive.FileExists("DATA\\TEX\\A.TGA"), 1);
    // The keys are the upper-case, backslash forms of the names and must stay in the order of
    // Items(), because both are indexed by i.
    const char* keys[] = {"DATA\\TEX\\A.TGA", "DATA\\BIG.TXT", "EMPTY.DAT", "SMALL.TXT"};
    for (size_t i = 0; i < items.size(); ++i)
    {
        tFileEntry* entry = archive.BSearch(keys[i]);
        // Stops the test on null, since the entry is dereferenced on the next line.
        ASSERT_NE(entry, nullptr) << keys[i];
        EXPECT_EQ(entry->m_nLength, items[i].name.size());
        cFile* file = archive.Open(keys[i], FILE_MODE_DEFAULT);
        ASSERT_NE(file, nullptr) << keys[i];
        EXPECT_EQ(file->GetType(), FILE_TYPE_ZIP);
        EXPECT_EQ(file->GetSize(), static_cast<int64_t>(items[i].data.size()));
        EXPECT_TRUE(Slurp(file) == items[i].data) << keys[i];
    }
}

TEST_F(ZipArchive, EndRecordIsSearchedInTheLast65535Bytes)
{
    std::vector<tZipItem> items = {{"A.TXT", "zip a", 8}};
    {
        cZipArchive archive;
        ASSERT_EQ(Load(archive, BuildZip(items, std::string(30, 'c'))), 1);
        EXPECT_EQ(Slurp(archive.Open("A.TXT", FILE_MODE_DEFAULT)), "zip a");
    }
    {
        cZipArchive archive;
        // The record starts 22 + 65530 = 65552 bytes before the end, just outside the searched
        // range. With the 30-byte comment above it is only 52 bytes away.
        EXPECT_EQ(Load(archive, BuildZip(items, std::string(65530, 'c'))), 0);
        EXPECT_EQ(CountOf(LogText(), "zip signature not found!\n"), 1);
    }
}

TEST_F(ZipArchive, SizesKeptInADataDescriptorComeFromTheCentralDirectory)
{
    // The local headers of both members hold zero sizes, so a reader that trusted them would
    // return empty files. The stored member matters too, as its raw data has no end mark of its
    // own.
    tZipItem deflated{"D.TXT", TextBytes(20000, 4), 8, true};
    tZipItem stored{"S.TXT", TextBytes(500, 5), 0, true};
    cZipArchive archive;
    ASSERT_EQ(Load(archive, BuildZip({deflated, stored})), 1);
    cFile* file = archive.Open("D.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 20000);
    EXPECT_TRUE(Slurp(file) == deflated.data);
    EXPECT_EQ(Slurp(archive.Open("S.TXT", FILE_MODE_DEFAULT)), stored.data);
}

TEST_F(ZipArchive, UnsupportedMethodIsLoggedAndNotOpened)
{
    cZipArchive archive;
    // Loading succeeds although method 12 cannot be read: the method only matters on opening, and
    // the other member stays usable.
    ASSERT_EQ(Load(archive, BuildZip({{"Odd.bin", "shrunk", 12}, {"ok.txt", "fine", 8}})), 1);
    EXPECT_EQ(archive.Open("ODD.BIN", FILE_MODE_DEFAULT), nullptr);
    std::string log = LogText();
    // The log shows the name as written in the pak, not the upper-case key that was asked for.
    EXPECT_NE(log.find("'" + m_path + "', file: 'Odd.bin'\n"), std::string::npos);
    EXPECT_NE(log.find("unsupported compression method : 12 (0xC)\n"), std::string::npos);
    EXPECT_NE(log.find("version needed to extract : 20 (0x14)\n"), std::string::npos);
    EXPECT_NE(log.find("bit-flag : 0 (0x0)\n"), std::string::npos);
    EXPECT_EQ(Slurp(archive.Open("OK.TXT", FILE_MODE_DEFAULT)), "fine");
}

TEST_F(ZipArchive, SeekingBackInADeflatedMemberRereadsTheBytes)
{
    std::vector<tZipItem> items = Items();
    const std::string& data = items[1].data;
    cZipArchive archive;
    ASSERT_EQ(Load(archive, BuildZip(items)), 1);
    cFile* file = archive.Open("DATA\\BIG.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(file, nullptr);
    char c[2];
    ASSERT_EQ(file->Seek(1000, 0), 1000);
    ASSERT_EQ(file->Read(c, 1), 1);
    // Origin 1 counts from the current position: the read left it at 1001, so -1 returns to 1000
    // and the next read must give the same byte.
    EXPECT_EQ(file->Seek(-1, 1), 1000);
    ASSERT_EQ(file->Read(c + 1, 1), 1);
    EXPECT_EQ(c[0], c[1]);
    EXPECT_EQ(c[0], data[1000]);
    // Past the first 512 KB and back to the start.
    EXPECT_EQ(file->Seek(800000, 0), 800000);
    EXPECT_TRUE(ReadRest(file) == data.substr(800000));
    // Origin 2 counts from the end: 900000 - 899990 = 10. The read before this one ended at the
    // end of the member, so this goes back nearly its whole length.
    EXPECT_EQ(file->Seek(-899990, 2), 10);
    EXPECT_EQ(ReadRest(file).substr(0, 50), data.substr(10, 50));
    sdelete(file);
}

TEST_F(ZipArchive, FoldersAndCvsMembersAreNotEntered)
{
    cZipArchive archive;
    // Only the second of the three members counts: the first is a bare folder and the third lies
    // in a CVS folder.
    ASSERT_EQ(Load(archive, BuildZip({{"Dir/", "", 0}, {"Dir/A.TXT", "a", 0}, {"src\\CVS\\Root", "x", 0}})), 1);
    EXPECT_EQ(archive.GetCount(), 1);
    EXPECT_EQ(archive.FindFirst(""), std::string("DIR\\A.TXT"));
}

TEST_F(ZipArchive, DamagedPaksAreReportedAndNothingIsReadOutside)
{
    std::vector<tZipItem> items = {{"A.TXT", TextBytes(3000, 7), 8}, {"B.TXT", TextBytes(2000, 8), 0}};
    const std::string base = BuildZip(items);
    // base has no comment, so the end record is exactly its last 22 bytes. Within it the entry
    // count is at +10, the directory size at +12 and the directory offset at +16.
    const size_t end = base.size() - 22;
    const size_t central = GetLE32(base, end + 16);
    const size_t second = central + 46 + 5;   // A.TXT's header is 46 + 5 bytes
    // Each call patches a fresh copy of base, so damage never adds up between cases. Pass wide as
    // false for 16-bit fields, or the field after them is overwritten too.
    auto patched = [&](size_t at, uint32_t value, bool wide = true) {
        std::string s = base;
        if (wide)
            PutLE32(s, at, value);
        else
            PutLE16(s, at, value);
        return s;
    };
    struct tCase
    {
        const char* what;
        std::string bytes;
        int result;
        const char* message;
    };
    // Each of these must refuse the whole pak. The signature and name length cases damage only the
    // second entry, so a good first entry must not be enough.
    std::vector<tCase> cases = {
        {"empty file", "", 0, "zip signature not found!\n"},
        {"no end record", base.substr(0, end), 0, "zip signature not found!\n"},
        {"end record cut", base.substr(0, end + 10), 0, "zip signature not found!\n"},
        {"directory beyond the end record", patched(end + 16, static_cast<uint32_t>(end)), 0,
         "Error, zip file header signature incorrect!\n"},
        {"directory size beyond the file", patched(end + 12, 0x7FFFFFFF), 0,
         "Error, zip file header signature incorrect!\n"},
        {"more entries than fit", patched(end + 10, 0xFFFF, false), 0, "Error, zip file header signature incorrect!\n"},
        {"central header signature", patched(second, 0x02014b51), 0, "Error, zip file header signature incorrect!\n"},
        {"name longer than the directory", patched(second + 28, 0xFFFF, false), 0,
         "Error, zip file header signature incorrect!\n"},
    };
    for (const tCase& c : cases)
    {
        // The log keeps growing over the loop. Searching from its earlier length stops a message
        // of a previous case from passing this one.
        size_t before = LogText().size();
        cZipArchive archive;
        EXPECT_EQ(Load(archive, c.bytes), c.result) << c.what;
        EXPECT_NE(LogText().find(c.message, before), std::string::npos) << c.what;
    }

    // Members whose local data is damaged: the pak loads, the member does not open.
    struct tMemberCase
    {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Offsets from a central header: packed size +20, unpacked size +24, local header offset +42.
    // Offsets 0 and 26 are the signature and name length in A.TXT's local header, which starts the
    // file.
    std::vector<tMemberCase> members = {
        {"local header offset beyond the file", patched(central + 42, 0x7FFFFFF0), "Error, zip local header incorrect"},
        {"local header signature", patched(0, 0x04034b51), "Error, zip local header incorrect"},
        {"packed size beyond the file", patched(central + 20, 0x7FFFFFF0), "lies outside"},
        {"name length beyond the file", patched(26, 0xFFFF, false), "lies outside"},
        {"stored size beyond the file", patched(second + 24, 0x7FFFFFF0), "lies outside"},
    };
    for (const tMemberCase& c : members)
    {
        size_t before = LogText().size();
        cZipArchive archive;
        ASSERT_EQ(Load(archive, c.bytes), 1) << c.what;
        cFile* a = archive.Open("A.TXT", FILE_MODE_DEFAULT);
        cFile* b = archive.Open("B.TXT", FILE_MODE_DEFAULT);
        // Each case damages one member, so at least one open must fail. A member that does open
        // must still read back whole, and Slurp deletes it.
        EXPECT_TRUE(a == nullptr || b == nullptr) << c.what;
        EXPECT_TRUE(a == nullptr || Slurp(a) == items[0].data) << c.what;
        EXPECT_TRUE(b == nullptr || Slurp(b) == items[1].data) << c.what;
        EXPECT_NE(LogText().find(c.message, before), std::string::npos) << c.what;
    }
}

TEST_F(ZipArchive, DamagedDeflateDataEndsTheReadShort)
{
    std::vector<tZipItem> items = {{"A.TXT", TextBytes(40000, 9), 8}};
    std::string bytes = BuildZip(items);
    // A.TXT's data starts at 30 + 5 = 35, so bytes 60 to 99 lie inside the deflate stream. The
    // headers stay intact, which is why the pak still loads and the member still opens.
    for (size_t i = 60; i < 100; ++i)
        bytes[i] = static_cast<char>(0x5A);
    cZipArchive archive;
    ASSERT_EQ(Load(archive, bytes), 1);
    cFile* file = archive.Open("A.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(file, nullptr);
    // ReadRest keeps only the bytes it received, so a shorter string means the read stopped early.
    EXPECT_LT(ReadRest(file).size(), items[0].data.size());
    EXPECT_NE(LogText().find("zip Uncompress failed with code: "), std::string::npos);
    sdelete(file);
}

TEST_F(ZipArchive, MembersOutliveTheirPak)
{
    std::vector<tZipItem> items = Items();
    // Created with snew so that the test can destroy the archive while the file is still open.
    cZipArchive* archive = snew<cZipArchive>();
    ASSERT_EQ(Load(*archive, BuildZip(items)), 1);
    cFile* file = archive->Open("DATA\\BIG.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(file, nullptr);
    sdelete(archive);
    // Going back restarts the member from the pak's path, which it copied.
    EXPECT_EQ(file->Seek(600000, 0), 600000);
    EXPECT_EQ(file->Seek(5, 0), 5);
    // Slurp seeks back to 0 and reads all 900000 bytes, so the member has to work in full after
    // the archive is gone.
    EXPECT_TRUE(Slurp(file) == items[1].data);
}

}   // namespace
