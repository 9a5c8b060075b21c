#pragma once
// Sound parameter functions: the factors that make a sample's gain (two
// functions, percent) and pitch (two functions, a factor). Each reads one
// input, named by its parameter source:
//   0 the constant 0, 1 the source's time since its play procedure started,
//   2 and 3 the source's parameters 1 and 2 (ids 18 and 19), 4 its own
//   random walk, kept per channel (random functions only).
// Kinds: a constant, a curve of key points, a bounded random walk.
class cSndManager;
class cSource;

enum
{
    SF_CONSTANT = 0,
    SF_KEY = 1,
    SF_RANDOM = 2,
};

enum
{
    FP_NONE = 0,
    FP_TIME = 1,
    FP_PARAM1 = 2,
    FP_PARAM2 = 3,
    FP_RANDOM = 4,   // set only by the random kind
};

// The per-channel state of a random walk.
struct tSoundFunctionParam
{
    float nextChange;   // manager clock seconds of the next change of direction
    float speed;        // value units per second
    float value;        // current value
};

class cSoundFunction
{
public:
    cSoundFunction() : m_nParam(FP_NONE) {}
    virtual ~cSoundFunction() {}
    // The factor for input x; the base answers 0.
    virtual float Get(float x);
    // SF_CONSTANT, SF_KEY or SF_RANDOM.
    virtual int GetKind() const { return SF_CONSTANT; }

    int m_nParam;   // parameter source
};

class cSoundFunctionConstant : public cSoundFunction
{
public:
    explicit cSoundFunctionConstant(float value = 0.0f) : m_fValue(value) {}
    // The value, whatever x is.
    float Get(float x) override;
    void Set(float value) { m_fValue = value; }

    float m_fValue;
};

// A curve through key points (x ascending; nothing sorts them). Refused at
// building: a dimension of 0 or less, more points than the dimension and
// the random walk's parameter source.
class cSoundFunctionKey : public cSoundFunction
{
public:
    cSoundFunctionKey() : m_pKeys(nullptr), m_pValues(nullptr), m_nDim(0), m_nSet(-1) {}
    ~cSoundFunctionKey() override;
    // Interpolates between the points; below the first key the first value,
    // above the last the last. A curve without points answers 0.
    float Get(float x) override;
    int GetKind() const override { return SF_KEY; }
    // Makes room for n points (zero until set): 1, or 0 for n <= 0 (the
    // curve then has no points).
    int SetDim(int n);
    // Appends a point: 1, or 0 when the dimension is full.
    int Set(float x, float y);
    // The parameter source (0..3): 1, or 0 for any other value (kept as it was).
    int SetParamSource(int source);

    float* m_pKeys;
    float* m_pValues;
    int m_nDim;   // number of points
    int m_nSet;   // points set so far; -1 before SetDim
};

// A value wandering between a minimum and a maximum at a speed that
// changes at random intervals; one state per channel.
class cSoundFunctionRandom : public cSoundFunction
{
public:
    cSoundFunctionRandom();
    int GetKind() const override { return SF_RANDOM; }
    void Set(float min, float max, float minInterval, float maxInterval, float maxSpeed);
    // Advances the channel's walk by the manager's frame step and answers its value.
    float Refresh(tSoundFunctionParam* state, cSndManager* manager);
    // A new state: next change 0 (the first refresh draws a speed), speed 0,
    // value the minimum.
    tSoundFunctionParam* CreateParam();
    void DeleteParam(tSoundFunctionParam* state);

    float m_fMin;
    float m_fMax;
    float m_fMinInterval;
    float m_fMaxInterval;
    float m_fMaxSpeed;
};

// The function's factor for a channel of a source, by its parameter source.
float EvalSoundFunction(cSoundFunction* function, cSource* source, tSoundFunctionParam* state,
                        cSndManager* manager);
