#pragma once
// @brief Whether the machine has a network, as the path monitor of the system reports it.
//
// The Linux layer is QNetworkInformation; without a backend the network counts as reachable.

#include <QObject>

namespace vesko {

class NetworkReachability : public QObject {
    Q_OBJECT
public:
    enum class Availability { unknown, available, unavailable };
    using QObject::QObject;
    virtual Availability availability() const = 0;

    /// The process-wide monitor over QNetworkInformation.
    static NetworkReachability &system();

Q_SIGNALS:
    void availabilityChanged(NetworkReachability::Availability availability);
};

} // namespace vesko
