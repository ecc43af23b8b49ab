#pragma once
// Joining the texts of consecutive recognised pieces.
//
// Every piece is recognised on its own, so each starts with a capital: the join lower-cases
// the first word of a piece that follows a text without sentence-final punctuation, unless
// the word looks like a name of its own kind (acronym, mixed case, digits, "@", "I").

#include <QString>
#include <QStringList>

namespace vesko::localrecognition::RecognizerSegments {

/// Trimmed non-empty pieces joined with single spaces.
QString join(const QStringList &pieces);
/// The text with its first word lower-cased where the rules allow.
QString lowercasingFirstWord(const QString &text);

} // namespace vesko::localrecognition::RecognizerSegments
