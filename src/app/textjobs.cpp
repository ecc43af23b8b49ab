// The note text jobs with what they read of the session and set on the notes page.
#include "appmodel.h"

namespace vesko::app {

// Builds the note text jobs and gives them callbacks in place of the model: some read the session
// and the notes page, others set the page's processing note, shown version and error text.
void AppModel::installTextJobs()
{
    notes::NoteTextJobs::Steps steps;
    // Each step runs when a job calls it, so it reads the account, token and owner of that moment,
    // not those at installation.
    steps.accountRevision = [this] { return m_services.transcripts->accountRevision(); };
    steps.memoryToken = [this] { return m_services.auth->memoryToken(); };
    steps.baseURL = [this] { return apiBaseURL(); };
    steps.ownerID = [this] { return currentOwnerID(); };
    steps.preferenceKey = [this](const QString &name) { return m_features->preferenceKey(name); };
    steps.processingNoteID = [this] { return m_features->processingNoteID; };
    steps.setProcessingNoteID = [this](std::optional<QString> noteID) { m_features->processingNoteID = std::move(noteID); };
    steps.selectVersion = [this](QString noteID, QString versionID) { showNote(noteID, versionID); };
    steps.setErrorText = [this](std::optional<QString> text) { m_features->setErrorText(std::move(text)); };
    // The steps are moved away here, so all of them must be set before this.
    m_textJobs = std::make_unique<notes::NoteTextJobs>(m_services.textJobs.get(), m_services.stylizer.get(), m_services.onDeviceTranslation,
                                                       m_defaults, *m_services.clock, std::move(steps));
    connect(m_textJobs.get(), &notes::NoteTextJobs::changed, this, &AppModel::changed);
}

} // namespace vesko::app
