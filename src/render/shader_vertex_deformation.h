#pragma once
// cShaderVertexDeformation: moves vertex positions and normals by sums and
// products of shader functions. Per component (_tShaderInterfaceVertex-
// DeformationComponent: X, Y, Z position offsets, NORMAL an offset along the
// normal, NORMAL_X, _Y, _Z normal offsets) a list of functions and one
// operation fewer: the value is f0, then for each operation i value * f(i+1)
// for SHADER_MODULATE, value + f(i+1) for any other. Functions of the vertex
// position (SHADER_DEPEND_VERTEX) or texture coordinate (SHADER_DEPEND_UV)
// are evaluated per vertex; the others keep the value the shader's time
// and parameter steps gave them.
#include "core/list.h"
#include "math/vector.h"
#include "render/shader_interface_types.h"

class cShaderFunction;
class cShaderInterfaceVertexDeformation;

class cShaderVertexDeformation
{
public:
    // Fourteen empty lists.
    cShaderVertexDeformation();
    // Releases every function and deletes the lists.
    virtual ~cShaderVertexDeformation();
    cShaderVertexDeformation(const cShaderVertexDeformation&) = delete;
    cShaderVertexDeformation& operator=(const cShaderVertexDeformation&) = delete;

    // Component c is 0 to 6 (not checked by the getters).
    int GetNumFunctions(int c) const { return m_pFunctions[c]->GetCount(); }
    cShaderFunction* GetFunction(int c, int i) const { return (*m_pFunctions[c])[i]; }
    int GetNumOperations(int c) const { return m_pOperations[c]->GetCount(); }
    _tRenderOperation GetOperation(int c, int i) const { return (*m_pOperations[c])[i]; }
    // Take over the caller's reference / append; a component outside 0 to 6
    // releases the function and adds nothing.
    void AddFunction(int c, cShaderFunction* function);
    void AddOperation(int c, _tRenderOperation operation);

    // Appends the functions and operations of the description's first
    // `components` components (all seven by default).
    void SetInterfaceVertexDeformation(const cShaderInterfaceVertexDeformation* description,
                                       int components = SHADER_COMPONENTS);

    // For count vertices of interleaved arrays (each pointer advances by
    // stride bytes; any alignment): out position += position offset +
    // NORMAL value x normal, out normal += normal offset. The outputs are
    // added to, so the caller fills them with the vertex first (they may be
    // the inputs). A null normals array moves nothing along the normal; a
    // null texture-coordinate array leaves the UV functions as they are; a
    // null out normals array is not written.
    void Deform(const tVect3* positions, const tVect3* normals, const tVect2* texcoords, tVect3* outPositions,
                tVect3* outNormals, int stride, int count);

private:
    cList<cShaderFunction*>* m_pFunctions[SHADER_COMPONENTS];   // owned, one reference on each function
    cList<_tRenderOperation>* m_pOperations[SHADER_COMPONENTS]; // owned
};
