#pragma once
// @brief Small shared values and texts of conversations: counts, where the audio is, the
// device-only notice, marks in the dialogue and dictionary suggestions.
//
// Pure functions and plain values; they never fail. Texts name this computer as "компьютер".
//
//   russianCount(21, "разговор", "разговора", "разговоров")   // "21 разговор"
//   dictionarySuggestion("Позвони завтра утром", "Позвони послезавтра утром")

#include "conversationrecord.h"

#include <support/jsoncoding.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>

namespace vesko {

/// The count, a space, and the form for it (truncating remainders: a negative count is "many").
QString russianCount(qint64 count, const QString &one, const QString &few, const QString &many);

/// Where the record's audio was recorded: "на другом компьютере", "на iPhone", or a neutral text.
QString conversationRecordingDeviceText(const ConversationRecord &record);
/// Why the record has no playable audio here.
QString conversationAudioAvailabilityText(const ConversationRecord &record);
/// The notice before text of a device-only conversation goes to the service.
QString conversationPrivateModeNotice(bool forQuestion, bool modeOnNow);

/// The marks in front of the first turn starting at or after each, and those after the last
/// turn began.
struct ConversationMarks {
    std::map<int, QList<double>> byTurn;
    QList<double> trailing;
    bool operator==(const ConversationMarks &) const = default;
};
ConversationMarks conversationMarksByTurn(const ConversationRecord &record);

/// Words split at white space, punctuation trimmed from both ends (an all-punctuation piece
/// stays as an empty text).
QStringList dictionaryWords(const QString &text);
/// (wrong, right) when an edit changed one or two words into one or two others, not only in
/// letter case.
std::optional<std::pair<QString, QString>> dictionarySuggestion(const QString &before, const QString &after);

} // namespace vesko
