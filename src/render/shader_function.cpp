// Shader functions: the base object and the kinds' identities.
#include "render/shader_function.h"

#include "core/guard.h"
#include "core/strings.h"

// Supplies what the shader functions share (lifetime, parameter block, comparison) and the
// constructors that give each kind its identity; the formulas live with the Evaluate overrides. A
// new object starts in the neutral state set here, then its kind's constructor stamps type,
// dependence and name through SetKind. Parameters come later: Allocate makes the block,
// SetParam(i, value) fills it, and only then may Compare or a formula read it. The object owns
// that block until the next Allocate or its destruction.
cShaderFunction::cShaderFunction()
    : m_fValue(0.0f), m_nType(SHADER_FUNCTION_CONSTANT), m_nRef(1), m_nDependence(0), m_nNumParams(0),
      m_pParams(nullptr), m_fArgument(0.0f), m_szName{}
{
}

cShaderFunction::~cShaderFunction()
{
    GUARD_BEGIN("cShaderFunction::~cShaderFunction");
    quietsfree(m_pParams);
    GUARD_END;
}

// A kind overrides only the overloads it needs. Any other overload lands here and leaves m_fValue
// as it was.
void cShaderFunction::Evaluate(tVect2&) {}
void cShaderFunction::Evaluate(tVect3&) {}
void cShaderFunction::Evaluate(float) {}

void cShaderFunction::Allocate(int n)
{
    GUARD_BEGIN("cShaderFunction::Allocate");
    quietsfree(m_pParams);
    // The count drops to 0 before the early return, so after n <= 0 Compare and the key search see
    // a function without parameters.
    m_nNumParams = 0;
    if (n <= 0)
        return;
    m_pParams = static_cast<float*>(cDebugSystem::SafeMalloc(static_cast<size_t>(n) * sizeof(float)));
    m_nNumParams = n;
    GUARD_END;
}

int cShaderFunction::Compare(const cShaderFunction* other) const
{
    // Equal counts make the loop bound valid for both blocks. Types must match exactly, so a
    // SINPARAM and a SINPARAM2 function with the same numbers still differ.
    if (!other || other->m_nType != m_nType || other->m_nNumParams != m_nNumParams)
        return 0;
    // With the test written as !(a == b), a NaN parameter makes the functions unequal, even when a
    // function is compared with itself.
    for (int i = 0; i < m_nNumParams; ++i)
        if (!(m_pParams[i] == other->m_pParams[i]))
            return 0;
    return 1;
}

// Runs once per kind constructor in the inheritance chain, and the last call wins: an
// InvSawToothParam is stamped SawTooth, then InvSawTooth, then InvSawToothParam. Every field is
// therefore assigned, never merged.
void cShaderFunction::SetKind(_tShaderFunctionType type, unsigned dependence, const char* name)
{
    m_nType = type;
    m_nDependence = dependence;
    // Every function made runs this: a bounded copy, not a formatter.
    size_t length = 0;
    // Copies at most 31 characters, which leaves room for the terminator in the 32-byte array.
    for (; length < sizeof(m_szName) - 1 && name[length]; ++length)
        m_szName[length] = name[length];
    m_szName[length] = 0;
}

namespace {
// Bits combine by OR: kTime | kVertex is 1 | 8 = 9, and kParam | kUV is 2 | 16 = 18.
const unsigned kTime = SHADER_DEPEND_TIME;
const unsigned kParam = SHADER_DEPEND_PARAM;
const unsigned kVertex = SHADER_DEPEND_VERTEX;
const unsigned kUV = SHADER_DEPEND_UV;
}   // namespace

cShaderFunctionConstant::cShaderFunctionConstant() { SetKind(SHADER_FUNCTION_CONSTANT, 0, "Constant"); }
cShaderFunctionTime::cShaderFunctionTime() { SetKind(SHADER_FUNCTION_TIME, kTime, "Time"); }
cShaderFunctionSin::cShaderFunctionSin() { SetKind(SHADER_FUNCTION_SIN, kTime, "Sin"); }
cShaderFunctionTriangle::cShaderFunctionTriangle() { SetKind(SHADER_FUNCTION_TRIANGLE, kTime, "Triangle"); }
cShaderFunctionSquare::cShaderFunctionSquare() { SetKind(SHADER_FUNCTION_SQUARE, kTime, "Square"); }
cShaderFunctionSawTooth::cShaderFunctionSawTooth() { SetKind(SHADER_FUNCTION_SAWTOOTH, kTime, "SawTooth"); }
cShaderFunctionInvSawTooth::cShaderFunctionInvSawTooth()
{
    SetKind(SHADER_FUNCTION_INVSAWTOOTH, kTime, "InvSawTooth");
}
cShaderFunctionDoubleSin::cShaderFunctionDoubleSin() { SetKind(SHADER_FUNCTION_DOUBLESIN, kTime, "DoubleSin"); }
cShaderFunctionKeyFrame::cShaderFunctionKeyFrame() { SetKind(SHADER_FUNCTION_KEYFRAME, kTime, "KeyFrame"); }
cShaderFunctionTable::cShaderFunctionTable() { SetKind(SHADER_FUNCTION_TABLE, kTime, "Table"); }
// Two bits because evaluation has two steps: the float overload stores the time, then the tVect3
// overload computes a value for each vertex.
cShaderFunctionWave::cShaderFunctionWave() { SetKind(SHADER_FUNCTION_WAVE, kTime | kVertex, "Wave"); }
cShaderFunctionDist::cShaderFunctionDist() { SetKind(SHADER_FUNCTION_DIST, kTime | kVertex, "Dist"); }
cShaderFunctionWaveUV::cShaderFunctionWaveUV() { SetKind(SHADER_FUNCTION_WAVEUV, kTime | kUV, "WaveUV"); }
cShaderFunctionDistUV::cShaderFunctionDistUV() { SetKind(SHADER_FUNCTION_DISTUV, kTime | kUV, "DistUV"); }

// The Param constructors change only the identity; the formula is inherited, and x is then a
// shader parameter instead of the time.
cShaderFunctionParam::cShaderFunctionParam() { SetKind(SHADER_FUNCTION_PARAM, kParam, "Param"); }
cShaderFunctionSinParam::cShaderFunctionSinParam() { SetKind(SHADER_FUNCTION_SINPARAM, kParam, "SinParam"); }
cShaderFunctionTriangleParam::cShaderFunctionTriangleParam()
{
    SetKind(SHADER_FUNCTION_TRIANGLEPARAM, kParam, "TriangleParam");
}
cShaderFunctionSquareParam::cShaderFunctionSquareParam()
{
    SetKind(SHADER_FUNCTION_SQUAREPARAM, kParam, "SquareParam");
}
cShaderFunctionSawToothParam::cShaderFunctionSawToothParam()
{
    SetKind(SHADER_FUNCTION_SAWTOOTHPARAM, kParam, "SawToothParam");
}
cShaderFunctionInvSawToothParam::cShaderFunctionInvSawToothParam()
{
    SetKind(SHADER_FUNCTION_INVSAWTOOTHPARAM, kParam, "InvSawToothParam");
}
cShaderFunctionDoubleSinParam::cShaderFunctionDoubleSinParam()
{
    SetKind(SHADER_FUNCTION_DOUBLESINPARAM, kParam, "DoubleSinParam");
}
cShaderFunctionKeyFrameParam::cShaderFunctionKeyFrameParam()
{
    SetKind(SHADER_FUNCTION_KEYFRAMEPARAM, kParam, "KeyFrame");
}
cShaderFunctionTableParam::cShaderFunctionTableParam()
{
    SetKind(SHADER_FUNCTION_TABLEPARAM, kParam, "TableParam");
}
cShaderFunctionWaveParam::cShaderFunctionWaveParam()
{
    // Replaces the 9 set by the Wave constructor with 10, so the time bit does not survive.
    SetKind(SHADER_FUNCTION_WAVEPARAM, kParam | kVertex, "WaveParam");
}
cShaderFunctionDistParam::cShaderFunctionDistParam()
{
    SetKind(SHADER_FUNCTION_DISTPARAM, kParam | kVertex, "DistParam");
}
cShaderFunctionWaveUVParam::cShaderFunctionWaveUVParam()
{
    SetKind(SHADER_FUNCTION_WAVEUVPARAM, kParam | kUV, "WaveUVParam");
}
cShaderFunctionDistUVParam::cShaderFunctionDistUVParam()
{
    SetKind(SHADER_FUNCTION_DISTUVPARAM, kParam | kUV, "DistUVParam");
}
