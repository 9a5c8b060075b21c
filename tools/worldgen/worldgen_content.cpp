// What a generated map needs beside it: the shader script with its
// textures and the box models of the static placements, written with the
// engine's own savers.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/guard.h"
#include "core/memory.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_skin.h"
#include "render/shader_manager.h"
#include "render/texture.h"
#include "sample_mesh.h"
#include "worldgen.h"

namespace
{
struct tGenShader
{
    const char* name;
    uint32_t colour;   // of its 8 x 8 texture
    int blended;
    const char* extra;   // further script lines inside BeginShader .. EndShader
};

// The sky box is drawn first around the camera: it writes no depth, so the
// world drawn after it covers it, and shows both sides of its faces.
const char kSkyBox[] = "  ZWriteDisable()\n  Cull(SHADER_NONE)\n";

// Every shader a generated map names, the world's own and its fall-backs.
const tGenShader kShaders[] = {
    {"WallStone", 0xFF808890u, 0, ""},
    {"FloorTile", 0xFF9A7B5Au, 0, ""},
    {"CeilingPlaster", 0xFFD0D0C8u, 0, ""},
    {"water_pool", 0x803070A0u, 1, ""},
    {"sky_clouds", 0xFF6090E0u, 0, ""},
    {"PropCrate", 0xFF8A5A2Au, 0, ""},
    {"PropPipe", 0xFF707070u, 0, ""},
    {"PropDoor", 0xFF604020u, 0, ""},
    {"PropBox", 0xFFB08040u, 0, ""},
    {"PropGlass", 0x80C0E0FFu, 1, ""},
    {"sky_face0", 0xFF7FA0E0u, 0, kSkyBox},
    {"sky_face1", 0xFF7FA0E0u, 0, kSkyBox},
    {"sky_face2", 0xFF7FA0E0u, 0, kSkyBox},
    {"sky_face3", 0xFF7FA0E0u, 0, kSkyBox},
    {"sky_face4", 0xFF405070u, 0, kSkyBox},
    {"sky_face5", 0xFFA0C0F0u, 0, kSkyBox},
    {"LightMapShader", 0xFFFFFFFFu, 0, ""},
    {"InvBrushShader", 0x40FF00FFu, 1, ""},
    {"DefaultBSPShader", 0xFFFF00FFu, 0, ""},
    {"DefaultMESHShader", 0xFFFF00FFu, 0, ""},
    // The yard terrain's sixteen splits (WORLDGEN_TERRAIN_SHADER_PATH) and their fall-back.
    {"MEADOW00", 0xFF3C8C3Cu, 0, ""}, {"MEADOW01", 0xFF449444u, 0, ""}, {"MEADOW02", 0xFF3C8C34u, 0, ""},
    {"MEADOW03", 0xFF4C9C3Cu, 0, ""}, {"MEADOW04", 0xFF448C44u, 0, ""}, {"MEADOW05", 0xFF3C943Cu, 0, ""},
    {"MEADOW06", 0xFF509848u, 0, ""}, {"MEADOW07", 0xFF3C843Cu, 0, ""}, {"MEADOW08", 0xFF48903Cu, 0, ""},
    {"MEADOW09", 0xFF3C8C44u, 0, ""}, {"MEADOW10", 0xFF449C3Cu, 0, ""}, {"MEADOW11", 0xFF408840u, 0, ""},
    {"MEADOW12", 0xFF4C9444u, 0, ""}, {"MEADOW13", 0xFF3C803Cu, 0, ""}, {"MEADOW14", 0xFF489C48u, 0, ""},
    {"MEADOW15", 0xFF44883Cu, 0, ""}, {"DefaultTerrainShader", 0xFF806040u, 0, ""},
    // Rain, splashes and grass (worldgen_weather.cpp) and their fall-backs.
    {"RainStreak", 0x80C0D0FFu, 1, ""}, {"RainSlop", 0xC0E0F0FFu, 1, ""}, {"GrassBlades", 0xFF40A040u, 1, ""},
    {"DefaultRainShader", 0x80FFFFFFu, 1, ""}, {"DefaultFXShader", 0xFFFFFFFFu, 1, ""},
};

// The texture's name as a Lua string literal (backslashes escaped).
std::string TextureLiteral(const char* shader) { return std::string("Textures\\\\World\\\\") + shader + ".tga"; }

// The script function of one shader.
std::string ShaderFunction(const tGenShader& s)
{
    std::string text = std::string("function ") + s.name + "()\n  BeginShader()\n  BeginStage()\n  Texture(\"" +
                       TextureLiteral(s.name) + "\")\n";
    if (s.blended)
        text += "  AlphaSource()\n";
    text += "  EndStage()\n";
    if (s.blended)
        text += "  BeginBlend(SHADER_BLEND)\n  SrcBlend(SHADER_SRCALPHA)\n  DestBlend(SHADER_INVSRCALPHA)\n"
                "  EndBlend()\n";
    text += s.extra;
    text += "  EndShader()\nend\n\n";
    return text;
}

std::string ShaderScript()
{
    std::string text = "-- The generated world's shaders: one textured stage each; the\n"
                       "-- translucent ones blend by their texture's alpha.\n\n";
    for (const tGenShader& s : kShaders)
        text += ShaderFunction(s);
    return text;
}

// The shaders the box skins name, and the models' fall-back.
const char* const kSkinShaders[] = {"PropBox", "PropGlass", "PropCrate", "DefaultMESHShader"};

// Writing a skin looks up the shaders its makeup names in the running shader
// manager: they are defined there first (and only they), or every skin would
// log them as missing and fall back to a shader nothing defines yet.
void DefineSkinShaders()
{
    if (!shaderManager)
        return;
    std::string text;
    for (const tGenShader& s : kShaders)
        for (const char* name : kSkinShaders)
            if (!strcmp(s.name, name))
                text += ShaderFunction(s);
    shaderManager->ExecuteBuffer(text.c_str());
}

cBone* AddBone(cBoneSkeleton* skeleton, const char* name)
{
    cBone* bone = snew<cBone>();
    skeleton->AddBone(bone);
    bone->SetBoneSkel(skeleton);
    bone->SetName(name);
    bone->SetPosRel(tVect3(0, 0, 0));
    bone->SetRotRel(tVect3(0, 0, 0));
    bone->SetScaleRel(tVect3(1, 1, 1));
    return bone;
}

// A box of half size 8 standing on its origin, four vertices per face, on the bone "Box".
void AddBox(cModelLOD* level)
{
    tVXTMesh verts[24];
    uint16_t indices[36];
    FillSampleBox(8.0f, tVect3(0, 8, 0), 0xFFFFFFFFu, verts, indices);
    static const char* const bones[1] = {"Box"};
    cSampleMesh<cMeshRigidPrelit>* box = snew<cSampleMesh<cMeshRigidPrelit>>();
    box->Fill(0, bones, 1, verts, 24, indices, 36, nullptr);
    box->SetParent(level);
    level->AddMesh(box);
}

void WriteSkin(cModelDef* def, const std::string& path, const char* shader)
{
    cModelSkin skin(def);
    cModelMakeup* makeup = skin.CreateMakeup();
    makeup->SetName("Default");
    makeup->AddShader(shader);
    cModelLOD* level = CreateInstance<cModelLOD>(cModelLOD::m_replModel);
    level->SetDistance(-1);
    level->SetSkin(&skin);
    AddBox(level);
    skin.AddLOD(level);
    skin.Save(path.c_str(), "box.model");
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
}   // namespace

int WorldGenWriteContent(const char* folder)
{
    GUARD_BEGIN("WorldGenWriteContent");
    const std::string root = folder ? folder : ".";
    for (const char* dir : {"/Shaders", "/Textures", "/Textures/World", "/Models", "/Models/Props"})
        mkdir((root + dir).c_str(), 0755);
    // The script.
    {
        const std::string text = ShaderScript();
        FILE* f = fopen((root + "/" + WORLDGEN_SHADER_SCRIPT).c_str(), "wb");
        if (!f)
            return 0;
        const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        fclose(f);
        if (!ok)
            return 0;
    }
    // One 8 x 8 texture per shader: its colour with a lighter checker.
    for (const tGenShader& s : kShaders)
    {
        unsigned int pixels[64];
        for (int i = 0; i < 64; ++i)
            pixels[i] = ((i ^ (i >> 3)) & 1) ? s.colour : (s.colour | 0x00202020u);
        std::string path = root + "/Textures/World/" + s.name + ".tga";
        if (!cTexture::SaveTga(path.c_str(), 8, 8, pixels))
            return 0;
    }
    // The box models: one definition, a skin per placement name and a
    // spare skin for re-skinning.
    DefineSkinShaders();
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* box = AddBone(skeleton, "Box");
    box->BuildMasks();
    skeleton->Rebuild();
    const std::string props = root + "/Models/Props/";
    def->Save((props + "box.model").c_str());
    WriteSkin(def, props + "barrel.skin", "PropBox");
    WriteSkin(def, props + "WATERjug.skin", "PropGlass");
    WriteSkin(def, props + "crate.skin", "PropCrate");
    // The vegetation's plants (WorldGenAddVegetation).
    WriteSkin(def, props + "bush.skin", "PropCrate");
    WriteSkin(def, props + "tree.skin", "PropBox");
    sdelete(def);
    if (!WorldGenWriteWeatherContent(root.c_str()))
        return 0;
    return Exists(props + "barrel.skin") && Exists(props + "WATERjug.skin") && Exists(props + "crate.skin") ? 1 : 0;
    GUARD_END;
}
