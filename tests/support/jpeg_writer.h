#pragma once
// JPEG files for the texture tests, benchmarks and fuzzing seeds, made in
// memory with libjpeg's compressor: RGB or grayscale pictures of a known
// pattern (or of one colour), baseline or progressive, Huffman- or
// arithmetic-coded, and the same files with a frame header that claims
// another size.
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

struct tJpegOptions
{
    bool grayscale = false;
    int quality = 95;
    bool progressive = false;   // the library's usual progression (ten scans in colour)
    bool arithmetic = false;    // arithmetic coding instead of Huffman
    bool flat = false;          // one colour (0x608040): the least data a block can take
    bool optimized = false;     // Huffman tables made for the picture
    bool scanPerCoefficient = false;   // progressive, every AC coefficient a scan of its own
    int lumaH = 2, lumaV = 2;   // colour: the luminance's sampling (2 x 2: chroma at half size both ways)
};

inline std::string JpegBytes(int width, int height, const tJpegOptions& o)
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
    info.input_components = o.grayscale ? 1 : 3;
    info.in_color_space = o.grayscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, o.quality, TRUE);
    info.arith_code = o.arithmetic ? TRUE : FALSE;
    info.optimize_coding = o.optimized ? TRUE : FALSE;
    if (!o.grayscale)
    {
        info.comp_info[0].h_samp_factor = o.lumaH;
        info.comp_info[0].v_samp_factor = o.lumaV;
    }
    if (o.progressive)
        jpeg_simple_progression(&info);
    std::vector<jpeg_scan_info> scans;
    if (o.scanPerCoefficient)
    {
        for (int c = 0; c < info.input_components; ++c)
            scans.push_back({1, {c}, 0, 0, 0, 0});
        for (int c = 0; c < info.input_components; ++c)
            for (int k = 1; k < DCTSIZE2; ++k)
                scans.push_back({1, {c}, k, k, 0, 0});
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    while (info.next_scanline < info.image_height)
    {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x)
        {
            const unsigned p = o.flat ? 0x608040u : JpegTestPixel(x, y);
            if (o.grayscale)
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

inline std::string JpegBytes(int width, int height, bool grayscale = false, int quality = 95)
{
    tJpegOptions o;
    o.grayscale = grayscale;
    o.quality = quality;
    return JpegBytes(width, height, o);
}

// The file's first keep bytes (all of them: npos) with its frame header
// (the first SOFn marker, the segments before it walked by their lengths)
// claiming width x height.
inline std::string JpegClaiming(const std::string& bytes, int width, int height, size_t keep = std::string::npos)
{
    std::string b = bytes.substr(0, keep);
    size_t at = 2;
    while (at + 9 <= b.size() && uint8_t(b[at]) == 0xFF)
    {
        const uint8_t marker = uint8_t(b[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        {
            b[at + 5] = char(height >> 8);
            b[at + 6] = char(height & 0xFF);
            b[at + 7] = char(width >> 8);
            b[at + 8] = char(width & 0xFF);
            break;
        }
        at += 2 + (size_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]));
    }
    return b;
}
