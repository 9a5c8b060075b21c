// The renderer's stand-in: keeps a record of the drawing calls.
#include "core/guard.h"
#include "core/strings.h"
#include "render/render.h"

// Null until other code sets it, so it must be assigned before anything draws through it.
cRender* render = nullptr;

cRender::cRender() : m_nTriangleShader(0), m_nSuspended(0), m_nDropped(0), m_listDrawn(64, 256) {}

cRender::~cRender()
{
    GUARD_BEGIN("cRender::~cRender");
    ClearDrawn();
    GUARD_END;
}

// A full list drops the new item and counts it in m_nDropped; the earlier items stay.
void cRender::Record(const tDrawnItem& item)
{
    if (m_listDrawn.GetCount() >= MAX_DRAWN)
    {
        ++m_nDropped;
        return;
    }
    m_listDrawn.Insert(&item);
}

void cRender::DrawBar(tRect<float>& rect, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawBar");
    // Shader -1 means draw nothing; such a call is not counted as dropped.
    if (m_nTriangleShader == -1)
        return;
    tDrawnItem item = {DRAWN_BAR, rect, tRect<float>(0, 0, 0, 0), m_nTriangleShader, colour, 0, 0, nullptr};
    Record(item);
    GUARD_END;
}

void cRender::DrawSprite(tRect<float>& rect, tRect<float>& mapping, int shader, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawSprite");
    if (shader == -1)
        return;
    tDrawnItem item = {DRAWN_SPRITE, rect, mapping, shader, colour, 0, 0, nullptr};
    Record(item);
    GUARD_END;
}

void cRender::RecordText(float x, float y, unsigned colour, const char* text)
{
    GUARD_BEGIN("cRender::RecordText");
    // Tested here as well as in Record, because the text is duplicated first and a copy that
    // Record dropped would have no owner.
    if (m_listDrawn.GetCount() >= MAX_DRAWN)
    {
        ++m_nDropped;
        return;
    }
    tDrawnItem item = {DRAWN_TEXT, tRect<float>(0, 0, 0, 0), tRect<float>(0, 0, 0, 0), -1, colour, x, y,
                       sstrdup(text)};
    Record(item);
    GUARD_END;
}

void cRender::ClearDrawn()
{
    GUARD_BEGIN("cRender::ClearDrawn");
    // The list owns the duplicated texts, so they are freed before Reset discards the items that
    // point to them.
    for (int i = 0; i < m_listDrawn.GetCount(); ++i)
        quietsfree(m_listDrawn[i].text);
    m_listDrawn.Reset();
    m_nDropped = 0;
    GUARD_END;
}

int cRender::RenderSuspend()
{
    // A counter, so suspends can nest: two suspends need two restores.
    ++m_nSuspended;
    return 1;
}

void cRender::RenderRestore()
{
    // A restore without a matching suspend is ignored and the counter stays at 0.
    if (m_nSuspended > 0)
        --m_nSuspended;
}
