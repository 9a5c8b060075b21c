// The modifier base: the class table of call masks and the lookups of
// bones and meshes through the effect's owner.
#include "fx/mod_base.h"

#include "core/guard.h"
#include "fx/fx_base.h"
#include "model/bone_fx.h"
#include "model/bone_skeleton.h"
#include "model/model_mesh.h"

// Maps modifier class identifiers to the kinds of call they take part in, gives modifiers
// do-nothing defaults, and resolves names listed on the effect's owner to bones and meshes. A
// lookup goes from the modifier through m_pFX to the owner bone, takes the name at an index, and
// searches a skeleton: the root's for coliders and magnets, the owner's own for generator meshes.
// A missing link on that path gives null, so callers must test the result.
uint32_t ModCallMaskOf(uint32_t classID)
{
    switch (classID)
    {
    case CLASSID_CMODTRAIL:
        // cModTrail's constructor passes these same three flags, so a change belongs in both
        // places.
        return MODCALL_DRAW | MODCALL_UPDATE | MODCALL_INIT;
    case CLASSID_CMODSPARK:
        return MODCALL_DRAW;
    case CLASSID_CMODMAGNET:
    case CLASSID_CMODPERTURBATOR:
    case CLASSID_CMODMAGNETS:
        return MODCALL_FORCE;
    case CLASSID_CMODCOLIDER:
        return MODCALL_COLISION;
    case CLASSID_CMODGENERATOR:
    case CLASSID_CMODLODDEBIT:
    case CLASSID_CMODSPEEDER:
        return MODCALL_GENERATOR;
    case CLASSID_CMODINPUT:
        return MODCALL_UPDATE;
    default:
        // A class without a case, such as CLASSID_CMODBASE, gets an empty mask.
        return 0;
    }
}

cModBase::cModBase() : cModBase(CLASSID_CMODBASE, 0)
{
}

cModBase::cModBase(uint32_t classID, uint32_t callMask)
    : m_nClassID(classID), m_nCallMask(callMask), m_pFX(nullptr), m_nIndex(0), m_fExchange(), m_pAccel(nullptr),
      m_nExchange2()
{
}

cModBase::~cModBase()
{
}

int cModBase::Init()
{
    return 0;
}

void cModBase::Destroy()
{
}

int cModBase::Update(float)
{
    return 0;
}

int cModBase::Draw()
{
    return 0;
}

int cModBase::Do()
{
    return 0;
}

cBoneFx* cModBase::GetBone() const
{
    return m_pFX ? m_pFX->m_pOwner : nullptr;
}

// The bone of that exact name in the skeleton of the owner's root.
static cBoneStatic* BoneOfRoot(const cBoneFx* bone, const char* name)
{
    if (!bone || !name)
        return nullptr;
    cBoneStatic* root = bone->GetRoot();
    cBoneSkeleton* skeleton = root ? root->GetBoneSkel() : nullptr;
    return skeleton ? skeleton->GetBone(name) : nullptr;
}

cBoneStatic* cModBase::GetColiderBone(int i) const
{
    GUARD_BEGIN("cModBase::GetColiderBone");
    const cBoneFx* bone = GetBone();
    // The range is tested on the int, before the narrowing below, which would turn -1 into 65535.
    if (!bone || i < 0 || i >= bone->GetColiderCount())
        return nullptr;
    return BoneOfRoot(bone, bone->GetColider(static_cast<unsigned short>(i)));
    GUARD_END;
}

cBoneStatic* cModBase::GetMagneticBone(int i) const
{
    GUARD_BEGIN("cModBase::GetMagneticBone");
    const cBoneFx* bone = GetBone();
    if (!bone || i < 0 || i >= bone->GetMagneticCount())
        return nullptr;
    return BoneOfRoot(bone, bone->GetMagnetic(static_cast<unsigned short>(i)));
    GUARD_END;
}

cMesh* cModBase::GetGeneratorMesh(int i) const
{
    GUARD_BEGIN("cModBase::GetGeneratorMesh");
    const cBoneFx* bone = GetBone();
    if (!bone || i < 0 || i >= bone->GetGeneratorCount())
        return nullptr;
    const char* name = bone->GetGenerator(static_cast<unsigned short>(i));
    cBoneSkeleton* skeleton = bone->GetBoneSkel();
    if (!name || !skeleton)
        return nullptr;
    // The cast gives null for a missing model or one of another kind.
    cModelMesh* model = dynamic_cast<cModelMesh*>(skeleton->GetModel());
    return model ? model->GetMesh(name, 0) : nullptr;
    GUARD_END;
}
