/*
 * Keeps a table of models and runs their tests. Update walks the table and records the indices of
 * the models that reported something; callers turn those back into models with GetModel. Adding by
 * type ends in adding by pointer, and removal by pointer ends in removal by index. Failures leave
 * a code in m_nLastError beside an answer such as -1, 0 or null. The groups are a separate bit
 * matrix that Update does not consult.
 */
#include "physics/collision_manager.h"

#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "physics/collision_complex.h"

namespace {

struct tCollError
{
    unsigned code;
    const char* caption;
    const char* text;
};

// There is no row for 6, which DumpError turns into a check for a tree, nor for 0, which gets the
// undocumented-error text.
const tCollError kErrors[] = {
    {COLLMAN_UNKNOWNTYPE, "Collision Error: COLLMAN_UNKNOWNTYPE",
     "Type pased to function is an unknown type of object.\nConsult the documentation"},
    {COLLMAN_SIZEOVERRUN, "Collision Error: COLLMAN_SIZEOVERRUN", "The buffer you have allocated has been overrun"},
    {COLLMAN_NOPLACE, "Collision Error: COLLMAN_NOPLACE",
     "There was no place where to place your request.\nYou should not see me...\nHave you 'Create'd the Collision Manager?"},
    {COLLMAN_MEMORY, "Collision Error: COLLMAN_MEMORY",
     "The operation requested cannot be performed.\nIs there any posibility to pass a NULL pointer?"},
    {COLLMAN_NOTNUMBER, "Collision Error: COLLMAN_NOTNUMBER", "You have specified a invalid number"},
    {COLLMAN_INVALIDBSP, "Collision Error: COLLMAN_INVALIDBSP", "There is no bsp specified.\nYou should not see me..."},
    {COLLMAN_INVALIDOBJECT, "Collision Error: COLLMAN_INVALIDOBJECT", "There was a problem accessing a object"},
    {COLLMAN_NOTMEMBER, "Collision Error: COLLMAN_NOTMEMBER", "The member object you specified is not a member"},
};

// Keeps group - 1 within 0 to 31, valid both as an index into the 32 rows and as a shift of a
// 32-bit value.
bool InGroupRange(int g)
{
    return g >= 1 && g <= 32;
}

} // namespace

// The group rows start at zero, so no pair may collide until EnableCollGroup is called.
cCollManager::cCollManager()
    : m_nModels(0), m_groups{}, m_nLastError(COLLMAN_OK), m_models(0, 16), m_pManBsp(nullptr), m_collided(16, 16)
{
}

cCollManager::~cCollManager()
{
    GUARD_BEGIN("cCollManager::~cCollManager");
    Clean();
    GUARD_END;
}

// The newest failure overwrites the one before, and success does not clear it: call ResetLastError
// first to learn whether a particular call failed.
void cCollManager::SetLastError(unsigned code)
{
    m_nLastError = code;
}

int cCollManager::ModelCmp(const cCollModel* a, const cCollModel* b) const
{
    return a == b ? 0 : 1;
}

// The list holds table indices, not pointers. A removal can move the last model into another slot,
// so read the list before removing models.
void cCollManager::Update()
{
    GUARD_BEGIN("cCollManager::Update");
    m_collided.Reset();
    for (int i = 0; i < m_models.GetCount(); i++)
        if (m_models[i] && m_models[i]->TestCollisions())
            m_collided.Add(&i);
    GUARD_END;
}

void cCollManager::SetBsp(cBspTree* world)
{
    if (!world)
        SetLastError(COLLMAN_INVALIDBSP);
    m_pManBsp = world;
}

int cCollManager::AddModel(cCollModel* model)
{
    GUARD_BEGIN("cCollManager::AddModel");
    if (!model)
    {
        SetLastError(COLLMAN_MEMORY);
        return -1;
    }
    model->SetParent(this);
    m_nModels++;
    return m_models.Add(&model);
    GUARD_END;
}

// Matches whole values, not bits: 5, the particle bit with the base bit, is error 1 here, though
// CollCreateModel makes a particle of it.
int cCollManager::AddModel(tCMType type)
{
    GUARD_BEGIN("cCollManager::AddModel");
    cCollModel* model = nullptr;
    switch (unsigned(type))
    {
    case 2: model = snew<cCMComplex>(); break;
    case 4: model = snew<cCMParticle>(); break;
    case 8:
    case 16: model = snew<cCMBox>(); break;
    case 32:
    case 64: model = snew<cCMEllipsys>(); break;
    case 128: model = snew<cCMRay>(); break;
    default: SetLastError(COLLMAN_UNKNOWNTYPE); return -1;
    }
    return AddModel(model);
    GUARD_END;
}

cCollModel* cCollManager::GetModel(unsigned int i)
{
    if (i >= unsigned(m_models.GetCount()))
    {
        SetLastError(COLLMAN_NOTNUMBER);
        return nullptr;
    }
    return m_models[int(i)];
}

int cCollManager::GetModelIdx(const cCollModel* model)
{
    for (int i = 0; i < m_models.GetCount(); i++)
        if (ModelCmp(model, m_models[i]) == 0)
            return i;
    SetLastError(COLLMAN_NOTMEMBER);
    return -1;
}

void cCollManager::DumpError(int code) const
{
    GUARD_BEGIN("cCollManager::DumpError");
    // CheckInit calls back with code 7, and only when no tree is stored, so the recursion ends
    // after one level.
    if (code == int(COLLMAN_NOTINIT))
    {
        CheckInit();
        return;
    }
    for (const tCollError& e : kErrors)
        if (int(e.code) == code)
        {
            cDebugSystem::SendToLog(CH_COLL, "%s\n%s\n", e.caption, e.text);
            return;
        }
    cDebugSystem::SendToLog(CH_COLL, "Collision Error: error code %X\nAn undocumented error has occured\n", unsigned(code));
    GUARD_END;
}

unsigned cCollManager::GetLastError() const
{
    return m_nLastError;
}

void cCollManager::ResetLastError()
{
    m_nLastError = COLLMAN_OK;
}

int cCollManager::Clean()
{
    GUARD_BEGIN("cCollManager::Clean");
    // Going from the end, RemoveFast has no later model to move into the hole, and each model has
    // left the table before it is destroyed.
    for (int i = m_models.GetCount() - 1; i >= 0; i--)
    {
        cCollModel* model = m_models[i];
        m_models.RemoveFast(i);
        if (model)
        {
            model->SetParent(nullptr);
            sdelete(model);
        }
    }
    m_models.Reset();
    m_collided.Reset();
    return 1;
    GUARD_END;
}

int cCollManager::RemoveModel(cCollModel* model, int del)
{
    GUARD_BEGIN("cCollManager::RemoveModel");
    if (!model)
    {
        SetLastError(COLLMAN_MEMORY);
        return 0;
    }
    const int index = GetModelIdx(model);
    if (index < 0)
    {
        SetLastError(COLLMAN_INVALIDOBJECT);
        return 0;
    }
    return RemoveModel(unsigned(index), del);
    GUARD_END;
}

int cCollManager::RemoveModel(unsigned int i, int del)
{
    GUARD_BEGIN("cCollManager::RemoveModel");
    if (i >= unsigned(m_models.GetCount()))
    {
        SetLastError(COLLMAN_INVALIDOBJECT);
        return 0;
    }
    cCollModel* model = m_models[int(i)];
    if (!model)
        return 1;
    // DumpModel looks the model up through its parent, so it must run while the parent is set and
    // the slot still holds the model.
    model->DumpModel();
    model->SetParent(nullptr);
    m_models.RemoveFast(int(i));
    if (del)
        sdelete(model);
    return 1;
    GUARD_END;
}

void cCollManager::EnableCollGroup(int a, int b)
{
    if (!InGroupRange(a) || !InGroupRange(b) || CanTestCollision(a, b))
        return;
    // Both directions are set: groups 1 and 3 give row 0 bit 2 and row 2 bit 0, so
    // CanTestCollision answers 4 for (1, 3) and 1 for (3, 1).
    m_groups[a - 1] |= 1u << (b - 1);
    m_groups[b - 1] |= 1u << (a - 1);
}

void cCollManager::DisableCollGroup(int a, int b)
{
    if (!InGroupRange(a) || !InGroupRange(b) || !CanTestCollision(a, b))
        return;
    m_groups[a - 1] &= ~(1u << (b - 1));
    m_groups[b - 1] &= ~(1u << (a - 1));
}

uint32_t cCollManager::CanTestCollision(int a, int b) const
{
    if (!InGroupRange(a) || !InGroupRange(b))
        return 0;
    return m_groups[a - 1] & (1u << (b - 1));
}

void cCollManager::CheckInit() const
{
    if (!m_pManBsp)
        DumpError(COLLMAN_INVALIDBSP);
}

// Tests bits, so it can take a saved type value. With 0x85 the 4 bit makes a particle, which the
// 0x80 bit then destroys and replaces with a ray; 1, 8 and 0x20 match no test and give null.
cCollModel* CollCreateModel(unsigned int bits)
{
    GUARD_BEGIN("CollCreateModel");
    cCollModel* model = nullptr;
    // Each later bit replaces the model made before it, as the kinds' type
    // values carry their base's bits.
    auto replace = [&model](cCollModel* next) {
        sdelete(model);
        model = next;
    };
    if (bits & CM_TYPE_PARTICLE)
        replace(snew<cCMParticle>());
    if (bits & CM_TYPE_BOX)
        replace(snew<cCMBox>());
    if (bits & CM_TYPE_ELLIPSYS)
        replace(snew<cCMEllipsys>());
    if (bits & CM_TYPE_RAY)
        replace(snew<cCMRay>());
    if (bits & CM_TYPE_COMPLEX)
        replace(snew<cCMComplex>());
    return model;
    GUARD_END;
}
