// cModelMakeup: strokes, records and the precache cycle.
#include "model/model_makeup.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"
#include "model/model_file.h"
#include "model/model_util.h"
#include "render/shader.h"
#include "render/shader_manager.h"

namespace {

// Copies name into a buffer of size bytes; a longer name is cut and logged.
void CopyCut(char* buffer, size_t size, const char* name, const char* what)
{
    // Scanning stops at size, so length == size means the name does not fit. For a 24-byte buffer,
    // 23 characters are kept whole, while 30 give length 24 and keep 23 plus the terminator. A
    // null name yields an empty string.
    const size_t length = name ? strnlen(name, size) : 0;
    if (length >= size)
        cDebugSystem::SendToLog(CH_MESHMAN, "%s name '%.*s...' is longer than %d characters: cut\n", what,
                                int(size - 1), name, int(size - 1));
    const size_t keep = length < size ? length : size - 1;
    if (keep)
        CrtMemcpy(buffer, name, keep);
    buffer[keep] = 0;
}

// A record string into a buffer of size bytes; a longer one (or one the
// record cuts short) fails the load.
void ReadBoundedString(cModelFileLoad* file, char* buffer, size_t size, const char* what)
{
    uint8_t length = 0;
    // A length that does not fit reads 0 bytes, so the buffer is not overrun: 40 for a 32-byte
    // buffer passes here and is refused by the next check.
    if (!file->ReadU8(length) || !file->ReadMem(buffer, length < size ? length : 0))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Makeup record cut short in file %s\n", file->GetPath());
        ModelErrorExit();
    }
    if (length >= size)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "%s name of %u characters in file %s (at most %d)\n", what,
                                unsigned(length), file->GetPath(), int(size - 1));
        ModelErrorExit();
    }
    buffer[length] = 0;
}

}   // namespace

cModelMakeup::cModelMakeup() : m_pStrokes(nullptr), m_wStrokeCount(0), m_nBlend(0), m_nUsage(0), m_nRefCount(1)
{
    m_szName[0] = 0;
}

cModelMakeup::~cModelMakeup()
{
    GUARD_BEGIN("cModelMakeup::~cModelMakeup");
    ReleaseStrokes();
    GUARD_END;
}

void cModelMakeup::ReleaseStrokes()
{
    GUARD_BEGIN("cModelMakeup::ReleaseStrokes");
    for (unsigned i = 0; i < m_wStrokeCount; ++i)
    {
        tMakeupStroke& stroke = m_pStrokes[i];
        // Skips the delete when the manager is gone or no longer knows the index.
        if (stroke.shader != -1 && shaderManager && shaderManager->GetShader(stroke.shader))
            shaderManager->DeleteShader(stroke.shader);
        stroke.shader = -1;
    }
    quietsfree(m_pStrokes);
    // With the count at 0 a second call finds no strokes, as when Load and later the destructor
    // both call this.
    m_wStrokeCount = 0;
    GUARD_END;
}

void cModelMakeup::SetName(const char* name)
{
    GUARD_BEGIN("cModelMakeup::SetName");
    CopyCut(m_szName, sizeof(m_szName), name, "Makeup");
    GUARD_END;
}

int cModelMakeup::AddShader(const char* name)
{
    GUARD_BEGIN("cModelMakeup::AddShader");
    char cut[MAKEUP_STROKE_SIZE];
    CopyCut(cut, sizeof(cut), name, "Shader");
    // The search uses the cut name, so two long names that share their first 31 characters count
    // as the same shader.
    if (FindShader(cut) != -1)
        ENGINE_ERROR(CH_MESHMAN, "Shader %s already exists in makeup %s.\n", cut, m_szName);
    if (m_wStrokeCount == 0xFFFF)
        ENGINE_ERROR(CH_MESHMAN, "Makeup %s holds at most %d shaders\n", m_szName, 0xFFFF);
    m_pStrokes = static_cast<tMakeupStroke*>(
        cDebugSystem::SafeRealloc((m_wStrokeCount + 1u) * sizeof(tMakeupStroke), m_pStrokes));
    tMakeupStroke& stroke = m_pStrokes[m_wStrokeCount];
    memcpy(stroke.name, cut, sizeof(cut));
    stroke.shader = -1;
    stroke.blend = 0;
    // The stroke is counted only now that it is filled, and the old count is its index: 0 for the
    // first.
    return m_wStrokeCount++;
    GUARD_END;
}

void cModelMakeup::RemoveShader(unsigned short index)
{
    GUARD_BEGIN("cModelMakeup::RemoveShader");
    // Meshes name strokes by index, so taking out an earlier one would shift the others. Any index
    // but the last is reported and changes nothing.
    if (m_wStrokeCount == 0 || index != m_wStrokeCount - 1)
    {
        cDebugSystem::AssertHelper("wIndex == m_wStrokeCount - 1", __FILE__, __LINE__);
        return;
    }
    if (--m_wStrokeCount == 0)
        quietsfree(m_pStrokes);
    else
        m_pStrokes = static_cast<tMakeupStroke*>(
            cDebugSystem::SafeRealloc(m_wStrokeCount * sizeof(tMakeupStroke), m_pStrokes));
    GUARD_END;
}

int cModelMakeup::FindShader(const char* name) const
{
    GUARD_BEGIN("cModelMakeup::FindShader");
    if (!name)
        return -1;
    // Load does not look for duplicates, so the lowest index wins if a record repeats a name.
    for (unsigned i = 0; i < m_wStrokeCount; ++i)
        if (!CrtStrcasecmp(m_pStrokes[i].name, name))
            return int(i);
    return -1;
    GUARD_END;
}

int cModelMakeup::Precache()
{
    GUARD_BEGIN("cModelMakeup::Precache");
    if (!shaderManager)
        return 0;
    int result = 1;
    // Rebuilt on each call as the OR of the stroke blends: 1 and 4 give 5.
    m_nBlend = 0;
    for (unsigned i = 0; i < m_wStrokeCount; ++i)
    {
        tMakeupStroke& stroke = m_pStrokes[i];
        // A stroke that already has a shader keeps it, so however often this runs, one LoadShader
        // is matched by the one DeleteShader in EndPrecache or ReleaseStrokes.
        if (stroke.shader == -1)
        {
            stroke.shader = shaderManager->LoadShader(stroke.name);
            if (stroke.shader == -1)
            {
                cDebugSystem::SendToLog(CH_MESHMAN, "Could not load shader %s from makeup %s index %d\n", stroke.name,
                                        m_szName, int(i));
                stroke.shader = shaderManager->LoadShader("DefaultMESHShader");
            }
        }
        const cShader* shader = stroke.shader != -1 ? shaderManager->GetShader(stroke.shader) : nullptr;
        if (shader)
        {
            stroke.blend = int(shader->GetBlend());
            m_nBlend |= stroke.blend;
        }
        else
            result = 0;
    }
    // Counted even when a stroke has no usable shader, so a result of 0 still keeps EndPrecache
    // from giving the shaders back.
    ++m_nUsage;
    return result;
    GUARD_END;
}

int cModelMakeup::EndPrecache()
{
    GUARD_BEGIN("cModelMakeup::EndPrecache");
    if (m_nUsage != 0)
        return 0;
    // The strokes and their names stay, so a later Precache can load the shaders again.
    for (unsigned i = 0; i < m_wStrokeCount; ++i)
    {
        tMakeupStroke& stroke = m_pStrokes[i];
        if (stroke.shader != -1 && shaderManager)
            shaderManager->DeleteShader(stroke.shader);
        stroke.shader = -1;
        stroke.blend = 0;
    }
    return 1;
    GUARD_END;
}

void cModelMakeup::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelMakeup::Load");
    ReleaseStrokes();
    ReadBoundedString(file, m_szName, sizeof(m_szName), "Makeup");
    // Checking the count against the bytes left also bounds the allocation: 500 strokes with 300
    // bytes left are refused.
    uint16_t count = 0;
    // Each stroke takes at least its length byte.
    if (!file->ReadU16(count) || count > file->BytesLeft())
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Makeup record cut short in file %s\n", file->GetPath());
        ModelErrorExit();
    }
    if (count)
        m_pStrokes = static_cast<tMakeupStroke*>(cDebugSystem::SafeMalloc(count * sizeof(tMakeupStroke)));
    for (unsigned i = 0; i < count; ++i)
    {
        tMakeupStroke& stroke = m_pStrokes[i];
        stroke.shader = -1;
        stroke.blend = 0;
        stroke.name[0] = 0;
        // The count grows with each initialised stroke, so if the third name of five raises,
        // ReleaseStrokes sees 3 strokes and no raw memory.
        m_wStrokeCount = uint16_t(i + 1);
        ReadBoundedString(file, stroke.name, sizeof(stroke.name), "Shader");
    }
    GUARD_END;
}

void cModelMakeup::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cModelMakeup::Save");
    // Only names are written; shader indices and blends belong to the running session and come
    // back through Precache.
    file->WriteString(m_szName);
    file->WriteU16(m_wStrokeCount);
    for (unsigned i = 0; i < m_wStrokeCount; ++i)
        file->WriteString(m_pStrokes[i].name);
    GUARD_END;
}

void cModelMakeup::Dump() const
{
    GUARD_BEGIN("cModelMakeup::Dump");
    int precached = 0;
    // One loaded stroke is enough for YES, unlike IsPrecached, which goes by usage: after
    // BeginPrecache this can print usage 0 and YES.
    for (unsigned i = 0; i < m_wStrokeCount; ++i)
        precached |= m_pStrokes[i].shader != -1;
    cDebugSystem::SendToLog(CH_MESHMAN, "\t\tMakeup: %s\n", m_szName);
    cDebugSystem::SendToLog(CH_MESHMAN, "\t\tUsage: %d\n", m_nUsage);
    cDebugSystem::SendToLog(CH_MESHMAN, "\t\tPrecached: %s\n", precached ? "YES" : "NO");
    GUARD_END;
}
