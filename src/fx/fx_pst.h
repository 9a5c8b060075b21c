#pragma once
// cFXPST: a particle system whose particles leave ribbons. Every rule of
// cFXPS applies; each particle also keeps a trail (cPSTOther) of points
// laid down as it moves, a point every trail interval of a timer the
// particles share, aged and dropped after the point life, and drawn after
// the particles as a strip of quads with a second shader. The ribbon lies
// along the world x axis, trail width wide, in the particle's own space.
//
// A trail's storage is allocated at the particle's birth for the maximum
// points and freed with the particle; update and draw allocate nothing.
#include <cmath>
#include <cstdint>

#include "fx/fx_ps.h"

// One point of a trail.
struct tPSTPoint
{
    tVect3 left;
    tVect3 right;
    float age;   // seconds
};

// The trail of one particle: points oldest first.
class cPSTOther
{
public:
    // Room for capacity points (0 .. 255), none in use.
    explicit cPSTOther(int capacity);
    virtual ~cPSTOther();
    cPSTOther(const cPSTOther&) = delete;
    cPSTOther& operator=(const cPSTOther&) = delete;

    uint8_t m_nCount;       // points in use
    uint8_t m_nCapacity;    // room
    tPSTPoint* m_pPoints;
};

enum
{
    FXPST_MAX_POINTS = 255,   // the point count of a trail is a byte
};

// One step of dt of the trail timer every particle of the effect shares:
// 1 when it passed the interval (a point is due; the timer keeps what is
// over it).
inline int FXTrailTimerStep(float& timer, float dt, float interval)
{
    timer += dt;
    if (!(timer > interval))
        return 0;
    timer = interval > 0.0f ? std::fmod(timer, interval) : 0.0f;
    return 1;
}

class cFXPST : public cFXPS
{
public:
    cFXPST();
    // Destroy (every trail freed), then cFXPS.
    ~cFXPST() override;

    // The particles as cFXPS draws them, then the ribbons: -1 without a
    // trail shader, else 0.
    int Draw() override;
    // The cFXPS birth, then an empty trail.
    void GenerateOneParticle(int index, float fraction) override;
    // The cFXPS step, then the trail rule.
    void UpdateOneParticle(int index, float dt) override;
    // The rest of the cFXPS step, then an empty trail and the trail rule.
    void FinishMovedBirth(int index, float dt) override;
    // Frees the particle's trail.
    void DeleteOneParticle(int index) override;

    // The alpha of a point of that age in a run of lifetime life: 255 for
    // a lifetime not above 0, else (1 - age / life) * 255 held in 0 .. 255.
    static uint32_t TrailAlpha(float age, float life);

protected:
    // The trail timer: a batch's births each move it on.
    float* BirthTimer(float* interval) override;
    // The trail rule of one step of particle index.
    void StepTrail(int index, float dt);

public:

    float m_fTrailTimer;      // shared by every particle of the effect
    int m_nTrailMaxPoints;    // 0 .. 255
    float m_fTrailLife;
    float m_fTrailWidth;
    float m_fTrailInterval;
    int m_nTrailShader;
};
