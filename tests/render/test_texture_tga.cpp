// The TGA reader and writer: round trips, the corpus of well-formed and
// broken files, and a fixed-seed mutation run over it.
#include <dirent.h>

#include <random>

#include "core/guard.h"
#include "io/mem_file.h"
#include "tga_corpus.h"
#include "texture_test_support.h"

namespace {
// Besides the open descriptors this counts the "." and ".." entries and the descriptor opendir
// itself holds, so the number only means something as the difference between two calls. It is 0
// when the folder can not be opened.
int OpenDescriptors()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}
}   // namespace

using cTgaTest = cTextureTest;

TEST_F(cTgaTest, SavedPixelsLoadBackWithTheHeaderOfTheFormat)
{
    const std::vector<unsigned int> pixels = Picture(3, 2, [](int x, int y) { return TgaTestPixel(x, y); });
    ASSERT_EQ(cTexture::SaveTga("Shots\\pic.tga", 3, 2, pixels.data()), 0);   // the folder does not exist
    EXPECT_NE(LogText().find("Shots\\pic.tga - can not create targa file\n"), std::string::npos);
    ASSERT_EQ(cTexture::SaveTga("pic.tga", 3, 2, pixels.data()), 1);

    const std::string bytes = ReadFile("pic.tga");
    // 18 header bytes and 24 bytes of pixels make 42: nothing may follow the picture.
    ASSERT_EQ(bytes.size(), 18u + 3 * 2 * 4);
    const std::string header = bytes.substr(0, 18);
    // The length is given because the literal holds zeros; without it the string would end before
    // its first byte. Byte 2 is the image type, bytes 12 and 14 the low bytes of width 3 and
    // height 2, byte 16 the depth 32, and 0x20 in byte 17 says the top row comes first.
    EXPECT_EQ(header, std::string("\0\0\2\0\0\0\0\x20\0\0\0\0\3\0\2\0\x20\x20", 18));
    EXPECT_EQ(static_cast<unsigned char>(bytes[18]), pixels[0] & 0xFF);   // blue first

    int w = 0, h = 0;
    // Saved as "pic.tga": the load has to find it whatever the case of the name.
    unsigned int* loaded = cTexture::LoadTga("PIC.TGA", w, h);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<unsigned int>(loaded, loaded + 6), pixels);
    cDebugSystem::SafeFree(loaded);

    EXPECT_EQ(cTexture::LoadTga("absent.tga", w, h), nullptr);
    // w still held 3 from the load above, so the 0 shows that a failed load resets it.
    EXPECT_EQ(w, 0);
    // The header keeps a size in 16 bits, so 65536 is the first that does not fit. The picture has
    // only six pixels, so the refusal must come before any are read.
    for (int size : {0, 65536})
        EXPECT_EQ(cTexture::SaveTga("big.tga", size, 1, pixels.data()), 0);
    EXPECT_EQ(CountOf(LogText(), "big.tga - can not save a targa image of"), 2);
    EXPECT_FALSE(Exists(m_dir + "/big.tga"));
}

TEST_F(cTgaTest, BottomUp24BitFileLoadsOpaqueWithItsLastRowFirstAndSurvivesASave)
{
    // File rows: bottom row (y 1) first.
    const std::string pixels("\x01\x02\x03" "\x04\x05\x06" "\x07\x08\x09" "\x0A\x0B\x0C", 12);
    tTgaFile file = TgaImage(2, 2, 24, false);
    file.pixels = pixels;
    WriteFile("up.tga", TgaBytes(file));
    int w, h;
    unsigned int* loaded = cTexture::LoadTga("up.tga", w, h);
    ASSERT_NE(loaded, nullptr);
    // Bytes 07 08 09 are blue, green, red and become 0xFF090807, with the alpha filled in. They
    // start the file's second row, which is the top one.
    const std::vector<unsigned int> expected = {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504};
    EXPECT_EQ(std::vector<unsigned int>(loaded, loaded + 4), expected);
    // The save writes 32 bits with the top row first, so the second load takes the other depth and
    // row order and must still give the same pixels.
    ASSERT_EQ(cTexture::SaveTga("again.tga", w, h, loaded), 1);
    cDebugSystem::SafeFree(loaded);
    loaded = cTexture::LoadTga("again.tga", w, h);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(loaded, loaded + 4), expected);
    cDebugSystem::SafeFree(loaded);
}

// Every file of the corpus gives its pixels, a refusal with a log line or
// the depth error, and leaves no file open.
TEST_F(cTgaTest, CorpusFilesLoadOrAreRefused)
{
    const int descriptors = OpenDescriptors();
    for (const tTgaCase& c : TgaCorpus())
    {
        SCOPED_TRACE(c.name);
        WriteFile("case.tga", c.bytes);
        const size_t logBefore = s_console.size();
        // Neither -1 is a size a load can give, so the 0 expected of a refusal must have been
        // written by LoadTga.
        int w = -1, h = -1;
        unsigned int* pixels = nullptr;
        bool fatal = false;
        try
        {
            pixels = cTexture::LoadTga("case.tga", w, h);
        }
        catch (const cBackTraceException&)
        {
            fatal = true;
        }
        cDebugSystem::EnableMsgStorage(0);
        switch (c.expect)
        {
        case TGA_EXPECT_PIXELS:
            // These three are ASSERTs because the loop below indexes pixels by w and h; a failure
            // ends the whole test, not just this case.
            ASSERT_NE(pixels, nullptr);
            ASSERT_EQ(w, c.width);
            ASSERT_EQ(h, c.height);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    unsigned int want = TgaTestPixel(x, y);
                    // Byte 16 is the depth. Only a 32-bit file carries alpha, so for the others
                    // the expected pixel is made opaque.
                    if (c.bytes[16] != 32)
                        want |= 0xFF000000u;
                    EXPECT_EQ(pixels[y * w + x], want) << x << ", " << y;
                }
            break;
        case TGA_EXPECT_REFUSED:
            EXPECT_EQ(pixels, nullptr);
            EXPECT_FALSE(fatal);
            EXPECT_GT(s_console.size(), logBefore);
            EXPECT_EQ(w, 0);
            break;
        case TGA_EXPECT_FATAL:
            EXPECT_TRUE(fatal);
            break;
        }
        cDebugSystem::SafeFree(pixels);
    }
    // Compared after the whole corpus, so a file left open by a refusal or a throw shows up too.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    const std::string log = LogText();
    // Each message below needs at least one corpus file that causes it.
    EXPECT_NE(log.find("case.tga - invalid format use 24bit or 32bit targa instead of 16bit\n"), std::string::npos);
    EXPECT_NE(log.find("case.tga - invalid format use 24bit or 32bit targa instead of 8bit\n"), std::string::npos);
    EXPECT_NE(log.find("case.tga - targa image type 10 is not supported"), std::string::npos);
    EXPECT_NE(log.find("case.tga - targa file is shorter than its 8x8 pixels\n"), std::string::npos);
    EXPECT_NE(log.find("case.tga - truncated targa header\n"), std::string::npos);
    EXPECT_NE(log.find("case.tga - empty targa image"), std::string::npos);
}

// Thousands of mutants of the corpus, each in a heap block of its exact
// size (the sanitizer build sees any read past it): pixels consistent with
// the header, null with a log line, or the depth error for a depth below 24.
TEST_F(cTgaTest, MutantsGivePixelsRefusalsOrTheDepthError)
{
    std::vector<std::string> seeds;
    for (const tTgaCase& c : TgaCorpus())
        seeds.push_back(c.bytes);
    // The seed fixes the whole sequence, so a mutant number in a failure names the same bytes on
    // the next run. An added draw or a changed corpus gives other mutants and other totals.
    std::mt19937 random(19);
    int loaded = 0, refused = 0, fatal = 0;
    for (int n = 0; n < 4000; ++n)
    {
        std::string bytes = seeds[random() % seeds.size()];
        switch (random() % 4)
        {
        case 0:   // a few random bytes
            // The empty check also keeps the modulo below from dividing by zero.
            for (int k = 1 + random() % 4; k > 0 && !bytes.empty(); --k)
                bytes[random() % bytes.size()] = static_cast<char>(random());
            break;
        case 1:   // a header byte
            if (bytes.size() >= 18)
                bytes[random() % 18] = static_cast<char>(random());
            break;
        case 2:   // cut short
            // The new length runs from 0 to the full size, so some mutants stay whole.
            bytes.resize(random() % (bytes.size() + 1));
            break;
        default:   // width or height made larger
            // Picks byte 12 or 14, the low byte of width or height, and adds 1 to 8 without a
            // carry into the high byte.
            if (bytes.size() >= 18)
                bytes[12 + 2 * (random() % 2)] += static_cast<char>(1 + random() % 8);
            break;
        }
        // A string keeps a terminating zero after its text, which would hide a read one byte too
        // far; the vector's block has no such byte. It must outlive the file opened over it.
        std::vector<char> block(bytes.begin(), bytes.end());
        cMemFile file;
        file.Open(block.data(), static_cast<int64_t>(block.size()));
        const size_t logBefore = s_console.size();
        int w = 0, h = 0;
        try
        {
            unsigned int* pixels = cTexture::LoadTga(&file, "mutant", w, h);
            if (pixels)
            {
                ++loaded;
                ASSERT_GE(bytes.size(), 18u);
                // Low byte first: 3 and 1 give 3 + 256 = 259. The unsigned casts keep bytes from
                // 0x80 up from turning negative.
                EXPECT_EQ(w, static_cast<unsigned char>(bytes[12]) | static_cast<unsigned char>(bytes[13]) << 8);
                EXPECT_EQ(h, static_cast<unsigned char>(bytes[14]) | static_cast<unsigned char>(bytes[15]) << 8);
                // The cast comes first so that large sizes multiply in size_t, not int. An 8x8
                // picture of 24 bits needs 18 + 192 = 210 bytes; a longer file passes as well.
                const size_t need = 18 + static_cast<size_t>(w) * h * (bytes[16] == 32 ? 4 : 3);
                EXPECT_GE(bytes.size(), need);
                cDebugSystem::SafeFree(pixels);
            }
            else
            {
                ++refused;
                EXPECT_GT(s_console.size(), logBefore) << "mutant " << n << " refused without a log line";
            }
        }
        catch (const cBackTraceException&)
        {
            ++fatal;
            ASSERT_GE(bytes.size(), 18u);
            // The depth is compared as a signed byte: 200 reads as -56 and so counts as below 24.
            EXPECT_LT(static_cast<signed char>(bytes[16]), 24);
        }
        cDebugSystem::EnableMsgStorage(0);
    }
    // Without these minimums the run would also pass if every mutant ended the same way, leaving
    // the other checks unused.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
    EXPECT_GT(fatal, 10);
}
