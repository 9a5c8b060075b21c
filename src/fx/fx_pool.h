#pragma once
// cFXPool: a flat decal that spreads over the world surface below the
// effect and fades out (oil, blood, water).
//
// At each reset the pool casts a ray 300 units straight down from its
// position; where it meets a world surface it draws a final size, a turn
// and a colour, and lays a square onto the surrounding surfaces (the
// world's decal split). Over its run the square grows as
// final size x sqrt(age / (grow x life)), then its last fade fraction
// scales every channel of its colour down to 0. The owner places it,
// calls Init once (which resets: the pool waits stopped), starts it with
// SendCmd(1) and calls Update and Draw every frame.
//
//   cFXBase* fx = fxManager->CreateFX("oil");   // a script with POOL... setters
//   fx->m_vPos = under_the_car;
//   fx->Init();
//   fx->SendCmd(FXCMD_PLAY);
//   ... fx->Update(dt); fx->Draw();
#include <cstdint>

#include "fx/fx_base.h"
#include "fx/fx_ps.h"
#include "render/render_types.h"
#include "world/decal_split.h"
#include "world/ray_hit_info.h"

enum
{
    FXPOOL_PIECES = DECAL_SPLIT_PIECES,
    // The split strides each piece by its largest vertex count, so the
    // vertex room is pieces x that count.
    FXPOOL_VERTICES = DECAL_SPLIT_PIECES * DECAL_SPLIT_PIECE_VERTS,
    FXPOOL_SPLIT_FLOOR = 1,   // split mode: only pieces lying on the hit's height
};

constexpr float kFXPoolRayLength = 300.0f;
constexpr int kFXPoolRayFlags = 0x147E3F;
constexpr float kFXPoolStartSize = 0.01f;

class cFXPool : public cFXBase
{
public:
    // Life 36000 s, one repeat, grow and fade 1, size 1..1, random turn,
    // white, no shader, no hit (leaf and surface -1).
    cFXPool();
    ~cFXPool() override;
    // -1 (nothing allocated) without a world in the effect manager; else
    // the shader looked up, the buffers allocated, a reset; 0.
    int Init() override;
    // Frees the pieces and vertices (Init may run again).
    void Destroy() override;
    // 0 while the pool lives, 1 once finished: growth, rebuild when the
    // size moved by more than 0.001, fade of the colours in place.
    int Update(float dt) override;
    // 0 drawn, 1 finished, -1 nothing to draw (no shader, no piece, past life).
    int Draw() override;
    // 1 play, 2 stop, 3 pause, 4 reset (new size, turn, colour, decal), 5 freeze.
    void SendCmd(int cmd) override;

    float m_fSize;          // half size now
    float m_fBuiltSize;     // half size of the pieces held
    float m_fFinalSize;
    float m_fRotation;      // degrees about the surface normal
    int m_nShader;
    uint32_t m_nColor;      // ARGB chosen at the reset
    tRayHitInfo m_Hit;      // the reset's world hit
    int m_nPieces;
    tSplitRectPoly* m_pPieces;
    tVXColor* m_pVertices;
    float m_fGrow;          // fraction of the life spent growing
    float m_fFade;          // last fraction of the life spent fading
    float m_fSizeMin;
    float m_fSizeMax;
    int m_bRandomRotation;
    int m_nLighting;        // 0 white, 1 ambient, 2 the colour of the surface hit
    char m_szShader[FXPS_SHADER_NAME_SIZE];
    int m_nSplitMode;       // FXPOOL_SPLIT_FLOOR, or any other value: all but high pieces

private:
    void Reset();
    // Lays the square at half size s from the hit; the box follows.
    void Build(float s);
    void Fade(float k);
};
