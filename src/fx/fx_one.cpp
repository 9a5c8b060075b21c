// The one-colour sphere effect.
#include "fx/fx_one.h"

#include "core/guard.h"
#include "math/shapes.h"
#include "render/render.h"

namespace {

// Ages a sphere effect and draws it in one colour. Init must come before Update, since it sets the
// age and lifetime that Update compares. This conversion sends NaN and negatives to 0 and caps at
// 255.
unsigned int FXOneByte(float v)
{
    const float b = v * 255.0f;
    if (!(b > 0.0f))
        return 0;
    return b >= 255.0f ? 255u : static_cast<unsigned int>(b);
}

}   // namespace

cFXOne::cFXOne() : m_Color(1.0f, 1.0f, 1.0f, 1.0f)
{
    m_nClassID = CLASSID_CFXONE;
}

cFXOne::~cFXOne()
{
}

int cFXOne::Init()
{
    GUARD_BEGIN("cFXOne::Init");
    m_fTime = 0.0f;
    NewRunLength();
    return 0;
    GUARD_END;
}

void cFXOne::Destroy()
{
}

int cFXOne::Update(float dt)
{
    GUARD_BEGIN("cFXOne::Update");
    m_fTime += dt;
    return m_fTime >= m_fLife ? 1 : 0;
    GUARD_END;
}

unsigned int cFXOne::GetARGB() const
{
    // The cap keeps each component in its own byte, so the parts can be joined with OR; 0.5 gives
    // 127.
    return FXOneByte(m_Color.a) << 24 | FXOneByte(m_Color.r) << 16 | FXOneByte(m_Color.g) << 8 | FXOneByte(m_Color.b);
}

int cFXOne::Draw()
{
    GUARD_BEGIN("cFXOne::Draw");
    if (!render)
        return 0;
    _tSphere sphere;
    MakeSphere(1.0f, sphere);
    sphere.centre = m_vPos;
    render->DrawSphere(sphere, GetARGB());
    return 0;
    GUARD_END;
}
