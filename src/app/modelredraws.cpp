// Views bound to the model redraw when a manager it holds changes.
#include "appmodel.h"

#include <dictionary/dictionarymanager.h>

namespace vesko::app {

void AppModel::installRedraws()
{
    connect(m_services.auth.get(), &AuthManagerInterface::changed, this, &AppModel::changed);
    m_services.transcripts->setOnStatisticsChange([this] { Q_EMIT transcriptStatisticsChanged(); });
    connect(m_services.dictionary.get(), &DictionaryManager::dictionaryChanged, this, &AppModel::changed);
    connect(m_services.conversations.get(), &ConversationsService::changed, this, [this] {
        updateRecordingActivity();
        Q_EMIT changed();
    });
    connect(m_features.get(), &FeatureState::changed, this, &AppModel::changed);
    if (m_services.updater)
        connect(m_services.updater.get(), &Updater::changed, this, &AppModel::changed);
}

} // namespace vesko::app
