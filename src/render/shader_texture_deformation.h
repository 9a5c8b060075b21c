#pragma once
// Texture deformations: each changes the texture-coordinate matrix of a
// stage, applied by the backend in the stage's list order to a matrix it
// starts (row-vector convention; a two-component transform keeps its
// translation in row 2, columns 0 and 1). Parameters are shader functions
// whose current values they read; pi below is the value of parameter i.
//
//   type                     parameters
//   0 rotate                 p0, p1 centre, p2 angle in degrees
//   1 scale                  p0, p1 centre, p2, p3 factors of u and v
//   2 translate              p0, p1 offsets
//   3 texture matrix         p0-p2 angles, p3-p5 scales, p6-p8 translation
//   4 projective matrix      p0, p1 view angles in degrees, p2 near, p3 far
//   5 projective of camera   p0 near, p1 far (the current camera's frustum)
//
// Rotate, scale and translate keep row 2's translation within (-128, 128)
// (remainder with the sign of the dividend).
#include "math/matrix.h"
#include "render/shader_interface_types.h"

class cShaderFunction;

enum
{
    SHADER_TEXDEF_PARAMS = 9,   // parameter slots of a deformation
};

class cShaderTextureDeformation
{
public:
    // Type translate, no parameters.
    cShaderTextureDeformation();
    // Releases every parameter function.
    virtual ~cShaderTextureDeformation();
    cShaderTextureDeformation(const cShaderTextureDeformation&) = delete;
    cShaderTextureDeformation& operator=(const cShaderTextureDeformation&) = delete;

    // Changes the texture matrix; the base class does nothing.
    virtual void Apply(m4x4& m);
    // Precomputes from the parameters once they are set; nothing here.
    virtual void Compile();

    _tShaderInterfaceTextureDeformation GetType() const { return m_nType; }
    void SetType(_tShaderInterfaceTextureDeformation type) { m_nType = type; }
    // Slot i (0 to 8, not checked); takes over the caller's reference,
    // releasing the function held before.
    void SetParam(int i, cShaderFunction* function);
    cShaderFunction* GetParam(int i) const { return m_pParams[i]; }
    // Parameters of the type: 3, 4, 2, 9, 4, 2 for types 0 to 5, else 0.
    int GetNumParams() const;

    // Scratch copy of the incoming matrix for rotate and scale.
    static m4x4 m_Mat;

protected:
    // Current value of parameter i; 0 for an empty slot.
    float Value(int i) const;

    _tShaderInterfaceTextureDeformation m_nType;
    cShaderFunction* m_pParams[SHADER_TEXDEF_PARAMS];   // one reference held on each
};

class cShaderTextureDeformationRotate : public cShaderTextureDeformation
{
public:
    cShaderTextureDeformationRotate();
    void Apply(m4x4& m) override;
};

class cShaderTextureDeformationScale : public cShaderTextureDeformation
{
public:
    cShaderTextureDeformationScale();
    void Apply(m4x4& m) override;
};

class cShaderTextureDeformationTranslate : public cShaderTextureDeformation
{
public:
    cShaderTextureDeformationTranslate();
    void Apply(m4x4& m) override;
};

// M = M x T (affine). Compile builds T from rotation angles (degrees),
// scales and translation; when a translation function is not constant the
// translation is read again on every Apply.
class cShaderTextureDeformationTextureMatrix : public cShaderTextureDeformation
{
public:
    // T the identity, not animated.
    cShaderTextureDeformationTextureMatrix();
    void Apply(m4x4& m) override;
    void Compile() override;

    void SetMat(const m4x4& t) { m_mT = t; }
    const m4x4& GetMat() const { return m_mT; }
    int GetAnimated() const { return m_bAnimated; }

protected:
    m4x4 m_mT;
    int m_bAnimated;
};

// M = M x P (full 4 x 4 product), P the projection of a frustum given by two
// view angles, biased from [-1, 1] to [0, 1]; rebuilt when an angle's value changes.
class cShaderTextureDefTexProjMat : public cShaderTextureDeformationTextureMatrix
{
public:
    cShaderTextureDefTexProjMat();
    void Apply(m4x4& m) override;
    void Compile() override;

private:
    float m_fLastP0;
    float m_fLastP1;
};

// As the projective matrix, from the current camera's frustum factors
// (render->GetCamera()); rebuilt when they change. Without a renderer the
// factors are 0.
class cShaderTextureDefTexProjMatCurCam : public cShaderTextureDeformationTextureMatrix
{
public:
    cShaderTextureDefTexProjMatCurCam();
    void Apply(m4x4& m) override;
    void Compile() override;

private:
    // P from the near and far values and the factors.
    void Build(float zx, float zy);

    float m_fLastZx;
    float m_fLastZy;
};
