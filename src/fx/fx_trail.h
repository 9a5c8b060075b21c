#pragma once
// The trail ribbon and the trail effect.
//
// cFXTrailRibbon holds cross-sections (a segment across the x axis of a
// moving frame) dropped every interval, each living a fixed time; Draw
// joins neighbours into quads of the renderer's COLOR vertices, the oldest
// end transparent, alpha fading with age. The trail modifier of the
// thrown-model effect uses the same ribbon.
//
// cFXTrail is the effect: FXTRAILInit sets life, interval and capacity,
// FXTRAILDraw width, colour and shader; Init allocates and plays. Update
// answers 0 always (a trail never finishes; its owner destroys it).
#include "fx/fx_base.h"
#include "fx/mod_base.h"
#include "math/color.h"
#include "math/matrix.h"

enum
{
    FXTRAIL_MAX_POINTS = 65535,   // capacity refused above this
};

struct tFXTrailPoint
{
    tVect3 left;
    tVect3 right;
    float age;
};

class cFXTrailRibbon
{
public:
    cFXTrailRibbon();
    ~cFXTrailRibbon();
    cFXTrailRibbon(const cFXTrailRibbon&) = delete;
    cFXTrailRibbon& operator=(const cFXTrailRibbon&) = delete;

    // Allocates room for m_nMaxPoints (held to 0 .. FXTRAIL_MAX_POINTS) and empties it.
    void Alloc();
    void Free();
    // One step of dt with the frame tm: at most one new cross-section (when
    // the accumulator exceeds the interval and there is room), then ageing
    // and expiry; bound is extended by the remaining ends. Without Alloc
    // nothing is kept.
    void Step(float dt, const m4x4& tm, tAABB& bound);
    // 0 drawn (or nothing to draw), -1 with points and no shader.
    int Draw() const;

    int m_nPoints;
    tFXTrailPoint* m_pPoints;
    int m_nRoom;            // the allocated capacity
    float m_fAcc;
    float m_fLife;          // 0.5
    float m_fInterval;      // 0.02
    float m_fWidth;         // 0.2
    int m_nMaxPoints;       // 10
    tColor m_Color;         // alpha kept, unused
    int m_nShader;          // -1
};

class cFXTrail : public cFXBase
{
public:
    cFXTrail();
    ~cFXTrail() override;
    int Init() override;
    void Destroy() override;
    // Playing: a new cross-section per interval at most, ageing, expiry. 0.
    int Update(float dt) override;
    int Draw() override;
    // 1 play, 3 pause, 5 freeze; others nothing.
    void SendCmd(int cmd) override;

    cFXTrailRibbon m_Ribbon;
};

// cModTrail: the ribbon for a thrown-model effect (cFXG), driven by the
// effect's init, update and draw modifier calls. On any other effect class
// Update answers -1 and keeps nothing, so Draw draws nothing.
class cModTrail : public cModBase
{
public:
    cModTrail();
    ~cModTrail() override;
    int Init() override;
    void Destroy() override;
    int Update(float dt) override;
    // The ribbon, then a flush of the dynamic batch.
    int Draw() override;

    cFXTrailRibbon m_Ribbon;
};
