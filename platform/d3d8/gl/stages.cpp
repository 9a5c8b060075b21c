// Texture stages to GL texture units: the stage cascade as ARB combiners,
// texture-coordinate sources and generation, texture matrices, samplers.
#include <cstring>

#include "platform/d3d8/call_log.h"
#include "platform/d3d8/gl/gl_backend.h"

namespace d3d8sim {
namespace gl {

namespace {

// Translates each Direct3D texture stage into a setup record of combiner modes, coordinate source
// and matrix, then sends those records to the GL texture units. ResolveStages fills the records
// without making a GL call; ApplyStages must get them together with the same device state, because
// it reads the textures and samplers from that state again. ReportStages walks the same stage
// states and logs what the combiners replace or ignore. Target, texture and sampler changes pass
// through m_cache, which must match the real GL state or a needed call is skipped.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// D3DTA argument to a combiner source and operand.
void Argument(DWORD arg, bool alpha, GLenum* source, GLenum* operand)
{
    // The low four bits choose the source; 0x10 (complement) and 0x20 (alpha replicate) change
    // only the operand. A colour argument of 0x12 is texture plus complement: GL_TEXTURE read
    // through GL_ONE_MINUS_SRC_COLOR. With 0x32 it is read through GL_ONE_MINUS_SRC_ALPHA.
    switch (arg & 0x0F)
    {
    case D3DTA_DIFFUSE: *source = GL_PRIMARY_COLOR; break;
    case D3DTA_TEXTURE: *source = GL_TEXTURE; break;
    case D3DTA_TFACTOR: *source = GL_CONSTANT; break;
    case 4: *source = GL_PRIMARY_COLOR; break;   // specular: no second colour reaches the combiners
    default: *source = GL_PREVIOUS; break;       // current (the diffuse colour on unit 0), temp
    }
    bool complement = (arg & 0x10) != 0;
    // GL's alpha combiner accepts only the alpha operands, so an alpha argument takes that path
    // whether or not 0x20 is set.
    bool replicate = alpha || (arg & 0x20) != 0;
    if (replicate)
        *operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    else
        *operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

// One Direct3D operation to a combiner; false for an operation GL's fixed
// combiners cannot do (the stage then passes the current value on).
bool Operation(DWORD op, DWORD arg1, DWORD arg2, bool alpha, GLenum* combine, GLenum source[3], GLenum operand[3],
               float* scale)
{
    *scale = 1.0f;
    // The selections return early because GL_REPLACE reads slot 0 alone; the other cases break out
    // to the shared code that fills slots 0 and 1. A false return leaves the combine mode and
    // slots unset, so the caller must follow it with PassCurrent.
    switch (op)
    {
    case D3DTOP_SELECTARG1:
        *combine = GL_REPLACE;
        Argument(arg1, alpha, &source[0], &operand[0]);
        return true;
    case D3DTOP_SELECTARG2:
        *combine = GL_REPLACE;
        // The second argument goes into slot 0, the one slot GL_REPLACE reads.
        Argument(arg2, alpha, &source[0], &operand[0]);
        return true;
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case 6:   // modulate 4x
        *combine = GL_MODULATE;
        *scale = op == D3DTOP_MODULATE ? 1.0f : op == D3DTOP_MODULATE2X ? 2.0f : 4.0f;
        break;
    case D3DTOP_ADD: *combine = GL_ADD; break;
    case 8: *combine = GL_ADD_SIGNED; break;
    // GL computes slot 0 minus slot 1, so the arguments must keep their order: arg1 - arg2.
    case 10: *combine = GL_SUBTRACT; break;
    case D3DTOP_BLENDTEXTUREALPHA:
        *combine = GL_INTERPOLATE;
        // GL_INTERPOLATE gives slot0 * slot2 + slot1 * (1 - slot2). With a texture alpha of 0.25,
        // arg1 = 1 and arg2 = 0 the result is 0.25, so arg1 is the side that the texture's alpha
        // brings in.
        source[2] = GL_TEXTURE;
        operand[2] = GL_SRC_ALPHA;
        break;
    default: return false;
    }
    Argument(arg1, alpha, &source[0], &operand[0]);
    Argument(arg2, alpha, &source[1], &operand[1]);
    return true;
}

// The operations Operation() turns into combiners (and the stage program
// into code); the bump operations only as colour operations, through the
// stage program.
bool Drawable(DWORD op, bool alpha)
{
    // Apart from the bump operations this list has to match the cases of Operation(). An operation
    // added there but not here would be drawn and still reported as not drawable.
    switch (op)
    {
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case 6:    // modulate 4x
    case D3DTOP_ADD:
    case 8:    // add signed
    case 10:   // subtract
    case D3DTOP_BLENDTEXTUREALPHA: return true;
    case D3DTOP_BUMPENVMAP:
    case D3DTOP_BUMPENVMAPLUMINANCE: return !alpha;
    default: return false;
    }
}

void PassCurrent(GLenum* combine, GLenum source[3], GLenum operand[3], bool alpha, float* scale)
{
    *combine = GL_REPLACE;
    // On unit 0 GL_PREVIOUS is the primary colour, so a first stage that cannot be drawn hands on
    // the diffuse colour.
    source[0] = GL_PREVIOUS;
    operand[0] = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    *scale = 1.0f;
}

GLenum Address(DWORD mode)
{
    switch (mode)
    {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    // Edge clamping keeps linear filtering from mixing in the border colour, which plain GL_CLAMP
    // would do.
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case 4: return GL_CLAMP_TO_BORDER;
    case 5: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

}   // namespace

void ResolveTextureMatrix(const D3DMATRIX& m, DWORD flags, DWORD coordIndex, bool cube, float out[16])
{
    (void)cube;   // a cube map is read with COUNT3: the column rule below covers it
    // The count sits in the low byte and the PROJECTED flag above it, so each is masked out
    // separately.
    DWORD count = flags & 0xFF;
    bool projected = (flags & D3DTTFF_PROJECTED) != 0;
    if (count == D3DTTFF_DISABLE || count > 4)
    {
        memcpy(out, kIdentity, sizeof(kIdentity));
        return;
    }
    // Rows as GL's input sees them: a vertex set (u, v) arrives as
    // (s, t, 0, 1) where Direct3D feeds (u, v, 1): its row 2 (translation)
    // becomes GL's row 3. Generated coordinates are (x, y, z, 1) in both.
    float rows[4][4];
    // The high half of the index selects generated coordinates, the low half a vertex set.
    bool generated = (coordIndex & 0xFFFF0000u) != 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            rows[r][c] = m.m[r][c];
    if (!generated)
    {
        // The copy must come before the clearing, or the translation is lost; the matrix's own row
        // 3 is dropped. For example m[2][0] = 0.5 moves to rows[3][0], where GL's input q of 1
        // multiplies it, giving u + 0.5.
        memcpy(rows[3], rows[2], sizeof(rows[3]));
        memset(rows[2], 0, sizeof(rows[2]));
    }
    // Output columns: which Direct3D column feeds each GL one (-1: zero,
    // -2: q = 1). Projected coordinates divide by the last counted
    // component, which GL takes from q.
    int columns[4];
    if (count <= 2)
    {
        const int c[4] = {0, 1, -1, -2};
        memcpy(columns, c, sizeof(c));
    }
    else if (count == 3 && projected)
    {
        // Column 2 becomes q and r stays zero. A transformed (4, 2, 2) reaches GL as s = 4, t = 2,
        // q = 2 and samples at (2, 1).
        const int c[4] = {0, 1, -1, 2};
        memcpy(columns, c, sizeof(c));
    }
    else if (count == 3)
    {
        const int c[4] = {0, 1, 2, -2};
        memcpy(columns, c, sizeof(c));
    }
    else
    {
        const int c[4] = {0, 1, 2, 3};
        memcpy(columns, c, sizeof(c));
    }
    // Row r holds what input component r adds to each output. Direct3D multiplies row vectors and
    // GL column vectors, but GL also loads by columns, so the row-by-row layout needs no
    // transpose. The -2 column is 1 in row 3 alone, which yields q = 1 from an input q of 1.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out[r * 4 + c] = columns[c] >= 0 ? rows[r][columns[c]] : (columns[c] == -2 && r == 3 ? 1.0f : 0.0f);
}

void ResolveStages(const tDeviceState& state, const tFvfLayout& layout, int stageCount, int units,
                   tStageSetup out[kMaxStages])
{
    for (int i = 0; i < kMaxStages; i++)
    {
        tStageSetup& u = out[i];
        u = tStageSetup();
        // The matrix is set before the skip below, so unused stages hold an identity too.
        memcpy(u.matrix, kIdentity, sizeof(kIdentity));
        // The first stage whose colour operation is DISABLE ends the cascade.
        if (i >= stageCount || i >= units)
            continue;
        const DWORD* ss = state.stageStates[i];
        u.enabled = true;
        cBaseTexture* texture = state.textures[i];
        // A stage without a texture still needs its unit for the combiner;
        // it (and any TEXTURE argument of it) reads opaque white.
        u.dummy = !texture || !texture->m_pBackendData;
        // The dummy test comes first because texture may be null here. A stage on the dummy
        // texture is bound as 2D.
        u.textureTarget = !u.dummy && texture->IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;

        // Colour and alpha are resolved separately, so a stage may have one half drawn and the
        // other passing the current value on.
        if (!Operation(ss[D3DTSS_COLOROP], ss[D3DTSS_COLORARG1], ss[D3DTSS_COLORARG2], false, &u.combineRgb,
                       u.sourceRgb, u.operandRgb, &u.scaleRgb))
            PassCurrent(&u.combineRgb, u.sourceRgb, u.operandRgb, false, &u.scaleRgb);
        // ALPHAOP DISABLE under an active colour operation keeps the current alpha.
        if (ss[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ||
            !Operation(ss[D3DTSS_ALPHAOP], ss[D3DTSS_ALPHAARG1], ss[D3DTSS_ALPHAARG2], true, &u.combineAlpha,
                       u.sourceAlpha, u.operandAlpha, &u.scaleAlpha))
            PassCurrent(&u.combineAlpha, u.sourceAlpha, u.operandAlpha, true, &u.scaleAlpha);

        DWORD index = ss[D3DTSS_TEXCOORDINDEX];
        // A generation mode takes over from the vertex set: 0x00000001 reads set 1, while with a
        // nonzero high half the low half is not looked at.
        switch (index & 0xFFFF0000u)
        {
        case 0:
        {
            int set = static_cast<int>(index & 0xFFFF);
            // A set the vertex layout does not carry becomes -1: index 1 with texSets = 1 has only
            // set 0 to read.
            u.coordSet = set < layout.texSets ? set : -1;
            break;
        }
        case D3DTSS_TCI_CAMERASPACENORMAL: u.generation = GL_NORMAL_MAP; break;
        case D3DTSS_TCI_CAMERASPACEPOSITION: u.generation = GL_EYE_LINEAR; break;
        case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: u.generation = GL_REFLECTION_MAP; break;
        default: u.coordSet = -1; break;
        }
        // This has to follow the choice of textureTarget, which it passes on.
        ResolveTextureMatrix(state.textureMatrices[i], ss[D3DTSS_TEXTURETRANSFORMFLAGS], index,
                             u.textureTarget == GL_TEXTURE_CUBE_MAP, u.matrix);
    }
}

void cGlBackend::ReportStages(const tDeviceState& s, int stageCount)
{
    bool program = false;   // a bump stage: the stage program draws every stage
    // The scan finishes before anything is reported, because a bump operation in a late stage
    // changes what is said about the specular arguments of earlier ones.
    for (int i = 0; i < stageCount; i++)
        program |= s.stageStates[i][D3DTSS_COLOROP] == D3DTOP_BUMPENVMAP ||
                   s.stageStates[i][D3DTSS_COLOROP] == D3DTOP_BUMPENVMAPLUMINANCE;
    for (int i = 0; i < stageCount && i < m_units; i++)
    {
        const DWORD* ss = s.stageStates[i];
        for (int alpha = 0; alpha < 2; alpha++)
        {
            const DWORD opState = alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP;
            const DWORD op = ss[opState];
            // This is the usual way to keep the current alpha, not a loss worth a message.
            if (alpha && op == D3DTOP_DISABLE)
                continue;
            if (!Drawable(op, alpha != 0))
            {
                Report(i, opState, op, "cannot be drawn; the stage passes the current value on");
                // The arguments of an operation that is not drawn have no effect, so they are not
                // reported.
                continue;
            }
            const DWORD argStates[2] = {alpha ? DWORD(D3DTSS_ALPHAARG1) : DWORD(D3DTSS_COLORARG1),
                                        alpha ? DWORD(D3DTSS_ALPHAARG2) : DWORD(D3DTSS_COLORARG2)};
            for (int k = 0; k < 2; k++)
            {
                // The selections read one argument, the bump operations none, the rest both.
                if ((op == D3DTOP_SELECTARG1 && k == 1) || (op == D3DTOP_SELECTARG2 && k == 0) ||
                    op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE)
                    continue;
                // The complement and replicate bits are masked off for the test, but the message
                // shows the full value.
                const DWORD source = ss[argStates[k]] & 0x0F;
                if (source == 5)
                    Report(i, argStates[k], ss[argStates[k]], "(temp) is read as the current value");
                else if (source == 4 && !program)
                    Report(i, argStates[k], ss[argStates[k]], "(specular) is read as the diffuse colour");
            }
        }
        if (ss[D3DTSS_RESULTARG] != D3DTA_CURRENT)
            Report(i, D3DTSS_RESULTARG, ss[D3DTSS_RESULTARG], "is ignored; the result goes to the current value");
    }
}

void cGlBackend::Report(int stage, DWORD state, DWORD value, const char* what)
{
    // Packs the three numbers into one key: stage 1, state 5, value 2 gives 0x10500000002. The
    // state must stay below 256 or it would run into the stage bits. The text is not part of the
    // key.
    const uint64_t key = static_cast<uint64_t>(stage) << 40 | static_cast<uint64_t>(state) << 32 | value;
    // Insertion succeeds only for a new key, so a state repeated on every draw is logged once,
    // while another value of it is logged again.
    if (m_reported.insert(key).second)
        CallLog().Message("D3D8: OpenGL: stage %d: %s %u %s\n", stage, StageStateName(state), value, what);
}

void cGlBackend::ApplySampler(const tDeviceState& s, int unit)
{
    const DWORD* ss = s.stageStates[unit];
    // The cache compares these words as raw memory, so any further state that affects the sampler
    // must be added to the key, or a change of it would go unnoticed. The last word is always 0.
    uint32_t key[7] = {ss[D3DTSS_ADDRESSU], ss[D3DTSS_ADDRESSV], ss[D3DTSS_ADDRESSW], ss[D3DTSS_MAGFILTER],
                       ss[D3DTSS_MINFILTER], ss[D3DTSS_MIPFILTER], 0};
    // Until the valid flag is set the cached words say nothing about the sampler, so a match alone
    // is not enough.
    if (m_cache.samplerValid[unit] && memcmp(key, m_cache.samplerState[unit], sizeof(key)) == 0)
        return;
    memcpy(m_cache.samplerState[unit], key, sizeof(key));
    m_cache.samplerValid[unit] = true;
    GLuint sampler = m_samplers[unit];
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(Address(key[0])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(Address(key[1])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(Address(key[2])));
    // Anisotropic filtering is taken as linear with anisotropy 1.
    bool linearMag = key[3] >= D3DTEXF_LINEAR, linearMin = key[4] >= D3DTEXF_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    GLenum min;
    // GL holds the minification and mip filters in one value. Linear minification with point mips
    // gives GL_LINEAR_MIPMAP_NEAREST; mip filter NONE selects a mode that reads only the base
    // level.
    switch (key[5])
    {
    case D3DTEXF_NONE: min = linearMin ? GL_LINEAR : GL_NEAREST; break;
    case D3DTEXF_POINT: min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    default: min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
    }
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
}

void cGlBackend::ApplyStages(const tDeviceState& s, const tStageSetup setup[kMaxStages])
{
    float factor[4];
    Colour(s.renderStates[D3DRS_TEXTUREFACTOR], factor);
    // Runs over all units rather than the active stages, so units left on by an earlier draw are
    // switched off. m_units must not exceed kMaxStages, the size of setup.
    for (int i = 0; i < m_units; i++)
    {
        const tStageSetup& u = setup[i];
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        GLenum target = u.enabled ? u.textureTarget : 0;
        // Both targets are set on a change because GL lets an enabled cube map win over 2D on the
        // same unit. Target 0 turns both off.
        if (m_cache.textureTarget[i] != target)
        {
            if (target == GL_TEXTURE_2D)
                glEnable(GL_TEXTURE_2D);
            else
                glDisable(GL_TEXTURE_2D);
            if (target == GL_TEXTURE_CUBE_MAP)
                glEnable(GL_TEXTURE_CUBE_MAP);
            else
                glDisable(GL_TEXTURE_CUBE_MAP);
            m_cache.textureTarget[i] = target;
        }
        if (!u.enabled)
        {
            // Texture generation has its own enables, separate from the texture target. The
            // combiner and binding can stay as they are, since a unit without a target does not
            // take part.
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
            glDisable(GL_TEXTURE_GEN_Q);
            continue;
        }
        // Reading the resource relies on dummy being false, which ResolveStages sets only when
        // both the texture and its backend data exist.
        GLuint name = u.dummy ? m_dummyTexture : static_cast<tGlResource*>(s.textures[i]->m_pBackendData)->name;
        if (m_cache.texture[i] != name)
        {
            glBindTexture(target, name);
            m_cache.texture[i] = name;
        }
        ApplySampler(s, i);

        // The combine settings below take effect only in GL_COMBINE mode.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, static_cast<GLint>(u.combineRgb));
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, static_cast<GLint>(u.combineAlpha));
        static const GLenum kSourceRgb[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
        static const GLenum kOperandRgb[3] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
        static const GLenum kSourceAlpha[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
        static const GLenum kOperandAlpha[3] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA};
        for (int k = 0; k < 3; k++)
        {
            // A source of 0 marks a slot the combine mode does not read; 0 is no valid GL source,
            // so it must not be sent.
            if (u.sourceRgb[k])
            {
                glTexEnvi(GL_TEXTURE_ENV, kSourceRgb[k], static_cast<GLint>(u.sourceRgb[k]));
                glTexEnvi(GL_TEXTURE_ENV, kOperandRgb[k], static_cast<GLint>(u.operandRgb[k]));
            }
            if (u.sourceAlpha[k])
            {
                glTexEnvi(GL_TEXTURE_ENV, kSourceAlpha[k], static_cast<GLint>(u.sourceAlpha[k]));
                glTexEnvi(GL_TEXTURE_ENV, kOperandAlpha[k], static_cast<GLint>(u.operandAlpha[k]));
            }
        }
        // GL accepts only 1, 2 and 4 here, which are the values Operation() and PassCurrent()
        // produce.
        glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, u.scaleRgb);
        glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, u.scaleAlpha);
        // The constant colour belongs to the unit, so the one Direct3D texture factor is repeated
        // on each.
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);

        if (u.generation)
        {
            GLint mode = static_cast<GLint>(u.generation);
            // Normal and reflection maps exist for S, T and R only, so Q is generated just in the
            // eye-linear case.
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
            glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
            glEnable(GL_TEXTURE_GEN_R);
            if (u.generation == GL_EYE_LINEAR)
            {
                // Planes given under an identity model-view: the camera-space position.
                glTexGeni(GL_Q, GL_TEXTURE_GEN_MODE, mode);
                // GL multiplies an eye plane by the inverse of the model-view matrix current when
                // the plane is given. The push and pop keep the caller's matrix intact.
                glMatrixMode(GL_MODELVIEW);
                glPushMatrix();
                glLoadIdentity();
                static const float planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
                glTexGenfv(GL_S, GL_EYE_PLANE, planes[0]);
                glTexGenfv(GL_T, GL_EYE_PLANE, planes[1]);
                glTexGenfv(GL_R, GL_EYE_PLANE, planes[2]);
                glTexGenfv(GL_Q, GL_EYE_PLANE, planes[3]);
                glPopMatrix();
                glEnable(GL_TEXTURE_GEN_Q);
            }
            else
                glDisable(GL_TEXTURE_GEN_Q);
        }
        else
        {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
            glDisable(GL_TEXTURE_GEN_Q);
        }
        // Each unit has its own texture matrix, so this depends on the glActiveTexture call above.
        // The mode goes back to model-view so that later matrix calls do not change a texture
        // matrix.
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(u.matrix);
        glMatrixMode(GL_MODELVIEW);
    }
    // Unit 0 is left active, so later texture calls do not land on the last unit of the loop.
    glActiveTexture(GL_TEXTURE0);
}

}   // namespace gl
}   // namespace d3d8sim
