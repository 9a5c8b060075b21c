#pragma once
// Particle-system tests: the effect manager of cFXTest with a class file
// that knows the particle-system properties, a recording renderer as
// `render`, a shader manager with the sprite and ribbon shaders, effects
// made from script text, and the sprites a draw pushed.
#include <string>
#include <vector>

#include "core/memory.h"
#include "fx/fx_ps.h"
#include "fx/fx_pst.h"
#include "fx/fx_script_exec.h"
#include "fx/mod_base.h"
#include "fx_test_support.h"
#include "io/lua_layer.h"
#include "recording_render.h"
#include "render/shader_manager.h"
#include "shader_manager_support.h"
#include "world/light_engine.h"

// A force modifier of the tests: adds a fixed acceleration to every particle.
class cFXPSTestForce : public cModBase
{
public:
    explicit cFXPSTestForce(const tVect3& a) : cModBase(CLASSID_CMODMAGNET, MODCALL_FORCE), m_vAccel(a) {}
    int Do() override
    {
        m_fExchange[0] = m_vAccel.x;
        m_fExchange[1] = m_vAccel.y;
        m_fExchange[2] = m_vAccel.z;
        ++m_nCalls;
        return 0;
    }
    tVect3 m_vAccel;
    int m_nCalls = 0;
};

// One sprite of a flush: the centre of its four corners, its colour and
// its texture corners (u, v of the first and third vertex).
struct tFXPSSprite
{
    tVect3 centre;
    uint32_t color;
    float u0, v0, u2, v2;
};

class cFXPSTest : public cFXTest
{
protected:
    void SetUp() override
    {
        cFXTest::SetUp();
        m_pRender = snew<cRecordingRender>();
        render = m_pRender;
        m_pRender->Init(nullptr, tRenderParam());
        MakeShaderManager(EmptyShaders({"psSprite", "psTrail", "psOther"}));
        m_nSprite = shaderManager->LoadShader("psSprite");
        m_nTrail = shaderManager->LoadShader("psTrail");
    }
    void TearDown() override
    {
        for (cFXBase*& fx : m_effects)
            if (fx)
                cFXManager::DestroyFX(fx);
        m_effects.clear();
        quietsdelete(shaderManager);
        render = nullptr;
        quietsdelete(m_pRender);
        cFXTest::TearDown();
    }

    // The manager over the data folder (scripts written before).
    cFXManager* StartFX(int tables = 0)
    {
        if (!m_bClasses)
            Write("Fx/Scripts/fxclasses.ini", ClassFile());
        return Start(tables);
    }
    // A class file: cFXPS and cFXPST with a command per property function.
    static std::string ClassFile()
    {
        std::string text =
            "DefineClass(CLASSID_CFXBASE, 0, \"cFXBase\", \"Base effect\", 1)\n"
            "DefineProp(\"FXLife\", \"life\", \"Run length\", PBROWSER_GTWO, \"0\")\n"
            "DefineClass(CLASSID_CFXPS, CLASSID_CFXBASE, \"cFXPS\", \"Particle system\", 2)\n";
        for (const char* name : {"PSParticles", "PSGForce", "PSDebit", "PSLife", "PSBurst", "PSColor", "PSShader",
                                 "PSFlip", "PSVelBox", "PSColorUse"})
            text += std::string("DefineProp(\"") + name + "\", \"\", \"\", PBROWSER_NONE, \"\")\n";
        text += "DefineClass(CLASSID_CFXPST, CLASSID_CFXPS, \"cFXPST\", \"Trail particles\", 2)\n"
                "DefineProp(\"PSTTrailInit\", \"\", \"\", PBROWSER_NONE, \"\")\n"
                "DefineProp(\"PSTTrailDraw\", \"\", \"\", PBROWSER_NONE, \"\")\n";
        return text;
    }

    // Defines a global function name with body in the manager's state and
    // makes an instance of it (kept for TearDown); null when none was made.
    template <class T = cFXPS>
    T* Make(const std::string& name, const std::string& body)
    {
        const std::string text = "function " + name + "()\n" + body + "\nend\n";
        char error[FX_ERROR_BUFFER_SIZE] = "";
        EXPECT_EQ(FXExecuteBuffer(fxManager->GetLua(), text.c_str(), static_cast<int>(text.size()), error), 1) << error;
        cFXBase* fx = fxManager->CreateFX(name.c_str());
        m_effects.push_back(fx);
        return static_cast<T*>(fx);
    }
    // Runs text in the manager's state in the given mode with the current
    // effect (null for none); the number global r holds afterwards (0 when
    // it is not a number).
    double RunSetter(const std::string& text, cFXBase* current, int mode = FXMODE_CREATE)
    {
        fxManager->m_nMode = mode;
        fxManager->m_pCurFX = current;
        const std::string chunk = "r = nil\n" + text;
        char error[FX_ERROR_BUFFER_SIZE] = "";
        EXPECT_EQ(FXExecuteBuffer(fxManager->GetLua(), chunk.c_str(), static_cast<int>(chunk.size()), error), 1)
            << error;
        fxManager->m_pCurFX = nullptr;
        fxManager->m_nMode = FXMODE_CREATE;
        lua_State* L = fxManager->GetLua();
        lua_getglobal(L, "r");
        const double r = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
        lua_pop(L, 1);
        return r;
    }
    // Draws the effect and hands back the sprites of the flushes.
    std::vector<tFXPSSprite> Sprites(cFXBase* fx, int* result = nullptr)
    {
        m_pRender->m_flushes.clear();
        const int r = fx->Draw();
        if (result)
            *result = r;
        m_pRender->Flush();
        std::vector<tFXPSSprite> out;
        for (const tFlushRecord& f : m_pRender->m_flushes)
        {
            if (f.type != RENDER_VERTEX_COLOR || f.shader != m_nSprite)
                continue;
            for (int q = 0; q + 3 < f.vertexCount; q += 4)
            {
                tFXPSSprite s = {};
                for (int k = 0; k < 4; ++k)
                    s.centre += f.Vertex<tVXColor>(q + k).pos * 0.25f;
                s.color = f.Vertex<tVXColor>(q).color;
                s.u0 = f.Vertex<tVXColor>(q).u;
                s.v0 = f.Vertex<tVXColor>(q).v;
                s.u2 = f.Vertex<tVXColor>(q + 2).u;
                s.v2 = f.Vertex<tVXColor>(q + 2).v;
                out.push_back(s);
            }
        }
        m_pRender->m_flushes.clear();
        return out;
    }

    cRecordingRender* m_pRender = nullptr;
    int m_nSprite = -1;
    int m_nTrail = -1;
    int m_bClasses = 0;   // the test wrote its own class file
    std::vector<cFXBase*> m_effects;
};

inline ::testing::AssertionResult FXVectNear(const tVect3& a, const tVect3& b, float tol = 1e-4f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}
