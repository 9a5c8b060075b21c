#pragma once
// Scripted force-feedback effects: an effect is a list of timed
// components, each a force of constant or ramped magnitude in a direction,
// described by a script in the input system's force-feedback state:
//
//   NewForce()                           a new effect, the current one
//   Component()                          a new component of it, the last one
//   Timing(duration, start)              negative duration: endless
//   Type(FORCE_CONSTANT | FORCE_RAMP)
//   Axes(first, second)                  which part of the force each output takes
//   Direction(degrees)
//   Envelope(a, b, c, d)                 kept, read by nothing
//   Magnitude(start, end)
//   EndComponent()                       the effect's duration takes the component's end
//
// A function called before there is an effect (or a component) to work on
// does nothing. Effects are recorded, not played.
#include "core/list.h"

enum
{
    FORCE_CONSTANT = 0,
    FORCE_RAMP = 1,
};

struct tFFComponent
{
    float m_fDuration = 1.0f;    // time; negative: endless
    float m_fStart = 0.0f;       // from the effect's start
    int32_t m_nType = FORCE_CONSTANT;
    int32_t m_nAxis[2] = {0, 1};   // part (0 or 1) of the force vector for each output
    float m_fDirection = 0.0f;   // degrees
    float m_fEnvelope[4] = {100.0f, 100.0f, 0.0f, 1.0f};
    float m_fStartMagnitude = 100.0f;
    float m_fEndMagnitude = 100.0f;

    // The two outputs at time t from the effect's start: 0 outside the
    // component's time or for an unknown type.
    void GetForce(float t, float* first, float* second) const;
};

class cFFEffect
{
public:
    cFFEffect();
    // Deletes the components.
    ~cFFEffect();
    cFFEffect(const cFFEffect&) = delete;
    cFFEffect& operator=(const cFFEffect&) = delete;

    // The last component, null when there is none.
    tFFComponent* LastComponent();
    // Appends a new component with the defaults.
    void AddComponent();
    // Closes the last component: an endless one makes the effect endless
    // (-1.0), otherwise the duration reaches at least its end.
    void EndComponent();

    cList<tFFComponent*>* m_pComponents;
    float m_fDuration;   // 0 after construction; -1.0 endless
};
