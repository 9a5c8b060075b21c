// The font's stand-in: fixed 8 x 16 cells; printing goes to a record of texts.
#include "core/guard.h"
#include "core/strings.h"
#include "render/font.h"
#include "render/render.h"

namespace {
constexpr float kCellWidth = 8.0f;
constexpr float kCellHeight = 16.0f;
constexpr int kTabBlanks = 4;

// Made at the first print, released by ClearPrinted.
cList<tPrintedText>* s_pPrinted = nullptr;
}   // namespace

// Counts prints refused at the MAX_PRINTED limit since the last ClearPrinted.
int cFont::s_nDropped = 0;

cFont::cFont() : m_nColor(0xFFFFFFFFu), m_fScaleX(1.0f), m_fScaleY(1.0f), m_fCellHeight(0.0f), m_nShader(-1), m_bLoaded(0)
{
}

cFont::~cFont() {}

// Opens no file: a non-empty path succeeds and sets the fixed cell height, which is 0 until then.
int cFont::Load(const char* path)
{
    GUARD_BEGIN("cFont::Load");
    if (!path || !*path)
        return 0;
    m_fCellHeight = kCellHeight;
    m_bLoaded = 1;
    return 1;
    GUARD_END;
}

void cFont::Print(float x, float y, const char* text)
{
    GUARD_BEGIN("cFont::Print");
    if (!text || !render)
        return;
    if (GetPrintedCount() >= MAX_PRINTED)
    {
        ++s_nDropped;
        return;
    }
    if (!s_pPrinted)
        s_pPrinted = snew<cList<tPrintedText>>(64, 256);
    // The text is duplicated because the caller's buffer may be temporary; the record owns the
    // copy until ClearPrinted. Colour is captured at print time.
    tPrintedText item = {x, y, m_nColor, sstrdup(text)};
    s_pPrinted->Add(&item);
    GUARD_END;
}

int cFont::GetPrintedCount()
{
    return s_pPrinted ? s_pPrinted->GetCount() : 0;
}

const tPrintedText& cFont::GetPrinted(int i)
{
    // The index must be below GetPrintedCount(), which also guarantees that the list exists.
    return (*s_pPrinted)[i];
}

void cFont::ClearPrinted()
{
    GUARD_BEGIN("cFont::ClearPrinted");
    // The list holds bare pointers, so the texts go before it.
    for (int i = 0; i < GetPrintedCount(); ++i)
        quietsfree((*s_pPrinted)[i].text);
    quietsdelete(s_pPrinted);
    s_nDropped = 0;
    GUARD_END;
}

float cFont::GetCharWidthA(char c)
{
    return (c == '\t' ? kTabBlanks : 1) * kCellWidth * m_fScaleX;
}

// Returns the widest line, not the sum: "ab\nabcd" at scale 1 gives 4 * 8 = 32.
float cFont::GetTextWidth(const char* text)
{
    if (!text)
        return 0.0f;
    float widest = 0.0f;
    float line = 0.0f;
    for (const char* p = text; *p; ++p)
    {
        if (*p == '\n' || *p == '\r')
        {
            line = 0.0f;
            continue;
        }
        line += GetCharWidthA(*p);
        if (line > widest)
            widest = line;
    }
    return widest;
}
