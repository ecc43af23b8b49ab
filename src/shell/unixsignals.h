#pragma once
// @brief SIGTERM, SIGINT and SIGHUP delivered on the Qt event loop.
//
// The handler only writes the signal number into a socket pair; the event loop reads it and
// emits received(), so the quit path runs as ordinary main-thread code. One watcher per process.

#include <QObject>

class QSocketNotifier;

namespace vesko::shell {

class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

    /// Starts delivering `signal` (SIGTERM, SIGINT, SIGHUP).
    bool watch(int signal);

Q_SIGNALS:
    void received(int signal);

private:
    void readSignals();
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace vesko::shell
