// Full particle containers at ordinary rates: every birth a batch asks for
// is made, and each batch leaves the particles that the plain rule leaves
// (written here: each birth reads the whole container for its victim, and
// the model particles move the later records down at each removal), the
// same records in the same order with the same random draws.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fx/fx_particle_replace.h"
#include "fx_gs_test_support.h"
#include "platform/crt.h"

namespace {

void PlainBatch(cFXPS* fx, int count, float span)
{
    for (int k = 0; k < count; ++k)
    {
        if (fx->m_nParticles >= fx->m_nMaxParticles)
        {
            const int pick = FXReplacedParticle(fx->m_pParticles, fx->m_nParticles, fx->m_nGenerator,
                                                [](const tParticlePS& p) { return p.time; });
            if (pick < 0)
                return;
            fx->DeleteOneParticle(pick);
            const int last = --fx->m_nParticles;
            fx->m_pParticles[pick] = fx->m_pParticles[last];
        }
        const float fraction = static_cast<float>(k) / static_cast<float>(count);
        fx->GenerateOneParticle(fx->m_nParticles, fraction);
        fx->UpdateOneParticle(fx->m_nParticles, fraction * span);
        ++fx->m_nParticles;
    }
}

void PlainBatch(cFXGS* fx, int count, float span)
{
    for (int k = 0; k < count; ++k)
    {
        if (fx->m_nParticles >= fx->m_nMaxParticles)
        {
            const int pick = FXReplacedParticle(fx->m_pParticles, fx->m_nParticles, fx->m_nGenerator,
                                                [](const tParticleGS& p) { return p.age; });
            if (pick < 0)
                return;
            fx->DeleteParticle(fx->m_pParticles[pick]);
            const int last = --fx->m_nParticles;
            memmove(static_cast<void*>(fx->m_pParticles + pick), fx->m_pParticles + pick + 1,
                    sizeof(tParticleGS) * static_cast<size_t>(last - pick));
            fx->m_pParticles[last].model = nullptr;
        }
        const float fraction = static_cast<float>(k) / static_cast<float>(count);
        fx->GenerateOneParticle(fx->m_nParticles, fraction);
        fx->UpdateOneParticle(fx->m_nParticles, fraction * span);
        ++fx->m_nParticles;
    }
}

// The first record where a and b differ (the model by its name), -1 for none.
int FirstDifference(const cFXPS* a, const cFXPS* b)
{
    for (int i = 0; i < a->m_nParticles; ++i)
        if (memcmp(&a->m_pParticles[i], &b->m_pParticles[i], offsetof(tParticlePS, trail)) != 0)
            return i;
    return a->m_nParticles == b->m_nParticles ? -1 : a->m_nParticles;
}

int FirstDifference(const cFXGS* a, const cFXGS* b)
{
    for (int i = 0; i < a->m_nParticles; ++i)
    {
        tParticleGS x = a->m_pParticles[i], y = b->m_pParticles[i];
        if (!x.model || !y.model || strcmp(x.model->GetName(), y.model->GetName()) != 0)
            return i;
        x.model = y.model = nullptr;
        if (memcmp(&x, &y, sizeof(x)) != 0)
            return i;
    }
    return a->m_nParticles == b->m_nParticles ? -1 : a->m_nParticles;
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
        for (int batch = 0; batch < 3; ++batch)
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
    const std::string look = "PSVelBox(0, 1, 0, 1, 1, 1)\nPSColorUse(16)\nPSColor(0, 1, 0.5, 0.2, 1)\n";
    const std::string shape = "GSModels(\"crate\", \"plank\", \"rock\")\nGSVelBox(0, 1, 0, 1, 1, 1)\n";
    for (int mode = 1; mode <= 3; ++mode)
    {
        const std::string ps = "PSGenerator(" + std::to_string(mode) + ")\n" + look;
        const std::string gs = "GSGenerator(" + std::to_string(mode) + ", 0)\n" + shape;
        // A large container at an ordinary rate: a frame's 500 of 10,000.
        Compare<cFXPS>(&cFXReplaceTest::Sprites, "PSParticles(10000)\nPSDebit(0, 10000)\nPSLife(0, 2, 9)\n" + ps,
                       21, 0.05f, 500, 0.05f);
        // Batches larger than their container: 100 into 50, a burst of 100
        // into 64 (equal ages), 8 containers' worth in a long frame.
        Compare<cFXPS>(&cFXReplaceTest::Sprites, "PSParticles(50)\nPSDebit(0, 2000)\nPSLife(0, 9, 9)\n" + ps, 1,
                       0.05f, 100, 0.05f);
        Compare<cFXPS>(&cFXReplaceTest::Sprites, "PSParticles(64)\nPSBurst(64, 64, 0)\nPSLife(0, 9, 9)\n" + ps, 1,
                       0.05f, 100, 0.0f);
        Compare<cFXPS>(&cFXReplaceTest::Sprites, "PSParticles(50)\nPSDebit(0, 1000)\nPSLife(0, 9, 9)\n" + ps, 1,
                       0.05f, 400, 2.0f);
        // The same for model particles, 2,048 and 1,500 replaced by a burst.
        Compare<cFXGS>(&cFXReplaceTest::Models,
                       "GSParticles(2048)\nGSBurst(2048, 2048, 0)\nGSLife(0, 100, 100)\n" + gs, 1, 0.25f, 2048, 0.0f);
        Compare<cFXGS>(&cFXReplaceTest::Models,
                       "GSParticles(1500)\nGSDebit(0, 10000)\nGSLife(0, 1, 9)\n" + gs, 4, 0.05f, 1500, 0.3f);
        Compare<cFXGS>(&cFXReplaceTest::Models, "GSParticles(50)\nGSDebit(0, 2000)\nGSLife(0, 9, 9)\n" + gs, 1,
                       0.05f, 100, 0.05f);
        Compare<cFXGS>(&cFXReplaceTest::Models, "GSParticles(64)\nGSBurst(64, 64, 0)\nGSLife(0, 9, 9)\n" + gs, 1,
                       0.05f, 100, 0.0f);
        Compare<cFXGS>(&cFXReplaceTest::Models, "GSParticles(50)\nGSDebit(0, 1000)\nGSLife(0, 9, 9)\n" + gs, 1,
                       0.05f, 400, 2.0f);
    }
}
