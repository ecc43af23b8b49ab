#pragma once
// @brief A reachability that tests switch off and on by hand.

#include <service/networkreachability.h>

namespace vesko {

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
