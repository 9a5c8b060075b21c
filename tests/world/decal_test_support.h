#pragma once
// What the decal tests share: a generated two-room map loaded with shaders
// whose materials the test chooses (walls "stone" 1, floors "tile" 2,
// everything else "default" 0), its material and decal-style scripts
// written by the test, and helpers that find surfaces and read pieces.
#include <cmath>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/crt.h"
#include "tests/render/null_render_support.h"
#include "world/bsp_chunks.h"
#include "world/bsp_model.h"
#include "world/bsp_tree.h"
#include "world/decal.h"
#include "world/decal_split.h"
#include "world/material.h"
#include "worldgen.h"

// Walls and floors of the generated map carry materials 1 and 2; the
// decal shaders exist as plain shaders.
inline std::string DecalTestShaders()
{
    return "function WallStone() BeginShader() Material(1) EndShader() end\n"
           "function FloorTile() BeginShader() Material(2) EndShader() end\n"
           "function PropDoor() BeginShader() Material(3) EndShader() end\n"
           "function Blood() BeginShader() EndShader() end\n"
           "function BloodModel() BeginShader() EndShader() end\n"
           "function Scorch() BeginShader() EndShader() end\n";
}

const char* const kDecalTestMaterials = "DefineMaterial(\"default\")\nDefineMaterial(\"stone\")\nDefineMaterial(\"tile\")\n";
// Style 0 stays, style 1 lives 5 seconds, style 2 has a random size and turn.
const char* const kDecalTestStyles = "DefineDecal(\"Blood\", \"BloodModel\", 0, 0, 1, 1, 4, 4, 0, 7)\n"
                                     "DefineDecal(\"Scorch\", \"BloodModel\", 0.5, 0, 1, 0.5, 2, 2, 0, 0)\n"
                                     "SetDecalLife(5)\n"
                                     "DefineDecal(\"Blood\", \"BloodModel\", 0, 0, 1, 1, 1, 3, 1, 0)\n";

class cDecalWorldTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
        crt_srand(1);
        cDecalManager::ndbuffers = 10;
        cDecalManager::ndbuffertris = 32;
        ASSERT_EQ(WorldGenWriteContent(m_dir.c_str()), 1);
        ASSERT_EQ(shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT), 1);
        ASSERT_EQ(shaderManager->ExecuteBuffer(DecalTestShaders().c_str()), 1);
    }
    void TearDown() override
    {
        CloseDecalManager();
        CloseMaterials();
        if (m_world)
            quietsdelete(m_world);
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
        cDecalManager::ndbuffers = 10;
        cDecalManager::ndbuffertris = 32;
        cNullRenderTest::TearDown();
    }
    // Generates and loads the map (tessellation quads per cell side) and
    // makes it g_bsp.
    void LoadWorld(int tessellation = 0, const char* preset = "tworooms")
    {
        tWorldGenOptions options;
        options.tessellation = tessellation;
        ASSERT_EQ(WorldGenWrite(preset, nullptr, (m_dir + "/w.bsp").c_str(), options), 1);
        m_world = snew<cBspTree>();
        ASSERT_EQ(m_world->Load("w.bsp", BSP_LOAD_SHADERS | BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 1), 1)
            << LogText();
        g_bsp = m_world;
    }
    // The managers of a host: materials, the decal manager on the world, styles.
    void LoadManagers(const char* styles = kDecalTestStyles, const char* materials = kDecalTestMaterials,
                      tCreateMaterialCallback factory = nullptr)
    {
        WriteFile("materials.lua", materials);
        WriteFile("decals.lua", styles);
        ASSERT_EQ(InitMaterials("materials.lua", factory), 1);
        InitDecalManager(m_world, materialManager);
        ASSERT_EQ(decalManager->LoadDecalStyles("decals.lua"), 1);
    }
    // The surface of the world whose plane has that normal and holds p
    // inside its bound; -1 for none.
    int SurfaceAt(const tVect3& p, const tVect3& n) const
    {
        for (int s = 0; s < m_world->m_nSurfs; ++s)
        {
            const tSurfaceBsp& surf = m_world->m_pSurfs[s];
            const _tPlane& plane = m_world->m_pPlanes[surf.plane];
            if (surf.numVerts < 3 || VectLen(plane.normal - n) > 1e-4f || std::fabs(Dot(plane.normal, p) - plane.d) > 0.01f)
                continue;
            const tAABB& b = surf.bound;
            if (p.x >= b.min.x - 0.01f && p.x <= b.max.x + 0.01f && p.y >= b.min.y - 0.01f && p.y <= b.max.y + 0.01f &&
                p.z >= b.min.z - 0.01f && p.z <= b.max.z + 0.01f)
                return s;
        }
        return -1;
    }
    int LeafAt(const tVect3& p, const tVect3& n) { return m_world->GetLeaf(p + n); }
    int MaterialOfSurface(int s) const { return shaderManager->GetShader(m_world->m_pSurfs[s].shader)->GetMaterial(); }

    cBspTree* m_world = nullptr;
};

// Room two of "tworooms" (cells 1..3 along x, 1..2 along y, 5..7 along z, 64 units each).
const tVect3 kDecalFloorPoint(160.0f, 64.0f, 416.0f);
const tVect3 kDecalUp(0, 1, 0);
