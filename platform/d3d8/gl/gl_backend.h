#pragma once
// The OpenGL backend of the Direct3D 8 stand-in (fixed function, OpenGL 4.5
// compatibility profile over Mesa). It receives resolved state from the
// device front end and turns it into GL calls, sending only what changed.
//
// Conventions fixed once per context: glClipControl(UPPER_LEFT,
// ZERO_TO_ONE), so Direct3D's depth range and its top-down rows hold (row 0
// of every render target is the image top, as in a locked surface); every
// render target is an FBO; Direct3D's row-vector matrices go to
// glLoadMatrixf unchanged; a clip fix adds Direct3D's half-pixel offset.
// GL object names stay inside the backend.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/gl/sm1.h"

namespace d3d8sim {
namespace gl {

// The half-pixel clip fix moves right by 1/W and down by this much of 1/H:
// GL breaks edge ties bottom-left and Direct3D top-left, so an edge on a
// pixel centre (a top edge includes the row, a bottom edge leaves it out)
// must not stay an exact tie.
constexpr float kHalfPixelDown = 1.0f - 2.0f / 64.0f;

// ---- formats -----------------------------------------------------------------------------

struct tGlFormat
{
    D3DFORMAT format;
    GLenum internal;   // internal format (or compressed format)
    GLenum layout;     // pixel transfer format
    GLenum type;       // pixel transfer type
    bool compressed;
    bool depth;
    // Formats GL has no layout for are expanded at upload: count texels of
    // the Direct3D layout to RGBA 16-bit signed normalised values.
    void (*expand)(const uint8_t* source, uint32_t count, int16_t* rgba) = nullptr;
};
// Null for a format this backend cannot hold in GL.
const tGlFormat* GlFormat(D3DFORMAT format);

// ---- vertex formats ------------------------------------------------------------------------

struct tFvfLayout
{
    uint32_t size = 0;
    bool pretransformed = false;   // XYZRHW
    int weights = 0;               // blend weights after the position (the last may be UBYTE4 indices)
    int normal = -1;               // byte offsets, -1 when absent
    int diffuse = -1;
    int texSets = 0;
    int tex[8] = {};
    int weightOffset = 12;
};
tFvfLayout DecodeFvf(DWORD fvf);

// ---- texture stages ------------------------------------------------------------------------

// How one GL texture unit is set for a draw: resolved from the stage states,
// the bound texture and the vertex format, without touching GL.
struct tStageSetup
{
    bool enabled = false;        // the unit takes part in the cascade
    GLenum textureTarget = 0;    // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP
    bool dummy = false;          // no texture: the 1 x 1 white texture stands in
    GLenum combineRgb = GL_MODULATE, combineAlpha = GL_MODULATE;
    GLenum sourceRgb[3] = {}, operandRgb[3] = {};
    GLenum sourceAlpha[3] = {}, operandAlpha[3] = {};
    float scaleRgb = 1.0f, scaleAlpha = 1.0f;
    int coordSet = -1;           // vertex set read by the unit, -1: none (0, 0, 0, 1)
    GLenum generation = 0;       // 0, GL_NORMAL_MAP, GL_EYE_LINEAR or GL_REFLECTION_MAP
    float matrix[16];            // texture matrix, row-vector layout (glLoadMatrixf as is)
};

// The texture matrix GL needs for Direct3D's flags (TEXTURETRANSFORMFLAGS),
// coordinate source (TEXCOORDINDEX) and texture type.
void ResolveTextureMatrix(const D3DMATRIX& m, DWORD flags, DWORD coordIndex, bool cube, float out[16]);
// The units of a draw (units: how many GL offers, at most 8).
void ResolveStages(const tDeviceState& state, const tFvfLayout& layout, int stageCount, int units,
                   tStageSetup out[kMaxStages]);

// ---- resources -----------------------------------------------------------------------------

// The backend's record of a resource (cResource::m_pBackendData).
struct tGlResource
{
    enum eKind
    {
        TEXTURE,        // GL texture (2D or cube), levels and faces
        RENDERBUFFER,   // depth surfaces
        BUFFER,         // vertex or index buffer
    } kind;
    GLuint name = 0;
    GLenum target = 0;            // GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_RENDERBUFFER, buffer target
    const tGlFormat* format = nullptr;
    uint32_t levels = 1;
    // Per surface (face * levels + level): GL holds newer contents than
    // the CPU copy (after drawing, clearing or a GPU copy).
    std::vector<uint8_t> gpuNewer;
};

// Where a surface lives in GL.
struct tGlSurface
{
    tGlResource* resource = nullptr;   // null: CPU memory only
    GLenum imageTarget = 0;            // GL_TEXTURE_2D or a cube face target
    uint32_t level = 0;
    uint32_t face = 0;
    uint32_t index = 0;                // into gpuNewer
};
tGlSurface Locate(cSurface* surface);

// ---- the backend ----------------------------------------------------------------------------

class cGlBackend : public cBackend
{
public:
    explicit cGlBackend(HWND window);
    ~cGlBackend() override;
    const char* Name() const override { return "gl"; }

    void CreateResource(cResource* resource) override;
    void DestroyResource(cResource* resource) override;
    void UploadSurface(cSurface* surface) override;
    void UploadBuffer(cBuffer* buffer) override;
    void ReadBack(cSurface* surface) override;
    void CreateShader(cShader* shader) override;
    void DestroyShader(cShader* shader) override;

    void Draw(const tDrawSnapshot& draw) override;
    void Clear(const tClearSnapshot& clear) override;
    void Copy(cSurface* source, cSurface* dest) override;
    void Present(cSurface* backBuffer, HWND window, const D3DGAMMARAMP& gamma) override;
    void FrontBuffer(HWND window, cSurface* dest) override;

    // Linked GL programs made so far (one per program key).
    size_t ProgramCount() const { return m_programs.size(); }

private:
    // resources.cpp
    tGlResource* MakeTexture(cResource* owner, const tFormatInfo& format, bool cube, uint32_t width,
                             uint32_t height, uint32_t levels, const std::vector<cSurface*>& surfaces);
    void UploadLevel(cSurface* surface, const tGlSurface& where);
    GLuint Framebuffer(cSurface* colour, cSurface* depth);
    void ForgetName(GLuint name, bool renderbuffer);
    void BindTarget(cSurface* colour, cSurface* depth);
    void MarkDrawn(cSurface* surface);

    // state.cpp
    void ApplyRaster(const tDeviceState& s);
    void ApplyBlend(const tDeviceState& s);
    void ApplyDepth(const tDeviceState& s);
    // program: a vertex program gives the fog factor (gl_FogFragCoord).
    void ApplyFog(const tDeviceState& s, bool on, bool program);
    void ApplyLighting(const tDeviceState& s, const tFvfLayout& layout, bool on);
    void ApplyTransforms(const tDeviceState& s, bool pretransformed, bool blended, uint32_t targetWidth,
                         uint32_t targetHeight);
    void Enable(GLenum cap, bool on);

    // stages.cpp
    void ApplyStages(const tDeviceState& s, const tStageSetup setup[kMaxStages]);
    void ApplySampler(const tDeviceState& s, int unit);
    // Logs, once per stage, state and value, what of the fixed-function
    // stages GL draws only as a substitute (an operation without a
    // combiner, the temp register, a specular argument outside the stage
    // program, a result argument other than current).
    void ReportStages(const tDeviceState& s, int stageCount);
    void Report(int stage, DWORD state, DWORD value, const char* what);

    // draw.cpp
    void SetArrays(const tDrawSnapshot& draw, const tFvfLayout& layout, const tStageSetup setup[kMaxStages],
                   const uint8_t* base, GLuint buffer, const float* positions);

    // programs.cpp: the GL program of a draw (null: fixed function; false
    // when the program cannot be made and the draw is dropped), its
    // uniforms, and the generic arrays of a vertex program.
    bool ApplyProgram(const tDrawSnapshot& draw, const cShader* vertex, const cShader* pixel, bool pretransformed,
                      int stageCount, const tStageSetup setup[kMaxStages], bool constantsChanged);
    tGlProgram* FindProgram(const tProgramKey& key, const cShader* vertex, const cShader* pixel);
    void UseProgram(GLuint name);
    void SetAttributes(const tDrawSnapshot& draw, const tGlShader& shader, const uint8_t* base, GLuint buffer);
    void DisableAttributes();

    std::map<tProgramKey, tGlProgram> m_programs;
    std::vector<tStageProgram> m_stagePrograms;   // key.stages - 1 indexes them
    uint32_t m_nextSerial = 1;
    uint64_t m_constantStamp = 0;   // grows with every change of the shader constants
    GLuint m_currentProgram = 0;

    std::set<uint64_t> m_reported;   // (stage, state, value) of substitutes already logged
    GLuint m_dummyTexture = 0;
    GLuint m_samplers[kMaxStages] = {};
    int m_units = 8;
    bool m_bFogDistance = false;
    std::map<std::pair<uint64_t, GLuint>, GLuint> m_framebuffers;   // (colour, depth) -> FBO
    GLuint m_boundFramebuffer = 0;
    cSurface* m_pBoundColour = nullptr;
    cSurface* m_pBoundDepth = nullptr;

    // What GL holds (the translator's side of the diff).
    struct tCache
    {
        bool valid = false;
        uint32_t caps = 0;           // enables known to be on (bit per tracked cap)
        uint32_t capsKnown = 0;
        bool pretransformed = false, blended = false, vertexProgram = false;
        int stageCount = -1;
        int fvfTexSets = -1;
        DWORD fvf = 0xFFFFFFFF;
        GLuint texture[kMaxStages] = {};
        GLenum textureTarget[kMaxStages] = {};
        uint32_t samplerState[kMaxStages][7] = {};
        bool samplerValid[kMaxStages] = {};
        // vertex arrays
        GLuint arrayBuffer = 0xFFFFFFFF;
        const uint8_t* arrayBase = nullptr;
        const float* arrayPositions = nullptr;
        UINT arrayStride = 0;
        int arrayStages = -1;
        uint64_t arrayUnits = 0;
        bool fixedArrays = true;          // the fixed-function arrays are the ones set up
        uint32_t attributes = 0;          // generic arrays enabled
        const tGlShader* attributeShader = nullptr;
    } m_cache;

    std::vector<uint8_t> m_scratch;       // blended vertices
    std::vector<float> m_positions;       // pretransformed positions (x, y, z, 1) / rhw
    // The last image presented to each window (kept for GetFrontBuffer).
    struct tFront
    {
        GLuint texture = 0;
        uint32_t width = 0, height = 0;
    };
    std::map<HWND, tFront> m_fronts;
    GLuint m_readFramebuffer = 0;
};

// Bits of tracked enables.
int CapIndex(GLenum cap);
// A D3DCOLOR as GL's (r, g, b, a); a float state value from its bits.
void Colour(D3DCOLOR c, float out[4]);
float Float(DWORD bits);

// The array pointer of a vertex attribute: with a buffer object bound, base
// is an offset into it (often 0) and never a real address, so the sum is
// taken on integers.
inline const void* ArrayAt(const uint8_t* base, int offset)
{
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(offset));
}

}   // namespace gl
}   // namespace d3d8sim
