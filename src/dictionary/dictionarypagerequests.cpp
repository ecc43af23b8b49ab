/*
 * Collapses the selection's white space before checking its length, so a line break inside a name
 * counts as one space and a blank selection yields a hint.
 */
#include "dictionarypagerequests.h"

#include "dictionarymanager.h"

namespace vesko {

SelectedWord wordOfSelection(const std::optional<QString> &selection)
{
    if (!selection)
        return {std::nullopt, QStringLiteral("Выдели слово или название.")};
    const QString text = selection->simplified();
    if (text.isEmpty() || text.size() > DictionaryManager::maximumKeyLength)
        return {std::nullopt, QStringLiteral("Выдели слово или название длиной до 64 символов.")};
    return {text, QString()};
}

} // namespace vesko
