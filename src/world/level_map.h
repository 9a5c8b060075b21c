#pragma once
// cLevelMap: the in-game map of a level that the host shows to the player.
// A graph of points in the world's x-z plane joined by links, split into
// height levels, with agent, information-area and exit-area markers per
// level. Loaded from and saved to its own little-endian file, scaled with
// the world by the host, drawn with the renderer's 2-D lines as a flat view
// of a rectangle of a level or as a radar turned with the viewer's heading.
// Nothing inside the module creates one; the class is exported for the host.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "math/matrix.h"
#include "math/vector.h"

class cFile;

// An information area: a NUL-terminated name (at most 259 characters) and
// its position in world units. 272 bytes in the file.
struct _tInfoArea
{
    char name[260];
    tVect3 pos;
};

// An exit area: two vectors carried and scaled with the map (handed on
// unchanged), then the area's position on the map. 36 bytes in the file.
struct _tExitArea
{
    tVect3 a;
    tVect3 b;
    tVect3 pos;
};

// Drawing style: the ARGB colours of the view frame and of the map lines,
// then three values kept for the host's own markers.
struct _tLMapDefs
{
    uint32_t frameColor;
    uint32_t lineColor;
    uint32_t user[3];
};

// Copies an info-area name into a 260-byte field, always terminated and
// never reading past the source's own field.
inline void LevelMapCopyName(char* dest, const char* src)
{
    const size_t n = strnlen(src, sizeof(_tInfoArea::name) - 1);
    memcpy(dest, src, n);
    memset(dest + n, 0, sizeof(_tInfoArea::name) - n);
}

static_assert(sizeof(_tInfoArea) == 272, "info area record");
static_assert(sizeof(_tExitArea) == 36, "exit area record");
static_assert(sizeof(_tLMapDefs) == 20, "style record");

// Load flag: the link flags section is present (a file written by Save
// always has it).
enum
{
    LMAP_LOAD_LINK_FLAGS = 2
};

// The file's record sizes.
enum
{
    LMAP_HEADER_SIZE = 56,
    LMAP_INFO_SIZE = 272,
    LMAP_EXIT_SIZE = 36,
    LMAP_NAME_SIZE = 260,
};

class cLevelMap
{
public:
    // Empty: no arrays, counts 0, sizes -1, style colours -1, iterators -1.
    cLevelMap();
    virtual ~cLevelMap();
    cLevelMap(const cLevelMap&) = delete;
    cLevelMap& operator=(const cLevelMap&) = delete;

    // Frees every array; sizes -1, vectors null, counts 0. The style, the
    // iterators and the view caches are kept.
    virtual void Reset();
    // Multiplies every position, both ends of each level's height range,
    // origin, extent, width, depth and extra by f. A factor that is not
    // finite or not above 0 is refused with a log line and changes nothing.
    virtual void Scale(float f);
    // Writes the file layout (link flags always); 1, or 0 at the first short write.
    virtual int Save(FILE* file);
    // Save into the path opened "wb"; 0 when it cannot be opened or a write fails.
    virtual int Save(char* path);
    // Reset, then reads the file; flags LMAP_LOAD_LINK_FLAGS says the link
    // flags are present. 1 on success. A short read, a map without points,
    // links or levels, or any range or link outside the counts gives 0
    // with a logged error and nothing kept.
    virtual int Load(cFile* file, unsigned char flags);
    // Load from a disk file; 0 when it cannot be opened.
    virtual int Load(char* path, unsigned char flags);
    // Radar view of a level centred on map point (cu, cv), turned so the
    // heading points up; zoom 1 shows a circle of the map's full diagonal.
    // Nothing for a level outside 0..numLevels-1. The last two arguments are not used.
    virtual void Draw(tVect3& heading, int x, int y, float w, float h, float cu, float cv, float zoom, int level,
                      int frame, unsigned int unused, int unused2);
    // Flat view of the map window (cu +- hu, cv +- hv) of a level into the
    // screen rectangle (x, y, w, h); mode 1 draws a dot per link. Leaves its
    // mapping for the marker accessors. The unsigned argument is not used.
    virtual void Draw(int x, int y, float w, float h, float cu, float cv, float hu, float hv, int level, int frame,
                      unsigned int unused, int mode);
    // Count of the level's markers of the kind (-1 for a bad level); with
    // toScreen they are also converted to the last flat view's screen x and
    // z into agentScreen / infoScreen / exitScreen. The pointer is not used.
    virtual int GetAgentPoints(int level, tVect3* unused, int& n, int toScreen);
    virtual int GetInfoPoints(int level, _tInfoArea* unused, int& n, int toScreen);
    virtual int GetExitAreas(int level, _tExitArea* unused, int& n, int toScreen);
    // Agent i in world units; the null vector outside 0..numAgents-1.
    virtual tVect3 GetAgentPosition(int i);
    // Shared iterators over a level's markers: the first element comes with
    // result 0, the following ones with 1, and after the last it starts over
    // with 0. A level without elements of the kind (or a bad level) gives 0
    // and writes nothing.
    virtual int GetNextAgentPoint(int level, tVect3& p, int toScreen);
    virtual int GetNextInfoPoint(int level, _tInfoArea& a, int toScreen);
    virtual int GetNextExitArea(int level, _tExitArea& a, int toScreen);
    // Marker counts of a level; -1 for a level outside 0..numLevels-1.
    virtual int GetAgentsNumber(int level);
    virtual int GetInfosNumber(int level);
    virtual int GetExitsNumber(int level);
    // The first level whose height range holds y strictly; -1 when none.
    virtual int GetLevel(float y);
    virtual void SetStyle(_tLMapDefs& s);
    virtual void GetStyle(_tLMapDefs& s);

    // Radar screen position of point i (relative to the view's corner,
    // x and z used) into screenPoints; marks it computed. Nothing for a bad i.
    void TransformMapPoints(int i, m4x4& turn, tVect3& centre, float halfW, float halfH, float scale);
    // Edge code of point i against the rectangle (tolerance 0.001): bit 0
    // at or right of x1, bit 1 at or left of x0, bit 2 at or beyond z1, bit 3 at or before z0.
    char PointRel(int i, float x0, float x1, float z0, float z1);

protected:
    // Whether the link i -> k may cross the rectangle.
    virtual int Drawable(int i, int k, float x0, float x1, float z0, float z1);
    // Whether point i lies in the rectangle grown by 0.001 on every side.
    virtual int Drawable(int i, float x0, float x1, float z0, float z1);

public:
    tVect3 origin;
    tVect3 extent;
    int numLevels;
    float width, depth;
    float extra[2];
    int numPoints, numLinks, numAgents, numInfos, numExits;
    tVect3* points;
    unsigned char* linkFlags;
    int* links;
    unsigned char* pointLinkCount;
    int* pointFirstLink;
    int* levelFirstPoint;
    int* levelPointCount;
    float* levelHeights;   // low, high per level
    tVect3* agents;
    _tInfoArea* infos;
    _tExitArea* exits;
    int* levelItems;   // six per level: first and count of agents, infos, exits
    tVect3* screenPoints;
    tVect3* agentScreen;
    _tInfoArea* infoScreen;
    _tExitArea* exitScreen;
    unsigned char* pointFlags;   // bit 0 inside the radar circle, bit 1 position computed
    _tLMapDefs style;
    float halfDiagSq;
    // Radar cache: the inputs of the last radar set-up.
    int radarLevel;
    float radarScreenW, radarScreenH, radarCentreU, radarCentreV, radarZoom;
    tVect3 radarHeading;
    // Flat mapping of the last flat view.
    float flatLowX, flatLowZ, flatPixelsX, flatPixelsZ;
    int flatScreenX, flatScreenY;
    // Radar set-up.
    float radarRadiusSq, radarHalfW, radarHalfH, radarScale, radarHalfDiag;
    tVect3 radarCentre;
    m4x4 radarTurn;
    int agentIter, infoIter, exitIter;

private:
    int ReadBody(cFile* file, unsigned char flags);
    int Validate() const;
    void ToFlatScreen(tVect3& p) const;
    tVect3 RadarScreen(int i, int x, int y, float h);
};
