/*
 * Forwards snapshot requests unchanged to a dictionary manager held by reference, which must
 * outlive the adapter.
 */
#include "pipelinedictionary.h"

#include <dictionary/dictionarymanager.h>

namespace vesko::app::live {

UserDictionary DictionaryAdapter::snapshot(const QString &accountID, bool deviceOnly) const
{
    return m_manager.snapshot(accountID, deviceOnly);
}

} // namespace vesko::app::live
