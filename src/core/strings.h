#pragma once
// Small string helpers every subsystem uses.

// Formats into one shared static 1024-byte buffer and returns it; longer
// results are cut. The next call overwrites the text: use or copy it at once.
char* sprint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A copy of text in a block from cDebugSystem::SafeMalloc; null for null.
char* sstrdup(const char* text);

// Gives the block back with cDebugSystem::SafeFree and nulls the pointer;
// a null pointer is left alone without a report.
void quietsfree_block(void*& block);
template <class T>
void quietsfree(T*& block)
{
    void* raw = const_cast<void*>(static_cast<const void*>(block));
    quietsfree_block(raw);
    block = nullptr;
}

// Bounded formatting into a caller's buffer: always terminated, cut to size - 1.
int snprint(char* dest, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
