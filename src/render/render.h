#pragma once
// cRender: the renderer every drawing subsystem calls, reached through the
// global `render` (null until the host creates it), and cRenderTarget, the
// surface it draws to.
//
// This build carries a stand-in until the render core lands: it draws
// nothing and keeps a record of every drawing call (bars, sprites and the
// text fonts print through it) so callers can be checked. The real renderer
// replaces this header's stand-in part (the record) and its implementation;
// the drawing operations below keep their contracts.
#include "core/class.h"
#include "core/list.h"
#include "math/rect.h"

// A surface to draw on; its rectangle is in pixels.
class cRenderTarget
{
public:
    // 640 x 480.
    cRenderTarget() : m_rect(0.0f, 0.0f, 640.0f, 480.0f) {}

    // Right minus left, bottom minus top.
    float GetWidth() const { return m_rect.right - m_rect.left; }
    float GetHeight() const { return m_rect.bottom - m_rect.top; }

    tRect<float> m_rect;
};

// ---- the stand-in's record of drawing calls ---------------------------------

enum
{
    DRAWN_BAR = 1,      // DrawBar
    DRAWN_SPRITE = 2,   // DrawSprite
    DRAWN_TEXT = 3,     // cFont::Print
};

struct tDrawnItem
{
    int kind;               // DRAWN_*
    tRect<float> rect;      // bars and sprites
    tRect<float> mapping;   // sprites
    int shader;             // sprites
    unsigned colour;        // ARGB
    float x, y;             // text: top-left corner of the first character
    char* text;             // text: owned copy
};

class cRender : public cClass
{
public:
    // One 640 x 480 target; the triangle shader is usable (0).
    cRender();
    ~cRender() override;

    cRender(const cRender&) = delete;
    cRender& operator=(const cRender&) = delete;

    // The current target.
    cRenderTarget& GetTarget() { return m_target; }
    // Fills rect (pixels) with the ARGB colour through the triangle shader;
    // nothing when that shader is -1.
    void DrawBar(tRect<float>& rect, unsigned colour);
    // Draws rect with the shader, the texture rectangle mapping and the
    // ARGB colour; nothing for shader -1.
    void DrawSprite(tRect<float>& rect, tRect<float>& mapping, int shader, unsigned colour);
    // Lets the renderer give up the device for a while; 1.
    virtual int RenderSuspend();
    // Undoes RenderSuspend.
    virtual void RenderRestore();

    // ---- the stand-in's own ----------------------------------------------
    // Records a text a font prints (cFont::Print calls it).
    void RecordText(float x, float y, unsigned colour, const char* text);
    // Number of recorded calls and one of them (0 <= i < count).
    int GetDrawnCount() const { return m_listDrawn.GetCount(); }
    const tDrawnItem& GetDrawn(int i) const { return m_listDrawn[i]; }
    // Forgets every recorded call.
    void ClearDrawn();
    // Calls beyond this many are counted in m_nDropped, not kept.
    static const int MAX_DRAWN = 4096;

    cRenderTarget m_target;
    int m_nTriangleShader;   // -1: DrawBar draws nothing
    int m_nSuspended;        // RenderSuspend calls not yet restored
    int m_nDropped;          // calls not recorded (record full)

private:
    void Record(const tDrawnItem& item);

    cList<tDrawnItem> m_listDrawn;
};

// The renderer in use; null until the host creates it.
extern cRender* render;
