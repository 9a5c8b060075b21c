// cAnimControl: the base animation control.
#include "model/anim_control.h"

#include "core/guard.h"
#include "core/strings.h"
#include "model/model_anim.h"
#include "model/model_file.h"
#include "model/model_util.h"

// Gives derived controls their defaults, their type id on saving and a common way to refuse a bad
// record. Save asks the virtual GetReplicator for the type, so a derived Save calls it first and
// then appends its own data. While loading, ResolveChannel passes a range outside the pool to
// RefuseChannel, which words the reason and hands it to RefuseRecord, which logs it and ends in
// ModelErrorExit.
cModelReplicator cAnimControl::m_replModel("AnimControl", cAnimControl::CreateModel, nullptr);

void* cAnimControl::CreateModel()
{
    return ModelCreate<cAnimControl>();
}

cAnimControl::cAnimControl() : m_pParent(nullptr), m_szFileName(nullptr) {}

cAnimControl::~cAnimControl()
{
    GUARD_BEGIN("cAnimControl::~cAnimControl");
    quietsfree(m_szFileName);
    GUARD_END;
}

void cAnimControl::Destroy()
{
    GUARD_BEGIN("cAnimControl::Destroy");
    // The object is gone after this, so nothing below may touch a member.
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cAnimControl::GetReplicator() const
{
    return m_replModel;
}

void cAnimControl::Load(cModelFileLoad*) {}

void cAnimControl::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cAnimControl::Save");
    GetReplicator().WriteType(file);
    GUARD_END;
}

void cAnimControl::Transform(float, tVect3&, tQuat&, tVect3&, cBone*) {}

void cAnimControl::TransformVis(float, cBone*) {}

void cAnimControl::SetFileName(const char* name)
{
    GUARD_BEGIN("cAnimControl::SetFileName");
    quietsfree(m_szFileName);
    if (name && *name)
        m_szFileName = sstrdup(name);
    GUARD_END;
}

void cAnimControl::SetScale(const tVect3&) {}

void cAnimControl::RefuseRecord(const char* reason) const
{
    GUARD_BEGIN("cAnimControl::RefuseRecord");
    // A missing parent or name becomes an empty string, because %s must not be given a null
    // pointer.
    const char* name = m_pParent && m_pParent->GetName() ? m_pParent->GetName() : "";
    cDebugSystem::SendToLog(CH_MESHMAN, "Animation \"%s\": %s\n", name, reason);
    ModelErrorExit();
    GUARD_END;
}

void cAnimControl::RefuseChannel(const char* channel, uint32_t offset, uint64_t count, uint32_t used) const
{
    GUARD_BEGIN("cAnimControl::RefuseChannel");
    RefuseRecord(sprint("%s keys at %u (%llu elements) lie outside the data pool of %u elements", channel,
                        unsigned(offset), static_cast<unsigned long long>(count), unsigned(used)));
    GUARD_END;
}
