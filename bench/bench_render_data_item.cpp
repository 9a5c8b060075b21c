// Reading a data-item file of about 10 MB (mesh nodes with large FLOAT
// lists and CUSTOM lists of positions and coordinates) beside a plain
// strtof pass over the same numbers in memory (the limit).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_temp_folder.h"
#include "render/data_item_file.h"

namespace {

// Generates a data-item file, then times loading it against converting its numbers alone. Input()
// runs once: it writes the file with cGenerator, reads it back as text and gathers the numbers
// into one blank-separated string. The writer and the timed reader both go through Declare(), so
// they agree on the item definitions. Both benchmarks report throughput over the size of the whole
// file.
constexpr int kMeshes = 24;
constexpr int kTuples = 6000;

// Must run before items are created by name or a file is loaded. The -1 ends each list of types; a
// definition with several FLOATs makes a custom item with that many sub-items per entry.
void Declare(cDataItemFile& file)
{
    cDataItemDefPool* pool = file.GetDefPool();
    pool->AddItemDef("mesh", cDataItem::NODE, -1);
    pool->AddItemDef("vertex_pos", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool->AddItemDef("vertex_uv", cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool->AddItemDef("weights", cDataItem::FLOAT, -1);
}

// A fixed formula between -100 and 100, so each run generates the same numbers, with both signs
// and varied digits.
float Value(int mesh, int i, int k)
{
    return 100.0f * std::sin(0.37f * static_cast<float>(i) + 1.3f * static_cast<float>(k + mesh));
}

// Writes the generated file with the engine's own writer.
class cGenerator : public cDataItemFile
{
public:
    void Generate(const std::string& path)
    {
        Declare(*this);
        // The root's name is not among the declared ones, so it is created from an explicit type
        // instead of through the pool's definitions.
        m_pDataRoot = static_cast<cDataItemNode*>(cDataItemDefPool::CreateItem("bench", cDataItem::NODE));
        for (int m = 0; m < kMeshes; ++m)
        {
            auto* mesh = static_cast<cDataItemNode*>(m_DefPool.CreateItem("mesh"));
            m_pDataRoot->Set(mesh, -1);
            for (const char* name : {"vertex_pos", "vertex_uv"})
            {
                auto* list = static_cast<cDataItemCustom*>(m_DefPool.CreateItem(name));
                // The sub-item count is 3 for positions and 2 for coordinates, so one loop serves
                // both. Sub-item k holds component k of every tuple, at index i. With the weights,
                // a mesh gets 6000 x 6 = 36,000 values and the file 864,000.
                for (int i = 0; i < kTuples; ++i)
                    for (int k = 0; k < list->GetSubItemCount(); ++k)
                        static_cast<cDataItemFloat*>(list->GetSubItem(k))->Set(Value(m, i, k), i);
                mesh->Set(list, -1);
            }
            auto* weights = static_cast<cDataItemFloat*>(m_DefPool.CreateItem("weights"));
            for (int i = 0; i < kTuples; ++i)
                weights->Set(Value(m, i, 7) * 0.01f, i);
            mesh->Set(weights, -1);
        }
        Save(path.c_str());
    }
};

struct tInput
{
    std::string path;
    std::string numbers;   // every number of the file, separated by blanks
    size_t fileBytes = 0;
    int count = 0;
};

const tInput& Input()
{
    static tInput input = [] {
        tInput made;
        made.path = BenchTempFolder() + "/bench_data_item.dat";
        cGenerator generator;
        generator.Generate(made.path);
        // Binary mode, so that the text length is the file's size in bytes.
        std::ifstream in(made.path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        made.fileBytes = all.size();
        // The numbers: runs of digits, signs and points.
        for (size_t i = 0; i < all.size();)
        {
            // Takes the longest run of number characters and skips everything else. From "{1.5,
            // -2}" it appends "1.5 -2 " and counts 2. The blank matters: without it neighbouring
            // numbers would run together.
            if ((all[i] >= '0' && all[i] <= '9') || all[i] == '-' || all[i] == '.')
            {
                size_t end = i;
                while (end < all.size() && ((all[end] >= '0' && all[end] <= '9') || all[end] == '-' || all[end] == '.'))
                    ++end;
                made.numbers.append(all, i, end - i);
                made.numbers += ' ';
                ++made.count;
                i = end;
            }
            else
            {
                ++i;
            }
        }
        return made;
    }();
    return input;
}

void BM_DataItemLoad(benchmark::State& state)
{
    const tInput& input = Input();
    for (auto _ : state)
    {
        // A new file object per iteration, so the declarations and the freeing of the loaded tree
        // are timed along with the load.
        cDataItemFile file;
        Declare(file);
        if (!file.Load(input.path.c_str()))
            state.SkipWithError("the generated file did not load");
        benchmark::DoNotOptimize(file.GetDataRoot());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.fileBytes));
    state.counters["numbers"] = input.count;
}
BENCHMARK(BM_DataItemLoad)->Unit(benchmark::kMillisecond);

void BM_StrtofNumbers(benchmark::State& state)
{
    const tInput& input = Input();
    for (auto _ : state)
    {
        const char* p = input.numbers.c_str();
        char* next = nullptr;
        float sum = 0;
        // strtof leaves next just behind the number it read, and the following call skips the
        // blank. The loop is bounded by count, which must therefore match the numbers in the
        // string.
        for (int i = 0; i < input.count; ++i, p = next)
            sum += strtof(p, &next);
        benchmark::DoNotOptimize(sum);
    }
    // Uses the file's size although only the numbers are read, so this rate can be set directly
    // against the loader's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.fileBytes));
    state.counters["numbers"] = input.count;
}
BENCHMARK(BM_StrtofNumbers)->Unit(benchmark::kMillisecond);

}   // namespace
BENCHMARK_MAIN();
