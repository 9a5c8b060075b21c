#pragma once
// cFXColorDraws: the draws a sprite's colour takes around its keys, for
// each of the 32,768 values of the draw that picks where the keys are read
// (a channel drawn around a key value of exactly 0 draws nothing). The
// table is made at the first batch that needs it and made again only when
// the keys or the channels drawn around them change, so that a small
// container's batches do not pay for all 32,768 look-ups each time.
#include <cstdint>

#include "fx/key_array.h"

class cFXColorDraws
{
public:
    cFXColorDraws();
    ~cFXColorDraws();
    cFXColorDraws(const cFXColorDraws&) = delete;
    cFXColorDraws& operator=(const cFXColorDraws&) = delete;

    // The table for `keys` with the rgb channels (rgb) and the alpha
    // (alpha) drawn around them: 0 .. 4 draws per value. Allocates only
    // when first made.
    const uint8_t* Table(const cKeyArrayEx<4>& keys, int rgb, int alpha);
    void Free();

private:
    // 1 when the table was made from exactly these keys and channels.
    int Made(const cKeyArrayEx<4>& keys, int rule) const;

    uint8_t* m_pTable;
    int m_nRule;   // -1: nothing made; else rgb | alpha << 1
    int m_nKeys;
    uint8_t m_nClamp;
    uint8_t m_nInterpolation;
    float m_fTimes[KEYARRAY_MAX_KEYS];
    float m_fValues[KEYARRAY_MAX_KEYS * 4];
};
