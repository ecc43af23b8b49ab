#include "dictionarybridge.h"

#include <dictionary/dictionarymanager.h>

namespace vesko::editing {

bool rememberInDictionary(QObject *dictionary, const QString &wrong, const QString &right)
{
    auto *manager = qobject_cast<DictionaryManager *>(dictionary);
    // The manager reports its own refusals (limits, storage) as its error text.
    return manager && manager->addCorrection(wrong, right);
}

} // namespace vesko::editing
