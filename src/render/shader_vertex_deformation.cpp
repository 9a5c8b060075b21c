// Vertex deformation of a compiled shader.
#include "render/shader_vertex_deformation.h"

#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "render/shader.h"
#include "render/shader_function.h"
#include "render/shader_component_lists.h"
#include "render/shader_interface.h"

cShaderVertexDeformation::cShaderVertexDeformation() : m_pFunctions{}, m_pOperations{}
{
    GUARD_BEGIN("cShaderVertexDeformation::cShaderVertexDeformation");
    CreateComponentLists(m_pFunctions, m_pOperations);
    GUARD_END;
}

cShaderVertexDeformation::~cShaderVertexDeformation()
{
    GUARD_BEGIN("cShaderVertexDeformation::~cShaderVertexDeformation");
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
    {
        cList<cShaderFunction*>& functions = *m_pFunctions[c];
        for (int i = 0; i < functions.GetCount(); ++i)
            cShader::ReleaseFunction(functions[i]);
    }
    DeleteComponentLists(m_pFunctions, m_pOperations);
    GUARD_END;
}

void cShaderVertexDeformation::AddFunction(int c, cShaderFunction* function)
{
    GUARD_BEGIN("cShaderVertexDeformation::AddFunction");
    if (c < 0 || c >= SHADER_COMPONENTS)
    {
        cShader::ReleaseFunction(function);
        return;
    }
    try
    {
        m_pFunctions[c]->Add(&function);
    }
    catch (...)
    {
        cShader::ReleaseFunction(function);
        throw;
    }
    GUARD_END;
}

void cShaderVertexDeformation::AddOperation(int c, _tRenderOperation operation)
{
    GUARD_BEGIN("cShaderVertexDeformation::AddOperation");
    if (c >= 0 && c < SHADER_COMPONENTS)
        m_pOperations[c]->Add(&operation);
    GUARD_END;
}

void cShaderVertexDeformation::SetInterfaceVertexDeformation(const cShaderInterfaceVertexDeformation* description,
                                                             int components)
{
    GUARD_BEGIN("cShaderVertexDeformation::SetInterfaceVertexDeformation");
    for (int c = 0; c < components && c < SHADER_COMPONENTS; ++c)
    {
        for (int i = 0; i < description->GetNumFunctions(c); ++i)
        {
            const cShaderInterfaceFunction* f = description->GetFunction(c, i);
            AddFunction(c, f ? f->GetShaderFunction() : nullptr);
        }
        for (int i = 0; i < description->GetNumOperations(c); ++i)
            AddOperation(c, description->GetOperation(c, i));
    }
    GUARD_END;
}

namespace {

// Vertices a pass of Deform takes at once: each per-vertex function runs
// over the whole block before the sums are made, so the sums of one vertex
// do not wait on the next vertex's evaluation.
const int kBlock = 16;
// Functions a deformation usually has; more take one block of memory per call.
const int kFixedFunctions = 16;

// One term of a component: a value that is the same for every vertex
// (step 0) or a row of per-vertex values (step 1), and whether it
// multiplies the sum or adds to it.
struct tTerm
{
    const float* value;
    int step;
    int modulate;
};

struct tComponentTerms
{
    int component;
    int first;   // index of its first term
    int count;   // one more than its operations used
};

const float kNoValue = 0.0f;   // the value of an empty function slot

// Everything the vertex loop reads, gathered once per Deform call.
struct tDeformPlan
{
    const tTerm* terms;
    const tComponentTerms* components;
    int componentCount;
    cShaderFunction* const* functions;   // per-vertex functions: of the position first, then of the coordinate
    int vertexCount;                     // of the position
    int uvCount;                         // of the coordinate
    float* rows;                         // kBlock values per per-vertex function
};

inline tVect3 Load3(const unsigned char* at)
{
    tVect3 v;
    memcpy(&v, at, sizeof(v));
    return v;
}

inline void Store3(unsigned char* at, const tVect3& v)
{
    memcpy(at, &v, sizeof(v));
}

// The vertex loop, made for each combination of the inputs a call has, so
// it carries no test for what is absent. Per block: the per-vertex
// functions fill their rows, each component's sums are made a whole row
// at a time (no test per vertex), then every vertex takes its offsets.
template <bool kUV, bool kAlong, bool kNormalOut>
void DeformVertices(const tDeformPlan& plan, const unsigned char* pos, const unsigned char* nor,
                    const unsigned char* uvs, unsigned char* outPos, unsigned char* outNor, ptrdiff_t step, int count)
{
    // Sums of each component for the vertices of a block; a component
    // without functions stays 0.
    float sums[SHADER_COMPONENTS][kBlock] = {};
    for (int done = 0; done < count; done += kBlock)
    {
        const int n = count - done < kBlock ? count - done : kBlock;
        for (int f = 0; f < plan.vertexCount; ++f)
            plan.functions[f]->EvaluatePositions(pos, step, n, plan.rows + f * kBlock);
        if (kUV)
        {
            for (int f = plan.vertexCount; f < plan.vertexCount + plan.uvCount; ++f)
                plan.functions[f]->EvaluateCoordinates(uvs, step, n, plan.rows + f * kBlock);
            uvs += step * n;
        }

        // Whole rows: lanes past n hold values of an earlier block, never read.
        for (int k = 0; k < plan.componentCount; ++k)
        {
            const tTerm* t = plan.terms + plan.components[k].first;
            float* sum = sums[plan.components[k].component];
            if (t[0].step)
                memcpy(sum, t[0].value, sizeof(float) * kBlock);
            else
                for (int j = 0; j < kBlock; ++j)
                    sum[j] = *t[0].value;
            for (int i = 1; i < plan.components[k].count; ++i)
            {
                const float* row = t[i].value;
                if (t[i].step && t[i].modulate)
                    for (int j = 0; j < kBlock; ++j)
                        sum[j] *= row[j];
                else if (t[i].step)
                    for (int j = 0; j < kBlock; ++j)
                        sum[j] += row[j];
                else if (t[i].modulate)
                    for (int j = 0; j < kBlock; ++j)
                        sum[j] *= *row;
                else
                    for (int j = 0; j < kBlock; ++j)
                        sum[j] += *row;
            }
        }

        for (int j = 0; j < n; ++j, pos += step, outPos += step)
        {
            tVect3 offset(sums[SHADER_COMPONENT_X][j], sums[SHADER_COMPONENT_Y][j], sums[SHADER_COMPONENT_Z][j]);
            if (kAlong)
            {
                const tVect3 normal = Load3(nor);
                const float along = sums[SHADER_COMPONENT_NORMAL][j];
                offset.x += along * normal.x;
                offset.y += along * normal.y;
                offset.z += along * normal.z;
                nor += step;
            }
            const tVect3 out = Load3(outPos);
            Store3(outPos, tVect3(out.x + offset.x, out.y + offset.y, out.z + offset.z));
            if (kNormalOut)
            {
                const tVect3 normalOut = Load3(outNor);
                Store3(outNor, tVect3(normalOut.x + sums[SHADER_COMPONENT_NORMAL_X][j],
                                      normalOut.y + sums[SHADER_COMPONENT_NORMAL_Y][j],
                                      normalOut.z + sums[SHADER_COMPONENT_NORMAL_Z][j]));
                outNor += step;
            }
        }
    }
}

// The index of function in list, or -1.
int IndexOf(cShaderFunction* const* list, int count, const cShaderFunction* function)
{
    for (int i = 0; i < count; ++i)
        if (list[i] == function)
            return i;
    return -1;
}

}   // namespace

void cShaderVertexDeformation::Deform(const tVect3* positions, const tVect3* normals, const tVect2* texcoords,
                                      tVect3* outPositions, tVect3* outNormals, int stride, int count)
{
    if (count <= 0 || !positions || !outPositions)
        return;
    int functionTotal = 0;
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
        functionTotal += m_pFunctions[c]->GetCount();
    if (functionTotal == 0)
        return;

    // Per-frame path: the usual handful of functions fits the stack; a
    // deformation with more takes one block for the call.
    tTerm fixedTerms[kFixedFunctions];
    cShaderFunction* fixedFunctions[kFixedFunctions];
    float fixedRows[kFixedFunctions * kBlock] = {};
    tTerm* terms = fixedTerms;
    cShaderFunction** functions = fixedFunctions;
    float* rows = fixedRows;
    unsigned char* spill = nullptr;
    if (functionTotal > kFixedFunctions)
    {
        const size_t n = static_cast<size_t>(functionTotal);
        spill = static_cast<unsigned char*>(
            cDebugSystem::SafeMalloc(n * (sizeof(tTerm) + sizeof(cShaderFunction*) + kBlock * sizeof(float))));
        terms = reinterpret_cast<tTerm*>(spill);
        rows = reinterpret_cast<float*>(spill + n * sizeof(tTerm));
        memset(rows, 0, n * kBlock * sizeof(float));
        functions = reinterpret_cast<cShaderFunction**>(spill + n * (sizeof(tTerm) + kBlock * sizeof(float)));
    }

    // The per-vertex functions, each once (one shared by components gives
    // the same value for the same vertex): of the position, then of the
    // texture coordinate when there are coordinates.
    int vertexCount = 0, uvCount = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int c = 0; c < SHADER_COMPONENTS; ++c)
            for (int i = 0; i < m_pFunctions[c]->GetCount(); ++i)
            {
                cShaderFunction* f = (*m_pFunctions[c])[i];
                const unsigned dependence = f ? f->GetDependence() : 0;
                const int wanted = pass == 0 ? (dependence & SHADER_DEPEND_VERTEX) != 0
                                             : !(dependence & SHADER_DEPEND_VERTEX) &&
                                                   (dependence & SHADER_DEPEND_UV) && texcoords;
                if (wanted && IndexOf(functions, vertexCount + uvCount, f) < 0)
                {
                    functions[vertexCount + uvCount] = f;
                    ++(pass == 0 ? vertexCount : uvCount);
                }
            }

    tComponentTerms components[SHADER_COMPONENTS];
    int componentCount = 0, termCount = 0, hasAlong = 0, writesNormal = 0;
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
    {
        const cList<cShaderFunction*>& list = *m_pFunctions[c];
        const cList<_tRenderOperation>& operations = *m_pOperations[c];
        if (list.GetCount() == 0)
            continue;
        const int used = operations.GetCount() < list.GetCount() - 1 ? operations.GetCount() + 1 : list.GetCount();
        components[componentCount++] = tComponentTerms{c, termCount, used};
        for (int i = 0; i < used; ++i)
        {
            cShaderFunction* f = list[i];
            const int row = f ? IndexOf(functions, vertexCount + uvCount, f) : -1;
            tTerm& term = terms[termCount++];
            term.value = row >= 0 ? rows + row * kBlock : f ? f->GetValueAddr() : &kNoValue;
            term.step = row >= 0 ? 1 : 0;
            term.modulate = i > 0 && operations[i - 1] == SHADER_MODULATE ? 1 : 0;
        }
        hasAlong |= c == SHADER_COMPONENT_NORMAL;
        writesNormal |= c >= SHADER_COMPONENT_NORMAL_X;
    }

    const tDeformPlan plan = {terms, components, componentCount, functions, vertexCount, uvCount, rows};
    const unsigned char* pos = reinterpret_cast<const unsigned char*>(positions);
    const unsigned char* nor = reinterpret_cast<const unsigned char*>(normals);
    const unsigned char* uvs = reinterpret_cast<const unsigned char*>(texcoords);
    unsigned char* outPos = reinterpret_cast<unsigned char*>(outPositions);
    unsigned char* outNor = reinterpret_cast<unsigned char*>(outNormals);
    const bool uv = uvCount > 0;
    const bool along = hasAlong && nor;
    const bool normalOut = outNor && writesNormal;
    void (*loop)(const tDeformPlan&, const unsigned char*, const unsigned char*, const unsigned char*, unsigned char*,
                 unsigned char*, ptrdiff_t, int) =
        uv ? (along ? (normalOut ? DeformVertices<true, true, true> : DeformVertices<true, true, false>)
                    : (normalOut ? DeformVertices<true, false, true> : DeformVertices<true, false, false>))
           : (along ? (normalOut ? DeformVertices<false, true, true> : DeformVertices<false, true, false>)
                    : (normalOut ? DeformVertices<false, false, true> : DeformVertices<false, false, false>));
    loop(plan, pos, nor, uvs, outPos, outNor, static_cast<ptrdiff_t>(stride), count);
    if (spill)
        cDebugSystem::SafeFree(spill);
}
