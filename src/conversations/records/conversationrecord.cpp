/*
 * Creates records, converts their state to and from text, copies the dialogue fields out and back
 * as one unit, and puts turn lists into their normal form. Ids come from positions and uids from
 * start times, so renumbering after an edit leaves uids alone. Generated uids and hashed ids share
 * one base-36 writer, and a change to it would alter the ids that both produce.
 */
#include "conversationrecord.h"

#include <support/identifiers.h>

#include <QSet>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vesko {

namespace {

// Digits are written from the end of the buffer, so they need no reversing. The largest 64-bit
// value takes 13 digits, which fits in 16. For example, 1500 becomes "15o".
QString base36(std::uint64_t value)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (value == 0)
        return QStringLiteral("0");
    char buffer[16];
    int at = sizeof buffer;
    while (value > 0) {
        buffer[--at] = digits[value % 36];
        value /= 36;
    }
    return QString::fromLatin1(buffer + at, int(sizeof buffer) - at);
}

// A start of 1.5 s is 1500 ms and gives "t15o". A negative, infinite or NaN start counts as 0 and
// gives "t0".
QString uidBase(double start)
{
    const double seconds = std::isfinite(start) && start >= 0 ? start : 0.0;
    const double ms = std::round(seconds * 1000.0);
    // Starts beyond any recording would overflow; they share the largest value.
    const std::uint64_t value = ms >= 9.2e18 ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) : std::uint64_t(ms);
    return QStringLiteral("t") + base36(value);
}

} // namespace

ConversationRecord::ConversationRecord(QString owner, QString initialTitle, QDateTime now)
    : id(upperUuid(QUuid::createUuid()))
    , ownerID(std::move(owner))
    , title(std::move(initialTitle))
    , created(now.isValid() ? now : QDateTime::currentDateTimeUtc())
    , updatedAt(created)
{
}

QString ConversationRecord::rawValue(State state)
{
    switch (state) {
    case State::recording:
        return QStringLiteral("recording");
    case State::processing:
        return QStringLiteral("processing");
    case State::ready:
        return QStringLiteral("ready");
    case State::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("ready");
}

std::optional<ConversationRecord::State> ConversationRecord::stateFromRaw(const QString &raw)
{
    // Searches through rawValue(), so each spelling is kept in one place. A new state has to be
    // added to this list as well as to the switch.
    for (State s : {State::recording, State::processing, State::ready, State::failed}) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

ConversationRecord::Dialogue ConversationRecord::dialogue() const
{
    // The values are matched by position, so their order must follow the fields of Dialogue.
    return Dialogue{words, voices, turns, speakerOrder, duration, corrected, speakerHint};
}

void ConversationRecord::setDialogue(const Dialogue &d)
{
    words = d.words;
    voices = d.voices;
    turns = d.turns;
    speakerOrder = d.order;
    duration = d.duration;
    corrected = d.corrected;
    speakerHint = d.hint;
}

QList<ConversationTurn> ConversationTurn::renumbered(QList<ConversationTurn> turns)
{
    bool ordered = true;
    // Checked through at() first, because writing through operator[] would detach a shared list
    // even when no id changes.
    for (qsizetype i = 0; i < turns.size() && ordered; ++i)
        ordered = turns.at(i).id == int(i);
    if (ordered)
        return turns;
    for (qsizetype i = 0; i < turns.size(); ++i)
        turns[i].id = int(i);
    return turns;
}

QList<ConversationTurn> ConversationTurn::withStableUIDs(QList<ConversationTurn> turns)
{
    {
        QSet<QString> taken;
        bool valid = true;
        for (const ConversationTurn &turn : std::as_const(turns)) {
            if (!turn.uid || turn.uid->isEmpty() || taken.contains(*turn.uid)) {
                valid = false;
                break;
            }
            taken.insert(*turn.uid);
        }
        if (valid)
            return turns;
    }
    QSet<QString> taken;
    // Existing uids are all claimed before any is generated; otherwise a new one could take a uid
    // that a later turn already holds.
    for (ConversationTurn &turn : turns) {
        if (!turn.uid || turn.uid->isEmpty() || taken.contains(*turn.uid))
            turn.uid.reset();
        else
            taken.insert(*turn.uid);
    }
    for (ConversationTurn &turn : turns) {
        if (turn.uid)
            continue;
        const QString base = uidBase(turn.start);
        QString candidate = base;
        // Two turns without a uid that both start at 1.5 s become "t15o" and "t15o-2".
        for (int n = 2; taken.contains(candidate); ++n)
            candidate = base + QLatin1Char('-') + QString::number(n);
        taken.insert(candidate);
        turn.uid = candidate;
    }
    return turns;
}

QString conversationStableID(const QString &prefix, const QStringList &parts)
{
    const QByteArray bytes = parts.join(QLatin1Char('|')).toUtf8();
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7F would otherwise widen with its high bits set and
        // change the hash.
        hash ^= std::uint8_t(c);
        hash *= 1099511628211ull;
    }
    return prefix + base36(hash);
}

} // namespace vesko
