// SaveFields / LoadFields: the stored forms of the save-table row types.
#include "entity/entity_save.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "model/model.h"
#include "model/model_manager.h"
#include "physics/phys_constraint.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"
#include "render/shader_manager.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/state.h"

namespace
{

// Longest sub-entity type name a save may give (characters).
constexpr unsigned kMaxTypeName = 143;
// Longest script function name a save may give (characters).
constexpr unsigned kMaxFunctionName = 254;

// A row marked ENTITY_VAR_ABSOLUTE gives its address as it stands and ignores the object. For
// other rows the address is a byte offset, so the object pointer has to be a char pointer before
// the addition.
void* FieldAddress(void* object, const tEntityVar& row)
{
    if (row.m_nFlags & ENTITY_VAR_ABSOLUTE)
        return reinterpret_cast<void*>(row.m_nAddress);
    return static_cast<char*>(object) + row.m_nAddress;
}

// Bytes of one element of the fixed-size types; 0 for the others.
unsigned FixedElementSize(const tEntityVar& row)
{
    // The result picks the path in SaveFields and LoadFields: a nonzero size sends the row through
    // the bulk copy, 0 sends it to the switch on the type. A raw row with an element size of 0 or
    // less also yields 0 and, having no case in either switch, stores and reads nothing.
    switch (row.m_nType)
    {
    case 0: case 1: case 4: return 1;
    case 2: case 5: return 2;
    case 3: case 6: case 7: case 9: return 4;
    case 8: case 10: return 8;
    case 11: return 12;
    case 12: return 36;
    case 13: return 64;
    case ENTITY_VAR_RAW: return row.m_nElementSize > 0 ? unsigned(row.m_nElementSize) : 0;
    default: return 0;
    }
}

// Little-endian words of `width` bytes each (vectors and matrices are floats).
unsigned WordWidth(int type)
{
    // This is the unit of byte swapping, not the element size. A three-float vector has 12 bytes
    // but a width of 4, because swapping all 12 as one word would also reverse the order of its
    // components.
    switch (type)
    {
    case 0: case 1: case 4: return 1;
    case 2: case 5: return 2;
    case 8: case 10: return 8;
    default: return 4;
    }
}

// The byte count must be a multiple of the width, and the width at most 8, the size of the swap
// buffer. The pairs from FixedElementSize and WordWidth satisfy both, for example 36 bytes in
// words of 4.
void WriteWords(cByteStream& s, const uint8_t* at, unsigned bytes, unsigned width)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Memory already holds the little-endian words.
    (void)width;
    s.Write(at, bytes);
#else
    // Each word goes out with its last byte first: with a width of 4, the big-endian bytes 01 02
    // 03 04 are stored as 04 03 02 01.
    for (unsigned i = 0; i < bytes; i += width)
    {
        uint8_t out[8];
        for (unsigned b = 0; b < width; ++b)
            out[b] = at[i + width - 1 - b];
        s.Write(out, width);
    }
#endif
}

void ReadWords(cByteStream& s, uint8_t* at, unsigned bytes, unsigned width)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    (void)width;
    s.Read(at, bytes);
#else
    for (unsigned i = 0; i < bytes; i += width)
    {
        // Zeroed first, so bytes that a failing read leaves unfilled become 0 in the field instead
        // of stack contents.
        uint8_t in[8] = {};
        s.Read(in, width);
        for (unsigned b = 0; b < width; ++b)
            at[i + width - 1 - b] = in[b];
    }
#endif
}

// Null and empty text stay distinct. Null is stored as length 0 with no bytes, an empty string as
// length 1 and its zero byte, and "abc" as length 4 and four bytes. ReadString relies on this to
// give null back for length 0.
void WriteString(cByteStream& s, const char* text)
{
    if (!text)
    {
        s.WriteDWord(0);
        return;
    }
    const unsigned n = unsigned(strlen(text)) + 1;
    s.WriteDWord(n);
    s.Write(text, n);
}

// One load in progress: the stream, the object and where the row began.
struct tLoad
{
    cByteStream& s;
    const char* name;
    void* object;
    int row;

    unsigned Left() { return s.GetReadByteSize(); }
    // Logs the failure once and answers 0.
    int Fail(const char* what)
    {
        // Rows are counted from 0 in the code but from 1 in the log, so table index 2 is reported
        // as row 3.
        cDebugSystem::SendToLog(CH_LOADSAVE, "LoadFields: '%s' row %d at byte %u: %s\n", name ? name : "?", row + 1,
                                s.GetPos(), what);
        return 0;
    }
    // The argument has 64 bits so that a product of count and element size arrives whole and
    // cannot wrap to a small number that would pass the test.
    bool Has(uint64_t bytes) { return bytes <= Left(); }
    // A string field: 1 with text (null for length 0), 0 when cut short.
    int ReadString(char*& text)
    {
        // Cleared before the first check, so a caller gets null on both failure paths and has
        // nothing to free.
        text = nullptr;
        if (!Has(4))
            return Fail("string length cut short");
        const unsigned n = s.ReadDWord();
        if (n == 0)
            return 1;
        if (!Has(n))
            return Fail("string longer than the data left");
        // The length has been checked against the bytes left by now, so a corrupt length cannot
        // cause a huge allocation. The caller owns the buffer: it either stores it in a field or
        // gives it to quietsfree.
        text = static_cast<char*>(cDebugSystem::SafeMalloc(n));
        s.Read(text, n);
        // The terminator is forced instead of taken from the save, so text with no zero at its end
        // still stops inside the buffer. The index is valid because n is at least 1 here.
        text[n - 1] = 0;
        return 1;
    }
};

// Reads the flag, the name and then the model's own state, as the ENTITY_VAR_MODEL case of
// SaveFields writes them. A result of 0 has been logged already, so the caller just passes it on.
int LoadModel(tLoad& l, cModel*& field)
{
    if (!l.Has(4))
        return l.Fail("model flag cut short");
    if (!l.s.ReadDWord())
    {
        field = nullptr;
        return 1;
    }
    char* name = nullptr;
    if (!l.ReadString(name))
        return 0;
    // SaveFields stores a model without a name as an empty string with no state behind it. Such a
    // model comes back as null and counts as a success; calling GameLoad here would consume the
    // bytes of the next field.
    if (!name || !*name)
    {
        quietsfree(name);
        field = nullptr;
        return 1;
    }
    cModel* model = modelManager ? modelManager->GetModel(name, 0) : nullptr;
    if (!model)
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "LoadFields: '%s' row %d: model '%s' cannot be created\n", l.name ? l.name : "?",
                                l.row + 1, name);
        quietsfree(name);
        return 0;
    }
    quietsfree(name);
    field = model;   // owned by the object from here on, whatever follows
    model->SetOwner(static_cast<cObjEntity*>(l.object));
    int ok = 0;
    // A cBackTraceException from the model's loader is turned into an ordinary failure, so it
    // reaches the Fail line below and does not unwind through LoadFields.
    try
    {
        ok = model->GameLoad(l.s);
    }
    catch (cBackTraceException&)
    {
        cDebugSystem::EnableMsgStorage(0);
        ok = 0;
    }
    // The conditional applies to both tests together: GameLoad must report success and the stream
    // must still be valid, otherwise the row fails.
    return ok && l.s.IsValid() ? 1 : l.Fail("model state corrupt");
}

// Creates the entity from its stored type name and lets it read its own state from the same
// stream. The entity's Load may run LoadFields again for its own table, so sub-entities can nest.
int LoadSubEntity(tLoad& l, cObjEntity*& field)
{
    if (!l.Has(4))
        return l.Fail("sub-entity flag cut short");
    if (!l.s.ReadDWord())
    {
        field = nullptr;
        return 1;
    }
    // The type name has no length in front of it, only a zero behind it, so it is read byte by
    // byte with a check for remaining data before each one.
    char type[kMaxTypeName + 1];
    unsigned n = 0;
    for (;;)
    {
        if (!l.Has(1))
            return l.Fail("sub-entity type name cut short");
        const char c = char(l.s.ReadByte());
        if (!c)
            break;
        // Tested before the character is stored. After 143 characters a zero still ends the name
        // normally, while a further character fails, which keeps the last element of the buffer
        // free for the terminator.
        if (n == kMaxTypeName)
            return l.Fail("sub-entity type name too long");
        type[n++] = c;
    }
    type[n] = 0;
    if (!n)
    {
        field = nullptr;
        return 1;
    }
    cObjEntity* entity = cObjManager::CreateEntity(type, 0);
    if (!entity)
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "LoadFields: '%s' row %d: no class registers the sub-entity type '%s'\n",
                                l.name ? l.name : "?", l.row + 1, type);
        return 0;
    }
    // The field is not set until the entity has loaded completely. On failure the reference from
    // CreateEntity is released here, since the object does not hold this entity yet.
    if (!entity->Load(l.s))
    {
        entity->Release();
        return l.Fail("sub-entity corrupt");
    }
    field = entity;
    return 1;
}

// After a nonzero flag the record holds a 4-byte index, a 1-byte manager mark, a 4-byte callback
// number and a 4-byte value. The object must be a cObjEntity, because its manager supplies the
// physics manager in which the index is looked up.
int LoadPhysics(tLoad& l, cPhysicsObject*& field)
{
    if (!l.Has(4))
        return l.Fail("physics flag cut short");
    if (!l.s.ReadDWord())
        return 1;
    // Covers the index and the manager mark, 4 + 1 bytes, in a single check.
    if (!l.Has(5))
        return l.Fail("physics record cut short");
    const int index = l.s.ReadInt32();
    const int inManager = l.s.ReadByte();
    cObjEntity* entity = static_cast<cObjEntity*>(l.object);
    cObjManager* manager = entity->GetObjMgr();
    cPhysManager* physics = manager ? manager->GetPhysManager() : nullptr;
    if (!inManager)
        return l.Fail("physics objects outside a physics manager are not restored");
    cPhysicsObject* object = nullptr;
    // Without a physics manager the row does not fail: the object stays null and the rest of the
    // record is still read. With one, an index that finds no object is an error.
    if (physics)
    {
        // The saved index is outside input: the manager asserts on a slot
        // past its table, so the range is checked here first.
        object = index >= 0 && index < physics->maxObjects ? physics->GetObjectA(index) : nullptr;
        if (!object)
            return l.Fail("physics object index past the physics manager");
    }
    field = object;
    if (object)
        object->SetEntity(entity);
    if (!l.Has(8))
        return l.Fail("physics callback cut short");
    // Both values are read even when there is no object to receive them; otherwise the next row
    // would start 8 bytes too early.
    const int callback = l.s.ReadInt32();
    const int value = l.s.ReadInt32();
    if (object)
        if (void* fn = GetPtrFromReference(callback))
            object->SetCallBack(reinterpret_cast<tPhysColCallback>(fn), entity, value);
    return 1;
}

// The physics manager of the loading entity's manager, or null.
cPhysManager* LoadingPhysManager(tLoad& l)
{
    cObjManager* manager = static_cast<cObjEntity*>(l.object)->GetObjMgr();
    return manager ? manager->GetPhysManager() : nullptr;
}

// An index of -1, or an entity without a physics manager, gives a null joint and success. With a
// physics manager, any other index has to find a joint.
int LoadJoint(tLoad& l, cJoint*& field)
{
    if (!l.Has(4))
        return l.Fail("joint index cut short");
    const int index = l.s.ReadInt32();
    cPhysManager* physics = LoadingPhysManager(l);
    field = nullptr;
    if (index == -1 || !physics)
        return 1;
    // The manager asserts on a slot past its table: checked here first.
    if (index < 0 || index >= physics->maxJoints || !(field = physics->GetJoint(index)))
        return l.Fail("joint index past the physics manager");
    return 1;
}

// A shader index from its saved name: -1 for none; a shader that is not
// loaded yet is loaded now (the shader manager logs one it cannot load).
int LoadShaderIndex(tLoad& l, int& field)
{
    char* name = nullptr;
    if (!l.ReadString(name))
        return 0;
    // Set before the lookup, so a null name, an empty name or an absent shader manager leaves -1,
    // the value for no shader.
    field = -1;
    if (name && *name && shaderManager)
    {
        field = shaderManager->GetShaderIndex(name);
        if (field < 0)
        {
            shaderManager->BeginShadersLoad();
            field = shaderManager->LoadShader(name);
            shaderManager->EndShadersLoad();
        }
    }
    quietsfree(name);
    return 1;
}

// A saved script object index mapped to the object's index after the load;
// -1 for none, for an object that was not saved and without a class manager.
int MapScriptIndex(int saved)
{
    return saved == -1 || !g_pClassManager ? -1 : g_pClassManager->GetNewIdx(saved);
}

// An index that maps to nothing gives a null field, not a failed load. The class manager can be
// used without a null test of its own, because MapScriptIndex answers -1 without a manager and the
// test for index >= 0 then stops the condition.
int LoadScriptObject(tLoad& l, cBaseClass*& field)
{
    if (!l.Has(4))
        return l.Fail("script object index cut short");
    const int index = MapScriptIndex(l.s.ReadInt32());
    cObjRecord* record = index >= 0 && index < g_pClassManager->GetObjectCount() ? g_pClassManager->GetObjectA(index)
                                                                                  : nullptr;
    field = record ? record->Object() : nullptr;
    return 1;
}

// The function name is stored like a sub-entity type name, ended by a zero without a length, and
// is followed by the 4-byte class index that GetFunctionHandle needs together with it.
int LoadFunction(tLoad& l, cFncHandle*& field)
{
    if (!l.Has(4))
        return l.Fail("function flag cut short");
    if (!l.s.ReadDWord())
        return 1;
    char name[kMaxFunctionName + 1];
    unsigned n = 0;
    for (;;)
    {
        if (!l.Has(1))
            return l.Fail("function name cut short");
        const char c = char(l.s.ReadByte());
        if (!c)
            break;
        // Up to 254 characters fit, and the 255th element is kept for the terminator.
        if (n == kMaxFunctionName)
            return l.Fail("function name too long");
        name[n++] = c;
    }
    name[n] = 0;
    if (!l.Has(4))
        return l.Fail("function owner cut short");
    const int value = l.s.ReadInt32();
    // The old handle is destroyed after the whole record has been read, so a record that is cut
    // short leaves the field with the handle it had.
    if (field)
        field->Destroy();   // the object owns its handles
    field = g_pClassManager ? g_pClassManager->GetFunctionHandle(name, value) : nullptr;
    return 1;
}

}   // namespace

// The stream carries no row types or counts, so LoadFields must be given a table with the same
// rows in the same order. Adding, removing or reordering rows therefore changes the stored form. A
// return of 0 leaves the remaining rows unwritten.
int SaveFields(cByteStream& s, const char* name, void* object, const tEntityVar* table, int rows)
{
    GUARD_BEGIN("SaveFields");
    for (int r = 0; r < rows; ++r)
    {
        const tEntityVar& row = table[r];
        void* at = FieldAddress(object, row);
        const unsigned size = FixedElementSize(row);
        if (size)
        {
            // A count below zero is treated as zero; converted directly to unsigned it would
            // become a huge length.
            const unsigned bytes = size * unsigned(row.m_nCount > 0 ? row.m_nCount : 0);
            // Raw rows are copied exactly as they lie in memory, since their inner layout is not
            // known here. They get no byte swapping, so on a big-endian machine they are not in
            // the little-endian form of the other fixed types.
            if (row.m_nType == ENTITY_VAR_RAW)
                s.Write(at, bytes);
            else
                WriteWords(s, static_cast<const uint8_t*>(at), bytes, WordWidth(row.m_nType));
            continue;
        }
        switch (row.m_nType)
        {
        case ENTITY_VAR_STRING:
            WriteString(s, *static_cast<char**>(at));
            break;
        case ENTITY_VAR_MODEL:
            for (int i = 0; i < row.m_nCount; ++i)
            {
                cModel* model = static_cast<cModel**>(at)[i];
                s.WriteDWord(model ? 1 : 0);
                if (!model)
                    continue;
                const char* modelName = model->GetName();
                // A null name is written as empty text, and the state follows just for a name with
                // characters in it. LoadModel makes the same distinction, so the condition here
                // and the one there have to change together.
                WriteString(s, modelName ? modelName : "");
                if (modelName && *modelName)
                    model->GameSave(s);
            }
            break;
        case ENTITY_VAR_ENTITY:
            for (int i = 0; i < row.m_nCount; ++i)
            {
                cObjEntity* entity = static_cast<cObjEntity**>(at)[i];
                s.WriteDWord(entity ? 1 : 0);
                if (!entity)
                    continue;
                // This is the stream's own WriteString, which writes the text and its zero without
                // a length, unlike the WriteString helper above. LoadSubEntity reads that form.
                s.WriteString(entity->GetEntityType());
                entity->Save(s);
            }
            break;
        case ENTITY_VAR_SAFE_PTR:
            // The number comes from the reference list, so the list must have been built before
            // saving begins, as SaveManagerEntities does.
            for (int i = 0; i < row.m_nCount; ++i)
                s.WriteInt32(FindEntityReference(&static_cast<cSafePtr<cObjEntity>*>(at)[i]));
            break;
        case ENTITY_VAR_SAFE_LIST:
        {
            auto& list = *static_cast<cSafePtrList<cObjEntity>*>(at);
            s.WriteDWord(unsigned(list.GetCount()));
            for (int i = 0; i < list.GetCount(); ++i)
                s.WriteInt32(FindEntityReference(&list[i]));
            break;
        }
        // Nothing is stored for a static address; EnumEntitiesA registers it for relinking
        // instead.
        case ENTITY_VAR_STATIC:
            break;
        case ENTITY_VAR_PHYSICS:
        {
            cPhysicsObject* o = *static_cast<cPhysicsObject**>(at);
            s.WriteDWord(o ? 1 : 0);
            if (!o)
                break;
            s.WriteInt32(o->GetIndex());
            // The flag and index are already in the stream at this point, so the record is left
            // incomplete and the save ends with 0.
            if (!o->GetPhysManager())
            {
                cDebugSystem::SendToLog(CH_LOADSAVE, "SaveFields: '%s' row %d: a physics object outside a physics manager is not saved\n",
                                        name ? name : "?", r + 1);
                return 0;
            }
            // LoadPhysics rejects a record whose mark is 0. A complete record takes 17 bytes: flag
            // 4, index 4, mark 1, callback 4 and value 4.
            s.WriteByte(1);
            s.WriteInt32(-1);   // the object's collision callback is not numbered
            s.WriteInt32(0);
            break;
        }
        case ENTITY_VAR_BLOCK:
        {
            const void* block = *static_cast<void**>(at);
            s.WriteDWord(block ? 1 : 0);
            if (block && row.m_nElementSize > 0)
                s.Write(block, unsigned(row.m_nElementSize));
            break;
        }
        case ENTITY_VAR_JOINT:
        {
            cJoint* joint = *static_cast<cJoint**>(at);
            s.WriteInt32(joint ? joint->GetIndex() : -1);
            break;
        }
        case ENTITY_VAR_SHADER:
            for (int i = 0; i < row.m_nCount; ++i)
            {
                const int shader = static_cast<int*>(at)[i];
                // A negative index, or no shader manager, passes null, which is stored as length 0
                // and loaded as -1.
                WriteString(s, shader >= 0 && shaderManager ? shaderManager->GetShaderName(shader) : nullptr);
            }
            break;
        case ENTITY_VAR_SCRIPT_INDEX:
            // The indices are stored unchanged; their translation to the new object numbering
            // happens in LoadFields through MapScriptIndex.
            for (int i = 0; i < row.m_nCount; ++i)
                s.WriteInt32(static_cast<int*>(at)[i]);
            break;
        case ENTITY_VAR_SCRIPT_OBJECT:
        {
            const cBaseClass* object = *static_cast<cBaseClass**>(at);
            s.WriteInt32(object ? object->GetObjID() : -1);
            break;
        }
        case ENTITY_VAR_FUNCTION:
        {
            const cFncHandle* handle = *static_cast<cFncHandle**>(at);
            s.WriteDWord(handle ? 1 : 0);
            if (!handle)
                break;
            s.WriteString(handle->m_szName ? handle->m_szName : "");
            s.WriteInt32(handle->m_nClass);
            break;
        }
        default:
            break;   // unknown types are skipped on both sides
        }
    }
    return 1;
    GUARD_END;
}

// Stops at the first row that fails. Fields of earlier rows then hold loaded values while those of
// later rows keep what they had, so the caller must be able to handle a partly loaded object.
int LoadFields(cByteStream& s, const char* name, void* object, const tEntityVar* table, int rows)
{
    GUARD_BEGIN("LoadFields");
    tLoad l{s, name, object, 0};
    for (int r = 0; r < rows; ++r)
    {
        l.row = r;
        const tEntityVar& row = table[r];
        void* at = FieldAddress(object, row);
        const unsigned size = FixedElementSize(row);
        if (size)
        {
            // Calculated in 64 bits: 67108864 matrices of 64 bytes make 4294967296, which would
            // wrap to 0 in 32 bits and pass the check. Once Has accepts the product it fits in
            // unsigned, so the casts below lose nothing.
            const uint64_t bytes = uint64_t(size) * uint64_t(row.m_nCount > 0 ? row.m_nCount : 0);
            if (!l.Has(bytes))
                return l.Fail("field cut short");
            if (row.m_nType == ENTITY_VAR_RAW)
                s.Read(at, unsigned(bytes));
            else
                ReadWords(s, static_cast<uint8_t*>(at), unsigned(bytes), WordWidth(row.m_nType));
            continue;
        }
        switch (row.m_nType)
        {
        case ENTITY_VAR_STRING:
        {
            char* text = nullptr;
            if (!l.ReadString(text))
                return 0;
            char*& field = *static_cast<char**>(at);
            // The old text is freed after the new one has been read, so a failed read leaves the
            // field intact. The field must hold null or an allocation of its own when loading
            // starts, not a literal.
            quietsfree(field);
            field = text;
            break;
        }
        case ENTITY_VAR_MODEL:
            for (int i = 0; i < row.m_nCount; ++i)
                if (!LoadModel(l, static_cast<cModel**>(at)[i]))
                    return 0;
            break;
        case ENTITY_VAR_ENTITY:
            for (int i = 0; i < row.m_nCount; ++i)
                if (!LoadSubEntity(l, static_cast<cObjEntity**>(at)[i]))
                    return 0;
            break;
        case ENTITY_VAR_SAFE_PTR:
            if (!l.Has(uint64_t(4) * uint64_t(row.m_nCount > 0 ? row.m_nCount : 0)))
                return l.Fail("reference cut short");
            for (int i = 0; i < row.m_nCount; ++i)
            {
                cSafePtr<cObjEntity>& cell = static_cast<cSafePtr<cObjEntity>*>(at)[i];
                // The cell receives a reference number for now, and its address is registered so
                // that it can be linked once the entities exist. It has to stay at that address
                // until the relink.
                cell.SetReference(s.ReadDWord());
                AddEntityPtr4Relink(&cell);
            }
            break;
        case ENTITY_VAR_SAFE_LIST:
        {
            if (!l.Has(4))
                return l.Fail("reference list count cut short");
            const unsigned n = s.ReadDWord();
            // The first test keeps the conversion to int from turning negative. The second ties
            // the count to real data before the list grows: with 40 bytes left, at most 10
            // references are accepted.
            if (n > 0x7FFFFFFFu || !l.Has(uint64_t(n) * 4))
                return l.Fail("reference list longer than the data left");
            auto& list = *static_cast<cSafePtrList<cObjEntity>*>(at);
            // The list gets its full size before the loop registers cell addresses; growing it
            // between registrations could move cells that are already registered.
            list.SetSize(int(n));
            for (unsigned i = 0; i < n; ++i)
            {
                list[int(i)].SetReference(s.ReadDWord());
                AddEntityPtr4Relink(&list[int(i)]);
            }
            break;
        }
        case ENTITY_VAR_STATIC:
            break;
        case ENTITY_VAR_PHYSICS:
            if (!LoadPhysics(l, *static_cast<cPhysicsObject**>(at)))
                return 0;
            break;
        case ENTITY_VAR_BLOCK:
        {
            if (!l.Has(4))
                return l.Fail("block flag cut short");
            void*& field = *static_cast<void**>(at);
            if (!s.ReadDWord())
            {
                field = nullptr;
                break;
            }
            const unsigned n = row.m_nElementSize > 0 ? unsigned(row.m_nElementSize) : 0;
            if (!l.Has(n))
                return l.Fail("block cut short");
            // A size of 0 still allocates one byte, so a block that was not null when saved does
            // not come back as null.
            void* block = cDebugSystem::SafeMalloc(n ? n : 1);
            s.Read(block, n);
            field = block;
            break;
        }
        case ENTITY_VAR_JOINT:
            if (!LoadJoint(l, *static_cast<cJoint**>(at)))
                return 0;
            break;
        case ENTITY_VAR_SHADER:
            for (int i = 0; i < row.m_nCount; ++i)
                if (!LoadShaderIndex(l, static_cast<int*>(at)[i]))
                    return 0;
            break;
        case ENTITY_VAR_SCRIPT_INDEX:
        {
            const int count = row.m_nCount > 0 ? row.m_nCount : 0;
            if (!l.Has(uint64_t(4) * uint64_t(count)))
                return l.Fail("script object indices cut short");
            for (int i = 0; i < count; ++i)
                static_cast<int*>(at)[i] = MapScriptIndex(s.ReadInt32());
            break;
        }
        case ENTITY_VAR_SCRIPT_OBJECT:
            if (!LoadScriptObject(l, *static_cast<cBaseClass**>(at)))
                return 0;
            break;
        case ENTITY_VAR_FUNCTION:
            if (!LoadFunction(l, *static_cast<cFncHandle**>(at)))
                return 0;
            break;
        default:
            break;
        }
        // Catches a stream that went bad while a row of the switch was being read, even though its
        // length checks passed. Fixed-size rows have already moved on through continue.
        if (!s.IsValid())
            return l.Fail("stream error");
    }
    return 1;
    GUARD_END;
}

// The object must be a cObjEntity, since the untyped pointer is cast to one. It adds itself first
// and then calls EnumEntities on each sub-entity that is not null, in row order, so nested ones
// follow their owner.
void EnumEntitiesA(cList<cObjEntity*>* list, void* object, const tEntityVar* table, int rows)
{
    GUARD_BEGIN("EnumEntitiesA");
    cObjEntity* self = static_cast<cObjEntity*>(object);
    AddEntityReference(list, nullptr, self);
    for (int r = 0; r < rows; ++r)
    {
        const tEntityVar& row = table[r];
        if (row.m_nType == ENTITY_VAR_ENTITY)
        {
            cObjEntity** cells = static_cast<cObjEntity**>(FieldAddress(object, row));
            for (int i = 0; i < row.m_nCount; ++i)
                if (cells[i])
                    cells[i]->EnumEntities(list);
        }
        else if (row.m_nType == ENTITY_VAR_STATIC)
            AddStaticPtr4Relink(FieldAddress(object, row));
    }
    GUARD_END;
}
