#pragma once
// cRenderScreenShot: a captured picture in memory, one 0xAARRGGBB value per
// pixel, rows from the top down, with resampling and cropping, written as
// an uncompressed 32-bit TGA file. The renderer's backend fills it
// (cRender::TakeScreenShot(shot, context)); cRender::TakeScreenShot() takes
// one and writes "ScreenShoot<n>.tga":
//
//   cRenderScreenShot shot;
//   render->TakeScreenShot(&shot, nullptr);   // the registered callback draws the frame
//   shot.Resample(320, 240, SHOT_RESAMPLE_BOX);
//   shot.Save("Shots\\small.tga");
//
// A shot owns its pixels: it can be moved, never copied.
#include <cstdio>

enum
{
    SHOT_RESAMPLE_POINT = 1,
    SHOT_RESAMPLE_BILINEAR = 2,
    SHOT_RESAMPLE_BOX = 3,
};

class cRenderScreenShot
{
public:
    // No pixels, size 0 x 0.
    cRenderScreenShot();
    // Frees the pixels.
    virtual ~cRenderScreenShot();
    cRenderScreenShot(const cRenderScreenShot&) = delete;
    cRenderScreenShot& operator=(const cRenderScreenShot&) = delete;
    // The pixels move; other is left empty.
    cRenderScreenShot(cRenderScreenShot&& other) noexcept;
    cRenderScreenShot& operator=(cRenderScreenShot&& other) noexcept;

    // width x height zeroed pixels (tracked allocation) in place of any
    // earlier ones. A size below 1 or too large to allocate leaves the shot
    // empty (logged).
    void Allocate(int width, int height);
    // Resamples to width x height: SHOT_RESAMPLE_POINT copies the source
    // pixel under each destination pixel; SHOT_RESAMPLE_BILINEAR blends the
    // four neighbours and SHOT_RESAMPLE_BOX averages up to 2 x 2 of them,
    // both with alpha 0xFF. Any other method leaves zeroed pixels. An empty
    // shot or a size below 1 is refused (logged, shot unchanged).
    void Resample(int width, int height, int method);
    // Keeps the pixels left <= x < right, top <= y < bottom. A rectangle
    // that is empty or leaves the image is refused (logged, shot unchanged).
    void Crop(int left, int top, int right, int bottom);
    // Writes the TGA file into the stream; nothing for an empty shot. 1 when written.
    int Save(FILE* stream);
    // Writes the TGA file at path (PakFopen); 1 when written, 0 (logged) otherwise.
    int Save(const char* path);

    unsigned int* GetData() const { return m_pData; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }

protected:
    // The destination pixel (j, i) from the source pixel at
    // (rx * j, ry * i), rx = width / w and ry = height / h as floats.
    void ResamplePoint(int width, int height, unsigned int* out);
    void ResampleBilinear(int width, int height, unsigned int* out);
    void ResampleBox(int width, int height, unsigned int* out);

private:
    // Frees the pixels; size 0 x 0.
    void Release();

    unsigned int* m_pData;
    int m_nWidth;
    int m_nHeight;
};
