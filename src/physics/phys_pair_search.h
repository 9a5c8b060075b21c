#pragma once
// AskBsp: the object-pair search of one manager step, with the world as
// its broad phase. Each active object's entity is refreshed (its position
// from the physics object, its bound from the object's box, its leaf links)
// and every other object of the same manager whose entity shares one of its
// leaves is a candidate: the manager's StillTestColision filters it (the accepted
// counter nTestedPairs), then the entity bounds, each widened on the axes
// thinner than 0.04 x its object's speed by that much (the overlap counter
// nOverlappingPairs). A pair is tested once per step (each object's objList2
// keeps the partners met) and each touching pair of shapes is reported with
// AddPhysManagerColisionData.
//
// Objects with exact shapes (PHYS_STATE_HAS_COL_MODEL) are tested by their
// colLOD: 0x2 the boxes of their collision model's brushes (brushes flagged
// 0x2, and those whose world bound misses the partner's bound, skipped),
// else 0x1 their box; a vehicle by its hull boxes after its box. Pairs of
// other objects use the manager's own TestColision when their entity bounds
// overlap.
//
// The entity-leaf walk keeps its cursors in the world: no other walk over
// the links may run meanwhile. Host thread only.
class cBspTree;
class cPhysManager;

void AskBsp(cPhysManager* manager, cBspTree* world);
