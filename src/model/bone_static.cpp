// cBoneStatic: transforms, lazy world transform, flags, hierarchy queries,
// bounds, name, clone, bone record and pose record.
#include "model/bone_static.h"

#include <cmath>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "model/bone_skeleton.h"
#include "model/model_file.h"
#include "model/model_util.h"

// Places each bone of a model in the world by combining its own rotation, position and scale with
// those of its ancestors, and stores, clones and searches such bones. Setters write the relative
// fields and call InvalidateTM; the later GetTM runs UpdateTM, which pulls the parent's GetTM
// first, and then ValidateOwnTM. Whether a cache may be reused is decided by the skeleton, which
// also holds the bone array that the child, name and bound queries scan. A bone therefore needs
// its skeleton, index and parent set before BuildMasks, and BuildMasks must run before
// invalidation or the recursive flag calls can reach descendants.
cModelReplicator cBoneStatic::m_replModel("BoneStatic", cBoneStatic::CreateModel, nullptr);

int cBoneStatic::m_bDrawMeshes = 1;
int cBoneStatic::m_bDrawSkeleton = 0;
int cBoneStatic::m_bDrawBoundingBoxes = 0;
int cBoneStatic::m_bDrawAxis = 0;
int cBoneStatic::m_bDrawTotalAABB = 0;
float cBoneStatic::m_fAxisSize = 0.3f;

namespace {

// A scale component within 0.99 .. 1.01 counts as exactly 1.
inline bool AppliesScale(float s)
{
    // Both limits themselves count as 1, and so does a NaN, because both comparisons are then
    // false. A scale of 0.995 is skipped, while 0.98 is applied.
    return s < 0.99f || s > 1.01f;
}

// Two unnamed bones do not match: a null on either side gives 0.
inline int SameName(const char* a, const char* b)
{
    return a && b && CrtStrcmp(a, b) == 0;
}

}   // namespace

// ---- angles --------------------------------------------------------------------------------------

m3x3 BoneAnglesToRot(const tVect3& angles)
{
    GUARD_BEGIN("BoneAnglesToRot");
    const float x = angles.x * kBoneDegToRad, y = angles.y * kBoneDegToRad, z = angles.z * kBoneDegToRad;
    const float sx = FastSin(x), cx = FastCos(x);
    const float sy = FastSin(y), cy = FastCos(y);
    const float sz = FastSin(z), cz = FastCos(z);
    // Row 2 depends on x and y alone, which lets BoneRotToAngles recover those two before z. For
    // (0, 90, 0) the rows come out as about (0, 0, -1), (0, 1, 0) and (1, 0, 0).
    return m3x3(cz * cy + sz * sy * sx, sz * cx, sx * sz * cy - cz * sy,   //
                sx * cz * sy - sz * cy, cz * cx, sz * sy + sx * cz * cy,   //
                sy * cx, -sx, cy * cx);
    GUARD_END;
}

// Takes y and x from row 2, then turns row 1 back by both, which leaves only the z turn to read.
// Lengths cancel in the divisions and in atan2, so rows stretched by positive scales still give
// the same angles.
tVect3 BoneRotToAngles(const m3x3& m)
{
    GUARD_BEGIN("BoneRotToAngles");
    // This is the size of cos x times the row length and cannot be negative, so x comes back
    // within -90 to 90. A rotation built from (120, 0, 0) returns as x = 60 with half turns about
    // y and z, which is the same orientation.
    const float h = std::sqrt(m[2][0] * m[2][0] + m[2][2] * m[2][2]);
    float cy = 1.0f, sy = 0.0f;
    // With h at 0 (x at 90 or -90), y and z turn about the same axis and cannot be told apart.
    // Keeping cy = 1 and sy = 0 sets y to 0 and leaves the whole turn to z, and it also avoids
    // dividing by zero.
    if (h != 0.0f)
    {
        cy = m[2][2] / h;
        sy = m[2][0] / h;
    }
    const float r = std::sqrt(h * h + m[2][1] * m[2][1]);
    float cx = 1.0f, sx = 0.0f;
    if (r != 0.0f)
    {
        cx = h / r;
        sx = -m[2][1] / r;
    }
    const float x = std::atan2(sx, cx);
    const float y = std::atan2(sy, cy);
    // N is the transpose, and so the inverse, of the x-then-y part of the rotation. Row 1 times N
    // is therefore (-sin z, cos z, 0) up to its length, hence the minus sign in the atan2 below.
    const m3x3 N(cy, sx * sy, cx * sy,   //
                 0.0f, cx, -sx,          //
                 -sy, sx * cy, cx * cy);
    tVect3 w;
    VectMul3x33(m.Row(1), N, w);
    const float z = std::atan2(-w.x, w.y);
    // + 0 turns a negative zero (from a zero matrix entry) into +0, so an
    // unturned bone writes plain zeros.
    return tVect3(x * kBoneRadToDeg + 0.0f, y * kBoneRadToDeg + 0.0f, z * kBoneRadToDeg + 0.0f);
    GUARD_END;
}

// ---- construction --------------------------------------------------------------------------------

void* cBoneStatic::CreateModel()
{
    return ModelCreate<cBoneStatic>();
}

// The index starts at 255, beyond the 64 that GetTM accepts for caching, so a bone given a
// skeleton but no index still recomputes its transform on each call.
cBoneStatic::cBoneStatic()
    : m_pParent(nullptr),
      m_pBoneSkel(nullptr),
      m_szName(nullptr),
      m_mTM(i4x4),
      m_mRotRel(i3x3),
      m_vPosRel(nullVect),
      m_vScaleRel(1.0f, 1.0f, 1.0f),
      m_wFlags(BONE_FLAG_VISIBLE),
      m_nIndexInModel(BONE_INDEX_NONE),
      m_nPartIndex(BONE_INDEX_NONE),
      m_InitBound(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)
{
}

cBoneStatic::~cBoneStatic()
{
    GUARD_BEGIN("cBoneStatic::~cBoneStatic");
    // A borrowed string is still in use by the bone that owns it, so freeing it here would leave
    // that bone with a dangling name.
    if (!IsFlagSet(BONE_FLAG_SHARED_NAME))
        quietsfree(m_szName);
    GUARD_END;
}

// The destructor is virtual, so a derived bone is torn down completely. The pointer must not be
// used after this call.
void cBoneStatic::Destroy()
{
    GUARD_BEGIN("cBoneStatic::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneStatic::GetReplicator() const
{
    return m_replModel;
}

// ---- records ---------------------------------------------------------------------------------------

void cBoneStatic::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cBoneStatic::Load");
    if (IsFlagSet(BONE_FLAG_SHARED_NAME))
        m_szName = nullptr;   // not ours to free
    file->ReadString(m_szName);
    file->ReadU8(m_nPartIndex);
    file->ReadU16(m_wFlags);
    // The name just read is the bone's own, whatever the flag word says.
    ResetFlag(BONE_FLAG_SHARED_NAME);
    file->ReadVect3(m_vPosRel);
    tVect3 angles(0.0f, 0.0f, 0.0f);
    file->ReadVect3(angles);
    m_mRotRel = BoneAnglesToRot(angles);
    file->ReadVect3(m_vScaleRel);
    // GetTM would return the old matrix if this bone's bit in the skeleton were still clear, so
    // the new fields have to be marked as changed first.
    InvalidateTM();
    GetTM();
    GUARD_END;
}

void cBoneStatic::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cBoneStatic::Save");
    GetReplicator().WriteType(file);
    file->WriteString(m_szName);
    file->WriteU8(m_nPartIndex);
    file->WriteU16(m_wFlags);
    file->WriteVect3(m_vPosRel);
    // The rotation goes out as three angles, so row lengths that SetTM put into m_mRotRel are not
    // part of this record. SaveState keeps all nine values instead.
    file->WriteVect3(BoneRotToAngles(m_mRotRel));
    file->WriteVect3(m_vScaleRel);
    GUARD_END;
}

int cBoneStatic::GameSave(cByteStream&)
{
    return 1;
}

int cBoneStatic::GameLoad(cByteStream&)
{
    return 1;
}

unsigned int cBoneStatic::GetRequestMask() const
{
    return 0;
}

// The size is 2 bytes of flags plus 31 floats (3 + 9 + 3 + 16) of 4 bytes each, 126 in all.
// RestoreState has to read the fields in exactly this order.
void cBoneStatic::SaveState(cByteStream* stream) const
{
    GUARD_BEGIN("cBoneStatic::SaveState");
    stream->WriteWord(m_wFlags);
    for (int i = 0; i < 3; ++i)
        stream->WriteFloat(m_vPosRel[i]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            stream->WriteFloat(m_mRotRel[r][c]);
    for (int i = 0; i < 3; ++i)
        stream->WriteFloat(m_vScaleRel[i]);
    for (int k = 0; k < 16; ++k)
        stream->WriteFloat(m_mTM.Elem(k));
    GUARD_END;
}

void cBoneStatic::RestoreState(cByteStream* stream)
{
    GUARD_BEGIN("cBoneStatic::RestoreState");
    // The shared bit describes who owns the current m_szName, which this record does not replace.
    // Taking it from the stream could make the destructor free a borrowed name or leak an owned
    // one. With flags 0x0101 and a stored 0x0001 the result is 0x0101.
    const uint16_t shared = static_cast<uint16_t>(m_wFlags & BONE_FLAG_SHARED_NAME);
    m_wFlags = static_cast<uint16_t>((stream->ReadWord(m_wFlags) & ~BONE_FLAG_SHARED_NAME) | shared);
    for (int i = 0; i < 3; ++i)
        m_vPosRel[i] = stream->ReadFloat(m_vPosRel[i]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_mRotRel[r][c] = stream->ReadFloat(m_mRotRel[r][c]);
    for (int i = 0; i < 3; ++i)
        m_vScaleRel[i] = stream->ReadFloat(m_vScaleRel[i]);
    // Reading the matrix moves the stream past the whole record. The values themselves are
    // replaced at the next GetTM, since InvalidateTM below marks them stale; the parent may stand
    // elsewhere by now.
    for (int k = 0; k < 16; ++k)
        m_mTM.Elem(k) = stream->ReadFloat(m_mTM.Elem(k));
    InvalidateTM();
    GUARD_END;
}

// ---- bind pose -------------------------------------------------------------------------------------

const m4x4& cBoneStatic::GetInvInitTM()
{
    return i4x4;
}

m4x4 cBoneStatic::GetInitTM()
{
    return i4x4;
}

// The argument is dropped, so GetInvInitTM keeps returning the identity whatever is set here.
void cBoneStatic::SetInvInitTM(const m4x4&) {}

// ---- transforms ------------------------------------------------------------------------------------

void cBoneStatic::SetPos(const tVect3& pos)
{
    GUARD_BEGIN("cBoneStatic::SetPos");
    // Only without a parent is the relative position also the world position, which is why this
    // setter can write m_vPosRel directly.
    if (m_pParent)
        cDebugSystem::AssertHelper("m_pParent == NULL", __FILE__, __LINE__);
    InvalidateTM();
    m_vPosRel = pos;
    GUARD_END;
}

tVect3 cBoneStatic::GetPos()
{
    GUARD_BEGIN("cBoneStatic::GetPos");
    return GetTM().Row(3);
    GUARD_END;
}

void cBoneStatic::SetRot(const tVect3& angles)
{
    GUARD_BEGIN("cBoneStatic::SetRot");
    SetRot(BoneAnglesToRot(angles));
    GUARD_END;
}

void cBoneStatic::SetRot(const m3x3& rot)
{
    GUARD_BEGIN("cBoneStatic::SetRot");
    if (m_pParent)
        cDebugSystem::AssertHelper("m_pParent == NULL", __FILE__, __LINE__);
    InvalidateTM();
    m_mRotRel = rot;
    GUARD_END;
}

// The rows carry the scales of this bone and its ancestors. Under a relative scale of 2 they are
// twice as long, so feeding the result back into SetRot would apply that scale a second time.
m3x3 cBoneStatic::GetRot()
{
    GUARD_BEGIN("cBoneStatic::GetRot");
    const m4x4& tm = GetTM();
    return m3x3(tm[0][0], tm[0][1], tm[0][2], tm[1][0], tm[1][1], tm[1][2], tm[2][0], tm[2][1], tm[2][2]);
    GUARD_END;
}

tVect3 cBoneStatic::GetRotAngles()
{
    GUARD_BEGIN("cBoneStatic::GetRotAngles");
    return BoneRotToAngles(GetRot());
    GUARD_END;
}

void cBoneStatic::SetPosRel(const tVect3& pos)
{
    GUARD_BEGIN("cBoneStatic::SetPosRel");
    InvalidateTM();
    m_vPosRel = pos;
    GUARD_END;
}

tVect3 cBoneStatic::GetPosRel()
{
    return m_vPosRel;
}

void cBoneStatic::SetRotRel(const tVect3& angles)
{
    GUARD_BEGIN("cBoneStatic::SetRotRel");
    SetRotRel(BoneAnglesToRot(angles));
    GUARD_END;
}

void cBoneStatic::SetRotRel(const m3x3& rot)
{
    GUARD_BEGIN("cBoneStatic::SetRotRel");
    InvalidateTM();
    m_mRotRel = rot;
    GUARD_END;
}

const m3x3& cBoneStatic::GetRotRel()
{
    return m_mRotRel;
}

tVect3 cBoneStatic::GetRotRelAngles()
{
    GUARD_BEGIN("cBoneStatic::GetRotRelAngles");
    return BoneRotToAngles(GetRotRel());
    GUARD_END;
}

void cBoneStatic::SetScaleRel(const tVect3& scale)
{
    GUARD_BEGIN("cBoneStatic::SetScaleRel");
    InvalidateTM();
    m_vScaleRel = scale;
    GUARD_END;
}

const tVect3& cBoneStatic::GetScaleRel()
{
    return m_vScaleRel;
}

// Multiplies up to the root, so (2, 1, 1) under a parent of (3, 1, 1) gives (6, 1, 1). Unlike
// UpdateTM, it uses values near 1 as they are and does not stop at BONE_FLAG_ABSOLUTE.
tVect3 cBoneStatic::GetScale()
{
    GUARD_BEGIN("cBoneStatic::GetScale");
    if (!m_pParent)
        return m_vScaleRel;
    return m_vScaleRel * m_pParent->GetScale();
    GUARD_END;
}

// GetTM gives tm back only if the bone has no parent or is absolute, its scale counts as 1, and
// the last column of tm is 0, 0, 0, 1. Otherwise the parent and m_vScaleRel are applied on top.
void cBoneStatic::SetTM(const m4x4& tm)
{
    GUARD_BEGIN("cBoneStatic::SetTM");
    InvalidateTM();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_mRotRel[r][c] = tm[r][c];
    m_vPosRel = tm.Row(3);
    GUARD_END;
}

void cBoneStatic::UpdateTM(int ignoreParent)
{
    GUARD_BEGIN("cBoneStatic::UpdateTM");
    // The affine product local * parent (as Mul4x4 computes it), written
    // straight into the cache: this runs for every bone of every animated
    // model each frame.
    const float(&R)[3][3] = m_mRotRel.m;
    const tVect3& t = m_vPosRel;
    float(&W)[4][4] = m_mTM.m;
    if (m_pParent && !ignoreParent)
    {
        // The parent's GetTM brings its own cache up to date first, recursing up the chain as far
        // as stale ancestors require. P refers to that cache directly, without a copy.
        const float(&P)[4][4] = m_pParent->GetTM().m;
        for (int a = 0; a < 3; ++a)
        {
            for (int b = 0; b < 3; ++b)
                W[a][b] = R[a][0] * P[0][b] + R[a][1] * P[1][b] + R[a][2] * P[2][b];
            W[a][3] = 0.0f;
        }
        for (int b = 0; b < 3; ++b)
            W[3][b] = t.x * P[0][b] + t.y * P[1][b] + t.z * P[2][b] + P[3][b];
    }
    else
    {
        for (int a = 0; a < 3; ++a)
        {
            W[a][0] = R[a][0];
            W[a][1] = R[a][1];
            W[a][2] = R[a][2];
            W[a][3] = 0.0f;
        }
        W[3][0] = t.x;
        W[3][1] = t.y;
        W[3][2] = t.z;
    }
    W[3][3] = 1.0f;
    // Scaling the finished world rows gives the same result as scaling R before the product,
    // because row k of S * R * P is just s times row k of R * P. Row 3 is left alone, so scale
    // does not move the bone itself; children are affected because they multiply by this matrix.
    for (int k = 0; k < 3; ++k)
    {
        const float s = m_vScaleRel[k];
        if (AppliesScale(s))
        {
            W[k][0] *= s;
            W[k][1] *= s;
            W[k][2] *= s;
        }
    }
    GUARD_END;
}

const m4x4& cBoneStatic::GetTM()
{
    GUARD_BEGIN("cBoneStatic::GetTM");
    // The skeleton is tested first because the validity bit lives there. The index limit keeps
    // bones that have no such bit away from the query.
    if (m_pBoneSkel && m_nIndexInModel < 64 && !m_pBoneSkel->IsTMInvalid(m_nIndexInModel))
        return m_mTM;
    // SetFlag does not touch the cache, so after changing BONE_FLAG_ABSOLUTE a caller must also
    // call InvalidateTM for the change to show here.
    UpdateTM(IsFlagSet(BONE_FLAG_ABSOLUTE));
    // Only this bone's bit is cleared. Descendants stay invalid until their own GetTM is called.
    ValidateOwnTM();
    return m_mTM;
    GUARD_END;
}

void cBoneStatic::InvalidateTM()
{
    GUARD_BEGIN("cBoneStatic::InvalidateTM");
    // GetTM does not clear this flag, so it still tells of a change after the matrix has been
    // recomputed. Descendants get only their invalid bits below, not this flag.
    SetFlag(BONE_FLAG_TM_CHANGED);
    if (m_pBoneSkel)
    {
        m_pBoneSkel->InvalidateTM(m_nIndexInModel);
        // The mask is as recent as the last BuildMasks. A descendant linked after that is not
        // reached until the masks are rebuilt.
        m_pBoneSkel->InvalidateTM(m_Offspring);
    }
    GUARD_END;
}

// ---- hooks that do nothing here ------------------------------------------------------------------------

void cBoneStatic::Draw() {}
void cBoneStatic::DrawShadow(int) {}
void cBoneStatic::Update(float) {}
void cBoneStatic::UpdateAnimation() {}
void cBoneStatic::UpdateVisAnimation() {}
void cBoneStatic::PostLoad() {}
void cBoneStatic::OnShow() {}
void cBoneStatic::OnHide() {}

cBoneStatic* cBoneStatic::RayHitBone(const tVect3&, const tVect3&, tVect3&, tVect3*)
{
    return nullptr;
}

void cBoneStatic::SetParam(const char* name, const char*)
{
    GUARD_BEGIN("cBoneStatic::SetParam");
    ENGINE_ERROR(CH_MESHMAN, "Bone %s doesn't support parameter %s\n", m_szName ? m_szName : "",
                 name ? name : "");
    GUARD_END;
}

void cBoneStatic::Dump(int indent)
{
    GUARD_BEGIN("cBoneStatic::Dump");
    // The "%*s" prints an empty string padded to the given width, so an indent of 4 gives four
    // spaces. A negative width would pad too, on the other side, hence the clamp to 0.
    cDebugSystem::SendToLog(CH_MESHMAN, "%*s%s (%s) index %d\n", indent > 0 ? indent : 0, "",
                            m_szName ? m_szName : "<unnamed>", GetClassType(), int(m_nIndexInModel));
    GUARD_END;
}

// ---- hierarchy -----------------------------------------------------------------------------------------

void cBoneStatic::BuildMasks()
{
    GUARD_BEGIN("cBoneStatic::BuildMasks");
    m_Offspring.Clear();
    const unsigned count = m_pBoneSkel->GetBoneCount();
    // Starting behind the bone's own index relies on parents standing before their children in the
    // array; a child at a lower index would be left out. It also guarantees that the recursion
    // ends.
    for (unsigned i = unsigned(m_nIndexInModel) + 1; i < count; ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        if (bone->m_pParent != this)
            continue;
        // The child's mask must be complete before it is merged below. In a chain 0, 1, 2, bone 1
        // first gets {2}, and bone 0 then gets {1, 2}.
        bone->BuildMasks();
        m_Offspring.Add(bone->m_nIndexInModel);
        m_Offspring.Add(bone->m_Offspring);
    }
    GUARD_END;
}

void cBoneStatic::SetFlagRec(uint16_t bits)
{
    GUARD_BEGIN("cBoneStatic::SetFlagRec");
    SetFlag(bits);
    if (!m_pBoneSkel)
        return;
    const unsigned count = m_pBoneSkel->GetBoneCount();
    // Clone copies the mask to a bone of another skeleton, whose array may not hold all those
    // indices, so each one is checked against the bone count.
    m_Offspring.ForEach([&](int index) {
        if (unsigned(index) < count)
            m_pBoneSkel->GetBone(index)->SetFlag(bits);
    });
    GUARD_END;
}

void cBoneStatic::ResetFlagRec(uint16_t bits)
{
    GUARD_BEGIN("cBoneStatic::ResetFlagRec");
    ResetFlag(bits);
    if (!m_pBoneSkel)
        return;
    const unsigned count = m_pBoneSkel->GetBoneCount();
    m_Offspring.ForEach([&](int index) {
        if (unsigned(index) < count)
            m_pBoneSkel->GetBone(index)->ResetFlag(bits);
    });
    GUARD_END;
}

// The child is linked but not owned: destroying this bone does not delete it. Until BuildMasks
// runs again, moving this bone does not invalidate the new child's cached transform.
void cBoneStatic::AddChild(cBoneStatic* child)
{
    GUARD_BEGIN("cBoneStatic::AddChild");
    child->m_pParent = this;
    child->InvalidateTM();
    GUARD_END;
}

// The relative transform is kept, so the bone can jump in the world: at relative x = 2 under an
// unrotated, unscaled parent at x = 10, it goes from 12 to 2.
void cBoneStatic::UnlinkFromParent()
{
    GUARD_BEGIN("cBoneStatic::UnlinkFromParent");
    m_pParent = nullptr;
    InvalidateTM();
    GUARD_END;
}

cBoneStatic* cBoneStatic::GetRoot() const
{
    GUARD_BEGIN("cBoneStatic::GetRoot");
    const cBoneStatic* bone = this;
    // The parent links must not form a cycle, or this loop would not end.
    while (bone->m_pParent)
        bone = bone->m_pParent;
    return const_cast<cBoneStatic*>(bone);
    GUARD_END;
}

int cBoneStatic::GetChildrenCount() const
{
    GUARD_BEGIN("cBoneStatic::GetChildrenCount");
    if (!m_pBoneSkel)
        return 0;
    int n = 0;
    // Each call scans the whole bone array, as GetChild does, so looping over children by number
    // costs one full scan per child.
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
        if (m_pBoneSkel->GetBone(int(i))->m_pParent == this)
            ++n;
    return n;
    GUARD_END;
}

cBoneStatic* cBoneStatic::GetChild(int n) const
{
    GUARD_BEGIN("cBoneStatic::GetChild");
    if (!m_pBoneSkel || n < 0)
        return nullptr;
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        // The && lets n count down only on real children. With children at array places 3 and 5
        // and n = 1, place 3 lowers n to 0 and place 5 is returned.
        if (bone->m_pParent == this && n-- == 0)
            return bone;
    }
    return nullptr;
    GUARD_END;
}

cBoneStatic* cBoneStatic::FindBone(const char* name) const
{
    GUARD_BEGIN("cBoneStatic::FindBone");
    if (!name || !*name)
        return nullptr;
    if (SameName(m_szName, name))
        return const_cast<cBoneStatic*>(this);
    if (!m_pBoneSkel)
        return nullptr;
    // A child's whole subtree is searched before its next sibling, which decides the result when a
    // name occurs twice. Without a skeleton only this bone itself is compared.
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        if (bone->m_pParent != this)
            continue;
        if (cBoneStatic* found = bone->FindBone(name))
            return found;
    }
    return nullptr;
    GUARD_END;
}

// Follows parent links alone, so it also works for bones that have no skeleton.
cBoneStatic* cBoneStatic::FindReversed(const char* name) const
{
    GUARD_BEGIN("cBoneStatic::FindReversed");
    if (!name || !*name)
        return nullptr;
    for (const cBoneStatic* bone = this; bone; bone = bone->m_pParent)
        if (SameName(bone->m_szName, name))
            return const_cast<cBoneStatic*>(bone);
    return nullptr;
    GUARD_END;
}

// ---- name ----------------------------------------------------------------------------------------------

void cBoneStatic::SetName(const char* name)
{
    GUARD_BEGIN("cBoneStatic::SetName");
    // The old string is released or let go before the new one is copied, so name must not point to
    // a string this bone owns.
    if (IsFlagSet(BONE_FLAG_SHARED_NAME))
    {
        m_szName = nullptr;   // the source's string stays with the source
        ResetFlag(BONE_FLAG_SHARED_NAME);
    }
    else
        quietsfree(m_szName);
    if (name && *name)
        m_szName = sstrdup(name);
    // Unnamed bones skip the uniqueness check, so a skeleton can hold several of them.
    if (!m_pBoneSkel || !m_szName)
        return;
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        const cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        if (bone != this && SameName(bone->m_szName, m_szName))
            ENGINE_ERROR(CH_MESHMAN, "A bone with this very name '%s' already exists!\n", m_szName);
    }
    GUARD_END;
}

// ---- clone ---------------------------------------------------------------------------------------------

cBoneStatic* cBoneStatic::Clone(cBoneSkeleton* skeleton, int copyName)
{
    GUARD_BEGIN("cBoneStatic::Clone");
    cBoneStatic* clone = CreateInstance<cBoneStatic>(this);
    if (!clone)
        return nullptr;
    // The shared bit comes along when this bone borrows its own name. SetName below then clears it
    // before storing the clone's copy.
    clone->m_wFlags = m_wFlags;
    clone->m_mTM = m_mTM;
    clone->m_vPosRel = m_vPosRel;
    clone->m_mRotRel = m_mRotRel;
    clone->m_vScaleRel = m_vScaleRel;
    clone->m_InitBound = m_InitBound;
    // The offspring mask holds array indices, so it fits the clone only if the new skeleton places
    // its bones at the same indices. The parent stays null until the caller links it.
    clone->m_nIndexInModel = m_nIndexInModel;
    clone->m_nPartIndex = m_nPartIndex;
    clone->m_Offspring = m_Offspring;
    clone->m_pBoneSkel = skeleton;
    if (copyName)
    {
        // SetName can throw when the skeleton already has this name. The clone is not yet known to
        // anyone else, so it is destroyed here before the error goes on.
        try
        {
            clone->SetName(m_szName);
        }
        catch (...)
        {
            clone->Destroy();
            throw;
        }
    }
    else
    {
        // If this bone borrows its name too, the string's real owner must also outlive the clone.
        clone->m_szName = m_szName;
        clone->SetFlag(BONE_FLAG_SHARED_NAME);
    }
    return clone;
    GUARD_END;
}

// ---- bounds --------------------------------------------------------------------------------------------

void cBoneStatic::SetInitBound(const tVect3 (&corners)[8])
{
    GUARD_BEGIN("cBoneStatic::SetInitBound");
    OOBB2AABB(corners, m_InitBound);
    GUARD_END;
}

void cBoneStatic::GetInitBound(tVect3 (&corners)[8]) const
{
    GUARD_BEGIN("cBoneStatic::GetInitBound");
    AABB2OOBB(m_InitBound, corners);
    GUARD_END;
}

void cBoneStatic::GetBound(tVect3 (&corners)[8])
{
    GUARD_BEGIN("cBoneStatic::GetBound");
    AABB2OOBB(m_InitBound, corners, GetTM());
    GUARD_END;
}

void cBoneStatic::GetBound(tAABB& box)
{
    GUARD_BEGIN("cBoneStatic::GetBound");
    const m4x4& M = GetTM();
    for (int i = 0; i < 3; ++i)
    {
        // Each world axis starts at the translation and adds the smallest and largest contribution
        // of each local axis, so no corners need to be transformed.
        float lo = M[3][i], hi = M[3][i];
        for (int k = 0; k < 3; ++k)
        {
            const float m = M[k][i];
            if (m >= 0.0f)
            {
                lo += m_InitBound.min[k] * m;
                hi += m_InitBound.max[k] * m;
            }
            else
            {
                // A negative factor swaps the ends: with min -1, max 3 and m = -2, lo gains -6 and
                // hi gains 2.
                lo += m_InitBound.max[k] * m;
                hi += m_InitBound.min[k] * m;
            }
        }
        box.min[i] = lo;
        box.max[i] = hi;
    }
    GUARD_END;
}

void cBoneStatic::GetExactBound(tAABB& box)
{
    GUARD_BEGIN("cBoneStatic::GetExactBound");
    // Without a skeleton or a counted bone the box stays empty, with min above max, so callers
    // must be ready for that.
    box.Init();
    if (!m_pBoneSkel)
        return;
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        if (bone->m_pParent == this)
            bone->RecGetBoundExact(box);
    }
    GUARD_END;
}

void cBoneStatic::RecGetBoundExact(tAABB& box)
{
    GUARD_BEGIN("cBoneStatic::RecGetBoundExact");
    // An invisible bone leaves out only its own box; its children are still visited below.
    if (IsFlagSet(BONE_FLAG_VISIBLE))
    {
        tAABB own;
        GetBound(own);
        int wide = 0;
        for (int k = 0; k < 3; ++k)
            if (own.max[k] - own.min[k] >= 0.0001f)
                ++wide;
        // A flat panel of extents (2, 3, 0) counts, but a line (2, 0, 0) or a point does not. The
        // constructor's all-zero bound is a point, so bones without a bound set do not stretch the
        // box to their origin.
        if (wide >= 2)
            box.Add(own);
    }
    if (!m_pBoneSkel)
        return;
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        if (bone->m_pParent == this)
            bone->RecGetBoundExact(box);
    }
    GUARD_END;
}

// Starts from the root's world rotation with a quarter turn added and walks back down, combining
// in the relative rotation of bones whose names begin with "Ctrl". Other bones pass their parent's
// result on unchanged.
m3x3 cBoneStatic::GetCompensRot()
{
    GUARD_BEGIN("cBoneStatic::GetCompensRot");
    if (!m_pParent)
    {
        const m3x3 G = GetRot();
        m3x3 r = G;
        // G stays untouched because its row 0 is still needed after r's row 0 is overwritten. An
        // identity G gives rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), the same as 90 degrees about z
        // in BoneAnglesToRot.
        r.SetRow(0, G.Row(1));
        r.SetRow(1, -G.Row(0));
        return r;
    }
    const m3x3 parent = m_pParent->GetCompensRot();
    if (m_szName && CrtStrncmp(m_szName, "Ctrl", 4) == 0)
    {
        m3x3 r;
        Mul3x31(GetRotRel(), parent, r);
        return r;
    }
    return parent;
    GUARD_END;
}
