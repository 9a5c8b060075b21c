#pragma once
struct _tBox;

// The host's plant table (cBspTree::SetTreeTypes): one entry per plant
// model. The table stays the host's; the world copies what it needs.
struct tTreeType
{
    char* name;    // model name, compared without regard to case
    int type;      // the host's plant kind
    float sway;    // wind sway, 0 to 45
    float bend;    // greatest bend in degrees, 0 to 45
};

enum
{
    BSP_ACTIVE_BUSHES = 256,      // bushes bent at one time
    BSP_LEAF_HAS_BUSH = 0x4,      // leaf flag: its static models hold a bush
    BSP_MODEL_NAME_BUSH = 0x1,    // model name flags
    BSP_MODEL_NAME_TREE = 0x2,
};
