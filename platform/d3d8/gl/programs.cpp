// The program path of a draw: vertex and pixel programs, and the stage
// program that bump-environment stages need; the cache of linked programs,
// their uniforms, and the generic vertex arrays a declaration describes.
#include <algorithm>
#include <cstring>

#include "platform/d3d8/call_log.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/gl/gl_backend.h"

namespace d3d8sim {
namespace gl {

namespace {

// Null in gives null out, so a caller may pass the shader of an unbound stage.
const tGlShader* DataOf(const cShader* shader)
{
    return shader ? static_cast<const tGlShader*>(shader->m_pBackendData) : nullptr;
}

bool IsBump(DWORD op) { return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE; }

// Where a generated fragment program's fog factor comes from.
uint8_t FogSource(const tDeviceState& s, bool vertexProgram, bool pretransformed)
{
    // The result becomes part of the program key. A vertex program supplies its own factor,
    // pretransformed vertices get none, and otherwise the table mode wins over the vertex mode
    // whenever it is set.
    const DWORD* rs = s.renderStates;
    if (rs[D3DRS_FOGENABLE] != TRUE)
        return FOG_NONE;
    if (vertexProgram)
        return FOG_PROGRAM;
    if (pretransformed)
        return FOG_NONE;
    DWORD mode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
    switch (mode)
    {
    case 1: return FOG_EXP;
    case 2: return FOG_EXP2;
    case 3: return FOG_LINEAR;
    default: return FOG_NONE;
    }
}

}   // namespace

void cGlBackend::CreateShader(cShader* shader)
{
    tGlShader* data = new tGlShader;
    // The serial, not the address, identifies the shader in program keys. An address can be handed
    // out again after a delete, and would then match programs linked for the old shader.
    data->serial = m_nextSerial++;
    // The value becomes the clamp range of pixel arithmetic. The lower bound of 1 keeps that range
    // at least [-1, 1] when the caps report less, for example 0.
    if (shader->Device())
        data->maxValue = std::max(1.0f, shader->Device()->AdapterConfig().caps.MaxPixelShaderValue);
    if (!shader->IsPixel())
        data->attributes = DeclarationAttributes(shader->Declaration());
    shader->m_pBackendData = data;
}

// Also removes each linked program built from this shader, whichever partner it was linked with,
// and then the shader's own data.
void cGlBackend::DestroyShader(cShader* shader)
{
    tGlShader* data = static_cast<tGlShader*>(shader->m_pBackendData);
    if (!data)
        return;
    shader->m_pBackendData = nullptr;
    for (auto it = m_programs.begin(); it != m_programs.end();)
        if (it->first.vertex == data->serial || it->first.pixel == data->serial)
        {
            // The program in use is unbound first, so that m_currentProgram does not keep a name
            // that GL may give to a later program.
            if (it->second.name == m_currentProgram)
                UseProgram(0);
            glDeleteProgram(it->second.name);
            it = m_programs.erase(it);
        }
        else
            ++it;
    // SetAttributes compares this pointer to skip work. Left set, it could match a new shader
    // allocated at the same address and keep that shader's arrays from being set up.
    if (m_cache.attributeShader == data)
        m_cache.attributeShader = nullptr;
    delete data;
}

// Switches have to go through here: m_currentProgram mirrors the GL state, and a direct
// glUseProgram would make later calls skip a bind that is needed. Name 0 selects the
// fixed-function pipeline.
void cGlBackend::UseProgram(GLuint name)
{
    if (name != m_currentProgram)
        glUseProgram(name);
    m_currentProgram = name;
}

// Looks the key up and, on a miss, generates the text, links it and stores the result. It returns
// null when there is no usable program, whether the failure is new or remembered from an earlier
// draw.
tGlProgram* cGlBackend::FindProgram(const tProgramKey& key, const cShader* vertex, const cShader* pixel)
{
    auto it = m_programs.find(key);
    if (it != m_programs.end())
        return it->second.name ? &it->second : nullptr;
    std::string vertexText, fragmentText;
    uint32_t attributes = 0;
    if (vertex)
    {
        const tSm1Program& program = vertex->Program();
        // The coordinate sets the fragment side reads (the fixed stages:
        // any unit).
        int coordinates = pixel ? HighestBit(pixel->Program().coordinatesRead) + 1
                          : key.stages ? m_stagePrograms[key.stages - 1].count
                                       : m_units;
        // The vertex text depends on the fragment side through the number of coordinate sets, so
        // each set the fragment program reads is also written.
        vertexText = VertexGlsl(program, key.projected, coordinates);
        attributes = program.inputsRead;
    }
    if (pixel)
        fragmentText = PixelGlsl(pixel->Program(), DataOf(pixel)->maxValue, key.cube, key.fog);
    else if (key.stages)
        fragmentText = StageGlsl(m_stagePrograms[key.stages - 1]);
    // An empty text leaves that half to fixed-function processing, so a bump draw without shaders
    // links a fragment program alone.
    tGlProgram program = LinkProgram(vertexText, fragmentText, attributes);
    program.vertexCount = vertex ? static_cast<int>(vertex->Program().constantCount) : 0;
    program.pixelCount = pixel ? static_cast<int>(pixel->Program().constantCount) : 0;
    // A program that cannot be made is kept as such: its draws are dropped
    // with the one message LinkProgram gave.
    tGlProgram& kept = m_programs[key] = program;
    return kept.name ? &kept : nullptr;
}

// Chooses and binds the program of a draw and brings its uniforms up to date. False means that no
// program could be made and the draw has to be dropped; true with program 0 bound means that fixed
// function handles it.
bool cGlBackend::ApplyProgram(const tDrawSnapshot& draw, const cShader* vertex, const cShader* pixel,
                              bool pretransformed, int stageCount, const tStageSetup setup[kMaxStages],
                              bool constantsChanged)
{
    const tDeviceState& s = *draw.state;
    // The stages are examined only without a pixel program, because a pixel program replaces them
    // altogether. One bump stage is enough to need a generated program.
    bool bump = false;
    if (!pixel)
        for (int i = 0; i < stageCount && !bump; i++)
            bump = IsBump(s.stageStates[i][D3DTSS_COLOROP]);
    if (!vertex && !pixel && !bump)
    {
        UseProgram(0);
        return true;
    }
    tProgramKey key;
    const uint8_t fog = FogSource(s, vertex != nullptr, pretransformed);
    if (vertex)
    {
        key.vertex = DataOf(vertex)->serial;
        // The projected flag is compiled into the vertex text, which either keeps w or writes 1,
        // so each combination of flags has a program of its own.
        for (int i = 0; i < kMaxStages; i++)
            if (s.stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED)
                key.projected |= static_cast<uint8_t>(1u << i);
    }
    if (pixel)
    {
        key.pixel = DataOf(pixel)->serial;
        // GLSL fixes a sampler's type at compile time, so the same pixel shader needs another
        // program when a sampled stage changes between a 2D and a cube texture. A dummy texture
        // counts as 2D.
        for (int i = 0; i < 4; i++)
            if ((pixel->Program().stagesSampled >> i) & 1 && setup[i].textureTarget == GL_TEXTURE_CUBE_MAP &&
                !setup[i].dummy)
                key.cube |= static_cast<uint8_t>(1u << i);
        key.fog = fog;
    }
    else if (bump)
    {
        tStageProgram stages;
        stages.count = static_cast<uint8_t>(stageCount);
        stages.fog = fog;
        stages.specular = s.renderStates[D3DRS_SPECULARENABLE] == TRUE;
        for (int i = 0; i < stageCount; i++)
        {
            const DWORD* ss = s.stageStates[i];
            tStageProgram::tStage& stage = stages.stages[i];
            stage.colourOp = static_cast<uint8_t>(ss[D3DTSS_COLOROP]);
            stage.colourArg1 = static_cast<uint8_t>(ss[D3DTSS_COLORARG1]);
            stage.colourArg2 = static_cast<uint8_t>(ss[D3DTSS_COLORARG2]);
            stage.alphaOp = static_cast<uint8_t>(ss[D3DTSS_ALPHAOP]);
            stage.alphaArg1 = static_cast<uint8_t>(ss[D3DTSS_ALPHAARG1]);
            stage.alphaArg2 = static_cast<uint8_t>(ss[D3DTSS_ALPHAARG2]);
            // 0 means no texture, and the generated text then uses opaque white; 1 is a 2D texture
            // and 2 a cube map.
            stage.target = setup[i].dummy ? 0 : setup[i].textureTarget == GL_TEXTURE_CUBE_MAP ? 2 : 1;
        }
        // Equal stage settings must lead to the same index, or each draw would link a new program.
        // Keys store positions in this list, so entries must not be moved or removed while
        // programs exist.
        size_t index = 0;
        while (index < m_stagePrograms.size() && !(m_stagePrograms[index] == stages))
            index++;
        if (index == m_stagePrograms.size())
            m_stagePrograms.push_back(stages);
        // Counting from one leaves 0 to mean that there is no stage program: the first entry gets
        // key 1 and is read back as m_stagePrograms[0].
        key.stages = static_cast<uint32_t>(index + 1);
        key.fog = fog;
    }

    tGlProgram* program = FindProgram(key, vertex, pixel);
    if (!program)
        return false;
    UseProgram(program->name);
    // The stamp is a version number of the constants. When it goes from 7 to 8, a program still
    // holding 7 uploads at its next use and then holds 8, so switching between programs does not
    // by itself cost an upload.
    if (constantsChanged)
        m_constantStamp++;
    if (program->constantStamp != m_constantStamp)
    {
        // A negative location means that the linked program has no such uniform, for example when
        // the constants it reads are all set by def.
        if (program->vertexConstants >= 0)
            glUniform4fv(program->vertexConstants, program->vertexCount, &s.vertexConstants[0][0]);
        if (program->pixelConstants >= 0)
            glUniform4fv(program->pixelConstants, program->pixelCount, &s.pixelConstants[0][0]);
        program->constantStamp = m_constantStamp;
    }
    if (program->halfPixel >= 0)
    {
        // Clip space is 2 units wide, so half a pixel is 1/Width: 1/640 for a viewport 640 wide.
        // The last value sent is kept per program, as GL uniforms are, and an equal one is not
        // sent again.
        const float half[2] = {1.0f / static_cast<float>(s.viewport.Width),
                               -kHalfPixelDown / static_cast<float>(s.viewport.Height)};
        if (memcmp(half, program->halfPixelValue, sizeof(half)) != 0)
        {
            glUniform2fv(program->halfPixel, 1, half);
            memcpy(program->halfPixelValue, half, sizeof(half));
        }
    }
    if (key.stages)
    {
        // The texture factor and bump settings are outside the constant stamp, so they are sent
        // for each draw that uses a stage program.
        float factor[4];
        Colour(s.renderStates[D3DRS_TEXTUREFACTOR], factor);
        glUniform4fv(program->textureFactor, 1, factor);
        float matrices[kMaxStages][4], luminance[kMaxStages][2];
        for (int i = 0; i < kMaxStages; i++)
        {
            const DWORD* ss = s.stageStates[i];
            // The order 00, 01, 10, 11 matters: the generated text takes xy and zw as the two
            // columns of a mat2, which gives du' = m00 * du + m10 * dv and dv' = m01 * du + m11 *
            // dv.
            matrices[i][0] = Float(ss[D3DTSS_BUMPENVMAT00]);
            matrices[i][1] = Float(ss[D3DTSS_BUMPENVMAT01]);
            matrices[i][2] = Float(ss[D3DTSS_BUMPENVMAT10]);
            matrices[i][3] = Float(ss[D3DTSS_BUMPENVMAT11]);
            luminance[i][0] = Float(ss[D3DTSS_BUMPENVLSCALE]);
            luminance[i][1] = Float(ss[D3DTSS_BUMPENVLOFFSET]);
        }
        glUniform4fv(program->bumpMatrix, kMaxStages, &matrices[0][0]);
        glUniform2fv(program->bumpLuminance, kMaxStages, &luminance[0][0]);
    }
    return true;
}

// Turns off only the arrays that the mask records as on. Clearing attributeShader makes the next
// SetAttributes run in full instead of taking its early return with the arrays disabled.
void cGlBackend::DisableAttributes()
{
    for (GLuint k = 0; k < 16; k++)
        if (m_cache.attributes & (1u << k))
            glDisableVertexAttribArray(k);
    m_cache.attributes = 0;
    m_cache.attributeShader = nullptr;
}

void cGlBackend::SetAttributes(const tDrawSnapshot& draw, const tGlShader& shader, const uint8_t* base,
                               GLuint buffer)
{
    tCache& c = m_cache;
    if (c.fixedArrays)
    {
        // The fixed-function arrays go off; SetArrays sets them up again.
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        for (int i = 0; i < m_units; i++)
        {
            glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glClientActiveTexture(GL_TEXTURE0);
        c.fixedArrays = false;
        // No real buffer is expected to have this name, so the comparison below fails and the
        // pointers are specified again.
        c.arrayBuffer = 0xFFFFFFFF;
        c.attributeShader = nullptr;
    }
    // The pointers depend on these four values alone, so a run of draws from one buffer with one
    // declaration skips the whole setup.
    if (c.attributeShader == &shader && c.arrayBuffer == buffer && c.arrayBase == base &&
        c.arrayStride == draw.stride)
        return;
    c.attributeShader = &shader;
    c.arrayBuffer = buffer;
    c.arrayBase = base;
    c.arrayStride = draw.stride;
    // The buffer must be bound before the pointers are set, because glVertexAttribPointer records
    // the binding of that moment.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    uint32_t enabled = 0;
    for (const tGlShader::tAttribute& a : shader.attributes)
    {
        glVertexAttribPointer(a.index, a.size, a.type, a.normalised, static_cast<GLsizei>(draw.stride),
                              ArrayAt(base, a.offset));
        enabled |= 1u << a.index;
    }
    // A compatibility context draws nothing without array 0.
    if (!(enabled & 1) && !shader.attributes.empty())
    {
        // The first declared attribute lends its pointer, since it already describes readable
        // vertex data. The values themselves do not matter, as the declaration gives nothing for
        // array 0.
        const tGlShader::tAttribute& a = shader.attributes[0];
        glVertexAttribPointer(0, a.size, a.type, a.normalised, static_cast<GLsizei>(draw.stride), ArrayAt(base, a.offset));
        enabled |= 1;
    }
    // Only differences reach GL. Going from mask 0011 to 0101 enables array 2, disables array 1
    // and leaves array 0 alone.
    for (GLuint k = 0; k < 16; k++)
    {
        uint32_t bit = 1u << k;
        if ((enabled & bit) && !(c.attributes & bit))
            glEnableVertexAttribArray(k);
        else if (!(enabled & bit) && (c.attributes & bit))
            glDisableVertexAttribArray(k);
    }
    c.attributes = enabled;
}

}   // namespace gl
}   // namespace d3d8sim
