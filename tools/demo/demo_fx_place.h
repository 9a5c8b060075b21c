#pragma once
// An effect of the demo made by name and placed: the instance from
// CreateFX, its class checked (one of another class is destroyed), its
// position and angles written and Init called. Null, logged, when it could
// not be made.
#include <cstdint>

#include "core/debug_system.h"
#include "fx/fx_base.h"
#include "fx/fx_manager.h"

template <class T>
T* DemoFXPlaceAs(const char* name, uint32_t classID, const tVect3& at, const tVect3& rot)
{
    cFXBase* fx = fxManager ? fxManager->CreateFX(name) : nullptr;
    if (!fx || fx->m_nClassID != classID)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: effect %s could not be made\n", name);
        if (fx)
            cFXManager::DestroyFX(fx);
        return nullptr;
    }
    fx->m_vPos = at;
    fx->m_vRot = rot;
    fx->Init();
    return static_cast<T*>(fx);
}
