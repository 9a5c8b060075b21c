#pragma once
// The three-float vector shared by the Direct3D and DirectSound interfaces
// (12 bytes, x, y, z).
struct D3DVECTOR
{
    float x, y, z;
};
static_assert(sizeof(D3DVECTOR) == 12, "D3DVECTOR layout");
