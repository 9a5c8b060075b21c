#pragma once
// cShaderFunction: the small number generators that animate shaders. Every
// animated quantity of a shader (colour-generator components, the alpha
// reference, the texture index, texture-matrix and vertex deformations,
// pipeline script values) holds a pointer to one and reads its current value
// (GetValue, or the address GetValueAddr hands out).
//
// Functions are made, shared and released only through the shader function
// manager (shader_function_manager.h), which also sets their parameters:
//
//   cShaderFunction* f = manager->CreateFunction("SIN", params, 4);
//   manager->EvaluateTimeFunction(time);       // once per animation step
//   float v = f->GetValue();
//   manager->DeleteFunction(f);
//
// The kinds (type values 0 to 26, each with its own class) and what their
// value depends on:
//   - time waveforms (dependence 1): Constant, Time, Sin, Triangle, Square,
//     SawTooth, InvSawTooth, DoubleSin, KeyFrame, Table; Evaluate(float time);
//   - the same shapes of the shader's first parameter (dependence 2): the
//     Param classes, 14 to 22, derived from their time kinds;
//   - per-vertex terms: Wave and Dist of a position (dependence 9, Evaluate
//     with a tVect3), WaveUV and DistUV of a texture coordinate (17, with a
//     tVect2); Evaluate(float) only stores its argument for them; their
//     Param classes 23 to 26 (dependence 10 and 18);
//   - values 27 to 39 are the Param classes following the shader's second
//     parameter: the class of value - 13 with the type set and dependence
//     bit 1 traded for bit 2.
//
// A function checks nothing: the parameter count a kind reads is the
// creator's business (the manager always allocates the count of its table).
// Periods of 0 and key lists that would be read outside their array are
// safe all the same: they give the base value (see each kind below).
#include <cstddef>
#include <cstdint>

#include "math/vector.h"

enum _tShaderFunctionType : int32_t
{
    SHADER_FUNCTION_CONSTANT = 0,
    SHADER_FUNCTION_TIME = 1,
    SHADER_FUNCTION_SIN = 2,
    SHADER_FUNCTION_TRIANGLE = 3,
    SHADER_FUNCTION_SQUARE = 4,
    SHADER_FUNCTION_SAWTOOTH = 5,
    SHADER_FUNCTION_INVSAWTOOTH = 6,
    SHADER_FUNCTION_DOUBLESIN = 7,
    SHADER_FUNCTION_KEYFRAME = 8,
    SHADER_FUNCTION_TABLE = 9,
    SHADER_FUNCTION_WAVE = 10,
    SHADER_FUNCTION_DIST = 11,
    SHADER_FUNCTION_WAVEUV = 12,
    SHADER_FUNCTION_DISTUV = 13,
    SHADER_FUNCTION_PARAM = 14,
    SHADER_FUNCTION_SINPARAM = 15,
    SHADER_FUNCTION_TRIANGLEPARAM = 16,
    SHADER_FUNCTION_SQUAREPARAM = 17,
    SHADER_FUNCTION_SAWTOOTHPARAM = 18,
    SHADER_FUNCTION_INVSAWTOOTHPARAM = 19,
    SHADER_FUNCTION_DOUBLESINPARAM = 20,
    SHADER_FUNCTION_KEYFRAMEPARAM = 21,
    SHADER_FUNCTION_TABLEPARAM = 22,
    SHADER_FUNCTION_WAVEPARAM = 23,
    SHADER_FUNCTION_DISTPARAM = 24,
    SHADER_FUNCTION_WAVEUVPARAM = 25,
    SHADER_FUNCTION_DISTUVPARAM = 26,
    // 27 to 39: the Param kind of value - 13, following the second parameter
    SHADER_FUNCTION_PARAM2 = 27,
    SHADER_FUNCTION_SINPARAM2 = 28,
    SHADER_FUNCTION_TRIANGLEPARAM2 = 29,
    SHADER_FUNCTION_SQUAREPARAM2 = 30,
    SHADER_FUNCTION_SAWTOOTHPARAM2 = 31,
    SHADER_FUNCTION_INVSAWTOOTHPARAM2 = 32,
    SHADER_FUNCTION_DOUBLESINPARAM2 = 33,
    SHADER_FUNCTION_KEYFRAMEPARAM2 = 34,
    SHADER_FUNCTION_TABLEPARAM2 = 35,
    SHADER_FUNCTION_WAVEPARAM2 = 36,
    SHADER_FUNCTION_DISTPARAM2 = 37,
    SHADER_FUNCTION_WAVEUVPARAM2 = 38,
    SHADER_FUNCTION_DISTUVPARAM2 = 39,
    SHADER_FUNCTION_TYPES = 40,             // number of types
    SHADER_FUNCTION_PARAM2_SHIFT = 13,      // value of a second-parameter type minus its Param type
    SHADER_FUNCTION_UNKNOWN = 0x7FFFFFFE,   // what a name outside the table maps to
};

// Dependence bits: when a function has to be evaluated.
enum
{
    SHADER_DEPEND_TIME = 1,      // each animation step, with the shader time
    SHADER_DEPEND_PARAM = 2,     // when the shader's first parameter changes
    SHADER_DEPEND_PARAM2 = 4,    // when the shader's second parameter changes
    SHADER_DEPEND_VERTEX = 8,    // per vertex, with its position
    SHADER_DEPEND_UV = 16,       // per vertex, with a texture coordinate
};

class cShaderFunction
{
public:
    // Value 0, type 0, one reference, no dependence, no parameters, argument 0, no name.
    cShaderFunction();
    // Frees the parameters.
    virtual ~cShaderFunction();
    cShaderFunction(const cShaderFunction&) = delete;
    cShaderFunction& operator=(const cShaderFunction&) = delete;

    // ---- evaluation (virtual, in this order; the base's do nothing) ----------
    // Per-vertex value of the WaveUV and DistUV kinds.
    virtual void Evaluate(tVect2& uv);
    // Per-vertex value of the Wave and Dist kinds.
    virtual void Evaluate(tVect3& v);
    // Value of the time and parameter kinds from x; the per-vertex kinds store x as their argument.
    virtual void Evaluate(float x);

    // ---- blocks of vertices (not virtual) ------------------------------------------
    // The values n calls of Evaluate(tVect3&) would give for n positions,
    // read `stride` bytes apart at any alignment, into values[0 .. n - 1];
    // the function keeps the last one. The wave kinds run without a call
    // per vertex.
    void EvaluatePositions(const unsigned char* positions, ptrdiff_t stride, int n, float* values);
    // The same with texture coordinates and Evaluate(tVect2&).
    void EvaluateCoordinates(const unsigned char* coordinates, ptrdiff_t stride, int n, float* values);

    // Replaces the parameters by n floats with undefined contents (n <= 0: none).
    void Allocate(int n);
    // 1 when both have the same type, parameter count and parameters (exact
    // float comparison); value, argument, name, dependence and cursor do not count.
    int Compare(const cShaderFunction* other) const;

    int AddRef() { return ++m_nRef; }
    int DecRef() { return --m_nRef; }
    int GetRef() const { return m_nRef; }

    const char* GetFunctionName() const { return m_szName; }
    unsigned GetDependence() const { return m_nDependence; }
    void SetDependence(unsigned dependence) { m_nDependence = dependence; }
    _tShaderFunctionType GetType() const { return m_nType; }
    void SetType(_tShaderFunctionType type) { m_nType = type; }

    // The stored argument.
    void SetParam(float argument) { m_fArgument = argument; }
    float GetParam() const { return m_fArgument; }
    // Parameter i; i must be below GetNumParams().
    void SetParam(int i, float value) { m_pParams[i] = value; }
    float GetParam(int i) const { return m_pParams[i]; }
    int GetNumParams() const { return m_nNumParams; }

    float GetValue() const { return m_fValue; }
    void SetValue(float value) { m_fValue = value; }
    // Stays valid for the function's whole life.
    float* GetValueAddr() { return &m_fValue; }

protected:
    // What a kind's constructor sets: type, dependence and display name.
    void SetKind(_tShaderFunctionType type, unsigned dependence, const char* name);

    float m_fValue;
    _tShaderFunctionType m_nType;
    int m_nRef;
    unsigned m_nDependence;
    int m_nNumParams;
    float* m_pParams;     // tracked block, null when there are none
    float m_fArgument;    // the Wave kinds' stored argument
    char m_szName[32];
};

// ---- time kinds -----------------------------------------------------------------
// p0: the value, set by the creator; no evaluation.
class cShaderFunctionConstant : public cShaderFunction
{
public:
    cShaderFunctionConstant();
};

// x * p0 + p1.
class cShaderFunctionTime : public cShaderFunction
{
public:
    cShaderFunctionTime();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
};

// p0 + p1 * sin(2pi / p2 * x + p3 * 2pi): base, amplitude, period, phase in cycles.
class cShaderFunctionSin : public cShaderFunction
{
public:
    cShaderFunctionSin();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
};

// Base, amplitude, period, phase in the units of x: a = fmod(x + p3, p2)
// (negative stays negative); -1 at a = 0 rising to 1 at half a period and back.
class cShaderFunctionTriangle : public cShaderFunction
{
public:
    cShaderFunctionTriangle();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
};

// As Triangle: +1 in the first half of the period, -1 from exactly half on.
class cShaderFunctionSquare : public cShaderFunction
{
public:
    cShaderFunctionSquare();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
};

// As Triangle: p0 + p1 * fmod(x + p3, p2) / p2.
class cShaderFunctionSawTooth : public cShaderFunction
{
public:
    cShaderFunctionSawTooth();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
};

// The very SawTooth formula (the same rising ramp), under its own type.
class cShaderFunctionInvSawTooth : public cShaderFunctionSawTooth
{
public:
    cShaderFunctionInvSawTooth();
};

// p0 + p1 * sin(2pi / p2 * x + p4 * 2pi) * sin(x * 2pi / p3 + p5 * 2pi).
class cShaderFunctionDoubleSin : public cShaderFunction
{
public:
    cShaderFunctionDoubleSin();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
};

// Key lists: pairs (time, value), ascending times, the last key's time is
// the period. The cursor remembers where the last search ended so the next
// one rarely walks; results equal a search from the first key. A position
// before the first key takes the first key's value; a period of 0 (or a
// single key) gives the first key's value; no keys give 0.
class cShaderFunctionKeys : public cShaderFunction
{
public:
    int GetKeyCursor() const { return m_nKeyCursor; }

protected:
    cShaderFunctionKeys() : m_nKeyCursor(0) {}
    // x wrapped into [0, period) and the cursor moved to the first key whose
    // time exceeds it (or to the end); 0 when the function has a value
    // without searching (written to m_fValue already).
    int Search(float x, float& a);

    int m_nKeyCursor;
};

// Straight line between the two keys around fmod(x, period).
class cShaderFunctionKeyFrame : public cShaderFunctionKeys
{
public:
    cShaderFunctionKeyFrame();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
};

// Step function: the value of the last key whose time is <= fmod(x, period).
class cShaderFunctionTable : public cShaderFunctionKeys
{
public:
    cShaderFunctionTable();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
};

// ---- per-vertex kinds ---------------------------------------------------------------
// p0 * sin((s - p2 * x - p3 * y - p4 * z) * 2pi / p1 + p5 * 2pi) with the
// stored argument s: amplitude, period, direction, phase in cycles. A period
// of 0 gives 0.
class cShaderFunctionWave : public cShaderFunction
{
public:
    cShaderFunctionWave();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
    void Evaluate(tVect3& v) override;
};

// Axis mask p0 (truncated): the first axis of bits 1, 2, 4 (x, y, z) gives
// |v.axis - centre| * scale with the centre p1..p3 and the scales p4..p6; no bit gives 0.
class cShaderFunctionDist : public cShaderFunction
{
public:
    cShaderFunctionDist();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
    void Evaluate(tVect3& v) override;
};

// p0 * sin((s - p2 * u - p3 * v) * 2pi / p1 + p4 * 2pi).
class cShaderFunctionWaveUV : public cShaderFunction
{
public:
    cShaderFunctionWaveUV();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
    void Evaluate(tVect2& uv) override;
};

// Axis mask p0 (bits 1 u, 2 v): |u - p1| * p3, or |v - p2| * p4, or 0.
class cShaderFunctionDistUV : public cShaderFunction
{
public:
    cShaderFunctionDistUV();
    using cShaderFunction::Evaluate;
    void Evaluate(float x) override;
    void Evaluate(tVect2& uv) override;
};

// ---- first-parameter kinds: the formulas of their bases ----------------------------
class cShaderFunctionParam : public cShaderFunctionTime
{
public:
    cShaderFunctionParam();
};

class cShaderFunctionSinParam : public cShaderFunctionSin
{
public:
    cShaderFunctionSinParam();
};

class cShaderFunctionTriangleParam : public cShaderFunctionTriangle
{
public:
    cShaderFunctionTriangleParam();
};

class cShaderFunctionSquareParam : public cShaderFunctionSquare
{
public:
    cShaderFunctionSquareParam();
};

class cShaderFunctionSawToothParam : public cShaderFunctionSawTooth
{
public:
    cShaderFunctionSawToothParam();
};

class cShaderFunctionInvSawToothParam : public cShaderFunctionInvSawTooth
{
public:
    cShaderFunctionInvSawToothParam();
};

class cShaderFunctionDoubleSinParam : public cShaderFunctionDoubleSin
{
public:
    cShaderFunctionDoubleSinParam();
};

// Its display name is "KeyFrame", as the time kind's.
class cShaderFunctionKeyFrameParam : public cShaderFunctionKeyFrame
{
public:
    cShaderFunctionKeyFrameParam();
};

class cShaderFunctionTableParam : public cShaderFunctionTable
{
public:
    cShaderFunctionTableParam();
};

class cShaderFunctionWaveParam : public cShaderFunctionWave
{
public:
    cShaderFunctionWaveParam();
};

class cShaderFunctionDistParam : public cShaderFunctionDist
{
public:
    cShaderFunctionDistParam();
};

class cShaderFunctionWaveUVParam : public cShaderFunctionWaveUV
{
public:
    cShaderFunctionWaveUVParam();
};

class cShaderFunctionDistUVParam : public cShaderFunctionDistUV
{
public:
    cShaderFunctionDistUVParam();
};
