// The bitmap font: loading "SFNT" files, printing through the renderer's
// sprites, printing at 3D positions, measuring and line breaking.
#include "render/font.h"

#include <cstdarg>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/stream_endian.h"
#include "math/matrix.h"
#include "render/render.h"
#include "render/shader_manager.h"

namespace {

const int kHeaderValues = 28;   // seven 32-bit values after the shader name
const int kTabSpaces = 4;

// A tracked block freed on every way out.
struct tFileBlock
{
    char* bytes = nullptr;
    ~tFileBlock() { quietsfree(bytes); }
};

// The character as the font sees it (0 to 255, whatever char's signedness).
inline int Code(char c)
{
    return static_cast<unsigned char>(c);
}

inline bool HasGlyph(int code)
{
    return code >= FONT_FIRST_CHAR && code <= FONT_LAST_CHAR;
}

}   // namespace

cFont::cFont()
    : m_nShader(-1),
      m_fCellWidth(0.0f),
      m_fCellHeight(0.0f),
      m_fSpaceWidth(0.0f),
      m_fSpacing(0.0f),
      m_fLineSpacing(0.0f),
      m_fScaleX(1.0f),
      m_fScaleY(1.0f),
      m_fItalic(0.0f),
      m_nColor(0xFFFFFFFFu),
      m_f3DSize(1.0f),
      m_nTextureWidth(0),
      m_nTextureHeight(0),
      m_glyphs{}
{
}

cFont::~cFont()
{
    GUARD_BEGIN("cFont::~cFont");
    // The global manager may be null by the time a font is destroyed. Handle 0 counts as a real
    // shader; negative values mean none.
    if (shaderManager && m_nShader >= 0)
        shaderManager->DeleteShader(m_nShader);
    m_nShader = -1;
    GUARD_END;
}

// ---- loading ---------------------------------------------------------------------------------

int cFont::Load(const char* name)
{
    // Works in two stages: everything that can fail, from reading the file to loading the shader,
    // runs on locals, and the members are written afterwards. Keep new checks above the point
    // where the old shader is released, or a failed load would leave a half-changed font.
    GUARD_BEGIN("cFont::Load");
    if (!name || !fileManager)
        return 0;
    cFile* file = fileManager->Open(name, FILE_MODE_DEFAULT);
    if (!file)
        return 0;
    tFileBlock block;
    int64_t length = 0;
    try
    {
        // ReadText may throw, and the file handle has no owner object, so the handler closes it
        // before passing the exception on. The bytes themselves belong to block.
        block.bytes = cFileManager::ReadText(file, &length);
    }
    catch (...)
    {
        cFileManager::Close(file);
        throw;
    }
    cFileManager::Close(file);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(block.bytes);

    // The length test runs first, so memcmp does not read past a file shorter than the magic.
    if (length < 4 || memcmp(data, "SFNT", 4) != 0)
    {
        cDebugSystem::SendToLog(CH_FONT, "'%s' is not a font file\n", name);
        return -1;
    }
    // The search is limited to the bytes after the magic. Finding the zero proves that the name at
    // offset 4 is a terminated string, which LoadShader and the log call below rely on.
    const void* end = CrtMemchr(data + 4, 0, static_cast<size_t>(length - 4));
    if (!end)
    {
        cDebugSystem::SendToLog(CH_FONT, "'%s': the shader name does not end inside the file\n", name);
        return -1;
    }
    // For the name "font" the zero sits at offset 8, so the header starts at 9 and the file needs
    // at least 9 + 28 = 37 bytes.
    const int64_t header = static_cast<const unsigned char*>(end) - data + 1;   // L: first value
    if (length < header + kHeaderValues)
    {
        cDebugSystem::SendToLog(CH_FONT, "'%s' is too short for its header (%lld bytes)\n", name,
                                static_cast<long long>(length));
        return -1;
    }

    int shader = -1;
    if (shaderManager)
    {
        // Begin and End must stay paired, so the batch is closed on the throwing path too.
        shaderManager->BeginShadersLoad();
        try
        {
            shader = shaderManager->LoadShader(block.bytes + 4);
        }
        catch (...)
        {
            shaderManager->EndShadersLoad();
            throw;
        }
        shaderManager->EndShadersLoad();
    }
    else
        cDebugSystem::SendToLog(CH_FONT, "'%s': no shader manager for the shader '%s'\n", name, block.bytes + 4);
    if (shader == -1)
        return 0;

    // The previous shader is released after its replacement has loaded, so a failed reload keeps
    // the font printable.
    if (shaderManager && m_nShader >= 0)
        shaderManager->DeleteShader(m_nShader);
    m_nShader = shader;
    const unsigned char* values = data + header;
    // The name has a variable length, so these values can start at an odd offset. They are read
    // with the little-endian loaders instead of by casting the pointer.
    m_fCellWidth = static_cast<float>(LoadLE32(values));
    m_fCellHeight = static_cast<float>(LoadLE32(values + 4));
    m_fSpaceWidth = static_cast<float>(LoadLE32(values + 8));
    m_fSpacing = static_cast<float>(LoadLE32(values + 12));
    m_fLineSpacing = static_cast<float>(LoadLE32(values + 16));
    m_nTextureWidth = static_cast<int32_t>(LoadLE32(values + 20));
    m_nTextureHeight = static_cast<int32_t>(LoadLE32(values + 24));

    // Characters missing from the new file must not keep the glyphs of an earlier one. A zeroed
    // glyph has width 0, which Char does not draw.
    memset(m_glyphs, 0, sizeof(m_glyphs));
    const int64_t first = header + kHeaderValues;
    // Integer division drops a partial tail: 100 bytes after the header make 14 records and leave
    // 2 bytes over.
    const int64_t records = (length - first) / FONT_FILE_RECORD;
    if ((length - first) % FONT_FILE_RECORD)
        cDebugSystem::SendToLog(CH_FONT, "'%s': %d bytes of a partial glyph record at the end ignored\n", name,
                                static_cast<int>((length - first) % FONT_FILE_RECORD));
    for (int64_t i = 0; i < records; ++i)
    {
        const unsigned char* record = data + first + i * FONT_FILE_RECORD;
        if (!HasGlyph(record[0]))
            continue;
        // The HasGlyph test above keeps the index between 0 and 94, inside the table; 'A' (65)
        // lands at 32. Records are 7 bytes but tFontGlyph is 6, since the character becomes the
        // index, so the fields are copied one by one.
        tFontGlyph& glyph = m_glyphs[record[0] - FONT_FIRST_CHAR];
        glyph.x = LoadLE16(record + 1);
        glyph.y = LoadLE16(record + 3);
        glyph.offset = record[5];
        glyph.width = record[6];
    }
    return 1;
    GUARD_END;
}

// ---- printing --------------------------------------------------------------------------------

const tFontGlyph& cFont::GetGlyph(char c) const
{
    // Static, because the function returns a reference that must outlive the call.
    static const tFontGlyph s_none = {};
    const int code = Code(c);
    return HasGlyph(code) ? m_glyphs[code - FONT_FIRST_CHAR] : s_none;
}

void cFont::Char(float x, float y, char c)
{
    GUARD_BEGIN("cFont::Char");
    const int code = Code(c);
    if (!HasGlyph(code) || m_nShader == -1 || !render)
        return;
    const tFontGlyph& glyph = m_glyphs[code - FONT_FIRST_CHAR];
    if (!glyph.width)
        return;
    // In float: a texture size from the file may be anything.
    const float tw = static_cast<float>(m_nTextureWidth) - 1.0f;
    // Dividing by the size minus one maps the last pixel to 1.0: in a texture 256 wide, pixel 51
    // becomes 51 / 255 = 0.2.
    const float th = static_cast<float>(m_nTextureHeight) - 1.0f;
    const float gx = glyph.x, gy = glyph.y;
    tRect<float> texture(gx / tw, gy / th, (gx + m_fCellWidth) / tw, (gy + m_fCellHeight) / th);
    const float left = x - glyph.offset * m_fScaleX;
    // The whole cell is drawn, not just the glyph's width, so neighbouring sprites may overlap.
    // The glyph width matters for the pen advance in PrintText.
    tRect<float> screen(left, y, left + m_fCellWidth * m_fScaleX, y + m_fCellHeight * m_fScaleY);
    render->DrawSprite(screen, texture, m_nShader, m_nColor);
    GUARD_END;
}

// Keeps a pen that starts at (x, y) and reads the member scales as it goes, which lets Print3D
// swap in projected scales before calling it. The text must not be null; the callers check or
// build it.
void cFont::PrintText(float x, float y, const char* text)
{
    // With spacing 1, space width 5 and scale 2 a space moves the pen by 12 and a tab by 48.
    const float space = (m_fSpacing + m_fSpaceWidth) * m_fScaleX;
    float penX = x, penY = y;
    for (const char* p = text; *p; ++p)
    {
        const int code = Code(*p);
        switch (code)
        {
        case ' ':
            penX += space;
            break;
        case '\t':
            penX += space * kTabSpaces;
            break;
        case '\n':
            // A new line starts at the caller's x, not at the screen edge.
            penX = x;
            penY += (m_fLineSpacing + m_fCellHeight) * m_fScaleY;
            break;
        case '\r':
            penX = x;
            break;
        default:
            if (HasGlyph(code))
            {
                Char(penX, penY, *p);
                // The advance does not depend on whether Char drew: a glyph of width 0 still moves
                // the pen by the spacing.
                penX += (m_glyphs[code - FONT_FIRST_CHAR].width + m_fSpacing) * m_fScaleX;
            }
            break;
        }
    }
}

void cFont::Print(float x, float y, const char* text)
{
    GUARD_BEGIN("cFont::Print");
    if (text)
        PrintText(x, y, text);
    GUARD_END;
}

void cFont::Printf(float x, float y, const char* format, ...)
{
    GUARD_BEGIN("cFont::Printf");
    if (!format)
        return;
    char text[FONT_PRINTF_BUFFER];
    va_list args;
    va_start(args, format);
    CrtVsnprintf(text, sizeof(text), format, args);
    va_end(args);
    PrintText(x, y, text);
    GUARD_END;
}

void cFont::Print3D(const tVect3& position, const char* text)
{
    GUARD_BEGIN("cFont::Print3D");
    if (!text || !render)
        return;
    const cRenderCamera& camera = render->GetCamera();
    tVect3 p;
    VectMul4x4(position, camera.GetViewMatrix(), p);
    // A point in front of the near plane or behind the camera has no usable projection, so the
    // text is dropped whole.
    if (p.z < camera.GetZNear())
        return;
    float px, py, qx, qy;
    render->Transform3dTo2dCameraSpace(p, px, py);
    const float d = 0.01f * m_f3DSize;
    // Projects a second point d to the right and d down at the same depth; the distance between
    // the two on screen is what one glyph pixel covers. If they land 3 units apart, a scale of 1
    // becomes 3 and a glyph 10 pixels wide takes 30 units. The y step is negative because screen y
    // grows downward, as in PrintText.
    render->Transform3dTo2dCameraSpace(tVect3(p.x + d, p.y - d, p.z), qx, qy);
    const float scaleX = m_fScaleX, scaleY = m_fScaleY;
    m_fScaleX = (qx - px) * scaleX;
    m_fScaleY = (qy - py) * scaleY;
    // The scales are members that printing and measuring share, so they must be put back even when
    // a draw call throws.
    try
    {
        PrintText(px, py, text);
    }
    catch (...)
    {
        m_fScaleX = scaleX;
        m_fScaleY = scaleY;
        throw;
    }
    m_fScaleX = scaleX;
    m_fScaleY = scaleY;
    GUARD_END;
}

void cFont::Printf3D(const tVect3& position, const char* format, ...)
{
    GUARD_BEGIN("cFont::Printf3D");
    if (!format)
        return;
    char text[FONT_PRINTF_BUFFER];
    va_list args;
    va_start(args, format);
    CrtVsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Print3D(position, text);
    GUARD_END;
}

// ---- measuring -------------------------------------------------------------------------------

float cFont::GetCharWidthA(char c) const
{
    const int code = Code(c);
    // Control characters, line feed and tab included, measure 0, so they add nothing to the
    // running width in Check.
    if (code < ' ' || code > FONT_LAST_CHAR)
        return 0.0f;
    if (code == ' ')
        return m_fScaleX * m_fSpaceWidth;
    return m_fScaleX * m_glyphs[code - FONT_FIRST_CHAR].width;
}

// Measures the text as a single line, so a line feed does not restart the sum. Spacing is counted
// after the last character too: two glyphs of width 6 with spacing 1 at scale 1 give 14.
float cFont::GetTextWidth(const char* text) const
{
    if (!text)
        return 0.0f;
    float width = 0.0f;
    for (const char* p = text; *p; ++p)
    {
        const int code = Code(*p);
        if (code == ' ')
            width += m_fScaleX * m_fSpaceWidth + m_fSpacing * m_fScaleX;
        else if (HasGlyph(code))
            width += m_fScaleX * m_glyphs[code - FONT_FIRST_CHAR].width + m_fSpacing * m_fScaleX;
    }
    // The slant widens the line once, not per character: italic 0.25 on a cell 16 high adds 4 at
    // scale 1.
    return width + m_fItalic * m_fScaleY * m_fCellHeight;
}

int cFont::Check(const char* text, float maxWidth, int& position) const
{
    position = 0;
    if (!text)
        return 1;
    // Room for the slant is taken off the limit up front, so the loop compares plain character
    // widths.
    const float limit = maxWidth - m_fItalic * m_fScaleY * m_fCellHeight;
    float width = 0.0f;
    int lastSpace = -1;
    for (int i = 0;; ++i)
    {
        if (!text[i])
        {
            position = i;
            return 1;
        }
        // Recorded before the width test, so a space that itself overflows becomes the break
        // position.
        if (text[i] == ' ')
            lastSpace = i;
        width += GetCharWidthA(text[i]);
        if (width > limit)
        {
            // With glyphs 6 wide, a space of 4 and a limit of 20, "ab cd" reaches 22 at 'c' and
            // breaks at position 2, the space. Without a space the position can be 0, so a caller
            // looping over lines must make sure it still moves forward.
            position = lastSpace >= 0 ? lastSpace : i;
            return 0;
        }
    }
}
