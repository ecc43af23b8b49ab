#pragma once
// The capture serial queue: one thread on which all capture work runs, with timers on an
// injected clock. A queue made without its own thread runs its work on the thread that
// created it (the test thread, driven by the virtual clock and the event loop).

#include "clockfwd.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>

namespace vesko {

class CaptureQueue {
public:
    CaptureQueue(Clock &clock, const QString &label, bool ownThread = true);
    ~CaptureQueue();
    CaptureQueue(const CaptureQueue &) = delete;
    CaptureQueue &operator=(const CaptureQueue &) = delete;

    /// Runs `work` asynchronously on the queue, in submission order.
    void post(std::function<void()> work);
    /// Runs `work` on the queue after `delay` of uptime.
    ClockTimerId schedule(Duration delay, std::function<void()> work);
    void cancel(ClockTimerId id);
    /// Blocks until every item posted so far has run (own thread), or processes pending
    /// events (test thread).
    void drain();
    bool isCurrent() const;
    Clock &clock() const { return m_clock; }
    const QString &label() const { return m_label; }
    QObject *context() const { return m_context; }

private:
    Clock &m_clock;
    QString m_label;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
};

} // namespace vesko
