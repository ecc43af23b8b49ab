#pragma once
// @brief What the conversation sync engine remembers of one owner, and its small shared helpers.
//
// The state is stored as "sync.json" in the owner's folder of the library:
//
//   {"token": "…", "dirty": ["…"], "deleted": ["…"], "directoryDirty": false,
//    "held": ["…"], "unreadable": {"<lower-case id>": "<build>"}, "waiting": ["…"]}
//
// "dirty", "deleted" and "directoryDirty" are required; the others are written only when
// present. Unknown keys are ignored and array order means nothing. Ids are kept as the local
// record stores them, except the keys of "unreadable", which are lower case. Readers treat an
// absent set and an empty one alike.
//
//   const auto state = ConversationSyncState::decode(json);   // json::DecodeError when broken

#include <support/jsoncoding.h>

#include <QDateTime>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace vesko {

struct ConversationSyncState {
    std::optional<QString> token;
    QSet<QString> dirty;
    QSet<QString> deleted;
    bool directoryDirty = false;
    std::optional<QSet<QString>> held;
    std::optional<std::map<QString, QString>> unreadable;
    std::optional<QSet<QString>> waiting;

    bool operator==(const ConversationSyncState &) const = default;

    json::Json encode() const;
    /// Throws json::DecodeError for a missing required key or a value of the wrong type.
    static ConversationSyncState decode(const json::Json &value);

    bool isHeld(const QString &id) const { return held && held->contains(id); }
    bool isWaiting(const QString &id) const { return waiting && waiting->contains(id); }
    /// Removes `id` from `waiting`; an emptied set becomes absent.
    void forgetWaiting(const QString &id);
};

/// A service date: internet date-time with fractional seconds, else without; none otherwise.
std::optional<QDateTime> parseConversationSyncDate(const std::optional<QString> &text);
/// A date for the service: UTC with milliseconds and "Z" (2025-03-01T10:00:00.250Z).
QString formatConversationSyncDate(const QDateTime &date);
/// The application's build: its version, "0" when it has none. Read once.
const QString &conversationSyncBuild();

} // namespace vesko
