// The file manager over two homes that hold the same names loose, in ARC
// archives, in ZIP paks and in a multi-part file: search order, identical
// bytes from every source, seeking, the polled reader, the access log, the
// path helpers, damaged archives among good ones, and files that outlive
// the manager.
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/archive.h"
#include "io/async_reader.h"
#include "io/multi_file.h"
#include "io/pak_log.h"
#include "io/pak_stdio.h"
#include "test_pak_support.h"

namespace {

// Every source of a name holds the same bytes.
std::string Content(const std::string& key)
{
    // The seed folds in the name's characters (31 * seed + byte), so two sources of one name build
    // the same text independently, and text read under a wrong name does not match. The unsigned
    // type makes the overflow on long names wrap in a defined way.
    unsigned seed = 0;
    for (char c : key)
        seed = seed * 31 + static_cast<unsigned char>(c);
    // Names with PACKED or DEFLATED get 700000 bytes, enough to stay well ahead of the 600000-byte
    // read in the seeking test. The others stay small.
    size_t size = key.find("PACKED") != std::string::npos || key.find("DEFLATED") != std::string::npos ? 700000 : 3000;
    // The key heads the text, so ARC\PACKED.TXT holds 14 + 1 + 700000 = 700015 bytes.
    return key + "\n" + TextBytes(size, seed);
}

// Builds two homes on disk and a manager over them. Names are repeated between the sources on
// purpose: the tests tell by the file type which source won, and by Content() whether the bytes
// are right.
class FileManager : public cPakTest
{
protected:
    void SetUp() override
    {
        cPakTest::SetUp();
        m_game = m_dir + "/Game";
        m_mod = m_dir + "/Mod";
        MakeTestFolders(m_game + "/Loose");
        MakeTestFolders(m_game + "/Mod");
        MakeTestFolders(m_game + "/Paks");
        MakeTestFolders(m_mod + "/Loose2");

        WriteTestFile(m_game + "/Loose/Shared.txt", Content("LOOSE\\SHARED.TXT"));
        WriteTestFile(m_game + "/Mod/Override.txt", Content("MOD\\OVERRIDE.TXT"));
        // Loose/Shared.txt is repeated here and in the pak, so the loose file has two rivals in
        // its own home. Both/InArcAndZip.txt has no loose copy, which leaves the ARC and the pak
        // to compete.
        WriteTestFile(m_game + "/Data.arc",
                      BuildArc({Arc("Loose/Shared.txt", true), Arc("Arc/Stored.bin", false),
                                Arc("Arc/Packed.txt", true), Arc("Both/InArcAndZip.txt", true)})
                          .bytes);
        WriteTestFile(m_game + "/Paks/Pak0.Zip",
                      BuildZip({Zip("Loose/Shared.txt", 8), Zip("Zip/Stored.bin", 0), Zip("Zip/Deflated.txt", 8),
                                Zip("Both/InArcAndZip.txt", 8), Zip("Mod/Override.txt", 0)}));
        // The part names are written as finished keys because the tests pass what LoadNext()
        // returns straight to Content().
        WriteTestFile(m_game + "/Level.mtp", BuildMulti({{"ARC\\PACKED.TXT", Content("ARC\\PACKED.TXT")},
                                                         {"ZIP\\STORED.BIN", Content("ZIP\\STORED.BIN")}}));
        WriteTestFile(m_mod + "/Loose2/Only2.txt", Content("LOOSE2\\ONLY2.TXT"));
        // The upper-case extension and lower-case entry name check that neither archives nor
        // entries are matched by case.
        WriteTestFile(m_mod + "/mods.ARC", BuildArc({Arc("mod\\override.txt", true)}).bytes);

        InitPakFileManager(".zip", 2);
        // Game has to be added first: the path helpers take the first home added as the install
        // folder. Mod follows with 1, which puts it ahead in the search without changing that
        // folder.
        fileManager->AddHomeDirectory(m_game.c_str(), 0);
        fileManager->AddHomeDirectory(m_mod.c_str(), 1);
    }

    static tArcItem Arc(const std::string& name, bool compressed)
    {
        return {name, Content(Key(name)), compressed};
    }
    static tZipItem Zip(const std::string& name, int method)
    {
        return {name, Content(Key(name)), method};
    }
    // Brings a name to the form the manager lists: upper case with backslashes, so
    // "Zip/Stored.bin" becomes "ZIP\STORED.BIN". Content() depends on the spelling, so archive
    // items must pass through here to match what the tests expect. The cast to unsigned char is
    // needed because toupper() is undefined for negative values.
    static std::string Key(std::string name)
    {
        for (char& c : name)
            c = c == '/' ? '\\' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return name;
    }

    std::string m_game;
    std::string m_mod;
};

TEST_F(FileManager, SearchOrderIsHomesThenDirectoryArcsPaks)
{
    // Mod (added in front): folder, its ARC; then Game: folder, ARC, pak.
    ASSERT_EQ(fileManager->GetArchiveCount(), 5);
    // Index 0 is the Mod folder, 1 mods.ARC, 2 the Game folder, 3 Data.arc and 4 Pak0.Zip.
    // Level.mtp gets no place of its own; it is an ordinary entry of the Game folder.
    const int types[] = {ARCHIVE_TYPE_DIR, ARCHIVE_TYPE_ARC, ARCHIVE_TYPE_DIR, ARCHIVE_TYPE_ARC, ARCHIVE_TYPE_ZIP};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fileManager->GetArchive(i)->GetType(), types[i]) << i;

    struct
    {
        const char* key;
        int type;
    } cases[] = {
        {"LOOSE\\SHARED.TXT", FILE_TYPE_DISK},      // loose beats the ARC and the pak of its home
        {"ARC\\STORED.BIN", FILE_TYPE_ARC},
        {"ARC\\PACKED.TXT", FILE_TYPE_ARC},
        {"ZIP\\STORED.BIN", FILE_TYPE_ZIP},
        {"ZIP\\DEFLATED.TXT", FILE_TYPE_ZIP},
        {"BOTH\\INARCANDZIP.TXT", FILE_TYPE_ARC},   // ARC archives before paks
        {"MOD\\OVERRIDE.TXT", FILE_TYPE_ARC},       // the front home's ARC beats the loose file behind it
        {"LOOSE2\\ONLY2.TXT", FILE_TYPE_DISK},
        {"LEVEL.MTP", FILE_TYPE_MULTI},
    };
    for (auto& c : cases)
    {
        cFile* file = fileManager->Open(c.key, FILE_MODE_DEFAULT);
        ASSERT_NE(file, nullptr) << c.key;
        EXPECT_EQ(file->GetType(), c.type) << c.key;
        // A container's bytes are its header, records and parts, not Content() of its name, so it
        // is only closed here. Close() takes the pointer by reference and clears it.
        if (c.type != FILE_TYPE_MULTI)
        {
            EXPECT_EQ(file->GetOpenMode(), FILE_MODE_DEFAULT);
            EXPECT_TRUE(Slurp(file) == Content(c.key)) << c.key;
        }
        else
        {
            cFileManager::Close(file);
            EXPECT_EQ(file, nullptr);
        }
    }
}

TEST_F(FileManager, EverySourceGivesIdenticalBytes)
{
    std::map<std::string, int> sources;
    for (int i = 0; i < fileManager->GetArchiveCount(); ++i)
    {
        // Opening through each archive instead of the manager bypasses the search order, which
        // would hide the shadowed copies from this check.
        cArchive* archive = fileManager->GetArchive(i);
        for (int e = 0; e < archive->GetCount(); ++e)
        {
            tFileEntry* entry = archive->GetEntry(e);
            std::string key = std::string(entry->m_pDir) + entry->m_pName;
            // The folders also list the containers as plain files, such as DATA.ARC, and those do
            // not hold Content() of their names. The dot matters: without it the test would also
            // skip ARC\STORED.BIN.
            if (key.find(".ARC") != std::string::npos || key.find(".ZIP") != std::string::npos ||
                key.find(".MTP") != std::string::npos)
                continue;
            EXPECT_TRUE(Slurp(archive->Open(key.c_str(), FILE_MODE_DEFAULT)) == Content(key)) << key << " in " << i;
            ++sources[key];
        }
    }
    // Shared.txt comes from the Game folder, Data.arc and the pak; Override.txt from mods.ARC, the
    // Game folder and the pak. The counts also catch an archive that silently lists too little,
    // which the loop alone would pass.
    EXPECT_EQ(sources["LOOSE\\SHARED.TXT"], 3);
    EXPECT_EQ(sources["MOD\\OVERRIDE.TXT"], 3);
    EXPECT_EQ(sources["BOTH\\INARCANDZIP.TXT"], 2);

    // The multi-part file holds two of the names too.
    cFile* file = fileManager->Open("level.mtp", FILE_MODE_DEFAULT);
    ASSERT_NE(file, nullptr);
    cMultiFile* multi = static_cast<cMultiFile*>(file);
    for (const char* part = multi->LoadNext(); part; part = multi->LoadNext())
        EXPECT_TRUE(ReadRest(multi) == Content(part)) << part;
    cFileManager::Close(file);
}

TEST_F(FileManager, NamesAreFoundInAnySpelling)
{
    // A leading separator, either slash and any case must lead to the same entry.
    for (const char* name : {"/Loose/Shared.txt", "\\LOOSE\\SHARED.TXT", "loose/shared.txt", "zip\\deflated.TXT"})
    {
        EXPECT_EQ(fileManager->FileExists(name), 1) << name;
        cFile* file = fileManager->Open(name, FILE_MODE_DEFAULT);
        EXPECT_NE(file, nullptr) << name;
        cFileManager::Close(file);
    }
    EXPECT_EQ(fileManager->FileExists("NOPE.TXT"), 0);
    EXPECT_EQ(fileManager->Open("No/Such.file", FILE_MODE_DEFAULT), nullptr);
    // The message keeps the caller's spelling, not the converted key. One match also shows that
    // the FileExists() miss before it did not log this line.
    EXPECT_EQ(CountOf(LogText(), "file 'No/Such.file' not found\n"), 1);
    // A name of 300 characters must come back as a plain miss from both calls, even though it has
    // to be converted before the search.
    EXPECT_EQ(fileManager->Open(std::string(300, 'A').c_str(), FILE_MODE_DEFAULT), nullptr);
    EXPECT_EQ(fileManager->FileExists(std::string(300, 'A').c_str()), 0);
}

TEST_F(FileManager, SeekingBackInsideCompressedEntriesRereadsTheSameBytes)
{
    for (const char* key : {"ARC\\PACKED.TXT", "ZIP\\DEFLATED.TXT"})
    {
        std::string content = Content(key);
        cFile* file = fileManager->Open(key, FILE_MODE_DEFAULT);
        ASSERT_NE(file, nullptr);
        std::string first(600000, 0);
        ASSERT_EQ(file->Read(&first[0], 600000), 600000);
        EXPECT_TRUE(first == content.substr(0, 600000)) << key;
        // Origin 1 is the current position: 600000 - 599990 = 10, and Seek() returns the new
        // position. Going back this far means data already unpacked has to be produced again, so
        // the rest is compared from byte 10 on.
        EXPECT_EQ(file->Seek(-599990, 1), 10);
        std::string again = ReadRest(file);
        EXPECT_TRUE(again == content.substr(10)) << key;
        cFileManager::Close(file);
    }
}

TEST_F(FileManager, TheAsyncReaderReadsEverySource)
{
    // One reader serves the whole list, so each read also checks that the previous one left
    // nothing behind. The buffer must hold the largest file, Level.mtp: 8 + 2 * 264 + 700015 +
    // 3015 = 703566 bytes.
    cAsyncReader reader(800000);
    for (const char* key : {"LOOSE\\SHARED.TXT", "ARC\\STORED.BIN", "ARC\\PACKED.TXT", "ZIP\\STORED.BIN",
                            "ZIP\\DEFLATED.TXT", "LEVEL.MTP"})
    {
        reader.StartRead(key);
        // The poll count is bounded so that a reader stuck in READING fails the assertion below
        // instead of hanging the test.
        for (int i = 0; i < 100 && reader.GetState() == READASYNC_READING; ++i)
            reader.Update();
        ASSERT_EQ(reader.GetState(), READASYNC_DONE) << key;
        std::string got(reader.GetBuffer(), reader.GetSize());
        // The reader delivers the container whole, header and records included, so it is compared
        // with the file on disk.
        if (std::string(key) == "LEVEL.MTP")
            EXPECT_EQ(got, ReadWholeFile(m_game + "/Level.mtp"));
        else
            EXPECT_TRUE(got == Content(key)) << key;
    }
}

TEST_F(FileManager, MultiPartNamesOpenAsContainersUnlessStreaming)
{
    // The two modes differ only in the bit 0x200. Without it the name opens as a container; with
    // it the same name gives the raw disk file, and the mode is reported back unchanged.
    cFile* multi = fileManager->Open("LEVEL.MTP", 0x101);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->GetType(), FILE_TYPE_MULTI);
    cFileManager::Close(multi);
    cFile* plain = fileManager->Open("LEVEL.MTP", 0x301);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetType(), FILE_TYPE_DISK);
    EXPECT_EQ(plain->GetOpenMode(), 0x301);
    cFileManager::Close(plain);
    // Opening a container as a plain file must not leave container handling switched off for later
    // opens.
    EXPECT_EQ(g_bMultiFileEnabled, 1);
}

TEST_F(FileManager, TheAccessLogListsTheOpens)
{
    // PakEndLog(nullptr) writes its file under a relative name, so the working folder must be the
    // test's own for the log to be found there.
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    PakBeginLog();   // not enabled: nothing recorded
    cFile* f = fileManager->Open("ARC/STORED.BIN", FILE_MODE_DEFAULT);
    cFileManager::Close(f);
    EXPECT_EQ(PakLogCount(), 0);

    PakEnableLog(1);
    PakBeginLog();
    // The expected log shows the rules: names appear in key form whatever the spelling, repeated
    // opens are listed again, and a file that was not found is left out.
    for (const char* name : {"zip/stored.bin", "Loose/Shared.txt", "ZIP\\STORED.BIN", "missing.txt"})
    {
        cFile* file = fileManager->Open(name, FILE_MODE_DEFAULT);
        cFileManager::Close(file);
    }
    PakEndLog(nullptr);
    EXPECT_EQ(ReadWholeFile(m_dir + "/default_0.log"),
              "; log file generater for ''\nZIP\\STORED.BIN\nLOOSE\\SHARED.TXT\nZIP\\STORED.BIN\n");
    // Ended: a second end writes nothing.
    PakEndLog(nullptr);
    EXPECT_EQ(ReadWholeFile(m_dir + "/default_1.log"), "");

    // A new session starts with an empty list, so the log below holds just the one name opened
    // after this call.
    PakBeginLog();
    cFile* g = fileManager->Open("arc\\packed.txt", FILE_MODE_DEFAULT);
    cFileManager::Close(g);
    // The heading repeats the path as given, backslash included, while the file itself is created
    // below m_dir as named.log.
    std::string path = m_dir + "\\named.log";   // engine paths may use "\"
    PakEndLog(path.c_str());
    EXPECT_EQ(ReadWholeFile(m_dir + "/named.log"), "; log file generater for '" + path + "'\nARC\\PACKED.TXT\n");
    PakEnableLog(0);
}

TEST_F(FileManager, FindListsArchiveByArchive)
{
    std::vector<std::string> found;
    for (char* name = fileManager->FindFirst("/both/"); name; name = fileManager->FindNext())
        found.push_back(name);
    EXPECT_EQ(found, (std::vector<std::string>{"BOTH\\INARCANDZIP.TXT", "BOTH\\INARCANDZIP.TXT"}));
    std::multiset<std::string> shared;
    // The pattern may match inside a key: "shared" finds LOOSE\SHARED.TXT in the folder, the ARC
    // and the pak.
    for (char* name = fileManager->FindFirst("shared"); name; name = fileManager->FindNext())
        shared.insert(name);
    EXPECT_EQ(shared.count("LOOSE\\SHARED.TXT"), 3u);
    EXPECT_EQ(fileManager->FindNext(), nullptr);
    EXPECT_EQ(fileManager->FindFirst(std::string(300, 'A').c_str()), nullptr);
}

TEST_F(FileManager, PathsBelowTheInstallFolder)
{
    // Exactly one separator joins folder and name, whether or not the name brings its own. A null
    // name gives the folder with a closing backslash.
    EXPECT_EQ(std::string(fileManager->GetFullPath("\\SAVE\\1.SAV")), m_game + "\\SAVE\\1.SAV");
    EXPECT_EQ(std::string(fileManager->GetFullPath(nullptr)), m_game + "\\");
    std::string upper = m_game;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // Only the folder part is raised to upper case; the name after it keeps its spelling.
    EXPECT_EQ(std::string(fileManager->GetInstallPath("cfg\\a.cfg")), upper + "\\cfg\\a.cfg");

    std::string shots = m_game + "/Shots";
    MakeTestFolders(shots);
    EXPECT_STREQ(fileManager->CreateFileName(shots.c_str(), "SHOT", "TGA"), "SHOT1.TGA");
    WriteTestFile(shots + "/SHOT1.TGA", "x");
    WriteTestFile(shots + "/shot7.tga", "x");
    WriteTestFile(shots + "/SH.TGA", "x");
    WriteTestFile(shots + "/SHOT99999999999999.TGA", "x");
    // The next number is one above the highest in use, 7 + 1 = 8, and the gap from 2 to 6 is not
    // filled. Lower-case names count, while SH.TGA, shorter than the prefix, and the 14-digit
    // number, too large for 32 bits, do not.
    EXPECT_STREQ(fileManager->CreateFileName(shots.c_str(), "SHOT", "TGA"), "SHOT8.TGA");

    // Released homes can be added again; the install folder stays the first home.
    fileManager->Release();
    EXPECT_EQ(fileManager->GetArchiveCount(), 0);
    EXPECT_EQ(fileManager->Open("ARC\\STORED.BIN", FILE_MODE_DEFAULT), nullptr);
    // Now Mod is added first and both homes go to the back, which gives the same search order as
    // in SetUp(). The install folder is still Game, so it does not follow the order of this second
    // round.
    fileManager->AddHomeDirectory(m_mod.c_str(), 0);
    fileManager->AddHomeDirectory(m_game.c_str(), 0);
    EXPECT_EQ(fileManager->GetArchiveCount(), 5);
    EXPECT_EQ(std::string(fileManager->GetFullPath("X")), m_game + "\\X");
    cFile* file = fileManager->Open("MOD\\OVERRIDE.TXT", FILE_MODE_DEFAULT);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetType(), FILE_TYPE_ARC);
    cFileManager::Close(file);
}

TEST_F(FileManager, FilesOutliveTheManager)
{
    const char* keys[] = {"LOOSE\\SHARED.TXT", "ARC\\STORED.BIN", "ARC\\PACKED.TXT", "ZIP\\STORED.BIN",
                          "ZIP\\DEFLATED.TXT"};
    std::vector<cFile*> files;
    for (const char* key : keys)
    {
        files.push_back(fileManager->Open(key, FILE_MODE_DEFAULT));
        ASSERT_NE(files.back(), nullptr) << key;
        // Reading one byte moves each file to position 1, so the seek by -1 after the manager is
        // gone is a real step backwards.
        char c;
        ASSERT_EQ(files.back()->Read(&c, 1), 1);
    }
    cFile* multi = fileManager->Open("LEVEL.MTP", FILE_MODE_DEFAULT);
    ASSERT_NE(multi, nullptr);
    // The fixture's reference goes too, so the shared tables are freed with the manager.
    FileSystemReleaseManager();
    DonePakFileManager();
    EXPECT_EQ(FileSystemManagerCount(), 0);
    EXPECT_EQ(fileManager, nullptr);
    for (size_t i = 0; i < files.size(); ++i)
    {
        // A backward seek starts compressed entries again from the archive.
        EXPECT_EQ(files[i]->Seek(-1, 1), 0);
        EXPECT_TRUE(Slurp(files[i]) == Content(keys[i])) << keys[i];
    }
    EXPECT_STREQ(static_cast<cMultiFile*>(multi)->LoadNext(), "ARC\\PACKED.TXT");
    cFileManager::Close(multi);
    // Gives back the reference released above, so the count is balanced again when the fixture
    // cleans up.
    FileSystemAddManager();
}

TEST_F(FileManager, DamagedArchivesAreSkippedAndTheOthersStillOpen)
{
    std::string bad = m_dir + "/Bad";
    MakeTestFolders(bad);
    std::string goodZip = BuildZip({{"GOOD\\Z.TXT", "good zip", 8}});
    std::string goodArc = BuildArc({{"GOOD\\A.TXT", "good arc", true}}).bytes;
    WriteTestFile(bad + "/1.arc", "not an archive at all, only some text in a file");
    // Cutting 30 bytes off the end leaves the start of the archive intact, yet it is refused with
    // the same signature message as plain text.
    WriteTestFile(bad + "/2.arc", goodArc.substr(0, goodArc.size() - 30));
    WriteTestFile(bad + "/3.arc", goodArc);
    // The end record takes the last 22 bytes of the pak, so a cut of 10 leaves just 12 of them.
    // 2.zip instead repeats the first letter of the signature, giving a search many false starts.
    WriteTestFile(bad + "/1.zip", goodZip.substr(0, goodZip.size() - 10));
    WriteTestFile(bad + "/2.zip", std::string(100, 'P'));
    WriteTestFile(bad + "/3.zip", goodZip);
    fileManager->AddHomeDirectory(bad.c_str(), 1);
    // The new home in front adds its folder, 3.arc and 3.zip to the five archives already there: 3
    // + 5 = 8. The four damaged files take no index, so the good ones sit at 1 and 2.
    ASSERT_EQ(fileManager->GetArchiveCount(), 8);
    EXPECT_EQ(fileManager->GetArchive(1)->GetHome(), bad + "/3.arc");
    EXPECT_EQ(fileManager->GetArchive(2)->GetHome(), bad + "/3.zip");
    EXPECT_EQ(Slurp(fileManager->Open("good/a.txt", FILE_MODE_DEFAULT)), "good arc");
    EXPECT_EQ(Slurp(fileManager->Open("good/z.txt", FILE_MODE_DEFAULT)), "good zip");
    EXPECT_TRUE(Slurp(fileManager->Open("ARC\\PACKED.TXT", FILE_MODE_DEFAULT)) == Content("ARC\\PACKED.TXT"));
    std::string log = LogText();
    EXPECT_NE(log.find("Error, bad archive signature in arc file : '" + bad + "/1.arc'!\n"), std::string::npos);
    EXPECT_NE(log.find("Error, bad archive signature in arc file : '" + bad + "/2.arc'!\n"), std::string::npos);
    EXPECT_EQ(CountOf(log, "zip signature not found!\n"), 2);
}

TEST_F(FileManager, LoadingAMultiPartFileWarnsOfOtherReads)
{
    // While this is set, opening a file from elsewhere is reported but still carried out.
    fileManager->SetMultiFile(1);
    cFile* file = fileManager->Open("ZIP\\STORED.BIN", FILE_MODE_DEFAULT);
    cFileManager::Close(file);
    fileManager->SetMultiFile(0);
    EXPECT_EQ(CountOf(LogText(), "PERFORMANCE WARNING : 'ZIP\\STORED.BIN' is read from disk while loading a MTP\n"), 1);
}

TEST_F(FileManager, ShutdownDeletesTheManagerAndAgainReplacesIt)
{
    cFileManager* first = fileManager;
    InitPakFileManager(".pak", 2);
    EXPECT_NE(fileManager, nullptr);
    // The new extension shows that the second call took effect, as the fixture's manager used
    // ".zip". It is also stored in upper case.
    EXPECT_STREQ(fileManager->GetPakExt(), ".PAK");
    EXPECT_EQ(cFile::GetFileManager(), fileManager);
    (void)first;
    cDebugSystem::CallShutdownFunctions();
    EXPECT_EQ(fileManager, nullptr);
    EXPECT_EQ(cFile::GetFileManager(), nullptr);
    // The manager was set up twice, but its shutdown function must not be registered a second
    // time.
    EXPECT_EQ(CountOf(LogText(), "already registered"), 0);
}

TEST(PakStdio, WrappersPassThrough)
{
    std::string dir = MakeTestDir();
    // The file is created through a path with a backslash and reopened with a slash, so both must
    // name the same file.
    std::string path = dir + "\\out.txt";
    FILE* f = PakFopen(path.c_str(), "wt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PakFprintf(f, "%s %d\n", "line", 7), 7);
    EXPECT_GE(PakFputs("second\n", f), 0);
    EXPECT_EQ(PakFwrite("abc", 1, 3, f), 3u);
    EXPECT_EQ(PakFclose(f), 0);
    f = PakFopen((dir + "/out.txt").c_str(), "rt");
    ASSERT_NE(f, nullptr);
    char buf[32];
    int n = 0;
    // "line" is no number, so nothing is converted and the result is 0, not EOF. The rejected
    // letter goes back to the stream, which is why the position is still 0.
    EXPECT_EQ(PakFscanf(f, "%d", &n), 0);
    EXPECT_EQ(PakFtell(f), 0);
    EXPECT_STREQ(PakFgets(buf, sizeof(buf), f), "line 7\n");
    // Three bytes before the end stands "abc". Asking for 10 then gives 3 and sets the end-of-file
    // state, which the seek alone would not.
    EXPECT_EQ(PakFseek(f, -3, SEEK_END), 0);
    EXPECT_EQ(PakFread(buf, 1, 10, f), 3u);
    EXPECT_NE(PakFeof(f), 0);
    EXPECT_EQ(PakFclose(f), 0);
    EXPECT_EQ(PakFopen((dir + "/none/x").c_str(), "rt"), nullptr);
    // Unlike the C functions, the wrappers must accept a null stream and answer with their failure
    // value.
    EXPECT_EQ(PakFclose(nullptr), EOF);
    EXPECT_EQ(PakFgets(buf, sizeof(buf), nullptr), nullptr);
}

}   // namespace
