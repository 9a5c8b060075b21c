#pragma once
// The records of the loaded world, as every part of the world reads them.
//
// These are the in-memory forms: fields in the order of the map file's
// records, pointers at their native width. The map file stores each record
// in a fixed little-endian layout with 32-bit pointer slots; bsp_file_records.h
// turns one form into the other field by field. A child link of a node
// above 0 is a node, 0 is solid space and a negative value c is leaf -c - 1;
// -1 means none for leaves, zones, surfaces, shaders, light maps and link heads.
#include <cstdint>

#include "math/aabb.h"
#include "math/matrix.h"
#include "math/plane.h"
#include "math/vector.h"
#include "render/render_types.h"

class cModelStatic;

// Surface flags (tSurfaceBsp::flags).
enum
{
    SURF_SKY = 0x1,
    SURF_NO_COLLISION = 0x2,
    SURF_FIRST_GROUP = 0x4,
    SURF_NO_GEOMETRY = 0x8,
    SURF_WATER = 0x20,
    SURF_NO_FILE_GEOMETRY = 0x40,
    SURF_ONE_SIDED = 0x80,
    SURF_LIGHTMAP_CHANGED = 0x100,
    SURF_LIGHTMAP_MARK = 0x200,
    SURF_LOADED = 0x400,
};

// Brush contents and flags (tBspBrush::flags, tBspInvBrush::contents).
enum
{
    BRUSH_FACE = 0x1,
    BRUSH_BLENDED = 0x4,
    BRUSH_SHADER_FLAG2 = 0x10,
    BRUSH_BREAKABLE = 0x20,
    BRUSH_INVALID = 0x40,
    BRUSH_SKY = 0x400,
};

// Static model placement flags (tBspModel::flags) and model name flags.
enum
{
    MODEL_PLACE_DRAW_FLAG = 0x1,
    MODEL_PLACE_BUSH = 0x2,
    MODEL_PLACE_TREE = 0x4,
    MODEL_PLACE_CULL_BOUND = 0x10,
    MODEL_PLACE_BLENDED = 0x20,
    MODEL_PLACE_WATER = 0x40,
    MODEL_NAME_WATER = 0x40,
};

struct tBspNode
{
    uint16_t plane;
    int16_t parent;     // -1 for the root
    int16_t child[2];   // front, back
    tAABB bound;
};

struct tBspLeaf
{
    uint16_t numSurfs;
    uint16_t numBrushGroups;
    uint16_t numExtra;        // a further u16 list, held as read
    uint16_t numBeziers;
    uint16_t numModels;
    uint16_t numWaterEnts;    // water entities linked into the leaf
    uint16_t numInvBrushes;
    uint16_t flags;           // bit 0: an invisible brush of the leaf is sky
    int32_t firstSurf;
    uint16_t firstBrushGroup;
    int16_t parent;
    uint16_t* extraList;      // the four lists: null when their count is 0
    uint16_t* bezierList;
    uint16_t* modelList;
    uint16_t* invBrushList;
    int32_t drawFrame;
    int32_t entLink[2];       // first entity link of the client and the server side
    tAABB bound;
    uint16_t contents;
    uint16_t zone;
};

struct tSurfaceBsp
{
    int32_t plane;
    uint32_t flags;
    tAABB bound;
    int32_t drawPos;          // -1 until assigned after loading
    int32_t numVerts;
    uint16_t numIndices;
    int16_t decalHead;
    tVXBsp* verts;
    uint16_t* indices;        // triangle list
    int32_t drawFrame;
    int32_t shader;           // shader handle
    int32_t lightmapTexture;  // -1 none
};

struct tLightmapInfo
{
    int32_t first;            // first placement; -1 no light map
    uint16_t count;
    uint8_t current;          // the variant the vertices carry
    uint8_t requested;
};

struct tBspSurfInfo
{
    void* runtime;
    int16_t shader;           // index into the world shaders
    uint16_t word6;
    tLightmapInfo lightmap;
};

struct tBspLightmapPlacement
{
    int32_t page;
    float u, v;               // offset of the placement within its page
    uint32_t words[4];        // held as read
    tVect3 origin, s, t;
};

struct tBspBrush
{
    int32_t firstSide;
    int32_t numSides;
    uint32_t flags;
    int32_t selectFrame;
    tAABB bound;
};

struct tBspBrushSide
{
    int32_t plane;
    int32_t surf;             // -1 none
    int32_t texVecs;          // index into the texture vectors
};

struct tBspBrushGroup
{
    uint16_t firstBrush;
    uint16_t numBrushes;
    int32_t word4;
    int32_t frame;
    tAABB bound;              // member brushes grown by 0.5
};

struct tBspInvBrush
{
    uint32_t contents;        // 0x400 sky
    int32_t numPlanes;
    int32_t* planes;
    int32_t selectFrame;
    tAABB bound;
};

struct tBspZone
{
    uint16_t numLeafs;
    uint16_t firstLeaf;       // the zone's leaves are a contiguous range
    uint16_t numList;
    uint16_t word6;           // held as read
    uint16_t* list;
    int32_t frame;
    uint8_t held16[24];       // bytes +16 .. +39, held as read
    uint16_t group;
    uint8_t held42[10];       // bytes +42 .. +51, held as read
};

// Zone portal flags.
enum
{
    ZONE_PORTAL_OPEN = 0x1,
    ZONE_PORTAL_OUTLINED = 0x4,
};

struct tBspZonerGroup
{
    int32_t plane;
    int32_t word4;
    uint16_t numLeafs;        // run in the zoner leaf table
    uint16_t firstEntry;
    uint32_t flags;
    int32_t frame;
    tVect3 corners[4];
    tAABB bound;
};

struct tBspDrawZone
{
    int32_t word0;
    int32_t frame;
    tAABB bound;
};

struct tBspZoneLink
{
    int16_t leaf;
    uint8_t held[6];
};

struct tBspPortal
{
    uint16_t leaf[2];
};

// Portal file: the polygon of map portal i (36 bytes in the file: int,
// point count, pointer slot written 0, bound).
struct tBspPrtPortal
{
    int32_t unused;
    int32_t numPoints;
    tVect3* points;   // into the world's point block
    tAABB bound;
};

// Portal file: the planes bounding a leaf (8 bytes in the file: count, pointer slot).
struct tBspLeafHull
{
    int32_t numPlanes;
    uint16_t* planes;   // indices into the map's planes
};

struct tBspModel
{
    uint8_t name;             // model name index
    uint8_t cullClass;
    int16_t vegIndex;
    tVect3 pos, rot, scale;
    cModelStatic* instance;   // null in the file
    int32_t drawFrame;
    int32_t selectFrame;
    tAABB bound;
    uint32_t flags;
};

enum
{
    BSP_MODEL_NAME_SIZE = 236
};

struct tBspModelName
{
    char name[BSP_MODEL_NAME_SIZE];
    int32_t treeType;
    float f240;
    uint8_t held244[4];
    float cullSize;
    uint32_t flags;
};

enum
{
    BSP_SHADER_NAME_SIZE = 36
};

struct tBspShader
{
    char name[BSP_SHADER_NAME_SIZE];
    int32_t handle;           // -1 until loaded
};

struct tFog
{
    uint32_t colour;
    float start;
    float end;
    int32_t enabled;
};

struct tBspFogGroup
{
    uint8_t held0[6];
    uint16_t numList;
    uint16_t* list;
    uint8_t held12[4];
};

struct tBspFogInfo
{
    uint8_t bytes[40];
};

struct tBspEaxItem
{
    uint8_t bytes[20];
};

struct tBspEaxZone
{
    uint8_t bytes[136];
};

struct tBspEnvSound
{
    int32_t word0;
    int32_t word4;
    char* name;               // owned
    int32_t word12, word16, word20;
};

struct tTexVecsInfo
{
    tVect3 s, t;
    float sOffset, tOffset;
};

// Sky: the faces as stored, six of 11304 bytes (a 40-byte header and 8 x 8
// cells of four vertices and 16 further bytes).
enum
{
    SKY_FACE_BYTES = 11304,
    SKY_FACE_HEADER = 40,
    SKY_CELL_BYTES = 176,
    SKY_CELLS = 64,
    SKY_DATA_BYTES = 6 * SKY_FACE_BYTES,
};

struct tBspSkyFace
{
    char name[36];
    int32_t shader;
    int32_t vertexBuffer;
    int32_t indexBuffer;
    int32_t numVerts;
    tVXBsp* verts;
    int32_t numIndices;
    uint16_t* indices;
    tAABB bound;
};

// ---- brush models ----------------------------------------------------------------------------

struct tModelSide
{
    _tPlane plane;            // model space
    int32_t shader;           // in the map: brush-model shader index
    int32_t numPoints;
    tVect3* points;
    tVect3* normals;
    tTexVecsInfo texVecs;
    tVect3 worldNormal;
    float worldDist;
    int32_t word84;
    int32_t decalHead;
};

struct tBspModelPart
{
    int32_t numSides;
    tModelSide* sides;
    uint32_t flags;
    tVect3 centre;
    tVect3 axes[3];
    float half[3];
    tAABB worldBound;
};

struct tBspModelMesh
{
    int16_t shader;           // in the map: brush-model shader index; -1 not drawn
    uint16_t kind;            // 0: tVXMesh vertices, 1: tVXBsp vertices
    uint16_t numVerts;
    uint16_t numIndices;
    void* verts;
    uint16_t* indices;
};

enum
{
    BSP_BRUSH_MODEL_NAME_SIZE = 8
};

struct tBspBrushModel
{
    char name[BSP_BRUSH_MODEL_NAME_SIZE];
    uint32_t flags;
    int32_t numParts;
    tBspModelPart* parts;
    int32_t numMeshes;
    tBspModelMesh* meshes;
    tVect3 pos;
    m3x3 rot;
    tAABB bound;
    tVect3 axes[3];           // scaled by the half lengths
};

// ---- Bezier patches --------------------------------------------------------------------------

// Vertex attributes of a patch point: normal (x 1/127), texture and
// light-map coordinates (x 1/1024 and x 1/65535).
struct tBezierAttr
{
    int8_t normal[3];
    uint8_t unused;
    uint16_t u, v;
    uint16_t lu, lv;
};

struct tBezierRow
{
    int32_t surf;
    tBezierAttr* attrs;       // ring size x 2
};

enum
{
    BEZIER_MAX_RING = 17
};

struct tBezierPath
{
    uint16_t surfCount;
    uint16_t ringSize;        // 2^k + 1, at most 17
    int32_t firstSurf;
    uint32_t flags;
    int32_t enableBits;
    int32_t unused[2];
    int32_t selectFrame;
    int32_t capSurf[2];
    tBezierAttr* capData[2];  // ring size + 1 records; null: no cap
    int32_t rowCount;
    tBezierRow* rows;
    tVect3 capCentre[2];
    tVect3* points;           // ring size x (rowCount + 1)
    uint8_t* levels;          // ring size - 2 error levels
    tAABB bound;
    float minDist2;
    float maxDist2;
};
