/*
 * Builds the Russian texts about a conversation's audio and privacy, places marks between turns,
 * and finds the words an edit replaced. The functions share no state and leave their arguments
 * unchanged. The audio text takes its device wording from conversationRecordingDeviceText(), and
 * dictionarySuggestion() compares the lists that dictionaryWords() makes.
 */
#include "conversationdisplay.h"

#include <shared/formatting.h>

#include <QRegularExpression>

#include <algorithm>

namespace vesko {

QString russianCount(qint64 count, const QString &one, const QString &few, const QString &many)
{
    // A count below zero takes the "many" form, as these texts always read it.
    return QString::number(count) + QLatin1Char(' ') + (count < 0 ? many : russianPlural(count, one, few, many));
}

QString conversationRecordingDeviceText(const ConversationRecord &record)
{
    if (record.device == QStringLiteral("macos_app"))
        return QStringLiteral("на другом компьютере");
    if (record.device == QStringLiteral("ios_app"))
        return QStringLiteral("на iPhone");
    return QStringLiteral("на устройстве, где шла запись");
}

QString conversationAudioAvailabilityText(const ConversationRecord &record)
{
    if (ConversationRecord::isUnfinished(record.state))
        return QStringLiteral("Будет доступна после обработки");
    // An absent device skips this branch and gets the last text, the same as a recording from the
    // computer app.
    if (record.device && *record.device != QStringLiteral("macos_app"))
        return QStringLiteral("Хранится только ") + conversationRecordingDeviceText(record);
    return QStringLiteral("Удалена по сроку хранения или осталась на другом ") + QStringLiteral("компьютере");
}

QString conversationPrivateModeNotice(bool forQuestion, bool modeOnNow)
{
    return (modeOnNow ? QStringLiteral("Включён режим") : QStringLiteral("Разговор записан в режиме"))
         + QStringLiteral(" «Только на этом ") + QStringLiteral("компьютере") + QStringLiteral("». Чтобы ")
         + (forQuestion ? QStringLiteral("ответить на вопрос") : QStringLiteral("собрать итоги")) + QStringLiteral(", ")
         + QStringLiteral("текст этого разговора уйдёт на сервер Vesko и к AI-провайдеру. Там он не сохранится, аудио не отправляется.");
}

ConversationMarks conversationMarksByTurn(const ConversationRecord &record)
{
    // Sorting a copy allows one pass in which `k` only moves forward; this relies on the turns
    // being ordered by start. With turns starting at 0 and 10 and marks at 0, 4 and 12, mark 0
    // goes to the first turn, 4 to the second and 12 to `trailing`.
    QList<double> marks = record.marks;
    std::sort(marks.begin(), marks.end());
    ConversationMarks result;
    double previous = -1;
    qsizetype k = 0;
    for (const ConversationTurn &turn : record.turns) {
        for (; k < marks.size() && marks.at(k) <= turn.start; ++k) {
            if (marks.at(k) > previous)
                result.byTurn[turn.id].append(marks.at(k));
        }
        previous = turn.start;
    }
    for (; k < marks.size(); ++k) {
        if (marks.at(k) > previous)
            result.trailing.append(marks.at(k));
    }
    return result;
}

QStringList dictionaryWords(const QString &text)
{
    QStringList words;
    for (const QString &piece : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // Only the ends are trimmed, so "co-op," becomes "co-op". A piece that is all punctuation
        // is kept as an empty text and still counts as a word.
        qsizetype from = 0, to = piece.size();
        while (from < to && piece.at(from).isPunct())
            ++from;
        while (to > from && piece.at(to - 1).isPunct())
            --to;
        words.append(piece.mid(from, to - from));
    }
    return words;
}

std::optional<std::pair<QString, QString>> dictionarySuggestion(const QString &before, const QString &after)
{
    const QStringList a = dictionaryWords(before), b = dictionaryWords(after);
    const qsizetype shorter = std::min(a.size(), b.size());
    const auto same = [](const QString &x, const QString &y) { return x.toLower() == y.toLower(); };
    qsizetype prefix = 0;
    while (prefix < shorter && same(a.at(prefix), b.at(prefix)))
        ++prefix;
    qsizetype suffix = 0;
    // The bound keeps the common end from overlapping the common beginning when words repeat. For
    // "да да" and "да" the prefix takes the single shared word and the suffix stays 0.
    while (suffix < shorter - prefix && same(a.at(a.size() - 1 - suffix), b.at(b.size() - 1 - suffix)))
        ++suffix;
    const QStringList wrong = a.mid(prefix, a.size() - prefix - suffix);
    const QStringList right = b.mid(prefix, b.size() - prefix - suffix);
    // A pure insertion or deletion leaves one side empty and suggests nothing. "Позвони завтра
    // утром" changed to "Позвони послезавтра утром" has prefix 1 and suffix 1, leaving "завтра"
    // and "послезавтра".
    if (wrong.isEmpty() || right.isEmpty() || wrong.size() > 2 || right.size() > 2)
        return std::nullopt;
    const QString w = wrong.join(QLatin1Char(' ')), r = right.join(QLatin1Char(' '));
    if (w.isEmpty() || r.isEmpty() || w.toLower() == r.toLower())
        return std::nullopt;
    return std::make_pair(w, r);
}

} // namespace vesko
