#pragma once
// The values a shader script states, as the description of a shader
// (shader_interface.h) and the compiled shader store them. Scripts reach
// them through number globals of the same names; the script may pass any
// number, so every enumeration is a plain 32-bit integer type and no value
// is assumed to be one of the names.
#include <cstdint>

// Stage operation, and the operation a blend performs.
enum _tRenderOperation : int32_t
{
    SHADER_REPLACE = 0,      // the stage's result replaces what is below (no script constant)
    SHADER_KEEP = 1,         // the source is ignored (no script constant)
    SHADER_ADD = 2,
    SHADER_MODULATE = 3,
    SHADER_DETAILOP = 4,     // destination times source, times two
    SHADER_ALPHABLEND = 5,
    SHADER_ENVBUMP = 6,
    SHADER_LUMENVBUMP = 7,
    SHADER_NO_OPERATION = 9,   // no operation matches; never stored
};

// Blend factor.
enum _tRenderBlend : int32_t
{
    SHADER_ZERO = 0,
    SHADER_ONE = 1,
    SHADER_SRCCOLOR = 2,
    SHADER_INVSRCCOLOR = 3,
    SHADER_SRCALPHA = 4,
    SHADER_INVSRCALPHA = 5,
    SHADER_DESTCOLOR = 6,
    SHADER_INVDESTCOLOR = 7,
};

enum _tRenderCulling : int32_t
{
    SHADER_NONE = 0,
    SHADER_CW = 1,
    SHADER_CCW = 2,
};

enum _tRenderDepthFunction : int32_t
{
    SHADER_NEVER = 0,
    SHADER_LESS = 1,
    SHADER_EQUAL = 2,
    SHADER_LESSEQUAL = 3,
    SHADER_GREATER = 4,
    SHADER_NOTEQUAL = 5,
    SHADER_GREATEREQUAL = 6,
    SHADER_ALWAYS = 7,
};

enum tRenderAddressMode : int32_t
{
    SHADER_WRAP = 0,
    SHADER_MIRROR = 1,
    SHADER_CLAMP = 2,
};

// Where a stage takes its texture coordinates from.
enum _tShaderInterfaceMappingSource : int32_t
{
    SHADER_DEFAULT = 0,
    SHADER_LIGHTMAP = 1,
    SHADER_ENV = 2,
    SHADER_PLANAR_ENV = 3,
    SHADER_CAMERA_POS = 4,
    SHADER_PROJECTIVE = 5,
    SHADER_WORLD_ENV = 10,
    SHADER_WORLD_PLANAR_ENV = 11,
    SHADER_WORLD_POS = 12,
    SHADER_WORLD_PROJECTIVE = 13,
};

// How geometry is turned into strips (spellings as the scripts know them).
enum _tShaderInterfaceGeometryCompileMethod : int32_t
{
    RW_METHOD_DEFAULT_TRISTRIP = 0,
    RW_METHOD_DEFALUT_IGNORE_WINDING_TRISTRIP = 1,
    RW_METHOD_TRIVIAL_TRISTRIP = 2,
    RW_METHOD_PREPROCESS_TRISTRIP = 3,
    RW_METHOD_PREPROCESS_IGNORE_WINDING_TRISTRIP = 4,
    RW_METHOD_EXHAUSTIVE_TRISTRIP = 5,
    RW_METHOD_EXHAUSTIVE_IGNORE_WINDING_TRISTRIP = 6,
    RW_METHOD_TUNNELING_TRISTRIP = 7,
    RW_METHOD_TUNNELING_INGNORE_WINDING_TRISTRIP = 8,
    RW_METHOD_TRILIST = 9,
};

enum _tShaderInterfaceTextureDeformation : int32_t
{
    SHADER_TEXDEF_ROTATE = 0,
    SHADER_TEXDEF_SCALE = 1,
    SHADER_TEXDEF_TRANSLATE = 2,
    SHADER_TEXDEF_MATRIX = 3,
    SHADER_TEXDEF_PROJECTIVE = 4,
    SHADER_TEXDEF_PROJECTIVE_CAMERA = 5,
    SHADER_TEXDEF_TYPES = 6,
};

// The vertex values a vertex deformation moves.
enum _tShaderInterfaceVertexDeformationComponent : int32_t
{
    SHADER_COMPONENT_X = 0,
    SHADER_COMPONENT_Y = 1,
    SHADER_COMPONENT_Z = 2,
    SHADER_COMPONENT_NORMAL = 3,     // along the normal
    SHADER_COMPONENT_NORMAL_X = 4,
    SHADER_COMPONENT_NORMAL_Y = 5,
    SHADER_COMPONENT_NORMAL_Z = 6,
    SHADER_COMPONENTS = 7,
};

// Buffer types of a shader's geometry.
enum
{
    SHADER_BSP = 0,
    SHADER_FX = 1,
    SHADER_MESH = 2,
    SHADER_TMESH = 3,
    SHADER_BMESH = 4,
};

// Colour generator modes.
enum
{
    SHADER_DISABLE = 0,
    SHADER_VERTEX_LIGHT = 1,
    SHADER_CUSTOM = 4,
    SHADER_VERTEX_COLOR = 8,
};

// Blend mode bits.
enum
{
    SHADER_BLEND = 1,
    SHADER_ALPHATEST = 2,
};

// Axis masks, the first parameter of the Dist and DistUV shader functions.
enum
{
    SHADER_AXISX = 1,
    SHADER_AXISY = 2,
    SHADER_AXISZ = 4,
    SHADER_AXISU = 1,
    SHADER_AXISV = 2,
};

// Pipeline kinds scripts may name; nothing in the description reads them.
enum
{
    SHADER_PIPELINE_FIXED = 0,
    SHADER_PIPELINE_PERT_REFL_VECTOR = 1,
    SHADER_PIPELINE_OPTIMIZED = 2,
};

// Flags of a shader's state description.
enum
{
    SHADER_STATE_LIGHTMAP = 0x01,     // LightMap()
    SHADER_STATE_NOSHADOWS = 0x02,    // DontCastShadows()
    SHADER_STATE_DEFORMS = 0x40,      // texture coordinates or vertices change: Rotate, Scale,
                                      // BeginVertexDef, AddressMode other than SHADER_WRAP
};

// Flags of a pass description.
enum
{
    SHADER_PASS_NOZWRITE = 0x01,   // ZWriteDisable()
    SHADER_PASS_NOFOG = 0x02,      // FogDisable()
    SHADER_PASS_NOMIPMAP = 0x04,   // NoMipMap() outside a stage: no stage of the pass mip-maps
};

// Flags of a stage description.
enum
{
    SHADER_STAGE_ALPHASOURCE = 0x01,   // AlphaSource()
    SHADER_STAGE_NOMIPMAP = 0x02,      // NoMipMap()
    SHADER_STAGE_NORESIZE = 0x04,      // Noresize()
    SHADER_STAGE_LIGHTMAP = 0x08,      // the light-map stage the compiler adds
    SHADER_STAGE_DETAIL = 0x10,        // StageOp(SHADER_DETAILOP)
    SHADER_STAGE_ENVMAP = 0x20,        // MappingSource 2, 3, 10 or 11
};
