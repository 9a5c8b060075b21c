#pragma once
// cDataItemDefPool: the declarations a data-item reader needs. Each
// definition names an item and lists its type codes: one type makes plain
// items of that type, two or more make composites whose sub items are named
// "name:0", "name:1", ...
//
//   cDataItemDefPool* pool = file.GetDefPool();
//   pool->AddItemDef("bone", cDataItem::LITERAL, -1);
//   pool->AddItemDef("vertex_pos", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
//   cDataItem* pos = pool->CreateItem("vertex_pos");   // a cDataItemCustom of three FLOATs
//
// At most 64 definitions of at most 16 types; names of at most 31
// characters. Going beyond, and declaring a name twice with AddItemDef(name),
// are engine errors.
#include "core/static_array.h"
#include "render/data_item.h"

enum
{
    DATA_ITEM_DEFS_MAX = 64,   // definitions per pool
    DATA_ITEM_TYPES_MAX = 16,  // types per definition
};

class cDataItemDefPool
{
public:
    cDataItemDefPool();
    // Deletes every definition.
    ~cDataItemDefPool();
    cDataItemDefPool(const cDataItemDefPool&) = delete;
    cDataItemDefPool& operator=(const cDataItemDefPool&) = delete;

    // A new definition without types; its index. A name already declared
    // is the engine error "Item '%s' already declared\n".
    int AddItemDef(const char* name);
    // A definition with the types listed up to -1 (each must be a valid
    // code); a name already declared is left as it is. Its index.
    int AddItemDef(const char* name, int type, ...);
    // Appends a type to definition index.
    void AddItemDefCustomType(int index, int type);
    // Index of the definition of that name, -1 when none.
    int FindItemDef(const char* name) const;
    int GetNumItemDefs() const { return static_cast<int>(m_defs.GetCount()); }

    // The item the definition of name describes; null when there is none,
    // when it has no types or its only type makes no item.
    cDataItem* CreateItem(const char* name) const;
    // A new item of the type's class with that name; null for a code that
    // has no class.
    static cDataItem* CreateItem(const char* name, int type);
    // Destroys the item and nulls the pointer; null is left alone.
    static void DestroyItem(cDataItem*& item);

    // The pool's own file: a data-item file whose root "defpool" holds the
    // header items, then one "type" item per definition (user name = the
    // definition's name, values = its type names). 1 on success, 0 when
    // the file cannot be written or opened; format errors raise.
    int Save(const char* path) const;
    // Adds the definitions of such a file (header items are skipped).
    int Load(const char* path);

private:
    struct tItemDef
    {
        char m_szName[DATA_ITEM_NAME_SIZE];
        cStaticArray<int, DATA_ITEM_TYPES_MAX> m_types;
    };

    // A new definition (name checked for length and room checked); its index.
    int NewItemDef(const char* name);

    cStaticArray<tItemDef*, DATA_ITEM_DEFS_MAX> m_defs;
};
