#pragma once
// Data items: the typed tree the data-item text format (data_item_file.h)
// reads and writes. An item has a name (at most 31 characters), a user name
// (at most 63) and an array of values of one type; a composite
// (cDataItemCustom) holds one sub item per field, so each of its values is
// a tuple; a node holds named sub items.
//
//   cDataItemNode* root = file.GetDataRoot();
//   for (int i = 0; i < root->GetItemCount(); ++i)
//       if (cDataItem* mesh = root->Get(i); mesh && !strcmp(mesh->GetName(), "mesh"))
//       {
//           auto* pos = static_cast<cDataItemCustom*>(static_cast<cDataItemNode*>(mesh)->Get("vertex_pos", nullptr, 0));
//           float x0 = static_cast<cDataItemFloat*>(pos->GetSubItem(0))->Get(0);
//       }
//
// Items are made by a definition pool (data_item_def_pool.h) from declared
// names and destroyed through their virtual destructor, by the node or
// composite that owns them, or by cDataItemDefPool::DestroyItem. Names
// compare exactly (case-sensitive).
//
// Values live in a cDataItemList with a 16-bit size: an item holds at most
// 65535 values (a composite at most 65535 sub items); a call that would go
// beyond is refused with a channel-0 line.
#include <cstdint>

#include "core/guard.h"

class cDataItemFile;

enum
{
    DATA_ITEM_NAME_SIZE = 32,        // the name with its zero
    DATA_ITEM_USER_NAME_SIZE = 64,   // the user name with its zero
    DATA_ITEM_VALUES_MAX = 65535,    // values (or sub items) per item
    DATA_ITEM_LINE_VALUES = 8,       // values that still fit one written line
};

// A value array with a 16-bit maximum size and count. The maximum size is
// the number of values an item reports; the count is the number of leading
// slots ever set and decides where an append lands. Elements are plain
// values (numbers, times, pointers): the list never frees what they point to.
// Slots beyond the count read as zero.
template <class T>
class cDataItemList
{
public:
    cDataItemList() : m_pData(nullptr), m_nMaxSize(0), m_nCount(0), m_nCapacity(0) {}
    ~cDataItemList()
    {
        if (m_pData)
            cDebugSystem::SafeFree(m_pData);
    }
    cDataItemList(const cDataItemList&) = delete;
    cDataItemList& operator=(const cDataItemList&) = delete;

    // Stores value at index (index < 0: at the count, an append). The list
    // grows to exactly index + 1 values when index is beyond its size. An
    // index above 65534 is refused (logged) and 0 returned; else 1.
    int Set(const T& value, int index);
    // Clips the count to n, resizes to n values (slots from the count on
    // read as zero). n outside 0..65535 is refused (logged) and 0 returned.
    int SetMaxSize(int n);
    // Slot i taken as a 16-bit index, not checked against the size.
    T& operator[](int i) { return m_pData[static_cast<uint16_t>(i)]; }
    const T& operator[](int i) const { return m_pData[static_cast<uint16_t>(i)]; }
    int GetMaxSize() const { return m_nMaxSize; }
    int GetCount() const { return m_nCount; }
    // Shifts the slots after i down, decreases the count and clears the
    // slot freed at its end. i must be below the count.
    void RemoveAt(int i);

private:
    // Room for n slots without moving the block again: appends one past
    // the size reserve ahead, so reading a list without a "count" costs
    // linear time.
    void Reserve(int n, int ahead);

    T* m_pData;
    uint16_t m_nMaxSize;
    uint16_t m_nCount;
    int m_nCapacity;   // slots allocated (at least m_nMaxSize)
};

class cDataItem
{
public:
    // The type codes and their names ("NODE", "DATE", "INT", "FLOAT",
    // "STRING", "LITERAL", "CUSTOM"; -1 is "UNKNOWN").
    enum Type
    {
        UNKNOWN = -1,
        NODE = 0,      // sub items
        DATE = 1,      // 32-bit signed seconds since 1970-01-01 00:00 UTC
        INT = 2,       // 32-bit signed integers
        FLOAT = 3,     // 32-bit floats
        STRING = 4,    // texts, written in double quotes
        LITERAL = 5,   // words, written bare
        CUSTOM = 6,    // tuples: one value of each sub item
    };

    // Copies at most 31 characters of the name (declared names are never
    // longer); the user name is empty.
    explicit cDataItem(const char* name);
    virtual ~cDataItem();
    cDataItem(const cDataItem&) = delete;
    cDataItem& operator=(const cDataItem&) = delete;

    virtual Type GetType() const = 0;
    // Number of values.
    virtual int GetItemCount() const = 0;
    // Resizes the value array (new values are zero, dropped ones released).
    virtual void SetItemCount(int n) = 0;
    // Tuple width of a composite; others ignore it and report 1.
    virtual void SetWidth(int width);
    virtual int GetWidth() const;
    // 1 when the item is written as a block of one value per line
    // (more than 8 values).
    virtual int IsMultiBlock() const;
    // Reads the property list and the values (the name has been read).
    virtual void Load(cDataItemFile* file);
    // Writes name, properties and values.
    virtual void Save(cDataItemFile* file);
    // Reads "(" name:"...", count:n, width:n ")" "{" or just "{".
    virtual void LoadProps(cDataItemFile* file);
    virtual void SaveProps(cDataItemFile* file);
    // Reads value index from the file / writes value index.
    virtual void LoadItem(cDataItemFile* file, int index) = 0;
    virtual void SaveItem(cDataItemFile* file, int index) = 0;

    const char* GetName() const { return m_szName; }
    const char* GetUserNameA() const { return m_szUserName; }
    // Copies at most 63 characters; null or empty clears the user name.
    void SetUserName(const char* text);

    // The code of a type name (exact); -1 for "UNKNOWN" and names not in the table.
    static Type GetTypeCode(const char* name);
    // The name of a code from -1 to 6, else null.
    static const char* GetTypeName(int type);
    // 1 for -1 to 6.
    static int IsTypeValid(int type);

protected:
    // Writes the name (which must not be empty) and the property list.
    void SaveHeading(cDataItemFile* file);

    char m_szName[DATA_ITEM_NAME_SIZE];
    char m_szUserName[DATA_ITEM_USER_NAME_SIZE];
};

// An item whose values are plain numbers or times of type T.
template <class T, cDataItem::Type TYPE>
class cDataItemArray : public cDataItem
{
public:
    explicit cDataItemArray(const char* name) : cDataItem(name) {}
    Type GetType() const override { return TYPE; }
    int GetItemCount() const override { return m_values.GetMaxSize(); }
    void SetItemCount(int n) override;

    // Value i (not checked against the count).
    T Get(int i) const { return m_values[i]; }
    // i = -1 appends.
    void Set(T value, int i);

protected:
    cDataItemList<T> m_values;
};

class cDataItemFloat : public cDataItemArray<float, cDataItem::FLOAT>
{
public:
    explicit cDataItemFloat(const char* name) : cDataItemArray(name) {}
    void LoadItem(cDataItemFile* file, int index) override;
    // "%f", and 0.000000 for magnitudes below the float's 1e-6.
    void SaveItem(cDataItemFile* file, int index) override;
};

class cDataItemInt : public cDataItemArray<int, cDataItem::INT>
{
public:
    explicit cDataItemInt(const char* name) : cDataItemArray(name), m_nBase(10) {}
    void LoadItem(cDataItemFile* file, int index) override;
    // Always decimal.
    void SaveItem(cDataItemFile* file, int index) override;

    // Kept for the caller; reading and writing ignore it.
    void SetBase(unsigned short base) { m_nBase = base; }
    unsigned short GetBase() const { return m_nBase; }

private:
    unsigned short m_nBase;
};

// Times are 32-bit: dates from 2038-01-19 on cannot be held.
class cDataItemDate : public cDataItemArray<int32_t, cDataItem::DATE>
{
public:
    explicit cDataItemDate(const char* name) : cDataItemArray(name) {}
    // year "/" month "/" day hour ":" minute ":" second, local time.
    void LoadItem(cDataItemFile* file, int index) override;
    void SaveItem(cDataItemFile* file, int index) override;

    // The current time at i.
    void SetNow(int i);
    // Value i as local time "%4d/%02d/%02d %02d:%02d:%02d", in one static
    // buffer that the next call overwrites.
    const char* GetString(int i) const;
    // Reads "%d/%d/%d %d:%d:%d" (missing fields 0) as local time, daylight
    // saving decided by the runtime; a time outside the 32-bit range is -1.
    void SetString(const char* text, int i);
};

// Words: tracked copies, released when replaced or destroyed.
class cDataItemLiteral : public cDataItem
{
public:
    explicit cDataItemLiteral(const char* name) : cDataItem(name) {}
    ~cDataItemLiteral() override;
    Type GetType() const override { return LITERAL; }
    int GetItemCount() const override { return m_values.GetMaxSize(); }
    void SetItemCount(int n) override;
    void LoadItem(cDataItemFile* file, int index) override;
    // An empty word, one holding white space or starting with a digit is
    // the error "invalid literal '%s'".
    void SaveItem(cDataItemFile* file, int index) override;

    // Value i (null for a slot never set).
    const char* Get(int i) const { return m_values[i]; }
    // Stores a copy of text at i (i = -1 appends), releasing the one it replaces.
    void Set(const char* text, int i);

protected:
    cDataItemList<char*> m_values;
};

// Texts: as literals, written in double quotes (which they cannot hold).
class cDataItemString : public cDataItemLiteral
{
public:
    explicit cDataItemString(const char* name) : cDataItemLiteral(name) {}
    Type GetType() const override { return STRING; }
    void LoadItem(cDataItemFile* file, int index) override;
    // A text holding a double quote is the error "invalid string '%s'".
    void SaveItem(cDataItemFile* file, int index) override;
};

// A composite: one sub item per field (sub items are made by the pool and
// named "name:0", "name:1", ...); value i is the tuple of every sub
// item's value i. A width of w repeats the fields w times per value.
class cDataItemCustom : public cDataItem
{
public:
    explicit cDataItemCustom(const char* name) : cDataItem(name), m_nWidth(1) {}
    ~cDataItemCustom() override;
    Type GetType() const override { return CUSTOM; }
    // The first sub item's count; 0 without sub items.
    int GetItemCount() const override;
    // Sets every sub item's count.
    void SetItemCount(int n) override;
    // Repeats the current sub items w times (copies keep the user names and
    // counts); w below 1, or beyond 65535 sub items, is refused (logged).
    void SetWidth(int width) override;
    int GetWidth() const override { return m_nWidth; }
    // 1 with more than one value.
    int IsMultiBlock() const override;
    // Every sub item's value index in order; a composite without sub items
    // is the error "invalid item '%s' parameter '%s'".
    void LoadItem(cDataItemFile* file, int index) override;
    // The fields separated by tabs.
    void SaveItem(cDataItemFile* file, int index) override;

    int GetSubItemCount() const { return m_subItems.GetMaxSize(); }
    // Resizes the sub-item list; dropped sub items are destroyed.
    void SetSubItemCount(int n);
    // Sub item i; null outside the list.
    cDataItem* GetSubItem(int i) const;
    // Stores item at i (i = -1 appends), destroying the one it replaces;
    // the composite owns it.
    void SetSubItem(cDataItem* item, int i);

private:
    cDataItemList<cDataItem*> m_subItems;
    int m_nWidth;
};

class cDataItemNode : public cDataItem
{
public:
    explicit cDataItemNode(const char* name) : cDataItem(name) {}
    ~cDataItemNode() override;
    Type GetType() const override { return NODE; }
    int GetItemCount() const override { return m_items.GetMaxSize(); }
    // Resizes the list; dropped sub items are destroyed.
    void SetItemCount(int n) override;
    // Always 1.
    int IsMultiBlock() const override { return 1; }
    // Properties, then named items up to "}", each made by the file's pool.
    void Load(cDataItemFile* file) override;
    // Name, properties and every sub item in a block.
    void Save(cDataItemFile* file) override;
    // Loads / saves sub item index (the node holds it already).
    void LoadItem(cDataItemFile* file, int index) override;
    void SaveItem(cDataItemFile* file, int index) override;

    // Sub item i; null outside the list or for a slot never set.
    cDataItem* Get(int i) const;
    // The first sub item whose name (and user name, when given) match;
    // with recurse, a sub node that does not match is searched one level
    // deep before the next sub item. At least one name must be non-empty.
    cDataItem* Get(const char* name, const char* userName, int recurse) const;
    // Stores item at i (i = -1 appends), destroying the one it replaces;
    // the node owns it.
    void Set(cDataItem* item, int i);
    // Takes sub item i out of the list without destroying it / destroying it.
    void Remove(int i);
    void Delete(int i);
    // Destroys every sub item; the list is empty.
    void DeleteAll();
    // Index of item among the sub items, -1 if absent.
    int Find(const cDataItem* item) const;

private:
    void TakeOut(int i, int destroy);

    cDataItemList<cDataItem*> m_items;
};

// ---- cDataItemList ---------------------------------------------------------------------

// Logs a refused size or index on channel 0.
void DataItemListRefused(const char* what, int value);
// A time in seconds as a DATE value; -1 (as mktime reports failure) outside the 32-bit range.
int32_t DataItemTime32(int64_t seconds);

template <class T>
void cDataItemList<T>::Reserve(int n, int ahead)
{
    GUARD_BEGIN("cDataItemList::Reserve");
    if (n <= m_nCapacity && (ahead || n == m_nCapacity))
        return;
    int capacity = n;
    if (ahead)
    {
        capacity = m_nCapacity + m_nCapacity / 2 + 8;
        if (capacity < n)
            capacity = n;
        if (capacity > DATA_ITEM_VALUES_MAX)
            capacity = DATA_ITEM_VALUES_MAX;
    }
    m_pData = static_cast<T*>(cDebugSystem::SafeRealloc(sizeof(T) * static_cast<size_t>(capacity), m_pData));
    m_nCapacity = capacity;
    GUARD_END;
}

template <class T>
int cDataItemList<T>::SetMaxSize(int n)
{
    GUARD_BEGIN("cDataItemList::SetMaxSize");
    if (n < 0 || n > DATA_ITEM_VALUES_MAX)
    {
        DataItemListRefused("size", n);
        return 0;
    }
    if (m_nCount > n)
        m_nCount = static_cast<uint16_t>(n);
    if (n != m_nMaxSize || n != m_nCapacity)
    {
        if (n == 0)
        {
            if (m_pData)
                cDebugSystem::SafeFree(m_pData);
            m_pData = nullptr;
            m_nCapacity = 0;
        }
        else
        {
            Reserve(n, 0);
        }
    }
    for (int i = m_nCount; i < n; ++i)
        m_pData[i] = T();
    m_nMaxSize = static_cast<uint16_t>(n);
    return 1;
    GUARD_END;
}

template <class T>
int cDataItemList<T>::Set(const T& value, int index)
{
    GUARD_BEGIN("cDataItemList::Set");
    if (index < 0)
        index = m_nCount;
    if (index >= DATA_ITEM_VALUES_MAX)
    {
        DataItemListRefused("index", index);
        return 0;
    }
    if (index >= m_nMaxSize)
    {
        Reserve(index + 1, 1);
        for (int i = m_nMaxSize; i <= index; ++i)
            m_pData[i] = T();
        m_nMaxSize = static_cast<uint16_t>(index + 1);
    }
    if (index + 1 > m_nCount)
        m_nCount = static_cast<uint16_t>(index + 1);
    m_pData[index] = value;
    return 1;
    GUARD_END;
}

template <class T>
void cDataItemList<T>::RemoveAt(int i)
{
    GUARD_BEGIN("cDataItemList::RemoveAt");
    if (i < 0 || i >= m_nCount)
        return;
    for (int k = i; k + 1 < m_nCount; ++k)
        m_pData[k] = m_pData[k + 1];
    --m_nCount;
    m_pData[m_nCount] = T();
    GUARD_END;
}

template <class T, cDataItem::Type TYPE>
void cDataItemArray<T, TYPE>::SetItemCount(int n)
{
    GUARD_BEGIN("cDataItemArray::SetItemCount");
    m_values.SetMaxSize(n);
    GUARD_END;
}

template <class T, cDataItem::Type TYPE>
void cDataItemArray<T, TYPE>::Set(T value, int i)
{
    GUARD_BEGIN("cDataItemArray::Set");
    m_values.Set(value, i);
    GUARD_END;
}
