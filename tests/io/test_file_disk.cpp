// Disk, memory and CD files: opening, the read cache's promise of one
// low-level read per 512 KB, short and failed reads, ownership of blocks.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "io/cd_file.h"
#include "io/disk_file.h"
#include "io/file_cache.h"
#include "io/mem_file.h"
#include "platform/crt_io.h"
#include "test_file_support.h"

namespace {

// Counts the device reads the cache makes.
class cCountingDiskFile : public cDiskFile
{
public:
    // Counts the call and passes it on, so the file behaves as usual while the test watches the
    // cache.
    int64_t LowRead(void* dest, int64_t count) override
    {
        ++m_nReads;
        m_sizes.push_back(count);
        return cDiskFile::LowRead(dest, count);
    }
    int m_nReads = 0;
    // Holds the sizes asked for, which need not be the sizes delivered.
    std::vector<int64_t> m_sizes;
};

using DiskFile = cFileTest;

TEST_F(DiskFile, MissingPathFailsQuietly)
{
    std::string before = LogText();
    cDiskFile f;
    EXPECT_EQ(f.Open((m_dir + "/nothing.bin").c_str(), 0), 0);
    EXPECT_EQ(f.Open(nullptr, 0), 0);
    // None of these three failures may write to the log, so its text is compared with the copy
    // taken before.
    EXPECT_EQ(f.Open(m_dir.c_str(), 0), 0);   // a folder is not a file
    EXPECT_EQ(LogText(), before);
    EXPECT_EQ(f.IsOpened(), 0);
}

TEST_F(DiskFile, SecondOpenClosesTheFirstHandle)
{
    WriteTestFile(m_dir + "/a.bin", "AAAA");
    WriteTestFile(m_dir + "/b.bin", "BBBBBB");
    int handles = OpenHandles();
    cDiskFile f;
    ASSERT_EQ(f.Open((m_dir + "/a.bin").c_str(), 0), 1);
    ASSERT_EQ(f.Getch(), 'A');
    ASSERT_EQ(f.Open((m_dir + "/b.bin").c_str(), 0), 1);
    // One handle more than at the start proves that the second Open closed the first.
    EXPECT_EQ(OpenHandles(), handles + 1);
    EXPECT_EQ(f.GetSize(), 6);
    EXPECT_EQ(f.GetPos(), 0);
    // The byte buffered from a.bin must not survive the second Open.
    EXPECT_EQ(f.Getch(), 'B');
    f.Close();
    EXPECT_EQ(OpenHandles(), handles);
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.Read(nullptr, 1), 0);
}

TEST_F(DiskFile, MillionBytesInHundredByteReadsTakeTwoDeviceReads)
{
    const std::string data = PatternBytes(1000000);
    const std::string path = m_dir + "/big.bin";
    WriteTestFile(path, data);
    cCountingDiskFile f;
    ASSERT_EQ(f.Open(path.c_str(), 0), 1);
    std::string got;
    char buf[100];
    for (int i = 0; i < 10000; ++i)
    {
        ASSERT_EQ(f.Read(buf, 100), 100) << i;
        got.append(buf, 100);
    }
    // The read at the end returns 0 without going to the device: the count below is still 2.
    EXPECT_EQ(f.Read(buf, 100), 0);
    EXPECT_EQ(f.Eof(), 1);
    EXPECT_EQ(got, data);
    EXPECT_EQ(f.m_nReads, 2);
    // The first fill takes a whole window, the second just the 475712 bytes left.
    EXPECT_EQ(f.m_sizes, (std::vector<int64_t>{524288, 1000000 - 524288}));

    // Seeks inside the buffered window (524288 .. 999999) move an index,
    // not the device; one outside it costs one fill.
    f.Seek(600000, 0);
    ASSERT_EQ(f.Read(buf, 10), 10);
    f.Seek(-5000, 1);
    // From 600010 the two moves lead to 595010 and then 597010, where the next ten bytes are
    // compared.
    f.Seek(2000, 1);
    ASSERT_EQ(f.Read(buf, 10), 10);
    EXPECT_EQ(0, memcmp(buf, data.data() + 597010, 10));
    EXPECT_EQ(f.m_nReads, 2);
    // Position 100 lies before the window, so this read costs the third fill.
    f.Seek(100, 0);
    ASSERT_EQ(f.Read(buf, 10), 10);
    EXPECT_EQ(0, memcmp(buf, data.data() + 100, 10));
    EXPECT_EQ(f.m_nReads, 3);
}

TEST_F(DiskFile, FileEndingEarlyIsAnError)
{
    const std::string path = m_dir + "/short.bin";
    WriteTestFile(path, PatternBytes(1000));
    cDiskFile f;
    // The creator claims 3000 bytes; the file holds 1000.
    ASSERT_EQ(f.Open(path.c_str(), 3000), 1);
    std::vector<char> buf(3000);
    // A short file gives -1, not the 1000 bytes that were there.
    EXPECT_EQ(f.Read(buf.data(), 3000), -1);
    EXPECT_NE(LogText().find("_read() found the end of the file at 1000 of 3000 bytes\n"), std::string::npos)
        << LogText();

    // Cut while open: the next fill finds nothing and fails.
    const std::string path2 = m_dir + "/cut.bin";
    WriteTestFile(path2, PatternBytes(FILE_CACHE_SIZE + 100));
    ASSERT_EQ(f.Open(path2.c_str(), 0), 1);
    // Buffers the first window while the file is still whole.
    ASSERT_EQ(f.Read(buf.data(), 100), 100);
    ASSERT_EQ(truncate(path2.c_str(), 50), 0);
    // The first position after that window, so the next read must go to the shortened file. The
    // seek itself still works with the size taken at Open.
    f.Seek(FILE_CACHE_SIZE, 0);
    EXPECT_EQ(f.Read(buf.data(), 100), -1);
}

TEST_F(DiskFile, FailedDeviceReadIsLogged)
{
    const std::string path = m_dir + "/f.bin";
    WriteTestFile(path, PatternBytes(500));
    cDiskFile f;
    ASSERT_EQ(f.Open(path.c_str(), 0), 1);
    // The handle now reads a folder, which fails.
    int folder = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    // Puts the folder behind the same handle number, so the file object notices nothing. Its cache
    // is still empty, so the next read has to use the device.
    ASSERT_EQ(dup2(folder, f.GetHandle()), f.GetHandle());
    close(folder);
    char buf[10];
    EXPECT_EQ(f.Read(buf, 10), -1);
    EXPECT_NE(LogText().find("_read() failed -1\n"), std::string::npos) << LogText();
}

// Positions past 4 GB reach the device unchanged.
TEST_F(DiskFile, SixtyFourBitPositions)
{
    const std::string path = m_dir + "/sparse.bin";
    // The LL suffix makes the product 64-bit; 5 GB would overflow an int.
    const int64_t far = 5LL * 1024 * 1024 * 1024;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing far past the end leaves a hole, so on a disk with sparse files the test needs little
    // real space.
    if (pwrite(fd, "FARAWAY", 7, far) != 7)
    {
        close(fd);
        GTEST_SKIP() << "no sparse files here";
    }
    close(fd);
    cDiskFile f;
    ASSERT_EQ(f.Open(path.c_str(), 0), 1);
    EXPECT_EQ(f.GetSize(), far + 7);
    EXPECT_EQ(f.Seek(far, 0), far);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 7), 7);
    EXPECT_STREQ(buf, "FARAWAY");
    EXPECT_EQ(f.Seek(-7, 2), far);
    EXPECT_EQ(f.Getch(), 'F');
    f.Close();
    unlink(path.c_str());
}

TEST_F(DiskFile, MemoryFileOpensReadsAndReleasesItsBlock)
{
    cMemFile f;
    char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(f.Open(data, 0), 0);
    EXPECT_EQ(f.Open(nullptr, 10), 0);
    ASSERT_EQ(f.Open(data, 10), 1);
    char buf[20];
    EXPECT_EQ(f.Read(buf, 20), 10);
    EXPECT_EQ(0, memcmp(buf, data, 10));
    // Even a direct low-level read stays inside the block.
    f.Seek(8, 0);
    // Position 8 of 10 leaves two bytes.
    EXPECT_EQ(f.LowRead(buf, 20), 2);
    f.Close();
    EXPECT_EQ(f.GetData(), nullptr);

    cDebugSystem::m_bInited = 1;
    // The counter is a running total, so the checks compare with its value at the start.
    int frees = cDebugSystem::m_nFreeCount;
    void* block = cDebugSystem::SafeMalloc(64);
    // Built with 1, the file owns its block and frees it in Close. The default below only borrows
    // it.
    cMemFile owner(1);
    ASSERT_EQ(owner.Open(block, 64), 1);
    owner.Close();
    EXPECT_EQ(cDebugSystem::m_nFreeCount, frees + 1);

    cMemFile borrower;
    ASSERT_EQ(borrower.Open(block = cDebugSystem::SafeMalloc(64), 64), 1);
    borrower.Close();
    EXPECT_EQ(cDebugSystem::m_nFreeCount, frees + 1);
    // The borrowed block is still the test's to free after Close.
    cDebugSystem::SafeFree(block);
    cDebugSystem::m_bInited = 0;
}

TEST_F(DiskFile, CdFileReadsItsCreatorsHandle)
{
    const std::string data = PatternBytes(300);
    const std::string path = m_dir + "/cd.bin";
    WriteTestFile(path, data);
    int handle = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(handle, 0);
    {
        // Given a size of 100 although the handle's file holds 300 bytes. The inner block destroys
        // the object before the handle is checked.
        cCdFile f(handle, 100);
        EXPECT_EQ(f.GetType(), FILE_TYPE_CD);
        ASSERT_EQ(f.Open("cd", 0), 1);
        char buf[40];
        EXPECT_EQ(f.Read(buf, 30), 30);
        EXPECT_EQ(0, memcmp(buf, data.data(), 30));
        EXPECT_EQ(f.GetPos(), 30);
        EXPECT_EQ(f.Seek(100, 0), 100);
        // Byte 100 exists behind the handle, but the file ends at its own size, so nothing is
        // read.
        EXPECT_EQ(f.Read(buf, 10), 0);
        EXPECT_EQ(f.Seek(50, 0), 50);
        EXPECT_EQ(f.Read(buf, 10), 10);
        EXPECT_EQ(0, memcmp(buf, data.data() + 50, 10));
    }
    // A result of 0 shows that the destructor left the handle open.
    EXPECT_EQ(_close(handle), 0);   // still the creator's

    cCdFile empty;
    EXPECT_EQ(empty.Open(nullptr, 0), 0);
    // Without a handle, Open still accepts a name, but reads deliver nothing.
    EXPECT_EQ(empty.Open("x", 0), 1);
    char c;
    EXPECT_EQ(empty.Read(&c, 1), 0);
}

}   // namespace
