// Entity save and load through the field tables (SaveFields / LoadFields)
// beside cereal's binary archive of the same fields, 1024 entities a run;
// and SetPos of a parent carrying sixteen attached children.
#include <benchmark/benchmark.h>

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strings.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"

namespace
{

// The saved fields of one entity: model name, position, angle, state
// block and child slots.
struct tBenchEntity
{
    // Owned by hand: MakeEntities allocates it and FreeEntities releases it. Copying the struct
    // copies just the pointer, so two copies would share one string.
    char* name = nullptr;
    tVect3 pos;
    tVect3 angle;
    uint8_t state[176];
    int16_t children[16];
};

// The SaveFields and LoadFields calls pass the row count as a literal 5, so a row added or removed
// here means changing each of them. The 176 and 16 restate the array sizes in tBenchEntity and
// must follow them.
ENTITY_SAVE_TABLE_BEGIN
const tEntityVar s_table[] = {
    {ENTITY_VAR_STRING, ENTITY_VAR_FIELD(tBenchEntity, name), 1, 0, 0},
    {ENTITY_VAR_VECT3, ENTITY_VAR_FIELD(tBenchEntity, pos), 1, 0, 0},
    {ENTITY_VAR_VECT3, ENTITY_VAR_FIELD(tBenchEntity, angle), 1, 0, 0},
    {ENTITY_VAR_RAW, ENTITY_VAR_FIELD(tBenchEntity, state), 1, 0, 176},
    {ENTITY_VAR_UINT16, ENTITY_VAR_FIELD(tBenchEntity, children), 16, 0, 0},
};
ENTITY_SAVE_TABLE_END

// The same fields as cereal sees them.
struct tCerealEntity
{
    std::string name;
    float pos[3], angle[3];
    uint8_t state[176];
    int16_t children[16];

    // cereal calls this for both saving and loading, so the order here is the byte layout.
    // binary_data writes raw bytes with no length: 12 + 12 + 176 + 32 = 232 an entity, besides the
    // name with its length.
    template <class A>
    void serialize(A& a)
    {
        a(name);
        a(cereal::binary_data(pos, sizeof(pos)), cereal::binary_data(angle, sizeof(angle)));
        a(cereal::binary_data(state, sizeof(state)), cereal::binary_data(children, sizeof(children)));
    }
};

constexpr int kEntities = 1024;

std::vector<tBenchEntity> MakeEntities()
{
    std::vector<tBenchEntity> v(kEntities);
    for (int i = 0; i < kEntities; ++i)
    {
        v[i].name = sstrdup(sprint("Models/prop_%03d.skin", i % 64));
        v[i].pos = tVect3(float(i), 2.0f, 3.0f);
        v[i].angle = tVect3(0.0f, float(i % 360), 0.0f);
        memset(v[i].state, i & 0xFF, sizeof(v[i].state));
        // Two slots are filled and fourteen are -1: entity 5 gets 5, 6, -1 and so on. The largest
        // value, 1024, fits int16_t.
        for (int c = 0; c < 16; ++c)
            v[i].children[c] = int16_t(c < 2 ? i + c : -1);
    }
    return v;
}

// Releases the names alone, since tBenchEntity has no destructor to do it; call it once per
// vector, after the last use of the names.
void FreeEntities(std::vector<tBenchEntity>& v)
{
    for (tBenchEntity& e : v)
        quietsfree(e.name);
}

void BM_SaveFields(benchmark::State& state)
{
    std::vector<tBenchEntity> v = MakeEntities();
    cByteStream out(1 << 20);
    for (auto _ : state)
    {
        out.Empty();
        for (tBenchEntity& e : v)
            SaveFields(out, "bench", &e, s_table, 5);
        benchmark::DoNotOptimize(out.GetBuf());
    }
    FreeEntities(v);
}
BENCHMARK(BM_SaveFields);

void BM_CerealSave(benchmark::State& state)
{
    // Names alone are set; the vector's value-initialisation zeroes the other fields, which are
    // still written at full size.
    std::vector<tCerealEntity> v(kEntities);
    for (int i = 0; i < kEntities; ++i)
        v[i].name = sprint("Models/prop_%03d.skin", i % 64);
    std::ostringstream out;
    for (auto _ : state)
    {
        // str() drops the previous pass's bytes and clear() resets the stream's error flags;
        // neither does the other's work.
        out.str(std::string());
        out.clear();
        cereal::BinaryOutputArchive a(out);
        for (tCerealEntity& e : v)
            a(e);
        benchmark::DoNotOptimize(out.tellp());
    }
}
BENCHMARK(BM_CerealSave);

void BM_LoadFields(benchmark::State& state)
{
    std::vector<tBenchEntity> v = MakeEntities();
    cByteStream out(1 << 20);
    for (tBenchEntity& e : v)
        SaveFields(out, "bench", &e, s_table, 5);
    std::vector<uint8_t> bytes(out.GetBuf(), out.GetBuf() + out.GetSize());
    // Lives across iterations, so later passes load over entities that an earlier pass has already
    // filled.
    std::vector<tBenchEntity> back(kEntities);
    for (auto _ : state)
    {
        cByteStream in;
        in.SetBuf(bytes.data(), int(bytes.size()), 0);
        for (tBenchEntity& e : back)
            LoadFields(in, "bench", &e, s_table, 5);
        benchmark::DoNotOptimize(back.data());
    }
    FreeEntities(v);
    FreeEntities(back);
}
BENCHMARK(BM_LoadFields);

void BM_CerealLoad(benchmark::State& state)
{
    std::vector<tCerealEntity> v(kEntities);
    for (int i = 0; i < kEntities; ++i)
        v[i].name = sprint("Models/prop_%03d.skin", i % 64);
    std::ostringstream out;
    {
        // The inner block destroys the archive before the bytes are taken, as cereal promises
        // complete output only then.
        cereal::BinaryOutputArchive a(out);
        for (tCerealEntity& e : v)
            a(e);
    }
    const std::string bytes = out.str();
    std::vector<tCerealEntity> back(kEntities);
    for (auto _ : state)
    {
        // The stream makes its own copy of bytes, and that copy is part of the timed loop.
        std::istringstream in(bytes);
        cereal::BinaryInputArchive a(in);
        for (tCerealEntity& e : back)
            a(e);
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(BM_CerealLoad);

// A parent with sixteen attached children moved every iteration.
void BM_SetPosWithSixteenChildren(benchmark::State& state)
{
    cObjManager* m = snew<cObjManager>();
    // Entity 0 is the parent and 1 to 16 are its children, hence 17.
    for (int i = 0; i < 17; ++i)
        m->AddEntity("base_entity", 0);
    for (int c = 1; c <= 16; ++c)
        m->Get(c)->Attach(0, -1, 1, tVect3(float(c), 0.0f, 0.0f));
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 1.0f;
        m->Get(0)->SetPos(tVect3(x, 0.0f, 0.0f));
        // Reads the last child's position, so the result of the move is used.
        benchmark::DoNotOptimize(m->Get(16)->GetPos());
    }
    sdelete(m);
}
BENCHMARK(BM_SetPosWithSixteenChildren);

}   // namespace

BENCHMARK_MAIN();
