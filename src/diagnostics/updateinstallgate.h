#pragma once
// @brief Keeps an update from installing or relaunching while a dictation or a conversation
// records or processes: a held install runs once the application has been idle for 3 s
// without interruption.
//
// Busy -> idle starts a settle timer tagged with a generation; idle -> busy makes it stale.
// Busy -> busy (recording to processing, dictation to conversation) changes nothing.

#include <support/clock.h>

#include <QObject>

#include <functional>

namespace vesko {

class UpdateInstallGate : public QObject {
    Q_OBJECT
public:
    explicit UpdateInstallGate(Clock &clock, QObject *parent = nullptr);

    /// Every change of the application's busy flag (repeats change nothing).
    void update(bool busy);
    /// False: nothing is held and the caller installs now. True: the gate holds `action` (in
    /// place of one held before, which never runs) and runs it after the settle delay.
    bool deferInstall(std::function<void()> action);

    bool isBusy() const { return m_busy; }
    bool isSettling() const { return m_settling; }
    bool holdsAction() const { return bool(m_pending); }
    qint64 generation() const { return m_generation; }

    Duration settleDelay = seconds(3);
    /// Called with true when the gate starts holding an action, with false just before it runs.
    std::function<void(bool)> onWaitingChange;

private:
    void settleElapsed(qint64 generation);

    Clock &m_clock;
    bool m_busy = false;
    bool m_settling = false;
    qint64 m_generation = 0;
    std::function<void()> m_pending;
};

} // namespace vesko
