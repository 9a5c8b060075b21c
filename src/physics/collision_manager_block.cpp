// The "CollManager" block of a saved game.
#include <cstring>
#include <vector>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "physics/collision_manager.h"

namespace {

// Eleven letters and the terminating zero fill the 12 bytes, so sizeof covers the whole tag as
// written.
const char kTag[12] = "CollManager";
constexpr unsigned kTypeBytes = 4, kRecordBytes = 24;

// Nesting of the blocks being read (a complex reads its children's block
// inside its parent's); back down when a read ends or raises.
int g_nCollLoadLevel = 0;
struct tLoadLevel
{
    tLoadLevel() { ++g_nCollLoadLevel; }
    ~tLoadLevel() { --g_nCollLoadLevel; }
};

// Tests the same bits as CollCreateModel, so an accepted value gets a model. A null there would
// not be added, and the indices Load uses would no longer fit the table. The base value 1 alone is
// refused.
bool NamesAKind(uint32_t type)
{
    return (type & (CM_TYPE_COMPLEX | CM_TYPE_PARTICLE | CM_TYPE_BOX | CM_TYPE_ELLIPSYS | CM_TYPE_RAY)) != 0;
}

} // namespace

int cCollManager::Save(cByteStream* stream)
{
    GUARD_BEGIN("cCollManager::Save");
    if (!stream)
        return 0;
    stream->Write(kTag, sizeof(kTag));
    const int n = m_models.GetCount();
    stream->WriteDWord(uint32_t(n));
    // The types go out as one run ahead of the records, since Load makes all the models before it
    // reads into any.
    for (int i = 0; i < n; i++)
        stream->WriteDWord(m_models[i]->GetType());
    int ok = 1;
    for (int i = 0; i < n; i++)
        ok &= m_models[i]->Save(stream) == 1 ? 1 : 0;
    return ok && stream->IsValid() ? 1 : 0;
    GUARD_END;
}

int cCollManager::Load(cByteStream* stream)
{
    GUARD_BEGIN("cCollManager::Load");
    // Counted before the check below, so the outermost block is level 1, level 16 still loads and
    // level 17 raises.
    tLoadLevel level;
    if (!stream)
        ENGINE_ERROR(CH_PHYS, "There was an error reading the \t\t\t\t\t\t\tCollManager\n");
    // The extra zeroed byte ends the string for strcmp even if the 12 bytes read hold no zero.
    char tag[sizeof(kTag) + 1] = {};
    if (stream->GetReadByteSize() < sizeof(kTag) || !stream->Read(tag, sizeof(kTag)) || strcmp(tag, kTag) != 0)
        ENGINE_ERROR(CH_PHYS, "There was an error reading the \t\t\t\t\t\t\tCollManager\n");
    if (g_nCollLoadLevel > COLLMAN_MAX_NESTING)
        ENGINE_ERROR(CH_PHYS, "CollManager blocks nested deeper than %d levels\n", COLLMAN_MAX_NESTING);
    if (stream->GetReadByteSize() < 4)
        ENGINE_ERROR(CH_PHYS, "CollManager block cut short before its model count\n");
    const uint32_t n = stream->ReadDWord();
    // Every model takes at least its type value and its record.
    const unsigned left = stream->GetReadByteSize();
    // Dividing avoids an overflow of n * 28: with 60 bytes left, 60 / 28 allows 2 models and a
    // count of 3 raises. Passing it also means the type reads below have their bytes.
    if (n > left / (kTypeBytes + kRecordBytes))
        ENGINE_ERROR(CH_PHYS, "CollManager block of %u models, but only %u bytes follow\n", n, left);
    std::vector<uint32_t> types(n);
    for (uint32_t i = 0; i < n; i++)
    {
        types[i] = stream->ReadDWord();
        if (!NamesAKind(types[i]))
            ENGINE_ERROR(CH_PHYS, "CollManager model %u has the type 0x%X, which names no kind\n", i, types[i]);
    }
    // Loading appends, so the new models start after those already held.
    const int first = m_models.GetCount();
    for (uint32_t i = 0; i < n; i++)
        AddModel(CollCreateModel(types[i]));
    for (uint32_t i = 0; i < n; i++)
        if (m_models[first + int(i)]->Load(stream) != 1)
            ENGINE_ERROR(CH_PHYS, "CollManager model %u: its record is cut short or broken\n", i);
    return 1;
    GUARD_END;
}
