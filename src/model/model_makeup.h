#pragma once
// cModelMakeup: a named set of shader strokes for one skin. A mesh names its
// stroke by index (its shader index); the same meshes can be drawn with any
// makeup of the skin. A stroke holds the shader's name, its index in the
// shader manager once loaded (-1 before) and the shader's blend value.
//
//   cModelMakeup* makeup = skin->CreateMakeup();
//   makeup->SetName("red");
//   int stroke = makeup->AddShader("Skin01");
//   makeup->Precache();                  // loads the shaders (counts as use)
//   int shader = makeup->GetShader(stroke);
//
// Precache cycle: BeginPrecache sets the usage to 0; every Precache counts;
// EndPrecache gives back the shaders of a makeup nobody precached (and
// returns 1 so that its skin can go).
//
// Record (inside a skin file): name string (at most 23 bytes), u16 stroke
// count, one string per stroke (at most 31 bytes). Longer names in a record
// fail the load; longer names handed to SetName or AddShader are cut and logged.
#include <cstdint>

class cModelFileLoad;
class cModelFileSave;

enum
{
    MAKEUP_NAME_SIZE = 24,    // name buffer: 23 characters and the terminator
    MAKEUP_STROKE_SIZE = 32,  // stroke name buffer: 31 characters and the terminator
};

struct tMakeupStroke
{
    char name[MAKEUP_STROKE_SIZE];
    int shader;   // shader index, -1 while none is loaded
    int blend;    // the loaded shader's blend value, 0 while none
};

class cModelMakeup
{
public:
    // Empty name, no strokes, blend 0, usage 0, reference count 1.
    cModelMakeup();
    // Reads the record; a record that does not hold together raises after a
    // MESHMAN line. Strokes the makeup had are given back first.
    virtual void Load(cModelFileLoad* file);
    virtual void Save(cModelFileSave* file) const;
    // Gives back every loaded shader the manager still has, frees the strokes.
    virtual ~cModelMakeup();
    cModelMakeup(const cModelMakeup&) = delete;
    cModelMakeup& operator=(const cModelMakeup&) = delete;

    void SetName(const char* name);
    const char* GetName() const { return m_szName; }

    // Appends a stroke {name, -1, 0} and returns its index; a name already
    // present (ignoring case) raises "Shader %s already exists in makeup %s.\n".
    int AddShader(const char* name);
    // Removes the last stroke (index must be the last); its shader is kept.
    void RemoveShader(unsigned short index);
    // Index of the stroke of that name ignoring case, -1 if none.
    int FindShader(const char* name) const;
    uint16_t GetShaderCount() const { return m_wStrokeCount; }
    // Stroke i, no bounds check.
    const char* GetShaderName(unsigned short i) const { return m_pStrokes[i].name; }
    int GetShader(unsigned short i) const { return m_pStrokes[i].shader; }
    int GetBlend(unsigned short i) const { return m_pStrokes[i].blend; }
    int GetBlend() const { return m_nBlend; }
    // Stroke i, no bounds check (the console compiler is handed them).
    const tMakeupStroke* GetStroke(unsigned short i) const { return &m_pStrokes[i]; }

    void AddRef() { ++m_nRefCount; }
    // One reference less; the new count. The makeup is not deleted by it.
    int Release() { return --m_nRefCount; }
    int GetRefCount() const { return m_nRefCount; }

    void BeginPrecache() { m_nUsage = 0; }
    // Loads the shaders not loaded yet ("DefaultMESHShader" standing in for
    // one that cannot be loaded), refreshes the blends, counts one use; 1
    // when every stroke has a usable shader. 0 without a shader manager.
    int Precache();
    int IsPrecached() const { return m_nUsage != 0 ? 1 : 0; }
    int GetUsage() const { return m_nUsage; }
    // Usage 0: gives back every loaded shader and returns 1; else 0.
    int EndPrecache();
    // "\t\tMakeup: %s\n", "\t\tUsage: %d\n", "\t\tPrecached: %s\n" on MESHMAN.
    void Dump() const;

private:
    void ReleaseStrokes();

    char m_szName[MAKEUP_NAME_SIZE];
    tMakeupStroke* m_pStrokes;   // tracked array of m_wStrokeCount
    uint16_t m_wStrokeCount;
    int m_nBlend;
    int m_nUsage;
    int m_nRefCount;
};
