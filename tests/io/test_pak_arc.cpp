// ARC archives: header placement, the directory and its damage, stored and
// compressed entries, seeking, the pool of ten handles, and entries that
// outlive their archive.
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/arc_archive.h"
#include "test_pak_support.h"

namespace {

// Adds a loader for archive images made in memory. An image is written to the test folder first,
// because an archive reads from a path.
class ArcArchive : public cPakTest
{
protected:
    // Writes the image and gives the archive it as its home.
    int Load(cArcArchive& archive, const std::string& bytes, const char* file = "test.arc")
    {
        m_path = m_dir + "/" + file;
        WriteTestFile(m_path, bytes);
        return archive.SetHome(m_path.c_str());
    }

    // Covers the cases that differ for the reader: stored and packed, large, small and empty, with
    // mixed letter case and both kinds of slash in the names.
    std::vector<tArcItem> Items()
    {
        return {{"Data/Stored.bin", TextBytes(5000, 1), false},
                {"DATA\\PACKED.TXT", TextBytes(700000, 2), true},
                {"empty.dat", "", false},
                {"Sub/Small.txt", TextBytes(100, 3), true}};
    }

    // Path of the image loaded last. Tests need it to match log messages that name the archive and
    // to open an entry again.
    std::string m_path;
};

TEST_F(ArcArchive, HeaderLiesAtTheLastSectorThatCanHoldIt)
{
    // Headers start at multiples of 2048 and take 24 bytes. 8192 + 24 = 8216, so a file of 8216
    // bytes just holds one at 8192, while one byte less moves it back a sector to 6144.
    struct
    {
        size_t fileSize;
        size_t headerAt;
    } cases[] = {{10000, 8192}, {8216, 8192}, {8215, 6144}};
    std::vector<tArcItem> items = {{"A.TXT", "hello arc", false}};
    for (auto& c : cases)
    {
        tArcImage image = BuildArc(items, c.fileSize);
        // Checks the builder first, so that a failure further down can only come from the reader.
        ASSERT_EQ(image.headerAt, c.headerAt);
        ASSERT_EQ(image.bytes.size(), c.fileSize);
        cArcArchive archive;
        ASSERT_EQ(Load(archive, image.bytes), 1) << c.fileSize;
        EXPECT_EQ(Slurp(archive.Open("A.TXT", FILE_MODE_DEFAULT)), "hello arc") << c.fileSize;
    }
}

TEST_F(ArcArchive, StoredAndCompressedEntriesReadBack)
{
    std::vector<tArcItem> items = Items();
    cArcArchive archive;
    EXPECT_EQ(archive.GetType(), ARCHIVE_TYPE_ARC);
    ASSERT_EQ(Load(archive, BuildArc(items).bytes), 1);
    EXPECT_EQ(archive.GetCount(), 4);
    // The same names in the form the archive looks up: upper case with backslashes.
    const char* keys[] = {"DATA\\STORED.BIN", "DATA\\PACKED.TXT", "EMPTY.DAT", "SUB\\SMALL.TXT"};
    for (size_t i = 0; i < items.size(); ++i)
    {
        tFileEntry* entry = archive.BSearch(keys[i]);
        ASSERT_NE(entry, nullptr) << keys[i];
        EXPECT_EQ(entry->m_nLength, items[i].data.size());
        // The value differs for each record, so an entry that took over a neighbour's record would
        // show here.
        EXPECT_EQ(entry->m_nData, 0x1000 + i);
        cFile* file = archive.Open(keys[i], FILE_MODE_DEFAULT);
        ASSERT_NE(file, nullptr) << keys[i];
        EXPECT_EQ(file->GetType(), FILE_TYPE_ARC);
        EXPECT_EQ(file->GetSize(), static_cast<int64_t>(items[i].data.size()));
        // Compared as a plain truth value, so a failure does not print 700000 bytes.
        EXPECT_TRUE(Slurp(file) == items[i].data) << keys[i];
    }
    EXPECT_EQ(archive.Open("MISSING.TXT", FILE_MODE_DEFAULT), nullptr);
}

TEST_F(ArcArchive, SeekingInsideEntriesRereadsTheSameBytes)
{
    std::vector<tArcItem> items = Items();
    cArcArchive archive;
    ASSERT_EQ(Load(archive, BuildArc(items).bytes), 1);
    for (const char* key : {"DATA\\STORED.BIN", "DATA\\PACKED.TXT"})
    {
        // "DATA\" is five characters long, so key[5] is the first letter of the file name: S for
        // the stored entry, P for the packed one.
        const std::string& data = key[5] == 'S' ? items[0].data : items[1].data;
        cFile* file = archive.Open(key, FILE_MODE_DEFAULT);
        ASSERT_NE(file, nullptr);
        char first[40];
        char again[40];
        ASSERT_EQ(file->Seek(3000, 0), 3000);
        ASSERT_EQ(file->Read(first, 40), 40);
        // 40 bytes read from 3000 leave the position at 3040, and ten back is 3030. The ten bytes
        // read next must equal the last ten of the first read.
        EXPECT_EQ(file->Seek(-10, 1), 3030);
        ASSERT_EQ(file->Read(again, 10), 10);
        EXPECT_EQ(std::string(again, 10), std::string(first + 30, 10)) << key;
        // Beyond the cached window, both ways.
        int64_t far = static_cast<int64_t>(data.size()) - 20;
        // 4980 for the stored entry and 699980 for the packed one, so exactly the last 20 bytes
        // remain to be read.
        EXPECT_EQ(file->Seek(far, 0), far);
        EXPECT_EQ(ReadRest(file), data.substr(static_cast<size_t>(far))) << key;
        // The jump back is the hardest one for the packed entry: the wanted bytes lie far behind
        // those it unpacked last.
        EXPECT_EQ(file->Seek(100, 0), 100);
        ASSERT_EQ(file->Read(again, 10), 10);
        EXPECT_EQ(std::string(again, 10), data.substr(100, 10)) << key;
        sdelete(file);
    }
}

TEST_F(ArcArchive, TheThirdRecordDamagedKeepsTheFirstTwo)
{
    std::vector<tArcItem> items = {{"A.TXT", "a", false}, {"B.TXT", "b", false}, {"C.TXT", "c", false}};
    tArcImage good = BuildArc(items);
    std::string directory = good.directory;
    // A record is 28 fixed bytes and the name with its closing zero, 6 bytes for "A.TXT". The
    // third therefore starts at 2 * 34 = 68.
    size_t third = 2 * (28 + 6);
    directory[third] = 'X';
    cArcArchive archive;
    // The changed directory is packed again into a well-formed image, so the record is the only
    // damage. Loading still succeeds with the records before it.
    ASSERT_EQ(Load(archive, BuildArc(items, 0, &directory).bytes), 1);
    EXPECT_EQ(archive.GetCount(), 2);
    // Exactly one message: reading stops at the damaged record and does not try the ones after it.
    EXPECT_EQ(CountOf(LogText(), "bad arc '" + m_path + "'!\n"), 1);
    EXPECT_EQ(Slurp(archive.Open("B.TXT", FILE_MODE_DEFAULT)), "b");
    EXPECT_EQ(archive.Open("C.TXT", FILE_MODE_DEFAULT), nullptr);
}

TEST_F(ArcArchive, DirectoryOutOfOrderIsStillFound)
{
    // Lookups are binary searches; the reader sorts what the tool wrote.
    std::vector<tArcItem> items = {{"Z.TXT", "z", false}, {"M.TXT", "m", true}, {"A.TXT", "a", false},
                                   {"Q.TXT", "q", true}};
    // Without sorting, a binary search in Z, M, A, Q would miss some of these names although they
    // are present.
    cArcArchive archive;
    ASSERT_EQ(Load(archive, BuildArc(items).bytes), 1);
    for (const tArcItem& item : items)
        EXPECT_EQ(Slurp(archive.Open(item.name.c_str(), FILE_MODE_DEFAULT)), item.data) << item.name;
}

TEST_F(ArcArchive, CvsEntriesAreSkipped)
{
    // The folder is placed once at the top and once below another folder, and both have to be left
    // out.
    std::vector<tArcItem> items = {{"CVS\\Entries", "cvs", false}, {"SRC\\CVS\\Root", "cvs", false},
                                   {"KEEP.TXT", "keep", false}};
    cArcArchive archive;
    ASSERT_EQ(Load(archive, BuildArc(items).bytes), 1);
    EXPECT_EQ(archive.GetCount(), 1);
}

// Damaged archives: every one is refused or cut short with a logged
// message, never read outside its data.
TEST_F(ArcArchive, DamagedArchivesAreReportedAndNothingIsReadOutside)
{
    // A.TXT is packed and B.TXT stored, so what survives the damage is read back in both forms.
    std::vector<tArcItem> items = {{"A.TXT", TextBytes(3000, 4), true}, {"B.TXT", TextBytes(3000, 5), false}};
    tArcImage base = BuildArc(items);
    const size_t h = base.headerAt;
    struct tCase
    {
        const char* what;
        std::function<std::string()> make;
        int result;
        int entries;
        const char* message;
    };
    // Changes the plain directory and then builds the image anew, so the header and the packing
    // stay correct and only the records are wrong. The last argument replaces the record count
    // where a case needs it.
    auto withDirectory = [&](std::function<void(std::string&)> change, int count = -1) {
        std::string directory = base.directory;
        change(directory);
        return BuildArc(items, 0, &directory, count).bytes;
    };
    // Overwrites four bytes of the finished image and leaves the rest alone, which is how the
    // header cases are made.
    auto patched = [&](size_t at, uint32_t value) {
        std::string s = base.bytes;
        PutLE32(s, at, value);
        return s;
    };
    // A bad header or an unreadable directory refuses the whole archive: result 0 and no entries.
    // A bad record gives result 1 and keeps the records before it, so damage at offset 34 or
    // later, in the second record, leaves A.TXT, while damage in the first leaves nothing.
    std::vector<tCase> cases = {
        {"shorter than a header", [&] { return std::string("ARC"); }, 0, 0, "Error, can't read archive: '"},
        {"header signature", [&] { return patched(h, 0x12345678); }, 0, 0, "Error, bad archive signature in arc file"},
        {"directory beyond the end", [&] { return patched(h + 8, 0x100000); }, 0, 0, "bad arc '"},
        {"packed size beyond the end", [&] { return patched(h + 16, 0x7FFFFFF0); }, 0, 0, "bad arc '"},
        {"unpacked size impossible", [&] { return patched(h + 12, 0xFFFFFFF0); }, 0, 0, "bad arc '"},
        {"unpacked size too small", [&] { return patched(h + 12, 10); }, 0, 0, "bad arc '"},
        {"directory not zlib", [&] {
             std::string s = base.bytes;
             // Changes the first byte of the packed directory, so unpacking fails although the
             // header is correct.
             s[base.directoryAt] = 0x11;
             return s;
         }, 0, 0, "bad arc '"},
        {"truncated after the data", [&] { return base.bytes.substr(0, base.directoryAt + 4); }, 0, 0,
         "Error, bad archive signature"},
        {"count beyond the records", [&] { return withDirectory([](std::string&) {}, 1000); }, 1, 2, "bad arc '"},
        {"name length beyond the directory", [&] { return withDirectory([](std::string& d) { PutLE32(d, 24, 0x7FFFFFFF); }); },
         1, 0, "bad arc '"},
        {"name without its end", [&] {
             // Offset 33 is the closing zero of "A.TXT" in the first record. Without it the name
             // would run on into the next record.
             return withDirectory([](std::string& d) { d[28 + 5] = 'X'; });
         }, 1, 0, "bad arc '"},
        {"data beyond the file", [&] { return withDirectory([](std::string& d) { PutLE32(d, 34 + 4, 0x00FFFFFF); }); },
         1, 1, "bad arc '"},
        {"packed data beyond the file", [&] { return withDirectory([](std::string& d) { PutLE32(d, 16, 0x7FFFFFFF); }); },
         1, 0, "bad arc '"},
    };
    for (const tCase& c : cases)
    {
        // Several cases share a message, so each search starts where its own case began to log.
        size_t before = LogText().size();
        cArcArchive archive;
        EXPECT_EQ(Load(archive, c.make()), c.result) << c.what;
        EXPECT_EQ(archive.GetCount(), c.entries) << c.what;
        EXPECT_NE(LogText().find(c.message, before), std::string::npos) << c.what;
        // Entries that survive must be fully usable, so each one is opened and compared. With no
        // entries the loop does nothing.
        for (int i = 0; i < archive.GetCount(); ++i)
        {
            tFileEntry* entry = archive.GetEntry(i);
            // m_pDir is empty or ends with a backslash, so joining the two parts gives the lookup
            // key.
            std::string key = std::string(entry->m_pDir) + entry->m_pName;
            std::string expected = key == "A.TXT" ? items[0].data : items[1].data;
            EXPECT_EQ(Slurp(archive.Open(key.c_str(), FILE_MODE_DEFAULT)), expected) << c.what;
        }
    }
}

TEST_F(ArcArchive, DamagedCompressedDataEndsTheReadShort)
{
    std::vector<tArcItem> items = {{"A.TXT", TextBytes(50000, 6), true}};
    tArcImage image = BuildArc(items);
    // Overwrites forty bytes inside the packed data. The directory is intact, so loading and
    // opening work and the damage shows only while reading.
    for (size_t i = 100; i < 140; ++i)
        image.bytes[i] = static_cast<char>(0xA5);
    cArcArchive archive;
    ASSERT_EQ(Load(archive, image.bytes), 1);
    cFile* file = archive.Open("A.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(file, nullptr);
    std::string got = ReadRest(file);
    // The read has to end early, without an exception and without made-up bytes to fill the
    // length.
    EXPECT_LT(got.size(), items[0].data.size());
    EXPECT_NE(LogText().find("arc Uncompress fail: '"), std::string::npos);
    sdelete(file);
}

TEST_F(ArcArchive, TenHandlesAtMostAndAClosedOneIsReused)
{
    std::vector<tArcItem> items;
    // Two more than the limit: F10 is for the refused open and F11 for the reuse. Even numbers are
    // packed and odd ones stored.
    for (int i = 0; i < 12; ++i)
        items.push_back({"F" + std::to_string(i) + ".TXT", "file " + std::to_string(i), i % 2 == 0});
    cArcArchive archive;
    ASSERT_EQ(Load(archive, BuildArc(items).bytes), 1);
    std::vector<cFile*> open;
    for (int i = 0; i < 10; ++i)
    {
        open.push_back(archive.Open(items[i].name.c_str(), FILE_MODE_DEFAULT));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    EXPECT_EQ(archive.GetHandlerCount(), 10);
    // The eleventh open is refused with null and one message, and the ten open files are not
    // disturbed.
    EXPECT_EQ(archive.Open("F10.TXT", FILE_MODE_DEFAULT), nullptr);
    EXPECT_EQ(CountOf(LogText(), "Error, reached max simultaneous open files: 10!\n"), 1);
    // Every open entry still reads its own bytes through its own handle.
    for (int i = 9; i >= 0; --i)
        EXPECT_EQ(ReadRest(open[i]), items[i].data) << i;
    // Deleting the file gives its handler back to the pool, which makes room for F11.
    sdelete(open[3]);
    cFile* again = archive.Open("F11.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ReadRest(again), items[11].data);
    // Ten messages for eleven successful opens prove that F11 took over a handler and did not get
    // a new one.
    EXPECT_EQ(CountOf(LogText(), "Allocating one more handler! Total: "), 10);
    EXPECT_NE(LogText().find("Allocating one more handler! Total: 10/10 .\n"), std::string::npos);
    sdelete(again);
    // This file is already deleted. The null keeps the loop below from deleting it a second time.
    open[3] = nullptr;
    for (cFile* f : open)
        sdelete(f);
}

TEST_F(ArcArchive, ClosingTwiceGivesTheHandlerBackOnce)
{
    std::vector<tArcItem> items = {{"A.TXT", "aaaa", false}, {"B.TXT", "bbbb", true}};
    cArcArchive archive;
    ASSERT_EQ(Load(archive, BuildArc(items).bytes), 1);
    cFile* a = archive.Open("A.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(a, nullptr);
    // Close gives the handler back, but the file object lives on until sdelete.
    a->Close();
    cFile* b = archive.Open("B.TXT", FILE_MODE_DEFAULT);   // takes a's handler
    ASSERT_NE(b, nullptr);
    a->Close();   // must not free b's handler
    // If the second Close had freed b's handler, c would take it and the count would stay at 1
    // with two files sharing one handle. A count of 2 and correct data from both show it did not.
    cFile* c = archive.Open("A.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(archive.GetHandlerCount(), 2);
    EXPECT_EQ(ReadRest(b), "bbbb");
    EXPECT_EQ(ReadRest(c), "aaaa");
    sdelete(a);
    sdelete(b);
    sdelete(c);
}

TEST_F(ArcArchive, EntriesOutliveTheirArchive)
{
    std::vector<tArcItem> items = Items();
    // Made on the heap so that it can be deleted while two of its entries are still open.
    cArcArchive* archive = snew<cArcArchive>();
    ASSERT_EQ(Load(*archive, BuildArc(items).bytes), 1);
    cFile* stored = archive->Open("DATA\\STORED.BIN", FILE_MODE_DEFAULT);
    cFile* packed = archive->Open("DATA\\PACKED.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(packed, nullptr);
    char head[10];
    // Ten bytes are read first, so the packed entry is in the middle of its data when the archive
    // goes.
    ASSERT_EQ(packed->Read(head, 10), 10);
    sdelete(archive);
    // The entries keep the archive's handles, their records and its path.
    EXPECT_EQ(Slurp(stored), items[0].data);
    // Reading goes on at byte 10, so the position and the unpacking state were not lost with the
    // archive.
    EXPECT_TRUE(ReadRest(packed) == items[1].data.substr(10));
    packed->Close();
    // A closed entry can be opened again from the archive's path, even with the archive gone, and
    // starts over at byte 0.
    ASSERT_EQ(packed->Open(m_path.c_str(), 0), 1);
    EXPECT_TRUE(Slurp(packed) == items[1].data);
}

}   // namespace
