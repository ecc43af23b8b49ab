#pragma once
// Records of a given length for the conversation benchmarks: a word every 0.4 s, four speakers
// taking turns of 4.8 s, the turns built as processing builds them.

#include <conversations/records/conversationrecord.h>
#include <conversations/records/conversationturns.h>

#include <QDateTime>
#include <QString>

namespace vesko::bench {

inline const QString kBenchOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");

inline ConversationRecord benchRecord(int n, double seconds)
{
    ConversationRecord r(kBenchOwner, QStringLiteral("Разговор %1").arg(n), QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(-60 * n));
    r.id = QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    r.state = ConversationRecord::State::ready;
    r.duration = seconds;
    r.speakerOrder = {0, 1, 2, 3};
    const int words = int(seconds / 0.4);
    for (int i = 0; i < words; ++i)
        r.words.append({QStringLiteral("слово%1").arg(i % 97), i * 0.4, i * 0.4 + 0.3});
    for (int t = 0; t < words / 12; ++t)
        r.voices.append({t * 4.8, t * 4.8 + 4.8, t % 4});
    r.turns = ConversationTurn::withStableUIDs(makeConversationTurns(r.words, r.voices, true, {}, r.duration));
    return r;
}

} // namespace vesko::bench
