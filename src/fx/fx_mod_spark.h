#pragma once
// cModSpark: draws every particle of its effect as a streak along its
// direction of travel, after the effect's own drawing. A streak runs from
// the particle back along its velocity over its age, at most the maximum
// time; a local-space particle system's streaks go through the effect's
// matrix, every other effect's are drawn as they are.
#include "fx/mod_base.h"
#include "math/color.h"
#include "math/rect.h"

class cModSpark : public cModBase
{
public:
    cModSpark();
    int Init() override { return 0; }
    int Update(float) override { return 0; }
    // One line sprite per particle (none without a shader); 0, or -1
    // without an effect.
    int Draw() override;

    float m_fMaxTime;          // 0.2
    float m_fWidth;            // 0.1, at both ends
    int m_bOwnColor;           // 1: m_Color; 0: each particle's colour
    tColor m_Color;            // 1, 1, 1, 1
    int m_nShader;             // -1
    tRect<float> m_TexRect;    // 0, 0, 1, 1
};
