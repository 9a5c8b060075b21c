// The "PertRR" pipeline's drawing.
#include "render/pipeline_pertrr.h"

void cPertRRDX::Process(cRSD*, const tShaderState*, const cRenderPipelineScriptParam*, const cRenderPipelineParam*,
                        const m4x4&)
{
}
