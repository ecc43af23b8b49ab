#pragma once
// @brief Hands the model what the system reports: the end of a sleep (logind's PrepareForSleep)
// and the network path, read once at launch and then followed.
//
// Without a path (no backend, tests) the network counts as reachable.

#include <QObject>

namespace vesko {
class NetworkReachability;
}

namespace vesko::app {

class AppModel;

class SystemTriggers : public QObject {
    Q_OBJECT
public:
    /// `path` null: the system's path when `watchSystem`, else none. Owned by the model.
    SystemTriggers(AppModel &model, NetworkReachability *path, bool watchSystem);

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    AppModel &m_model;
};

} // namespace vesko::app
