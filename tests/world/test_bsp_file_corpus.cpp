// Broken maps made from a generated one: each gives one logged error, a
// failed Load and an empty world; then a fixed-seed run of mutants.
#include <cstring>
#include <functional>
#include <limits>

#include "byte_mutator.h"
#include "io/mem_file.h"
#include "world/bsp_file_records.h"
#include "world_test_support.h"

namespace
{
// Both expensive chunks and small ones are requested here, because an edit to a chunk the loader
// was told to skip could not raise the error a case expects.
const int kCorpusLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS | BSP_LOAD_ENTITIES | BSP_LOAD_PATH;

// Gives the offset of a chunk's data, just past an 8-byte header of id and size, so the size word
// sits at the returned offset minus 4. A missing chunk records a test failure but does not stop
// the caller, so ask only for chunks the generated map has.
size_t Payload(const std::string& bytes, uint32_t id)
{
    const size_t at = FindChunk(bytes, id);
    EXPECT_NE(at, std::string::npos) << id;
    return at + 8;
}

// The contract after a refused load: counts back at zero and pointers at null, so nothing half
// read stays reachable.
void ExpectEmpty(const cBspTree& world)
{
    EXPECT_EQ(world.m_nPlanes, 0);
    EXPECT_EQ(world.m_pPlanes, nullptr);
    EXPECT_EQ(world.m_nNodes, 0);
    EXPECT_EQ(world.m_nLeafs, 0);
    EXPECT_EQ(world.m_nSurfs, 0);
    EXPECT_EQ(world.m_pSurfVertexData, nullptr);
    EXPECT_EQ(world.m_nBeziers, 0);
    EXPECT_EQ(world.m_pSkyData, nullptr);
    EXPECT_EQ(world.m_pLightBlock, nullptr);
    EXPECT_EQ(world.m_nEnvSounds, 0);
}
}   // namespace

TEST_F(cWorldTest, BrokenMapsFailWithOneClearError)
{
    const std::string good = Generate("two.bsp");
    struct tCase
    {
        // Identifies the case in failure output, since one loop runs the whole table.
        const char* name;
        // Takes the map by value, so an edit changes its own copy and the cases stay independent
        // of their order.
        std::function<std::string(std::string)> edit;
        const char* message;
    };
    const tCase cases[] = {
        {"cut inside a chunk", [](std::string b) { return b.substr(0, Payload(b, CHUNK_SURFS) + 100); },
         "ERROR: bad map chunk CHUNK_SURFS: size past the end of the file\n"},
        {"cut inside a header", [](std::string b) { return b.substr(0, Payload(b, CHUNK_SURFS) - 3); },
         "chunk header cut short\n"},
        {"chunk size past the end",
         [](std::string b) {
             // The whole file's length can't fit behind a header that already lies inside the
             // file, so this size is too large wherever the chunk stands.
             Put32(b, Payload(b, CHUNK_LEAFS) - 4, uint32_t(b.size()));
             return b;
         },
         "ERROR: bad map chunk CHUNK_LEAFS: size past the end of the file\n"},
        {"plane count too large",
         [](std::string b) {
             Put32(b, Payload(b, CHUNK_PLANES), 0x7FFFFFFF);
             return b;
         },
         "ERROR: bad map chunk CHUNK_PLANES: count\n"},
        {"negative surface count",
         [](std::string b) {
             // As a signed 32-bit count this is -1, which a check against an upper limit alone
             // would let through.
             Put32(b, Payload(b, CHUNK_SURFS), 0xFFFFFFFF);
             return b;
         },
         "ERROR: bad map chunk CHUNK_SURFS: count\n"},
        {"node count above the child range",
         [](std::string b) {
             // Child links are 16-bit words, as the cycle case below writes them; 40000 is above
             // 32767, the largest signed 16-bit value.
             Put32(b, Payload(b, CHUNK_NODES), 40000);
             return b;
         },
         "ERROR: bad map chunk CHUNK_NODES: count\n"},
        {"leaf surfaces one past the array",
         [](std::string b) {
             // The first leaf record, behind the chunk's 4-byte count.
             const size_t leaf = Payload(b, CHUNK_LEAFS) + 4;
             const uint32_t surfs = LoadLE32(&b[Payload(b, CHUNK_SURFS)]);
             Put16(b, leaf, 1);
             // One surface starting at index surfs: with 10 surfaces the valid indices are 0 to 9,
             // and this asks for number 10, the smallest start that must fail.
             Put32(b, leaf + 16, surfs);
             return b;
         },
         "ERROR: bad map chunk CHUNK_LEAFS: surface range\n"},
        {"surface plane one past the array",
         [](std::string b) {
             // The plane count itself is used as the index, which is the first value past the last
             // plane.
             Put32(b, Payload(b, CHUNK_SURFS) + 4, LoadLE32(&b[Payload(b, CHUNK_PLANES)]));
             return b;
         },
         "ERROR: bad map chunk CHUNK_SURFS: plane\n"},
        {"vertex index one past the surface",
         [](std::string b) {
             const size_t s = Payload(b, CHUNK_SURFS);
             const uint32_t n = LoadLE32(&b[s]);
             const uint32_t verts = LoadLE32(&b[s + 4 + 36]);
             // Behind the n surface records come the first surface's vertices and then its
             // indices, so this offset is its first index. A surface of 4 vertices accepts 0 to 3
             // and here gets 4.
             Put16(b, s + 4 + size_t(n) * BSP_FILE_SURF + size_t(verts) * BSP_FILE_VERTEX, uint16_t(verts));
             return b;
         },
         "ERROR: bad map chunk CHUNK_SURFS: vertex index\n"},
        {"node child cycle",
         [](std::string b) {
             const size_t n = Payload(b, CHUNK_NODES) + 4;
             // The link is in range, so a bounds check alone accepts it; only tracking which nodes
             // were already reached catches the loop, which would otherwise trap a tree walk.
             Put16(b, n + BSP_FILE_NODE + 4, 1);   // node 1's front child is node 1
             return b;
         },
         "ERROR: bad map chunk CHUNK_NODES: node child reached twice\n"},
        {"node plane one past the array",
         [](std::string b) {
             // The plane index is the first 16-bit word of the node record, so this hits node 0.
             Put16(b, Payload(b, CHUNK_NODES) + 4, uint16_t(LoadLE32(&b[Payload(b, CHUNK_PLANES)])));
             return b;
         },
         "ERROR: bad map chunk CHUNK_NODES: node plane\n"},
        {"ring size 18",
         [](std::string b) {
             Put16(b, Payload(b, CHUNK_BEZIER) + 4 + 2, 18);
             return b;
         },
         "ERROR: bad map chunk CHUNK_BEZIER: ring size\n"},
        {"brush side one past the array",
         [](std::string b) {
             Put32(b, Payload(b, CHUNK_BRUSHES) + 4, 1000);
             return b;
         },
         "ERROR: bad map chunk CHUNK_BRUSHES: side range\n"},
        {"zone leaf range past the leaves",
         [](std::string b) {
             Put16(b, Payload(b, CHUNK_ZONES) + 4 + 2, 60000);
             return b;
         },
         "ERROR: bad map chunk CHUNK_ZONES: leaf range\n"},
        {"light-map page past the pages",
         [](std::string b) {
             Put32(b, Payload(b, CHUNK_LIGHT) + 24, 99);
             return b;
         },
         "ERROR: bad map chunk CHUNK_LIGHT: page\n"},
        {"env name longer than the chunk",
         [](std::string b) {
             // The length is far larger than the chunk, so it has to be refused before it is used
             // to size or read the name.
             Put32(b, Payload(b, CHUNK_ENV) + 8, 0x10000000);
             return b;
         },
         "ERROR: bad map chunk CHUNK_ENV: name length\n"},
        {"brush model mesh shader past the shaders",
         [](std::string b) {
             // The first mesh record follows the shaders, the two models,
             // their parts, six polygons each and their 24 points and normals.
             const size_t m = Payload(b, CHUNK_BRUSH_MODELS) + 4 + BSP_FILE_SHADER + 4 + 2 * BSP_FILE_BRUSH_MODEL +
                              2 * BSP_FILE_MODEL_PART + 12 * BSP_FILE_MODEL_SIDE + 2 * 2 * 24 * 12;
             // The offset above steps over a single shader record, so 0 is the one valid shader
             // index and 5 is out of range. The points and normals it skips take 2 * 2 * 24 * 12 =
             // 1152 bytes.
             Put16(b, m, 5);
             return b;
         },
         "ERROR: bad map chunk CHUNK_BRUSH_MODELS: mesh shader\n"},
        {"short INFO",
         [](std::string b) {
             Put32(b, Payload(b, CHUNK_INFO) - 4, 4);
             return b;
         },
         "ERROR: bad map chunk CHUNK_INFO: size\n"},
    };
    for (const tCase& c : cases)
    {
        // Remembers where the log stands, so the checks below see only this case's text and not
        // errors of earlier cases.
        const size_t before = LogSize();
        cBspTree world;
        EXPECT_EQ(world.Load(Write("broken.bsp", c.edit(good)).c_str(), kCorpusLoad, 0), 0) << c.name;
        const std::string log = LogTextFrom(before);
        EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
        // Exactly one error: the loader has to stop at the first fault instead of reporting what
        // follows from it.
        EXPECT_EQ(CountOf(log, "ERROR"), 1) << c.name << "\n" << log;
        ExpectEmpty(world);
    }
}

// Replaces chunks with shorter ones. A short leaf order is accepted and filled up with zeros,
// while short visibility data is refused.
TEST_F(cWorldTest, LeafOrderAndVisibilityAreBoundedByTheirChunks)
{
    std::string b = Generate("two.bsp");
    // A LEAFS_ORDER chunk with one entry: the rest of both rows reads as zero.
    b = WithoutChunk(b, CHUNK_LEAFS_ORDER) + Chunk(CHUNK_LEAFS_ORDER, std::string("\x05\x00", 2));
    cBspTree world;
    ASSERT_EQ(world.Load(Write("order.bsp", b).c_str(), kCorpusLoad, 0), 1);
    // The two bytes 05 00 are one little-endian 16-bit entry of value 5.
    EXPECT_EQ(world.m_pLeafOrder[0], 5);
    EXPECT_EQ(world.m_pLeafOrder[1], 0);
    // The last entry of the second row is the farthest from the supplied data, so it shows that
    // the fill covers both rows to the end.
    EXPECT_EQ(world.m_pLeafOrder2[world.m_nLeafs - 1], 0);
    // Visibility rows shorter than the leaves need: refused.
    b = WithoutChunk(b, CHUNK_VIS) + Chunk(CHUNK_VIS, "xy");
    // Loads into the world that already holds a map, so the refusal is also tried on an object in
    // use.
    EXPECT_EQ(world.Load(Write("vis.bsp", b).c_str(), kCorpusLoad, 0), 0);
    EXPECT_NE(LogText().find("ERROR: bad map chunk CHUNK_VIS: size\n"), std::string::npos);
}

// Plane normals are not checked on loading: a map whose normals are huge or
// not numbers still loads, and the surface shades stay between half and full.
TEST_F(cWorldTest, NonUnitPlaneNormalsKeepTheShadesInRange)
{
    std::string b = Generate("two.bsp");
    const size_t planes = Payload(b, CHUNK_PLANES);
    const uint32_t count = LoadLE32(&b[planes]);
    const float values[] = {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
        {
            uint32_t bits;
            // Rotates the four values across planes and axes: plane 0 gets 1e30, -1e30 and NaN,
            // plane 1 gets -1e30, NaN and infinity. The bits are copied as they are, because the
            // file stores raw words.
            memcpy(&bits, &values[(i + uint32_t(k)) % 4], 4);
            Put32(b, planes + 4 + i * BSP_FILE_PLANE + 4 * size_t(k), bits);
        }
    cBspTree world;
    ASSERT_EQ(world.Load(Write("normals.bsp", b).c_str(), kCorpusLoad, 0), 1) << LogText();
    // Without surfaces the loop below would pass without checking anything.
    ASSERT_GT(world.m_nSurfs, 0);
    for (int s = 0; s < world.m_nSurfs; ++s)
        EXPECT_GE(world.m_pShadeBytes[s], 127) << s;
}

TEST_F(cWorldTest, MutantsOfAGeneratedMapNeverCrash)
{
    // The sky (half the map, a fixed block of vertices read in one piece)
    // is left out: the edits land on the structured chunks.
    const std::string good = WithoutChunk(Generate("two.bsp"), CHUNK_SKY);
    // A fixed seed makes a failing mutant come up again at the same iteration.
    cByteMutator mutator(60u);
    int loaded = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // The lists gather boundary values: 0x7FFF and 0x8000 lie on either side of the signed
        // 16-bit limit, 0x7FFFFFFF and 0x80000000 on either side of the 32-bit one.
        std::string bytes = mutator.Mutate(good, {0, 1, 2, 17, 18, 0x7FFF, 0x8000, 0xFFFF},
                                           {0, 1, 55, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF});
        // Chunk-size edits as well: a header's size word set to a nearby value.
        if (mutator.Random(4) == 0)
        {
            // Ids are collected from the mutated bytes, since the mutation may have changed the
            // headers themselves.
            const std::vector<uint32_t> ids = ChunkIds(bytes);
            if (!ids.empty())
            {
                const size_t at = FindChunk(bytes, ids[mutator.Random(uint32_t(ids.size()))]);
                // The full 8-byte header must lie inside the buffer before its size word is
                // touched. The new size differs by -4 to +4, and a size near zero wraps to a huge
                // unsigned one, which is a useful case too.
                if (at != std::string::npos && at + 8 <= bytes.size())
                    Put32(bytes, at + 4, LoadLE32(&bytes[at + 4]) + mutator.Random(9) - 4);
            }
        }
        // Read from memory, as the loader reads any opened file.
        cMemFile file;
        file.Open(bytes.data(), int64_t(bytes.size()));
        cBspTree world;
        // A mutant may load or be refused, and both are fine; what must hold is that a refusal
        // leaves the world empty.
        if (world.LoadFile(&file, "mutant", kCorpusLoad))
            ++loaded;
        else
            ExpectEmpty(world);
    }
    // If none loaded, the run would have exercised only the refusing paths.
    EXPECT_GT(loaded, 0) << "some mutants only touch bytes the reader holds as read";
}
