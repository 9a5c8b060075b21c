#pragma once
// cShaderPass: one draw call of a compiled shader: culling, depth test,
// flags (SHADER_PASS_*), the texture stages in device order, a colour
// generator and a blend (none: drawn opaque). Backends derive from it and
// install their factory in m_pInstanceFunction; every pass is made through it.
//
// AddInterfaceStage packs script stages into the pass as the device allows
// (render->GetCapability(): nMaxStages and bStageOperation[]); without a
// renderer a device of one stage is assumed.
#include "core/list.h"
#include "render/shader_blend.h"
#include "render/shader_color_gen.h"
#include "render/shader_interface_types.h"
#include "render/shader_stage.h"

class cShaderInterfaceStage;

class cShaderPass
{
public:
    // Counter-clockwise culling, less-or-equal depth, flags 0, no stages,
    // colour generator or blend.
    cShaderPass();
    // Deletes every stage, the colour generator and the blend.
    virtual ~cShaderPass();
    cShaderPass(const cShaderPass&) = delete;
    cShaderPass& operator=(const cShaderPass&) = delete;

    // Applies the pass's device state; nothing here.
    virtual void SetStates();
    // Prepares device data once the passes exist; nothing here.
    virtual void Compile();

    // Takes ownership and appends.
    void AddStage(cShaderStage* stage);
    int GetNumStages() const { return m_listStages.GetCount(); }
    cShaderStage* GetStage(int i) const { return m_listStages[i]; }
    _tRenderCulling GetCulling() const { return m_nCulling; }
    void SetCulling(_tRenderCulling culling) { m_nCulling = culling; }
    _tRenderDepthFunction GetDepthFunction() const { return m_nDepthFunction; }
    void SetDepthFunction(_tRenderDepthFunction function) { m_nDepthFunction = function; }
    unsigned GetFlags() const { return m_nFlags; }
    void SetFlags(unsigned flags) { m_nFlags = flags; }
    cShaderColorGen* GetColorGen() const { return m_pColorGen; }
    cShaderBlend* GetBlend() const { return m_pBlend; }
    // Takes ownership; the blend held before is deleted (unless it is blend).
    void SetBlend(cShaderBlend* blend);
    // A new blend set up for the operation (cShaderBlend::SetBlend) replaces the pass's.
    void SetBlend(_tRenderOperation operation);

    // Puts a script stage into the pass when the device can draw it there:
    // 1 when it was added, 0 when it needs another pass. The first stage's
    // operation (other than replace and the bump maps) becomes the pass's
    // blend, and its colour generator the pass's.
    int AddInterfaceStage(const cShaderInterfaceStage* stage);
    // A new blend / colour generator made from the description replaces the pass's.
    void SetInterfaceBlend(const cShaderInterfaceBlend* description);
    void SetInterfaceColorGen(const cShaderInterfaceColorGen* description);

    // A new base pass (tracked allocation).
    static cShaderPass* InstancePass();
    // How every pass is made; backends install their own.
    static cShaderPass* (*m_pInstanceFunction)();

private:
    _tRenderCulling m_nCulling;
    _tRenderDepthFunction m_nDepthFunction;
    unsigned m_nFlags;
    cList<cShaderStage*> m_listStages;   // owned
    cShaderColorGen* m_pColorGen;        // owned
    cShaderBlend* m_pBlend;              // owned
};
