#pragma once
// The stand-in's call log: a counter per method (always kept), one text line
// per call with symbolic names and object ids (when switched on, for the
// methods that pass the filter), the stand-in's own messages, and the
// injected failures of named methods.
#include <cstdint>
#include <string>
#include <vector>

#include "d3d8types.h"

namespace d3d8sim {

#define D3D8SIM_METHODS(X)                                                                                \
    X(Direct3DCreate8) X(GetAdapterCount) X(GetAdapterIdentifier) X(GetDeviceCaps) X(GetAdapterDisplayMode) \
    X(GetAdapterModeCount) X(EnumAdapterModes) X(CheckDeviceFormat) X(CheckDepthStencilMatch)               \
    X(CheckDeviceType) X(CheckDeviceMultiSampleType) X(CreateDevice) X(TestCooperativeLevel) X(BeginScene)  \
    X(EndScene) X(Present) X(Clear) X(Reset) X(SetRenderState) X(SetTextureStageState) X(SetTexture)        \
    X(SetVertexShader) X(SetPixelShader) X(SetTransform) X(SetViewport) X(SetLight) X(LightEnable)          \
    X(SetMaterial) X(SetGammaRamp) X(CreateVertexShader) X(DeleteVertexShader) X(CreatePixelShader)         \
    X(DeletePixelShader) X(SetVertexShaderConstant) X(SetPixelShaderConstant) X(SetRenderTarget)            \
    X(GetRenderTarget) X(GetDepthStencilSurface) X(CreateAdditionalSwapChain) X(CreateDepthStencilSurface) \
    X(CreateImageSurface) X(CopyRects) X(GetFrontBuffer) X(GetDisplayMode) X(GetAvailableTextureMem)        \
    X(CreateTexture) X(CreateCubeTexture) X(CreateVertexBuffer) X(CreateIndexBuffer) X(SetStreamSource)     \
    X(SetIndices) X(DrawIndexedPrimitive) X(DrawPrimitive) X(DrawIndexedPrimitiveUP) X(DrawPrimitiveUP)     \
    X(GetLevelCount) X(GetLevelDesc) X(GetSurfaceLevel) X(GetCubeMapSurface) X(LockRect) X(UnlockRect)      \
    X(GetDesc) X(Lock) X(Unlock) X(GetBackBuffer) X(Release) X(D3DXMatrixMultiply) X(D3DXMatrixInverse)     \
    X(D3DXLoadSurfaceFromSurface)

enum eMethod
{
#define D3D8SIM_ENUM(name) M_##name,
    D3D8SIM_METHODS(D3D8SIM_ENUM)
#undef D3D8SIM_ENUM
    M_COUNT
};

const char* MethodName(eMethod method);
// M_COUNT for an unknown name.
eMethod MethodByName(const char* name);

// Symbolic names of values for the log lines; unknown values as numbers.
const char* RenderStateName(DWORD state);
const char* StageStateName(DWORD type);
const char* TransformName(DWORD type);
const char* PrimitiveName(DWORD type);
const char* PoolName(DWORD pool);
const char* ResultName(HRESULT result);

class cCallLog
{
public:
    // Counts the call; an injected failure of this call gives its code, else D3D_OK.
    HRESULT Enter(eMethod method)
    {
        m_counts[method]++;
        return m_faults.empty() ? D3D_OK : InjectedFault(method);
    }
    bool Wants(eMethod method) const { return m_enabled && m_filter[method]; }
    // "Name(arguments)" plus " -> RESULT" for a failure; only when Wants(method).
    void Line(eMethod method, HRESULT result, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // A message of the stand-in: to the installed callback, else into the log.
    void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void Enable(bool on) { m_enabled = on; }
    // Names of the methods to keep lines of; empty: all.
    void SetFilter(const std::vector<std::string>& methods);
    void Clear() { m_lines.clear(); }
    void ResetCounts();
    void ResetFaults() { m_faults.clear(); }
    // The k-th call of method from now (k >= 1) fails with code.
    void AddFault(eMethod method, int k, HRESULT code);

    uint64_t Count(eMethod method) const { return m_counts[method]; }
    const std::vector<std::string>& Lines() const { return m_lines; }
    void SetCallback(void (*callback)(const char* line)) { m_callback = callback; }

private:
    struct tFault
    {
        eMethod method;
        int remaining;
        HRESULT code;
    };
    HRESULT InjectedFault(eMethod method);
    void Append(std::string line);

    uint64_t m_counts[M_COUNT] = {};
    bool m_filter[M_COUNT] = {};
    bool m_enabled = false;
    std::vector<std::string> m_lines;
    std::vector<tFault> m_faults;
    void (*m_callback)(const char* line) = nullptr;
};

cCallLog& CallLog();

}   // namespace d3d8sim
