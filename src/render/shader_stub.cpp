// The stand-in of the compiled shader: its shared function manager.
#include "render/shader.h"

cShaderFunctionManager* cShader::m_pFunctionManager = nullptr;
