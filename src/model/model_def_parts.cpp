// cModelDef: its parts and their MCT_PARTS chunk (see model_def.h).
#include "core/guard.h"
#include "core/strings.h"
#include "model/model_anim.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_part.h"
#include "model/model_util.h"

namespace {

// Bytes of the smallest part entry: a chunk header, the type id, three
// empty strings and the animation count.
constexpr unsigned kPartEntryMin = 6 + 2 + 3 + 2;

// The definition as the animation canvas for the life of the scope.
class cDefCanvas
{
public:
    // Animations find their key pools through the canvas, so one must be set while parts are read
    // or written. The destructor clears it on every way out of the scope, including a read error
    // that unwinds.
    explicit cDefCanvas(const cModelDef* def) { cModelAnim::SetAnimCanvas(def); }
    ~cDefCanvas() { cModelAnim::ClearAnimCanvas(); }
    cDefCanvas(const cDefCanvas&) = delete;
    cDefCanvas& operator=(const cDefCanvas&) = delete;
};

}   // namespace

cModelPart* cModelDef::GetPart(int index)
{
    // A negative index, or one at or past the count, gives null, so callers can probe without
    // checking the range.
    return index >= 0 && index < m_wPartCount ? m_pParts[index] : nullptr;
}

uint16_t cModelDef::GetPartCount()
{
    return m_wPartCount;
}

// Takes ownership of part, even on failure: a part over the limit is destroyed before the error is
// raised. Null is ignored, and the array grows by one slot per call.
void cModelDef::AddPart(cModelPart* part)
{
    GUARD_BEGIN("cModelDef::AddPart");
    if (!part)
        return;
    if (m_wPartCount >= MODELDEF_PARTS_MAX)
    {
        part->Destroy();
        ENGINE_ERROR(CH_MESHMAN, "Model %s holds at most %d parts\n", m_szName ? m_szName : "", int(MODELDEF_PARTS_MAX));
    }
    m_pParts = static_cast<cModelPart**>(cDebugSystem::SafeRealloc((m_wPartCount + 1u) * sizeof(cModelPart*), m_pParts));
    m_pParts[m_wPartCount++] = part;
    GUARD_END;
}

void cModelDef::ReadParts(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelDef::ReadParts");
    cDefCanvas canvas(this);
    uint16_t count = 0;
    // Bounds the count by the smallest possible entry, 13 bytes: 10 parts need at least 130 bytes
    // left in the chunk.
    if (!file->ReadU16(count) || uint64_t(count) * kPartEntryMin > file->BytesLeft())
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Unexpected end of the parts in file %s\n", file->GetPath());
        ModelErrorExit();
    }
    for (unsigned i = 0; i < count; ++i)
    {
        // Tested before the record is read, so no part is built just to be thrown away. Parts
        // already in the definition count too, since AddPart appends.
        if (m_wPartCount >= MODELDEF_PARTS_MAX)
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "Model file %s holds more than %d parts\n", file->GetPath(),
                                    int(MODELDEF_PARTS_MAX));
            ModelErrorExit();
        }
        const unsigned short id = file->BeginChunk();
        // A header that does not fit yields id 0 or the mark, and both end here. A mark left by
        // the previous part's record is also caught here, and one left by the last part is caught
        // by ModelFileReadChunks.
        if (id != MCT_PART || file->IsCutShort())
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "Part %u in file %s is no part chunk (%x)\n", i, file->GetPath(),
                                    unsigned(id));
            ModelErrorExit();
        }
        AddPart(ReadModelPartRecord(file));
        // Moves to the end the header gave, so the next part starts in the right place even if
        // this record left bytes unread.
        file->EndChunk();
    }
    GUARD_END;
}

void cModelDef::WriteParts(cModelFileSave* file)
{
    GUARD_BEGIN("cModelDef::WriteParts");
    cDefCanvas canvas(this);
    // The count goes first because ReadParts sizes its loop by it. Each part then gets its own
    // chunk, the second level of the four a writer can hold open.
    file->WriteU16(m_wPartCount);
    for (unsigned i = 0; i < m_wPartCount; ++i)
    {
        file->BeginChunk(MCT_PART);
        m_pParts[i]->Save(file);
        file->EndChunk();
    }
    GUARD_END;
}

void cModelDef::FastGatherPartBones()
{
    GUARD_BEGIN("cModelDef::FastGatherPartBones");
    // Each part is told its own index in the array, so the order of the parts matters.
    for (unsigned i = 0; i < m_wPartCount; ++i)
        m_pParts[i]->FastGatherBones(this, int(i));
    GUARD_END;
}
