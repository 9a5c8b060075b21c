// Effect bones: name lists, record, clones that own a running effect, the
// visibility switch, drawing and bounds.
#include "model/bone_fx.h"

#include <cmath>

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "fx/fx_base.h"
#include "fx/fx_constants.h"
#include "fx/fx_manager.h"
#include "math/box.h"
#include "model/bone_skeleton.h"
#include "model/model_file.h"
#include "model/model_manager.h"
#include "model/model_util.h"
#include "render/render.h"

// Ties a named effect to a bone. Names come in through Load or SetParam on a source bone, and
// Clone passes them on and starts the effect. From then on Update places the effect at the bone,
// switches it with the bone's visibility and advances it, and Draw renders it. A clone may borrow
// its name strings, and m_bSharesNames decides whether they are freed or just forgotten, so code
// that edits names calls OwnNames first. With the deferred flag set, Update only stores the time
// and Draw does the work.
cModelReplicator cBoneFx::m_replModel("BoneFx", cBoneFx::CreateModel, &cBone::m_replModel);

namespace {

enum : uint16_t
{
    BONEFX_LOAD_NO_EFFECTS = 0x0002,   // model manager load option: clones create no effect
};

const char* BoneFxText(const char* s)
{
    // Names may be null, and a null pointer must not reach a %s in a log line.
    return s ? s : "";
}

}   // namespace

void* cBoneFx::CreateModel()
{
    return ModelCreate<cBoneFx>();
}

cBoneFx::~cBoneFx()
{
    GUARD_BEGIN("cBoneFx::~cBoneFx");
    // The effect goes first, then its load reference, and the names last, because UnloadFX still
    // needs m_szFxName, which Clear gives up.
    if (m_pFx)
        cFXManager::DestroyFX(m_pFx);
    // Only a bone that took a load reference drops one: the definition's
    // bone, destroyed before its instances' clones, must not take theirs.
    if (m_bFxLoaded && fxManager && m_szFxName)
        fxManager->UnloadFX(m_szFxName);
    m_bFxLoaded = 0;
    Clear();
    GUARD_END;
}

void cBoneFx::Destroy()
{
    GUARD_BEGIN("cBoneFx::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneFx::GetReplicator() const
{
    return m_replModel;
}

int cBoneFx::Add(char** list, unsigned short& count, const char* name)
{
    GUARD_BEGIN("cBoneFx::Add");
    if (count >= BONEFX_MAX_NAMES)
        return 0;
    // One flag covers all the names, so borrowed and owned strings must not mix in a list.
    // OwnNames rewrites the arrays in place, so the list pointer passed in stays right. A null
    // name still takes a slot.
    OwnNames();
    list[count++] = name ? sstrdup(name) : nullptr;
    return 1;
    GUARD_END;
}

void cBoneFx::OwnNames()
{
    GUARD_BEGIN("cBoneFx::OwnNames");
    if (!m_bSharesNames)
        return;
    // From here on Clear frees the strings, so each borrowed pointer below has to be swapped for a
    // copy. All slots are visited rather than the counts, as unused ones are null.
    m_bSharesNames = 0;
    if (m_szFxName)
        m_szFxName = sstrdup(m_szFxName);
    for (int i = 0; i < BONEFX_MAX_NAMES; ++i)
    {
        if (m_pGenerators[i])
            m_pGenerators[i] = sstrdup(m_pGenerators[i]);
        if (m_pColiders[i])
            m_pColiders[i] = sstrdup(m_pColiders[i]);
        if (m_pMagnetics[i])
            m_pMagnetics[i] = sstrdup(m_pMagnetics[i]);
    }
    GUARD_END;
}

void cBoneFx::Clear()
{
    GUARD_BEGIN("cBoneFx::Clear");
    if (m_bSharesNames)
    {
        // Borrowed strings belong to another bone, so the pointers are dropped without freeing.
        m_szFxName = nullptr;
        for (int i = 0; i < BONEFX_MAX_NAMES; ++i)
            m_pGenerators[i] = m_pColiders[i] = m_pMagnetics[i] = nullptr;
    }
    else
    {
        quietsfree(m_szFxName);
        for (int i = 0; i < BONEFX_MAX_NAMES; ++i)
        {
            quietsfree(m_pGenerators[i]);
            quietsfree(m_pColiders[i]);
            quietsfree(m_pMagnetics[i]);
        }
    }
    // The emptied bone counts as an owner again, so names stored next will be freed by the next
    // Clear.
    m_bSharesNames = 0;
    m_nGenerators = m_nColiders = m_nMagnetics = 0;
    GUARD_END;
}

// ---- record ------------------------------------------------------------------------------------

void cBoneFx::LoadList(cModelFileLoad* file, char** list, unsigned short& count, const char* what)
{
    GUARD_BEGIN("cBoneFx::LoadList");
    uint8_t n = 0;
    if (file->IsCutShort() || !file->ReadU8(n))
        return;
    // A name takes at least one byte in the file, so a count of 5 with 3 bytes left cannot be
    // right. A refused count leaves the list empty, and no names are read for it.
    if (n > BONEFX_MAX_NAMES || n > file->BytesLeft())
    {
        ENGINE_ERROR(CH_MESHMAN, "BoneFx %s: %d %s names in file %s (at most %d)\n", BoneFxText(m_szName), int(n),
                     what, file->GetPath(), int(BONEFX_MAX_NAMES));
        return;
    }
    for (uint8_t i = 0; i < n; ++i)
    {
        char* name = nullptr;
        file->ReadString(name);
        // The name is stored before the cut-short test, so even a partly read one is in the list
        // and gets released by Clear.
        list[count++] = name;
        if (file->IsCutShort())
            return;
    }
    GUARD_END;
}

void cBoneFx::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cBoneFx::Load");
    cBone::Load(file);
    // Drops the names of an earlier load, since LoadList appends at the current count. The three
    // lists then follow in the order in which Save writes them.
    Clear();
    file->ReadString(m_szFxName);
    LoadList(file, m_pGenerators, m_nGenerators, "generator");
    LoadList(file, m_pColiders, m_nColiders, "colider");
    LoadList(file, m_pMagnetics, m_nMagnetics, "magnetic");
    GUARD_END;
}

void cBoneFx::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cBoneFx::Save");
    cBone::Save(file);
    file->WriteString(m_szFxName);
    const unsigned short counts[3] = {m_nGenerators, m_nColiders, m_nMagnetics};
    char* const* lists[3] = {m_pGenerators, m_pColiders, m_pMagnetics};
    for (int l = 0; l < 3; ++l)
    {
        // One byte, the width LoadList reads; both ways of adding names stop at BONEFX_MAX_NAMES.
        file->WriteU8(uint8_t(counts[l]));
        for (unsigned short i = 0; i < counts[l]; ++i)
            file->WriteString(lists[l][i]);
    }
    GUARD_END;
}

unsigned int cBoneFx::GetRequestMask() const
{
    return 7;
}

void cBoneFx::PostLoad()
{
}

void cBoneFx::SetParam(const char* name, const char* value)
{
    GUARD_BEGIN("cBoneFx::SetParam");
    char** list = nullptr;
    unsigned short* count = nullptr;
    if (name && CrtStrcmp(name, "fxname") == 0)
    {
        // Must come before the release below, which would otherwise free a string borrowed from
        // another bone. A null or empty value stores no new name.
        OwnNames();
        quietsfree(m_szFxName);
        if (value && *value)
            m_szFxName = sstrdup(value);
        return;
    }
    if (name && CrtStrcmp(name, "fxgenerator") == 0)
        list = m_pGenerators, count = &m_nGenerators;
    else if (name && CrtStrcmp(name, "fxcolider") == 0)
        list = m_pColiders, count = &m_nColiders;
    else if (name && CrtStrcmp(name, "fxmagnetic") == 0)
        list = m_pMagnetics, count = &m_nMagnetics;
    // An unknown or null parameter name falls through to the base class.
    if (!list)
    {
        cBone::SetParam(name, value);
        return;
    }
    // The list parameters append, so giving one twice adds two names. A full list drops the value
    // and leaves only a log line.
    if (!Add(list, *count, value))
        cDebugSystem::SendToLog(CH_MESHMAN, "BoneFx %s: parameter %s ignored, the list holds %d names\n",
                                BoneFxText(m_szName), name, int(BONEFX_MAX_NAMES));
    GUARD_END;
}

// ---- clones ------------------------------------------------------------------------------------

cBoneStatic* cBoneFx::Clone(cBoneSkeleton* skeleton, int deep)
{
    GUARD_BEGIN("cBoneFx::Clone");
    cBoneStatic* made = cBone::Clone(skeleton, deep);
    if (!made)
        return nullptr;
    cBoneFx* clone = static_cast<cBoneFx*>(made);
    try
    {
        // Starts the clone from an empty state before the pointers are lent to it.
        clone->Clear();
        clone->m_szFxName = m_szFxName;
        for (int i = 0; i < BONEFX_MAX_NAMES; ++i)
        {
            clone->m_pGenerators[i] = m_pGenerators[i];
            clone->m_pColiders[i] = m_pColiders[i];
            clone->m_pMagnetics[i] = m_pMagnetics[i];
        }
        clone->m_nGenerators = m_nGenerators;
        clone->m_nColiders = m_nColiders;
        clone->m_nMagnetics = m_nMagnetics;
        // Has to be set before OwnNames, which does nothing for a bone that owns its names. With
        // deep the borrowed pointers become copies at once; without it they stay borrowed.
        clone->m_bSharesNames = 1;
        if (deep)
            clone->OwnNames();

        // No name: nothing to ask the effect manager for.
        if (!m_szFxName || !*m_szFxName || !fxManager)
            return clone;
        if (modelManager && modelManager->TestLoadOptions(BONEFX_LOAD_NO_EFFECTS))
            return clone;
        if (!fxManager->LoadFX(m_szFxName))
            return clone;
        // Set before CreateFX so that the destructor gives the load reference back even if
        // creation throws. It also stays set when CreateFX returns null.
        clone->m_bFxLoaded = 1;
        clone->m_pFx = fxManager->CreateFX(m_szFxName);
        if (clone->m_pFx)
        {
            clone->m_pFx->m_pOwner = clone;
            // The start position and angles are those of the source bone; the clone's own take
            // over at its first full Update. They are filled in before Init runs.
            clone->m_pFx->m_vPos = GetPos();
            clone->m_pFx->m_vRot = GetRotAngles();
            clone->m_pFx->Init();
        }
    }
    catch (...)
    {
        // The caller never gets the half-built clone, so it is destroyed here, which also releases
        // an effect and a load reference taken so far.
        clone->Destroy();
        throw;
    }
    return clone;
    GUARD_END;
}

// ---- every frame -------------------------------------------------------------------------------

void cBoneFx::PlaceFx()
{
    // Needs a non-null m_pFx, which Update tests before calling.
    m_pFx->m_vPos = GetPos();
    m_pFx->m_vRot = GetRotAngles();
}

void cBoneFx::Update(float dt)
{
    GUARD_BEGIN("cBoneFx::Update");
    if (IsFlagSet(BONE_FLAG_FX_DEFERRED))
    {
        // Only the latest step is kept: updates of 0.02 and 0.03 before a draw leave 0.03.
        m_fDeferredTime = dt;
        return;
    }
    if (!m_pFx)
        return;
    // The status is saved around the reset command and put back, so a playing effect still counts
    // as playing in the test below.
    if (m_nResetPending == -1)
    {
        m_nResetPending = 0;
        const int status = m_pFx->m_nStatus;
        m_pFx->SendCmd(FXCMD_RESET);
        m_pFx->m_nStatus = status;
    }
    const int running = m_pFx->m_nStatus == FXSTATUS_PLAYING;
    if (m_pAnimControl)
    {
        // UpdateAnimation returns early on a bone already sampled, so the mark is set again to
        // have the visibility channel evaluated in this update.
        if (m_pBoneSkel)
            m_pBoneSkel->InvalidateAnim(m_nIndexInModel);
        UpdateAnimation();
        const int visible = IsFlagSet(BONE_FLAG_VISIBLE);
        // Commands go out only on a change: playing but hidden sends stop, visible but not playing
        // sends play. When both agree, only the emitting flag is refreshed. Without an animation
        // control the visibility flag is not consulted here.
        if (running && !visible)
        {
            m_pFx->SendCmd(FXCMD_STOP);
            ResetFlag(BONE_FLAG_FX_EMITTING);
        }
        else if (visible)
        {
            if (!running)
                m_pFx->SendCmd(FXCMD_PLAY);
            SetFlag(BONE_FLAG_FX_EMITTING);
        }
        else
            ResetFlag(BONE_FLAG_FX_EMITTING);
    }
    // Follows the sampling so that the effect moves with this update's pose, and precedes the
    // effect's own step.
    PlaceFx();
    m_pFx->Update(dt);
    GUARD_END;
}

void cBoneFx::DrawColiders()
{
    GUARD_BEGIN("cBoneFx::DrawColiders");
    if (!render)
        return;
    const cBoneStatic* root = GetRoot();
    for (unsigned short i = 0; i < m_nColiders; ++i)
    {
        cBoneStatic* bone = root->FindBone(m_pColiders[i]);
        if (!bone)
            continue;
        // Called for its side effect: the collider bone is brought up to date before its position,
        // scale and angles are read.
        bone->GetTM();
        const tVect3 p = bone->GetPos();
        const tVect3 s = bone->GetScale();
        // Degrees to radians: 90 becomes about 1.5708.
        const tVect3 a = bone->GetRotAngles() * 0.01745329f;
        const float sx = std::sin(a.x), cx = std::cos(a.x);
        const float sy = std::sin(a.y), cy = std::cos(a.y);
        const float sz = std::sin(a.z), cz = std::cos(a.z);
        m3x3 m;
        // Turns about z, then x, then y, for row vectors. With only z at 90 degrees the first row
        // is (0, 1, 0), so x turns to y.
        m.m[0][0] = cz * cy + sz * sy * sx, m.m[0][1] = sz * cx, m.m[0][2] = sx * sz * cy - cz * sy;
        m.m[1][0] = sx * cz * sy - sz * cy, m.m[1][1] = cz * cx, m.m[1][2] = sz * sy + sx * cz * cy;
        m.m[2][0] = sy * cx, m.m[2][1] = -sx, m.m[2][2] = cy * cx;
        _tBox box;
        // The scale is the full size and the box takes half sizes: a scale of (2, 4, 6) passes 1,
        // 2 and 3.
        MakeBox(s.x * 0.5f, s.y * 0.5f, s.z * 0.5f, box);
        box.centre = p;
        TransformBox(box, m);
        TransformBox(box);
        render->DrawBox(box, 0x808080ffu);
    }
    GUARD_END;
}

void cBoneFx::Draw()
{
    GUARD_BEGIN("cBoneFx::Draw");
    if (IsFlagSet(BONE_FLAG_FX_DEFERRED))
    {
        // With the flag still set, Update would only store the time again. It is put back on the
        // normal path and on an exception alike, so the bone stays deferred.
        ResetFlag(BONE_FLAG_FX_DEFERRED);
        try
        {
            Update(m_fDeferredTime);
        }
        catch (...)
        {
            SetFlag(BONE_FLAG_FX_DEFERRED);
            throw;
        }
        SetFlag(BONE_FLAG_FX_DEFERRED);
    }
    if (cFXManager::debugdraw)
        DrawColiders();
    if (m_pFx)
        m_pFx->Draw();
    GUARD_END;
}

// ---- bounds ------------------------------------------------------------------------------------

void cBoneFx::GetBound(tAABB& box)
{
    GUARD_BEGIN("cBoneFx::GetBound");
    if (m_pFx)
    {
        box = m_pFx->m_Bound;
        const tVect3 e = box.max - box.min;
        // Counts the axes along which the effect's bound has real extent. A flat (1, 0, 1) counts
        // 2 and is accepted; a line (0, 5, 0) counts 1, and an inverted box with negative extents
        // counts 0. Those fall back to a tiny box at the bone, as does a bone without an effect.
        const int wide = (e.x >= 0.0001f) + (e.y >= 0.0001f) + (e.z >= 0.0001f);
        if (wide >= 2)
            return;
    }
    const tVect3 p = GetPos();
    box = tAABB(p, 0.01f);
    GUARD_END;
}

void cBoneFx::GetBound(tVect3 (&corners)[8])
{
    GUARD_BEGIN("cBoneFx::GetBound");
    tAABB box;
    // Goes through the other overload, so the corners follow the same fallback.
    GetBound(box);
    AABB2OOBB(box, corners);
    GUARD_END;
}
