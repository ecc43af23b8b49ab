#pragma once
// Hands a remembered correction to the user's dictionary manager, which the views hold untyped.
#include <QObject>
#include <QString>

namespace vesko::editing {

/// addCorrection on `dictionary` when it is a DictionaryManager; false otherwise.
bool rememberInDictionary(QObject *dictionary, const QString &wrong, const QString &right);

} // namespace vesko::editing
