#pragma once
// cBspRain: the rain of a map. Precomputed drops (a vertical streak from a
// top to a bottom vertex) grouped by the leaf they fall in, drawn as
// camera-facing quads for the leaves seen this pass, and short splash
// meshes where a drop reaches the ground. The map's rain chunk holds the
// payload Load reads and Save writes (little-endian, field by field):
//   f32 version 3.15; i32 N; N x 96-byte drops; f32 width; per leaf of the
//   tree: i32 M, M x u16 drop indices; 256-byte rain shader name; 256-byte
//   splash shader name; i32 (kept); f32 rain distance. N = 0 ends after N.
//
//   cBspRain* rain = snew<cBspRain>();
//   rain->SetMap(tree);               // the leaf count of the lists
//   if (!rain->Load(file, 1)) sdelete(rain);
//   rain->Draw();                     // once per drawing pass
#include <cstdint>
#include <cstdio>

#include "math/vector.h"
#include "render/render_types.h"

class cBspTree;
class cFile;

enum
{
    RAIN_DROP_SPLASHES = 0x1,   // tRainDrop::flags: the drop splashes where it lands
    RAIN_MAX_SLOPS = 1024,      // splashes listed in one pass; the rest are dropped
    RAIN_SLOP_VERTICES = 15,
    RAIN_SLOP_INDICES = 45,
    RAIN_NAME_SIZE = 256,
    RAIN_FILE_DROP = 96,        // bytes of a stored drop
};

// One drop. The last four words are run-time state the payload carries too.
struct tRainDrop
{
    tVXBsp top;
    tVXBsp bottom;
    int drawFrame;      // the tree's draw frame when last drawn
    float splashTime;   // clock (seconds) when the drop last started to splash
    int flags;          // RAIN_DROP_SPLASHES
    int surface;        // surface the drop lands on (splash colour), -1 none
};

struct tRainSlop
{
    tVect3 pos;
    float time;
    int surface;
};

class cBspRain
{
public:
    cBspRain();
    virtual ~cBspRain();

    // Remembers the tree and takes its leaf count as the number of per-leaf
    // lists. Call before Load.
    void SetMap(cBspTree* tree);
    // Reads the payload at the file's position. 1 on success; 0 on a wrong
    // version (logged), N = 0, a short read or a bad list (everything freed).
    // With loadShaders the two shaders are loaded (a fatal error when neither
    // a named nor a fall-back shader exists).
    int Load(cFile* file, int loadShaders);
    // Bytes Load may read from the file's position (the chunk's size); 0
    // reads up to the end of the file.
    void SetLoadLimit(int64_t bytes) { m_nLoadLimit = bytes; }
    // Writes the payload, version 3.15 first.
    void Save(FILE* file);
    // Multiplies the top and bottom positions of every drop (not the width).
    void Scale(float factor);
    // Releases shaders and arrays and restores the constructed defaults.
    void Free();

    // Once per drawing pass (the flush's rain step).
    void Draw();
    void DrawLeaf(int leaf);
    void DrawLeafWire(int leaf);
    void DrawSlops();
    void AddSlop(tRainDrop& drop);

    // The rain clock in seconds (GetTickCount at the last Draw).
    static float m_fTime;

    // Read access for tools and tests.
    int GetNumDrops() const { return m_nDrops; }
    tRainDrop* GetDrops() { return m_pDrops; }
    float GetWidth() const { return m_fWidth; }
    int GetNumLeafLists() const { return m_nLeafLists; }
    int GetLeafCount(int leaf) const { return m_pLeafCounts[leaf]; }
    const uint16_t* GetLeafDrops(int leaf) const { return m_pLeafDrops[leaf]; }
    const char* GetShaderName() const { return m_szShader; }
    int GetShaderHandle() const { return m_nShader; }
    int GetSlopShaderHandle() const { return m_nSlopShader; }
    const char* GetSlopShaderName() const { return m_szSlopShader; }
    float GetDistance() const { return m_fDistance; }
    int GetNumSlops() const { return m_nSlops; }
    const tRainSlop* GetSlops() const { return m_pSlops; }
    const tVect3& GetSide() const { return m_vSide; }
    const tVXColor* GetSlopTemplate() const { return m_slopTemplate; }
    const tVXColor* GetSlopWork() const { return m_slopWork; }
    const uint16_t* GetSlopIndices() const { return m_slopIndices; }

    // Builds a payload in memory for writers (the generator): the fields
    // Save writes. Takes copies.
    void Set(const tRainDrop* drops, int count, float width, const int* leafCounts, const uint16_t* const* leafDrops,
             int leafs, const char* shader, const char* slopShader, float distance);

private:
    void BuildSlopMesh();
    int Read(cFile* file, void* dest, int64_t bytes);
    int64_t Left(cFile* file) const;
    void LoadShaders();
    void FreeLists();
    void Quad(const tRainDrop& drop, tVXBsp* out) const;
    template <class F>
    void ForLeafDrops(int leaf, F draw);

    float m_fVersion;
    int m_nUnused;
    tRainDrop* m_pDrops;
    int m_nDrops;
    float m_fWidth;
    uint16_t** m_pLeafDrops;
    int* m_pLeafCounts;
    int m_nLeafLists;
    char m_szShader[RAIN_NAME_SIZE];
    int m_nShader;
    char m_szSlopShader[RAIN_NAME_SIZE];
    int m_nSlopShader;
    float m_fDistance;
    float m_fTriggerBase;
    cBspTree* m_pTree;
    tVect3 m_vCamera;
    tVect3 m_vForward;
    tVect3 m_vSide;
    tRainSlop* m_pSlops;
    int m_nSlops;
    tVXColor m_slopTemplate[RAIN_SLOP_VERTICES];
    tVXColor m_slopWork[RAIN_SLOP_VERTICES];
    uint16_t m_slopIndices[RAIN_SLOP_INDICES];
    int64_t m_nLoadLimit = 0;
    int64_t m_nLoadEnd = 0;
};
