#pragma once
// What Direct3D 8 says the machine can do, in the two forms the render
// interface works with: the hardware-description tree (built once, when the
// render interface is made, by cRenderInterface::DXGatherInfo and the
// gatherers below) and the device parameters a configuration with API 1
// becomes (DXGetParam, whenever such a configuration is applied).
//
// Every query goes through an IDirect3D8 made with Direct3DCreate8(220) and
// released at the end, and asks for the hardware device type. The "depth"
// of a Direct3D format is GetBpp of its renderer format (g_DXPixelFormat),
// 0 for formats the table does not hold. A query Direct3D refuses leaves
// the thing it asked about out of the tree, or unchosen (format 0).
//
// The tree below the root (values in brackets):
//   "DirectX" [1]
//     <adapter description> [Direct3D adapter ordinal]   one per adapter whose caps can be read
//       "FullScreen" [0]                                   "%d bit" [depth] per display depth above 15
//       "Windowed" [1]  (when the adapter can render in a window)   "%d bit" [desktop depth]
//         each display node: "Triplebuffer" [0], "Gamma" [1], "TextureFilter" [2],
//         "Resolutions" [3] ("%d x %d" [width, height, highest refresh rate], smallest first),
//         "ZbufferBpp" [4], "TextureBpp" [5] ("%d bit" [depth] each, ascending),
//         "ShadowType" [6], "AntiAliasing" [7], and "PostProcessing" [1] when the device offers it.
#include <d3d8.h>

#include "render/render_item_desc.h"
#include "render/render_types.h"

// Depth of a Direct3D format; 0 for a format the renderer's table does not hold.
int DXGetBpp(D3DFORMAT format);

// ---- the gatherers: each adds its nodes below the node it is given ----------------------------
// An adapter node per adapter whose caps can be read (and its modes) under the API node.
void DXGatherAdapter(IDirect3D8* d3d, cRenderItemDesc* api);
// "FullScreen" and, when the caps allow windowed rendering, "Windowed" with their display nodes.
void DXGatherMode(IDirect3D8* d3d, UINT adapter, const D3DCAPS8& caps, cRenderItemDesc* adapterNode);
// The display nodes of a mode node and, under each, the nine gatherers below.
void DXGatherDisplay(IDirect3D8* d3d, UINT adapter, const D3DCAPS8& caps, cRenderItemDesc* mode, int windowed);
// "Triplebuffer": "Off" [0], and "On" [1] in full screen.
void DXGatherTripleBuffer(cRenderItemDesc* display, int windowed);
// "Gamma": "Off" [0], and "On" [1] in full screen with full-screen gamma.
void DXGatherGamma(cRenderItemDesc* display, const D3DCAPS8& caps, int windowed);
// "TextureFilter": "None" [0] and the filters TextureFilterCaps allow ("Point" [1] .. "Anisotropic" [4]).
void DXGatherTFilter(cRenderItemDesc* display, const D3DCAPS8& caps);
// "Resolutions": one node per size among the modes of the display's depth
// (the first 256 sizes met), ascending by width x height.
void DXGatherRes(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format);
// "ZbufferBpp": depths of the depth formats the device takes on the display format.
void DXGatherZBpp(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format);
// "TextureBpp": depths of the texture formats the device takes on the display format.
void DXGatherTBpp(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format);
// "ShadowType": "None" [0], "Simple" [1]; with A8R8G8B8 render-target
// textures also "ShadowMap" [2] and "ShadowMapModel" [3].
void DXGatherShadow(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format);
// "Low" [64], "Med" [128], "Hi" [256] under a shadow-map node.
void DXGatherShadowMapRes(cRenderItemDesc* shadowMap);
// "AntiAliasing": "None" [0], "2x" [1], "4x" [2] for each multisample type
// the display format and at least one matching depth format take.
void DXGatherAAlias(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format, int windowed);
// "PostProcessing" [1] with A8R8G8B8 back buffers and vertex and pixel shaders above version 1.0.
void DXGatherPProcess(IDirect3D8* d3d, UINT adapter, const D3DCAPS8& caps, cRenderItemDesc* display,
                      D3DFORMAT format, int windowed);

// ---- device parameters ------------------------------------------------------------------------
// Fills params from the configuration and the adapter cfg.nAdapter: the
// configured values, the back-buffer and display formats (the desktop's in
// a window, where the size is also limited to the desktop's; the highest
// refresh rate of the configured full-screen mode), the depth, texture,
// target, cube, target-depth and bump formats, and the texture filter
// lowered to what the device's cube filtering offers. Without Direct3D
// only the configured values are set (formats 0).
void DXGetParam(const tRenderCfg& cfg, tRenderParam& params, _tRenderPixelFormat desktopFormat, int desktopWidth,
                int desktopHeight);

// ---- format pickers ----------------------------------------------------------------------------
// Among A8R8G8B8, X8R8G8B8, R5G6B5, A1R5G5B5 and A4R4G4B4 (of that depth, or
// any with depth 0) that the device accepts on the display format: alpha
// becomes the one with the most alpha bits (the first of equals; 0 when
// none has alpha) and plain, while it is still 0, the first without alpha.
// Textures (usage 0), cube textures, render-target textures and render-target cube textures.
void DXGetTexture(_tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, int depth, IDirect3D8* d3d,
                  D3DFORMAT display, UINT adapter);
void DXGetCube(_tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, int depth, IDirect3D8* d3d, D3DFORMAT display,
               UINT adapter);
void DXGetTextureTarget(_tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, int depth, IDirect3D8* d3d,
                        D3DFORMAT display, UINT adapter);
void DXGetCubeTarget(_tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, int depth, IDirect3D8* d3d,
                     D3DFORMAT display, UINT adapter);
// The first of D24S8, D24X4S4, D32, D24X8, D15S1, D16, D16_LOCKABLE (of that
// depth, or any with 0) accepted as a depth surface on the display format
// that matches the target format; 0 when none.
void DXGetTextureZ(_tRenderPixelFormat& result, int depth, IDirect3D8* d3d, D3DFORMAT display, D3DFORMAT target,
                   UINT adapter);
// envBump: V8U8 when accepted as a texture, else 0; lumEnvBump: X8L8V8U8,
// else L6V5U5, else 0.
void DXGetTextureLumEnvBum(_tRenderPixelFormat& envBump, _tRenderPixelFormat& lumEnvBump, IDirect3D8* d3d,
                           D3DFORMAT display, UINT adapter);
