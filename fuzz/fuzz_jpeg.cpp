// JPEG files: the bytes decoded as the Direct3D texture decodes a ".jpg"
// texture (libjpeg behind our memory source and error manager). Every
// input gives pixels of the size the picture states, or none with a log
// line; the library never ends the process. Among the seeds are
// arithmetic-coded files and short files whose header claims 8192 x 8192:
// decoding costs what the file can describe, far within the run's time
// limit for each input.
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "fuzz_support.h"
#include "jpeg_writer.h"
#include "render/texture_dx.h"

std::vector<std::string> FuzzSeeds()
{
    tJpegOptions progressive, arithmetic, arithmeticProgressive;
    progressive.progressive = true;
    arithmetic.arithmetic = true;
    arithmeticProgressive.arithmetic = true;
    arithmeticProgressive.progressive = true;
    return {JpegBytes(24, 16),
            JpegBytes(8, 8, true),
            JpegBytes(17, 9, false, 40),
            JpegBytes(64, 8, false, 10),
            JpegBytes(24, 16, progressive),
            JpegBytes(24, 16, arithmetic),
            JpegBytes(24, 16, arithmeticProgressive),
            JpegClaiming(JpegBytes(32, 16), 8192, 8192),
            JpegClaiming(JpegBytes(32, 16, progressive), 8192, 8192),
            JpegClaiming(JpegBytes(32, 16, arithmetic), 8192, 8192),
            JpegClaiming(JpegBytes(32, 16, arithmeticProgressive), 8192, 8192)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int width = -1, height = -1;
    if (unsigned int* pixels = DecodeJpeg(data, size, width, height))
    {
        if (width <= 0 || height <= 0)
            FuzzFail("pixels of an empty picture");
        // Every pixel is there to be read.
        volatile unsigned int last = pixels[size_t(width) * size_t(height) - 1];
        (void)last;
        cDebugSystem::SafeFree(pixels);
    }
    else if (width != 0 || height != 0)
        FuzzFail("a size without pixels");
    FuzzEndInput();
    return 0;
}
