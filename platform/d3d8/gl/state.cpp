// Render states to GL, by dirty group: raster, blend, depth and stencil,
// fog, lighting (lights again whenever VIEW changes), transforms with the
// clip fix.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d8/gl/gl_backend.h"

namespace d3d8sim {
namespace gl {

namespace {

// The position in this table is the bit number used in m_cache.caps and m_cache.capsKnown:
// GL_DEPTH_TEST is bit 0, GL_LIGHT7 is bit 19. The mask is 32 bits wide, so the table can't grow
// past 32 entries.
const GLenum kTrackedCaps[] = {GL_DEPTH_TEST, GL_BLEND,    GL_ALPHA_TEST,     GL_STENCIL_TEST, GL_CULL_FACE,
                               GL_FOG,        GL_LIGHTING, GL_NORMALIZE,      GL_COLOR_MATERIAL, GL_DITHER,
                               GL_POLYGON_OFFSET_FILL,   GL_SCISSOR_TEST, GL_LIGHT0, GL_LIGHT1, GL_LIGHT2,
                               GL_LIGHT3, GL_LIGHT4, GL_LIGHT5, GL_LIGHT6, GL_LIGHT7};

// Relies on both lists being consecutive: D3DCMP_LESSEQUAL (4) gives GL_NEVER + 3, which is
// GL_LEQUAL. Zero and values above 8 pass every fragment.
GLenum CompareFunction(DWORD d3d)
{
    // D3DCMP_NEVER (1) .. D3DCMP_ALWAYS (8) in the same order as GL's.
    return d3d >= 1 && d3d <= 8 ? GL_NEVER + (d3d - 1) : GL_ALWAYS;
}

// Translates case by case because the GL factors are not one consecutive run. A value outside 1 to
// 11 becomes GL_ONE.
GLenum BlendFactor(DWORD d3d)
{
    switch (d3d)
    {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    // d3d8types.h has no name for 11, hence the bare number.
    case 11: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

GLenum StencilOp(DWORD d3d)
{
    // Indexed directly by the Direct3D value. Slot 0 is no Direct3D operation and only fills the
    // table so that 1 lands on GL_KEEP. Slots 4 and 5 saturate, 7 and 8 wrap around.
    static const GLenum ops[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                 GL_DECR_WRAP};
    return d3d < 9 ? ops[d3d] : GL_KEEP;
}

}   // namespace

// Splits 0xAARRGGBB into the red, green, blue, alpha order GL expects: 0x80FF4000 becomes 1.0,
// 0.251, 0.0, 0.502.
void Colour(D3DCOLOR c, float out[4])
{
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// Reinterprets the bits instead of converting the number: 0x3F800000 gives 1.0, not 1065353216.0.
// Copying the bytes avoids the aliasing trouble of a pointer cast.
float Float(DWORD bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Returns the cache bit for a capability, or -1 when it is not tracked; Enable then bypasses the
// cache.
int CapIndex(GLenum cap)
{
    for (int i = 0; i < static_cast<int>(sizeof(kTrackedCaps) / sizeof(kTrackedCaps[0])); i++)
        if (kTrackedCaps[i] == cap)
            return i;
    return -1;
}

// Drops redundant glEnable and glDisable calls. This holds only while tracked capabilities are
// switched through here: a direct GL call would leave the cache stale, and the next request could
// be skipped wrongly.
void cGlBackend::Enable(GLenum cap, bool on)
{
    int index = CapIndex(cap);
    uint32_t bit = index >= 0 ? 1u << index : 0;
    // The caps bit counts only once its capsKnown bit is set, so the first request after the cache
    // is unknown reaches GL, even one for off. An untracked capability has bit 0 and goes to GL
    // each time.
    if (bit && (m_cache.capsKnown & bit) && ((m_cache.caps & bit) != 0) == on)
        return;
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
    if (bit)
    {
        m_cache.capsKnown |= bit;
        m_cache.caps = on ? (m_cache.caps | bit) : (m_cache.caps & ~bit);
    }
}

void cGlBackend::ApplyRaster(const tDeviceState& s)
{
    const DWORD* rs = s.renderStates;
    // CULLMODE names the winding to remove. GL_BACK is what gets culled in both cases, so the
    // opposite winding is declared the front: for D3DCULL_CW the front is counter-clockwise.
    switch (rs[D3DRS_CULLMODE])
    {
    case D3DCULL_CW:
        Enable(GL_CULL_FACE, true);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
        break;
    case D3DCULL_CCW:
        Enable(GL_CULL_FACE, true);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        break;
    default: Enable(GL_CULL_FACE, false); break;
    }
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha; a mask of 7 writes colour and leaves the
    // target's alpha alone.
    DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                mask & 8 ? GL_TRUE : GL_FALSE);
    Enable(GL_DITHER, rs[D3DRS_DITHERENABLE] == TRUE);
    DWORD bias = rs[D3DRS_ZBIAS];
    // Only 1 to 16 counts as a bias; a larger value switches the offset off. The negative units
    // pull the surface towards the viewer, so bias 4 gives -4 units and wins over a coplanar
    // surface drawn without bias.
    Enable(GL_POLYGON_OFFSET_FILL, bias != 0 && bias <= 16);
    if (bias && bias <= 16)
        glPolygonOffset(0.0f, -static_cast<float>(bias));
}

void cGlBackend::ApplyBlend(const tDeviceState& s)
{
    const DWORD* rs = s.renderStates;
    Enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] == TRUE);
    glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
    Enable(GL_ALPHA_TEST, rs[D3DRS_ALPHATESTENABLE] == TRUE);
    // Only the low byte of ALPHAREF counts, scaled to GL's 0 to 1 range: 0x80 becomes 0.502.
    glAlphaFunc(CompareFunction(rs[D3DRS_ALPHAFUNC]), static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
}

void cGlBackend::ApplyDepth(const tDeviceState& s)
{
    const DWORD* rs = s.renderStates;
    // USEW is taken as TRUE: GL has no w-buffer.
    Enable(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] == D3DZB_TRUE || rs[D3DRS_ZENABLE] == D3DZB_USEW);
    glDepthFunc(CompareFunction(rs[D3DRS_ZFUNC]));
    // In GL the depth and stencil write masks also limit glClear, whereas Clear in d3d8.h ignores
    // write masks. Code that clears must therefore set the masks itself and have these restored
    // afterwards.
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    Enable(GL_STENCIL_TEST, rs[D3DRS_STENCILENABLE] == TRUE);
    glStencilFunc(CompareFunction(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF]),
                  rs[D3DRS_STENCILMASK]);
    // The arguments are in GL's order: stencil fails, stencil passes but depth fails, both pass.
    glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]), StencilOp(rs[D3DRS_STENCILPASS]));
    glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
}

// Has two sources of fog: a factor computed by a vertex program, or GL's own formula driven by the
// render states. The on argument matters only for the second.
void cGlBackend::ApplyFog(const tDeviceState& s, bool on, bool program)
{
    const DWORD* rs = s.renderStates;
    if (program)
    {
        // The program's factor f arrives as the fog coordinate c: linear
        // fog from 1 to 0 gives (0 - c) / (0 - 1) = f.
        bool fog = rs[D3DRS_FOGENABLE] == TRUE;
        Enable(GL_FOG, fog);
        if (!fog)
            return;
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, 1.0f);
        glFogf(GL_FOG_END, 0.0f);
        float colour[4];
        Colour(rs[D3DRS_FOGCOLOR], colour);
        glFogfv(GL_FOG_COLOR, colour);
        return;
    }
    // Table fog takes precedence; the vertex mode is used only when the table mode is D3DFOG_NONE.
    DWORD mode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
    bool fog = on && rs[D3DRS_FOGENABLE] == TRUE && mode != D3DFOG_NONE;
    Enable(GL_FOG, fog);
    if (!fog)
        return;
    // Modes 1 and 2 have no names in d3d8types.h; whatever else gets here is treated as linear.
    glFogi(GL_FOG_MODE, mode == 1 ? GL_EXP : mode == 2 ? GL_EXP2 : GL_LINEAR);
    glFogf(GL_FOG_START, Float(rs[D3DRS_FOGSTART]));
    glFogf(GL_FOG_END, Float(rs[D3DRS_FOGEND]));
    // State 38 has no name in the header either; its bits are read as the float density, which
    // only the two exponential modes use.
    glFogf(GL_FOG_DENSITY, Float(rs[38]));
    float colour[4];
    Colour(rs[D3DRS_FOGCOLOR], colour);
    glFogfv(GL_FOG_COLOR, colour);
    // Direct3D's vertex fog uses the camera-space z.
    if (m_bFogDistance)
        glFogi(GL_FOG_DISTANCE_MODE_NV, GL_EYE_PLANE_ABSOLUTE_NV);
}

void cGlBackend::ApplyLighting(const tDeviceState& s, const tFvfLayout& layout, bool on)
{
    const DWORD* rs = s.renderStates;
    bool lighting = on && rs[D3DRS_LIGHTING] == TRUE;
    Enable(GL_LIGHTING, lighting);
    if (!lighting)
    {
        // While colour material is on, GL copies the current colour into the tracked material term
        // even with lighting off.
        Enable(GL_COLOR_MATERIAL, false);
        return;
    }
    Enable(GL_NORMALIZE, rs[D3DRS_NORMALIZENORMALS] == TRUE);
    float ambient[4];
    Colour(rs[D3DRS_AMBIENT], ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    bool specular = rs[D3DRS_SPECULARENABLE] == TRUE;
    // With separate specular GL adds the highlight after texturing, so the texture does not darken
    // it.
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, specular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);

    // Lights are given in world space: specify them under the view matrix.
    glMatrixMode(GL_MODELVIEW);
    // The lights need their own model-view matrix; the push and the pop below leave the caller's
    // matrix as it was.
    glPushMatrix();
    // GL transforms light positions and spot directions by the model-view matrix at the moment
    // they are set. The view must be loaded before the loop, and the lights must be sent again
    // once it changes.
    glLoadMatrixf(&s.view.m[0][0]);
    for (int i = 0; i < kMaxLights; i++)
    {
        GLenum light = GL_LIGHT0 + static_cast<GLenum>(i);
        Enable(light, s.lightEnabled[i] != 0);
        if (!s.lightEnabled[i])
            continue;
        const D3DLIGHT8& l = s.lights[i];
        glLightfv(light, GL_AMBIENT, &l.Ambient.r);
        glLightfv(light, GL_DIFFUSE, &l.Diffuse.r);
        glLightfv(light, GL_SPECULAR, &l.Specular.r);
        if (l.Type == D3DLIGHT_DIRECTIONAL)
        {
            // Direct3D gives the direction the light travels, GL wants the vector towards the
            // light, hence the negation. With w = 0 it is a direction: light falling along (0, -1,
            // 0) is placed at (0, 1, 0, 0), and GL applies no attenuation to it.
            const float position[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0.0f};
            glLightfv(light, GL_POSITION, position);
            // Clears a spot cone that an earlier light in this slot may have left.
            glLightf(light, GL_SPOT_CUTOFF, 180.0f);
        }
        else
        {
            const float position[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
            glLightfv(light, GL_POSITION, position);
            glLightf(light, GL_CONSTANT_ATTENUATION, l.Attenuation0);
            glLightf(light, GL_LINEAR_ATTENUATION, l.Attenuation1);
            glLightf(light, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
            if (l.Type == D3DLIGHT_SPOT)
            {
                glLightfv(light, GL_SPOT_DIRECTION, &l.Direction.x);
                // Phi is the full cone in radians, GL takes the half angle in degrees: 1.0472 (60
                // degrees) becomes 30. Apart from the special 180, GL accepts nothing above 90.
                float cutoff = std::min(90.0f, l.Phi * 0.5f * 57.29578f);
                glLightf(light, GL_SPOT_CUTOFF, cutoff);
                glLightf(light, GL_SPOT_EXPONENT, std::max(0.0f, std::min(128.0f, l.Falloff)));
            }
            else
                glLightf(light, GL_SPOT_CUTOFF, 180.0f);
        }
    }
    glPopMatrix();

    // Material; SPECULARENABLE 0 is a black specular term.
    const D3DMATERIAL8& m = s.material;
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.Ambient.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.Diffuse.r);
    const float black[4] = {0, 0, 0, 0};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular ? &m.Specular.r : black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.Emissive.r);
    // GL rejects a shininess outside 0 to 128 with an error and would keep the previous one.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::max(0.0f, std::min(128.0f, m.Power)));

    // The vertex colour feeds one tracked material term; without a
    // vertex colour Direct3D falls back to the material.
    bool colourVertex = rs[D3DRS_COLORVERTEX] == TRUE && layout.diffuse >= 0;
    bool diffuse = rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
    bool ambientSource = rs[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
    // GL can track one setting only, so the order here is the priority: ambient with diffuse,
    // diffuse, ambient, emission, then specular. With only AMBIENTMATERIALSOURCE on COLOR1,
    // GL_AMBIENT is tracked; 0 means that nothing is.
    GLenum tracked = diffuse && ambientSource ? GL_AMBIENT_AND_DIFFUSE
                     : diffuse                ? GL_DIFFUSE
                     : ambientSource          ? GL_AMBIENT
                     : rs[D3DRS_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1 ? GL_EMISSION
                     : rs[D3DRS_SPECULARMATERIALSOURCE] == D3DMCS_COLOR1 && specular ? GL_SPECULAR
                                                                                     : 0;
    if (colourVertex && tracked)
    {
        // Chosen before the enable, because enabling copies the current colour into the tracked
        // term at once.
        glColorMaterial(GL_FRONT_AND_BACK, tracked);
        Enable(GL_COLOR_MATERIAL, true);
    }
    else
        Enable(GL_COLOR_MATERIAL, false);
}

// Sets viewport, depth range and both matrices, and leaves GL_MODELVIEW as the current matrix
// mode. The sizes used must not be zero, since they are divisors.
void cGlBackend::ApplyTransforms(const tDeviceState& s, bool pretransformed, bool blended, uint32_t targetWidth,
                                 uint32_t targetHeight)
{
    // Half a pixel right and down puts Direct3D's pixel centres (integers)
    // on GL's (+0.5); vertically a 1/64 pixel less (kHalfPixelDown).
    constexpr float kDown = kHalfPixelDown;
    const D3DVIEWPORT8& vp = s.viewport;
    if (pretransformed)
    {
        // Screen coordinates: identity model-view, the whole target in
        // pixels, pixel centres on integers as in Direct3D.
        glViewport(0, 0, static_cast<GLsizei>(targetWidth), static_cast<GLsizei>(targetHeight));
        glDepthRange(0.0, 1.0);
        const float w = static_cast<float>(targetWidth), h = static_cast<float>(targetHeight);
        // Stored by columns, so the last row of numbers is the translation. For a width of 640, x
        // = 0 maps to -1 + 1/640, the centre of the first pixel, and x = 639 to 1 - 1/640, the
        // centre of the last. The negative y scale turns Direct3D's downward y into GL's upward
        // one; z passes unchanged.
        const float projection[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0,
                                      -1.0f + 1.0f / w, 1.0f - kDown / h, 0, 1};
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        return;
    }
    glViewport(static_cast<GLint>(vp.X), static_cast<GLint>(vp.Y), static_cast<GLsizei>(vp.Width),
               static_cast<GLsizei>(vp.Height));
    glDepthRange(vp.MinZ, vp.MaxZ);
    // PROJECTION = C then PROJ: C moves half a pixel right and down.
    const float fix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                           1.0f / static_cast<float>(vp.Width), -kDown / static_cast<float>(vp.Height), 0, 1};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(fix);
    // Multiplied on the right, so a vertex meets the projection first and the shift second. The
    // shift is scaled by the vertex's w and survives the perspective divide as a constant: 1/640
    // of clip space on a 640 wide viewport is half a pixel at any depth.
    glMultMatrixf(&s.projection.m[0][0]);
    // MODELVIEW = VIEW then WORLD (blended vertices are already in world space).
    glMatrixMode(GL_MODELVIEW);
    // No transpose is needed: Direct3D's row-vector matrices stored by rows have the same memory
    // layout as GL's column-vector matrices stored by columns.
    glLoadMatrixf(&s.view.m[0][0]);
    if (!blended)
        glMultMatrixf(&s.world.m[0][0]);
}

}   // namespace gl
}   // namespace d3d8sim
