#pragma once
// Level access shared by the Direct3D texture's files: one call for a
// level of a plain texture (face TEXTURE_DX_PLAIN_FACE) or of a cube face,
// and the release of a device object that nulls the pointer.
#include <d3d8.h>

enum
{
    TEXTURE_DX_PLAIN_FACE = 0x7FFFFFFF,   // "not a cube face"
};

inline HRESULT TextureLevelDesc(IDirect3DBaseTexture8* t, int face, UINT level, D3DSURFACE_DESC* desc)
{
    if (face == TEXTURE_DX_PLAIN_FACE)
        return static_cast<IDirect3DTexture8*>(t)->GetLevelDesc(level, desc);
    return static_cast<IDirect3DCubeTexture8*>(t)->GetLevelDesc(level, desc);
}

// The level's surface (counted: the caller releases it).
inline HRESULT TextureLevelSurface(IDirect3DBaseTexture8* t, int face, UINT level, IDirect3DSurface8** surface)
{
    if (face == TEXTURE_DX_PLAIN_FACE)
        return static_cast<IDirect3DTexture8*>(t)->GetSurfaceLevel(level, surface);
    return static_cast<IDirect3DCubeTexture8*>(t)->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, surface);
}

inline HRESULT TextureLockLevel(IDirect3DBaseTexture8* t, int face, UINT level, D3DLOCKED_RECT* locked,
                                const RECT* rect, DWORD flags)
{
    if (face == TEXTURE_DX_PLAIN_FACE)
        return static_cast<IDirect3DTexture8*>(t)->LockRect(level, locked, rect, flags);
    return static_cast<IDirect3DCubeTexture8*>(t)->LockRect(D3DCUBEMAP_FACES(face), level, locked, rect, flags);
}

inline HRESULT TextureUnlockLevel(IDirect3DBaseTexture8* t, int face, UINT level)
{
    if (face == TEXTURE_DX_PLAIN_FACE)
        return static_cast<IDirect3DTexture8*>(t)->UnlockRect(level);
    return static_cast<IDirect3DCubeTexture8*>(t)->UnlockRect(D3DCUBEMAP_FACES(face), level);
}

template <class T>
void ReleaseDeviceObject(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Device textures through the renderer's creation wrappers (which log
// failures), or the device's own calls when the renderer is not the
// Direct3D one.
HRESULT CreateDeviceTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DTexture8** out);
HRESULT CreateDeviceCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DCubeTexture8** out);
