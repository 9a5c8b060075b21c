#pragma once
// The script type codes of export entries, the export channels and the
// string copy the export tables use.
//
// Every type in an export entry is one 32-bit code. The value types carry
// their size in script words; the object codes are references and move no
// words as values:
//   SCR_TYPE_VOID      0x7FFFFFD8  "void"     0 words
//   SCR_TYPE_BOOL      0x7FFFFFDD  "bool"     1 (0 or 1)
//   SCR_TYPE_STRING    0x7FFFFFE7  "string"   1 (arena address)
//   SCR_TYPE_FLOAT     0x7FFFFFE9  "float"    1 (the float's bits)
//   SCR_TYPE_INT       0x7FFFFFEA  "int"      1
//   SCR_TYPE_VECT2     0x7FFFFFDC  "tVect2"   2 (x first)
//   SCR_TYPE_VECT3     0x7FFFFFDB  "tVect3"   3 (x first)
//   SCR_TYPE_OBJECT    0x7FFFFFD5  a reference to an object of any class
//   below 0x7FFFFFD5   a reference to an object of the class with that
//                      class index (0 is cBaseClass; the export file numbers
//                      the classes)
// The compiler uses further codes of this range for its own purposes; an
// export entry uses only these.
#include <cstdint>

enum : uint32_t
{
    SCR_TYPE_OBJECT = 0x7FFFFFD5u,
    SCR_TYPE_VOID = 0x7FFFFFD8u,
    SCR_TYPE_VECT3 = 0x7FFFFFDBu,
    SCR_TYPE_VECT2 = 0x7FFFFFDCu,
    SCR_TYPE_BOOL = 0x7FFFFFDDu,
    SCR_TYPE_STRING = 0x7FFFFFE7u,
    SCR_TYPE_FLOAT = 0x7FFFFFE9u,
    SCR_TYPE_INT = 0x7FFFFFEAu,
};

// 1 for a code that names a native class by its class index.
inline int ScrIsClassCode(uint32_t code)
{
    return code < SCR_TYPE_OBJECT;
}

// Script words a value of the type takes: 0 for void, 1, 2 or 3 for the
// value types, -1 for every other code (object results move no words).
inline int ScrTypeWords(uint32_t code)
{
    switch (code)
    {
    case SCR_TYPE_VOID: return 0;
    case SCR_TYPE_BOOL:
    case SCR_TYPE_STRING:
    case SCR_TYPE_FLOAT:
    case SCR_TYPE_INT: return 1;
    case SCR_TYPE_VECT2: return 2;
    case SCR_TYPE_VECT3: return 3;
    default: return -1;
    }
}

// Export channels: every table and static entry carries one; the runtime
// only copies it, the export file records it.
enum
{
    SCR_CHANNEL_PUBLIC = 0,
    SCR_CHANNEL_RENDER = 1,
    SCR_CHANNEL_SOUND = 2,
};

// One channel record, 16 bytes as the export file stores it: the id, then
// the name copied with a bound of 10 characters (a name of 10 or more
// characters is not terminated inside the first 10 bytes); every byte after
// the copied name is zero.
struct _tChannel
{
    int32_t id;
    char name[12];

    void Set(int channelId, const char* channelName);
};
static_assert(sizeof(_tChannel) == 16, "a channel record is 16 bytes in the export file");

// The 24-byte header of a class record in the export file: function count,
// variable count, name length, object size, channel, file class index of
// the base class (-1 for none); written field by field.
struct _tSaveClass
{
    uint32_t nFunctions;
    uint32_t nVariables;
    uint32_t nNameLength;
    uint32_t nObjSize;
    uint32_t nChannel;
    int32_t nBase;
};

// A tracked copy of text (cDebugSystem::SafeMalloc); null for null.
char* ScrStrDup(const char* text);
