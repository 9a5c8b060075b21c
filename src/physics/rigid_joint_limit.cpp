/*
 * Holds the settings of one stop-and-motor block, classifies an angle or position against its
 * stops, and reads and writes the block as a fixed-size record. The state and error left by the
 * last test are what the row-building code in Add works from, so a joint has to refresh them
 * before each Add. The two free functions keep the record length the same for joints that have no
 * block.
 */
#include "physics/rigid_joint_limit.h"

#include <limits>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "physics/rigid_record.h"

namespace PHYSICS {

cPhysJointLimit::cPhysJointLimit()
    : m_fMotorVel(0.0f),
      m_fMaxForce(0.0f),
      m_fLowStop(-std::numeric_limits<float>::infinity()),
      m_fHighStop(std::numeric_limits<float>::infinity()),
      m_fStopMotorFactor(1.0f),
      m_fStopERP(0.2f),
      m_fStopCFM(0.001f),
      m_fBounce(0.0f),
      m_nLimitState(PHYS_LIMIT_FREE),
      m_fLimitError(0.0f),
      m_nDrawStyle(0),
      m_pParent(nullptr)
{
}

float cPhysJointLimit::GetParam(int id) const
{
    switch (id)
    {
    case PHYS_PARAM_LO_STOP: return m_fLowStop;
    case PHYS_PARAM_HI_STOP: return m_fHighStop;
    case PHYS_PARAM_VEL: return m_fMotorVel;
    case PHYS_PARAM_FMAX: return m_fMaxForce;
    case PHYS_PARAM_FUDGE_FACTOR: return m_fStopMotorFactor;
    case PHYS_PARAM_BOUNCE: return m_fBounce;
    case PHYS_PARAM_STOP_ERP: return m_fStopERP;
    case PHYS_PARAM_STOP_CFM: return m_fStopCFM;
    default: return 0.0f;
    }
}

void cPhysJointLimit::SetParam(int id, float value)
{
    switch (id)
    {
    case PHYS_PARAM_LO_STOP:
        // The stop is checked against the other stop as it is now, so the order of calls matters.
        // To move the range from [-0.5, 0.5] to [1, 2], set the high stop first: a low stop of 1
        // would be refused while the high one is still 0.5. NaN fails the comparison and is
        // refused too.
        if (value <= m_fHighStop)
            m_fLowStop = value;
        break;
    case PHYS_PARAM_HI_STOP:
        if (value >= m_fLowStop)
            m_fHighStop = value;
        break;
    case PHYS_PARAM_VEL: m_fMotorVel = value; break;
    case PHYS_PARAM_FMAX:
        if (value >= 0.0f)
            m_fMaxForce = value;
        break;
    case PHYS_PARAM_FUDGE_FACTOR:
        if (value >= 0.0f && value <= 1.0f)
            m_fStopMotorFactor = value;
        break;
    case PHYS_PARAM_BOUNCE: m_fBounce = value; break;
    case PHYS_PARAM_STOP_ERP: m_fStopERP = value; break;
    case PHYS_PARAM_STOP_CFM: m_fStopCFM = value; break;
    default: break;
    }
}

int cPhysJointLimit::TestRotLimit(float value)
{
    // Touching a stop counts as reaching it. With equal stops any ordinary value lands on one side
    // or the other, so the axis is never free.
    if (value <= m_fLowStop)
    {
        m_nLimitState = PHYS_LIMIT_LOW;
        m_fLimitError = value - m_fLowStop;
        return 1;
    }
    if (value >= m_fHighStop)
    {
        m_nLimitState = PHYS_LIMIT_HIGH;
        m_fLimitError = value - m_fHighStop;
        return 1;
    }
    // m_fLimitError keeps its old value here, so it means something only while the state is not
    // free.
    m_nLimitState = PHYS_LIMIT_FREE;
    return 0;
}

int cPhysJointLimit::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointLimit::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    for (float v : {m_fMotorVel, m_fMaxForce, m_fLowStop, m_fHighStop, m_fStopMotorFactor, m_fStopERP, m_fStopCFM,
                    m_fBounce, m_fLimitError})
        stream->WriteFloat(v);
    stream->WriteInt32(m_nLimitState);
    stream->WriteInt32(m_nDrawStyle);
    return RecordResult(stream, start, kPhysLimitRecordSize);
    GUARD_END;
}

int cPhysJointLimit::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysJointLimit::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    // Writes the fields directly: going through SetParam, a valid pair of stops could be refused
    // because of the values held before.
    for (float* v : {&m_fMotorVel, &m_fMaxForce, &m_fLowStop, &m_fHighStop, &m_fStopMotorFactor, &m_fStopERP,
                     &m_fStopCFM, &m_fBounce, &m_fLimitError})
        *v = stream->ReadFloat(*v);
    m_nLimitState = stream->ReadInt32(m_nLimitState);
    m_nDrawStyle = stream->ReadInt32(m_nDrawStyle);
    return RecordResult(stream, start, kPhysLimitRecordSize);
    GUARD_END;
}

int SaveLimitRecord(cPhysJointLimit* limit, cByteStream* stream)
{
    cPhysJointLimit defaults;
    return (limit ? limit : &defaults)->Save(stream);
}

int LoadLimitRecord(cPhysJointLimit* limit, cByteStream* stream)
{
    // The throwaway block still consumes its fields, so the stream moves on to whatever follows
    // the record.
    cPhysJointLimit ignored;
    return (limit ? limit : &ignored)->Load(stream);
}

} // namespace PHYSICS
