#pragma once
// @brief The per-account directory of people and folders, and its merge.
//
// A record links speakers to people by identifier (`speakerPeople`) and names its folder by
// identifier (`folderID`). The directory keeps both lists in stored order and sorts nothing;
// `removed` remembers deleted people and folders (one map for both kinds) with the time of
// their deletion, so that a merge never brings them back unless they changed afterwards.
// Identifiers compare as exact texts. New people and folders get random lower-case UUIDs.
//
// merged() is the merge of the local directory with an incoming one: entries by identifier,
// the later `updated` winning (absent = the distant past, a tie keeps the incoming one), the
// removal map as the union with the later date, and at most one person marked `isMe`.
//
//   auto [directory, replaced] = local.merged(incoming);

#include <QDateTime>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace vesko {

struct ConversationPerson {
    QString id;
    QString name;
    bool isMe = false;
    std::optional<QString> contactID;
    std::optional<QDateTime> updated;
    bool operator==(const ConversationPerson &) const = default;
};

struct ConversationFolder {
    QString id;
    QString name;
    std::optional<QString> note;
    std::optional<QString> symbol;
    std::optional<int> color;
    std::optional<QDateTime> updated;
    bool operator==(const ConversationFolder &) const = default;
};

size_t qHash(const ConversationPerson &person, size_t seed = 0);
size_t qHash(const ConversationFolder &folder, size_t seed = 0);

struct ConversationDirectory {
    QList<ConversationPerson> people;
    QList<ConversationFolder> folders;
    /// Identifiers of deleted people and folders with the time of their deletion.
    std::map<QString, QDateTime> removed;

    /// The first person marked as the user.
    std::optional<ConversationPerson> mePerson() const;
    std::optional<ConversationPerson> person(const std::optional<QString> &id) const;
    std::optional<ConversationFolder> folder(const std::optional<QString> &id) const;

    /// This (local) directory merged with `incoming`: the directory and the map from each
    /// person removed as a duplicate of the user to the person kept in its place.
    std::pair<ConversationDirectory, std::map<QString, QString>> merged(const ConversationDirectory &incoming) const;
    /// Entries by identifier in order of first appearance (pass the incoming list first);
    /// removed entries changed at or before their removal are left out.
    static QList<ConversationPerson> mergedPeople(const QList<ConversationPerson> &people,
                                                  const std::map<QString, QDateTime> &removed);
    static QList<ConversationFolder> mergedFolders(const QList<ConversationFolder> &folders,
                                                   const std::map<QString, QDateTime> &removed);

    bool operator==(const ConversationDirectory &) const = default;
};

} // namespace vesko
