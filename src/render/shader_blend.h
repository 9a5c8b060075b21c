#pragma once
// cShaderBlend: how a compiled pass combines with what is drawn before it
// (two blend factors, the alpha test and its reference) and the fog colour
// the pass draws with. Operations and factor pairs convert through two
// fixed tables:
//
//   operation          source     destination     fog colour it sets
//   0 replace          ONE        ZERO
//   1 keep             ZERO       ONE
//   2 add              ONE        ONE             0
//   3 modulate         ZERO       SRCCOLOR        0xFFFFFF
//   4 detail           DESTCOLOR  SRCCOLOR        0x807F80
//   5 alpha blend      SRCALPHA   INVSRCALPHA
//   6, 7 bump maps     ZERO       ZERO
//
// and back: each pair of operations 0 to 5 gives its operation, and
// (DESTCOLOR, ZERO) gives modulate; every other pair, (ZERO, ZERO) too,
// gives SHADER_NO_OPERATION. Factors 0 to 9 are accepted; any other factor maps
// to no operation.
#include "render/shader_interface_types.h"

class cShaderFunction;
class cShaderInterfaceBlend;

enum
{
    SHADER_FOG_NOT_SET = 255,   // the pass keeps the renderer's fog colour
};

class cShaderBlend
{
public:
    // Type SHADER_BLEND, ONE, ZERO, no alpha reference, fog colour not set.
    cShaderBlend();
    // Releases the alpha reference function.
    virtual ~cShaderBlend();
    cShaderBlend(const cShaderBlend&) = delete;
    cShaderBlend& operator=(const cShaderBlend&) = delete;

    unsigned GetType() const { return m_nType; }
    void SetType(unsigned type) { m_nType = type; }
    _tRenderBlend GetSrcBlend() const { return m_nSrc; }
    void SetSrcBlend(_tRenderBlend factor) { m_nSrc = factor; }
    _tRenderBlend GetDstBlend() const { return m_nDst; }
    void SetDstBlend(_tRenderBlend factor) { m_nDst = factor; }
    cShaderFunction* GetAlphaCompare() const { return m_pAlphaCompare; }
    // Takes over the caller's reference, releasing the function held before.
    void SetAlphaCompare(cShaderFunction* function);
    unsigned GetFogColor() const { return m_nFogColor; }
    void SetFogColor(unsigned colour) { m_nFogColor = colour; }

    // The operation's factors (an operation outside the table: those of
    // replace) and type SHADER_BLEND; while the fog colour is not set, the
    // operation's fog colour of the table.
    void SetBlend(_tRenderOperation operation);
    // The operation of the factor pair; SHADER_NO_OPERATION unless the type
    // is exactly SHADER_BLEND.
    _tRenderOperation GetOperation() const;
    // Type, factors and alpha reference of the description; while the fog
    // colour is not set, the fog colour of the pair's operation, and 0 for
    // (SRCALPHA, ONE).
    void SetInterfaceBlend(const cShaderInterfaceBlend* description);

    // The operation of a factor pair, by the table.
    static _tRenderOperation GetPairOperation(_tRenderBlend src, _tRenderBlend dst);

private:
    // The table's fog colour of the operation, or SHADER_FOG_NOT_SET.
    static unsigned OperationFogColor(_tRenderOperation operation);

    unsigned m_nType;
    _tRenderBlend m_nSrc;
    _tRenderBlend m_nDst;
    cShaderFunction* m_pAlphaCompare;   // one reference held
    unsigned m_nFogColor;
};
