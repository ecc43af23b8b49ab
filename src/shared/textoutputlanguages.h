#pragma once
// @brief The identifiers of the built-in output-language table.

#include <QStringList>

namespace vesko {

/// The identifiers of the built-in output-language table, in table order (shared area).
const QStringList &textOutputLanguageIDs();

} // namespace vesko
