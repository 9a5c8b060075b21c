// TGA files: the reader every backend loads textures with and the writer
// of textures, screenshots and snapshots. TGA files are outside input: the
// header is checked against the file before anything is allocated.
#include <climits>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/pak_stdio.h"
#include "render/texture.h"

// Pixels are stored and written as little-endian 32-bit values.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the TGA reader and writer assume a little-endian host");

namespace {
// Builds the value from single bytes, so p needs no alignment; the header has 16-bit fields at odd
// offsets such as 3 and 5. Bytes 0x40 0x01 give 0x0140, which is 320.
uint16_t Word(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The inverse of Word: the low byte goes first, so 320 is stored as 0x40 0x01.
void PutWord(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// Closes a file opened for one call, however the call ends.
struct tFileCloser
{
    cFile* file;
    ~tFileCloser() { cFileManager::Close(file); }
};
}   // namespace

// Copies field by field because the packed file layout need not match the padding of tTargaHeader.
// bytes must hold at least 18 bytes, as the last offset read is 17. Nothing is judged here;
// LoadTga checks the values.
void ReadTgaHeader(const uint8_t* bytes, tTargaHeader& header)
{
    GUARD_BEGIN("ReadTgaHeader");
    header.idLength = bytes[0];
    header.colorMapType = bytes[1];
    header.imageType = bytes[2];
    header.colorMapFirst = Word(bytes + 3);
    header.colorMapLength = Word(bytes + 5);
    header.colorMapEntrySize = bytes[7];
    header.xOrigin = Word(bytes + 8);
    header.yOrigin = Word(bytes + 10);
    header.width = Word(bytes + 12);
    header.height = Word(bytes + 14);
    header.depth = bytes[16];
    header.descriptor = bytes[17];
    GUARD_END;
}

// Mirrors ReadTgaHeader offset for offset, so a change to one layout must be made in both. It
// fills bytes 0 to 17.
void WriteTgaHeader(const tTargaHeader& header, uint8_t* bytes)
{
    GUARD_BEGIN("WriteTgaHeader");
    bytes[0] = header.idLength;
    bytes[1] = header.colorMapType;
    bytes[2] = header.imageType;
    PutWord(bytes + 3, header.colorMapFirst);
    PutWord(bytes + 5, header.colorMapLength);
    bytes[7] = header.colorMapEntrySize;
    PutWord(bytes + 8, header.xOrigin);
    PutWord(bytes + 10, header.yOrigin);
    PutWord(bytes + 12, header.width);
    PutWord(bytes + 14, header.height);
    bytes[16] = header.depth;
    bytes[17] = header.descriptor;
    GUARD_END;
}

// Opens the file by name and hands it to the overload below. The closer runs after that call has
// produced its result, so the file stays open for the whole read.
unsigned int* cTexture::LoadTga(const char* name, int& width, int& height)
{
    GUARD_BEGIN("cTexture::LoadTga");
    width = height = 0;
    tFileCloser file = {OpenTextureFile(name)};
    if (!file.file)
        return nullptr;
    return LoadTga(file.file, name, width, height);
    GUARD_END;
}

// Reads from the file's current position and leaves the file open for its owner; name serves only
// the log lines. The result is a SafeMalloc block of width * height values 0xAARRGGBB, top row
// first, which passes to the caller. On a null return width and height stay 0.
unsigned int* cTexture::LoadTga(cFile* file, const char* name, int& width, int& height)
{
    GUARD_BEGIN("cTexture::LoadTga");
    width = height = 0;
    const char* shown = name ? name : "(null)";
    if (!file)
        return nullptr;

    uint8_t bytes[TGA_HEADER_SIZE];
    if (file->Read(bytes, TGA_HEADER_SIZE) != TGA_HEADER_SIZE)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "%s - truncated targa header\n", shown);
        return nullptr;
    }
    tTargaHeader header;
    ReadTgaHeader(bytes, header);
    // Taken as signed, so a depth byte of 128 or more turns negative (160 becomes -96) and falls
    // under the same test as 8 or 16 bits.
    const int depth = static_cast<int8_t>(header.depth);
    if (depth < 24)
        ENGINE_ERROR(CH_BASETEXTURE, "%s - invalid format use 24bit or 32bit targa instead of %dbit\n", shown, depth);
    // The loops below copy raw rows, so run-length coded and colour-mapped images can't be decoded
    // here.
    if (header.imageType != TGA_TYPE_TRUECOLOR)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE,
                                "%s - targa image type %d is not supported, use uncompressed true colour (2)\n", shown,
                                header.imageType);
        return nullptr;
    }
    const int w = header.width;
    const int h = header.height;
    if (w == 0 || h == 0)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "%s - empty targa image (%dx%d)\n", shown, w, h);
        return nullptr;
    }
    // 64-bit because two 16-bit sides can multiply past 32 bits once scaled: 65535 x 65535 x 4 is
    // about 17 billion.
    const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // The limit is on the decoded size, four bytes per pixel, even when the file stores three.
    if (count * 4 > TEXTURE_MAX_PIXEL_BYTES)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "%s - targa image of %dx%d pixels is too large\n", shown, w, h);
        return nullptr;
    }
    // Depth 32 is B, G, R, A; any other depth of 24 or more is read as B, G, R.
    const int bytesPerPixel = depth == 32 ? 4 : 3;
    // The image ID and a colour map (which a true-colour image may carry) lie before the pixels.
    const uint64_t skip = header.idLength + (header.colorMapType == 1 ? static_cast<uint64_t>(header.colorMapLength) *
                                                                            ((header.colorMapEntrySize + 7u) / 8u)
                                                                      : 0u);
    // Measured from the current position, just past the header. A 24-bit 2x2 image with a 10-byte
    // ID needs 10 + 4 * 3 = 22 more bytes; extra data after the pixels is accepted.
    const int64_t left = file->GetSize() - file->GetPos();
    if (left < 0 || static_cast<uint64_t>(left) < skip + count * static_cast<uint64_t>(bytesPerPixel))
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "%s - targa file is shorter than its %dx%d pixels\n", shown, w, h);
        return nullptr;
    }
    // Still before any allocation, so a failed seek has nothing to free.
    if (skip > 0 && file->Seek(static_cast<int64_t>(skip), 1) < 0)
        return nullptr;

    const bool topDown = (header.descriptor & TGA_DESC_TOP_DOWN) != 0;
    const int64_t rowBytes = static_cast<int64_t>(w) * bytesPerPixel;
    unsigned int* pixels = static_cast<unsigned int*>(cDebugSystem::SafeMalloc(count * 4));
    unsigned char* row = nullptr;
    bool ok = true;
    if (bytesPerPixel == 4 && topDown)
    {
        // File and memory layout agree in this case, so a single read fills the whole image.
        ok = file->Read(pixels, rowBytes * h) == rowBytes * h;
    }
    else
    {
        if (bytesPerPixel == 3)
            row = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(rowBytes)));
        for (int r = 0; r < h && ok; ++r)
        {
            // Bottom-up files store the lowest row first, so rows are placed from the end: with h
            // = 4, file row 0 lands in memory row 3.
            unsigned int* out = pixels + static_cast<size_t>(topDown ? r : h - 1 - r) * static_cast<size_t>(w);
            if (bytesPerPixel == 4)
            {
                ok = file->Read(out, rowBytes) == rowBytes;
                continue;
            }
            // Three-byte pixels go through a one-row buffer and are widened with alpha 0xFF; bytes
            // 10 20 30 (hex) become 0xFF302010.
            ok = file->Read(row, rowBytes) == rowBytes;
            const unsigned char* in = row;
            for (int x = 0; x < w; ++x, in += 3)
                out[x] = 0xFF000000u | static_cast<unsigned int>(in[2]) << 16 | static_cast<unsigned int>(in[1]) << 8 |
                         in[0];
        }
        quietsfree(row);
    }
    if (!ok)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "%s - targa pixels could not be read\n", shown);
        quietsfree(pixels);
        return nullptr;
    }
    // Set only now, so that a caller never sees a size without pixels.
    width = w;
    height = h;
    return pixels;
    GUARD_END;
}

// Writes header and pixels at the stream's current position and leaves the stream open. Returns 1
// only when both were written in full; the pixels are not attempted after a failed header.
int cTexture::WriteTga(FILE* stream, int width, int height, const unsigned int* pixels)
{
    GUARD_BEGIN("cTexture::WriteTga");
    // The header keeps each side in 16 bits; 65536 would be stored as 0.
    if (!stream || !pixels || width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF)
        return 0;
    tTargaHeader header = {};
    header.imageType = TGA_TYPE_TRUECOLOR;
    header.colorMapEntrySize = 32;
    header.width = static_cast<uint16_t>(width);
    header.height = static_cast<uint16_t>(height);
    header.depth = 32;
    // Rows go out in memory order, top first. With depth 32 this is also the form LoadTga takes in
    // with a single read.
    header.descriptor = TGA_DESC_TOP_DOWN;
    uint8_t bytes[TGA_HEADER_SIZE];
    WriteTgaHeader(header, bytes);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Each value in memory is already the file's B, G, R, A.
    return PakFwrite(bytes, 1, TGA_HEADER_SIZE, stream) == TGA_HEADER_SIZE &&
                   PakFwrite(pixels, 4, count, stream) == count
               ? 1
               : 0;
    GUARD_END;
}

// Arguments are checked before the file is opened, because "wb" would already have emptied an
// existing file.
int cTexture::SaveTga(const char* path, int width, int height, const unsigned int* pixels)
{
    GUARD_BEGIN("cTexture::SaveTga");
    const char* shown = path ? path : "(null)";
    if (!pixels || width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "%s - can not save a targa image of %dx%d pixels\n", shown, width,
                                height);
        return 0;
    }
    FILE* stream = PakFopen(path, "wb");
    if (!stream)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "%s - can not create targa file\n", shown);
        return 0;
    }
    const int written = WriteTga(stream, width, height, pixels);
    // The close comes first in the condition so that it also runs after a failed write. Its result
    // counts too, since buffered data may only reach the disk at that point.
    if (PakFclose(stream) != 0 || !written)
    {
        cDebugSystem::SendToLog(CH_BASETEXTURE, "%s - targa file could not be written\n", shown);
        return 0;
    }
    return 1;
    GUARD_END;
}
