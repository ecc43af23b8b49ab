/*
 * Records when a capture generation began, when frames last came and when the first frames and
 * signal arrived. begin() issues the token that noteFrames() must present. The methods take
 * m_lock, so they may be called from different threads.
 */
#include "capturehealth.h"

#include <algorithm>

namespace vesko {

QUuid CaptureHealth::begin(double now)
{
    std::lock_guard guard(m_lock);
    m_generation = QUuid::createUuid();
    m_active = true;
    // Starting at `now` puts the first meter value at least 50 ms after the beginning.
    m_lastFramesAt = m_lastMeterAt = m_beganAt = now;
    m_firstFramesAt.reset();
    m_firstSignalAt.reset();
    return m_generation;
}

bool CaptureHealth::noteFrames(const QUuid &token, bool hasSignal, double now)
{
    std::lock_guard guard(m_lock);
    // Turns away late audio of an earlier generation or after deactivate().
    if (!m_active || token != m_generation)
        return false;
    if (!m_firstFramesAt)
        m_firstFramesAt = now;
    if (hasSignal && !m_firstSignalAt)
        m_firstSignalAt = now;
    m_lastFramesAt = now;
    // Calls 20, 40 and 60 ms after begin() answer true at the third.
    if (now - m_lastMeterAt >= 0.05) {
        m_lastMeterAt = now;
        return true;
    }
    return false;
}

static std::optional<long> since(const std::optional<double> &at, double began)
{
    if (!at)
        return std::nullopt;
    return static_cast<long>(std::max(0.0, (*at - began) * 1000.0));
}

std::optional<long> CaptureHealth::firstFramesMilliseconds() const
{
    std::lock_guard guard(m_lock);
    return since(m_firstFramesAt, m_beganAt);
}

std::optional<long> CaptureHealth::firstSignalMilliseconds() const
{
    std::lock_guard guard(m_lock);
    return since(m_firstSignalAt, m_beganAt);
}

void CaptureHealth::deactivate()
{
    std::lock_guard guard(m_lock);
    m_active = false;
}

bool CaptureHealth::isActive() const
{
    std::lock_guard guard(m_lock);
    return m_active;
}

double CaptureHealth::lastFramesAt() const
{
    std::lock_guard guard(m_lock);
    return m_lastFramesAt;
}

} // namespace vesko
