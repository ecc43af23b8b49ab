#pragma once
// @brief Stand-ins for the companion objects that the feature state owns.
//
// Their behaviour belongs to other areas (text processing, tips, the overlay, the
// recording pipeline); the feature state only creates them, resets them on an
// owner change and reads a few flags. Each keeps the little state those calls touch, so an
// owner switch can be checked, and is replaced by the real class when its area lands.

#include "clock.h"

#include <app/tips/macdictationtips.h>
#include <engagement/referralsstore.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace vesko::app {

/// The invitation programme's records and store (engagement area).
using engagement::ReferralSnapshot;
using engagement::ReferralsStore;

/// The single dictation session (recording pipeline area).
class MacDictationSession {
public:
    struct Ticket {
        QUuid id;
        QUuid accountRevision;
        bool operator==(const Ticket &) const = default;
    };
    enum class Phase { Starting, Recording, Processing, Delivering };
    std::optional<Ticket> current;
    std::optional<Phase> phase;
    bool isCurrent(const Ticket &ticket) const { return current && *current == ticket; }
};

} // namespace vesko::app
