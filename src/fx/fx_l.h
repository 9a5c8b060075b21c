#pragma once
// cFXL: the line effect, one camera-facing textured band from the effect's
// position along its rotated z axis. Init draws the length and the width
// scale once per instance and looks the shader up; each Update follows the
// colour keys over the run (life fraction); each Draw steps through the
// texture-rectangle keys (life fraction, or seconds) and draws the band
// with render->DrawLineSprite. Without a loaded shader nothing is drawn.
//
//   FXInfo(1, "beam", CLASSID_CFXL)
//   LLength(2, 3)  LSize(0.2, 0.05)  LShader("beam")
//   LColor(0, 1, 1, 1, 1,  1, 1, 0, 0, 0)
#include "fx/fx_base.h"
#include "fx/key_array.h"

enum
{
    FXL_SHADER_NAME_SIZE = 32,   // 31 characters
};

// The band's direction for the effect angles (degrees): the rotated z axis
// (sin y cos x, -sin x, cos y cos x); the third angle does not change it.
tVect3 FXLineDirection(const tVect3& angles);

// A random opaque colour: alpha 0xFF, the generator called twelve times,
// the sixth, eighth and tenth results (each / 32767 x 255, truncated)
// giving red, green and blue.
unsigned int FXRandomOpaqueColor();

class cFXL : public cFXBase
{
public:
    cFXL();
    ~cFXL() override;

    // Colour loop into the colour keys, shader index, length, scaled
    // half-widths, a random opaque colour (twelve draws), reset; 0.
    int Init() override;
    // Nothing of its own.
    void Destroy() override;
    // The shared life cycle; then the box around both ends and the colour
    // from the keys at the life fraction. 0 while it lives, 1 when finished.
    int Update(float dt) override;
    // -1 without a shader; the band while playing; 0.
    int Draw() override;
    // The shared commands; reset also empties the box to zeros and copies
    // the pose into the old pose.
    void SendCmd(int cmd) override;
    // The base's three lines (nothing for a null font).
    void DrawDebugInfo(float x, float y, cFont* font) override;

    // The far end of the band for the current pose and length.
    tVect3 EndPoint() const;

    float m_fLength;                 // drawn by Init
    unsigned int m_nColor;           // ARGB
    int m_nShader;                   // -1: none
    float m_fSize0;                  // half-width at the start
    float m_fSize1;                  // half-width at the far end
    float m_fLengthMin, m_fLengthMax;
    float m_fSizeStart, m_fSizeEnd;
    float m_fScaleMin, m_fScaleMax;
    cKeyArrayEx<4> m_ColorKeys;      // time, r, g, b, a (life fraction)
    int m_bColorLoop;
    char m_szShader[FXL_SHADER_NAME_SIZE];
    int m_bAnimLoop;                 // rectangle keys wrap
    int m_bAnimAbsTime;              // rectangle keys by seconds (else life fraction)
    cKeyArrayEx<4> m_RectKeys;       // time, left, top, right, bottom
};
