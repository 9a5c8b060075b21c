// The definition pool: declared item names and their types, the factory of
// items, and the pool's own file.
#include "render/data_item_def_pool.h"

#include <cstdarg>

#include "core/crt_calls.h"
#include "core/memory.h"
#include "platform/process_info.h"
#include "render/data_item_file.h"

namespace {

const char* const kDefPoolRoot = "defpool";
const char* const kTypeItem = "type";

}   // namespace

cDataItemDefPool::cDataItemDefPool() {}

// The array stores plain pointers to definitions allocated in NewItemDef, so the pool has to
// delete each one itself. The count is zeroed afterwards so that no deleted pointer stays
// reachable through m_defs.
cDataItemDefPool::~cDataItemDefPool()
{
    GUARD_BEGIN("cDataItemDefPool::~cDataItemDefPool");
    for (unsigned i = 0; i < m_defs.GetCount(); ++i)
        sdelete(m_defs[i]);
    m_defs.m_nCount = 0;
    GUARD_END;
}

// Walks the definitions in index order with an exact, case-sensitive comparison. Null gives -1
// just like an unknown name, so a null passed to AddItemDef goes on to NewItemDef, which rejects
// it.
int cDataItemDefPool::FindItemDef(const char* name) const
{
    GUARD_BEGIN("cDataItemDefPool::FindItemDef");
    if (!name)
        return -1;
    for (unsigned i = 0; i < m_defs.GetCount(); ++i)
        if (CrtStrcmp(m_defs[i]->m_szName, name) == 0)
            return static_cast<int>(i);
    return -1;
    GUARD_END;
}

// Does not look for duplicates: both AddItemDef overloads call FindItemDef first and decide what a
// repeated name means.
int cDataItemDefPool::NewItemDef(const char* name)
{
    GUARD_BEGIN("cDataItemDefPool::NewItemDef");
    const size_t length = name ? CrtStrlen(name) : 0;
    // The limit leaves room for the terminator: a name of 31 characters is copied as 32 bytes and
    // just fits, one of 32 is refused. Null counts as length 0 and is refused too.
    if (length == 0 || length >= DATA_ITEM_NAME_SIZE)
        ENGINE_ERROR(LOG_ERROR, "Item name '%.64s' must have 1 to %d characters\n", name ? name : "",
                     DATA_ITEM_NAME_SIZE - 1);
    // Checked before the allocation, so a full pool leaves no definition to free.
    if (m_defs.GetCount() >= static_cast<unsigned>(DATA_ITEM_DEFS_MAX))
        ENGINE_ERROR(LOG_ERROR, "Item '%s' not declared: a pool holds at most %d definitions\n", name,
                     static_cast<int>(DATA_ITEM_DEFS_MAX));
    tItemDef* def = snew<tItemDef>();
    CrtMemcpy(def->m_szName, name, length + 1);
    m_defs.Add(def);
    return static_cast<int>(m_defs.GetCount()) - 1;
    GUARD_END;
}

int cDataItemDefPool::AddItemDef(const char* name)
{
    GUARD_BEGIN("cDataItemDefPool::AddItemDef");
    if (FindItemDef(name) != -1)
        ENGINE_ERROR(LOG_ERROR, "Item '%s' already declared\n", name);
    return NewItemDef(name);
    GUARD_END;
}

// The list must end in -1, because va_arg cannot tell where the arguments stop. The first type may
// itself be -1, which declares the name without types. For a name already declared the listed
// types are not compared with the existing ones.
int cDataItemDefPool::AddItemDef(const char* name, int type, ...)
{
    GUARD_BEGIN("cDataItemDefPool::AddItemDef");
    const int existing = FindItemDef(name);
    if (existing != -1)
        return existing;
    const int index = NewItemDef(name);
    va_list args;
    va_start(args, type);
    // AddItemDefCustomType can raise, and va_end must still run before the exception leaves this
    // function.
    try
    {
        for (int t = type; t != -1; t = va_arg(args, int))
            AddItemDefCustomType(index, t);
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
    va_end(args);
    return index;
    GUARD_END;
}

// Order and repetition of types matter, since entry j describes sub item j of the composite: FLOAT
// added three times gives three separate fields.
void cDataItemDefPool::AddItemDefCustomType(int index, int type)
{
    GUARD_BEGIN("cDataItemDefPool::AddItemDefCustomType");
    if (index < 0 || index >= static_cast<int>(m_defs.GetCount()))
        ENGINE_ERROR(LOG_ERROR, "No item definition %d\n", index);
    if (!cDataItem::IsTypeValid(type))
        cDebugSystem::AssertHelper("cDataItem::IsTypeValid(eType)", __FILE__, __LINE__);
    tItemDef* def = m_defs[static_cast<unsigned>(index)];
    if (def->m_types.GetCount() >= static_cast<unsigned>(DATA_ITEM_TYPES_MAX))
        ENGINE_ERROR(LOG_ERROR, "Item '%s': a definition holds at most %d types\n", def->m_szName,
                     static_cast<int>(DATA_ITEM_TYPES_MAX));
    def->m_types.Add(type);
    GUARD_END;
}

cDataItem* cDataItemDefPool::CreateItem(const char* name, int type)
{
    GUARD_BEGIN("cDataItemDefPool::CreateItem");
    switch (type)
    {
    case cDataItem::NODE: return snew<cDataItemNode>(name);
    case cDataItem::DATE: return snew<cDataItemDate>(name);
    case cDataItem::INT: return snew<cDataItemInt>(name);
    case cDataItem::FLOAT: return snew<cDataItemFloat>(name);
    case cDataItem::STRING: return snew<cDataItemString>(name);
    case cDataItem::LITERAL: return snew<cDataItemLiteral>(name);
    case cDataItem::CUSTOM: return snew<cDataItemCustom>(name);
    default: return nullptr;
    }
    GUARD_END;
}

// The number of types picks the shape. None gives null, one gives a plain item under the
// definition's own name, and two or more give a cDataItemCustom with one sub item per type.
cDataItem* cDataItemDefPool::CreateItem(const char* name) const
{
    GUARD_BEGIN("cDataItemDefPool::CreateItem");
    const int index = FindItemDef(name);
    if (index == -1)
        return nullptr;
    const tItemDef* def = m_defs[static_cast<unsigned>(index)];
    const unsigned types = def->m_types.GetCount();
    if (types == 0)
        return nullptr;
    if (types == 1)
        return CreateItem(def->m_szName, def->m_types[0]);
    cDataItemCustom* custom = snew<cDataItemCustom>(def->m_szName);
    try
    {
        custom->SetSubItemCount(static_cast<int>(types));
        for (unsigned j = 0; j < types; ++j)
        {
            // The 8 extra bytes hold the suffix: a 31-character name, the colon, an index of at
            // most two digits (15 is the highest) and the terminator need 35 of the 40 bytes.
            char subName[DATA_ITEM_NAME_SIZE + 8];
            snprint(subName, sizeof(subName), "%s:%u", def->m_szName, j);
            // A field whose type makes no item stays empty.
            custom->SetSubItem(CreateItem(subName, def->m_types[j]), static_cast<int>(j));
        }
    }
    catch (...)
    {
        sdelete(custom);
        throw;
    }
    return custom;
    GUARD_END;
}

// The caller's pointer is cleared before the delete, so it does not refer to a dying item while
// the destructor runs.
void cDataItemDefPool::DestroyItem(cDataItem*& item)
{
    GUARD_BEGIN("cDataItemDefPool::DestroyItem");
    cDataItem* old = item;
    item = nullptr;
    sdelete(old);
    GUARD_END;
}

int cDataItemDefPool::Save(const char* path) const
{
    GUARD_BEGIN("cDataItemDefPool::Save");
    cDataItemFile file;
    file.DeclareHeader();
    // Must come before file.Save: it reads the time of any file already at path, which opening for
    // writing would overwrite. It also creates the root that the items below are appended to.
    file.LoadHeader(path, GetCommandLineA(), kDefPoolRoot);
    file.GetDefPool()->AddItemDef(kTypeItem, cDataItem::LITERAL, -1);
    cDataItemNode* root = file.GetDataRoot();
    for (unsigned i = 0; i < m_defs.GetCount(); ++i)
    {
        const tItemDef* def = m_defs[i];
        cDataItem* item = file.GetDefPool()->CreateItem(kTypeItem);
        // Appended before it is filled, so the item already hangs in the tree if a later step
        // raises.
        root->Set(item, -1);
        item->SetUserName(def->m_szName);
        cDataItemLiteral* types = static_cast<cDataItemLiteral*>(item);
        for (unsigned t = 0; t < def->m_types.GetCount(); ++t)
            types->Set(cDataItem::GetTypeName(def->m_types[t]), -1);
    }
    return file.Save(path);
    GUARD_END;
}

// Parses into a local file object with its own definitions, then adds the results to whatever this
// pool already holds. A loaded name that is already declared here raises in AddItemDef, so a pool
// cannot load the same non-empty file twice.
int cDataItemDefPool::Load(const char* path)
{
    GUARD_BEGIN("cDataItemDefPool::Load");
    cDataItemFile file;
    // The header items the pool's own Save writes are read and skipped.
    file.DeclareHeader();
    file.GetDefPool()->AddItemDef(kTypeItem, cDataItem::LITERAL, -1);
    if (!file.Load(path))
        return 0;
    const cDataItemNode* root = file.GetDataRoot();
    for (int i = 0; i < root->GetItemCount(); ++i)
    {
        const cDataItem* item = root->Get(i);
        // Both the class and the name are checked: the type test makes the cast to
        // cDataItemLiteral below valid, and the name test leaves out other items.
        if (!item || item->GetType() != cDataItem::LITERAL || CrtStrcmp(item->GetName(), kTypeItem) != 0)
            continue;
        const int index = AddItemDef(item->GetUserNameA());
        const cDataItemLiteral* types = static_cast<const cDataItemLiteral*>(item);
        for (int t = 0; t < types->GetItemCount(); ++t)
            AddItemDefCustomType(index, cDataItem::GetTypeCode(types->Get(t)));
    }
    return 1;
    GUARD_END;
}
