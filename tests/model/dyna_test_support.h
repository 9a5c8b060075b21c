#pragma once
// Shared piece of the ragdoll tests: a dyna control's typed record read
// back through the type registry and written again.
#include <string>

#include "model/dyna_control.h"
#include "model/model_typed_record.h"
#include "model_file_memory.h"
#include "physics/coll_man.h"
#include "physics/phys_bridge.h"
#include "physics/rigid_world.h"

// The bytes a control read from record (under parent) writes; "" when the
// record names no dyna control.
inline std::string DynaControlRewrite(const std::string& record, cDynaSkeleton* parent)
{
    cModelFileLoadMem in(record, "control.bin");
    unsigned short id = 0;
    cDynaControl* back = CreateTypedRecord<cDynaControl>(&in, id);
    if (!back)
        return std::string();
    back->SetParent(parent);
    back->Load(&in);
    cModelFileSaveMem again;
    back->Save(&again);
    back->Destroy();
    return again.Bytes();
}

// The physics bridge and the shared world it published, set aside while a
// case runs on a bridge of its own.
struct tDynaSavedBridge
{
    cPhysBridge* bridge = nullptr;
    PHYSICS::cPhysWorld* world = nullptr;
    COLLISION_BRUTE::cCollMan* collMan = nullptr;
};

inline tDynaSavedBridge DynaSaveBridge()
{
    tDynaSavedBridge saved;
    saved.bridge = g_pPhysBridge;
    saved.world = g_pPhysWorld;
    saved.collMan = g_pPhysCollMan;
    g_pPhysBridge = nullptr;
    return saved;
}

inline void DynaRestoreBridge(const tDynaSavedBridge& saved)
{
    g_pPhysBridge = saved.bridge;
    g_pPhysWorld = saved.world;
    g_pPhysCollMan = saved.collMan;
}
