#pragma once
// Timestamps of the running capture generation, guarded by their own lock (the innermost
// lock of capture: taken inside a lease lock, nothing taken while held).

#include "clockfwd.h"

#include <QUuid>

#include <mutex>
#include <optional>

namespace vesko {

class CaptureHealth {
public:
    /// Starts a generation at `now` (uptime seconds) and answers its health token.
    QUuid begin(double now);
    /// Audio arrived for `token`; answers whether a meter value is due (at most every 50 ms).
    bool noteFrames(const QUuid &token, bool hasSignal, double now);
    std::optional<long> firstFramesMilliseconds() const;
    std::optional<long> firstSignalMilliseconds() const;
    void deactivate();
    bool isActive() const;
    double lastFramesAt() const;

private:
    mutable std::mutex m_lock;
    QUuid m_generation = QUuid::createUuid();
    bool m_active = false;
    double m_lastFramesAt = 0;
    double m_lastMeterAt = 0;
    double m_beganAt = 0;
    std::optional<double> m_firstFramesAt;
    std::optional<double> m_firstSignalAt;
};

} // namespace vesko
