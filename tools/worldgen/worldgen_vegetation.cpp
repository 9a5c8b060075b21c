// Vegetation placements of the generator and the shadow content: the fade
// texture the shadow-map shaders modulate their maps with.
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/guard.h"
#include "render/texture.h"
#include "worldgen.h"

int WorldGenWriteShadowContent(const char* folder)
{
    GUARD_BEGIN("WorldGenWriteShadowContent");
    const std::string root = folder ? folder : ".";
    mkdir((root + "/textures").c_str(), 0755);
    // u along the light: full shadow up to the middle (the caster's far
    // side), none at the end of the shadow's reach.
    const int w = 32, h = 4;
    std::vector<unsigned> pixels(size_t(w) * h);
    for (int x = 0; x < w; ++x)
    {
        const float u = (float(x) + 0.5f) / float(w);
        const float a = u <= 0.5f ? 1.0f : (1.0f - u) * 2.0f;
        for (int y = 0; y < h; ++y)
            pixels[size_t(y) * w + size_t(x)] = unsigned(a * 255.0f + 0.5f) << 24;
    }
    return cTexture::SaveTga((root + "/" + WORLDGEN_SHADOW_FADE).c_str(), w, h, pixels.data());
    GUARD_END;
}
