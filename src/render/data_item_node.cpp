// The items that own sub items: composites (tuples of fields) and nodes.
#include "core/crt_calls.h"
#include "render/data_item.h"
#include "render/data_item_def_pool.h"
#include "render/data_item_file.h"

namespace {

// Destroys the items in slots from..size-1 of a sub-item list.
void DestroyFrom(cDataItemList<cDataItem*>& list, int from)
{
    // A negative start counts as 0, and one at or past the size destroys nothing. The slots keep
    // their stale pointers, so a caller has to shrink the list right afterwards unless it is
    // itself being destroyed.
    for (int i = from < 0 ? 0 : from; i < list.GetMaxSize(); ++i)
        cDataItemDefPool::DestroyItem(list[i]);
}

int IsEmpty(const char* text)
{
    return !text || !text[0];
}

}   // namespace

// ---- CUSTOM ---------------------------------------------------------------------------

cDataItemCustom::~cDataItemCustom()
{
    GUARD_BEGIN("cDataItemCustom::~cDataItemCustom");
    DestroyFrom(m_subItems, 0);
    GUARD_END;
}

// The first field speaks for the whole tuple; this holds as long as the fields have equal counts,
// which SetItemCount sees to. Without fields, or with an empty first slot, the count is 0.
int cDataItemCustom::GetItemCount() const
{
    GUARD_BEGIN("cDataItemCustom::GetItemCount");
    return m_subItems.GetMaxSize() > 0 && m_subItems[0] ? m_subItems[0]->GetItemCount() : 0;
    GUARD_END;
}

void cDataItemCustom::SetItemCount(int n)
{
    GUARD_BEGIN("cDataItemCustom::SetItemCount");
    for (int i = 0; i < m_subItems.GetMaxSize(); ++i)
        if (m_subItems[i])
            m_subItems[i]->SetItemCount(n);
    GUARD_END;
}

int cDataItemCustom::IsMultiBlock() const
{
    GUARD_BEGIN("cDataItemCustom::IsMultiBlock");
    return GetItemCount() > 1 ? 1 : 0;
    GUARD_END;
}

// Repeats the declared fields so that a tuple holds width copies of them: copy k of field i goes
// to slot i + k * n. With 3 fields and width 2, slots 3, 4 and 5 repeat 0, 1 and 2. The list must
// still hold just the declared fields, since n is taken from its present size.
void cDataItemCustom::SetWidth(int width)
{
    GUARD_BEGIN("cDataItemCustom::SetWidth");
    const int n = m_subItems.GetMaxSize();
    // The product is formed in 64 bits so that a huge width cannot overflow and slip under the
    // limit. A refusal leaves the old width and fields in place.
    if (width < 1 || int64_t(n) * width > DATA_ITEM_VALUES_MAX)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Width %d of item '%s' refused: %d fields, at most %d sub items\n", width,
                                m_szName, n, static_cast<int>(DATA_ITEM_VALUES_MAX));
        return;
    }
    m_nWidth = width;
    m_subItems.SetMaxSize(n * width);
    for (int k = 1; k < width; ++k)
        for (int i = 0; i < n; ++i)
        {
            const cDataItem* first = m_subItems[i];
            cDataItem* copy = first ? cDataItemDefPool::CreateItem(first->GetName(), first->GetType()) : nullptr;
            if (!copy)
            {
                cDebugSystem::AssertHelper("pItem != NULL", __FILE__, __LINE__);
                continue;
            }
            // The copy gets the user name and the value count of its original, not the values.
            copy->SetUserName(first->GetUserNameA());
            copy->SetItemCount(first->GetItemCount());
            SetSubItem(copy, i + k * n);
        }
    GUARD_END;
}

// Here index is the row, not the field: one value is read into each field from left to right, so
// with 3 fields one call consumes 3 values.
void cDataItemCustom::LoadItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemCustom::LoadItem");
    const int n = m_subItems.GetMaxSize();
    if (n == 0)
    {
        // This token is fetched just for the message; the error raises, so the loop below is not
        // reached.
        const char* token = file->ScanToken();
        file->Trace(cDataItemFile::TRACE_ERROR, "invalid item '%s' parameter '%s'\n", m_szName, token ? token : "");
    }
    for (int i = 0; i < n; ++i)
        if (m_subItems[i])
            m_subItems[i]->LoadItem(file, index);
    GUARD_END;
}

void cDataItemCustom::SaveItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemCustom::SaveItem");
    for (int i = 0; i < m_subItems.GetMaxSize(); ++i)
    {
        // The tab depends on the position alone, so an empty slot still gets its separator. No
        // line end is written here.
        if (i > 0)
            file->Printf("\t");
        if (m_subItems[i])
            m_subItems[i]->SaveItem(file, index);
    }
    GUARD_END;
}

void cDataItemCustom::SetSubItemCount(int n)
{
    GUARD_BEGIN("cDataItemCustom::SetSubItemCount");
    if (n < 0 || n > DATA_ITEM_VALUES_MAX)
    {
        DataItemListRefused("size", n);
        return;
    }
    // Destruction must come before the resize, while the surplus slots can still be reached. When
    // the list grows, nothing is destroyed.
    DestroyFrom(m_subItems, n);
    m_subItems.SetMaxSize(n);
    GUARD_END;
}

cDataItem* cDataItemCustom::GetSubItem(int i) const
{
    GUARD_BEGIN("cDataItemCustom::GetSubItem");
    return i >= 0 && i < m_subItems.GetMaxSize() ? m_subItems[i] : nullptr;
    GUARD_END;
}

// Takes ownership of item in every case: a refused item is destroyed here, and so is the one it
// replaces. A negative i appends at GetCount().
void cDataItemCustom::SetSubItem(cDataItem* item, int i)
{
    GUARD_BEGIN("cDataItemCustom::SetSubItem");
    const int index = i < 0 ? m_subItems.GetCount() : i;
    if (index >= DATA_ITEM_VALUES_MAX)
    {
        DataItemListRefused("index", index);
        cDataItemDefPool::DestroyItem(item);
        return;
    }
    // The comparison keeps an item that is stored again in its own slot from being destroyed.
    if (index < m_subItems.GetMaxSize() && m_subItems[index] != item)
        cDataItemDefPool::DestroyItem(m_subItems[index]);
    m_subItems.Set(item, index);
    GUARD_END;
}

// ---- NODE -----------------------------------------------------------------------------

cDataItemNode::~cDataItemNode()
{
    GUARD_BEGIN("cDataItemNode::~cDataItemNode");
    DestroyFrom(m_items, 0);
    GUARD_END;
}

void cDataItemNode::SetItemCount(int n)
{
    GUARD_BEGIN("cDataItemNode::SetItemCount");
    if (n < 0 || n > DATA_ITEM_VALUES_MAX)
    {
        DataItemListRefused("size", n);
        return;
    }
    DestroyFrom(m_items, n);
    m_items.SetMaxSize(n);
    GUARD_END;
}

// Reads items by recursion: each token up to the closing brace names a declared item, which is
// created through the pool, appended and then told to load itself from the same file position.
void cDataItemNode::Load(cDataItemFile* file)
{
    GUARD_BEGIN("cDataItemNode::Load");
    file->EnterNode();
    LoadProps(file);
    int read = 0;
    while (const char* token = file->ScanBlockToken())
    {
        // Checked before Set, because Set would destroy an item beyond the limit and return
        // normally, and the Load call below would then use a dead pointer.
        if (m_items.GetCount() >= DATA_ITEM_VALUES_MAX)
            file->Trace(cDataItemFile::TRACE_ERROR, "item '%s' holds more than %d values", m_szName,
                        static_cast<int>(DATA_ITEM_VALUES_MAX));
        // The token lies in the file's own buffer, which the next scan overwrites, so it has to be
        // used before the item loads.
        cDataItem* item = file->GetDefPool()->CreateItem(token);
        if (!item)
            file->Trace(cDataItemFile::TRACE_ERROR, "item '%s' not declared", token);
        // Appending before loading gives the item an owner at once; if its Load raises, the partly
        // built tree still holds it for destruction.
        Set(item, -1);
        item->Load(file);
        ++read;
    }
    // The number of items actually read has the last word over the list's size.
    if (read != GetItemCount())
        SetItemCount(read);
    // Undoes EnterNode, so the nesting limit measures depth and not the number of sibling nodes.
    file->LeaveNode();
    GUARD_END;
}

void cDataItemNode::Save(cDataItemFile* file)
{
    GUARD_BEGIN("cDataItemNode::Save");
    SaveHeading(file);
    file->BeginBlock(1);
    for (int i = 0; i < m_items.GetMaxSize(); ++i)
        if (m_items[i])
            m_items[i]->Save(file);
    file->EndBlock(1);
    GUARD_END;
}

// Loads into the item already sitting in the slot and creates none; an empty slot or a bad index
// is a format error, whereas SaveItem passes over it silently.
void cDataItemNode::LoadItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemNode::LoadItem");
    cDataItem* item = Get(index);
    if (!item)
    {
        const char* token = file->ScanToken();
        file->Trace(cDataItemFile::TRACE_ERROR, "invalid item '%s' parameter '%s'\n", m_szName, token ? token : "");
    }
    item->Load(file);
    GUARD_END;
}

void cDataItemNode::SaveItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemNode::SaveItem");
    if (cDataItem* item = Get(index))
        item->Save(file);
    GUARD_END;
}

cDataItem* cDataItemNode::Get(int i) const
{
    GUARD_BEGIN("cDataItemNode::Get");
    return i >= 0 && i < m_items.GetMaxSize() ? m_items[i] : nullptr;
    GUARD_END;
}

// An empty criterion matches anything, and when both are given both must match. With recurse, a
// node's children are searched before its next sibling, but one level down is the limit, as the
// inner call passes 0: in A { B { C } } a search from A's parent can find A and B, not C.
cDataItem* cDataItemNode::Get(const char* name, const char* userName, int recurse) const
{
    GUARD_BEGIN("cDataItemNode::Get");
    if (IsEmpty(name) && IsEmpty(userName))
    {
        cDebugSystem::AssertHelper("!ISSTREMPTY(szName) || !ISSTREMPTY(szUserName)", __FILE__, __LINE__);
        return nullptr;
    }
    for (int i = 0; i < m_items.GetMaxSize(); ++i)
    {
        cDataItem* item = m_items[i];
        if (!item)
            continue;
        const int nameMatches = IsEmpty(name) || CrtStrcmp(item->GetName(), name) == 0;
        const int userMatches = IsEmpty(userName) || CrtStrcmp(item->GetUserNameA(), userName) == 0;
        if (nameMatches && userMatches)
            return item;
        if (recurse && item->GetType() == NODE)
            if (cDataItem* found = static_cast<cDataItemNode*>(item)->Get(name, userName, 0))
                return found;
    }
    return nullptr;
    GUARD_END;
}

// Ownership passes to the node even on refusal, as the item is then destroyed. A negative i
// appends.
void cDataItemNode::Set(cDataItem* item, int i)
{
    GUARD_BEGIN("cDataItemNode::Set");
    const int index = i < 0 ? m_items.GetCount() : i;
    if (index >= DATA_ITEM_VALUES_MAX)
    {
        DataItemListRefused("index", index);
        cDataItemDefPool::DestroyItem(item);
        return;
    }
    if (index < m_items.GetMaxSize() && m_items[index] != item)
        cDataItemDefPool::DestroyItem(m_items[index]);
    m_items.Set(item, index);
    GUARD_END;
}

// Common part of Remove and Delete. An index out of range removes nothing, though the list has
// been trimmed by then.
void cDataItemNode::TakeOut(int i, int destroy)
{
    GUARD_BEGIN("cDataItemNode::TakeOut");
    // Trim to the items held, so the count afterwards is what remains.
    m_items.SetMaxSize(m_items.GetCount());
    if (i < 0 || i >= m_items.GetCount())
        return;
    // Fetched first, because after RemoveAt the slot no longer leads to it.
    cDataItem* item = m_items[i];
    m_items.RemoveAt(i);
    m_items.SetMaxSize(m_items.GetCount());
    if (destroy)
        cDataItemDefPool::DestroyItem(item);
    GUARD_END;
}

// The item lives on and belongs to the caller, who needs its pointer from Get beforehand, as
// nothing is returned.
void cDataItemNode::Remove(int i)
{
    GUARD_BEGIN("cDataItemNode::Remove");
    TakeOut(i, 0);
    GUARD_END;
}

void cDataItemNode::Delete(int i)
{
    GUARD_BEGIN("cDataItemNode::Delete");
    TakeOut(i, 1);
    GUARD_END;
}

void cDataItemNode::DeleteAll()
{
    GUARD_BEGIN("cDataItemNode::DeleteAll");
    DestroyFrom(m_items, 0);
    m_items.SetMaxSize(0);
    GUARD_END;
}

// Compares addresses, not names, and does not look into sub nodes. A null item yields the first
// empty slot, or -1.
int cDataItemNode::Find(const cDataItem* item) const
{
    GUARD_BEGIN("cDataItemNode::Find");
    for (int i = 0; i < m_items.GetMaxSize(); ++i)
        if (m_items[i] == item)
            return i;
    return -1;
    GUARD_END;
}
