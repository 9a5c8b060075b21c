// The static memory pool and its lifetime under several file managers.
#include <cstdint>
#include <cstring>

#include "io/archive.h"
#include "io/dir_list.h"
#include "io/file_system.h"
#include "io/mem_pool.h"
#include "log_fixture.h"

namespace {

using StaticPool = cLogTest;

TEST_F(StaticPool, RequestsAreCarvedFromFourKilobyteBlocks)
{
    EXPECT_EQ(FileSystemGetStaticMemory(4081, 4), nullptr);
    EXPECT_EQ(FileSystemGetStaticMemory(0, 1), nullptr);
    EXPECT_EQ(FileSystemStaticBlockCount(), 0);

    char* a = static_cast<char*>(FileSystemGetStaticMemory(24, 4));
    char* b = static_cast<char*>(FileSystemGetStaticMemory(24, 4));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b - a, 24);
    EXPECT_EQ(FileSystemStaticBlockCount(), 1);

    // Alignment gaps are skipped.
    char* c = static_cast<char*>(FileSystemGetStaticMemory(1, 1));
    char* d = static_cast<char*>(FileSystemGetStaticMemory(8, 8));
    EXPECT_EQ(c, b + 24);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 8, 0u);
    EXPECT_GT(d, c);

    // 2000 bytes when about 1000 remain start a new block.
    FileSystemGetStaticMemory(4080 - 1000 - static_cast<int>(d + 8 - a), 1);
    EXPECT_EQ(FileSystemStaticBlockCount(), 1);
    char* e = static_cast<char*>(FileSystemGetStaticMemory(2000, 1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(FileSystemStaticBlockCount(), 2);
    memset(e, 0x5A, 2000);

    // A request no empty block can hold finds none (and takes no block).
    EXPECT_EQ(FileSystemGetStaticMemory(4080, 1), nullptr);
    EXPECT_EQ(FileSystemStaticBlockCount(), 2);

    FileSystemFreeAllStaticMemory();
    EXPECT_EQ(FileSystemStaticBlockCount(), 0);
}

TEST_F(StaticPool, LivesAsLongAsTheLastFileManager)
{
    FileSystemAddManager();
    ASSERT_NE(g_pDirList, nullptr);
    cDirList* list = g_pDirList;
    FileSystemAddManager();   // a second manager shares the state
    EXPECT_EQ(g_pDirList, list);
    EXPECT_EQ(FileSystemManagerCount(), 2);

    cArchive archive;
    ASSERT_EQ(archive.SetHome("home"), 1);
    char name[] = "Sub/Entry.txt";
    tFileEntry* entry = archive.CreateFileEntry(name, 0, 0, nullptr);
    ASSERT_NE(entry, nullptr);
    archive.Insert(entry);

    // One manager goes: the other's entries stay valid.
    FileSystemReleaseManager();
    EXPECT_EQ(g_pDirList, list);
    EXPECT_GT(FileSystemStaticBlockCount(), 0);
    EXPECT_STREQ(entry->m_pDir, "SUB\\");
    EXPECT_STREQ(entry->m_pName, "ENTRY.TXT");
    EXPECT_EQ(archive.BSearch("SUB\\ENTRY.TXT"), entry);

    FileSystemReleaseManager();
    EXPECT_EQ(g_pDirList, nullptr);
    EXPECT_EQ(FileSystemStaticBlockCount(), 0);

    FileSystemReleaseManager();   // unmatched
    EXPECT_NE(LogText().find("FileSystemReleaseManager: no file manager is alive\n"), std::string::npos);
    EXPECT_EQ(FileSystemManagerCount(), 0);
}

}   // namespace
