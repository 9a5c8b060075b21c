#pragma once
// cShaderDX: the Direct3D shader. For now it holds only the backend's
// global texture filters, which "r_texfilter" sets (cRenderDX::SetParams,
// through g_DXFilter) and which compiled passes will read by address, so a
// new setting takes effect without compiling shaders again. The shader
// state code of the backend makes this class a cShader and keeps these
// statics.
#include <d3d8.h>

class cShaderDX
{
public:
    static DWORD m_nTextureMinFilter;     // D3DTEXTUREFILTERTYPE; LINEAR at start
    static DWORD m_nTextureMagFilter;
    static DWORD m_nTextureMipFilter;
    static DWORD m_nTextureNoMipFilter;   // NONE, never changed
};
