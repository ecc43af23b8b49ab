#pragma once
// @brief The invitation programme of one account as the service reports it: the snapshot with
// its friends, their two JSON forms, the validity rule of a fresh reply and the share text.
//
// The service sends snake_case keys ("invite_limit"); the local cache keeps the field names
// ("inviteLimit"). Both decode every field but `installUrl` as required: a missing key, a null
// or another JSON type fails the whole snapshot (json::DecodeError); unknown keys are ignored.
//
//   const auto snapshot = ReferralSnapshot::fromJson(reply, "$");   // wire form
//   if (!snapshot.isValid()) ...                                     // 10 invitations, 1000 words

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vesko::engagement {

/// A friend who signed up with the code. `status` "confirmation", "rejected" and
/// "unavailable" are read by the pane; any other value means the friend is in progress.
struct ReferralFriend {
    QString id;
    QString name;
    /// ISO 8601 text, parsed only where it is shown.
    QString acceptedAt;
    qint64 words = 0;
    QString status;
    bool operator==(const ReferralFriend &) const = default;
};

struct ReferralSnapshot {
    bool enabled = false;
    QString code;
    qint64 inviteLimit = 0;
    qint64 usedInvites = 0;
    bool canInvite = false;
    qint64 thresholdWords = 0;
    std::optional<QString> installUrl;
    std::vector<ReferralFriend> friends;
    bool operator==(const ReferralSnapshot &) const = default;

    /// The wire form, through the service key strategy (the service client calls this).
    static ReferralSnapshot fromJson(const nlohmann::json &object, const std::string &path);
    /// The cache form: the field names as keys, no conversion.
    static ReferralSnapshot fromCacheJson(const nlohmann::json &object);
    /// The cache form, every field in order, `installUrl` only when present.
    nlohmann::json toCacheJson() const;

    /// 10 invitations, a 1000-word threshold, 0 to 10 used and at most 10 friends.
    bool isValid() const;
    /// The service client's name for the check it makes on every fresh reply.
    bool isConsistent() const { return isValid(); }
};

/// The address of the product site's download page for the computer ("/mac", https).
QString referralDesktopPageURL();

/// The text the invite action shares: the sentence, the code, the phone link and the desktop
/// page, six lines without a final line feed. Code and link go in unchanged; the lines name
/// "компьютер" where the phone's companion is this desktop application.
QString referralShareText(const QString &code, const QString &installUrl);

} // namespace vesko::engagement
