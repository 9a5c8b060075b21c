#pragma once
// The Direct3D shader and its global texture filters (shader_dx.h).
#include "render/shader_dx.h"
