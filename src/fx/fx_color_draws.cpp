// The colour draws of a sprite birth by the value of its key position's
// draw, kept while the keys stay as they were.
#include "fx/fx_color_draws.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "fx/fx_particle_replace.h"
#include "platform/crt.h"

// Caches, for each value of the classic random draw, how many more draws a colour takes around the
// keys read at that position. Table asks Made whether the stored copies of the keys still match,
// refills the bytes if not, and then stores new copies. A rule of -1 marks the table as unmade,
// since real rules run from 0 to 3.
cFXColorDraws::cFXColorDraws() : m_pTable(nullptr), m_nRule(-1), m_nKeys(0), m_nClamp(0), m_nInterpolation(0)
{
}

cFXColorDraws::~cFXColorDraws()
{
    Free();
}

void cFXColorDraws::Free()
{
    if (m_pTable)
        cDebugSystem::SafeFree(m_pTable);
    m_pTable = nullptr;
    m_nRule = -1;
}

int cFXColorDraws::Made(const cKeyArrayEx<4>& keys, int rule) const
{
    // Bit for bit: equal bits look up equal values.
    const int n = keys.GetCount();
    // The counts are compared first, so memcmp reads only entries that were filled in.
    return m_pTable && rule == m_nRule && n == m_nKeys && keys.m_nClamp == m_nClamp &&
           keys.m_nInterpolation == m_nInterpolation &&
           (n == 0 || (memcmp(m_fTimes, keys.m_pTimes, sizeof(float) * static_cast<size_t>(n)) == 0 &&
                       memcmp(m_fValues, keys.m_pValues, sizeof(float) * 4 * static_cast<size_t>(n)) == 0));
}

const uint8_t* cFXColorDraws::Table(const cKeyArrayEx<4>& keys, int rgb, int alpha)
{
    GUARD_BEGIN("cFXColorDraws::Table");
    const int rule = (rgb ? 1 : 0) | (alpha ? 2 : 0);
    if (Made(keys, rule))
        return m_pTable;
    // The size does not depend on the keys, so a rebuild reuses the buffer and overwrites what an
    // earlier returned pointer shows.
    if (!m_pTable)
        m_pTable = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(RAND_MAX_CLASSIC + 1));
    for (int r = 0; r <= RAND_MAX_CLASSIC; ++r)
    {
        float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        keys.Get(static_cast<float>(r) / 32767.0f, c);
        int n = 0;
        // With rgb and alpha both on, a key colour of 0.5, 0, 0, 1 counts 2 draws.
        if (rgb)
            n += FXRandomDraws(-c[0], c[0]) + FXRandomDraws(-c[1], c[1]) + FXRandomDraws(-c[2], c[2]);
        if (alpha)
            n += FXRandomDraws(-c[3], c[3]);
        m_pTable[r] = static_cast<uint8_t>(n);
    }
    const int n = keys.GetCount();
    m_nRule = rule;
    m_nKeys = n;
    m_nClamp = keys.m_nClamp;
    m_nInterpolation = keys.m_nInterpolation;
    if (n)
    {
        memcpy(m_fTimes, keys.m_pTimes, sizeof(float) * static_cast<size_t>(n));
        memcpy(m_fValues, keys.m_pValues, sizeof(float) * 4 * static_cast<size_t>(n));
    }
    return m_pTable;
    GUARD_END;
    return nullptr;
}
