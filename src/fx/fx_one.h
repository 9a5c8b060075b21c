#pragma once
// cFXOne: a sphere of radius 1 in one colour at the effect's position, the
// simplest effect kind: it marks where an effect is. Update answers 1 once
// the lifetime drawn by Init is over; the sphere is drawn on every Draw,
// before and after its lifetime alike, until the owner destroys it.
#include "fx/fx_base.h"
#include "math/color.h"

class cFXOne : public cFXBase
{
public:
    cFXOne();
    ~cFXOne() override;

    // Age 0 and a lifetime drawn from the life range; 0.
    int Init() override;
    // Nothing to release.
    void Destroy() override;
    // Age += dt: 1 once the age reached the lifetime, else 0.
    int Update(float dt) override;
    // The sphere through render->DrawSphere; 0.
    int Draw() override;
    // The colour packed ARGB, each component times 255 truncated (held in 0 .. 255).
    unsigned int GetARGB() const;

    tColor m_Color;   // 1, 1, 1, 1
};
