/*
 * Adds to a rigid body a bone name kept in a 32-byte heap buffer, which each object allocates when
 * constructed and frees in its destructor. Copies transfer the characters and not the pointer, so
 * two bodies do not free the same buffer. Setting and loading a name zero the unused tail, which
 * keeps strlen and WriteString inside the buffer.
 */
#include <cstring>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "physics/rigid_body.h"

namespace PHYSICS {

namespace {

char* NewNameBuffer()
{
    char* name = static_cast<char*>(cDebugSystem::SafeMalloc(cPhysObjectBone::kNameSize));
    memset(name, 0, cPhysObjectBone::kNameSize);
    return name;
}

} // namespace

cPhysObjectBone::cPhysObjectBone() : boneName(NewNameBuffer())
{
    type = PHYS_BODY_BONE;
}

cPhysObjectBone::cPhysObjectBone(const cPhysObjectBone& other) : cPhysObject(other), boneName(NewNameBuffer())
{
    memcpy(boneName, other.boneName, kNameSize);
}

cPhysObjectBone& cPhysObjectBone::operator=(const cPhysObjectBone& other)
{
    cPhysObject::operator=(other);
    // On self-assignment both buffers are the same, and memcpy must not be given overlapping
    // ranges.
    if (this != &other)
        memcpy(boneName, other.boneName, kNameSize);
    return *this;
}

cPhysObjectBone::~cPhysObjectBone()
{
    GUARD_BEGIN("PHYSICS::cPhysObjectBone::~cPhysObjectBone");
    cDebugSystem::SafeFree(boneName);
    boneName = nullptr;
    GUARD_END;
}

void cPhysObjectBone::SetBoneName(const char* name)
{
    GUARD_BEGIN("PHYSICS::cPhysObjectBone::SetBoneName");
    // A 40-character name gives length 31, so the memset below still writes at least one zero.
    const size_t length = name ? strnlen(name, kNameSize - 1) : 0;
    memcpy(boneName, name ? name : "", length);
    memset(boneName + length, 0, kNameSize - length);
    GUARD_END;
}

int cPhysObjectBone::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysObjectBone::Save");
    if (!stream)
        return 0;
    const int body = cPhysObject::Save(stream);
    const unsigned start = stream->GetPos();
    stream->WriteString(boneName);
    // Success is judged by the distance moved: a name of five characters must advance the stream
    // by 6.
    return body && stream->GetPos() - start == strlen(boneName) + 1;
    GUARD_END;
}

int cPhysObjectBone::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysObjectBone::Load");
    if (!stream)
        return 0;
    const int body = cPhysObject::Load(stream);
    // The name and its zero within kNameSize bytes, read one byte at a time
    // so a short stream or a missing zero stops inside the buffer.
    int length = 0, terminated = 0;
    for (int i = 0; i < kNameSize; i++)
    {
        unsigned char c = 0;
        if (!stream->Read(&c, 1))
            break;
        if (c == 0)
        {
            terminated = 1;
            break;
        }
        // A non-zero 32nd byte is consumed but dropped, which leaves room for the terminator.
        if (length < kNameSize - 1)
            boneName[length++] = static_cast<char>(c);
    }
    memset(boneName + length, 0, kNameSize - length);
    return body && terminated;
    GUARD_END;
}

} // namespace PHYSICS
