// The dictionary learning with what it reads of the model, and opening the dictionary at a word.
#include "appmodel.h"

namespace vesko::app {

// Hands the correction learning closures that read the model's state at each call, and opens the
// dictionary at a given word. The closures capture the model unguarded, so the learning object
// must not outlive it.
void AppModel::installCorrectionLearning()
{
    CorrectionLearning::Steps steps;
    steps.isEnabled = [this] { return autoLearnCorrections(); };
    steps.ownerID = [this] { return currentOwnerID(); };
    // Busy is wider than dictating below: preparing the microphone or recording a conversation
    // also counts.
    steps.isBusy = [this] { return isRecording() || isTranscribing() || isPreparingMicrophone() || m_services.conversations->isRecording(); };
    steps.isDictating = [this] { return isRecording() || isTranscribing(); };
    steps.notices = [this] { return m_services.notices.get(); };
    steps.openEntry = [this](const QString &word) { openDictionaryEntry(word); };
    m_learning = std::make_unique<CorrectionLearning>(*m_services.dictionary, m_defaults, *m_services.clock, std::move(steps));
    connect(m_learning.get(), &CorrectionLearning::learningTurnedOn, this, &AppModel::changed);
}

void AppModel::openDictionaryEntry(const QString &word)
{
    if (word.isEmpty())
        return;
    // The search text is emptied before the word is requested, so an earlier search is not left
    // standing.
    m_features->setDictionaryQuery(QString());
    m_features->dictionaryPage.requestWord(word);
    setSelectedTab(SidebarTab::Dictionary);
    setTrayAction(TrayAction::OpenMain);
    if (m_services.notices)
        m_services.notices->hide();
}

} // namespace vesko::app
