// The call detector's hooks while a conversation records, and the other speaker of a
// two-person call named after the one person the call's window titles name.
#include "conversationsmodel.h"

#include <support/graphemes.h>

#include <algorithm>

namespace vesko {

namespace {

constexpr int kShortestFirstName = 3;

/// The first piece between spaces, the whole text when it has none; absent for a text of spaces.
std::optional<QString> firstWord(const QString &text, bool wholeWhenNone)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty())
        return words.first();
    return wholeWhenNone ? std::optional<QString>(text) : std::nullopt;
}

/// The new entries of `given` (not yet in `known`), in ascending order.
QStringList unknownSorted(const QStringList &given, const QStringList &known)
{
    QStringList fresh;
    for (const QString &text : given) {
        if (!known.contains(text) && !fresh.contains(text))
            fresh.append(text);
    }
    std::sort(fresh.begin(), fresh.end());
    return fresh;
}

/// The newest `limit` entries.
void keepNewest(QStringList &list, int limit)
{
    if (list.size() > limit)
        list.remove(0, list.size() - limit);
}

} // namespace

void ConversationsModel::updateCallSource(const ConversationSource &source)
{
    if (!m_isRecording || !m_runID)
        return;
    auto running = record(*m_runID);
    if (!running || running->source == source)
        return;
    running->source = source;
    save(std::move(*running));
}

void ConversationsModel::addCallTexts(const QStringList &titles, const QStringList &texts)
{
    if (!m_isRecording || !m_runID)
        return;
    auto running = record(*m_runID);
    if (!running)
        return;
    const QStringList newTitles = unknownSorted(titles, running->callTitles);
    const QStringList newTexts = unknownSorted(texts, running->callTexts);
    if (newTitles.isEmpty() && newTexts.isEmpty())
        return;
    // Window titles are few and only grow; the texts of a long call keep their newest entries.
    running->callTitles.append(newTitles);
    running->callTexts.append(newTexts);
    keepNewest(running->callTexts, callTextLimit);
    save(std::move(*running));
}

QList<ConversationPerson> ConversationsModel::peopleMatching(const ConversationRecord &record, bool titlesOnly) const
{
    QStringList texts;
    for (const QString &title : record.callTitles)
        texts.append(title.toLower());
    if (!titlesOnly) {
        for (const QString &text : record.callTexts)
            texts.append(text.toLower());
    }
    QList<ConversationPerson> found;
    if (texts.isEmpty())
        return found;
    for (const ConversationPerson &person : m_directory.people) {
        if (person.isMe)
            continue;
        const QString name = person.name.toLower();
        const QString first = *firstWord(name, true);
        const bool firstCounts = graphemeCount(first) >= kShortestFirstName;
        const bool named = std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) {
            if (text == name)
                return true;
            const std::optional<QString> textFirst = firstWord(text, false);
            return firstCounts && textFirst && *textFirst == first;
        });
        if (named)
            found.append(person);
    }
    return found;
}

void ConversationsModel::nameSpeakerFromCall(ConversationRecord &record, int me) const
{
    QList<int> candidates;
    for (const int speaker : record.speakerOrder) {
        if (speaker != me && !record.speakerPeople.count(speaker))
            candidates.append(speaker);
    }
    if (candidates.size() != 1 || record.speakerOrder.size() != 2)
        return;
    const QList<ConversationPerson> people = peopleMatching(record, true);
    if (people.size() != 1)
        return;
    const ConversationPerson &person = people.first();
    for (const auto &[speaker, linked] : record.speakerPeople) {
        if (linked == person.id)
            return;
    }
    record.speakerPeople[candidates.first()] = person.id;
    record.speakerNames[candidates.first()] = person.name;
}

} // namespace vesko
