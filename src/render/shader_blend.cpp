// Blend state of a compiled pass and the two operation tables.
#include "render/shader_blend.h"

#include "core/guard.h"
#include "render/shader.h"
#include "render/shader_interface.h"

namespace {

// Holds a pass's blend factors and converts between operations and factor pairs.
// g_OperationFactors maps an operation to its pair, and BuildPairTable inverts it at compile time
// for the lookup the other way. SetBlend starts from an operation, SetInterfaceBlend from a script
// description; both fill in a fog colour only while none is set, so an earlier one wins.
const int kFactors = 10;   // factors the pair table takes: 0 to 9
const int kOperations = 8;

struct tFactorPair
{
    _tRenderBlend src;
    _tRenderBlend dst;
};

constexpr tFactorPair g_OperationFactors[kOperations] = {
    {SHADER_ONE, SHADER_ZERO},            // replace
    {SHADER_ZERO, SHADER_ONE},            // keep
    {SHADER_ONE, SHADER_ONE},             // add
    {SHADER_ZERO, SHADER_SRCCOLOR},       // modulate
    {SHADER_DESTCOLOR, SHADER_SRCCOLOR},  // detail
    {SHADER_SRCALPHA, SHADER_INVSRCALPHA},// alpha blend
    {SHADER_ZERO, SHADER_ZERO},           // bump maps
    {SHADER_ZERO, SHADER_ZERO},
};

// The pair table, indexed by source x 10 + destination.
struct tPairTable
{
    _tRenderOperation op[kFactors * kFactors];
};

constexpr tPairTable BuildPairTable()
{
    tPairTable table{};
    // Zeroed entries would read as operation 0, replace, so every pair is first marked as having
    // no operation.
    for (_tRenderOperation& o : table.op)
        o = SHADER_NO_OPERATION;
    for (int i = 0; i <= SHADER_ALPHABLEND; ++i)
        table.op[g_OperationFactors[i].src * kFactors + g_OperationFactors[i].dst] = static_cast<_tRenderOperation>(i);
    // This is source times destination, the same product as ZERO, SRCCOLOR. The lookup knows both
    // pairs, while SetBlend stores only the latter.
    table.op[SHADER_DESTCOLOR * kFactors + SHADER_ZERO] = SHADER_MODULATE;
    return table;
}

constexpr tPairTable g_PairTable = BuildPairTable();

}   // namespace

cShaderBlend::cShaderBlend()
    : m_nType(SHADER_BLEND), m_nSrc(SHADER_ONE), m_nDst(SHADER_ZERO), m_pAlphaCompare(nullptr),
      m_nFogColor(SHADER_FOG_NOT_SET)
{
}

cShaderBlend::~cShaderBlend()
{
    GUARD_BEGIN("cShaderBlend::~cShaderBlend");
    cShader::ReleaseFunction(m_pAlphaCompare);
    GUARD_END;
}

void cShaderBlend::SetAlphaCompare(cShaderFunction* function)
{
    GUARD_BEGIN("cShaderBlend::SetAlphaCompare");
    // Setting the function already held is right only if the caller brings another reference,
    // since the old one is released first.
    cShader::ReleaseFunction(m_pAlphaCompare);
    m_pAlphaCompare = function;
    GUARD_END;
}

_tRenderOperation cShaderBlend::GetPairOperation(_tRenderBlend src, _tRenderBlend dst)
{
    // Outside the range a pair could hit another's entry: 1 and 12 would give 1 * 10 + 12 = 22,
    // the entry of 2 and 2.
    if (src < 0 || src >= kFactors || dst < 0 || dst >= kFactors)
        return SHADER_NO_OPERATION;
    return g_PairTable.op[src * kFactors + dst];
}

unsigned cShaderBlend::OperationFogColor(_tRenderOperation operation)
{
    // Each colour leaves the destination about as it was: multiplying by white, adding black, or
    // doubling the product with a grey near 0.5.
    switch (operation)
    {
    case SHADER_MODULATE:
        return 0xFFFFFF;
    case SHADER_ADD:
        return 0;
    case SHADER_DETAILOP:
        return 0x807F80;
    default:
        return SHADER_FOG_NOT_SET;
    }
}

void cShaderBlend::SetBlend(_tRenderOperation operation)
{
    GUARD_BEGIN("cShaderBlend::SetBlend");
    const tFactorPair pair =
        operation >= 0 && operation < kOperations ? g_OperationFactors[operation] : g_OperationFactors[SHADER_REPLACE];
    m_nSrc = pair.src;
    m_nDst = pair.dst;
    m_nType = SHADER_BLEND;
    if (m_nFogColor == SHADER_FOG_NOT_SET)
        m_nFogColor = OperationFogColor(operation);
    GUARD_END;
}

_tRenderOperation cShaderBlend::GetOperation() const
{
    return m_nType == SHADER_BLEND ? GetPairOperation(m_nSrc, m_nDst) : SHADER_NO_OPERATION;
}

void cShaderBlend::SetInterfaceBlend(const cShaderInterfaceBlend* description)
{
    GUARD_BEGIN("cShaderBlend::SetInterfaceBlend");
    m_nType = description->m_nMode;
    m_nSrc = description->m_nSrc;
    m_nDst = description->m_nDest;
    SetAlphaCompare(description->m_pAlphaRef ? description->m_pAlphaRef->GetShaderFunction() : nullptr);
    if (m_nFogColor == SHADER_FOG_NOT_SET)
    {
        m_nFogColor = OperationFogColor(GetPairOperation(m_nSrc, m_nDst));
        // This pair also adds but has no table entry, so it gets the black fog of add here.
        if (m_nSrc == SHADER_SRCALPHA && m_nDst == SHADER_ONE)
            m_nFogColor = 0;
    }
    GUARD_END;
}
