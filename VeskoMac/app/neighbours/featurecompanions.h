#pragma once
// @brief Stand-ins for the companion objects that the feature state owns.
//
// Their behaviour belongs to other areas (text processing, tips, engagement, the overlay, the
// recording pipeline); the feature state only creates them, resets them on an
// owner change and reads a few flags. Each keeps the little state those calls touch, so an
// owner switch can be checked, and is replaced by the real class when its area lands.

#include "clock.h"

#include <app/tips/macdictationtips.h>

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

/// The referral state shown to the user, kept as the service sent it (engagement area).
struct ReferralSnapshot {
    nlohmann::json body;
    static ReferralSnapshot fromJson(const nlohmann::json &object, const std::string &) { return {object}; }
    bool isConsistent() const { return body.is_object(); }
};

/// Referral snapshots (engagement area): one request at a time, an unforced reload within
/// 60 s of the last refresh skipped, the snapshot or the error of the fetch published.
class ReferralsStore {
public:
    using Fetch = std::function<QCoro::Task<ReferralSnapshot>()>;
    void setOwner(std::optional<QString> owner, const QString &context)
    {
        ++setOwnerCount;
        if (owner == ownerID && context == this->context)
            return;
        ownerID = std::move(owner);
        this->context = context;
        ++requestID;
        snapshot.reset();
        error = nullptr;
        refreshing = false;
        lastRefreshAt.reset();
    }
    QCoro::Task<> reload(std::optional<QString> owner, QString context, bool force, Fetch fetch)
    {
        setOwner(std::move(owner), context);
        ++reloadCount;
        if (this->context.isEmpty() || refreshing)
            co_return;
        const QDateTime now = clock->wallNow();
        if (!force && lastRefreshAt && lastRefreshAt->msecsTo(now) < 60000)
            co_return;
        const int request = ++requestID;
        refreshing = true;
        ++fetchCount;
        try {
            ReferralSnapshot fetched = co_await fetch();
            if (request == requestID) {
                snapshot = std::move(fetched);
                error = nullptr;
                lastRefreshAt = now;
            }
        } catch (...) {
            if (request == requestID)
                error = std::current_exception();
        }
        if (request == requestID)
            refreshing = false;
    }
    Clock *clock = &Clock::system();
    std::optional<QString> ownerID;
    QString context;
    std::optional<ReferralSnapshot> snapshot;
    std::exception_ptr error;
    bool refreshing = false;
    std::optional<QDateTime> lastRefreshAt;
    int requestID = 0;
    int setOwnerCount = 0;
    int reloadCount = 0;
    int fetchCount = 0;
};

/// Voice editing of a selection (text processing area).
class MacVoiceEditing {
public:
    void dismiss() { ++dismissCount; }
    int dismissCount = 0;
};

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
