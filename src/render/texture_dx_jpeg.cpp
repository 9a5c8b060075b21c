// JPEG textures through libjpeg (decompression only): the file is read
// whole and fed from memory by a source manager of our own; library errors
// come back to the loader through setjmp / longjmp instead of ending the
// process. The decoding function holds no object with a destructor between
// setjmp and the library calls, since longjmp would skip it.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/guard.h"
#include "core/memory.h"
#include "render/texture_dx.h"

namespace {

// The library's error manager, its own choice of what to print, and the
// place to return to.
struct tJpegError
{
    jpeg_error_mgr pub;
    void (*libraryEmit)(j_common_ptr, int);
    jmp_buf jump;
};

// Our source manager: the library's, and whether the data has run out.
struct tJpegSource
{
    jpeg_source_mgr pub;
    int ranOut;
};

const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

// A picture's header is a few bytes that may claim up to 65500 x 65500
// pixels whatever follows; the largest picture decoded and the library's
// own working memory (the coefficients of a progressive picture) are kept
// within what a texture can use, so a short file can not make the loader
// allocate gigabytes.
const uint64_t kJpegMaxPixels = uint64_t(8192) * 8192;
const long kJpegMaxLibraryMemory = 512L << 20;
// The library reads every scan of a progressive picture over the whole
// picture before its first row; encoders write about ten.
const int kJpegMaxScans = 100;
// Arithmetic coding can describe a block in a small fraction of a bit, and
// its encoder drops the zero bytes its data ends in: the library writes a
// picture of one colour in the same dozen bytes of data at 8192 x 8192 as
// at 32 x 32, and its decoder reads the rest of the picture from zeros. What
// such data can validly hold does not bound the work, so the file's size
// does: a picture is decoded as far as this many pixels for each byte of
// the file reach (more than ten times what Huffman data can describe, and
// what flat-shaded pictures of a few colours need), and whole up to the
// free size whatever its bytes (one colour up to 1024 x 1024).
const uint64_t kJpegArithPixelsPerByte = 4096;
const uint64_t kJpegArithFreePixels = uint64_t(1024) * 1024;

void ErrorExit(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    cDebugSystem::SendToLog(0, "JPG - %s\n", message);
    longjmp(reinterpret_cast<tJpegError*>(info->err)->jump, 1);
}

// Warnings go to the log, never to stderr.
void OutputMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    cDebugSystem::SendToLog(0, "JPG - %s\n", message);
}

// The library's own choice of what to print (the first warning, traces up
// to the trace level), after a look at the warning: a scan whose data ends
// at a marker other than a restart has run out of data as a file cut short
// has.
void EmitMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_HIT_MARKER && info->is_decompressor)
    {
        j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(info);
        if (d->unread_marker < int(JPEG_RST0) || d->unread_marker > int(JPEG_RST0) + 7)
            reinterpret_cast<tJpegSource*>(d->src)->ranOut = 1;
    }
    (*reinterpret_cast<tJpegError*>(info->err)->libraryEmit)(info, level);
}

// Called before each row of every scan the library reads.
void LimitScans(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kJpegMaxScans)
        return;
    cDebugSystem::SendToLog(0, "JPG - more than %d scans\n", kJpegMaxScans);
    longjmp(reinterpret_cast<tJpegError*>(info->err)->jump, 1);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The data ran out: an end-of-image marker lets the library finish the image.
boolean FillInputBuffer(j_decompress_ptr info)
{
    cDebugSystem::SendToLog(0, "JPG - Premature end of file\n");
    reinterpret_cast<tJpegSource*>(info->src)->ranOut = 1;
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = 2;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    if (size_t(count) < info->src->bytes_in_buffer)
    {
        info->src->next_input_byte += count;
        info->src->bytes_in_buffer -= size_t(count);
    }
    else
        FillInputBuffer(info);
}

// count pixels from src to dst with alpha 0: four at a time (the
// compiler's vector type, loaded and stored bytewise), the rest one by one.
void CopyClearingAlpha(const uint8_t* src, uint8_t* dst, size_t count)
{
    typedef uint32_t tQuad __attribute__((vector_size(16)));
    const tQuad mask = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        tQuad quad;
        memcpy(&quad, src + i * 4, sizeof(quad));
        quad &= mask;
        memcpy(dst + i * 4, &quad, sizeof(quad));
    }
    for (; i < count; ++i)
    {
        memcpy(dst + i * 4, src + i * 4, 3);
        dst[i * 4 + 3] = 0;
    }
}

// The rows (in pixels) that a file of fileBytes with dataBytes after its
// header can describe, or 0 when it can describe the whole picture; past
// them the library would decode the rest of the picture from nothing, at
// the cost of the size the header claims. Every block of a Huffman-coded
// picture costs at least a bit (its DC difference, in the one scan or in
// the first DC scan of a progressive picture), so bytes of data cover at
// most 8 * bytes blocks; an arithmetic-coded one is bounded by the file's
// size as above.
JDIMENSION RowsTheDataCovers(const jpeg_decompress_struct& info, size_t fileBytes, size_t dataBytes)
{
    const JDIMENSION band = JDIMENSION(info.max_v_samp_factor) * DCTSIZE;
    uint64_t mcuRows = 0;
    if (info.arith_code)
    {
        const uint64_t perByte = kJpegArithPixelsPerByte * fileBytes;
        const uint64_t pixels = perByte > kJpegArithFreePixels ? perByte : kJpegArithFreePixels;
        const uint64_t bandPixels = uint64_t(info.image_width) * band;
        mcuRows = (pixels + bandPixels - 1) / bandPixels;
    }
    else
    {
        uint64_t blocksPerRow = 0;   // of one row of MCUs, every component
        for (int c = 0; c < info.num_components; ++c)
            blocksPerRow += uint64_t(info.comp_info[c].width_in_blocks) * unsigned(info.comp_info[c].v_samp_factor);
        if (blocksPerRow == 0)
            return 0;
        mcuRows = (uint64_t(dataBytes) * 8 + blocksPerRow - 1) / blocksPerRow + 1;
    }
    if (mcuRows >= info.total_iMCU_rows)
        return 0;
    return JDIMENSION(mcuRows) * band;
}

// The offset of the frame header's height in a JPEG file, walking the
// markers as the library does (stray bytes and fill bytes skipped), or 0.
size_t FrameHeightAt(const uint8_t* data, size_t size)
{
    size_t at = 2;
    while (at + 4 <= size)
    {
        const uint8_t marker = data[at + 1];
        if (data[at] != 0xFF || marker == 0xFF)
        {
            ++at;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9))
        {
            at += 2;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return at + 9 <= size ? at + 5 : 0;
        at += 2 + (size_t(data[at + 2]) << 8 | data[at + 3]);
    }
    return 0;
}

// What one decoding run gives back.
enum
{
    kJpegFailed,
    kJpegDecoded,
    kJpegCut,   // decode again with the height *cut
};

// The decoding proper. Only plain data lives here; the pixel block is
// handed back through *pixels as soon as it exists, so the caller frees it
// whatever happens. fullHeight > 0 is the height the header claimed before
// the caller cut it to what the data covers: the picture is that high, the
// rows after the decoded ones cleared.
int Decode(const uint8_t* data, size_t size, JDIMENSION fullHeight, unsigned int** pixels, int* width,
           int* height, JDIMENSION* cut)
{
    jpeg_decompress_struct info;
    tJpegError error;
    jpeg_progress_mgr progress;
    memset(&info, 0, sizeof(info));
    memset(&progress, 0, sizeof(progress));
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.output_message = OutputMessage;
    error.libraryEmit = error.pub.emit_message;
    error.pub.emit_message = EmitMessage;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        return kJpegFailed;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kJpegMaxLibraryMemory;
    progress.progress_monitor = LimitScans;
    info.progress = &progress;
    tJpegSource* own = static_cast<tJpegSource*>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(tJpegSource)));
    own->ranOut = 0;
    jpeg_source_mgr* source = &own->pub;
    source->next_input_byte = data;
    source->bytes_in_buffer = size;
    source->init_source = InitSource;
    source->fill_input_buffer = FillInputBuffer;
    source->skip_input_data = SkipInputData;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = TermSource;
    info.src = source;

    jpeg_read_header(&info, TRUE);
    if (uint64_t(info.image_width) * info.image_height > kJpegMaxPixels)
    {
        cDebugSystem::SendToLog(0, "JPG - image of %u x %u too large\n", info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return kJpegFailed;
    }
    const JDIMENSION pictureHeight = fullHeight ? fullHeight : info.image_height;
    const uint64_t bytes = uint64_t(info.image_width) * pictureHeight * 4u;
    if (bytes == 0 || bytes > TEXTURE_MAX_PIXEL_BYTES)
    {
        cDebugSystem::SendToLog(0, "JPG - image of %u x %u too large\n", info.image_width, pictureHeight);
        jpeg_destroy_decompress(&info);
        return kJpegFailed;
    }
    *width = int(info.image_width);
    *height = int(pictureHeight);
    if (info.out_color_space == JCS_GRAYSCALE)
    {
        cDebugSystem::SendToLog(0, "JPG - grayscale file not suported\n");
        *pixels = static_cast<unsigned int*>(cDebugSystem::SafeCalloc(size_t(bytes)));
        jpeg_destroy_decompress(&info);
        return kJpegDecoded;
    }
    // Colour pictures come out as B, G, R, X bytes: little-endian 32-bit
    // pixels whose top byte is then cleared (alpha 0).
    if (info.out_color_space != JCS_RGB || info.num_components != 3)
    {
        cDebugSystem::SendToLog(0, "JPG - colour space %d not supported\n", int(info.out_color_space));
        jpeg_destroy_decompress(&info);
        return kJpegFailed;
    }
    if (!fullHeight)
    {
        if ((*cut = RowsTheDataCovers(info, size, own->ranOut ? 0 : info.src->bytes_in_buffer)) != 0)
        {
            jpeg_destroy_decompress(&info);
            return kJpegCut;
        }
    }
    else if (info.image_height >= fullHeight)
    {
        cDebugSystem::SendToLog(0, "JPG - frame header not found\n");
        jpeg_destroy_decompress(&info);
        return kJpegFailed;
    }
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_FLOAT;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    if (info.output_width != info.image_width || info.output_height != info.image_height || info.output_components != 4)
    {
        cDebugSystem::SendToLog(0, "JPG - colour space %d not supported\n", int(info.out_color_space));
        jpeg_destroy_decompress(&info);
        return kJpegFailed;
    }
    // Cleared by the system: the rows the data does not reach are never touched.
    *pixels = static_cast<unsigned int*>(cDebugSystem::SafeCalloc(size_t(bytes)));
    uint8_t* out = reinterpret_cast<uint8_t*>(*pixels);
    const size_t rowBytes = size_t(info.output_width) * 4u;
    // Sixteen rows at a time into a scratch block of the library's pool,
    // then into the picture with alpha 0.
    const JDIMENSION batch = 16;
    JSAMPARRAY scratch = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                   JDIMENSION(rowBytes), batch);
    // Once the data of a single scan has run out the library would decode
    // the rest from nothing: the band it was decoding when the data ran out
    // is finished, the rows after it stay cleared. A picture of several
    // scans was read whole before its first row.
    const bool stopAtEnd = !jpeg_has_multiple_scans(&info);
    const JDIMENSION band = JDIMENSION(info.max_v_samp_factor) * DCTSIZE;
    JDIMENSION end = info.output_height;
    while (info.output_scanline < end)
    {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = end - first < batch ? end - first : batch;
        const JDIMENSION got = jpeg_read_scanlines(&info, scratch, count);
        if (got == 0)
            break;
        for (JDIMENSION r = 0; r < got; ++r)
            CopyClearingAlpha(scratch[r], out + size_t(first + r) * rowBytes, info.output_width);
        if (stopAtEnd && own->ranOut && end == info.output_height)
        {
            const JDIMENSION bandEnd = ((first + got - 1) / band + 1) * band;
            end = bandEnd < end ? bandEnd : end;
        }
    }
    // A picture cut short is not finished (the library would call that an
    // error), only let go.
    if (info.output_scanline == info.output_height && !fullHeight)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return kJpegDecoded;
}

}   // namespace

unsigned int* DecodeJpeg(const uint8_t* data, size_t size, int& width, int& height)
{
    GUARD_BEGIN("DecodeJpeg");
    unsigned int* pixels = nullptr;
    int w = 0, h = 0;
    JDIMENSION cut = 0;
    int result = Decode(data, size, 0, &pixels, &w, &h, &cut);
    if (result == kJpegCut)
    {
        // The same file claiming only the rows its data can describe, into
        // a picture of the claimed size.
        const size_t at = FrameHeightAt(data, size);
        uint8_t* shorter = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size));
        memcpy(shorter, data, size);
        if (at)
        {
            shorter[at] = uint8_t(cut >> 8);
            shorter[at + 1] = uint8_t(cut);
        }
        cDebugSystem::SendToLog(0, "JPG - data for %u of %d rows\n", cut, h);
        result = Decode(shorter, size, JDIMENSION(h), &pixels, &w, &h, &cut);
        cDebugSystem::SafeFree(shorter);
    }
    if (result != kJpegDecoded)
    {
        quietsfree(pixels);
        width = height = 0;
        return nullptr;
    }
    width = w;
    height = h;
    return pixels;
    GUARD_END;
}

unsigned int* cTextureDX::JPGLoadTexture(const char* name, int& width, int& height)
{
    GUARD_BEGIN("cTextureDX::JPGLoadTexture");
    width = height = 0;
    size_t size = 0;
    uint8_t* file = ReadTextureFile(name, size);
    // A missing file (the file manager has logged it) gives no pixels.
    if (!file)
        return nullptr;
    unsigned int* pixels = DecodeJpeg(file, size, width, height);
    cDebugSystem::SafeFree(file);
    return pixels;
    GUARD_END;
}
