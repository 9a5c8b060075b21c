// Blockers and deflectors of the area grid: slot tables, the cells and
// areas each covers, and the per-area lists the cell tests consult.
#include <algorithm>

#include "core/guard.h"
#include "path/area_path_finder.h"

namespace {
// A height on the 0..255 scale of the grid's height range, clamped.
int Scale255(float y, const tVect3& lo, const tVect3& hi)
{
    // Over a range of 0 to 100, height 20 gives 51, while -5 gives 0 and 130 gives 255. The range
    // must not be zero; CheckHeader refuses a loaded grid whose range is.
    const int v = AreaTrunc((y - lo.y) / (hi.y - lo.y) * 255.0f);
    return std::min(255, std::max(0, v));
}
}   // namespace

// Rebuilds the list with the slot numbers of the records in use that cover the area. Disabled
// records are listed too, so switching one on or off needs no rebuild. The break leaves a record
// after its first match, so a slot is listed once.
template <class T>
void cAreaPathFinder::ListSlotsOf(const cList<T>& table, int area, cList<uint16_t>& list)
{
    list.Reset();
    for (int i = 0; i < table.GetCount(); ++i)
    {
        const T& r = table[i];
        if (r.slot < 0)
            continue;
        for (int k = 0; k < r.areaCount; ++k)
            if (r.areas[k] == area)
            {
                const uint16_t slot = uint16_t(i);
                list.Add(&slot);
                break;
            }
    }
}

// Takes the first free slot, or appends one when none is free. Records never move, so the slot
// numbers callers hold stay valid. The record is overwritten with a fresh one, so a reused slot
// does not inherit the disabled flag or coverage of its former holder.
template <class T>
int cAreaPathFinder::TakeSlot(cList<T>& table)
{
    int slot = 0;
    while (slot < table.GetCount() && table[slot].slot != -1)
        ++slot;
    const T fresh = {};
    if (slot == table.GetCount())
        table.Add(&fresh);
    table[slot] = fresh;
    table[slot].slot = int16_t(slot);
    return slot;
}

// Turns a cell rectangle into the areas it touches by dividing by the area's side: with m_nA 16,
// cells 10 to 40 touch areas 0 to 2. On every layer, areas without cells and those whose floor
// range does not overlap low..high are passed over. It stops once out holds room entries.
int cAreaPathFinder::CollectAreas(int firstX, int firstZ, int lastX, int lastZ, int low, int high, uint16_t* out,
                                  int room)
{
    int count = 0;
    for (int layer = 0; layer < m_nLayers; ++layer)
        for (int az = firstZ / m_nA; az <= lastZ / m_nA; ++az)
            for (int ax = firstX / m_nA; ax <= lastX / m_nA; ++ax)
            {
                const int index = AreaIndex(ax, az, layer);
                const tArea& a = m_areas[index];
                if (a.kind == AREA_KIND_EMPTY || !(low < a.floorMax && a.floorMin < high))
                    continue;
                out[count++] = uint16_t(index);
                if (count == room)
                    return count;
            }
    return count;
}

int cAreaPathFinder::AddBlocker(tAABB& box)
{
    GUARD_BEGIN("cAreaPathFinder::AddBlocker");
    const int slot = TakeSlot(m_blockers);
    tAreaBlocker& b = m_blockers[slot];
    // No coverage yet: a rectangle no box can give, so UpdateBlocker computes it.
    b.firstX = b.firstZ = 0xFFFF;
    UpdateBlocker(slot, box);
    m_nBlockerArea = -1;
    return slot;
    GUARD_END;
}

// Recomputes the blocker's cell rectangle and area list. Whenever the rectangle changes, the
// cached list is marked stale, since the blocker may have entered or left the area it was built
// for.
void cAreaPathFinder::UpdateBlocker(int slot, tAABB& box)
{
    GUARD_BEGIN("cAreaPathFinder::UpdateBlocker");
    if (slot < 0 || slot >= m_blockers.GetCount())
        return;
    tAreaBlocker& b = m_blockers[slot];
    // Each end is clamped on one side only, so a box wholly off the grid ends up with first beyond
    // last or out of range: with m_nX 100, cells 105 to 110 give first 105 and last 99, which the
    // test below catches.
    const int firstX = std::max(0, CellOfX(box.min.x)), firstZ = std::max(0, CellOfZ(box.min.z));
    const int lastX = std::min(m_nX - 1, CellOfX(box.max.x)), lastZ = std::min(m_nZ - 1, CellOfZ(box.max.z));
    if (firstX == b.firstX && firstZ == b.firstZ && lastX == b.lastX && lastZ == b.lastZ)
        return;   // moved only vertically or within its cells
    m_nBlockerArea = -1;
    if (lastX < 0 || lastZ < 0 || firstX >= m_nX || firstZ >= m_nZ || firstX > lastX || firstZ > lastZ)
    {
        b.firstX = b.firstZ = b.lastX = b.lastZ = 0;
        b.areaCount = 0;
        return;
    }
    b.firstX = uint16_t(firstX);
    b.firstZ = uint16_t(firstZ);
    b.lastX = uint16_t(lastX);
    b.lastZ = uint16_t(lastZ);
    // The lower bound drops by the clearance, so a floor that far beneath the box still counts as
    // blocked by it.
    const int low = Scale255(box.min.y - m_fClearance, m_vMin, m_vMax);
    const int high = Scale255(box.max.y, m_vMin, m_vMax);
    b.areaCount = uint8_t(CollectAreas(firstX, firstZ, lastX, lastZ, low, high, b.areas, 8));
    GUARD_END;
}

// Frees the slot for TakeSlot without shrinking the table, so the other blockers keep their
// numbers. The cached list may hold this slot and is marked stale.
void cAreaPathFinder::RemoveBlocker(int slot)
{
    if (slot < 0 || slot >= m_blockers.GetCount())
        return;
    m_blockers[slot].slot = -1;
    m_blockers[slot].disabled = 1;
    m_nBlockerArea = -1;
}

// Slot and coverage are kept, so EnableBlocker restores the blocker as it was. The cached list
// stays valid because CellBlocked reads the flag at each test.
void cAreaPathFinder::DisableBlocker(int slot)
{
    if (slot >= 0 && slot < m_blockers.GetCount())
        m_blockers[slot].disabled = 1;
}

void cAreaPathFinder::EnableBlocker(int slot)
{
    if (slot >= 0 && slot < m_blockers.GetCount())
        m_blockers[slot].disabled = 0;
}

// Must run for a cell's area before CellBlocked is asked about that cell. The list is rebuilt only
// when the area differs from the last one or m_nBlockerArea was set to -1 by a change to the
// blockers.
void cAreaPathFinder::BuildAreaBlockers(int area)
{
    if (area == m_nBlockerArea || m_blockers.IsEmpty())
        return;
    m_nBlockerArea = area;
    ListSlotsOf(m_blockers, area, m_areaBlockers);
}

// Tests the cell against the rectangles in the current area's list only; both ends of a rectangle
// are inclusive. The layer plays no part here, as it was settled when the areas were collected.
int cAreaPathFinder::CellBlocked(int x, int z)
{
    for (int i = 0; i < m_areaBlockers.GetCount(); ++i)
    {
        const tAreaBlocker& b = m_blockers[m_areaBlockers[i]];
        if (b.slot >= 0 && !b.disabled && x >= b.firstX && x <= b.lastX && z >= b.firstZ && z <= b.lastZ)
            return 1;
    }
    return 0;
}

int cAreaPathFinder::AddDeflector(const tVect3& position, float radius, float strength)
{
    GUARD_BEGIN("cAreaPathFinder::AddDeflector");
    const int slot = TakeSlot(m_deflectors);
    tAreaDeflector& d = m_deflectors[slot];
    // A radius of zero or more never gives -1 cells, so UpdateDeflector cannot take its early
    // return and computes the coverage.
    d.cellRadius = -1;   // no coverage yet
    UpdateDeflector(slot, position, radius, strength);
    m_nDeflectorArea = -1;
    return slot;
    GUARD_END;
}

void cAreaPathFinder::UpdateDeflector(int slot, const tVect3& position, float radius, float strength)
{
    GUARD_BEGIN("cAreaPathFinder::UpdateDeflector");
    if (slot < 0 || slot >= m_deflectors.GetCount())
        return;
    tAreaDeflector& d = m_deflectors[slot];
    const int x = CellOfX(position.x), z = CellOfZ(position.z);
    const int y = AreaTrunc((position.y - m_vMin.y) / m_fCell + 0.5f);
    const int r = AreaTrunc(radius / m_fCell + 0.5f);
    // These three are set before the early return, so a new strength takes effect even when the
    // deflector stays in its cell. radius2 is in squared cells, strengthPerRadius2 in world units:
    // radius 3, cell size 0.5 and strength 18 give 36 and 2. A zero radius gives 0 instead of a
    // division by zero.
    d.strength = strength;
    d.radius2 = radius * radius / (m_fCell * m_fCell);
    d.strengthPerRadius2 = radius * radius > 0.0f ? strength / (radius * radius) : 0.0f;
    if (x == d.cellX && z == d.cellZ && y == d.cellY && r == d.cellRadius)
        return;
    d.cellX = x;
    d.cellY = y;
    d.cellZ = z;
    d.cellRadius = r;
    m_nDeflectorArea = -1;
    const int firstX = std::max(0, x - r), firstZ = std::max(0, z - r);
    const int lastX = std::min(m_nX - 1, x + r), lastZ = std::min(m_nZ - 1, z + r);
    if (lastX < 0 || lastZ < 0 || firstX >= m_nX || firstZ >= m_nZ || firstX > lastX || firstZ > lastZ)
    {
        // The new cell is already stored, so a later move back onto the grid differs from it and
        // the coverage is computed again.
        d.areaCount = 0;
        return;
    }
    const int low = Scale255(position.y - radius - m_fClearance, m_vMin, m_vMax);
    const int high = Scale255(position.y + radius, m_vMin, m_vMax);
    d.areaCount = uint8_t(CollectAreas(firstX, firstZ, lastX, lastZ, low, high, d.areas, 32));
    GUARD_END;
}

void cAreaPathFinder::RemoveDeflector(int slot)
{
    if (slot < 0 || slot >= m_deflectors.GetCount())
        return;
    m_deflectors[slot].slot = -1;
    m_deflectors[slot].disabled = 1;
    m_nDeflectorArea = -1;
}

// Any nonzero enable switches the deflector on. Like the blocker calls, it leaves the area list
// alone.
void cAreaPathFinder::EnableDeflector(int slot, int enable)
{
    if (slot >= 0 && slot < m_deflectors.GetCount())
        m_deflectors[slot].disabled = enable == 0 ? 1 : 0;
}

void cAreaPathFinder::BuildAreaDeflectors(int area)
{
    if (area == m_nDeflectorArea || m_deflectors.IsEmpty())
        return;
    m_nDeflectorArea = area;
    ListSlotsOf(m_deflectors, area, m_areaDeflectors);
}

// Empties both tables together with their cached lists, which would otherwise name slots that are
// gone. Slot numbers handed out earlier become invalid, and the next add starts again from slot 0.
void cAreaPathFinder::UnBlockAll()
{
    m_blockers.Reset();
    m_areaBlockers.Reset();
    m_nBlockerArea = -1;
    m_deflectors.Reset();
    m_areaDeflectors.Reset();
    m_nDeflectorArea = -1;
}
