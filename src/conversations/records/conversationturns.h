#pragma once
// @brief Dialogue turns from recognised words and diarized voice spans.
//
// Pure functions over value lists; they keep no state. A word takes the speaker who covers at
// least 35 % of it (and a second one at 30 %), and opens a new turn on a change of speakers,
// a pause of 1.2 s, a turn length of 24 s or a break time; speech spans of at least 2 s
// without words become placeholder turns ("Речь обнаружена, текст не распознан", no words,
// one speaker). Turns are sorted by start, then end (stable), and renumbered. Regrouping is
// ConversationRecord::coalescedTurns.
//
//   auto turns = makeConversationTurns(words, voices, true, {}, duration);
//   turns = assignUnlabeledTurns(turns, 2);

#include "conversationrecord.h"

#include <QList>
#include <QString>

#include <map>

namespace vesko {

/// The text of a placeholder turn.
QString conversationPlaceholderText();

/// Turns from words (in start order) and voice spans; times are clamped to `duration`.
QList<ConversationTurn> makeConversationTurns(const QList<ConversationWord> &words, const QList<ConversationVoice> &voices,
                                              bool regroup, const QList<double> &breakTimes, double duration);
/// `text` + `piece` (trimmed), with a space unless punctuation joins them.
QString joinTurnText(const QString &text, const QString &piece);
/// Speakerless turns with words take the speaker of the nearest single-speaker turn within
/// `largestGap` seconds; the result is regrouped.
QList<ConversationTurn> assignUnlabeledTurns(QList<ConversationTurn> turns, double largestGap);

} // namespace vesko
