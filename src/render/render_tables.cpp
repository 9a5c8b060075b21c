// The renderer's handle tables: buffers, particle tanks, z-buffers, targets
// and swap chains.
#include "core/guard.h"
#include "core/memory.h"
#include "platform/window.h"
#include "render/render.h"

namespace {
// Capacity of a new table; the statics may be set to anything.
int Capacity(int size)
{
    // Negative sizes become 0, so the table starts without reserved room.
    return size > 0 ? size : 0;
}

// The object in a slot of a pointer table, or null after a channel-21 line.
template <class T>
T* SlotObject(const cList<T*>* table, int handle, const char* operation, const char* what)
{
    // The handle is checked against the range before the slot is read. An empty slot is reported
    // like a handle out of range.
    if (table && handle >= 0 && handle < table->GetCount() && (*table)[handle])
        return (*table)[handle];
    cDebugSystem::SendToLog(CH_RENDER, "%s: no %s %d\n", operation, what, handle);
    return nullptr;
}

// Appends empty slots until slot exists, then stores object there.
template <class T>
void StoreInSlot(cList<T*>& table, int slot, T* object)
{
    // Storing into slot 5 of a table with 3 entries appends three nulls, slots 3 to 5, and then
    // fills slot 5.
    T* none = nullptr;
    while (table.GetCount() <= slot)
        table.Add(&none);
    // A pointer already in the slot is overwritten without being destroyed, so the slot should be
    // empty.
    table[slot] = object;
}

// The first empty slot, or the table's count when every slot is used.
template <class T>
int FirstFreeSlot(const cList<T*>& table)
{
    // The lowest free slot wins: {A, null, C} gives 1, and three used slots give 3. A deleted
    // object's handle is therefore given out again, and callers must not keep it.
    for (int i = 0; i < table.GetCount(); ++i)
        if (!table[i])
            return i;
    return table.GetCount();
}

// Destroys every object of the table (its slot emptied first), then the table.
template <class T>
void DestroyPointerTable(cList<T*>*& table)
{
    if (!table)
        return;
    for (int i = 0; i < table->GetCount(); ++i)
    {
        // With the slot emptied first, a destructor that looks itself up in the table finds
        // nothing and can not delete the object twice.
        T* object = (*table)[i];
        (*table)[i] = nullptr;
        sdelete(object);
    }
    quietsdelete(table);
}
}   // namespace

// ---- tables ------------------------------------------------------------------------------

void cRender::CreateTables()
{
    GUARD_BEGIN("cRender::CreateTables");
    // Old tables are destroyed first, so a repeated call does not leak them. The object counters
    // are not touched here; ReallocBuffers resets them itself.
    DestroyTables();
    m_pBuffers = snew<cList<cRenderBuffer*>>(Capacity(m_nMangedBuffersSize), m_nMangedBuffersGrow);
    m_pParticleTanks = snew<cList<cRenderParticleTank*>>(Capacity(m_nMangedPTanksSize), m_nMangedPTanksGrow);
    m_pZBuffers = snew<cList<cRenderZBuffer>>(Capacity(m_nMangedZBuffersSize), m_nMangedZBuffersGrow);
    m_pTargets = snew<cList<cRenderTarget>>(Capacity(m_nMangedTargetsSize), m_nMangedTargetsGrow);
    GUARD_END;
}

void cRender::DestroyTables()
{
    GUARD_BEGIN("cRender::DestroyTables");
    // Tanks first: a tank may give its own buffers back while the buffer table still exists.
    DestroyPointerTable(m_pParticleTanks);
    DestroyPointerTable(m_pBuffers);
    // This deletes the z-buffer records without a call to ReleaseZBuffer. Surfaces that are to be
    // given back must be released beforehand, as ReallocBuffers does.
    quietsdelete(m_pZBuffers);
    quietsdelete(m_pTargets);
    GUARD_END;
}

// ---- buffers --------------------------------------------------------------------------------

cRenderBuffer* cRender::CheckedBuffer(int handle, const char* operation) const
{
    return SlotObject(m_pBuffers, handle, operation, "buffer");
}

// The buffer table must exist. The buffer counter is left alone, because CreateBuffer and
// LoadBuffer raise it themselves.
void cRender::StoreBuffer(int slot, cRenderBuffer* buffer)
{
    GUARD_BEGIN("cRender::StoreBuffer");
    StoreInSlot(*m_pBuffers, slot, buffer);
    GUARD_END;
}

int cRender::CreateBuffer(_tRenderBufferType type, void* data, int count)
{
    GUARD_BEGIN("cRender::CreateBuffer");
    if (!m_pBuffers)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::CreateBuffer: the renderer has no tables\n");
        return -1;
    }
    // The handle may be one past the end of the table. The overload that takes the handle has to
    // extend the table, which StoreBuffer does.
    const int handle = FirstFreeSlot(*m_pBuffers);
    CreateBuffer(handle, type, data, count);
    ++m_nBuffersCount;
    return handle;
    GUARD_END;
}

int cRender::CreateIndexBuffer(unsigned short* data, int count)
{
    GUARD_BEGIN("cRender::CreateIndexBuffer");
    return CreateBuffer(RENDER_BUFFER_INDEX16, data, count);
    GUARD_END;
}

int cRender::CreateVertexBuffer(_tRenderVertexType type, void* data, int count)
{
    GUARD_BEGIN("cRender::CreateVertexBuffer");
    // The type is used as an index into g_RenderVertex2Buffer, so it must be checked before the
    // lookup.
    if (type < 0 || type >= RENDER_VERTEX_COUNT)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::CreateVertexBuffer: unknown vertex type %d\n", int(type));
        return -1;
    }
    return CreateBuffer(static_cast<_tRenderBufferType>(g_RenderVertex2Buffer[type]), data, count);
    GUARD_END;
}

int cRender::LoadBuffer(cFile* file)
{
    GUARD_BEGIN("cRender::LoadBuffer");
    if (!m_pBuffers)
        return -1;
    const int handle = FirstFreeSlot(*m_pBuffers);
    // The counter rises only after a successful load; a failed one returns -1.
    if (!LoadBuffer(handle, file))
        return -1;
    ++m_nBuffersCount;
    return handle;
    GUARD_END;
}

cRenderBuffer* cRender::GetBuffer(int handle)
{
    return CheckedBuffer(handle, "cRender::GetBuffer");
}

int cRender::GetNumBufferList() const
{
    // Counts slots, empty ones included, so it is the upper limit for a loop over handles and not
    // the number of live buffers.
    return m_pBuffers ? m_pBuffers->GetCount() : 0;
}

// The slot is emptied but stays in the table, so the handles of the other buffers remain valid. An
// unknown handle is logged and changes nothing.
void cRender::DeleteBuffer(int handle)
{
    GUARD_BEGIN("cRender::DeleteBuffer");
    cRenderBuffer* buffer = CheckedBuffer(handle, "cRender::DeleteBuffer");
    if (!buffer)
        return;
    (*m_pBuffers)[handle] = nullptr;
    sdelete(buffer);
    --m_nBuffersCount;
    GUARD_END;
}

// ---- particle tanks -----------------------------------------------------------------------------

cRenderParticleTank* cRender::CheckedParticleTank(int handle, const char* operation) const
{
    return SlotObject(m_pParticleTanks, handle, operation, "particle tank");
}

void cRender::StoreParticleTank(int slot, cRenderParticleTank* tank)
{
    GUARD_BEGIN("cRender::StoreParticleTank");
    StoreInSlot(*m_pParticleTanks, slot, tank);
    // Tanks are counted here and not in CreateParticleTank, so a tank that is refused and not
    // stored is not counted.
    ++m_nParticleTanksCount;
    GUARD_END;
}

int cRender::CreateParticleTank(int particles)
{
    GUARD_BEGIN("cRender::CreateParticleTank");
    if (!m_pParticleTanks)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::CreateParticleTank: the renderer has no tables\n");
        return -1;
    }
    int handle = FirstFreeSlot(*m_pParticleTanks);
    // The empty slot is added before the backend runs. Without it, the check after the call would
    // read past the end of the table when no tank was stored.
    if (handle == m_pParticleTanks->GetCount())
    {
        cRenderParticleTank* none = nullptr;
        m_pParticleTanks->Add(&none);
    }
    CreateParticleTank(handle, particles);
    // A backend that refuses the tank leaves the slot empty.
    if (!(*m_pParticleTanks)[handle])
        return -1;
    return handle;
    GUARD_END;
}

void cRender::DeleteParticleTank(int handle)
{
    GUARD_BEGIN("cRender::DeleteParticleTank");
    cRenderParticleTank* tank = CheckedParticleTank(handle, "cRender::DeleteParticleTank");
    if (!tank)
        return;
    (*m_pParticleTanks)[handle] = nullptr;
    --m_nParticleTanksCount;
    sdelete(tank);
    GUARD_END;
}

cRenderParticleTank* cRender::GetParticleTank(int handle)
{
    return CheckedParticleTank(handle, "cRender::GetParticleTank");
}

int cRender::GetNumParticleTankList() const
{
    return m_pParticleTanks ? m_pParticleTanks->GetCount() : 0;
}

void cRender::DrawParticleTank(int handle, int shader)
{
    GUARD_BEGIN("cRender::DrawParticleTank");
    if (cRenderParticleTank* tank = CheckedParticleTank(handle, "cRender::DrawParticleTank"))
        tank->Draw(shader);
    GUARD_END;
}

int cRender::LockParticleTank(int handle, _tRenderParticleTankFlag stream, tRenderParticleTankLockData& data)
{
    GUARD_BEGIN("cRender::LockParticleTank");
    cRenderParticleTank* tank = CheckedParticleTank(handle, "cRender::LockParticleTank");
    // An unknown handle gives 0 and leaves data untouched, so the caller must test the result
    // before using the lock data.
    return tank ? tank->Lock(stream, data) : 0;
    GUARD_END;
}

void cRender::UnlockParticleTank(int handle)
{
    GUARD_BEGIN("cRender::UnlockParticleTank");
    if (cRenderParticleTank* tank = CheckedParticleTank(handle, "cRender::UnlockParticleTank"))
        tank->Unlock();
    GUARD_END;
}

// ---- z-buffers ----------------------------------------------------------------------------------

cRenderZBuffer* cRender::CheckedZBuffer(int index, const char* operation) const
{
    // A record without a surface is free and is treated as missing. The cast is needed because
    // this const method hands out a record that its callers may change.
    if (m_pZBuffers && index >= 0 && index < m_pZBuffers->GetCount() && (*m_pZBuffers)[index].m_pSurface)
        return const_cast<cRenderZBuffer*>(m_pZBuffers->GetPtr(index));
    cDebugSystem::SendToLog(CH_RENDER, "%s: no z-buffer %d\n", operation, index);
    return nullptr;
}

void cRender::StoreZBuffer(int slot, void* surface, int width, int height, _tRenderPixelFormat format)
{
    GUARD_BEGIN("cRender::StoreZBuffer");
    cRenderZBuffer record;
    record.m_pSurface = surface;
    record.m_nWidth = width;
    record.m_nHeight = height;
    // A new record starts with one reference, held by whoever asked for it.
    record.m_nRefCount = 1;
    record.m_nFormat = format;
    cRenderZBuffer free;
    // Default records fill the gap up to the slot; their missing surface marks them as free.
    while (m_pZBuffers->GetCount() <= slot)
        m_pZBuffers->Add(&free);
    (*m_pZBuffers)[slot] = record;
    GUARD_END;
}

// Shares z-buffers: a request with the same width, height and format as an existing one returns
// its index and adds a reference. Two equal 640 x 480 requests give one index with a count of 2,
// and it takes two deletes to release the surface.
int cRender::CreateZBuffer(int width, int height, _tRenderPixelFormat format)
{
    GUARD_BEGIN("cRender::CreateZBuffer");
    if (!m_pZBuffers)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::CreateZBuffer: the renderer has no tables\n");
        return -1;
    }
    int free = -1;
    for (int i = 0; i < m_pZBuffers->GetCount(); ++i)
    {
        cRenderZBuffer& record = (*m_pZBuffers)[i];
        if (!record.m_pSurface)
        {
            // The first free record is remembered, but the search goes on, since a matching
            // z-buffer may still follow.
            if (free < 0)
                free = i;
            continue;
        }
        if (record.m_nWidth == width && record.m_nHeight == height && record.m_nFormat == format)
        {
            ++record.m_nRefCount;
            return i;
        }
    }
    const int index = free >= 0 ? free : m_pZBuffers->GetCount();
    CreateZBuffer(index, width, height, format);
    // This counts surfaces, not references, so the shared case above leaves it unchanged.
    ++m_nZBufferCount;
    return index;
    GUARD_END;
}

void cRender::ReleaseZBufferRecord(cRenderZBuffer& record)
{
    GUARD_BEGIN("cRender::ReleaseZBufferRecord");
    // Other holders still use the surface while references remain.
    if (--record.m_nRefCount > 0)
        return;
    // The pointer is saved because the next line clears the record. The record is free before the
    // surface is released, so a lookup made during the release no longer finds it.
    void* surface = record.m_pSurface;
    record = cRenderZBuffer();
    --m_nZBufferCount;
    ReleaseZBuffer(surface);
    GUARD_END;
}

void cRender::DeleteZBuffer(int index)
{
    GUARD_BEGIN("cRender::DeleteZBuffer");
    if (cRenderZBuffer* record = CheckedZBuffer(index, "cRender::DeleteZBuffer"))
        ReleaseZBufferRecord(*record);
    GUARD_END;
}

void cRender::DeleteZBuffer(void* surface)
{
    GUARD_BEGIN("cRender::DeleteZBuffer");
    // A null surface would match every free record.
    if (!surface || !m_pZBuffers)
        return;
    // Drops one reference, as the version taking an index does. A surface that is not in the table
    // is ignored without a log line.
    for (int i = 0; i < m_pZBuffers->GetCount(); ++i)
    {
        if ((*m_pZBuffers)[i].m_pSurface == surface)
        {
            ReleaseZBufferRecord((*m_pZBuffers)[i]);
            return;
        }
    }
    GUARD_END;
}

void* cRender::GetZBuffer(int index)
{
    const cRenderZBuffer* record = CheckedZBuffer(index, "cRender::GetZBuffer");
    return record ? record->m_pSurface : nullptr;
}

const cRenderZBuffer* cRender::GetZBufferRecord(int index) const
{
    // Unlike CheckedZBuffer, this also returns free records and logs nothing, so the caller has to
    // look at m_pSurface.
    return m_pZBuffers && index >= 0 && index < m_pZBuffers->GetCount() ? m_pZBuffers->GetPtr(index) : nullptr;
}

int cRender::GetNumZBufferList() const
{
    return m_pZBuffers ? m_pZBuffers->GetCount() : 0;
}

// ---- dropping everything -------------------------------------------------------------------------

void cRender::ReallocBuffers()
{
    // Drops the buffers, the tanks and every z-buffer but record 0, and keeps the targets. Handles
    // to buffers and tanks are invalid afterwards.
    GUARD_BEGIN("cRender::ReallocBuffers");
    cRenderZBuffer kept;
    const int keep = m_pZBuffers && m_pZBuffers->GetCount() > 0;
    // The record is copied out because its table is about to be destroyed. Its surface is not
    // released, and its reference count travels with it.
    if (keep)
        kept = (*m_pZBuffers)[0];
    // The dropped z-buffers give their surfaces back (record 0's stays).
    for (int i = 1; m_pZBuffers && i < m_pZBuffers->GetCount(); ++i)
    {
        void* surface = (*m_pZBuffers)[i].m_pSurface;
        (*m_pZBuffers)[i] = cRenderZBuffer();
        if (surface)
            ReleaseZBuffer(surface);
    }
    cList<cRenderTarget>* targets = m_pTargets;
    m_pTargets = nullptr;   // targets stay: keep them out of the rebuild
    CreateTables();         // destroys the buffers and tanks with the old tables
    // CreateTables has just made a new target table; it is deleted so that the saved one can take
    // its place without a leak.
    quietsdelete(m_pTargets);
    m_pTargets = targets;
    // CreateTables leaves the counters alone, so they are reset to match the new, empty tables.
    m_nBuffersCount = 0;
    m_nParticleTanksCount = 0;
    m_nZBufferCount = 0;
    if (keep)
    {
        // The new table is empty, so the kept record lands at index 0 again and that index stays
        // valid for its holders.
        m_pZBuffers->Add(&kept);
        m_nZBufferCount = 1;
    }
    GUARD_END;
}

// ---- targets and chains -----------------------------------------------------------------------------

void cRender::AddTarget(const cRenderTarget& target)
{
    GUARD_BEGIN("cRender::AddTarget");
    if (m_pTargets)
        m_pTargets->Add(&target);
    GUARD_END;
}

int cRender::RemoveTarget(const cRenderTarget& target)
{
    GUARD_BEGIN("cRender::RemoveTarget");
    for (int i = 0; m_pTargets && i < m_pTargets->GetCount(); ++i)
    {
        // Targets are compared by value, so the caller may pass a copy. The function returns right
        // after the removal and does not go on walking a changed table.
        if ((*m_pTargets)[i] == target)
        {
            m_pTargets->Remove(i);
            return 1;
        }
    }
    return 0;
    GUARD_END;
}

int cRender::CreateTarget(HWND window, cRenderTarget& target, int withDepth)
{
    GUARD_BEGIN("cRender::CreateTarget");
    RECT client;
    // The target takes the size of the window's client area, without borders and title bar. An
    // invalid window makes the call fail and returns 0.
    if (!GetClientRect(window, &client))
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::CreateTarget: window %p has no client area\n",
                                static_cast<void*>(window));
        return 0;
    }
    return CreateTarget(client.right - client.left, client.bottom - client.top, window, target, withDepth);
    GUARD_END;
}

void cRender::SetTarget(const cRenderTarget* target, int flag)
{
    GUARD_BEGIN("cRender::SetTarget");
    if (!target)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::SetTarget: no target\n");
        return;
    }
    SetTarget(*target, flag);
    GUARD_END;
}

const cRenderTarget& cRender::GetTarget(int index) const
{
    // A bad index still yields a valid reference, to one default target shared by all such calls.
    // The result can be read without a null test.
    static const cRenderTarget none;
    if (m_pTargets && index >= 0 && index < m_pTargets->GetCount())
        return (*m_pTargets)[index];
    cDebugSystem::SendToLog(CH_RENDER, "cRender::GetTarget: no target %d\n", index);
    return none;
}

int cRender::GetTargetsCount() const
{
    return m_pTargets ? m_pTargets->GetCount() : 0;
}

int cRender::CreateChain(HWND window, int withDepth)
{
    GUARD_BEGIN("cRender::CreateChain");
    // The local target is discarded. SetActiveChain and DeleteChain later find the chain by its
    // window in the target table, so creation has to enter it there.
    cRenderTarget target;
    return CreateTarget(window, target, withDepth);
    GUARD_END;
}

int cRender::SetActiveChain(HWND window)
{
    GUARD_BEGIN("cRender::SetActiveChain");
    for (int i = 0; m_pTargets && i < m_pTargets->GetCount(); ++i)
    {
        // The first target with this window is used. 0 means the window has no chain, and the
        // current target is then unchanged.
        if ((*m_pTargets)[i].m_hWnd == window)
        {
            SetTarget((*m_pTargets)[i], 0);
            return 1;
        }
    }
    return 0;
    GUARD_END;
}

int cRender::DeleteChain(HWND window)
{
    GUARD_BEGIN("cRender::DeleteChain");
    for (int i = 0; m_pTargets && i < m_pTargets->GetCount(); ++i)
    {
        if ((*m_pTargets)[i].m_hWnd == window)
        {
            // The backend removes the table's element: hand it a copy.
            cRenderTarget target = (*m_pTargets)[i];
            // The loop ends right after this call, because the table may have changed under the
            // index.
            DeleteTarget(target);
            return 1;
        }
    }
    return 0;
    GUARD_END;
}
