/*
 * Maps chunk ids of the map file to printable names through one constant table and a
 * bounds-checked lookup.
 */
#include "world/bsp_chunks.h"

namespace
{
// The position is the id, so the order must follow eBspChunk exactly. A new chunk needs its name
// at the matching place, because too short a list still compiles and leaves null entries at the
// end.
const char* const s_chunkNames[CHUNK_COUNT] = {
    "CHUNK_PLANES",       "CHUNK_NODES",        "CHUNK_LEAFS_OLD",       "CHUNK_SURFS_OLD",   "CHUNK_BRUSHES",
    "CHUNK_PORTALS",      "CHUNK_SHADERS",      "CHUNK_VIS_OLD",         "CHUNK_LIGHT",       "CHUNK_ENTITIES",
    "CHUNK_ORIGIN",       "CHUNK_EAX",          "CHUNK_BRUSH_MODELS",    "CHUNK_MAP",         "CHUNK_PATH",
    "CHUNK_INFO",         "CHUNK_ZONES_1",      "CHUNK_SKY",             "CHUNK_PATHEXTRA",   "CHUNK_RAIN",
    "CHUNK_EXTRA",        "CHUNK_TERRAIN_2",    "CHUNK_TERRAIN_1",       "CHUNK_FOG",         "CHUNK_NEWPATHGRID",
    "CHUNK_ZONES",        "CHUNK_ENV",          "CHUNK_DRAWZONES",       "CHUNK_VIS_PACKED",  "CHUNK_PORTAL_INFO",
    "CHUNK_TEXVECS_INFO", "CHUNK_FOG_INFO",     "CHUNK_BEZIER",          "CHUNK_TERRAIN",     "CHUNK_TERRAIN_GRASS",
    "CHUNK_DEBUG",        "CHUNK_MODELS_OLD",   "CHUNK_MODELS_VIS",      "CHUNK_VIS",         "CHUNK_INV_BRUSHES",
    "CHUNK_MODELS_VIS_PACKED", "CHUNK_MODELS",  "CHUNK_LEAFS",           "CHUNK_FOG_GROUPS",  "CHUNK_DIRMAP",
    "CHUNK_TER_VIS",      "CHUNK_LEAFS_ORDER",  "CHUNK_BUMPMAP",         "CHUNK_VEG_MODELS",  "CHUNK_INV_MODELS",
    "CHUNK_TER_VIS_LEVEL", "CHUNK_SURFS",       "CHUNK_OCCLUDERS",       "CHUNK_SKY_INFO",    "CHUNK_TER_SPLIT_LEVEL",
};
}   // namespace

// The id is unsigned, so a negative value passed in turns into a huge one and yields null too.
const char* BspChunkName(unsigned id)
{
    return id < CHUNK_COUNT ? s_chunkNames[id] : nullptr;
}
