// The image routines every backend shares: the 16.16 fixed-point
// resampler, the area average, the pixel packer and the luminance bump map.
// Pixels are 0xAARRGGBB; every channel is handled as an unsigned byte.
#include <cstring>

#include "core/guard.h"
#include "render/texture.h"

namespace {
// Divides the four channel sums by count (at least 1) and packs them. Counts
// below 65536 divide by a 40-bit reciprocal, exact for sums of at most 255 x
// count; larger ones divide plainly.
inline unsigned int PackAverage(const uint64_t sum[4], uint64_t count)
{
    uint64_t q[4];
    if ((count & (count - 1)) == 0)
    {
        const int shift = __builtin_ctzll(count);
        for (int c = 0; c < 4; ++c)
            q[c] = sum[c] >> shift;
    }
    else if (count < 65536)
    {
        const uint64_t inverse = ((uint64_t(1) << 40) + count - 1) / count;
        for (int c = 0; c < 4; ++c)
            q[c] = (sum[c] * inverse) >> 40;
    }
    else
    {
        for (int c = 0; c < 4; ++c)
            q[c] = sum[c] / count;
    }
    return static_cast<unsigned int>(q[3] << 24 | q[2] << 16 | q[1] << 8 | q[0]);
}

// The average of the pixels x0 <= x < x1, y0 <= y < y1 of a block with rows
// of pitch pixels; 0 for an empty rectangle.
inline unsigned int RectAverage(const unsigned int* pixels, int pitch, int x0, int y0, int x1, int y1)
{
    if (x1 <= x0 || y1 <= y0)
        return 0;
    uint64_t sum[4] = {0, 0, 0, 0};
    for (int y = y0; y < y1; ++y)
    {
        const unsigned int* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
        // Two channels at a time in 32-bit halves: a row of up to 65535
        // pixels cannot carry from one half into the other.
        uint64_t even = 0, odd = 0;
        for (int x = x0; x < x1; ++x)
        {
            const uint64_t p = row[x];
            even += (p & 0xFFu) | (p >> 16 & 0xFFu) << 32;
            odd += (p >> 8 & 0xFFu) | (p >> 24) << 32;
        }
        sum[0] += even & 0xFFFFFFFFu;
        sum[2] += even >> 32;
        sum[1] += odd & 0xFFFFFFFFu;
        sum[3] += odd >> 32;
    }
    return PackAverage(sum, static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0));
}

// Channel c (0 blue .. 3 alpha) of a pixel.
inline int Channel(unsigned int p, int c)
{
    return static_cast<int>(p >> (8 * c) & 0xFF);
}

// a + ((b - a) * w >> 16) for every channel, w a 16-bit fraction; the
// products (at most 255 x 65535) are signed and shifted arithmetically.
inline unsigned int Lerp(unsigned int a, unsigned int b, int64_t fraction)
{
    const int w = static_cast<int>(fraction);
    unsigned int out = 0;
    for (int c = 0; c < 4; ++c)
    {
        const int ca = Channel(a, c);
        const int v = ca + ((Channel(b, c) - ca) * w >> 16);
        out |= static_cast<unsigned int>(v & 0xFF) << (8 * c);
    }
    return out;
}

// Both axes magnify: bilinear between the four neighbours.
void ResizeBilinear(const unsigned int* src, unsigned int* dst, int sw, int sh, int dw, int dh)
{
    const int64_t stepX = (static_cast<int64_t>(sw) * 65536 - 65536) / (dw - 1);
    const int64_t stepY = (static_cast<int64_t>(sh) * 65536 - 65536) / (dh - 1);
    int64_t fy = 0;
    for (int j = 0; j < dh; ++j, fy += stepY)
    {
        const int sy = static_cast<int>(fy >> 16);
        const int64_t wy = fy & 0xFFFF;
        const unsigned int* row0 = src + static_cast<ptrdiff_t>(sy) * sw;
        const bool below = sy < sh - 1;
        const unsigned int* row1 = below ? row0 + sw : row0;
        unsigned int* out = dst + static_cast<ptrdiff_t>(j) * dw;
        int64_t fx = 0;
        for (int i = 0; i < dw; ++i, fx += stepX)
        {
            const int sx = static_cast<int>(fx >> 16);
            const int64_t wx = fx & 0xFFFF;
            const int sx1 = sx < sw - 1 ? sx + 1 : sx;
            // p11 falls back to p10 or p01 exactly as the missing neighbours do.
            const unsigned int p00 = row0[sx], p01 = row0[sx1], p10 = row1[sx], p11 = row1[sx1];
            out[i] = Lerp(Lerp(p00, p10, wy), Lerp(p01, p11, wy), wx);
        }
    }
}

// Width magnifies, height shrinks: column segments averaged, then blended across.
void ResizeWideShort(const unsigned int* src, unsigned int* dst, int sw, int sh, int dw, int dh)
{
    const int64_t stepX = (static_cast<int64_t>(sw) * 65536 - 65536) / (dw - 1);
    const int64_t stepY = static_cast<int64_t>(sh) * 65536 / dh;
    int64_t fy = 0;
    for (int j = 0; j < dh; ++j, fy += stepY)
    {
        const int y0 = static_cast<int>(fy >> 16);
        const int y1 = static_cast<int>((fy + stepY) >> 16);
        unsigned int* out = dst + static_cast<ptrdiff_t>(j) * dw;
        int64_t fx = 0;
        for (int i = 0; i < dw; ++i, fx += stepX)
        {
            const int sx = static_cast<int>(fx >> 16);
            const unsigned int c0 = RectAverage(src, sw, sx, y0, sx + 1, y1);
            const unsigned int c1 = sx < sw - 1 ? RectAverage(src, sw, sx + 1, y0, sx + 2, y1) : c0;
            out[i] = Lerp(c0, c1, fx & 0xFFFF);
        }
    }
}

// Width shrinks, height magnifies: row segments averaged, then blended down.
void ResizeNarrowTall(const unsigned int* src, unsigned int* dst, int sw, int sh, int dw, int dh)
{
    const int64_t stepX = static_cast<int64_t>(sw) * 65536 / dw;
    const int64_t stepY = (static_cast<int64_t>(sh) * 65536 - 65536) / (dh - 1);
    int64_t fy = 0;
    for (int j = 0; j < dh; ++j, fy += stepY)
    {
        const int sy = static_cast<int>(fy >> 16);
        unsigned int* out = dst + static_cast<ptrdiff_t>(j) * dw;
        int64_t fx = 0;
        for (int i = 0; i < dw; ++i, fx += stepX)
        {
            const int x0 = static_cast<int>(fx >> 16);
            const int x1 = static_cast<int>((fx + stepX) >> 16);
            const unsigned int c0 = RectAverage(src, sw, x0, sy, x1, sy + 1);
            const unsigned int c1 = sy < sh - 1 ? RectAverage(src, sw, x0, sy + 1, x1, sy + 2) : c0;
            out[i] = Lerp(c0, c1, fy & 0xFFFF);
        }
    }
}

// Both shrink: the box of source pixels under each destination pixel.
void ResizeBox(const unsigned int* src, unsigned int* dst, int sw, int sh, int dw, int dh)
{
    const int64_t stepX = static_cast<int64_t>(sw) * 65536 / dw;
    const int64_t stepY = static_cast<int64_t>(sh) * 65536 / dh;
    int64_t fy = 0;
    for (int j = 0; j < dh; ++j, fy += stepY)
    {
        const int y0 = static_cast<int>(fy >> 16);
        const int y1 = static_cast<int>((fy + stepY) >> 16);
        unsigned int* out = dst + static_cast<ptrdiff_t>(j) * dw;
        int64_t fx = 0;
        for (int i = 0; i < dw; ++i, fx += stepX)
            out[i] = RectAverage(src, sw, static_cast<int>(fx >> 16), y0, static_cast<int>((fx + stepX) >> 16), y1);
    }
}
}   // namespace

unsigned int cTexture::GetRectColor(const tRect<int>& rect, const unsigned int* pixels, int pitch, int)
{
    return RectAverage(pixels, pitch, rect.left, rect.top, rect.right, rect.bottom);
}

void cTexture::Resize(const unsigned int* src, unsigned int* dst, int sw, int sh, int dw, int dh)
{
    GUARD_BEGIN("cTexture::Resize");
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || (sw == dw && sh == dh))
        return;
    const bool wider = dw > sw;
    const bool taller = dh > sh;
    if (wider && taller)
        ResizeBilinear(src, dst, sw, sh, dw, dh);
    else if (wider)
        ResizeWideShort(src, dst, sw, sh, dw, dh);
    else if (taller)
        ResizeNarrowTall(src, dst, sw, sh, dw, dh);
    else
        ResizeBox(src, dst, sw, sh, dw, dh);
    GUARD_END;
}

namespace {
// One channel's place in the packed value: the top `bits` bits of the source byte at `from`.
struct tPackField
{
    int from;    // bit of the channel's lowest bit in 0xAARRGGBB
    int bits;
    int to;      // bit of the field's lowest bit in the packed value
};

// Four pixels in the compiler's portable vector type (shifts take one count for all lanes).
typedef uint32_t tPixels4 __attribute__((vector_size(16)));

// The fields that have bits, each as (p >> shift) & mask: fields lie in the
// order of the channels and hold at most 8 bits, so the shift is always to
// the right and fixed for the image.
struct tPackPlan
{
    int count;
    unsigned int shift[4], mask[4];
};

template <class T, int N>
void PackRows(const unsigned int* src, unsigned char* dst, int padding, int width, int height, const tPackPlan& plan)
{
    unsigned int shift[N], mask[N];
    for (int c = 0; c < N; ++c)
    {
        shift[c] = plan.shift[c];
        mask[c] = plan.mask[c];
    }
    auto pack = [&](auto p) {
        decltype(p) v = p >> shift[0] & mask[0];
        for (int c = 1; c < N; ++c)
            v |= p >> shift[c] & mask[c];
        return v;
    };
    for (int y = 0; y < height; ++y)
    {
        int x = 0;
        if constexpr (sizeof(T) >= 2)
        {
            for (; x + 8 <= width; x += 8)
            {
                tPixels4 a, b;
                memcpy(&a, src + x, sizeof(a));
                memcpy(&b, src + x + 4, sizeof(b));
                unsigned char* at = dst + static_cast<size_t>(x) * sizeof(T);   // rows need not be aligned
                if constexpr (sizeof(T) == 4)
                {
                    const tPixels4 v0 = pack(a), v1 = pack(b);
                    memcpy(at, &v0, sizeof(v0));
                    memcpy(at + sizeof(v0), &v1, sizeof(v1));
                }
                else
                {
                    // Pixel 2k in the low half of lane k, pixel 2k + 1 in its high half.
                    const tPixels4 even = __builtin_shufflevector(a, b, 0, 2, 4, 6);
                    const tPixels4 odd = __builtin_shufflevector(a, b, 1, 3, 5, 7);
                    const tPixels4 words = pack(even) | pack(odd) << 16;
                    memcpy(at, &words, sizeof(words));
                }
            }
        }
        for (; x < width; ++x)
        {
            const T v = static_cast<T>(pack(src[x]));
            memcpy(dst + static_cast<size_t>(x) * sizeof(T), &v, sizeof(T));
        }
        src += width;
        dst += static_cast<ptrdiff_t>(width) * static_cast<ptrdiff_t>(sizeof(T)) + padding;
    }
}

template <class T>
void PackRows(const unsigned int* src, unsigned char* dst, int padding, int width, int height, const tPackPlan& plan)
{
    switch (plan.count)
    {
    case 1: PackRows<T, 1>(src, dst, padding, width, height, plan); break;
    case 2: PackRows<T, 2>(src, dst, padding, width, height, plan); break;
    case 3: PackRows<T, 3>(src, dst, padding, width, height, plan); break;
    default: PackRows<T, 4>(src, dst, padding, width, height, plan); break;
    }
}
}   // namespace

void cTexture::Convert(const unsigned int* src, unsigned char* dst, int padding, int width, int height, int x,
                       int a, int r, int g, int b)
{
    if (height < 1 || width < 1)
        return;
    for (int bits : {x, a, r, g, b})
        if (bits < 0 || bits > 8)
            return;
    // Alpha above red above green above blue; the padding bits stay zero.
    const tPackField fields[4] = {{24, a, r + g + b}, {16, r, g + b}, {8, g, b}, {0, b, 0}};
    tPackPlan plan = {0, {0, 0, 0, 0}, {0, 0, 0, 0}};
    for (const tPackField& f : fields)
    {
        if (!f.bits)
            continue;
        plan.shift[plan.count] = static_cast<unsigned int>(f.from + 8 - f.bits - f.to);
        plan.mask[plan.count] = ((1u << f.bits) - 1) << f.to;
        ++plan.count;
    }
    switch ((x + a + r + g + b) / 8)
    {
    case 1:
        PackRows<uint8_t>(src, dst, padding, width, height, plan);
        break;
    case 2:
        PackRows<uint16_t>(src, dst, padding, width, height, plan);
        break;
    case 3:   // 24-bit layouts are written as 4 bytes
    case 4:
        PackRows<uint32_t>(src, dst, padding, width, height, plan);
        break;
    default:   // no bytes per pixel: nothing to write
        break;
    }
}

void cTexture::GenLumPerturbanceMap(const unsigned int* src, unsigned int* dst, int width, int height)
{
    for (int y = 0; y < height; ++y)
    {
        const unsigned int* row = src + static_cast<ptrdiff_t>(y) * width;
        const unsigned int* next = src + static_cast<ptrdiff_t>(y + 1 < height ? y + 1 : 0) * width;
        unsigned int* out = dst + static_cast<ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x)
        {
            const unsigned int here = row[x] >> 16 & 0xFF;
            const unsigned int right = row[x + 1 < width ? x + 1 : 0] >> 16 & 0xFF;
            const unsigned int down = next[x] >> 16 & 0xFF;
            out[x] = ((here - right) & 0xFF) << 16 | ((down - here) & 0xFF) << 8 | row[x] >> 24;
        }
    }
}
