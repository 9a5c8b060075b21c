#pragma once
// Field tables of saved objects: native script-visible classes save and
// load their fields through a static table of tScriptVar rows, each naming a
// field's kind, where it lies and how many elements it has. ScrSaveFields
// writes the fields in table order and ScrLoadFields reads them back in the
// same order.
//
// Kinds and the bytes one row stores (count = the row's element count),
// each element raw, little-endian as this machine keeps it:
//   0, 1         count x 1
//   2            count x 2
//   3, 4, 5, 7   count x 4
//   6, 8         count x 8
//   9            count x 12 (three floats)
//   10           count x 36 (a 3 x 3 float matrix)
//   11           count x 64 (a 4 x 4 float matrix)
//   12           one string: the field holds a tracked char*; SaveString's format
//   14           count x the row's element size
//   15           one object link: the field is a tScrLink; 4 bytes, the
//                linked object's id, -1 for none or a link to an object
//                that is gone
//   13, negative and above 15: nothing
//
// Where a row's field lies: the object address plus the offset; the offset
// itself (an absolute address) with SCRVAR_ABSOLUTE; the object's script
// view plus the offset with SCRVAR_VIEW (only for an object passed as its
// cBaseClass part, and only for the byte kinds: a view holds no host
// pointer or link).
//
// A link read back is not written into its field: it is appended to
// cBaseClass::m_loader as a pending _tClassLoader {field, saved id}, and
// the class manager's load resolves it once every object of the save exists.
//
// Saved blocks are outside data. ScrLoadFields first walks the whole table
// against the bytes the stream holds and changes nothing when the block is
// short or a string length is out of range: it logs the fault on SCRIPT and
// returns 0, so the object's load fails; only a complete block is read into
// the fields.
#include <cstdint>

#include "script/script_view.h"

class cBaseClass;
class cByteStream;

enum
{
    SCRVAR_ABSOLUTE = 1,   // the offset is the field's absolute address
    SCRVAR_VIEW = 2,       // the offset is a byte offset in the object's script view
};

// One row of a field table. A host table, never saved.
struct tScriptVar
{
    int32_t kind;
    intptr_t offset;     // byte offset, or the absolute address with SCRVAR_ABSOLUTE
    int32_t count;       // elements (a negative count stores nothing)
    uint16_t flags;      // SCRVAR_*
    uint16_t elemSize;   // bytes of one element of kind 14
};

// A pending object link: the link field to patch and the saved object id
// (after resolution, the object's new index).
struct _tClassLoader
{
    tScrLink* field;
    int32_t id;
};

// Whole bytes a saved block may still read from stream: what was written
// after the cursor, within the read limit.
uint64_t ScrStreamBytesLeft(cByteStream& stream);

// Writes every row of table (count rows) for object; 1, or 0 when the
// stream refused a write. The class name is not used.
int ScrSaveFields(cByteStream& stream, const char* className, void* object, const tScriptVar* table, int count);
int ScrSaveFields(cByteStream& stream, const char* className, cBaseClass* object, const tScriptVar* table, int count);
// Reads every row back; 1, or 0 (logged on SCRIPT, nothing changed) for a
// block that is short, holds a bad string or names a row it cannot read.
int ScrLoadFields(cByteStream& stream, const char* className, void* object, const tScriptVar* table, int count);
int ScrLoadFields(cByteStream& stream, const char* className, cBaseClass* object, const tScriptVar* table, int count);

// A string: u32 length counting the terminator, then that many bytes ending
// with the terminator; a null string is the single word 0. 1, or 0 when
// the stream refused a write.
int SaveString(cByteStream& stream, const char* text);
// Reads a string written by SaveString: a new tracked allocation, or null
// for a saved null string and for bad data (a negative length, a length
// above the bytes left, a short read, no terminator at the end: logged on
// SCRIPT).
char* LoadStringA(cByteStream& stream);
// The same with the failure told apart: 1 with *text the string (null for a
// saved null), or 0 for bad data (logged, *text null, the stream's cursor
// where it was).
int LoadStringChecked(cByteStream& stream, char** text);
