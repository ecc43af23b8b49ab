// Recognising a saved private note again on this computer, the automatic local engine, and
// the on-device translation as the pipeline and the text jobs reach it.

#include "pipelinenotereprocessor.h"

#include "appmodel.h"

#include <dictation/pipeline/deviceonlyreprocessor.h>
#include <dictation/pipeline/pipelineadapters.h>
#include <dictation/pipeline/recognitionroute.h>
#include <recognition/localrecognitionengine.h>
#include <transcripts/history/transcriptmanager.h>

#include <QPointer>

namespace vesko::app {

namespace {

/// The words for a failed recognition of a saved note: the recogniser's and the route's own
/// texts, else the note page's.
QString reprocessingErrorText(const std::exception_ptr &failure)
{
    // Rethrowing is how the type behind an exception_ptr is found, so the pointer must not be
    // null. Types not named here pass through the last handler to noteErrorDescription.
    try {
        std::rethrow_exception(failure);
    } catch (const LocalRecognitionError &e) {
        return e.message();
    } catch (const TranscriberError &e) {
        return e.message();
    } catch (const OfflineRecognitionError &e) {
        return e.errorDescription();
    } catch (...) {
    }
    return notes::noteErrorDescription(failure);
}

} // namespace

QCoro::Task<> PipelineNoteReprocessor::reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent)
{
    const std::shared_ptr<vesko::TranscriptDatabase> db = m_history.sharedTranscriptDB();
    // With no store open the run ends as cancelled, before the reprocessor is called.
    if (!db)
        throw CancelledError();
    // The adapter is a local of this coroutine, so the pointer handed to the reprocessor stays
    // valid until the awaited run ends.
    vesko::TranscriptDatabaseAdapter database(*db);
    co_await m_reprocessor.reprocess(std::move(note), ownerID, &database, std::move(isCurrent));
}

QCoro::Task<> AppModel::reprocessPrivateNote(SharedTranscriptSnapshot note)
{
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
    // This saved revision stands for the account that asked. isCurrent compares it with the
    // history's present one, so a change of account during the run makes it false, as does the end
    // of the model.
    const QUuid started = *revision;
    notes::NoteReprocessingSteps steps;
    steps.isCurrent = [weak, started] { return weak && weak->m_services.transcripts->isCurrentAccountRevision(started); };
    steps.setProcessingNote = [weak](std::optional<QString> id) {
        weak->m_features->processingNoteID = std::move(id);
        Q_EMIT weak->changed();
    };
    // The failure travels as an exception_ptr, which keeps its type until reprocessingErrorText
    // chooses the words.
    steps.showFailure = [weak](std::exception_ptr failure) { weak->m_features->setErrorText(reprocessingErrorText(failure)); };
    steps.clearSelectedVersion = [weak, noteID = note.id] {
        if (weak)
            weak->showNote(noteID, std::nullopt);
    };
    steps.reloadHistory = [weak]() -> QCoro::Task<> {
        // The local store is loaded first; the refresh follows only if the model outlived that
        // wait.
        co_await weak->m_historyRefresh->loadHistoryFromLocalStore();
        if (weak)
            co_await weak->m_services.transcripts->refreshTranscriptHistory();
    };
    // Nothing of the model is touched after this await, so no check is needed when it resumes.
    co_await notes::reprocessNote(*m_services.noteReprocessor, std::move(note), user->id, std::move(steps));
}

std::optional<RecognitionEngineChoice> AppModel::automaticLocalEngine(const QString &language)
{
    const auto engine = vesko::localengine::engineForLanguage(language);
    // A language without an engine gives an empty choice, not a default one, so callers must
    // handle the empty case.
    return engine ? engineFromRaw(vesko::localengine::rawValue(*engine)) : std::nullopt;
}

// The three strings are held by value in the coroutine, so they stay valid while the translator is
// awaited.
QCoro::Task<QString> AppModel::awaitSystemTranslation(QString text, QString source, QString target)
{
    TextTranslator *translator = m_services.translator.get();
    if (!translator)
        throw LocalTranslationError(QStringLiteral("apple_translation_unavailable"));
    const QString translated = co_await translator->translate(text, source, target);
    co_return translated;
}

} // namespace vesko::app
