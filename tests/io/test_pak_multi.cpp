// Multi-part containers and the polled whole-file reader.
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/arc_archive.h"
#include "io/async_reader.h"
#include "io/mem_file.h"
#include "io/multi_file.h"
#include "test_pak_support.h"

namespace {

using MultiFile = cPakTest;

TEST_F(MultiFile, PartsComeInOrderWithTheirOwnSizes)
{
    std::string container = BuildMulti({{"A.BIN", "0123456789"}, {"B.BIN", "abcde"}});
    cMultiFile multi;
    EXPECT_EQ(multi.GetType(), FILE_TYPE_MULTI);
    ASSERT_EQ(multi.Open(container.data(), static_cast<int64_t>(container.size())), 1);
    // No part is current until the first LoadNext(), so the size is 0 rather than that of the
    // container.
    EXPECT_EQ(multi.GetSize(), 0);
    EXPECT_STREQ(multi.LoadNext(), "A.BIN");
    EXPECT_EQ(multi.GetSize(), 10);
    char buf[16];
    ASSERT_EQ(multi.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    // The unread rest of A is skipped.
    EXPECT_STREQ(multi.LoadNext(), "B.BIN");
    EXPECT_EQ(multi.GetSize(), 5);
    EXPECT_EQ(multi.Read(buf, 16), 5);
    // The parts follow an 8-byte header and one 264-byte record each. B therefore starts after A's
    // 10 bytes, at 8 + 528 + 10 = 546.
    EXPECT_EQ(buf[0], container[8 + 2 * 264 + 10]);
    EXPECT_EQ(std::string(buf, 5), "abcde");
    // Seeking stays within the part.
    EXPECT_EQ(multi.Seek(-2, 2), 3);
    EXPECT_EQ(multi.Getch(), 'd');
    EXPECT_EQ(multi.LoadNext(), nullptr);
}

TEST_F(MultiFile, AnEmptyContainerHasNoParts)
{
    std::string container = BuildMulti({});
    cMultiFile multi;
    // No parts is a valid container: Open() succeeds, unlike for damaged data, and only LoadNext()
    // reports that nothing is there.
    ASSERT_EQ(multi.Open(container.data(), static_cast<int64_t>(container.size())), 1);
    EXPECT_EQ(multi.LoadNext(), nullptr);
}

TEST_F(MultiFile, DamagedContainersAreRefused)
{
    const std::string good = BuildMulti({{"A.BIN", "0123456789"}, {"B.BIN", "abcde"}});
    // Offsets for the cases: signature at 0, record count at 4, records from 8. Within a record
    // the signature is at 0, the size at 4 and the name at 8. So 12 is A's size and 8 + 264 + 4 =
    // 276 is B's, where 6 instead of 5 reaches one byte past the end. The count 0x00FFFFFF times
    // 264 no longer fits in 32 bits, so a check must not be misled by a wrapped product.
    auto patched = [&](size_t at, uint32_t value) {
        std::string s = good;
        PutLE32(s, at, value);
        return s;
    };
    struct
    {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"signature", patched(0, 0x58554c4d), "cMultiFile bad archive signature\n"},
        {"shorter than its header", good.substr(0, 6), "cMultiFile bad part record\n"},
        {"more records than fit", patched(4, 0x00FFFFFF), "cMultiFile bad part record\n"},
        {"record signature", patched(8 + 264, 0x484c554e), "cMultiFile bad part record\n"},
        {"part beyond the container", patched(8 + 264 + 4, 6), "cMultiFile bad part record\n"},
        {"huge part", patched(12, 0xFFFFFFFF), "cMultiFile bad part record\n"},
        {"records cut", good.substr(0, 8 + 264 + 100), "cMultiFile bad part record\n"},
    };
    for (auto& c : cases)
    {
        // Several cases expect the same message, so the search starts where the log ended before
        // this case; otherwise an earlier refusal would satisfy it.
        size_t before = LogText().size();
        cMultiFile multi;
        EXPECT_EQ(multi.Open(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), 0) << c.what;
        EXPECT_EQ(multi.LoadNext(), nullptr) << c.what;
        EXPECT_NE(LogText().find(c.message, before), std::string::npos) << c.what;
    }
    // A name that fills its 256 bytes is cut, not read past.
    std::string unterminated = good;
    // A's name field runs from 16 to 271, directly before B's record. With no zero in it, the name
    // must stop at 255 characters plus its terminator.
    for (size_t i = 16; i < 16 + 256; ++i)
        unterminated[i] = 'N';
    cMultiFile multi;
    ASSERT_EQ(multi.Open(unterminated.data(), static_cast<int64_t>(unterminated.size())), 1);
    EXPECT_EQ(std::string(multi.LoadNext()), std::string(255, 'N'));
}

// One home with a loose file and an ARC holding a compressed and a stored entry. Tests that change
// the home's files afterwards must release the manager and add the home again, because the files
// are listed when a home is added.
class AsyncReader : public cPakTest
{
protected:
    void SetUp() override
    {
        cPakTest::SetUp();
        m_home = m_dir + "/home";
        MakeTestFolders(m_home);
        WriteTestFile(m_home + "/k1000.bin", TextBytes(1000, 1));
        m_items = {{"PACKED.TXT", TextBytes(300000, 2), true}, {"STORED.TXT", TextBytes(7000, 3), false}};
        WriteTestFile(m_home + "/data.arc", BuildArc(m_items).bytes);
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(m_home.c_str(), 0);
    }

    std::string m_home;
    std::vector<tArcItem> m_items;
};

TEST_F(AsyncReader, AWholeFileArrivesAndIsHandedOut)
{
    cAsyncReader reader(4096);
    EXPECT_EQ(reader.GetState(), READASYNC_IDLE);
    reader.StartRead("K1000.BIN");
    // A loose file is complete when StartRead() returns, so no Update() is needed here, unlike the
    // ARC entries below, which are polled.
    ASSERT_EQ(reader.GetState(), READASYNC_DONE);
    EXPECT_EQ(cAsyncReader::bReading, 0);
    cMemFile* mem = reader.GetMemFile();
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(Slurp(mem), TextBytes(1000, 1));
    reader.Stop();
    // Stop() leaves a finished read as it is. After a failed one it returns the reader to IDLE, as
    // the next test checks.
    EXPECT_EQ(reader.GetState(), READASYNC_DONE);
    // Not a container: no multi-part file.
    EXPECT_EQ(reader.GetMultiFile(), nullptr);
}

TEST_F(AsyncReader, MissingAndOversizedFilesFailWithoutAFileLeftOpen)
{
    // One byte less than K1000.BIN needs, so the size limit is tested at its edge.
    cAsyncReader small(999);
    small.StartRead("NOT_THERE.BIN");
    EXPECT_EQ(small.GetState(), READASYNC_FAILED);
    EXPECT_EQ(small.GetMemFile(), nullptr);
    // Counted after the missing file and before the oversized one, which does exist and so could
    // leave a handle open when it is refused.
    int descriptors = OpenHandles();
    small.StartRead("K1000.BIN");
    EXPECT_EQ(small.GetState(), READASYNC_FAILED);
    EXPECT_EQ(OpenHandles(), descriptors);
    // A failed read hands nothing out, not even a size beyond the buffer.
    EXPECT_EQ(small.GetMemFile(), nullptr);
    small.Stop();
    EXPECT_EQ(small.GetState(), READASYNC_IDLE);
}

TEST_F(AsyncReader, ArcEntriesStreamIntoTheBuffer)
{
    cAsyncReader reader(400000);
    for (const tArcItem& item : m_items)
    {
        reader.StartRead(item.name.c_str());
        for (int i = 0; i < 10 && reader.GetState() == READASYNC_READING; ++i)
            reader.Update();
        ASSERT_EQ(reader.GetState(), READASYNC_DONE) << item.name;
        EXPECT_EQ(reader.GetSize(), item.data.size());
        EXPECT_TRUE(std::string(reader.GetBuffer(), reader.GetSize()) == item.data) << item.name;
    }
    EXPECT_EQ(cAsyncReader::bReading, 0);
    // The handler the reads used is free again.
    cArcArchive* arc = static_cast<cArcArchive*>(fileManager->GetArchive(1));
    // Index 0 is the home's folder, so the ARC is archive 1. Two reads in a row end with a single
    // handler.
    EXPECT_EQ(arc->GetHandlerCount(), 1);
}

TEST_F(AsyncReader, AContainerInTheBufferIsReadPartByPart)
{
    WriteTestFile(m_home + "/level.mtp", BuildMulti({{"A", "first"}, {"B", "second"}}));
    fileManager->Release();
    fileManager->AddHomeDirectory(m_home.c_str(), 0);
    cAsyncReader reader(4096);
    reader.StartRead("LEVEL.MTP");
    ASSERT_EQ(reader.GetState(), READASYNC_DONE);
    cMultiFile* multi = reader.GetMultiFile();
    ASSERT_NE(multi, nullptr);
    EXPECT_STREQ(multi->LoadNext(), "A");
    EXPECT_EQ(ReadRest(multi), "first");
    EXPECT_STREQ(multi->LoadNext(), "B");
    EXPECT_EQ(ReadRest(multi), "second");
    // CloseFile() clears the pointer it is given through a cFile reference, so a variable of the
    // base type is needed; a cMultiFile pointer would not bind.
    cFile* file = multi;
    reader.CloseFile(file);
    EXPECT_EQ(file, nullptr);
}

TEST_F(AsyncReader, AnArcEntryThatEndsEarlyFailsInsteadOfPollingForever)
{
    // The directory claims more than the entry's stream holds: the buffer
    // can never be filled.
    std::vector<tArcItem> items = {{"PACKED.TXT", TextBytes(1000, 4), true}};
    std::string directory = ArcDirectory(items, {0});
    // Offset 12 in the first record is the size the reader goes by. It now says 300000 for a
    // stream of 1000 bytes, and the buffer of 400000 is large enough that the read is not refused
    // at once for its size.
    PutLE32(directory, 12, 300000);
    WriteTestFile(m_home + "/data.arc", BuildArc(items, 0, &directory).bytes);
    fileManager->Release();
    fileManager->AddHomeDirectory(m_home.c_str(), 0);
    cAsyncReader reader(400000);
    reader.StartRead("PACKED.TXT");
    for (int i = 0; i < 10 && reader.GetState() == READASYNC_READING; ++i)
        reader.Update();
    // Ten polls must be enough to notice that the stream has ended short. The shared reading flag
    // has to be cleared on this path too, and the partly filled buffer is not handed out.
    EXPECT_EQ(reader.GetState(), READASYNC_FAILED);
    EXPECT_EQ(cAsyncReader::bReading, 0);
    EXPECT_EQ(reader.GetMemFile(), nullptr);
}

}   // namespace
