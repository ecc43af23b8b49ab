#pragma once
// Hands a remembered correction to the user's dictionary manager. Kept apart because the
// dictionary's headers and the conversation highlight both name a vesko::TextRange.
#include <QObject>
#include <QString>

namespace vesko::editing {

/// addCorrection on `dictionary` when it is a DictionaryManager; false otherwise.
bool rememberInDictionary(QObject *dictionary, const QString &wrong, const QString &right);

} // namespace vesko::editing
