#pragma once
// @brief Whether the machine has a network, as the path monitor of the system reports it.
//
// The Linux layer is QNetworkInformation; without a backend the network counts as reachable.
// Tests use FakeReachability to switch the network off and on.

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

/// A reachability that tests set by hand.
class FakeReachability : public NetworkReachability {
    Q_OBJECT
public:
    using NetworkReachability::NetworkReachability;
    Availability availability() const override { return m_value; }
    void set(Availability value)
    {
        if (value == m_value)
            return;
        m_value = value;
        Q_EMIT availabilityChanged(value);
    }

private:
    Availability m_value = Availability::available;
};

} // namespace vesko
