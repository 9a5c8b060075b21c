#pragma once
// Chunk ids of the map file. A map is a sequence of chunks up to the end of
// the file, each an 8-byte header {u32 id, u32 size} and size payload bytes.
enum eBspChunk
{
    CHUNK_PLANES = 0,
    CHUNK_NODES = 1,
    CHUNK_LEAFS_OLD = 2,
    CHUNK_SURFS_OLD = 3,
    CHUNK_BRUSHES = 4,
    CHUNK_PORTALS = 5,
    CHUNK_SHADERS = 6,
    CHUNK_VIS_OLD = 7,
    CHUNK_LIGHT = 8,
    CHUNK_ENTITIES = 9,
    CHUNK_ORIGIN = 10,
    CHUNK_EAX = 11,
    CHUNK_BRUSH_MODELS = 12,
    CHUNK_MAP = 13,
    CHUNK_PATH = 14,
    CHUNK_INFO = 15,
    CHUNK_ZONES_1 = 16,
    CHUNK_SKY = 17,
    CHUNK_PATHEXTRA = 18,
    CHUNK_RAIN = 19,
    CHUNK_EXTRA = 20,
    CHUNK_TERRAIN_2 = 21,
    CHUNK_TERRAIN_1 = 22,
    CHUNK_FOG = 23,
    CHUNK_NEWPATHGRID = 24,
    CHUNK_ZONES = 25,
    CHUNK_ENV = 26,
    CHUNK_DRAWZONES = 27,
    CHUNK_VIS_PACKED = 28,
    CHUNK_PORTAL_INFO = 29,
    CHUNK_TEXVECS_INFO = 30,
    CHUNK_FOG_INFO = 31,
    CHUNK_BEZIER = 32,
    CHUNK_TERRAIN = 33,
    CHUNK_TERRAIN_GRASS = 34,
    CHUNK_DEBUG = 35,
    CHUNK_MODELS_OLD = 36,
    CHUNK_MODELS_VIS = 37,
    CHUNK_VIS = 38,
    CHUNK_INV_BRUSHES = 39,
    CHUNK_MODELS_VIS_PACKED = 40,
    CHUNK_MODELS = 41,
    CHUNK_LEAFS = 42,
    CHUNK_FOG_GROUPS = 43,
    CHUNK_DIRMAP = 44,
    CHUNK_TER_VIS = 45,
    CHUNK_LEAFS_ORDER = 46,
    CHUNK_BUMPMAP = 47,
    CHUNK_VEG_MODELS = 48,
    CHUNK_INV_MODELS = 49,
    CHUNK_TER_VIS_LEVEL = 50,
    CHUNK_SURFS = 51,
    CHUNK_OCCLUDERS = 52,
    CHUNK_SKY_INFO = 53,
    CHUNK_TER_SPLIT_LEVEL = 54,
    CHUNK_COUNT = 55
};

// "CHUNK_" and the name of each id; null outside 0 .. 54.
const char* BspChunkName(unsigned id);

// Load flags.
enum
{
    BSP_LOAD_SHADERS = 0x1,
    BSP_LOAD_LIGHTMAP_TEXTURES = 0x2,
    BSP_LOAD_VIS = 0x4,
    BSP_LOAD_GEOMETRY = 0x8,
    BSP_LOAD_MODELS = 0x20,
    BSP_LOAD_ENTITIES = 0x40,
    BSP_LOAD_PATH = 0x80,
    BSP_LOAD_PORTAL_FILE = 0x100,
    BSP_LOAD_INSTANCE_MODELS = 0x200,
};

// Save flags.
enum
{
    BSP_SAVE_WORLD = 0x1,
    BSP_SAVE_ENTITIES = 0x4,
    BSP_SAVE_PORTAL_FILE = 0x8,
};

// Map versions: major x 256 + minor.
enum
{
    BSP_VERSION_MAJOR = 7,
    BSP_VERSION_MINOR = 35,
    BSP_VERSION_7_2 = 7 * 256 + 2,
    BSP_VERSION_7_31 = 7 * 256 + 31,
    BSP_VERSION_7_33 = 7 * 256 + 33,
    BSP_VERSION_7_34 = 7 * 256 + 34,
    BSP_VERSION_7_35 = 7 * 256 + 35,
};

// The first word of an EAX chunk the world reads.
enum
{
    BSP_EAX_MAGIC = 54321
};
