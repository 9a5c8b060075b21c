// Vertex deformation of a compiled shader.
#include "render/shader_vertex_deformation.h"

#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "render/shader.h"
#include "render/shader_function.h"
#include "render/shader_interface.h"

cShaderVertexDeformation::cShaderVertexDeformation() : m_pFunctions{}, m_pOperations{}
{
    GUARD_BEGIN("cShaderVertexDeformation::cShaderVertexDeformation");
    try
    {
        for (int c = 0; c < SHADER_COMPONENTS; ++c)
        {
            m_pFunctions[c] = snew<cList<cShaderFunction*>>(1, 1);
            m_pOperations[c] = snew<cList<_tRenderOperation>>(1, 1);
        }
    }
    catch (...)
    {
        for (int c = 0; c < SHADER_COMPONENTS; ++c)
        {
            quietsdelete(m_pFunctions[c]);
            quietsdelete(m_pOperations[c]);
        }
        throw;
    }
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
        quietsdelete(m_pFunctions[c]);
        quietsdelete(m_pOperations[c]);
    }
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

// The components that have functions, gathered once per Deform call.
struct tActiveComponent
{
    int component;
    cShaderFunction* const* functions;
    int functionCount;
    const _tRenderOperation* operations;
    int operationCount;   // at most functionCount - 1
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

}   // namespace

void cShaderVertexDeformation::Deform(const tVect3* positions, const tVect3* normals, const tVect2* texcoords,
                                      tVect3* outPositions, tVect3* outNormals, int stride, int count)
{
    tActiveComponent active[SHADER_COMPONENTS];
    int activeCount = 0;
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
    {
        const int functions = m_pFunctions[c]->GetCount();
        if (functions == 0)
            continue;
        const int operations = m_pOperations[c]->GetCount();
        tActiveComponent& a = active[activeCount++];
        a.component = c;
        a.functions = m_pFunctions[c]->GetData();
        a.functionCount = functions;
        a.operations = m_pOperations[c]->GetData();
        a.operationCount = operations < functions - 1 ? operations : functions - 1;
    }
    if (activeCount == 0 || count <= 0 || !positions || !outPositions)
        return;

    const unsigned char* pos = reinterpret_cast<const unsigned char*>(positions);
    const unsigned char* nor = reinterpret_cast<const unsigned char*>(normals);
    const unsigned char* uvs = reinterpret_cast<const unsigned char*>(texcoords);
    unsigned char* outPos = reinterpret_cast<unsigned char*>(outPositions);
    unsigned char* outNor = reinterpret_cast<unsigned char*>(outNormals);
    const ptrdiff_t step = stride;
    int hasAlong = 0;
    for (int k = 0; k < activeCount; ++k)
        if (active[k].component == SHADER_COMPONENT_NORMAL)
            hasAlong = 1;
    hasAlong = hasAlong && nor;

    for (int v = 0; v < count; ++v)
    {
        const ptrdiff_t at = step * v;
        tVect3 position = Load3(pos + at);
        tVect2 uv(0.0f, 0.0f);
        if (uvs)
            memcpy(&uv, uvs + at, sizeof(uv));
        tVect3 offset(0.0f, 0.0f, 0.0f);
        float along = 0.0f;
        tVect3 normalOffset(0.0f, 0.0f, 0.0f);

        for (int k = 0; k < activeCount; ++k)
        {
            const tActiveComponent& a = active[k];
            for (int i = 0; i < a.functionCount; ++i)
            {
                cShaderFunction* f = a.functions[i];
                const unsigned dependence = f ? f->GetDependence() : 0;
                if (dependence & SHADER_DEPEND_VERTEX)
                {
                    tVect3 p = position;   // Evaluate may change its argument
                    f->Evaluate(p);
                }
                else if ((dependence & SHADER_DEPEND_UV) && uvs)
                {
                    tVect2 t = uv;
                    f->Evaluate(t);
                }
            }
            float value = a.functions[0] ? a.functions[0]->GetValue() : 0.0f;
            for (int i = 0; i < a.operationCount; ++i)
            {
                const cShaderFunction* next = a.functions[i + 1];
                const float term = next ? next->GetValue() : 0.0f;
                value = a.operations[i] == SHADER_MODULATE ? value * term : value + term;
            }
            switch (a.component)
            {
            case SHADER_COMPONENT_X:
                offset.x = value;
                break;
            case SHADER_COMPONENT_Y:
                offset.y = value;
                break;
            case SHADER_COMPONENT_Z:
                offset.z = value;
                break;
            case SHADER_COMPONENT_NORMAL:
                along = value;
                break;
            case SHADER_COMPONENT_NORMAL_X:
                normalOffset.x = value;
                break;
            case SHADER_COMPONENT_NORMAL_Y:
                normalOffset.y = value;
                break;
            default:
                normalOffset.z = value;
                break;
            }
        }

        if (hasAlong)
        {
            const tVect3 normal = Load3(nor + at);
            offset.x += along * normal.x;
            offset.y += along * normal.y;
            offset.z += along * normal.z;
        }
        tVect3 out = Load3(outPos + at);
        Store3(outPos + at, tVect3(out.x + offset.x, out.y + offset.y, out.z + offset.z));
        if (outNor)
        {
            const tVect3 n = Load3(outNor + at);
            Store3(outNor + at, tVect3(n.x + normalOffset.x, n.y + normalOffset.y, n.z + normalOffset.z));
        }
    }
}
