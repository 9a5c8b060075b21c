#pragma once
// JPEG files for the texture tests and fuzzing seeds, made in memory with
// libjpeg's compressor: RGB or grayscale pictures of a known pattern.
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The test picture: colour blocks of 8 x 8 pixels, 0xRRGGBB.
inline unsigned int JpegTestPixel(int x, int y)
{
    const int bx = x / 8, by = y / 8;
    const unsigned r = unsigned((bx * 97 + 40) & 0xFF), g = unsigned((by * 61 + 80) & 0xFF),
                   b = unsigned(((bx + by) * 45 + 20) & 0xFF);
    return r << 16 | g << 8 | b;
}

inline std::string JpegBytes(int width, int height, bool grayscale = false, int quality = 95)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = grayscale ? 1 : 3;
    info.in_color_space = grayscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    while (info.next_scanline < info.image_height)
    {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x)
        {
            const unsigned p = JpegTestPixel(x, y);
            if (grayscale)
                row[size_t(x)] = (unsigned char)(p >> 8);
            else
            {
                row[size_t(x) * 3] = (unsigned char)(p >> 16);
                row[size_t(x) * 3 + 1] = (unsigned char)(p >> 8);
                row[size_t(x) * 3 + 2] = (unsigned char)p;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}
