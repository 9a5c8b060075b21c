// The spark modifier: particles drawn as streaks along their travel, and
// its property functions.
#include <cmath>

#include "fx/fx_mod_colider.h"
#include "fx/fx_mod_spark.h"
#include "fx_ps_test_support.h"

namespace {

// One streak of a flush: the middle of its head edge and of its tail edge.
struct tFXSparkStreak
{
    tVect3 head, tail;
    uint32_t color;
};

// Each test builds an effect from script text with Sparks, overwrites its particles with Set, and
// reads the drawn quads back with Streaks. Because Set replaces position, velocity, age and
// colour, the expected values don't depend on how the particles were born.
class cFXSparkTest : public cFXPSTest
{
protected:
    void SetUp() override
    {
        cFXPSTest::SetUp();
        StartFX();
    }
    // A particle system with three particles, a spark modifier drawing with
    // the ribbon shader and the extra script lines.
    cFXPS* Sparks(const std::string& name, const std::string& extra)
    {
        // The extra lines come after FXMod, so MODSPARK calls among them find the new spark as the
        // current modifier.
        cFXPS* fx = Make(name, "FXInfo(1, \"" + name +
                                   "\", CLASSID_CFXPS)\nPSParticles(4)\nPSBurst(3, 3, 0)\nPSLife(0, 9, 9)\n"
                                   "PSShader(\"psSprite\")\nFXMod(CLASSID_CMODSPARK)\nMODSPARKShader(\"psTrail\")\n" +
                                   extra);
        // gtest's ASSERT macros need a function returning void, so a failure is recorded here,
        // null is returned and the callers assert on it.
        EXPECT_NE(fx, nullptr);
        if (!fx)
            return nullptr;
        fx->Init();
        // This short step makes the burst of three; Set needs those records to exist, and a life
        // of 9 keeps them alive.
        fx->Update(0.01f);
        EXPECT_EQ(*fx->GetNParticles(), 3);
        return fx;
    }
    // Call it after Sparks and with no Update before drawing, since an update would move and age
    // the particle again. The index must be below the live count.
    void Set(cFXPS* fx, int i, const tVect3& pos, const tVect3& vel, float time, uint32_t color = 0x80402010u)
    {
        *fx->GetPPos(i) = pos;
        *fx->GetPVel(i) = vel;
        *fx->GetPTime(i) = time;
        *fx->GetPColor(i) = color;
    }
    std::vector<tFXSparkStreak> Streaks(cFXBase* fx)
    {
        m_pRender->m_flushes.clear();
        fx->Draw();
        // Drawn vertices may still be waiting in a batch, so they are flushed before the records
        // are read.
        m_pRender->Flush();
        std::vector<tFXSparkStreak> out;
        for (const tFlushRecord& f : m_pRender->m_flushes)
        {
            // Batches drawn with another shader, such as the effect's own psSprite, are not
            // streaks.
            if (f.type != RENDER_VERTEX_COLOR || f.shader != m_nTrail)
                continue;
            // Four vertices make one streak: 12 vertices give q = 0, 4 and 8, and an incomplete
            // group at the end is skipped.
            for (int q = 0; q + 3 < f.vertexCount; q += 4)
            {
                // Corners 0 and 3 form the head edge, 1 and 2 the tail edge. Averaging each pair
                // cancels the width, so tests needn't know which way the streak faces.
                const tVect3 head = (f.Vertex<tVXColor>(q).pos + f.Vertex<tVXColor>(q + 3).pos) * 0.5f;
                const tVect3 tail = (f.Vertex<tVXColor>(q + 1).pos + f.Vertex<tVXColor>(q + 2).pos) * 0.5f;
                out.push_back({head, tail, f.Vertex<tVXColor>(q).color});
            }
        }
        m_pRender->m_flushes.clear();
        return out;
    }
};

TEST_F(cFXSparkTest, StreaksCoverTheTravelOverTheAgeUpToTheMaximumTime)
{
    // Maximum time 0.2: at rest, younger (0.1 s) and older (0.5 s) at 10 units per second.
    struct Case
    {
        const char* name;
        tVect3 vel;
        float time;
        // The tail is the position less velocity times the smaller of age and maximum time.
        // Younger: 1 - 10 * 0.1 = 0 in x; older: 2 - 10 * 0.2 = 0 in y. At rest the tail meets the
        // head, yet a streak is still expected.
        tVect3 tail;
    } cases[] = {
        {"rest", {0, 0, 0}, 0.5f, {1, 2, 3}},
        {"younger", {10, 0, 0}, 0.1f, {0, 2, 3}},
        {"older", {0, 10, 0}, 0.5f, {1, 0, 3}},
    };
    cFXPS* fx = Sparks("sz", "MODSPARKSize(0.2, 0.05)\nMODSPARKColor(1, 1, 0.5, 0, 0.5)");
    ASSERT_NE(fx, nullptr);
    for (int i = 0; i < 3; ++i)
        Set(fx, i, tVect3(1, 2, 3), cases[i].vel, cases[i].time);
    const std::vector<tFXSparkStreak> s = Streaks(fx);
    ASSERT_EQ(s.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(FXVectNear(s[i].head, tVect3(1, 2, 3), 1e-4f)) << cases[i].name;
        EXPECT_TRUE(FXVectNear(s[i].tail, cases[i].tail, 1e-4f)) << cases[i].name;
        // Channels truncate: 0.5 * 255 = 127.5 becomes 0x7f. The particles' own 0x80402010 must
        // not show.
        EXPECT_EQ(s[i].color, 0x7fff7f00u) << cases[i].name;   // own colour, alpha in the top byte
    }
}

TEST_F(cFXSparkTest, ParticleColoursAndTheEffectsSpace)
{
    // Own colour 0: each particle's colour, alpha included.
    cFXPS* fx = Sparks("pc", "MODSPARKColor(0, 1, 1, 1, 1)");
    ASSERT_NE(fx, nullptr);
    for (int i = 0; i < 3; ++i)
        Set(fx, i, tVect3(0, 0, 0), tVect3(1, 0, 0), 0.1f, 0x11223344u + i);
    // The modifier's colour is all ones here, so using it by mistake would give 0xffffffff for
    // each streak instead of three different values.
    std::vector<tFXSparkStreak> s = Streaks(fx);
    ASSERT_EQ(s.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s[i].color, 0x11223344u + i);

    // Local space: head and tail go through the effect's matrix; world space: as they are.
    for (int space : {0, 1})
    {
        const std::string name = "sp" + std::to_string(space);
        cFXPS* ps = Sparks(name, "PSSpace(" + std::to_string(space) + ")");
        ASSERT_NE(ps, nullptr);
        // Moving the effect after the births is harmless, as Set then writes the positions as they
        // stand in the tested space.
        ps->m_vPos = tVect3(10, 0, 0);
        for (int i = 0; i < 3; ++i)
            Set(ps, i, tVect3(1, 0, 0), tVect3(0, 5, 0), 0.1f);
        s = Streaks(ps);
        ASSERT_EQ(s.size(), 3u) << space;
        const float dx = space ? 10.0f : 0.0f;
        EXPECT_TRUE(FXVectNear(s[0].head, tVect3(1 + dx, 0, 0), 1e-4f)) << space;
        // The tail lies 5 * 0.1 = 0.5 behind the head. No MODSPARKSize is given, so this also
        // needs a default maximum time of at least 0.1.
        EXPECT_TRUE(FXVectNear(s[0].tail, tVect3(1 + dx, -0.5f, 0), 1e-4f)) << space;
    }
}

TEST_F(cFXSparkTest, NothingIsDrawnWithoutShaderParticlesOrEffect)
{
    cModSpark* lone = snew<cModSpark>();
    EXPECT_EQ(lone->Draw(), -1);
    // No effect owns this modifier, so the test frees it.
    sdelete(lone);

    cFXPS* fx = Make("ns", "FXInfo(1, \"ns\", CLASSID_CFXPS)\nPSParticles(4)\nPSBurst(3, 3, 0)\nPSLife(0, 9, 9)\n"
                           "PSShader(\"psSprite\")\nFXMod(CLASSID_CMODSPARK)\nMODSPARKShader(\"missing\")");
    ASSERT_NE(fx, nullptr);
    fx->Init();
    fx->Update(0.01f);
    // Live particles are confirmed first, so that the missing shader is what leaves the streaks
    // empty.
    ASSERT_EQ(*fx->GetNParticles(), 3);
    EXPECT_EQ(static_cast<cModSpark*>(fx->m_pMods[0])->m_nShader, -1);
    EXPECT_TRUE(Streaks(fx).empty());

    // An effect kind that keeps no particles.
    cFXBase* base = Make<cFXBase>("nb", "FXInfo(1, \"nb\", CLASSID_CFXBASE)\nFXMod(CLASSID_CMODSPARK)\n"
                                        "MODSPARKShader(\"psTrail\")");
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->m_nMods, 1);
    m_pRender->m_flushes.clear();
    // The shader is valid here, so only the lack of particles stops the drawing; that answers 0,
    // unlike the -1 of a modifier without an effect.
    EXPECT_EQ(base->m_pMods[0]->Draw(), 0);
    m_pRender->Flush();
    EXPECT_TRUE(m_pRender->m_flushes.empty());
}

TEST_F(cFXSparkTest, SettersWriteTheCurrentSparkOnly)
{
    cFXPS* fx = Sparks("st", "MODSPARKSize(0.5, 0.25)\nMODSPARKColor(0.9, 0.1, 0.2, 0.3, 0.4)\n"
                             "MODSPARKMapping(0.5, 0.25, 0.75, 1)");
    ASSERT_NE(fx, nullptr);
    const cModSpark* m = static_cast<const cModSpark*>(fx->m_pMods[0]);
    EXPECT_EQ(m->m_fMaxTime, 0.5f);
    EXPECT_EQ(m->m_fWidth, 0.25f);
    EXPECT_EQ(m->m_bOwnColor, 0);   // integers truncate
    // The first argument is the own-colour flag, so red is the second and alpha the fifth.
    EXPECT_EQ(m->m_Color.r, 0.1f);
    EXPECT_EQ(m->m_Color.a, 0.4f);
    EXPECT_EQ(m->m_nShader, m_nTrail);
    EXPECT_EQ(m->m_TexRect.left, 0.5f);
    EXPECT_EQ(m->m_TexRect.bottom, 1.0f);

    // On another class's modifier, or with none, the calls answer -1 and write nothing.
    int n = 0;
    for (const char* call : {"MODSPARKSize(1, 1)", "MODSPARKColor(0, 0, 0, 0, 0)", "MODSPARKShader(\"psTrail\")",
                             "MODSPARKMapping(1, 1, 1, 1)"})
    {
        const std::string name = "o" + std::to_string(n++);
        // The script stores the call's answer in the global r, which is read back from the Lua
        // state below.
        cFXBase* other = Make<cFXBase>(name, "FXInfo(1, \"" + name +
                                                 "\", CLASSID_CFXPS)\nPSParticles(4)\nFXMod(CLASSID_CMODCOLIDER)\nr = " +
                                                 call);
        ASSERT_NE(other, nullptr) << call;
        lua_State* L = fxManager->GetLua();
        lua_getglobal(L, "r");
        // A missing r would read as 0, not -1, so a call that never ran can't pass for a refusal
        // on that account.
        EXPECT_EQ(lua_tonumber(L, -1), -1.0) << call;
        lua_pop(L, 1);
        EXPECT_EQ(other->m_pMods[0]->m_nClassID, static_cast<uint32_t>(CLASSID_CMODCOLIDER));
        EXPECT_EQ(RunSetter(std::string("r = ") + call, nullptr), -1.0) << call;
    }
}

} // namespace
