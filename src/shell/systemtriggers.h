#pragma once
// @brief Hands on what the system reports: the end of a sleep (logind's PrepareForSleep) and the
// network path, read once at launch and then followed.
//
// Without a path (no backend, tests) the network counts as reachable.

#include <QObject>

#include <functional>

namespace vesko {
class NetworkReachability;
}

namespace vesko::shell {

class SystemTriggers : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        /// The network path, at once and on every change: whether it is reachable.
        std::function<void(bool reachable)> networkPath;
        /// The machine woke from a sleep.
        std::function<void()> woke;
    };

    /// `path` null: the system's path when `watchSystem`, else none. Both handlers are needed.
    SystemTriggers(Handlers handlers, NetworkReachability *path, bool watchSystem, QObject *parent = nullptr);

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    Handlers m_handlers;
};

} // namespace vesko::shell
