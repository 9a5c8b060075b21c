// Stand-in until the biped body bone class exists: no class registers
// "BoneBipBody" yet, so no bone reaches here; every pelvis height reads as
// 1, which keeps the ratio at 1. The biped body bone replaces this file
// with its own accessor and keeps the declaration.
#include "model/bone_bip_body.h"

float GetBipBodyPelvisHeight(cBoneStatic*)
{
    return 1.0f;
}
