// Full particle containers at ordinary rates: every birth a batch asks for
// is made, and each batch leaves the particles that the plain rule leaves
// (written here: each birth reads the whole container for its victim, and
// the model particles move the later records down at each removal), the
// same records in the same order with the same random draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fx/fx_particle_replace.h"
#include "fx_frame_hash.h"
#include "fx_gs_test_support.h"
#include "platform/crt.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

// `remove(fx, pick)` takes the picked particle out by the kind's rule.
template <class FX, class AgeOf, class Remove>
void PlainBatch(FX* fx, int count, float span, AgeOf age, Remove remove)
{
    for (int k = 0; k < count; ++k)
    {
        if (fx->m_nParticles >= fx->m_nMaxParticles)
        {
            const int pick = FXReplacedParticle(fx->m_pParticles, fx->m_nParticles, fx->m_nGenerator, age);
            if (pick < 0)
                return;
            remove(fx, pick);
        }
        const float fraction = static_cast<float>(k) / static_cast<float>(count);
        fx->GenerateOneParticle(fx->m_nParticles, fraction);
        fx->UpdateOneParticle(fx->m_nParticles, fraction * span);
        ++fx->m_nParticles;
    }
}

// Sprites: the last record fills the hole.
void PlainBatch(cFXPS* fx, int count, float span)
{
    PlainBatch(fx, count, span, [](const tParticlePS& p) { return p.time; },
               [](cFXPS* e, int pick) {
                   e->DeleteOneParticle(pick);
                   const int last = --e->m_nParticles;
                   e->m_pParticles[pick] = e->m_pParticles[last];
               });
}

// Model particles: the later records move down.
void PlainBatch(cFXGS* fx, int count, float span)
{
    PlainBatch(fx, count, span, [](const tParticleGS& p) { return p.age; },
               [](cFXGS* e, int pick) {
                   e->DeleteParticle(e->m_pParticles[pick]);
                   const int last = --e->m_nParticles;
                   memmove(static_cast<void*>(e->m_pParticles + pick), e->m_pParticles + pick + 1,
                           sizeof(tParticleGS) * static_cast<size_t>(last - pick));
                   e->m_pParticles[last].model = nullptr;
               });
}

// Member by member, bit for bit (the padding between them is no state).
template <class T>
bool Bits(const T& a, const T& b)
{
    return memcmp(&a, &b, sizeof(T)) == 0;
}

bool Same(const tParticlePS& a, const tParticlePS& b)
{
    return Bits(a.pos, b.pos) && Bits(a.vel, b.vel) && Bits(a.size, b.size) && Bits(a.time, b.time) &&
           Bits(a.life, b.life) && Bits(a.scale, b.scale) && Bits(a.rot, b.rot) && a.flip == b.flip &&
           a.color == b.color && Bits(a.oldPos, b.oldPos);
}

bool Same(const tParticleGS& a, const tParticleGS& b)
{
    return Bits(a.pos, b.pos) && Bits(a.angles, b.angles) && Bits(a.vel, b.vel) && Bits(a.spin, b.spin) &&
           Bits(a.size, b.size) && Bits(a.age, b.age) && Bits(a.life, b.life) && Bits(a.scale, b.scale) &&
           (a.model ? b.model && strcmp(a.model->GetName(), b.model->GetName()) == 0 : !b.model) && a.rest == b.rest &&
           a.color == b.color && Bits(a.oldPos, b.oldPos);
}

// The first record where a and b differ (a model by its name), -1 for none.
template <class FX>
int FirstDifference(const FX* a, const FX* b)
{
    for (int i = 0; i < a->m_nParticles; ++i)
        if (!Same(a->m_pParticles[i], b->m_pParticles[i]))
            return i;
    return a->m_nParticles == b->m_nParticles ? -1 : a->m_nParticles;
}

// The model pools hold the same models (by name) in the same order.
bool SamePool(const cFXPS*, const cFXPS*)
{
    return true;
}

bool SamePool(const cFXGS* a, const cFXGS* b)
{
    if (a->m_nPool != b->m_nPool)
        return false;
    for (int i = 0; i < a->m_nPool; ++i)
        if (strcmp(a->m_pPool[i]->GetName(), b->m_pPool[i]->GetName()) != 0)
            return false;
    return true;
}

// Particles born in the frame just run: age (sprite time) within the frame.
int Newborns(const cFXPS* fx, float dt)
{
    int n = 0;
    for (int i = 0; i < fx->m_nParticles; ++i)
        n += fx->m_pParticles[i].time < dt;
    return n;
}

int Newborns(const cFXGS* fx, float dt)
{
    int n = 0;
    for (int i = 0; i < fx->m_nParticles; ++i)
        n += fx->m_pParticles[i].age <= dt;
    return n;
}

// body with each @ replaced by prefix.
std::string Kind(const char* body, const char* prefix)
{
    std::string out;
    for (const char* c = body; *c; ++c)
        out += *c == '@' ? std::string(prefix) : std::string(1, *c);
    return out;
}

class cFXReplaceTest : public cFXGSTest
{
protected:
    void SetUp() override
    {
        cFXGSTest::SetUp();
        WriteGSClasses();
        StartFX();
    }

public:
    cFXPS* Sprites(const std::string& body)
    {
        const std::string name = "ps" + std::to_string(m_effects.size());
        cFXPS* fx = Make(name, "FXInfo(1, \"" + name + "\", CLASSID_CFXPS)\n" + body);
        fx->Init();
        return fx;
    }
    cFXGS* Models(const std::string& body) { return GS(body); }

    // Two equal effects of body filled by `frames` updates of dt; then
    // batches of `count` over span, each after a frame's ageing, by the
    // effect and by the plain rule from the same generator state, compared.
    template <class FX>
    void Compare(FX* (cFXReplaceTest::*make)(const std::string&), const std::string& body, int frames, float dt,
                 int count, float span)
    {
        FX* fx = (this->*make)(body);
        FX* plain = (this->*make)(body);
        for (FX* e : {fx, plain})
        {
            crt_srand(5);
            for (int f = 0; f < frames; ++f)
                e->Update(dt);
        }
        ASSERT_EQ(fx->m_nParticles, fx->m_nMaxParticles) << body;
        for (int batch = 0; batch < 2; ++batch)
        {
            for (FX* e : {fx, plain})
            {
                for (int i = 0; i < e->m_nParticles; ++i)
                    e->UpdateOneParticle(i, dt);
                crt_srand(11 + batch);
            }
            fx->GenerateParticles(count, span);
            const int draw = crt_rand();
            crt_srand(11 + batch);
            PlainBatch(plain, count, span);
            EXPECT_EQ(crt_rand(), draw) << body;   // the same draws
            EXPECT_EQ(FirstDifference(fx, plain), -1) << body << "\nbatch " << batch;
            EXPECT_TRUE(SamePool(fx, plain)) << body << "\nbatch " << batch;
        }
    }
};

}   // namespace

TEST_F(cFXReplaceTest, LargeContainersAtOrdinaryRatesMakeEveryBirth)
{
    // 10,000 sprites at 10,000 a second, 20 frames a second, life 2 s,
    // replacing the oldest: full after a second, then the rule's births
    // (the whole particles due since the last emission, 500 less the
    // clock's rounding) every frame.
    cFXPS* ps = Sprites("PSParticles(10000)\nPSGenerator(1)\nPSDebit(0, 10000)\nPSLife(0, 2, 2)\n"
                        "PSVelBox(0, 1, 0, 1, 1, 1)");
    for (int f = 0; f < 30; ++f)
    {
        const float since = ps->m_fGenTime;
        ps->Update(0.05f);
        const int due = static_cast<int>(static_cast<double>(ps->m_fTime - since) * 10000.0);
        if (f >= 20)
        {
            ASSERT_EQ(ps->m_nParticles, 10000);
            ASSERT_GE(due, 499);
            EXPECT_EQ(Newborns(ps, 0.05f), due) << "frame " << f;
        }
    }
    // 2,048 model particles kept full, a burst of 2,048 at each restart
    // (runs of 1 s, the restart update itself emits nothing): every
    // particle of the container is a newborn there.
    cFXGS* gs = Models("FXLife(1, 1, 3, 1)\nGSParticles(2048)\nGSGenerator(1, 0)\nGSBurst(2048, 2048, 0)\n"
                       "GSModels(\"crate\", \"plank\")\nGSLife(0, 100, 100)\nGSVelBox(0, 1, 0, 1, 1, 1)");
    for (int f = 0; f < 12; ++f)
    {
        gs->Update(0.25f);
        ASSERT_EQ(gs->m_nParticles, 2048) << "frame " << f;
        EXPECT_EQ(Newborns(gs, 0.25f), f % 5 == 0 ? 2048 : 0) << "frame " << f;
    }
    // The replaced particles' models went to the pool or the newborns.
    for (int i = 0; i < gs->m_nParticles; ++i)
        ASSERT_NE(gs->m_pParticles[i].model, nullptr) << i;
    EXPECT_EQ(m_source.m_nLive, 2048 + gs->m_nPool);
}

TEST_F(cFXReplaceTest, BatchesLeaveTheParticlesOfThePlainRule)
{
    // Bodies with @ for the kind's prefix; kinds 1 sprites, 2 models, 4
    // the oldest rule only (the others pick without reading the container).
    struct
    {
        const char* body;
        int kinds, frames;
        float dt;
        int count;
        float span;
    } const cases[] = {
        // Large containers at ordinary rates: a frame's 500 of 2,000
        // sprites (ages spread over a second); 1,024 and 600 model
        // particles replaced by a batch.
        {"@Particles(2000)\n@Burst(2000, 2000, 1)\n@Life(0, 2, 9)", 1 | 4, 1, 0.05f, 500, 0.05f},
        {"@Particles(1024)\n@Burst(1024, 1024, 0)\n@Life(0, 100, 100)", 2 | 4, 1, 0.25f, 1024, 0.0f},
        {"@Particles(600)\n@Debit(0, 4000)\n@Life(0, 1, 9)", 2, 4, 0.05f, 600, 0.3f},
        // Batches larger than their container: 100 into 50, a burst of 100
        // into 64 (equal ages), 8 containers' worth in a long frame.
        {"@Particles(50)\n@Debit(0, 2000)\n@Life(0, 9, 9)", 3, 1, 0.05f, 100, 0.05f},
        {"@Particles(64)\n@Burst(64, 64, 0)\n@Life(0, 9, 9)", 3, 1, 0.05f, 100, 0.0f},
        {"@Particles(50)\n@Debit(0, 1000)\n@Life(0, 9, 9)", 3, 1, 0.05f, 400, 2.0f},
        // Far past the container (beyond 8 containers and 4,096 births):
        // births spread over the batch, all of one age, and ages falling
        // along the batch (a burst over a negative span).
        {"@Particles(300)\n@Burst(300, 300, 1)\n@Life(0, 9, 9)", 3, 1, 0.05f, 5000, 0.05f},
        {"@Particles(300)\n@Burst(300, 300, 0)\n@Life(0, 9, 9)", 3, 1, 0.05f, 5000, 0.0f},
        {"@Particles(300)\n@Burst(300, 300, 1)\n@Life(0, 9, 9)", 3, 1, 0.05f, 5000, -1.0f},
        {"@Particles(1)\n@Burst(1, 1, 0)\n@Life(0, 9, 9)", 3, 1, 0.05f, 4100, 0.5f},
        // The oldest rule through a long batch of sprites: the container's
        // ages all equal (the last place's particle, moved into the first
        // hole, goes next), and met by the births' ages part way (from then
        // on a birth may be the oldest).
        {"@Particles(300)\n@Burst(300, 300, 0)\n@Life(0, 9, 9)", 1 | 4, 1, 0.05f, 5000, 0.05f},
        {"@Particles(200)\n@Debit(0, 4000)\n@Life(0, 9, 9)", 1 | 4, 1, 0.05f, 5000, 1.0f},
    };
    const std::string look = "PSVelBox(0, 1, 0, 1, 1, 1)\nPSColorUse(16)\nPSColor(0, 1, 0.5, 0.2, 1)\n";
    const std::string shape = "GSModels(\"crate\", \"plank\", \"rock\")\nGSVelBox(0, 1, 0, 1, 1, 1)\n";
    for (int mode = 1; mode <= 3; ++mode)
        for (const auto& c : cases)
        {
            if ((c.kinds & 4) && mode != 1)
                continue;
            const std::string rule = "Generator(" + std::to_string(mode);
            if (c.kinds & 1)
                Compare<cFXPS>(&cFXReplaceTest::Sprites, Kind(c.body, "PS") + "\nPS" + rule + ")\n" + look,
                               c.frames, c.dt, c.count, c.span);
            if (c.kinds & 2)
                Compare<cFXGS>(&cFXReplaceTest::Models, Kind(c.body, "GS") + "\nGS" + rule + ", 0)\n" + shape,
                               c.frames, c.dt, c.count, c.span);
        }
    // Model lists the pool tells apart byte for byte: a name twice, once in
    // another letter case, one the source makes no model for; a small pool
    // that fills, and one kept short by a container far larger.
    const std::string names = "GSModels(\"crate\", \"Crate\", \"missing\", \"crate\")\nGSVelBox(0, 1, 0, 1, 1, 1)\n";
    for (int mode = 1; mode <= 3; ++mode)
    {
        const std::string rule = "GSGenerator(" + std::to_string(mode) + ", 0)\n";
        Compare<cFXGS>(&cFXReplaceTest::Models, "GSParticles(5)\nGSDebit(0, 1000)\nGSLife(0, 9, 9)\n" + rule + names, 1,
                       0.05f, 1000, 2.0f);
        Compare<cFXGS>(&cFXReplaceTest::Models, "GSParticles(300)\nGSBurst(300, 300, 1)\nGSLife(0, 9, 9)\n" + rule + names,
                       1, 0.05f, 600, 0.5f);
    }
}

TEST_F(cFXReplaceTest, LongOldestBatchesKeepThePlainRulesOrderAmongEqualAges)
{
    // A container given its ages by hand, then a batch of many
    // containers' worth under the oldest rule, against the plain rule. Among
    // equal ages the earlier place goes first, and the last place's particle
    // takes the first victim's place: there it is ahead of its equals. Each
    // also from a container part full, whose first births fill it.
    struct
    {
        const char* what;
        float (*age)(int place);
    } const cases[] = {
        {"one oldest first, the rest equal", [](int i) { return i == 0 ? 2.0f : 1.0f; }},
        {"one oldest in the middle, runs of equals",
         [](int i) { return i == 37 ? 3.0f : static_cast<float>(1 + (i / 16) % 3); }},
        {"the last place among the oldest", [](int i) { return i == 99 || i % 7 == 0 ? 2.0f : 1.0f; }},
        // Equal to the births' ages k / 4000 at places the births meet.
        {"ages the births reach", [](int i) { return static_cast<float>(i % 5) * 0.125f; }},
        {"both zeros, signs and infinities",
         [](int i) {
             const float ages[] = {-0.0f, 2.5f, 0.0f, -std::numeric_limits<float>::infinity(), 2.5f, -1.0f,
                                   std::numeric_limits<float>::infinity(), 1e-30f, -0.0f, 3.0f, -1e30f};
             return i / 11 % 2 ? ages[i % 11] + 2.5f : ages[i % 11];
         }},
        {"the two zeros the oldest", [](int i) { return i == 3 ? -0.0f : i == 5 ? 0.0f : -1.0f; }},
    };
    for (const auto& c : cases)
        for (int live : {100, 60})
        {
            cFXPS* fx = Sprites("PSParticles(100)\nPSGenerator(1)\nPSBurst(100, 100, 0)\nPSLife(0, 9, 9)");
            cFXPS* plain = Sprites("PSParticles(100)\nPSGenerator(1)\nPSBurst(100, 100, 0)\nPSLife(0, 9, 9)");
            for (cFXPS* e : {fx, plain})
            {
                crt_srand(5);
                e->Update(0.05f);
                ASSERT_EQ(e->m_nParticles, 100) << c.what;
                for (int i = 0; i < 100; ++i)
                    e->m_pParticles[i].time = c.age(i);
                e->m_nParticles = live;
            }
            crt_srand(11);
            fx->GenerateParticles(4000, 1.0f);
            const int draw = crt_rand();
            crt_srand(11);
            PlainBatch(plain, 4000, 1.0f);
            EXPECT_EQ(crt_rand(), draw) << c.what << ", " << live;
            EXPECT_EQ(FirstDifference(fx, plain), -1) << c.what << ", " << live;
        }
}

TEST_F(cFXReplaceTest, PlannedTrailsBouncesAndModifiersLeaveTheParticlesOfTheBirthByBirthBuild)
{
    // Each effect twice, one with planning off, over frames that ask for
    // many containers' worth of births; every frame's records (trails with
    // their points and the shared timer; models by name, and the pool) and
    // the generator must agree. The floor of the room is y 64.
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    fxManager->SetBsp(&room);
    // A wind across the floor, for the effects that take it.
    fxManager->SetWind(tVect3(4.0f, -1.0f, 2.0f));
    const std::string trail = "FXInfo(1, \"@\", CLASSID_CFXPST)\nPSTTrailInit(0.05, 0.004, 6)\nPSParticles(40)\n"
                              "PSDebit(0, 3000)\nPSLife(0, 9, 9)\nPSVelBox(0, 1, 0, 1, 1, 1)\nPSGForce(0, -3, 0)\n";
    const std::string model = "FXInfo(1, \"@\", CLASSID_CFXGS)\nGSModels(\"crate\", \"plank\", \"rock\")\nGSParticles(30)\n"
                              "GSDebit(0, 3000)\nGSLife(0, 9, 9)\nGSVelBox(0, -1, 0, 1, 1, 1)\nGSGForce(0, -3, 0)\n";
    const std::string sprite = "FXInfo(1, \"@\", CLASSID_CFXPS)\nPSParticles(40)\nPSDebit(0, 3000)\nPSLife(0, 0.2, 9)\n"
                               "PSVelBox(0, 1, 0, 1, 1, 1)\nPSGForce(0, -3, 0)\nPSScale(0, 0.5, 2)\nPSColorUse(16)\n"
                               "PSColor(0, 1, 0.5, 0.2, 1)\n";
    const std::string plainSprite = "FXInfo(1, \"@\", CLASSID_CFXPS)\nPSParticles(40)\nPSDebit(0, 3000)\n"
                                    "PSLife(0, 0.2, 9)\nPSVelBox(0, 1, 0, 1, 1, 1)\nPSScale(0, 0.5, 2)\n";
    // Births made by the camera's distance: near and far this far inside
    // and beyond the effect's distance (which the frames move by less than 1).
    const tVect3 camera = render ? render->GetCameraPos() : tVect3(0.0f, 0.0f, 0.0f);
    const float distance = VectLen(tVect3(160.0f, 70.0f, 160.0f) - camera);
    auto lod = [distance](float in, float beyond) {
        return "FXMod(CLASSID_CMODLODDEBIT)\nMODLODDEBITInit(" + std::to_string(distance - in) + ", " +
               std::to_string(distance + beyond) + ")\n";
    };
    const std::string perturb = "FXMod(CLASSID_CMODPERTURBATOR)\nMODPERTURBATORInit(0.1, 0.5)\n"
                                "MODPERTURBATORDebit(40)\nMODPERTURBATORJitter(0.05)\n";
    const std::string steady = "FXMod(CLASSID_CMODPERTURBATOR)\nMODPERTURBATORInit(0.1, 0.5)\n"
                               "MODPERTURBATORJitter(0.05)\n";
    const std::string speeder = "FXMod(CLASSID_CMODSPEEDER)\nMODSPEEDERdebit(2000, 4000)\n"
                                "MODSPEEDERfactors(0.5, 0.3, 1)\n";
    struct
    {
        std::string body;
        float y;   // the effect's height: just over the floor when it bounces
    } const cases[] = {
        {trail, 70.0f},
        {trail + "PSBurst(500, 500, 0)\n", 70.0f},
        {trail + "PSBurst(500, 500, -1)\n", 70.0f},
        {trail + "PSColision(1, 0.6, 0)\n", 64.5f},
        {trail + "PSColision(1, 0.6, 0.3)\n", 64.5f},   // jitter: the skipped births are moved
        // Lives drawn (some end in the first step, before a bounce could
        // draw) between the draws a moved birth jumps: scales and flips
        // before, colours drawn around keys after.
        {"FXInfo(1, \"@\", CLASSID_CFXPST)\nPSTTrailInit(0.05, 0.004, 6)\nPSParticles(40)\nPSDebit(0, 3000)\n"
         "PSLife(0, 0.2, 9)\nPSVelBox(0, 1, 0, 1, 1, 1)\nPSGForce(0, -3, 0)\nPSScale(0, 0.5, 2)\nPSFlip(5)\n"
         "PSColorUse(16)\nPSColor(0, 1, 0.5, 0.2, 1)\nPSColision(1, 0.6, 0.3)\n",
         64.5f},
        // A modifier of each birth's step that draws and keeps a clock.
        {trail + "FXMod(CLASSID_CMODPERTURBATOR)\nMODPERTURBATORInit(0.1, 0.5)\nMODPERTURBATORDebit(40)\n"
                 "MODPERTURBATORJitter(0.05)\nPSColision(1, 0.6, 0.3)\n",
         64.5f},
        {model + "GSColision(1, 0.6, 0)\n", 64.5f},
        {model + "GSColision(1, 0.6, 0)\nGSBurst(400, 400, 0)\n", 64.5f},
        {model + "GSColision(1, 0.6, 0.3)\n", 64.5f},
        {model + "FXMod(CLASSID_CMODPERTURBATOR)\nMODPERTURBATORInit(0.1, 0.5)\nMODPERTURBATORDebit(40)\n"
                 "MODPERTURBATORJitter(0.05)\nGSColision(1, 0.6, 0)\n",
         64.5f},
        // Generator modifiers: births made on a chance draw by the camera's
        // distance (unmoved, moved for a jittered bounce), every birth or
        // none; births the effect's speed changes, moved for a bounce and
        // for a modifier of the step.
        {trail + lod(30.0f, 30.0f), 70.0f},
        {sprite + lod(30.0f, 30.0f) + "PSColision(1, 0.6, 0.3)\n", 64.5f},
        // Bouncing sprites' steps turned by a drag and the wind (the world's,
        // set below): the step's end the cells are asked about is the move's.
        {sprite + "PSFriction(2, 1.2)\nPSWindScale(2)\nPSColision(1, 0.6, 0.3)\n", 64.5f},
        {trail + lod(-30.0f, 60.0f), 70.0f},
        {sprite + lod(60.0f, -30.0f), 70.0f},
        // Unmoved sprites made by chance, their colours drawn plainly (the
        // births' draws one jump): the victims and the made births picked
        // by selects, in a container met part full and full.
        {plainSprite + lod(30.0f, 30.0f), 70.0f},
        {plainSprite + "PSBurst(25, 25, 0)\n" + lod(5.0f, 50.0f), 70.0f},
        {trail + speeder + "MODSPEEDERspeed(0.1, 5)\n", 70.0f},
        {sprite + speeder + "MODSPEEDERspeed(0.1, 5)\nPSColision(1, 0.6, 0.3)\n", 64.5f},
        {sprite + speeder + "MODSPEEDERspeed(0.1, 5)\nPSColision(1, 0.6, 0.3)\nFXMod(CLASSID_CMODPERTURBATOR)\n"
                            "MODPERTURBATORInit(0.1, 0.5)\nMODPERTURBATORDebit(40)\n",
         64.5f},
        {trail + speeder + "MODSPEEDERspeed(3, 3)\n", 70.0f},   // rejected: nothing is born
        // Modifiers of the step whose draws read nothing of the particle, in
        // the air: the births replaced are never made. At every step (the
        // same draws each time) and on a clock (draws as it says), one and
        // several, on sprites with colours drawn around keys, trails and models.
        {sprite + perturb, 70.0f},
        {sprite + steady, 70.0f},
        {sprite + steady + perturb + perturb, 70.0f},
        {trail + perturb, 70.0f},
        {model + perturb, 70.0f},
        {model + steady + perturb, 70.0f},
        // A magnet point (it reads the particle, draws nothing) beside them.
        {sprite + "FXMod(CLASSID_CMODMAGNETS)\nMODMAGNETSInit(0, 0, 0, 6, 2, 1, 0)\n" + perturb, 70.0f},
        {model + "FXMod(CLASSID_CMODMAGNETS)\nMODMAGNETSInit(0, 0, 0, 6, 2, 2, 0)\n" + steady, 70.0f},
        // Births that start in the floor as well as over it: the casts the
        // world's cells answer, for births moved alone and for kept ones.
        {sprite + "PSShapeBox(4, 4, 4)\n" + perturb + "PSColision(1, 0.6, 0.3)\n", 64.5f},
        {model + "GSShapeBox(4, 4, 4)\nGSColision(1, 0.6, 0.3)\n", 64.5f},
        {model + "GSShapeBox(4, 4, 4)\n" + perturb + "GSColision(1, 0.6, 0.3)\n", 64.5f},
    };
    const float frames[] = {1.0f / 60.0f, 0.5f, 1.0f / 60.0f, 2.0f, 0.0f, 1.0f / 60.0f, 0.3f};
    for (const auto& c : cases)
        for (int rule = 1; rule <= 3; ++rule)
        {
            const std::string body =
                c.body + (c.body.find("CFXGS") != std::string::npos ? "GSGenerator(" + std::to_string(rule) + ", 0)"
                                                                       : "PSGenerator(" + std::to_string(rule) + ")");
            cFXBase* fx[2];
            uint32_t state[2];
            tFXFrameHash hash[2];
            for (int plain = 0; plain < 2; ++plain)
            {
                const std::string name = "cmp" + std::to_string(m_effects.size());
                std::string text = body;
                text.replace(text.find('@'), 1, name);
                fx[plain] = Make<cFXBase>(name, text);
                ASSERT_NE(fx[plain], nullptr) << body;
                fx[plain]->m_vPos = tVect3(160.0f, c.y, 160.0f);
                fx[plain]->Init();
                state[plain] = 3;
            }
            for (size_t f = 0; f < sizeof(frames) / sizeof(frames[0]); ++f)
            {
                for (int plain = 0; plain < 2; ++plain)
                {
                    fx[plain]->m_vPos += tVect3(0.05f, 0.0f, 0.05f);   // the speeder's measure
                    FXHashFrame(fx[plain], plain, state[plain], frames[f], hash[plain]);
                }
                ASSERT_EQ(hash[0].h, hash[1].h) << body << "\nframe " << f;
            }
        }
    fxManager->SetBsp(nullptr);
    fxManager->SetWind(tVect3(0.0f, 0.0f, 0.0f));
}

TEST_F(cFXReplaceTest, BirthsMadeAtTheEdgeOfTheirChanceLeaveTheBirthByBirthParticles)
{
    // An effect exactly at the far distance of its modifier has a chance of
    // 0: a birth is still made when its draw is 0 (about 1 in 32,768), and a
    // frame at the batch ceiling of 2^20 births makes a few dozen of them,
    // into a container that fills and then replaces by each rule.
    const tVect3 camera = render ? render->GetCameraPos() : tVect3(0.0f, 0.0f, 0.0f);
    for (int rule = 1; rule <= 3; ++rule)
    {
        cFXBase* fx[2];
        uint32_t state[2] = {3, 3};
        tFXFrameHash hash[2];
        for (int plain = 0; plain < 2; ++plain)
        {
            cFXPS* ps = Sprites("PSParticles(20)\nPSGenerator(" + std::to_string(rule) +
                                ")\nPSDebit(0, 1e9)\nPSLife(0, 9, 9)\nPSVelBox(0, 1, 0, 1, 1, 1)\nPSScale(0, 0.5, 2)");
            ps->m_vPos = tVect3(10.0f, 2.0f, 10.0f);
            cModLodDebit* lod = snew<cModLodDebit>();
            lod->m_fFar = VectLen(ps->m_vPos - camera);
            lod->m_fNear = lod->m_fFar - 1.0f;
            ps->AddMod(lod);
            fx[plain] = ps;
        }
        for (int f = 0; f < 3; ++f)
        {
            for (int plain = 0; plain < 2; ++plain)
                FXHashFrame(fx[plain], plain, state[plain], 1.0f / 60.0f, hash[plain]);
            ASSERT_EQ(hash[0].h, hash[1].h) << "rule " << rule << ", frame " << f;
        }
        EXPECT_GT(static_cast<cFXPS*>(fx[0])->m_nParticles, 0) << "rule " << rule;
    }
}

TEST_F(cFXReplaceTest, UnusualFramesLeaveTheParticlesOfTheTreeBefore)
{
    // Each hash is what the effects made before batches were planned, for
    // batches the birth-by-birth build made exactly: every particle record,
    // the model pool and the next draw after each frame.
    struct
    {
        tFXScenario scenario;
        uint64_t hash;
    } const cases[] = {
        // A long frame (10,000 births into 2,000 places) by each rule.
        {{0, 1, 2000, 20000.0f, 1e6f, 0.5f, 0, 0}, 0x51d3045a8943c17full},
        {{0, 2, 2000, 20000.0f, 1e6f, 0.5f, 0, 0}, 0x07c188b4f418af3full},
        {{0, 3, 2000, 20000.0f, 1e6f, 0.5f, 0, 0}, 0x1cfbf55239dee10cull},
        {{1, 1, 2000, 20000.0f, 1e6f, 0.5f, 0, 0}, 0xe09f619747aeedaeull},
        {{1, 2, 2000, 20000.0f, 1e6f, 0.5f, 0, 0}, 0xf1e40c1acc6c4099ull},
        {{1, 3, 2000, 20000.0f, 1e6f, 0.5f, 0, 0}, 0x5b888d9cc4b76210ull},
        // A burst of 12,000 at once (every newborn of one age).
        {{0, 1, 2000, 0.0f, 1e6f, 1.0f / 60.0f, 12000, 0}, 0xdb2a319ab27a8e1aull},
        {{0, 2, 2000, 0.0f, 1e6f, 1.0f / 60.0f, 12000, 0}, 0x26c1994076a9b97dull},
        {{0, 3, 2000, 0.0f, 1e6f, 1.0f / 60.0f, 12000, 0}, 0xb067d69a29bf948dull},
        {{1, 1, 2000, 0.0f, 1e6f, 1.0f / 60.0f, 12000, 0}, 0x29a45ea565c75e0dull},
        {{1, 2, 2000, 0.0f, 1e6f, 1.0f / 60.0f, 12000, 0}, 0x69469dd77de6852bull},
        {{1, 3, 2000, 0.0f, 1e6f, 1.0f / 60.0f, 12000, 0}, 0x29a45ea565c75e0dull},
        // A whole container of model particles dying in one frame, then
        // refilled from the pool by a burst.
        {{1, 0, 3000, 0.0f, 1.0f, 1.0f, 0, 1}, 0x84d082c292ab34f4ull},
        {{1, 1, 3000, 0.0f, 1.0f, 1.0f, 0, 1}, 0x84d082c292ab34f4ull},
    };
    for (const auto& c : cases)
    {
        const tFXScenario& s = c.scenario;
        EXPECT_EQ(FXScenarioHash(s), c.hash) << (s.models ? "models" : "sprites") << " rule " << s.rule << " places "
                                             << s.capacity << " burst " << s.burst;
    }
    // The whole container died at once and came back from the pool: the
    // refill made new models only for names the pool ran short of (3,000
    // for the first burst, 44 for the refill).
    const size_t made = m_source.m_gets.size();
    FXScenarioHash({1, 0, 3000, 0.0f, 1.0f, 1.0f, 0, 1});
    EXPECT_EQ(m_source.m_gets.size() - made, 3044u);
}

// The rank list's n-th pick against a plain list of the filled places in
// order: a container's records first, then births at the next free places
// (and now and then an empty place below them), each pick removing the
// n-th, the places closed up when they run out. The fill swings between
// nearly empty and nearly full, so that picks land in every byte of sparse
// and dense words, and among births not yet counted in the tree.
TEST(cFXRankListTest, TakesTheNthFilledPlaceInOrder)
{
    cFXRankList ranks;
    ASSERT_EQ(ranks.Reserve(300), 1);
    const int places = ranks.Places();
    ASSERT_GE(places, 300);
    std::mt19937 rng(156);
    for (int start : {0, 1, 63, 64, 200, places})
    {
        ranks.Build(start);
        std::vector<std::pair<int, int>> plain;   // (place, record) in order
        for (int i = 0; i < start; ++i)
            plain.emplace_back(i, i);
        int next = start;
        for (int step = 0; step < 20000; ++step)
        {
            // Fill towards a target that drifts between both ends.
            const int target = (step / 700) % 2 ? places - 3 : 2;
            const int fill = plain.empty() || (static_cast<int>(plain.size()) < target && rng() % 4 != 0);
            if (fill)
            {
                const int record = 1000 + step;
                // An empty place below the next one, if one is found.
                int hole = -1;
                if (rng() % 8 == 0 && next > 0)
                {
                    const int place = static_cast<int>(rng() % static_cast<unsigned>(next));
                    const auto it = std::lower_bound(plain.begin(), plain.end(), std::make_pair(place, 0));
                    if (it == plain.end() || it->first != place)
                        hole = place;
                }
                if (hole >= 0)
                {
                    ranks.Fill(hole, record);
                    plain.insert(std::lower_bound(plain.begin(), plain.end(), std::make_pair(hole, 0)),
                                 std::make_pair(hole, record));
                }
                else
                {
                    if (next == places)
                    {
                        ASSERT_EQ(ranks.Compact(), static_cast<int>(plain.size()));
                        next = static_cast<int>(plain.size());
                        for (int i = 0; i < next; ++i)
                        {
                            ASSERT_EQ(ranks.Record(i), plain[static_cast<size_t>(i)].second);
                            plain[static_cast<size_t>(i)].first = i;
                        }
                    }
                    ranks.Fill(next, record);
                    plain.emplace_back(next++, record);
                }
            }
            else
            {
                const int n = static_cast<int>(rng() % plain.size());
                ASSERT_EQ(ranks.TakeNth(n), plain[static_cast<size_t>(n)].second)
                    << "start " << start << " step " << step;
                plain.erase(plain.begin() + n);
            }
            ASSERT_EQ(ranks.Count(), static_cast<int>(plain.size()));
        }
    }
}

// The victim tree's oldest place against the plain rule's scan of the
// filled places in order, through births, removals and records moved into
// other places, with ages that tie, are infinite or are not numbers (the
// first place's NaN wins, any other loses), and the places closed up when
// they run out.
TEST(cFXVictimTreeTest, OldestIsThePlainRulesPickThroughEveryChange)
{
    cFXVictimTree tree;
    ASSERT_EQ(tree.Reserve(200), 1);
    const int places = tree.Places();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float ages[] = {0.0f, 0.5f, 0.5f, 1.0f, 2.0f, 3.0f, -1.0f, inf, -inf, nan};
    std::mt19937 rng(1560);
    std::vector<float> age(static_cast<size_t>(places), 0.0f);
    std::vector<int> record(static_cast<size_t>(places), -1);
    for (int start : {0, 1, 100, places})
    {
        std::vector<float> built;
        for (int i = 0; i < start; ++i)
            built.push_back(ages[rng() % 10]);
        tree.Build(start, built.data(), sizeof(float));
        for (int i = 0; i < places; ++i)
        {
            record[static_cast<size_t>(i)] = i < start ? i : -1;
            age[static_cast<size_t>(i)] = i < start ? built[static_cast<size_t>(i)] : 0.0f;
        }
        for (int step = 0; step < 20000; ++step)
        {
            const int place = static_cast<int>(rng() % static_cast<unsigned>(places));
            const int what = static_cast<int>(rng() % 8);
            if (what == 0 && step % 50 == 0)
            {
                // Closing up keeps the filled places' order and ages.
                const int count = tree.Compact();
                std::vector<float> kept;
                std::vector<int> records;
                for (int i = 0; i < places; ++i)
                    if (record[static_cast<size_t>(i)] >= 0)
                    {
                        kept.push_back(age[static_cast<size_t>(i)]);
                        records.push_back(record[static_cast<size_t>(i)]);
                    }
                ASSERT_EQ(count, static_cast<int>(kept.size()));
                for (int i = 0; i < places; ++i)
                {
                    record[static_cast<size_t>(i)] = i < count ? records[static_cast<size_t>(i)] : -1;
                    age[static_cast<size_t>(i)] = i < count ? kept[static_cast<size_t>(i)] : 0.0f;
                }
            }
            else if (what < 3)
            {
                tree.Set(place, -1, 0.0f);
                record[static_cast<size_t>(place)] = -1;
            }
            else
            {
                // A birth, or a record moved in with the age of another place.
                const int from = static_cast<int>(rng() % static_cast<unsigned>(places));
                const float a = what == 7 ? age[static_cast<size_t>(from)] : ages[rng() % 10];
                tree.Set(place, 1000 + step, a);
                record[static_cast<size_t>(place)] = 1000 + step;
                age[static_cast<size_t>(place)] = a;
            }
            std::vector<float> filled;
            std::vector<int> at;
            for (int i = 0; i < places; ++i)
                if (record[static_cast<size_t>(i)] >= 0)
                {
                    filled.push_back(age[static_cast<size_t>(i)]);
                    at.push_back(i);
                }
            ASSERT_EQ(tree.Count(), static_cast<int>(filled.size()));
            const int pick = FXReplacedParticle(filled.data(), static_cast<int>(filled.size()), 1, [](float x) { return x; });
            ASSERT_EQ(tree.Oldest(), pick < 0 ? -1 : at[static_cast<size_t>(pick)]) << "start " << start << " step " << step;
            if (!filled.empty())
            {
                const int n = static_cast<int>(rng() % filled.size());
                ASSERT_EQ(tree.Nth(n), at[static_cast<size_t>(n)]);
                ASSERT_EQ(tree.Record(at[static_cast<size_t>(n)]), record[static_cast<size_t>(at[static_cast<size_t>(n)])]);
            }
        }
    }
}
