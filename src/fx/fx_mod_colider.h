#pragma once
// cModColider: the collision modifier. It bounces particles off the oriented
// boxes of the collider bones named by the effect's owner, in place of the
// effect's own world test (only the first collision modifier of an effect
// is called). Each bone's box has its scale as full extents, its world
// position as centre and its world angles as orientation.
#include "fx/mod_base.h"

class cModColider : public cModBase
{
public:
    cModColider();
    // Tests the step of particle m_nIndex (previous position towards
    // current) against every collider box in list order; a crossing puts
    // the particle back at its previous position with its velocity
    // reflected about the face normal by the effect's restitution, its
    // direction shaken by the effect's jitter and its speed kept. Later
    // boxes see the corrected particle. 0, or -1 without an effect or
    // effect bone (nothing changed).
    int Do() override;
};
