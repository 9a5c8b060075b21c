// Dyna skeletons: the base and the particle ragdoll (dyna_skeleton.h).
#include "model/dyna_skeleton.h"

#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "math/constants.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/dyna_control.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/model_part.h"
#include "model/model_typed_record.h"
#include "model/model_util.h"
#include "physics/collision_complex.h"
#include "physics/collision_manager.h"
#include "physics/particle_link.h"
#include "physics/particle_manager.h"
#include "physics/phys_bridge.h"
#include "physics/phys_complex.h"
#include "world/bsp_tree.h"

// Stores ragdoll prototypes and builds live copies from them. Load keeps the physics data as a raw
// block beside the controls; Clone makes a new skeleton, points it at the prototype and replays
// the block through GameLoad, which calls the type's Create. The base class handles controls,
// activation and the position map, while cDynaSkeletonComplex adds a compound particle model and
// its collision shapes. Create reads the flags and controls of the prototype, so that link has to
// be set before and stay valid for later loads. PhysActivate and PhysDeactivate bracket the time
// physics drives the bones.
cModelReplicator cDynaSkeleton::m_replModel("DynaSkeletonBase", cDynaSkeleton::CreateModel, nullptr);
cModelReplicator cDynaSkeletonComplex::m_replModel("DynaSkeleton", cDynaSkeletonComplex::CreateModel,
                                                   &cDynaSkeleton::m_replModel);

namespace {

// Logs why a dyna skeleton record cannot be read and fails the load.
[[noreturn]] void DynaRefuseRecord(cModelFileLoad* file, const char* reason)
{
    cDebugSystem::SendToLog(CH_MESHMAN, "Dyna skeleton record in model file %s: %s\n", file->GetPath(), reason);
    // Must not return, by throwing or otherwise: the function is declared noreturn and its callers
    // go on as if the record were good.
    ModelErrorExit();
}

}   // namespace

// ---- cDynaSkeleton -----------------------------------------------------------------------------------

void* cDynaSkeleton::CreateModel()
{
    return ModelCreate<cDynaSkeleton>();
}

cDynaSkeleton::cDynaSkeleton()
    : m_pPrototype(nullptr),
      m_pModel(nullptr),
      m_nPhysFlags(0),
      m_physStream(1024),
      m_pPhysBlock(nullptr),
      m_bPhysActivated(0),
      m_pControls(nullptr),
      m_pPosMap(nullptr),
      m_nControls(0),
      m_nPosCount(0),
      m_nPhysBlockSize(0)
{
}

cDynaSkeleton::~cDynaSkeleton()
{
    DestroyControls();
    // The stream works on m_pPhysBlock after Load, so it is closed before the block is freed.
    m_physStream.Close();
    if (m_pPhysBlock)
        sdelete_array(m_pPhysBlock);
    m_pPhysBlock = nullptr;
    if (m_pPosMap)
        sdelete_array(m_pPosMap);
    m_pPosMap = nullptr;
}

void cDynaSkeleton::Destroy()
{
    GUARD_BEGIN("cDynaSkeleton::Destroy");
    sdelete(this);
    GUARD_END;
}

// Leaves an empty list that can be destroyed again without effect, which the derived destructors
// rely on, as the base destructor calls it once more. The position map is not touched; GetPos and
// SetPos check its entries against m_nControls instead.
void cDynaSkeleton::DestroyControls()
{
    for (unsigned i = 0; i < m_nControls; ++i)
        if (m_pControls[i])
            m_pControls[i]->Destroy();
    if (m_pControls)
        sdelete_array(m_pControls);
    m_pControls = nullptr;
    m_nControls = 0;
}

// Reads flags, a block with a 16-bit size, and the controls. The type name is not read here. Each
// size or count is checked before memory is taken for it, and a bad record ends in
// DynaRefuseRecord.
void cDynaSkeleton::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cDynaSkeleton::Load");
    DestroyControls();
    uint32_t flags = 0;
    uint16_t size = 0;
    if (!file->ReadU32(flags) || !file->ReadU16(size))
        DynaRefuseRecord(file, "cut short before the physics block");
    if (size > file->BytesLeft())
        DynaRefuseRecord(file, "physics block runs past the chunk");
    m_nPhysFlags = flags;
    // Close comes before the old block is deleted, because the stream may still be using it.
    m_physStream.Close();
    if (m_pPhysBlock)
        sdelete_array(m_pPhysBlock);
    m_pPhysBlock = nullptr;
    m_nPhysBlockSize = size;
    // An empty block leaves m_pPhysBlock null and the stream closed; Clone uses the size of 0 to
    // tell that nothing is stored.
    if (size)
    {
        m_pPhysBlock = snew_array<unsigned char>(size);
        file->ReadMem(m_pPhysBlock, size);
        m_physStream.SetBuf(m_pPhysBlock, size, -1);
    }
    uint16_t count = 0;
    if (!file->ReadU16(count))
        DynaRefuseRecord(file, "cut short before the control count");
    // The position map packs control * 2 + end into one byte, so its largest value, 255, is end 1
    // of control 127.
    if (count > DYNA_MAX_CONTROLS)
        DynaRefuseRecord(file, "more controls than a position map can name");
    if (count)
    {
        m_pControls = snew_array<cDynaControl*>(count);
        for (unsigned i = 0; i < count; ++i)
            m_pControls[i] = nullptr;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        unsigned short id = 0;
        cDynaControl* control = CreateTypedRecord<cDynaControl>(file, id);
        if (!control)
            DynaRefuseRecord(file, file->IsCutShort() ? "cut short in the controls" : "unknown dyna control type");
        control->SetParent(this);
        m_pControls[i] = control;
        // The control is counted before its own Load, so if that fails the destructor still finds
        // and destroys it. Slots after it are not counted yet.
        m_nControls = static_cast<unsigned short>(i + 1);
        control->Load(file);
        if (file->IsCutShort())
            DynaRefuseRecord(file, "control record cut short");
        // Only link controls have a rotation type. It comes straight from the file, so values past
        // the last known one are refused here.
        if (control->IsKindOf(cDynaControlLink::m_replModel) &&
            static_cast<cDynaControlLink*>(control)->GetRotType() > DYNA_ROT_BS_SW)
            DynaRefuseRecord(file, "unknown rotation type");
    }
    GUARD_END;
}

// Writes physics, then collision, then their connections; cDynaSkeletonRigid::Create reads in the
// same order. The result tells whether the stream is still valid.
int cDynaSkeleton::WritePhysBlock(cByteStream& stream) const
{
    cPhysicsBaseClass* phys = GetPhysModel();
    if (!phys)
    {
        // A prototype read from a file stores its block as it was read.
        if (m_nPhysBlockSize)
            stream.Write(m_pPhysBlock, m_nPhysBlockSize);
        return stream.IsValid();
    }
    phys->Save(&stream);
    if (cCollisionBaseClass* coll = GetCollModel())
        coll->Save(&stream);
    SavePhysCollConnections(&stream);
    return stream.IsValid();
}

void cDynaSkeleton::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cDynaSkeleton::Save");
    // The block is built in memory first, because its size stands before it in the record.
    cByteStream block(8192);
    WritePhysBlock(block);
    // The size field has 16 bits: 65535 bytes still fit, while 65536 would be stored as 0.
    if (block.GetSize() > 0xFFFFu)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Dyna skeleton physics block of %u bytes does not fit its record\n",
                                block.GetSize());
        ModelErrorExit();
    }
    GetReplicator().WriteType(file);
    file->WriteU32(m_nPhysFlags);
    file->WriteU16(static_cast<uint16_t>(block.GetSize()));
    if (block.GetSize())
        file->WriteMem(block.GetBuf(), block.GetSize());
    file->WriteU16(m_nControls);
    for (unsigned i = 0; i < m_nControls; ++i)
        m_pControls[i]->Save(file);
    GUARD_END;
}

int cDynaSkeleton::GameSave(cByteStream& stream)
{
    GUARD_BEGIN("cDynaSkeleton::GameSave");
    return WritePhysBlock(stream);
    GUARD_END;
}

int cDynaSkeleton::GameLoad(cByteStream& stream)
{
    GUARD_BEGIN("cDynaSkeleton::GameLoad");
    // Create is virtual, so the type's own version rebuilds the models. The result is 1 whenever
    // Create returns; failure shows as an exception.
    Create(stream);
    return 1;
    GUARD_END;
}

// The base has no physics model and does not clone controls, so a copy of a plain cDynaSkeleton
// ends up with none.
void cDynaSkeleton::Create(cByteStream&) {}

cDynaControl* cDynaSkeleton::GetControl(const char* name)
{
    GUARD_BEGIN("cDynaSkeleton::GetControl");
    // A null name ends the loop at once and gives null. Unnamed controls are skipped, case
    // matters, and the first match wins.
    for (unsigned i = 0; name && i < m_nControls; ++i)
        if (m_pControls[i]->GetName() && std::strcmp(m_pControls[i]->GetName(), name) == 0)
            return m_pControls[i];
    return nullptr;
    GUARD_END;
}

tVect3 cDynaSkeleton::GetPhysModelPos()
{
    return nullVect;
}

void cDynaSkeleton::SetCollisionCall(void (*fn)(void*, void*), void* data)
{
    GUARD_BEGIN("cDynaSkeleton::SetCollisionCall");
    for (unsigned i = 0; i < m_nControls; ++i)
        m_pControls[i]->SetCollisionCall(fn, data);
    GUARD_END;
}

void cDynaSkeleton::Draw()
{
    GUARD_BEGIN("cDynaSkeleton::Draw");
    for (unsigned i = 0; i < m_nControls; ++i)
        m_pControls[i]->Draw();
    GUARD_END;
}

// Fills m_pControls without freeing what is there, so DestroyControls has to come first, as in
// both Create methods. Without a prototype the list stays empty.
void cDynaSkeleton::CloneControls()
{
    const unsigned count = m_pPrototype ? m_pPrototype->m_nControls : 0;
    if (!count)
        return;
    m_pControls = snew_array<cDynaControl*>(count);
    for (unsigned i = 0; i < count; ++i)
        m_pControls[i] = nullptr;
    for (unsigned i = 0; i < count; ++i)
    {
        cDynaControl* c = m_pPrototype->m_pControls[i]->Clone(this);
        // A control that cannot be cloned is replaced by a plain one, so index i means the same
        // control in copy and prototype and no slot is null.
        m_pControls[i] = c ? c : CreateInstance<cDynaControl>(cDynaControl::m_replModel);
        m_pControls[i]->SetParent(this);
        m_nControls = static_cast<unsigned short>(i + 1);
    }
}

// The caller owns the result. Its controls may share strings with this prototype, and a later
// GameLoad reads the prototype again, so the prototype must outlive its copies.
cDynaSkeleton* cDynaSkeleton::Clone(cModel* model)
{
    GUARD_BEGIN("cDynaSkeleton::Clone");
    cDynaSkeleton* s = CreateInstance<cDynaSkeleton>(this);
    if (!s)
        return nullptr;
    // Set before GameLoad, because Create takes the physics flags and the controls from the
    // prototype.
    s->m_pPrototype = this;
    s->m_pModel = model;
    s->m_nPhysFlags = m_nPhysFlags;
    // A prototype a tool built in memory has its physics model but no
    // stored block yet: the block is written from the model.
    cByteStream built(8192);
    cByteStream* from = &m_physStream;
    if (!m_nPhysBlockSize && GetPhysModel())
    {
        WritePhysBlock(built);
        built.Seek(0);
        from = &built;
    }
    // All copies read the same stored stream, so each one rewinds it; otherwise the second would
    // start where the first stopped.
    from->Seek(0);
    try
    {
        s->GameLoad(*from);
    }
    catch (...)
    {
        // The half-built copy has no other owner yet, so it is destroyed before the exception goes
        // on.
        s->Destroy();
        throw;
    }
    return s;
    GUARD_END;
}

cDynaControl* cDynaSkeleton::CreateControl(const char* typeName)
{
    GUARD_BEGIN("cDynaSkeleton::CreateControl");
    if (m_nControls >= DYNA_MAX_CONTROLS)
        return nullptr;
    const cModelReplicator* type = cModelReplicator::Find(typeName);
    // Find also knows types that are not controls, such as the skeletons registered above, so the
    // kind is checked before an instance is made.
    if (!type || !type->IsKindOf(cDynaControl::m_replModel))
        return nullptr;
    cDynaControl* c = CreateInstance<cDynaControl>(type);
    if (!c)
        return nullptr;
    // The array grows by one and the pointers are copied, so controls handed out earlier stay
    // where they are. The skeleton owns the new control. The position map is not extended.
    cDynaControl** grown = snew_array<cDynaControl*>(m_nControls + 1u);
    for (unsigned i = 0; i < m_nControls; ++i)
        grown[i] = m_pControls[i];
    if (m_pControls)
        sdelete_array(m_pControls);
    m_pControls = grown;
    c->SetParent(this);
    m_pControls[m_nControls++] = c;
    return c;
    GUARD_END;
}

void cDynaSkeleton::PhysActivate(int)
{
    GUARD_BEGIN("cDynaSkeleton::PhysActivate");
    if (m_bPhysActivated)
        return;
    // Set before the work starts, so a nested call returns at once.
    m_bPhysActivated = 1;
    if (m_pModel)
        for (int i = 0; i < m_pModel->GetPartCount(); ++i)
            if (cModelPart* part = m_pModel->GetPart(i))
                part->StopAnimation(0);
    cBoneSkeleton* skeleton = m_pModel ? m_pModel->GetBoneSkel() : nullptr;
    if (skeleton)
        skeleton->ActivateCompensators(0);
    // Two passes: all controls take the pose in Preactivate before the first one becomes active,
    // so none of them sees a skeleton that is already partly driven by physics.
    for (unsigned i = 0; i < m_nControls; ++i)
        m_pControls[i]->Preactivate();
    for (unsigned i = 0; i < m_nControls; ++i)
        m_pControls[i]->Activate();
    if (skeleton)
        if (cBoneStatic* pelvis = skeleton->GetBone("CtrlPelvis"))
            pelvis->SetRotRel(i3x3);
    GUARD_END;
}

void cDynaSkeleton::PhysDeactivate(int)
{
    GUARD_BEGIN("cDynaSkeleton::PhysDeactivate");
    // Cleared before CheckPhysics, so that the owner finds the skeleton already marked inactive.
    // Unlike PhysActivate, this does not test the flag and runs on each call.
    m_bPhysActivated = 0;
    if (cBoneSkeleton* skeleton = m_pModel ? m_pModel->GetBoneSkel() : nullptr)
        skeleton->ActivateCompensators(1);
    if (m_pModel && m_pModel->GetOwner())
        m_pModel->GetOwner()->CheckPhysics();
    for (unsigned i = 0; i < m_nControls; ++i)
        m_pControls[i]->Deactivate();
    GUARD_END;
}

tVect3 cDynaSkeleton::GetPos(int i)
{
    GUARD_BEGIN("cDynaSkeleton::GetPos");
    if (!IsPosIndex(i) || !m_pPosMap)
        return nullVect;
    // An entry names a control and one of its ends: 7 means control 3, end 1. The control is
    // checked again because the list may have been emptied since the map was made.
    const unsigned e = m_pPosMap[i];
    return e / 2 < m_nControls ? m_pControls[e / 2]->GetPos(int(e % 2)) : nullVect;
    GUARD_END;
}

void cDynaSkeleton::SetPos(int i, const tVect3& p)
{
    GUARD_BEGIN("cDynaSkeleton::SetPos");
    if (!IsPosIndex(i) || !m_pPosMap)
        return;
    const unsigned e = m_pPosMap[i];
    if (e / 2 < m_nControls)
        m_pControls[e / 2]->SetPos(int(e % 2), p);
    GUARD_END;
}

// ---- cDynaSkeletonComplex --------------------------------------------------------------------------

void* cDynaSkeletonComplex::CreateModel()
{
    return ModelCreate<cDynaSkeletonComplex>();
}

cDynaSkeletonComplex::cDynaSkeletonComplex() : m_pComplex(nullptr), m_pCollModel(nullptr) {}

cDynaSkeletonComplex::~cDynaSkeletonComplex()
{
    // The controls go while the particle model still exists. The base destructor would do it too
    // late, after ReleaseModels.
    DestroyControls();
    ReleaseModels();
}

void cDynaSkeletonComplex::Destroy()
{
    GUARD_BEGIN("cDynaSkeletonComplex::Destroy");
    sdelete(this);
    GUARD_END;
}

// The particle model can be held by the bridge or by this skeleton alone, and each case is freed
// its own way. Pointers are cleared, so it may be called again.
void cDynaSkeletonComplex::ReleaseModels()
{
    if (m_pComplex)
    {
        // Tested before RemoveModel, as the attachment cannot be asked for afterwards. Keeping the
        // pointer would make ReleaseCollModel delete the shape a second time.
        if (g_pPhysBridge && g_pPhysBridge->GetAttachedModel(m_pComplex) == m_pCollModel && m_pCollModel)
            m_pCollModel = nullptr;   // the bridge deletes the pair
        if (m_pComplex->m_pOwner && g_pPhysBridge)
            g_pPhysBridge->RemoveModel(m_pComplex, 1);
        else
            sdelete(m_pComplex);
        m_pComplex = nullptr;
    }
    ReleaseCollModel();
}

// Handles a collision model not paired with the particle model. One with a parent is removed
// through the bridge, so that no list keeps a pointer to it.
void cDynaSkeletonComplex::ReleaseCollModel()
{
    if (!m_pCollModel)
        return;
    if (m_pCollModel->GetParent() && g_pPhysBridge)
        g_pPhysBridge->RemoveModel(static_cast<cCollModel*>(m_pCollModel), 1);
    else
        sdelete(m_pCollModel);
    m_pCollModel = nullptr;
}

// Beyond the base checks, this builds a throwaway physics model from the flags and block, to learn
// how many links there are. A wrong link index is thus refused at load time and not met later by a
// copy.
void cDynaSkeletonComplex::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cDynaSkeletonComplex::Load");
    cDynaSkeleton::Load(file);
    cPhysBase* model = PhysCreateModel(m_nPhysFlags);
    cPhysComplex* scratch = dynamic_cast<cPhysComplex*>(model);
    if (!scratch)
    {
        if (model)
            sdelete(model);
        DynaRefuseRecord(file, "physics flags make no compound particle model");
    }
    unsigned links = 0;
    try
    {
        m_physStream.Seek(0);
        if (m_nPhysBlockSize)
            scratch->Load(&m_physStream);
        // GetLink returns null past the end, so the first null index is the number of links.
        while (scratch->GetLink(links))
            ++links;
    }
    catch (...)
    {
        sdelete(scratch);
        throw;
    }
    // Deleted before the controls are checked, because DynaRefuseRecord does not return and the
    // scratch model would be lost.
    sdelete(scratch);
    m_physStream.Seek(0);
    for (unsigned i = 0; i < m_nControls; ++i)
        if (m_pControls[i]->IsKindOf(cDynaControlLink::m_replModel) &&
            static_cast<cDynaControlLink*>(m_pControls[i])->GetPhysLinkIndex() >= links)
            DynaRefuseRecord(file, "control names a link past the physics model's links");
    GUARD_END;
}

cPhysicsBaseClass* cDynaSkeletonComplex::GetPhysModel() const
{
    return m_pComplex;
}

cCollisionBaseClass* cDynaSkeletonComplex::GetCollModel() const
{
    return m_pCollModel;
}

// ReleaseModels later deletes what is set here, so a compound particle model passes to the
// skeleton. A model of another type gives null and stays with the caller.
void cDynaSkeletonComplex::SetPhysModel(cPhysicsBaseClass* model)
{
    m_pComplex = dynamic_cast<cPhysComplex*>(model);
}

int cDynaSkeletonComplex::CreatePhysModel(unsigned int flags)
{
    GUARD_BEGIN("cDynaSkeletonComplex::CreatePhysModel");
    // Kept because Save writes the flags, Clone hands them on and Create needs them to make the
    // same kind of model.
    m_nPhysFlags = flags;
    ReleaseModels();
    cPhysBase* model = PhysCreateModel(flags);
    m_pComplex = dynamic_cast<cPhysComplex*>(model);
    if (!m_pComplex && model)
        sdelete(model);
    return m_pComplex ? 1 : 0;
    GUARD_END;
}

tVect3 cDynaSkeletonComplex::GetPhysModelPos()
{
    GUARD_BEGIN("cDynaSkeletonComplex::GetPhysModelPos");
    cPhysBase* root = m_pComplex ? m_pComplex->GetCenterModel() : nullptr;
    return root ? root->GetPosition() : nullVect;
    GUARD_END;
}

void cDynaSkeletonComplex::GetAABB(tAABB& box)
{
    GUARD_BEGIN("cDynaSkeletonComplex::GetAABB");
    // Without a collision model the box is left as the caller passed it, so it needs a sensible
    // value beforehand. Create makes that model only when useServer is set.
    if (m_pCollModel)
        m_pCollModel->GetAABB(box);
    GUARD_END;
}

// Loads the particles, clones the controls, makes one collision shape per particle when useServer
// is set, and then builds the position map. It also runs on a skeleton in use, through GameLoad,
// so everything old is cleared on the way.
void cDynaSkeletonComplex::Create(cByteStream& stream)
{
    GUARD_BEGIN("cDynaSkeletonComplex::Create");
    DestroyControls();
    if (m_pPosMap)
        sdelete_array(m_pPosMap);
    // Map and count are emptied together before anything can fail, so an exception further down
    // leaves no index pointing into freed memory.
    m_pPosMap = nullptr;
    m_nPosCount = 0;
    // An existing model is emptied and reused, so whoever holds a pointer to it, such as the
    // bridge, still points at the same object.
    if (m_pComplex)
        m_pComplex->Clean();
    else
    {
        const unsigned flags = m_pPrototype ? m_pPrototype->GetPhysFlags() : m_nPhysFlags;
        cPhysBase* model = PhysCreateModel(flags);
        m_pComplex = dynamic_cast<cPhysComplex*>(model);
        if (!m_pComplex)
        {
            if (model)
                sdelete(model);
            // Must not return, since m_pComplex is null here and is used right after.
            ENGINE_ERROR(CH_MESHMAN, "Dyna skeleton physics flags %x make no compound particle model\n", flags);
        }
    }
    m_pComplex->Load(&stream);
    CloneControls();

    // A new collision model never lands on an old one.
    ReleaseCollModel();
    if (cBspTree::useServer)
    {
        m_pCollModel = dynamic_cast<cCMComplex*>(CollCreateModel(CM_TYPE_COMPLEX));
        if (m_pCollModel && g_bsp)
            m_pCollModel->cCollModel::SetBsp(g_bsp);
        for (unsigned j = 0; m_pCollModel; ++j)
        {
            cPhysBase* particle = m_pComplex->GetModel(j);
            if (!particle)
                break;
            const int k = m_pCollModel->AddModel(CM_TYPE_PARTICLE);
            cCollModel* coll = k >= 0 ? m_pCollModel->GetModel(unsigned(k)) : nullptr;
            // A particle whose shape could not be made is left without one, and the loop goes on
            // with the next.
            if (!coll)
                continue;
            if (g_bsp)
                coll->SetBsp(g_bsp);
            // The link is set in both directions, so shape and particle can each find the other.
            coll->SetPhysModel(particle);
            particle->m_pCollModel = coll;
        }
        cPhysBase::tPhysForce gravity;
        // Gravity points down the negative y axis and is set only here, under useServer.
        gravity.force = tVect3(0.0f, -9.81f, 0.0f);
        gravity.point = nullVect;
        m_pComplex->ModifyPermForce(0, &gravity);
    }

    // One position per distinct particle, the first control naming it wins.
    int ids[2 * DYNA_MAX_CONTROLS];
    // Two ends per control bound both arrays, and the loop stops at DYNA_MAX_CONTROLS, so n cannot
    // run past them.
    unsigned char codes[2 * DYNA_MAX_CONTROLS];
    unsigned n = 0;
    for (unsigned c = 0; c < m_nControls && c < unsigned(DYNA_MAX_CONTROLS); ++c)
    {
        if (!m_pControls[c]->IsKindOf(cDynaControlLink::m_replModel))
            continue;
        cDynaControlLink* link = static_cast<cDynaControlLink*>(m_pControls[c]);
        for (int end = 0; end < 2; ++end)
        {
            const int id = link->GetParticleId(end);
            if (id < 0)
                continue;
            // Neighbouring links share particles. If control 0 joins 4 and 7 and control 1 joins 7
            // and 9, the ids are 4, 7, 9 and the codes 0, 1, 3. GetPos(2) then reads end 1 of
            // control 1.
            bool seen = false;
            for (unsigned k = 0; k < n && !seen; ++k)
                seen = ids[k] == id;
            if (seen)
                continue;
            ids[n] = id;
            codes[n] = static_cast<unsigned char>(c * 2 + unsigned(end));
            ++n;
        }
    }
    if (n)
    {
        m_pPosMap = snew_array<unsigned char>(n);
        std::memcpy(m_pPosMap, codes, n);
    }
    m_nPosCount = static_cast<unsigned short>(n);
    GUARD_END;
}

// Fits the link lengths to the scaled skeleton: Preactivate puts the particles on the bones, and
// the distance between a link's ends becomes its new rest length. The skeleton's state is saved
// around this and restored on the error path too.
void cDynaSkeletonComplex::Rescale()
{
    GUARD_BEGIN("cDynaSkeletonComplex::Rescale");
    cBoneSkeleton* skeleton = m_pModel ? m_pModel->GetBoneSkel() : nullptr;
    if (!skeleton || !m_pComplex)
        return;
    skeleton->SaveState();
    for (unsigned i = 0; i < m_nControls; ++i)
        m_pControls[i]->Preactivate();
    for (unsigned i = 0;; ++i)
    {
        cPhysBaseLink* link = m_pComplex->GetLink(i);
        if (!link)
            break;
        if (!link->GetFirst() || !link->GetSecond())
            continue;
        const float d = VectLen(link->GetFirst()->GetPosition() - link->GetSecond()->GetPosition());
        float params[7];
        std::memcpy(params, link->GetParams(), sizeof(params));
        if (link->GetType() != PHYS_LINK_RIGID && link->GetType() != PHYS_LINK_RANGE)
        {
            // Restored before the exception is raised, because the RestoreState at the end is then
            // skipped.
            skeleton->RestoreState();
            cDebugSystem::EnableMsgStorage(1);
            cDebugSystem::SendPrefixToLog("Error", "Core\\Src\\Model\\DynaSkeleton", 570, "cDynaSkeletonComplex::Rescale");
            cDebugSystem::SendToLogRaiseException(CH_MESHMAN, "PhysLink type %d not available on Rescale!\n",
                                                  int(link->GetType()));
        }
        if (params[4] == 0.0f)
            continue;   // no rest length to scale from
        // Taken before params[4] is overwritten. With a rest length of 2 and a distance of 3, r is
        // 1.5, so the limits 1.6 and 2.4 of a range link become 2.4 and 3.6.
        const float r = d / params[4];
        if (link->GetType() == PHYS_LINK_RANGE)
        {
            params[2] *= r;
            params[3] *= r;
        }
        params[4] = d;
        link->SetParams(params);
    }
    skeleton->RestoreState();
    GUARD_END;
}

void cDynaSkeletonComplex::Draw()
{
    GUARD_BEGIN("cDynaSkeletonComplex::Draw");
    cDynaSkeleton::Draw();
    if (m_pComplex)
        m_pComplex->Draw();
    if (m_pCollModel)
    {
        m_pCollModel->SetFlag(CM_DRAWSHAPE);
        m_pCollModel->Draw();
    }
    GUARD_END;
}

void cDynaSkeletonComplex::PhysActivate(int simulate)
{
    GUARD_BEGIN("cDynaSkeletonComplex::PhysActivate");
    // Tested here as well as in the base, whose early return would not keep a second call from
    // adding the model to the bridge again.
    if (m_bPhysActivated)
        return;
    cDynaSkeleton::PhysActivate(simulate);
    if (!simulate || !m_pComplex || !g_pPhysBridge)
        return;
    // The controls are active and the particles in place by now, so the bridge receives the final
    // starting pose. The collision model may be null.
    g_pPhysBridge->AddModel(m_pComplex, m_pCollModel);
    for (unsigned j = 0;; ++j)
    {
        cPhysBase* particle = m_pComplex->GetModel(j);
        if (!particle)
            break;
        particle->ResetCollisionIndex();
    }
    GUARD_END;
}

void cDynaSkeletonComplex::PhysDeactivate(int simulate)
{
    GUARD_BEGIN("cDynaSkeletonComplex::PhysDeactivate");
    // The 0 keeps the models, which this skeleton still needs for the next activation;
    // ReleaseModels passes 1 to have them deleted.
    if (simulate && m_pComplex && g_pPhysBridge)
        g_pPhysBridge->RemoveModel(m_pComplex, 0);
    cDynaSkeleton::PhysDeactivate(simulate);
    GUARD_END;
}

void cDynaSkeletonComplex::Impulse(const tVect3& point, const tVect3& impulse, float radius)
{
    GUARD_BEGIN("cDynaSkeletonComplex::Impulse");
    // The whole compound receives the impulse with its radius, unlike the rigid skeleton, which
    // pushes a single body and ignores the radius.
    if (m_pComplex)
        m_pComplex->CompImpulse(point, impulse, radius);
    GUARD_END;
}
