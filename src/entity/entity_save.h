#pragma once
// Entity save and load by field table. A class describes the fields it
// saves with tEntityVar rows; SaveFields writes them in row order in the
// stored form of each type (little-endian, field by field), LoadFields
// reads them back. Entity pointers are stored as reference numbers
// (entity_references.h) and relinked after every entity is loaded.
//
//   tEntityVar cLamp::m_saveData[] = {
//       {ENTITY_VAR_INT32, ENTITY_VAR_FIELD(cLamp, m_nColour), 1, 0, 0},
//       {ENTITY_VAR_SAFE_PTR, ENTITY_VAR_FIELD(cLamp, m_target), 1, 0, 0},
//   };
//   SaveFields(stream, "cLamp", lamp, cLamp::m_saveData, 2);
//
// A save is outside input: every length it gives is checked against the
// bytes left before anything is allocated or copied, and a truncated or
// corrupt save stops LoadFields with one log line on the LOADSAVE channel
// naming the class, the row and the byte offset, with the result 0.
// Whatever the load made so far sits in the object's fields, owned by it.
#include <cstddef>
#include <cstdint>

#include "core/list.h"

class cByteStream;
class cObjEntity;

// Row types (the stored forms are described at each).
enum : int
{
    ENTITY_VAR_BYTE = 0,       // count x 1 byte (also 1 and 4)
    ENTITY_VAR_SHORT = 2,      // count x 2 bytes (also 5)
    ENTITY_VAR_INT32 = 3,      // count x 4 bytes (also 6, 7, 9): int32_t, uint32_t, float
    ENTITY_VAR_UINT16 = 5,
    ENTITY_VAR_INT = 6,
    ENTITY_VAR_DWORD = 9,
    ENTITY_VAR_INT64 = 8,      // count x 8 bytes (also 10)
    ENTITY_VAR_VECT3 = 11,     // count x 12 bytes
    ENTITY_VAR_M3X3 = 12,      // count x 36 bytes
    ENTITY_VAR_M4X4 = 13,      // count x 64 bytes
    ENTITY_VAR_STRING = 14,    // owned tracked char*: u32 length with the zero, then the bytes
    ENTITY_VAR_MODEL = 15,     // cModel*: u32 flag, name string, the model's state
    ENTITY_VAR_ENTITY = 16,    // owned cObjEntity*: u32 flag, type name with its zero, the entity's Save
    ENTITY_VAR_SAFE_PTR = 17,  // count x cSafePtr<cObjEntity>: u32 reference numbers
    ENTITY_VAR_SAFE_LIST = 18, // cSafePtrList<cObjEntity>: u32 n, n reference numbers
    ENTITY_VAR_STATIC = 19,    // a static address: nothing stored
    ENTITY_VAR_PHYSICS = 20,   // cPhysicsObject*
    ENTITY_VAR_JOINT = 21,     // cJoint*: u32 joint index (-1 none); loaded from the entity manager's physics manager
    ENTITY_VAR_RAW = 22,       // count x element-size bytes
    ENTITY_VAR_BLOCK = 23,     // pointer to element-size bytes: u32 flag, the bytes
    ENTITY_VAR_SHADER = 24,    // count x int shader index: the shader's name as a string (u32 0 for -1); loaded by name
    ENTITY_VAR_SCRIPT_INDEX = 25,   // count x int script object index: 4 bytes each, mapped by GetNewIdx on load
    ENTITY_VAR_SCRIPT_OBJECT = 26,  // cBaseClass*: u32 its object index (-1 none), mapped by GetNewIdx on load
    ENTITY_VAR_FUNCTION = 27,  // cFncHandle* (owned): u32 flag, the function name with its zero, u32 the class index
    ENTITY_VAR_TYPES = 28,     // rows of this type or above are skipped
};

enum : uint16_t
{
    ENTITY_VAR_ABSOLUTE = 0x1,   // the address is absolute, not an offset into the object
};

struct tEntityVar
{
    int m_nType;
    intptr_t m_nAddress;   // offset into the object, or with ENTITY_VAR_ABSOLUTE an address
    int m_nCount;
    uint16_t m_nFlags;
    int16_t m_nElementSize;   // bytes of one element (types 22 and 23)
};

// The offset of a field of a class for a save row. Entity classes are not
// standard-layout (virtual functions), which offsetof supports on the
// compilers used here as long as there is no virtual base; tables are
// defined between ENTITY_SAVE_TABLE_BEGIN and ENTITY_SAVE_TABLE_END, which
// silence that warning for them alone.
#define ENTITY_VAR_FIELD(cls, field) static_cast<intptr_t>(offsetof(cls, field))
#define ENTITY_SAVE_TABLE_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
#define ENTITY_SAVE_TABLE_END _Pragma("GCC diagnostic pop")

// Writes the rows' fields in order; 1, or 0 when a field cannot be saved
// (a physics object outside a physics manager; logged).
int SaveFields(cByteStream& stream, const char* name, void* object, const tEntityVar* table, int rows);
// Reads them back; 1, or 0 with one log line for a truncated or corrupt save.
int LoadFields(cByteStream& stream, const char* name, void* object, const tEntityVar* table, int rows);
// Adds the object itself (an entity) to the list, then every owned
// sub-entity of its type-16 rows with their own, and registers the
// addresses of type-19 rows.
void EnumEntitiesA(cList<cObjEntity*>* list, void* object, const tEntityVar* table, int rows);
