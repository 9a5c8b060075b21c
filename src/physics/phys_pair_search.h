#pragma once
// AskBsp: the object-pair search of one manager step. For each pair of
// objects it meets it asks the manager's StillTestColision, tests the pair
// with TestColision into the manager's scratch record and records a
// contact with AddPhysManagerColisionData; each object's objList2 keeps the
// partners met this step so that a pair is examined once; the manager's
// two pair counters count the pairs met and examined.
//
// Stand-in: pairs every active object with every other object of the
// manager (no walk through the world's leaves; the world is not used). The
// world-contact side replaces phys_pair_search.cpp with the leaf walk and
// keeps this interface.
class cBspTree;
class cPhysManager;

void AskBsp(cPhysManager* manager, cBspTree* world);
