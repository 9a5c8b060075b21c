#pragma once
// cShaderInterfaceTexture: the texture list of a stage description, the
// names a script gave (Texture, TextureAnim, VoidTexture) parsed into
// entries, and the function that picks the entry to draw with.
//
// A name without "*" is a file: it is kept upper-cased with "/" for every
// "\" ("Textures\\Wall.tga" -> "TEXTURES/WALL.TGA"), flags 0, no size,
// loading source 0. A name with "*" anywhere is special: tokens split at
// blanks and colons, keys (any case) "Type", "Format", "Name", "Width" and
// "Height", each followed by its value; other tokens are skipped:
//
//   "* Type: TargetTexture Name: Mirror Width: 256 Height: 256"
//   "* Type: FileTextureDXT5 Format: CubeMap Name: a b c d e f"
//
//   Type    TargetTexture            source 2, flag 0x0002
//           TargetTextureAndZBuffer  source 2, flags 0x0002 | 0x0008
//           VoidTexture              source 2
//           FileTexture              source 0
//           FileTextureDXT1/3/5      source 0, flag 0x0800 / 0x1000 / 0x2000
//           LightMapTexture          flag 0x0010, source unchanged
//   Format  CubeMap                  six names, flag 0x0004
//           Texture                  one name, flag 0x0004 cleared
//           FrontBuffer/EnvBump/LumEnvBump  one name, flag 0x0100 / 0x0200 / 0x0400
//   Name    as many tokens as the format in force names; for more than one
//           each token is followed by one blank (the last too)
//   Width, Height  a decimal integer; anything else leaves -1
//
// A key without a following token ends the parse; an unknown value changes
// nothing; a special name without "Name" gives an entry without a name.
#include "core/list.h"
#include "render/shader_pool.h"
#include "render/texture.h"

class cShaderInterfaceFunction;

struct tShaderInterfaceTextureEntry
{
    char* name;                             // tracked block, upper case; null for a special name without "Name"
    unsigned flags;                         // texture flags (render/texture.h)
    int width;                              // -1 when not given
    int height;                             // -1 when not given
    _tRenderTextureLoadingSource source;    // 0 files and light maps, 2 target and void textures
};

class cShaderInterfaceTexture
{
public:
    SHADER_POOLED;

    // No entries; the animation index is constant 0.
    cShaderInterfaceTexture();
    // Frees every entry's name and the animation index function.
    virtual ~cShaderInterfaceTexture();
    cShaderInterfaceTexture(const cShaderInterfaceTexture&) = delete;
    cShaderInterfaceTexture& operator=(const cShaderInterfaceTexture&) = delete;

    // Parses name (any length) and appends its entry; null adds nothing.
    void AddTexture(const char* name);
    // The entry name parses into; the caller owns its name block.
    static tShaderInterfaceTextureEntry GetTexture(const char* name);
    // ORs bits into the flags of every entry present.
    void AddFlags(unsigned bits);
    int GetNumEntries() const { return m_listEntries.GetCount(); }
    // Entry i (0 <= i < GetNumEntries()); its name belongs to the list.
    const tShaderInterfaceTextureEntry& GetEntry(int i) const { return m_listEntries[i]; }

    // Keeps the light-map entries and the entries the texture manager could
    // load now (an entry without a name, or no texture manager, cannot);
    // an animation index that fails its check becomes constant 1.0.
    // 1 when an entry is left.
    int CheckValidation();

    cList<tShaderInterfaceTextureEntry> m_listEntries;
    cShaderInterfaceFunction* m_pAnimationIndex;   // owned
};
