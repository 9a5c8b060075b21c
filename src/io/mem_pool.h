#pragma once
// The file system's static memory pool: archive tables take their small
// records (entries, names, folder strings) from 4 KB blocks instead of one
// heap block each. Nothing is given back singly; the whole pool goes at once
// when the last file manager goes (see file_system.h).

// One pool block: a header, then the data area records are cut from.
struct tStaticMemoryBlock
{
    int m_nCapacity;                 // bytes in the data area
    int m_nUsed;                     // bytes handed out (gaps included)
    tStaticMemoryBlock* m_pNext;     // the block that was the head before
};

enum
{
    STATIC_MEMORY_BLOCK = 4096,
    STATIC_MEMORY_CAPACITY = 4080,
};

// size bytes aligned to alignment from the head block (a new head block
// when they do not fit); null for a size outside 1 .. 4080 or one that
// cannot fit even an empty block.
void* FileSystemGetStaticMemory(int size, int alignment);
// A copy of text in the pool (alignment 1); null for null or a text too long.
char* FileSystemStaticCopy(const char* text, int length);
// Releases every block. Every record taken from the pool dangles afterwards.
void FileSystemFreeAllStaticMemory();
// Number of blocks in the chain.
int FileSystemStaticBlockCount();
