// The stream-data bases: cRSD, which holds nothing, and cRSDGeometry with
// the bone list and bounds every mesh stream shares.
#include "render/rsd.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/memory.h"
#include "io/file.h"
#include "io/stream_endian.h"
#include "render/rsd_block.h"

namespace {

// Six 32-bit floats of four bytes each, 6 * 4 = 24, the size of one bone bound both in Load's
// minimum-size test and in Save.
constexpr int kBoundBytes = 24;

}   // namespace

// ---- cRSD -----------------------------------------------------------------------------

cRSD::cRSD() : m_nMemSize(0) {}

cRSD::~cRSD() {}

// Goes through the static GetClassNameA, so the name is also available without an instance.
const char* cRSD::GetName() const
{
    return GetClassNameA();
}

// Since 0 counts as failure, InstanceStreamDataAndLoad on this base class deletes the instance
// again and gives null.
int cRSD::Load(cFile*)
{
    return 0;
}

int cRSD::Save(FILE*) const
{
    return 0;
}

// A size of 0 keeps the manager's walk over the snapshots consistent: the block pointer does not
// advance past an instance that writes nothing.
int cRSD::GetPrecacheSize()
{
    return 0;
}

void cRSD::Precache(unsigned char*) {}

void cRSD::DestroyPlatformData() {}

void cRSD::Restore(unsigned char*) {}

void* cRSD::InstanceFunction()
{
    GUARD_BEGIN("cRSD::InstanceFunction");
    return snew<cRSD>();
    GUARD_END;
}

// ---- cRSDGeometry ---------------------------------------------------------------------

cRSDGeometry::cRSDGeometry() : m_nFormat(0), m_nNumBones(0), m_ppBoneNames(nullptr), m_pBoneBounds(nullptr) {}

cRSDGeometry::~cRSDGeometry()
{
    GUARD_BEGIN("cRSDGeometry::~cRSDGeometry");
    ReleaseBones();
    GUARD_END;
}

const char* cRSDGeometry::GetName() const
{
    return "RSDGeometry";
}

// The cast to cRSD* comes before the conversion to void*, because the manager casts the void*
// straight back to cRSD*. Both ends must name the same type for the pointer to stay valid.
void* cRSDGeometry::InstanceFunction()
{
    GUARD_BEGIN("cRSDGeometry::InstanceFunction");
    return static_cast<cRSD*>(snew<cRSDGeometry>());
    GUARD_END;
}

// Each name is its own block from LoadStringA, so the names go before the array that holds them.
// Pointers and count are reset afterwards, which lets Load, AllocBones and the destructor call
// this repeatedly, also with no bones.
void cRSDGeometry::ReleaseBones()
{
    GUARD_BEGIN("cRSDGeometry::ReleaseBones");
    for (int i = 0; i < m_nNumBones && m_ppBoneNames; ++i)
        quietsfree(m_ppBoneNames[i]);
    sdelete_array(m_ppBoneNames);
    m_ppBoneNames = nullptr;
    sdelete_array(m_pBoneBounds);
    m_pBoneBounds = nullptr;
    m_nNumBones = 0;
    GUARD_END;
}

// Old bones are dropped first, so a count of 0 or less leaves the stream with no bones and null
// arrays.
void cRSDGeometry::AllocBones(int count)
{
    GUARD_BEGIN("cRSDGeometry::AllocBones");
    ReleaseBones();
    if (count <= 0)
        return;
    m_ppBoneNames = snew_array<char*>(static_cast<size_t>(count));
    m_pBoneBounds = snew_array<tAABB>(static_cast<size_t>(count));
    // snew_array may throw, so the count stays 0 until both arrays exist and every name slot is
    // null. ReleaseBones therefore never walks slots that were not set.
    for (int i = 0; i < count; ++i)
    {
        m_ppBoneNames[i] = nullptr;
        m_pBoneBounds[i].Init();
    }
    m_nNumBones = count;
    GUARD_END;
}

// The range test also covers a stream without bones: the count is nonzero only after AllocBones
// has made both arrays. A bone in range can still have a null name until Load has filled its slot.
const char* cRSDGeometry::GetBoneName(int i) const
{
    return i >= 0 && i < m_nNumBones ? m_ppBoneNames[i] : nullptr;
}

const tAABB* cRSDGeometry::GetBoneBound(int i) const
{
    return i >= 0 && i < m_nNumBones ? &m_pBoneBounds[i] : nullptr;
}

void cRSDGeometry::Draw(int, const m4x4* const*, const m4x4* const*, const unsigned int*) {}

int cRSDGeometry::Instance(cDataItemNode*)
{
    return 0;
}

// Null text is written like an empty name, as the bytes 1 and 0, and so comes back from
// LoadStringA as an empty string rather than null. "Hip" gives the length byte 4, three characters
// and a zero: 5 bytes, which is length + 2.
int cRSDGeometry::SaveString(FILE* file, const char* text) const
{
    GUARD_BEGIN("cRSDGeometry::SaveString");
    size_t length = text ? CrtStrlen(text) : 0;
    // The length byte counts the closing zero too, so 254 characters give 255, the largest value a
    // byte holds. One more would wrap to 0, which LoadStringA refuses.
    if (length > RSD_NAME_MAX)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "Stream data '%s': name '%.32s...' cut to %d characters\n", GetName(),
                                text, static_cast<int>(RSD_NAME_MAX));
        length = RSD_NAME_MAX;
    }
    const unsigned char size = static_cast<unsigned char>(length + 1);
    RSDWriteBytes(file, &size, 1);
    if (length)
        RSDWriteBytes(file, text, length);
    const char zero = 0;
    RSDWriteBytes(file, &zero, 1);
    return static_cast<int>(length) + 2;
    GUARD_END;
}

// Makes its own reader, which works alongside the one in Load because the position is kept in the
// file and not in the reader. On failure text is left as it was, so the slot from AllocBones stays
// null. On success the caller owns the block.
int cRSDGeometry::LoadStringA(cFile* file, char** text) const
{
    GUARD_BEGIN("cRSDGeometry::LoadStringA");
    cRSDBlockReader in(file, GetName());
    unsigned char size = 0;
    if (!in.ReadBytes(&size, 1, "name length"))
        return 0;
    if (size == 0)
        return in.Fail("a name of length 0");
    char* name = static_cast<char*>(cDebugSystem::SafeMalloc(size));
    // The first zero must be the last byte, or the name read is not the name written.
    if (!in.ReadBytes(name, size, "name") || CrtMemchr(name, 0, size) != name + size - 1)
    {
        cDebugSystem::SafeFree(name);
        return in.Fail("a name without its closing zero");
    }
    *text = name;
    return 1;
    GUARD_END;
}

// The list keeps the caller's pointer, so the name's storage must outlive the list.
void cRSDGeometry::Add2BoneList(const char* name, cList<const char*>* list)
{
    GUARD_BEGIN("cRSDGeometry::Add2BoneList");
    if (GetBoneIndex(name, list) == -1)
        list->Add(&name);
    GUARD_END;
}

// Linear search with an exact, case-sensitive compare. A null name, or a null entry, equals
// nothing.
int cRSDGeometry::GetBoneIndex(const char* name, cList<const char*>* list)
{
    GUARD_BEGIN("cRSDGeometry::GetBoneIndex");
    for (int i = 0; i < list->GetCount(); ++i)
        if (name && (*list)[i] && CrtStrcmp((*list)[i], name) == 0)
            return i;
    return -1;
    GUARD_END;
}

// A failure after AllocBones leaves the object partly filled: names read so far stay owned by it
// and are freed by the next ReleaseBones or the destructor. The manager deletes such an instance.
int cRSDGeometry::Load(cFile* file)
{
    GUARD_BEGIN("cRSDGeometry::Load");
    ReleaseBones();
    cRSDBlockReader in(file, GetName());
    uint32_t format = 0, count = 0;
    if (!in.ReadU32(format, "format mask") || !in.ReadU32(count, "bone count"))
        return 0;
    // Each bone takes a name of at least two bytes and a bound.
    if (!in.Holds(count, 2 + kBoundBytes, "bone count"))
        return 0;
    m_nFormat = format;
    AllocBones(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i)
        if (!LoadStringA(file, &m_ppBoneNames[i]))
            return 0;
    // The bounds follow all the names and are not interleaved with them, so this needs a second
    // pass, in the same order as Save.
    for (uint32_t i = 0; i < count; ++i)
    {
        unsigned char bytes[kBoundBytes];
        if (!in.ReadBytes(bytes, kBoundBytes, "bone bounds"))
            return 0;
        // Component k lies at byte 4 * k: k = 4, the max y, is read from bytes 16 to 19. Going
        // through bytes keeps the result independent of the machine's byte order.
        for (int k = 0; k < 6; ++k)
            m_pBoneBounds[i].v(k) = LoadLEFloat(bytes + 4 * k);
    }
    return 1;
    GUARD_END;
}

int cRSDGeometry::Save(FILE* file) const
{
    GUARD_BEGIN("cRSDGeometry::Save");
    // Field order must match Load exactly, as the block has no tags. Derived classes can add their
    // own count to the returned sum.
    int written = RSDWriteU32(file, m_nFormat);
    written += RSDWriteU32(file, static_cast<uint32_t>(m_nNumBones));
    for (int i = 0; i < m_nNumBones; ++i)
        written += SaveString(file, m_ppBoneNames[i]);
    for (int i = 0; i < m_nNumBones; ++i)
    {
        unsigned char bytes[kBoundBytes];
        for (int k = 0; k < 6; ++k)
            StoreLEFloat(bytes + 4 * k, m_pBoneBounds[i].v(k));
        written += RSDWriteBytes(file, bytes, kBoundBytes);
    }
    return written;
    GUARD_END;
}
