// Recognising a saved private note again on this computer, the automatic local engine, and
// the on-device translation as the pipeline and the text jobs reach it.
#include "appmodel.h"

#include <notes/pipelinenotereprocessor.h>
#include <recognition/localrecognitionengine.h>

#include <QPointer>

namespace vesko::app {

QCoro::Task<> AppModel::reprocessPrivateNote(SharedTranscriptSnapshot note)
{
    // One note at a time: a set processingNoteID turns a second request away, as do a recording
    // and a transcription. These guards end quietly, with no error shown.
    if (isRecording() || isTranscribing() || m_features->processingNoteID)
        co_return;
    DictationHistoryService &history = *m_services.transcripts;
    const auto revision = history.currentAccountRevision();
    if (!revision || !history.hasLocalStore())
        co_return;
    const auto user = m_services.auth->currentUser();
    if (!user || !m_services.noteReprocessor)
        co_return;

    QPointer<AppModel> weak(this);
    const QUuid started = *revision;
    notes::NoteReprocessingSteps steps;
    steps.isCurrent = [weak, started] { return weak && weak->m_services.transcripts->isCurrentAccountRevision(started); };
    steps.setProcessingNote = [weak](std::optional<QString> id) {
        weak->m_features->processingNoteID = std::move(id);
        Q_EMIT weak->changed();
    };
    steps.showFailure = [weak](std::exception_ptr failure) { weak->m_features->setErrorText(notes::PipelineNoteReprocessor::errorText(failure)); };
    // The id is copied here because the note itself is moved away in the final call.
    steps.clearSelectedVersion = [weak, noteID = note.id] {
        if (weak)
            weak->showNote(noteID, std::nullopt);
    };
    // The captured pointer lives in the closure, not in the coroutine frame, so the stored
    // function must outlive the task it returns. The model is checked again between the two loads
    // because it can go away while the first is awaited.
    steps.reloadHistory = [weak]() -> QCoro::Task<> {
        co_await weak->m_historyRefresh->loadHistoryFromLocalStore();
        if (weak)
            co_await weak->m_services.transcripts->refreshTranscriptHistory();
    };
    co_await notes::reprocessNote(*m_services.noteReprocessor, std::move(note), user->id, std::move(steps));
}

std::optional<RecognitionEngineChoice> AppModel::automaticLocalEngine(const QString &language)
{
    const auto engine = vesko::localengine::engineForLanguage(language);
    // The two engine enums meet through the raw value. The result is empty for a language without
    // an engine, and also when engineFromRaw returns nothing.
    return engine ? engineFromRaw(vesko::localengine::rawValue(*engine)) : std::nullopt;
}

QCoro::Task<QString> AppModel::awaitSystemTranslation(QString text, QString source, QString target)
{
    TextTranslator *translator = m_services.translator.get();
    // The error is kept in the task and reaches the caller when it awaits the result.
    if (!translator)
        throw LocalTranslationError(QStringLiteral("apple_translation_unavailable"));
    const QString translated = co_await translator->translate(text, source, target);
    co_return translated;
}

} // namespace vesko::app
