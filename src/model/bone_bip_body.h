#pragma once
// What the skeleton needs of the biped body bone ("BoneBipBody", the pelvis
// bone named "Bip"): its pelvis height in the bind pose. The skeleton
// compares two skeletons' heights to play one model's animations on a skin
// of other proportions.
class cBoneStatic;

// The pelvis height of a bone of kind "BoneBipBody".
float GetBipBodyPelvisHeight(cBoneStatic* bone);
