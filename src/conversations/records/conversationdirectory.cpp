/*
 * Merges two copies of a directory and looks up people and folders by identifier. merged() unites
 * the removal maps first and then runs each concatenated list through mergedEntries(), so a
 * deletion known to either side applies to the entries of both. Afterwards it reduces the people
 * marked as the user to one and reports whom it replaced. Neither input changes, and the lookups
 * return copies of the first match.
 */
#include "conversationdirectory.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace vesko {

namespace {

template<typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    // The flag goes into the hash as well, which keeps an absent value apart from a present empty
    // text or zero.
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

size_t hashDate(const std::optional<QDateTime> &date, size_t seed)
{
    // QDateTime compares by instant, so hashing the milliseconds gives equal dates in different
    // time zones equal hashes.
    return date ? qHashMulti(seed, true, date->toMSecsSinceEpoch()) : qHashMulti(seed, false);
}

/// An absent date counts as the distant past.
qint64 orDistantPast(const std::optional<QDateTime> &date)
{
    return date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

template<typename Entry>
QList<Entry> mergedEntries(const QList<Entry> &entries, const std::map<QString, QDateTime> &removed)
{
    std::map<QString, Entry> byID;
    QStringList order;
    for (const Entry &entry : entries) {
        auto found = byID.find(entry.id);
        if (found == byID.end()) {
            byID.emplace(entry.id, entry);
            order.append(entry.id);
        } else if (orDistantPast(entry.updated) > orDistantPast(found->second.updated)) {
            // Only the value is replaced; the place in `order` stays that of the first appearance.
            // The strict comparison lets the earlier entry win a tie.
            found->second = entry;
        }
    }
    QList<Entry> result;
    for (const QString &id : std::as_const(order)) {
        const Entry &entry = byID.at(id);
        const auto gone = removed.find(id);
        // With a removal at 1000 ms, an entry updated at 1000 is dropped and one updated at 1001
        // stays. An entry without a date cannot outlast a removal.
        if (gone != removed.end() && !(gone->second.toMSecsSinceEpoch() < orDistantPast(entry.updated)))
            continue;
        result.append(entry);
    }
    return result;
}

template<typename Entry>
std::optional<Entry> firstWithID(const QList<Entry> &entries, const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    for (const Entry &entry : entries) {
        if (entry.id == *id)
            return entry;
    }
    return std::nullopt;
}

} // namespace

size_t qHash(const ConversationPerson &p, size_t seed)
{
    seed = qHashMulti(seed, p.id, p.name, p.isMe);
    seed = hashOptional(p.contactID, seed);
    return hashDate(p.updated, seed);
}

size_t qHash(const ConversationFolder &f, size_t seed)
{
    seed = qHashMulti(seed, f.id, f.name);
    seed = hashOptional(f.note, seed);
    seed = hashOptional(f.symbol, seed);
    seed = hashOptional(f.color, seed);
    return hashDate(f.updated, seed);
}

std::optional<ConversationPerson> ConversationDirectory::mePerson() const
{
    for (const ConversationPerson &p : people) {
        if (p.isMe)
            return p;
    }
    return std::nullopt;
}

std::optional<ConversationPerson> ConversationDirectory::person(const std::optional<QString> &id) const
{
    return firstWithID(people, id);
}

std::optional<ConversationFolder> ConversationDirectory::folder(const std::optional<QString> &id) const
{
    return firstWithID(folders, id);
}

QList<ConversationPerson> ConversationDirectory::mergedPeople(const QList<ConversationPerson> &list,
                                                              const std::map<QString, QDateTime> &removedEntries)
{
    return mergedEntries(list, removedEntries);
}

QList<ConversationFolder> ConversationDirectory::mergedFolders(const QList<ConversationFolder> &list,
                                                               const std::map<QString, QDateTime> &removedEntries)
{
    return mergedEntries(list, removedEntries);
}

std::pair<ConversationDirectory, std::map<QString, QString>> ConversationDirectory::merged(const ConversationDirectory &incoming) const
{
    ConversationDirectory result;
    result.removed = removed;
    for (const auto &[id, date] : incoming.removed) {
        auto found = result.removed.find(id);
        if (found == result.removed.end())
            result.removed.emplace(id, date);
        else if (date > found->second)
            found->second = date;
    }
    // The incoming list goes first because mergedEntries() keeps the first of two equally dated
    // entries and takes the order from it.
    result.people = mergedPeople(incoming.people + people, result.removed);

    std::map<QString, QString> replaced;
    QList<ConversationPerson> mine;
    for (const ConversationPerson &p : std::as_const(result.people)) {
        if (p.isMe)
            mine.append(p);
    }
    if (mine.size() >= 2) {
        // The person with the oldest `updated` is kept, an absent date counting as oldest, and
        // equal dates fall back to the smaller identifier. The choice therefore doesn't depend on
        // list order. With p1 updated at 500 and p2 at 300, p2 stays and `replaced` holds p1 → p2.
        const auto kept = std::min_element(mine.begin(), mine.end(), [](const ConversationPerson &a, const ConversationPerson &b) {
            const qint64 da = orDistantPast(a.updated);
            const qint64 db = orDistantPast(b.updated);
            return da != db ? da < db : a.id < b.id;
        });
        const QString keptID = kept->id;
        for (const ConversationPerson &p : std::as_const(mine)) {
            if (p.id != keptID)
                replaced.emplace(p.id, keptID);
        }
        // The duplicates leave the list but are not entered in `removed`; links to them in records
        // have to be rewritten from the returned map.
        result.people.removeIf([&replaced](const ConversationPerson &p) { return replaced.count(p.id) > 0; });
    }
    result.folders = mergedFolders(incoming.folders + folders, result.removed);
    return {result, replaced};
}

} // namespace vesko
