/*
 * Copies the fields named by a row table between an object and a stream. Each public save or load
 * call packs its arguments into a tFieldWalk, and SaveWalk or LoadWalk then goes through the rows,
 * with CheckRow as the gate before a row is placed. Saving is a single pass; loading measures the
 * block, rewinds and then reads. Field rows carry no kind or size in the stream, so both sides
 * must use the same rows in the same order. The string functions serve the string rows and can
 * also be called on their own.
 */
#include "script/save_fields.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "script/base_class.h"

namespace {

enum
{
    KIND_STRING = 12,
    KIND_LINK = 15,
};

// Bytes one element of a byte-copy kind takes; 0 for the kinds that store
// something else (string, link) or nothing.
uint32_t ElementBytes(const tScriptVar& row)
{
    switch (row.kind)
    {
    case 0:
    case 1: return 1;
    case 2: return 2;
    case 3:
    case 4:
    case 5:
    case 7: return 4;
    case 6:
    case 8: return 8;
    case 9: return 12;
    case 10: return 36;
    case 11: return 64;
    // The one size that comes from the row itself; an elemSize of 0 makes the row store nothing.
    case 14: return row.elemSize;
    default: return 0;
    }
}

// The product is 64 bits wide so that CheckRow can test it before the walks narrow it. A kind 9
// row with count 3 gives 3 x 12 = 36. Strings and links give 0, which is why the walks test for
// bytes first and for those two kinds after.
uint64_t RowBytes(const tScriptVar& row)
{
    return row.count > 0 ? static_cast<uint64_t>(row.count) * ElementBytes(row) : 0;
}

// One table walk: the object (null for absolute rows only), the arena
// address of its view (0 when the object is not a cBaseClass).
struct tFieldWalk
{
    const char* className;
    uint8_t* object;
    uint32_t view;
    const tScriptVar* table;
    int count;

    const char* Name() const { return className ? className : ""; }

    // Logs and gives 0 for a row this walk cannot place.
    int CheckRow(int i) const
    {
        const tScriptVar& row = table[i];
        // SCRVAR_VIEW is tested before SCRVAR_ABSOLUTE, here and in the walks, so a row with both
        // flags counts as a view row.
        if (row.flags & SCRVAR_VIEW)
        {
            if (!view)
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Saved fields of %s: row %d lies in a script view, but the object "
                                                   "is not passed as a cBaseClass\n", Name(), i);
                return 0;
            }
            if (row.kind == KIND_STRING || row.kind == KIND_LINK)
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Saved fields of %s: row %d of kind %d cannot lie in a script "
                                                   "view\n", Name(), i, row.kind);
                return 0;
            }
        }
        else if (!(row.flags & SCRVAR_ABSOLUTE) && !object && (ElementBytes(row) || row.kind == KIND_STRING ||
                                                               row.kind == KIND_LINK))
        {
            // Only kinds that store something need an object. The test uses the element size, not
            // the count, so a kind 3 row with count 0 is still refused here, while a kind 13 row
            // passes.
            cDebugSystem::SendToLog(CH_SCRIPT, "Saved fields of %s: row %d has no object\n", Name(), i);
            return 0;
        }
        // Keeps the later casts to uint32_t exact. For example, 40,000,000 elements of kind 11
        // need 2,560,000,000 bytes, which is above the limit of 2,147,483,647.
        if (RowBytes(row) > 0x7FFFFFFFu)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Saved fields of %s: row %d is too large\n", Name(), i);
            return 0;
        }
        return 1;
    }

    // The field of a host row.
    uint8_t* HostField(const tScriptVar& row) const
    {
        if (row.flags & SCRVAR_ABSOLUTE)
            return reinterpret_cast<uint8_t*>(row.offset);
        return object + row.offset;
    }
    // The field of a view row, checked for bytes bytes (writable when write).
    const void* ViewRead(const tScriptVar& row, uint32_t bytes) const
    {
        return ScriptSpace::Get().ReadPtr(view + static_cast<uint32_t>(row.offset), bytes);
    }
    void* ViewWrite(const tScriptVar& row, uint32_t bytes) const
    {
        return ScriptSpace::Get().WritePtr(view + static_cast<uint32_t>(row.offset), bytes);
    }
};

// A refused write only clears ok, and the remaining rows are still tried. A row that CheckRow
// rejects ends the walk at once, with the rows before it already in the stream.
int SaveWalk(cByteStream& stream, const tFieldWalk& walk)
{
    int ok = 1;
    for (int i = 0; i < walk.count; ++i)
    {
        const tScriptVar& row = walk.table[i];
        if (!walk.CheckRow(i))
            return 0;
        const uint32_t bytes = static_cast<uint32_t>(RowBytes(row));
        if (bytes)
        {
            const void* field = (row.flags & SCRVAR_VIEW) ? walk.ViewRead(row, bytes) : walk.HostField(row);
            ok &= stream.Write(field, bytes) ? 1 : 0;
        }
        else if (row.kind == KIND_STRING)
        {
            const char* text;
            // HostField gives plain bytes, so the pointer value is copied out instead of being
            // read through a cast.
            memcpy(&text, walk.HostField(row), sizeof(text));
            ok &= SaveString(stream, text);
        }
        else if (row.kind == KIND_LINK)
        {
            tScrLink link;
            memcpy(&link, walk.HostField(row), sizeof(link));
            const cBaseClass* target = link.Get();
            ok &= stream.WriteInt32(target ? target->GetObjID() : -1);
        }
    }
    return ok;
}

// Checks that the stream holds the whole block the table describes (the
// cursor moves over it); 0 after logging the first fault.
int MeasureWalk(cByteStream& stream, const tFieldWalk& walk)
{
    for (int i = 0; i < walk.count; ++i)
    {
        const tScriptVar& row = walk.table[i];
        if (!walk.CheckRow(i))
            return 0;
        uint64_t bytes = RowBytes(row);
        if (row.kind == KIND_STRING)
        {
            // A string's size is known only from the stream, so it is read in full here to check
            // its length and terminator. This copy is then freed; LoadWalk reads the string again
            // for the field.
            char* text = nullptr;
            if (!LoadStringChecked(stream, &text))
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Saved fields of %s: row %d holds a bad string\n", walk.Name(), i);
                return 0;
            }
            quietsfree(text);
            continue;
        }
        // RowBytes is 0 for a link, so the size of its saved id is set here. The row's count plays
        // no part.
        if (row.kind == KIND_LINK)
            bytes = 4;
        if (!bytes)
            continue;
        const uint64_t left = ScrStreamBytesLeft(stream);
        if (bytes > left)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Saved fields of %s: row %d needs %u bytes, %u are left\n", walk.Name(),
                                    i, static_cast<unsigned>(bytes), static_cast<unsigned>(left));
            return 0;
        }
        // The cursor counts bits: a row of 12 bytes moves it by 96.
        stream.SetCurPos(stream.GetCurPos() + static_cast<unsigned>(bytes) * 8u);
    }
    return 1;
}

// Does not call CheckRow itself: the second pass relies on MeasureWalk having accepted every row
// of this same table.
int LoadWalk(cByteStream& stream, const tFieldWalk& walk)
{
    const unsigned start = stream.GetCurPos();
    const int whole = MeasureWalk(stream, walk);
    // Rewinds before the result is tested, so a rejected block also leaves the cursor where it
    // began.
    stream.SetCurPos(start);
    if (!whole)
        return 0;
    for (int i = 0; i < walk.count; ++i)
    {
        const tScriptVar& row = walk.table[i];
        const uint32_t bytes = static_cast<uint32_t>(RowBytes(row));
        int ok = 1;
        if (bytes)
        {
            void* field = (row.flags & SCRVAR_VIEW) ? walk.ViewWrite(row, bytes) : walk.HostField(row);
            ok = stream.Read(field, bytes);
        }
        else if (row.kind == KIND_STRING)
        {
            // What the field held before is not released: it may be static text.
            char* text = nullptr;
            ok = LoadStringChecked(stream, &text);
            memcpy(walk.HostField(row), &text, sizeof(text));
        }
        else if (row.kind == KIND_LINK)
        {
            const int32_t id = stream.ReadInt32(-1);
            // The list is made when the first link is read and is shared by later loads, so
            // pending links of several objects gather in it.
            if (!cBaseClass::m_loader)
                cBaseClass::m_loader = snew<cList<_tClassLoader*>>(10, 10);
            _tClassLoader* pending = snew<_tClassLoader>();
            // Keeps the address of the field itself, so the object must stay in place until its
            // links are resolved.
            pending->field = reinterpret_cast<tScrLink*>(walk.HostField(row));
            pending->id = id;
            try
            {
                cBaseClass::m_loader->Add(&pending);
            }
            catch (...)
            {
                // The list does not own the record yet if Add throws, so it is deleted here before
                // the exception goes on.
                sdelete(pending);
                throw;
            }
        }
        if (!ok)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Saved fields of %s: row %d could not be read\n", walk.Name(), i);
            return 0;
        }
    }
    return 1;
}

// A null table becomes a count of 0, so saving or loading it succeeds without touching the
// stream's contents or the object.
tFieldWalk Walk(const char* className, void* object, uint32_t view, const tScriptVar* table, int count)
{
    return tFieldWalk{className, static_cast<uint8_t*>(object), view, table, table ? count : 0};
}

}   // namespace

uint64_t ScrStreamBytesLeft(cByteStream& stream)
{
    const unsigned pos = stream.GetPos(), size = stream.GetSize();
    // The comparison keeps the unsigned subtraction from wrapping when the cursor is at or past
    // the end. With position 10, size 30 and a read limit of 12 bytes, written is 20 and the
    // result is 12.
    const uint64_t written = size > pos ? size - pos : 0;
    const uint64_t readable = stream.GetReadByteSize();
    return written < readable ? written : readable;
}

int ScrSaveFields(cByteStream& stream, const char* className, void* object, const tScriptVar* table, int count)
{
    GUARD_BEGIN("ScrSaveFields");
    return SaveWalk(stream, Walk(className, object, 0, table, count));
    GUARD_END;
}

// Chosen over the void* form for pointers to classes derived from cBaseClass. Row offsets then
// count from the cBaseClass part, and only this form supplies a view address, so tables with
// SCRVAR_VIEW rows need it.
int ScrSaveFields(cByteStream& stream, const char* className, cBaseClass* object, const tScriptVar* table, int count)
{
    GUARD_BEGIN("ScrSaveFields");
    return SaveWalk(stream, Walk(className, object, object ? object->GetViewAddr() : 0, table, count));
    GUARD_END;
}

int ScrLoadFields(cByteStream& stream, const char* className, void* object, const tScriptVar* table, int count)
{
    GUARD_BEGIN("ScrLoadFields");
    return LoadWalk(stream, Walk(className, object, 0, table, count));
    GUARD_END;
}

int ScrLoadFields(cByteStream& stream, const char* className, cBaseClass* object, const tScriptVar* table, int count)
{
    GUARD_BEGIN("ScrLoadFields");
    return LoadWalk(stream, Walk(className, object, object ? object->GetViewAddr() : 0, table, count));
    GUARD_END;
}

int SaveString(cByteStream& stream, const char* text)
{
    GUARD_BEGIN("SaveString");
    if (!text)
        return stream.WriteInt32(0);
    const size_t length = CrtStrlen(text) + 1;
    // The loader reads the length as a signed 32-bit number, so a larger one would come back
    // negative.
    if (length > 0x7FFFFFFFu)
        ENGINE_ERROR(CH_SCRIPT, "String of %zu bytes is too long to save\n", length);
    const int ok = stream.WriteDWord(static_cast<uint32_t>(length));
    // The text is written even when the length was refused; the result is 1 only if both writes
    // succeed. "abc" is stored as the length 4 and then 4 bytes.
    return stream.Write(text, static_cast<unsigned>(length)) && ok;
    GUARD_END;
}

int LoadStringChecked(cByteStream& stream, char** text)
{
    GUARD_BEGIN("LoadStringChecked");
    *text = nullptr;
    const unsigned start = stream.GetCurPos();
    if (ScrStreamBytesLeft(stream) < 4)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Saved string: the length is missing\n");
        return 0;
    }
    const int32_t length = stream.ReadInt32();
    if (length == 0)
        return 1;   // a saved null string
    const uint64_t left = ScrStreamBytesLeft(stream);
    // Checked before the allocation, so a damaged length cannot ask for more memory than the
    // stream has bytes left.
    if (length < 0 || static_cast<uint64_t>(length) > left)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Saved string length %d is out of range (%u bytes left)\n", length,
                                static_cast<unsigned>(left));
        // Goes back to before the length word, not just before the text.
        stream.SetCurPos(start);
        return 0;
    }
    char* copy = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(length)));
    // The length is at least 1 here, so the index is valid; for "abc" the byte tested is copy[3].
    if (!stream.Read(copy, static_cast<unsigned>(length)) || copy[length - 1] != 0)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Saved string of %d bytes has no terminator\n", length);
        cDebugSystem::SafeFree(copy);
        stream.SetCurPos(start);
        return 0;
    }
    *text = copy;
    return 1;
    GUARD_END;
}

char* LoadStringA(cByteStream& stream)
{
    GUARD_BEGIN("LoadStringA");
    char* text = nullptr;
    // The result is dropped because text is null after any failure.
    LoadStringChecked(stream, &text);
    return text;
    GUARD_END;
}
