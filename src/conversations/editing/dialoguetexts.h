#pragma once
// @brief The small pure figures of the dialogue and its sheets: a turn's length and selection key, the speaker colours, the player bar's scale and the flow layout.
//
//   turnLengthText(turn);                                  // "1 мин 15 с"
//   markTickX(195, length, width);                         // where the bar draws a mark's tick
//
// Texts use the C locale for their numbers ("1.25×", never "1,25×").

#include <conversations/records/conversationrecord.h>
#include <conversations/views/workspacehelpers.h>

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace vesko::editing {

/// The length of a turn in whole seconds (at least 1): "N с", or "M мин SS с" from a minute on.
QString turnLengthText(const ConversationTurn &turn);
/// The key that marks a turn in the speaker-turns sheet: its uid, else "%.3f" of its start.
QString turnKey(const ConversationTurn &turn);
/// The words of a turn's text as the split cuts them.
QStringList turnWords(const QString &text);
/// "Отметка · 03:15".
QString markText(double mark);

// Speaker colours are the conversations workspace's.
using ::vesko::stableNameHash;
/// The index in the six speaker colours of a speaker of a record.
inline int speakerPaletteIndex(const ConversationRecord &record, int speaker) { return speakerColorIndex(record, speaker); }
/// The palette index of a person's dot (its id's hash).
inline int personPaletteIndex(const QString &personID) { return stableNameHash(personID) % conversationPaletteSize; }

/// The player bar's scale: the larger of both durations, at least 0.1 s.
double playerBarLength(double playerDuration, double recordDuration);
/// The centre of a mark's tick on a slider `width` wide.
double markTickX(double mark, double length, double width);
/// "%g×" in the C locale.
QString rateText(double rate);

/// Where the flow layout puts children of the given ideal sizes: left to right, wrapping when
/// a child (not the first of its line) would end past the width (400 when none is given).
struct FlowPlacement {
    QList<QPointF> positions;
    QSizeF size;
};
FlowPlacement flowLayout(const QList<QSizeF> &sizes, double spacing, std::optional<double> width);
/// "Запомнить «right» вместо «wrong»?".
QString correctionQuestion(const QString &wrong, const QString &right);

} // namespace vesko::editing
