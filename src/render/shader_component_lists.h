#pragma once
// The per-component lists of a vertex deformation: for each of the
// SHADER_COMPONENTS components one list of functions and one list of the
// operations between them. The description (cShaderInterfaceVertexDeformation)
// and the compiled deformation (cShaderVertexDeformation) keep them the same
// way and differ only in the function type and in how the functions are let go.
#include "core/list.h"
#include "core/memory.h"
#include "render/shader_interface_types.h"

template <class tFunction>
using tComponentFunctionLists = cList<tFunction*>* [SHADER_COMPONENTS];
using tComponentOperationLists = cList<_tRenderOperation>* [SHADER_COMPONENTS];

// Frees the list blocks (not the functions in them: the owner releases those
// first); null entries are skipped and every entry is null afterwards.
template <class tFunction>
void DeleteComponentLists(tComponentFunctionLists<tFunction>& functions, tComponentOperationLists& operations)
{
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
    {
        quietsdelete(functions[c]);
        quietsdelete(operations[c]);
    }
}

// Allocates every list empty. All or nothing: when an allocation throws, what
// was made is freed and the exception goes on to the caller.
template <class tFunction>
void CreateComponentLists(tComponentFunctionLists<tFunction>& functions, tComponentOperationLists& operations)
{
    try
    {
        for (int c = 0; c < SHADER_COMPONENTS; ++c)
        {
            functions[c] = snew<cList<tFunction*>>(1, 1);
            operations[c] = snew<cList<_tRenderOperation>>(1, 1);
        }
    }
    catch (...)
    {
        DeleteComponentLists(functions, operations);
        throw;
    }
}
