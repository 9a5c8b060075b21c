#pragma once
// Script words on a 64-bit host: the value map every script component obeys.
//
// A script value is one 32-bit word, and so is everything the script side
// keeps where a 32-bit build kept a host address: string addresses, the
// native object in object word 0, the virtual table in word 1, word 0 of
// object references, the addresses that the address instructions push,
// frame and base pointers. No host address is ever stored in a script word,
// a script table or a save. The word's value says what it is:
//
//   0                         null (string, object, word 0 of a reference)
//   1 .. 0x0000FFFF           never mapped: a small int used as an address faults
//   0x00010000 .. 0x1FFFFFFF  address in the script arena (ScriptSpace, 512 MB)
//   0x20000000 .. 0x2FFFFFFF  never mapped
//   0x30000000 .. 0x3FFFFFFF  virtual-table id: 0x30000000 + (class << 12) + (state + 1);
//                             state field 0 is the class's own table
//   0x40000000 .. 0x7FFFFFFF  native object handle: 0x40000000 + (generation << 20) + slot
//   0x80000000 and above      never an address or handle (covers the unwritten mark 0xFCFCFCFC)
//
// Every valid value is positive as a signed word, so "word 0 > 0" still
// means "is valid"; the ranges are disjoint, so a word of the wrong kind
// fails the check of the kind it is used as.
//
// Binding for every script component: script words stay 32 bits; compiled
// code, compiled project files, the export file and saved states keep their
// byte layouts; a word is turned into a host pointer only through the
// checked access of ScriptSpace (addresses), cScriptHandleTable::Lookup
// (native objects) or a table decode (virtual tables).
#include <cstdint>

// ---- arena regions (addresses are offsets from the arena base) -----------
enum : uint32_t
{
    SCRIPT_READ_LOW = 0x00010000u,    // lowest readable address (below: the null guard)
    SCRIPT_WRITE_LOW = 0x02000000u,   // lowest writable address (below: constants, read-only to scripts)
    SCRIPT_ARENA_TOP = 0x20000000u,   // first address past the arena

    // Constants: string constants of loaded modules in load order.
    SCRIPT_CONST_LOW = 0x00010000u,
    SCRIPT_CONST_TOP = 0x02000000u,
    // Cells (exported static variables, registration order, from the bottom)
    // and native-object views (slabs per view size, from the top).
    SCRIPT_CELL_LOW = 0x02000000u,
    SCRIPT_CELL_TOP = 0x04000000u,
    // String heap: script strings and blocks.
    SCRIPT_HEAP_LOW = 0x04000000u,
    SCRIPT_HEAP_TOP = 0x10000000u,
    // State slots: the memory of object and machine states.
    SCRIPT_SLOT_LOW = 0x10000000u,
    SCRIPT_SLOT_TOP = 0x20000000u,

    SCRIPT_TABLE_ID_LOW = 0x30000000u,
    SCRIPT_TABLE_ID_TOP = 0x40000000u,
    SCRIPT_HANDLE_LOW = 0x40000000u,
    SCRIPT_HANDLE_TOP = 0x80000000u,

    // The mark of a state word that was never written.
    SCRIPT_UNWRITTEN = 0xFCFCFCFCu,
};

// State slots: slot s starts at SCRIPT_SLOT_LOW + SCRIPT_SLOT_BYTES * s; a
// state larger than one slot takes a run of consecutive slots. The last
// SCRIPT_MACHINE_SLOTS slots are kept for the machine's own states.
enum : uint32_t
{
    SCRIPT_SLOT_BYTES = 512,
    SCRIPT_SLOT_WORDS = 128,
    SCRIPT_SLOT_COUNT = (SCRIPT_SLOT_TOP - SCRIPT_SLOT_LOW) / SCRIPT_SLOT_BYTES,
    SCRIPT_MACHINE_SLOTS = 2048,
};

// Native object handles: 20-bit slot, 10-bit generation.
enum : uint32_t
{
    SCRIPT_HANDLE_SLOT_BITS = 20,
    SCRIPT_HANDLE_SLOTS = 1u << SCRIPT_HANDLE_SLOT_BITS,   // at most this many live handles
    SCRIPT_HANDLE_SLOT_MASK = SCRIPT_HANDLE_SLOTS - 1,
    SCRIPT_HANDLE_GENERATIONS = 1024,                     // a slot's generation wraps after this many reuses
};

// Virtual-table ids: 16-bit class index, 12-bit state field.
enum : int
{
    SCRIPT_TABLE_CLASSES = 0x10000,   // class indices 0 .. 0xFFFF
    SCRIPT_TABLE_STATES = 0xFFF,      // state indices 0 .. 0xFFE (field 1 .. 0xFFF)
};

// What a word is, by its value alone.
enum tScriptWordKind
{
    SCRIPT_WORD_NULL = 0,
    SCRIPT_WORD_UNMAPPED = 1,   // in no range: fails every check
    SCRIPT_WORD_ADDRESS = 2,    // inside the arena (the access still decides whether it may read or write)
    SCRIPT_WORD_TABLE_ID = 3,
    SCRIPT_WORD_HANDLE = 4,
};

inline tScriptWordKind ScriptWordKind(uint32_t word)
{
    if (word == 0)
        return SCRIPT_WORD_NULL;
    if (word - SCRIPT_READ_LOW < SCRIPT_ARENA_TOP - SCRIPT_READ_LOW)
        return SCRIPT_WORD_ADDRESS;
    if (word - SCRIPT_TABLE_ID_LOW < SCRIPT_TABLE_ID_TOP - SCRIPT_TABLE_ID_LOW)
        return SCRIPT_WORD_TABLE_ID;
    if (word - SCRIPT_HANDLE_LOW < SCRIPT_HANDLE_TOP - SCRIPT_HANDLE_LOW)
        return SCRIPT_WORD_HANDLE;
    return SCRIPT_WORD_UNMAPPED;
}

// Whether a word is an address in the string heap (the only strings anyone
// frees: constants and null belong to nobody).
inline bool ScriptInHeap(uint32_t word)
{
    return word - SCRIPT_HEAP_LOW < SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW;
}

// ---- virtual-table ids ----------------------------------------------------
// The id of a class's table (stateIndex -1) or of one of its states' tables
// (stateIndex 0 .. SCRIPT_TABLE_STATES - 1); 0 (never an id) when either
// index is out of range. The tables themselves belong to the machine.
inline uint32_t ScriptTableId(int classIndex, int stateIndex)
{
    if (classIndex < 0 || classIndex >= SCRIPT_TABLE_CLASSES || stateIndex < -1 || stateIndex >= SCRIPT_TABLE_STATES)
        return 0;
    return SCRIPT_TABLE_ID_LOW + (static_cast<uint32_t>(classIndex) << 12) + static_cast<uint32_t>(stateIndex + 1);
}

// Splits a table id: 1 with *classIndex and *stateIndex (-1 for the class's
// own table) set; 0 for a word that is not a table id (outputs untouched).
// Whether the class and state exist is for the table's owner to check.
inline int ScriptTableIdDecode(uint32_t word, int* classIndex, int* stateIndex)
{
    uint32_t x = word - SCRIPT_TABLE_ID_LOW;
    if (x >= SCRIPT_TABLE_ID_TOP - SCRIPT_TABLE_ID_LOW)
        return 0;
    *classIndex = static_cast<int>(x >> 12);
    *stateIndex = static_cast<int>(x & 0xFFFu) - 1;
    return 1;
}

// ---- native object handles ------------------------------------------------
inline uint32_t ScriptHandleMake(uint32_t slot, uint32_t generation)
{
    return SCRIPT_HANDLE_LOW + ((generation % SCRIPT_HANDLE_GENERATIONS) << SCRIPT_HANDLE_SLOT_BITS) +
           (slot & SCRIPT_HANDLE_SLOT_MASK);
}
