// The grass window: the wrap-around slot mapping, refilling cells as the
// window moves, colours and boxes, and the sway of near tanks.
#include <cmath>

#include "core/guard.h"
#include "platform/crt.h"
#include "render/render_resources.h"
#include "world/terrain.h"
#include "world/terrain_grass.h"

// The locked streams of one tank.
struct cTerrainGrass::tLocked
{
    tRenderParticleTankLockData d[RENDER_PTANK_STREAMS];
    cRenderParticleTank* tank = nullptr;
    int ok = 0;

    // Finds a particle's entry by the stream's byte stride. It holds only between a Lock that left
    // ok set and Unlock, and T has to match what the stream stores.
    template <class T>
    T& At(int stream, int particle)
    {
        return *reinterpret_cast<T*>(static_cast<uint8_t*>(d[stream].data) + size_t(particle) * d[stream].stride);
    }
    // Stops at the first stream that fails and leaves ok at 0, as a null tank does. There is no
    // destructor, so whoever got the lock calls Unlock itself.
    void Lock(cRenderParticleTank* t)
    {
        tank = t;
        ok = tank != nullptr;
        for (int s = 0; ok && s < RENDER_PTANK_STREAMS; ++s)
            ok = tank->Lock(_tRenderParticleTankFlag(s), d[s]);
    }
    void Unlock()
    {
        if (tank)
            tank->Unlock();
    }
};

namespace
{
int FloorDiv(int a, int b)
{
    // Rounds down for negative a as well, given b > 0: -1 by 8 gives -1 and -9 by 8 gives -2,
    // where plain division would give 0 and -1.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
}   // namespace

int cTerrainGrass::WorldOf(int s, int c) const
{
    const int g = m_nGrid;
    const int f = (c + 256 * g - m_nHalfGrid) % g;
    return c - m_nHalfGrid + (((s - f) % g) + g) % g;
}

// Tabulates what WorldOf gives for all slots: G columns first, then G rows. The table belongs to
// this one centre, so a reader with another centre has to map again.
void cTerrainGrass::MapLines(int cx, int cz)
{
    const int g = m_nGrid;
    const int fx = (cx + 256 * g - m_nHalfGrid) % g, fz = (cz + 256 * g - m_nHalfGrid) % g;
    // Slot s holds the window line (s - f) mod G: one pass from slot f.
    for (int k = 0; k < g; ++k)
    {
        m_pLines[(fx + k) % g] = cx - m_nHalfGrid + k;
        m_pLines[g + (fz + k) % g] = cz - m_nHalfGrid + k;
    }
}

void cTerrainGrass::SlotOf(int s, int t, int& tank, int& particle) const
{
    // Tanks lie in rows of 8, particles in rows of L. With L 8, slot (10, 18) is tank 17, particle
    // 18.
    const int l = m_nTankCells;
    tank = (t / l) * 8 + (s / l);
    particle = (t % l) * l + (s % l);
}

void cTerrainGrass::FillCell(tLocked& lock, int tank, int particle, int x, int z, int keepCounts)
{
    const float cell = m_fSize / float(m_nGrid);
    tVect3& pos = lock.At<tVect3>(RENDER_PTANK_POSITION, particle);
    tVect2& size = lock.At<tVect2>(RENDER_PTANK_SIZE, particle);
    pos.x = cell * (float(x) + MyRand());
    pos.z = cell * (float(z) + MyRand());
    // Has to come before size is written: a non-zero width is the sign that the old particle was
    // counted.
    if (keepCounts && size.x != 0.0f)
        --m_nCounts[tank];
    ++m_nFilledCells;
    int u, v;
    const int mask = MaskAt(pos.x, pos.z, u, v);
    const int present = m_pTypeMap ? (mask & 15) : mask;
    if (!present)
    {
        // Zero width marks a bare cell. pos.y keeps its old value, and UpdateColorAndBound leaves
        // such particles out of the box.
        size = tVect2(0.0f, 0.0f);
        return;
    }
    size.x = m_vSprite.x;
    if (m_pTypeMap)
    {
        // The low four bits choose a set of types, the bits above them the height in fifteenths:
        // level 6 of a type 2.0 high gives 0.8.
        const int set = mask & 15, level = mask >> 4;
        const int type = m_nGrassesOnType[set][crt_rand() % m_nNumGrassesOnType[set]];
        lock.At<tRect<float>>(RENDER_PTANK_UVRECT, particle) = m_grassTypeMapping[type];
        size.y = float(level) * m_fTypeHeights[type] / 15.0f;
    }
    else
        size.y = m_vSprite.y;
    ++m_nCounts[tank];
    pos.y = m_pTerrain ? m_pTerrain->GetHeight(pos.x, pos.z) : 0.0f;
}

// Every cell of one tank, in order.
void cTerrainGrass::FillTank(int tank, int cx, int cz, int keepCounts)
{
    tLocked lock;
    lock.Lock(Tank(tank));
    if (!lock.ok)
        return;
    m_nTouchedTanks |= uint64_t(1) << tank;
    // Without keepCounts the old sizes are ignored and counting restarts; with it, FillCell takes
    // back each old particle before it counts the new one.
    if (!keepCounts)
        m_nCounts[tank] = 0;
    const int l = m_nTankCells, row = tank / 8, col = tank % 8;
    for (int pr = 0; pr < l; ++pr)
        for (int pc = 0; pc < l; ++pc)
            FillCell(lock, tank, pr * l + pc, WorldOf(col * l + pc, cx), WorldOf(row * l + pr, cz), keepCounts);
    lock.Unlock();
}

void cTerrainGrass::UpdateFull(int cx, int cz)
{
    GUARD_BEGIN("cTerrainGrass::UpdateFull");
    for (int tank = 0; tank < GRASS_TANKS; ++tank)
        FillTank(tank, cx, cz, 0);
    GUARD_END;
}

// The one entering column (alongX) or row: its slot line in the 8 tanks
// that hold it.
void cTerrainGrass::UpdateMoveColumns(int cx, int cz, int alongX)
{
    const int c = alongX ? cx : cz;
    const int old = alongX ? m_nCentreX : m_nCentreZ;
    const int line = c <= old ? c - m_nHalfGrid : c + m_nHalfGrid - 1;
    const int slot = (line + 256 * m_nGrid) % m_nGrid;
    const int l = m_nTankCells;
    for (int k = 0; k < 8; ++k)
    {
        const int tank = alongX ? k * 8 + slot / l : (slot / l) * 8 + k;
        tLocked lock;
        lock.Lock(Tank(tank));
        if (!lock.ok)
            continue;
        m_nTouchedTanks |= uint64_t(1) << tank;
        for (int i = 0; i < l; ++i)
        {
            const int across = k * l + i;   // the slot along the other axis
            if (alongX)
                FillCell(lock, tank, i * l + slot % l, line, WorldOf(across, cz), 1);
            else
                FillCell(lock, tank, (slot % l) * l + i, WorldOf(across, cx), line, 1);
        }
        lock.Unlock();
    }
}

// Good for a step of exactly one line, since one slot line is refilled. m_nCentreX must still hold
// the old centre, which gives the direction.
void cTerrainGrass::UpdateMoveOneCellX(int cx, int cz)
{
    GUARD_BEGIN("cTerrainGrass::UpdateMoveOneCellX");
    UpdateMoveColumns(cx, cz, 1);
    GUARD_END;
}

void cTerrainGrass::UpdateMoveOneCellZ(int cx, int cz)
{
    GUARD_BEGIN("cTerrainGrass::UpdateMoveOneCellZ");
    UpdateMoveColumns(cx, cz, 0);
    GUARD_END;
}

// Every tank line (column for alongX, else row) holding a line that enters
// the window: q = floor(c / L) runs over the entering world lines c
// (from the old edge to the new one), naming tank line ((q L) mod G) / L.
void cTerrainGrass::UpdateMoveLines(int cx, int cz, int alongX)
{
    const int l = m_nTankCells, g = m_nGrid, h = m_nHalfGrid;
    const int c = alongX ? cx : cz, old = alongX ? m_nCentreX : m_nCentreZ;
    int from, to;
    if (c > old)
        from = FloorDiv(old + h - 1, l), to = FloorDiv(c + h - 1, l);
    else
        from = FloorDiv(c - h - 1, l), to = FloorDiv(old - h - 1, l);
    // A jump of nearly G lines can span nine values of q, so one tank line may come up twice; the
    // bit keeps it from being refilled again.
    uint32_t done = 0;
    for (int q = from; q <= to; ++q)
    {
        const int line = ((q * l) % g + g) % g / l;
        if (done & (1u << line))
            continue;
        done |= 1u << line;
        // Whole tanks are refilled, so their cells that stay in the window get new random
        // positions too.
        for (int k = 0; k < 8; ++k)
            FillTank(alongX ? k * 8 + line : line * 8 + k, cx, cz, 1);
    }
}

void cTerrainGrass::UpdateMoveX(int cx, int cz)
{
    GUARD_BEGIN("cTerrainGrass::UpdateMoveX");
    UpdateMoveLines(cx, cz, 1);
    GUARD_END;
}

void cTerrainGrass::UpdateMoveZ(int cx, int cz)
{
    GUARD_BEGIN("cTerrainGrass::UpdateMoveZ");
    UpdateMoveLines(cx, cz, 0);
    GUARD_END;
}

void cTerrainGrass::Update(const tVect3& point)
{
    GUARD_BEGIN("cTerrainGrass::Update");
    m_nFilledCells = 0;
    m_nTouchedTanks = 0;
    // Nothing grows before Init has built the window.
    if (m_nGrid <= 0 || m_fSize <= 0.0f || !m_pLines || m_nTankCells <= 0)
        return;
    const float cell = m_fSize / float(m_nGrid);
    const float fx = point.x / cell, fz = point.z / cell;
    // The slot mapping holds for centre cells above -256 G + G/2 only; a
    // point that far out is off any terrain.
    const float low = float(-256 * m_nGrid + m_nHalfGrid);
    // Written as a negation so that a NaN coordinate also returns; the upper limit keeps the casts
    // below within int.
    if (!(fx > low && fz > low && fx < 1.0e9f && fz < 1.0e9f))
        return;
    const int cx = int(fx), cz = int(fz);
    const int first = m_bFirstUpdate;
    if (first)
    {
        m_bFirstUpdate = 0;
        UpdateFull(cx, cz);
    }
    else
    {
        // The moves compare against the old centre, so it is stored only at the end. X goes first
        // but already fills with the new cz; the Z move then replaces the entering rows.
        if (cx != m_nCentreX)
        {
            const int dx = std::abs(cx - m_nCentreX);
            if (dx > m_nGrid)
                UpdateFull(cx, cz);
            else if (dx < 2)
                UpdateMoveOneCellX(cx, cz);
            else
                UpdateMoveX(cx, cz);
        }
        if (cz != m_nCentreZ)
        {
            const int dz = std::abs(cz - m_nCentreZ);
            if (dz > m_nGrid)
                UpdateFull(cx, cz);
            else if (dz < 2)
                UpdateMoveOneCellZ(cx, cz);
            else
                UpdateMoveZ(cx, cz);
        }
    }
    if (first || cx != m_nCentreX || cz != m_nCentreZ)
        UpdateColorAndBound(cx, cz);
    m_nCentreX = cx;
    m_nCentreZ = cz;
    GUARD_END;
}

void cTerrainGrass::UpdateColorAndBound(int cx, int cz)
{
    GUARD_BEGIN("cTerrainGrass::UpdateColorAndBound");
    const int l = m_nTankCells;
    const int fade = m_nHalfGrid + 1;
    MapLines(cx, cz);
    const int* columns = m_pLines;
    const int* rows = m_pLines + m_nGrid;
    for (int tank = 0; tank < GRASS_TANKS; ++tank)
    {
        tAABB& box = m_bounds[tank];
        // Emptied before the lock, so a tank that fails to lock does not keep the box of an
        // earlier centre.
        box.Init();
        tLocked lock;
        lock.Lock(Tank(tank));
        if (!lock.ok)
            continue;
        const int row = tank / 8, col = tank % 8;
        for (int pr = 0; pr < l; ++pr)
            for (int pc = 0; pc < l; ++pc)
            {
                const int p = pr * l + pc;
                if (lock.At<tVect2>(RENDER_PTANK_SIZE, p).x != 0.0f)
                    box.Add(lock.At<tVect3>(RENDER_PTANK_POSITION, p));
                const int ax = std::abs(columns[col * l + pc] - cx);
                const int az = std::abs(rows[row * l + pr] - cz);
                const int c = ax > az ? ax : az;
                // Opacity falls with the larger of the two axis distances, in square rings. With
                // half 32, c 0 gives 127 and the outermost c 32 gives (255 - 248) >> 1 = 3; c
                // cannot exceed half, so alpha stays positive.
                const int alpha = (255 - c * 256 / fade) >> 1;
                lock.At<uint32_t>(RENDER_PTANK_COLOR, p) = 0x00FFFFFFu | (uint32_t(alpha & 0xFF) << 24);
            }
        lock.Unlock();
        box.max.y += m_vSprite.y;
        box.min.x -= m_vSprite.x * 0.5f;
        box.max.x += m_vSprite.x * 0.5f;
    }
    // Groups follow the tank boxes in m_bounds and are built from them, so this loop has to run
    // last.
    for (int g = 0; g < GRASS_GROUPS; ++g)
    {
        tAABB& group = m_bounds[GRASS_TANKS + g];
        group.Init();
        for (int k = 0; k < 4; ++k)
            group.Add(m_bounds[m_nBoundIndex[4 * g + k]]);
    }
    GUARD_END;
}

void cTerrainGrass::UpdateDynamicParameters(int tankRow, int tankCol, int cx, int cz, float seconds)
{
    GUARD_BEGIN("cTerrainGrass::UpdateDynamicParameters");
    const int tank = tankRow * 8 + tankCol;
    tLocked lock;
    lock.Lock(Tank(tank));
    if (!lock.ok)
        return;
    // Time is kept per tank and advances only when the tank could be locked.
    m_fSway[tank] += seconds;
    const int p = int(m_fSway[tank] * 62.5f);
    const int l = m_nTankCells;
    // The lines of the centre the colours were made for, else mapped anew.
    if (cx != m_nCentreX || cz != m_nCentreZ)
        MapLines(cx, cz);
    for (int pr = 0; pr < l; ++pr)
        for (int pc = 0; pc < l; ++pc)
        {
            const int x = m_pLines[tankCol * l + pc], z = m_pLines[m_nGrid + tankRow * l + pr];
            // The table is stepped 62.5 entries a second, so 256 entries last about 4.1 seconds. A
            // neighbouring line is 16 entries ahead, which repeats the wave every 16 cells; using
            // world lines, not slots, hides the wrap-around.
            lock.At<float>(RENDER_PTANK_ROTATION, pr * l + pc) = m_fSin[(p + 16 * x + 16 * z) & 255];
        }
    lock.Unlock();
    GUARD_END;
}
