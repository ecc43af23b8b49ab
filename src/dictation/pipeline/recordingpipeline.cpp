/*
 * Takes one draft from its stored WAV to published text. runProcess checks that the dictation
 * still belongs to the account, then reuses an earlier transcript or sends the recording down the
 * local or the cloud path. Both paths put the recognised note into the draft before saving it, so
 * a later run can go on from there without recognising again. Saving leads to the output stage,
 * which translates, styles, reads the history back and resolves the draft. The stages share one
 * Run, and after a suspension they look at its alive flag before they touch the pipeline or its
 * host.
 */
#include "recordingpipeline.h"

#include "clock.h"

#include "cloudresulterror.h"
#include "filestoreerror.h"
#include "identifiers.h"
#include "outputstage.h"
#include "paths.h"
#include "recordingstore.h"

#include <audio/microphoneissue.h>
#include <history/nospeechfilter.h>
#include <recognition/machineconditions.h>
#include <service/veskoapierror.h>
#include <shared/deviceonlypolicy.h>
#include <shared/outputlanguage.h>

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTimeZone>

#include <algorithm>

namespace vesko {

namespace {

bool isLocalRecognitionMode(const QString &mode) { return mode == u"local" || mode == u"offline"; }

// The no-speech check and the output stage both start from this text, so the text that was judged
// is the text that goes on.
QString examinedText(const SharedTranscriptSnapshot &note) { return note.cleanText.isEmpty() ? note.rawText : note.cleanText; }

[[noreturn]] void throwNoSpeech() { throw MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSpeech); }

// False for a missing transcript as well as for one without a stylization list, so callers can
// pass a read-back result unchecked.
bool hasStylization(const std::optional<SharedTranscriptSnapshot> &t, const std::function<bool(const SharedTranscriptStylization &)> &match)
{
    if (!t || !t->stylizations)
        return false;
    return std::any_of(t->stylizations->begin(), t->stylizations->end(), match);
}

/// "The confidential dictation's text was delivered as recognised."
QString confidentialNotice()
{
    // Borrows the wording of the privacy error, so the notice of a finished dictation and the
    // error of a refused one read the same.
    return DictationPrivacyError::cloudActionUnavailable().description();
}

} // namespace

// State of one run, held by shared_ptr in each stage so that it survives suspensions. The draft
// member is replaced whenever a new attempt is recorded, so later stages must read it here and not
// from an older copy. The access token and base URL stay as they were when the run began.
struct StandardRecordingPipeline::Run {
    CloudRetryStore::Draft draft;
    CloudRetryStore store;
    PipelineDictationSession::Ticket ticket;
    CancellationToken token;
    QByteArray recording;
    QString accessToken;
    QString baseURL;
    std::shared_ptr<PipelineTranscripts> db;
    std::optional<QString> notice;
    /// False once the pipeline is destroyed; its runs may outlive it, suspended.
    std::shared_ptr<const bool> alive;
};

StandardRecordingPipeline::StandardRecordingPipeline(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = &Clock::system();
}

// The flag lives in shared memory that the runs also hold, so a run that resumes later can still
// read it after this object is gone.
StandardRecordingPipeline::~StandardRecordingPipeline() { *m_alive = false; }

void StandardRecordingPipeline::throwIfGone(const Run &run)
{
    // Reads nothing but the run, which is why it is static: it must work when the pipeline no
    // longer exists. A run without a flag counts as gone.
    if (!run.alive || !*run.alive)
        throw CancelledError();
}

std::shared_ptr<PipelineTranscripts> StandardRecordingPipeline::transcripts() const
{
    // The callback wins over the fixed pointer. If the fixed pointer is null, the result tests
    // false, and callers treat that as having no database.
    if (m_deps.currentTranscripts)
        return m_deps.currentTranscripts();
    // The fixed database outlives the pipeline: nothing to own.
    return std::shared_ptr<PipelineTranscripts>(std::shared_ptr<void>(), m_deps.transcripts);
}

// Goes through m_deps, so after a suspension throwIfGone has to come first.
bool StandardRecordingPipeline::isDictationCurrent(const PipelineDictationSession::Ticket &ticket, const CancellationToken &token) const
{
    if (token.isCancelled())
        return false;
    if (!m_deps.host->dictationSession().isCurrent(ticket))
        return false;
    return m_deps.host->currentAccountRevision() == ticket.accountRevision;
}

void StandardRecordingPipeline::checkDictation(const Run &run) const
{
    // The order matters: the two checks below need the pipeline or the token, this one tells
    // whether the pipeline is still there.
    throwIfGone(run);
    run.token.throwIfCancelled();
    if (!isDictationCurrent(run.ticket, run.token))
        throw CancelledError();
}

std::optional<double> StandardRecordingPipeline::timeLimit(const CloudRetryStore::Draft &draft)
{
    if (draft.recognitionPolicy != u"automatic")
        return std::nullopt;
    // A missing duration counts as 0. Examples: 4 s gives 0.6 and is raised to 1.5; 60 s gives 9;
    // 120 s gives 18 and is cut to 15.
    const double d = double(draft.durationMs.value_or(0)) / 1000.0;
    return std::clamp(d * 0.15, 1.5, 15.0);
}

qint64 StandardRecordingPipeline::wordCount(const QString &text)
{
    qint64 count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        // Counts the step from space to non-space, so repeated, leading and trailing spaces add
        // nothing. A lone sign counts as a word: "a - b" gives 3.
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

SharedTranscriptSnapshot StandardRecordingPipeline::localNote(const CloudRetryStore::Draft &draft, LocalRecognitionEngine engine,
                                                         const QString &rawText, const QString &correctedText)
{
    SharedTranscriptSnapshot note;
    // The note takes its id from the request, so a repeated run of the same draft produces the
    // same note id, and settleDelivered can find it. An id that is no UUID is kept as it stands;
    // such a note gets no audio file later.
    note.id = canonicalUuid(draft.requestID).value_or(draft.requestID);
    // The time is stored in UTC; the zone of the computer is kept apart in recordingTimezone.
    note.createdAt = draft.createdAt.toUTC().toString(Qt::ISODate);
    note.language = draft.language;
    note.mode = QStringLiteral("local");
    note.provider = localengine::rawValue(engine);
    note.model = localengine::modelFolderName(engine);
    note.rawText = rawText;
    note.cleanText = correctedText;
    note.status = QStringLiteral("active");
    note.wordCount = wordCount(correctedText);
    note.audioDurationMs = draft.durationMs;
    note.source = QStringLiteral("macos_app");
    note.recordingTimezone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // Left unset rather than false for ordinary dictations; readers use value_or(false).
    if (draft.isDeviceOnly())
        note.deviceOnly = true;
    return note;
}

QCoro::Task<std::optional<PipelineDictationResult>> StandardRecordingPipeline::process(CloudRetryStore::Draft draft, CloudRetryStore store,
                                                                                 PipelineDictationSession::Ticket ticket,
                                                                                 CancellationToken token)
{
    // The work sits in runProcess because localPath calls it again when a failed local attempt
    // moves to the cloud.
    co_return co_await runProcess(std::move(draft), std::move(store), ticket, token);
}

QCoro::Task<std::optional<PipelineDictationResult>> StandardRecordingPipeline::runProcess(CloudRetryStore::Draft draft, CloudRetryStore store,
                                                                                    PipelineDictationSession::Ticket ticket,
                                                                                    CancellationToken token)
{
    PipelineHost &host = *m_deps.host;
    // The frame: nothing is read or written unless the dictation is still this account's.
    const auto revision = host.currentAccountRevision();
    if (!revision)
        throw CancelledError();
    std::shared_ptr<PipelineTranscripts> db = transcripts();
    const auto accessToken = host.accessToken();
    if (!db || !accessToken)
        throw CancelledError();
    if (ticket.accountRevision != *revision || !host.dictationSession().isCurrent(ticket) || !isDictationCurrent(ticket, token))
        throw CancelledError();
    const auto user = host.signedInUserID();
    // Only the signed-in ID is lowercased, so the comparison relies on the store holding its owner
    // ID in lower case.
    if (!user || user->toLower() != store.ownerID())
        throw CancelledError();
    auto run = std::make_shared<Run>(Run{draft, store, ticket, token, {}, *accessToken, host.serviceBaseURL(), db, std::nullopt, m_alive});
    // A draft and store of different owners is reported as a file error, not as a cancellation,
    // and before any audio is read.
    if (draft.ownerID != store.ownerID())
        throw FileStoreError(FileStoreError::fileReadNoPermission, QStringLiteral("draft of another owner"));
    // Read even when the transcript is reused below, because saving may still have to keep the
    // audio.
    run->recording = readStoredFile(store.fileURL(draft.requestID, QStringLiteral("wav")));

    // A. An earlier run recognised it and failed later: reuse the transcript.
    if (run->draft.recognizedTranscript) {
        SharedTranscriptSnapshot note = *run->draft.recognizedTranscript;
        if (run->draft.isDeviceOnly()) {
            // A device-only draft accepts just a transcript made on this computer; one with
            // another mode is refused before it reaches the history.
            if (!isLocalRecognitionMode(note.mode))
                throw DictationPrivacyError::cloudActionUnavailable();
            note.deviceOnly = true;
        }
        // The draft is resolved before the throw, because no speech is a final result and a retry
        // would meet the same transcript.
        if (isNoSpeechTranscript(examinedText(note))) {
            store.resolve(draft.requestID);
            throwNoSpeech();
        }
        co_return co_await saving(run, note);
    }

    const bool online = host.hasInternet();
    if (run->draft.recognitionEngine == u"automatic") {
        // B. The first routing of an automatic dictation.
        const std::optional<LocalRecognitionEngine> candidate = localengine::engineForLanguage(run->draft.language);
        // Still empty after the checks means the cloud, provided there is a connection.
        std::optional<LocalRecognitionEngine> chosen;
        if (candidate) {
            const bool installed = m_deps.local->isInstalled(*candidate);
            // The preparation is requested but not awaited; this dictation is routed without the
            // model.
            if (!installed)
                host.requestAssetPreparation();
            bool allowed = true;
            // Without machine conditions nothing limits the local engine.
            if (m_deps.machine) {
                const ThermalState thermal = m_deps.machine->thermalState();
                allowed = m_deps.machine->physicalMemory() >= localMemoryMinimum
                          && (thermal == ThermalState::nominal || thermal == ThermalState::fair);
            }
            // Memory and heat count only while there is an alternative. A hot machine with the
            // model installed goes to the cloud when online, but still recognises locally when
            // offline.
            if (installed && (allowed || !online))
                chosen = candidate;
        }
        if (!chosen && !online)
            throw OfflineRecognitionError(RecognitionRouteReason::offlineModelMissing(localengine::missingModelText(false)));
        // The returned draft must replace the one in the run, since the dispatch below reads its
        // engine. The attempt without an engine covers a language with no candidate, a model not
        // installed and a machine ruled out by its conditions.
        if (chosen)
            run->draft = store.beginRecognitionAttempt(draft.requestID, localengine::rawValue(*chosen),
                                                       localengine::modelFolderName(*chosen), std::nullopt);
        else
            run->draft = store.beginRecognitionAttempt(draft.requestID, std::nullopt, std::nullopt, RecognitionRouteReason::modelNotReady());
    } else if (run->draft.recognitionPolicy == u"automatic") {
        // C. A routed dictation run again after its local attempt failed.
        const auto *last = run->draft.lastAttempt();
        // An attempt with any other outcome, such as one cut short, keeps its recorded engine and
        // is run again with it.
        if (last && last->outcome == u"failed") {
            if (!online)
                throw OfflineRecognitionError(RecognitionRouteReason::offlinePreparationFailed());
            run->draft = store.beginRecognitionAttempt(draft.requestID, std::nullopt, std::nullopt,
                                                       RecognitionRouteReason::localInferenceFailed());
        }
    }

    // D. Dispatch by the recorded engine.
    const LocalRecognitionEngine engine =
        localengine::forSavedDraft(run->draft.recognitionEngine, run->draft.transcriptionModel, run->draft.language);
    if (localengine::isLocal(engine))
        co_return co_await localPath(run, engine);
    co_return co_await cloudPath(run);
}

QCoro::Task<std::optional<PipelineDictationResult>> StandardRecordingPipeline::localPath(std::shared_ptr<Run> run, LocalRecognitionEngine recorded)
{
    PipelineHost &host = *m_deps.host;
    const LocalRecognitionEngine engine = localengine::resolved(recorded, run->draft.language);
    // Checked again although routing did so, because the draft may name an engine chosen in an
    // earlier run, and a damaged model is removed further down.
    if (!m_deps.local->isInstalled(engine)) {
        host.requestAssetPreparation();
        throw OfflineRecognitionError(RecognitionRouteReason::offlineModelMissing(localengine::missingModelText(false)));
    }
    const QString folder = m_deps.temporaryFolder.isEmpty() ? paths::privateTemp() : m_deps.temporaryFolder;
    // A fresh UUID for each run keeps two runs from sharing or deleting each other's copy.
    const QString copy = QDir(folder).filePath(QStringLiteral("vesko-mac-") + upperUuid(QUuid::createUuid()) + QStringLiteral(".wav"));
    QString writeError;
    if (!paths::writeFileAtomically(copy, run->recording, &writeError))
        throw FileSystemError(writeError);
    // Removes the copy on every way out, including when the coroutine is destroyed while suspended
    // in the engine.
    struct Cleanup {
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{copy};

    const std::optional<double> limit = timeLimit(run->draft);
    const bool deviceOnly = run->draft.isDeviceOnly();
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and dealt
    // with after the block, where the model removal and the cloud run can be awaited.
    std::exception_ptr failure;
    QString rawText;
    QString corrected;
    try {
        rawText = co_await m_deps.local->transcribe(copy, engine, run->draft.language, limit, run->token);
        throwIfGone(*run);
        run->token.throwIfCancelled();
        // This throw is caught by the catch-all below too. The same check is repeated there, so a
        // stale dictation ends as cancelled and is not marked as a failed attempt.
        if (!isDictationCurrent(run->ticket, run->token))
            throw CancelledError();
        // Without a dictionary the corrections get an empty one; without corrections the raw text
        // passes unchanged.
        const UserDictionary dictionary = m_deps.dictionary ? m_deps.dictionary->snapshot(run->store.ownerID(), deviceOnly) : UserDictionary{};
        corrected = m_deps.corrections ? m_deps.corrections->apply(rawText, dictionary) : rawText;
        if (isNoSpeechTranscript(corrected)) {
            run->store.resolve(run->draft.requestID);
            throwNoSpeech();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Deleted before the failure handling, which may go through a whole cloud run. The guard's
    // second removal then finds no file and does nothing.
    QFile::remove(copy);

    if (failure) {
        throwIfGone(*run);
        // The local failure handling: a no-speech result is final; anything else may fall back.
        try {
            // Rethrown just to sort it by type. No speech leaves from here, with its draft already
            // resolved; everything else falls through to the code below.
            std::rethrow_exception(failure);
        } catch (const MicrophoneIssuePresenter &) {
            throw;
        } catch (...) {
        }
        run->token.throwIfCancelled();
        if (!isDictationCurrent(run->ticket, run->token))
            throw CancelledError();
        bool damaged = false;
        try {
            std::rethrow_exception(failure);
        } catch (const LocalRecognitionError &error) {
            damaged = error.code() == LocalRecognitionError::Code::damagedModel;
        } catch (...) {
        }
        if (damaged) {
            try {
                // A failed removal is ignored, so it cannot hide the recognition failure or stop
                // the fallback.
                co_await m_deps.local->removeModel(engine);
            } catch (...) {
            }
            throwIfGone(*run);
            if (!isDictationCurrent(run->ticket, run->token))
                throw CancelledError();
            host.requestAssetPreparation();
        }
        if (run->draft.recognitionPolicy == u"automatic" && run->draft.recognitionAttemptID) {
            // Marked before the connection is looked at. If there is none, the error goes out, and
            // the next run finds the failed attempt in branch C and moves to the cloud once
            // online.
            run->store.markRecognitionAttemptFailed(run->draft.requestID, *run->draft.recognitionAttemptID);
            if (host.hasInternet()) {
                CloudRetryStore::Draft next = run->store.beginRecognitionAttempt(run->draft.requestID, std::nullopt, std::nullopt,
                                                                                 RecognitionRouteReason::localInferenceFailed());
                CloudRetryStore store = run->store;
                // Starts again from the frame checks with the new attempt, so an account change
                // during the local attempt is noticed before anything is sent.
                co_return co_await runProcess(std::move(next), std::move(store), run->ticket, run->token);
            }
            std::rethrow_exception(failure);
        }
        // The removal was already tried, so the caller hears that the model is not ready rather
        // than that it is damaged.
        if (damaged)
            throw LocalRecognitionError(LocalRecognitionError::Code::notReady);
        std::rethrow_exception(failure);
    }

    SharedTranscriptSnapshot note = localNote(run->draft, engine, rawText, corrected);
    if (!isDictationCurrent(run->ticket, run->token))
        throw CancelledError();
    // Must come before saving: if a later step fails, the next run takes branch A with this note.
    run->store.storeRecognizedTranscript(run->draft.requestID, note);
    co_return co_await saving(run, note);
}

QCoro::Task<std::optional<PipelineDictationResult>> StandardRecordingPipeline::cloudPath(std::shared_ptr<Run> run)
{
    PipelineHost &host = *m_deps.host;
    // Comes before the connection check, so a confidential dictation gets the privacy error even
    // when offline. Either the draft's own flag or the host's policy is enough.
    if (run->draft.isDeviceOnly() || host.isDeviceOnlyPolicyEnabled())
        throw DictationPrivacyError::cloudActionUnavailable();
    if (!host.hasInternet())
        throw VeskoAPIError::offline();
    std::exception_ptr failure;
    std::optional<TranscriptEnvelope> envelope;
    const std::vector<QString> bias = run->draft.contextBias.value_or(std::vector<QString>{});
    try {
        envelope = co_await m_deps.cloud->transcribe(run->recording, run->draft.language, run->accessToken, run->draft.requestID, bias,
                                                     run->token);
    } catch (const CloudResultError &error) {
        throwIfGone(*run);
        // Deleted and empty results are final, so both resolve the draft. Any other cloud error
        // leaves it in place for another try.
        if (error.errorCase() == CloudResultError::Case::deleted) {
            run->store.resolve(run->draft.requestID);
            throw;
        }
        if (error.errorCase() == CloudResultError::Case::empty) {
            run->store.resolve(run->draft.requestID);
            throwNoSpeech();
        }
        throw;
    }
    checkDictation(*run);
    SharedTranscriptSnapshot note = envelope->transcript.sharedSnapshot();
    // The service's text goes through the same filter as a local one, so a reply with text can
    // still end as no speech.
    if (isNoSpeechTranscript(examinedText(note))) {
        run->store.resolve(run->draft.requestID);
        throwNoSpeech();
    }
    if (!isDictationCurrent(run->ticket, run->token))
        throw CancelledError();
    run->store.storeRecognizedTranscript(run->draft.requestID, note);
    co_return co_await saving(run, note);
}

QCoro::Task<bool> StandardRecordingPipeline::settleDelivered(CloudRetryStore::Draft draft, CloudRetryStore store)
{
    // False means that the draft was left alone. Without a recognised note there is no id to look
    // up in the history.
    if (!draft.recognizedTranscript || draft.ownerID != store.ownerID())
        co_return false;
    // The history of the signed-in account is the one the draft's note was saved in.
    PipelineHost &host = *m_deps.host;
    const auto user = host.signedInUserID();
    const std::shared_ptr<PipelineTranscripts> db = transcripts();
    if (!db || !user || user->toLower() != store.ownerID())
        co_return false;
    const SharedTranscriptSnapshot note = *draft.recognizedTranscript;
    // There is no Run here, so the flag is copied into the coroutine before it suspends; reading
    // m_alive afterwards could touch a destroyed object.
    const std::shared_ptr<const bool> alive = m_alive;
    const auto stored = co_await db->transcript(note.id);
    if (!*alive)
        throw CancelledError();
    if (!stored)
        co_return false;
    // The run may have ended before it kept the note's audio.
    if (host.saveAudioLocally() && parseUuid(note.id) && !RecordingStore::audioURL(note.id)) {
        // If the audio cannot be kept, the draft stays, and with it the stored recording.
        const QByteArray recording = readStoredFile(store.fileURL(draft.requestID, QStringLiteral("wav")));
        if (!RecordingStore::saveRecording(recording, note.id, store.ownerID(), note.deviceOnly.value_or(false)))
            co_return false;
    }
    store.resolve(draft.requestID);
    co_return true;
}

QCoro::Task<std::optional<PipelineDictationResult>> StandardRecordingPipeline::saving(std::shared_ptr<Run> run, SharedTranscriptSnapshot note)
{
    PipelineHost &host = *m_deps.host;
    run->token.throwIfCancelled();
    if (!host.dictationSession().isCurrent(run->ticket) || host.currentAccountRevision() != run->ticket.accountRevision)
        throw CancelledError();
    // Notes from the cloud are recorded through this call as well, since both paths end here.
    co_await run->db->recordLocalDictation(note);
    throwIfGone(*run);
    if (!isDictationCurrent(run->ticket, run->token))
        throw CancelledError();
    const QString noteID = note.id;
    const auto stored = co_await run->db->transcript(noteID);
    throwIfGone(*run);
    // A note missing right after it was written has vanished from the history. The draft is
    // resolved and the run ends without text.
    if (!stored) {
        run->store.resolve(run->draft.requestID);
        co_return std::nullopt;
    }
    // Only an id that is a UUID names a file; a service reply with any other id keeps no audio
    // rather than failing the dictation on every retry.
    if (host.saveAudioLocally() && parseUuid(note.id)
        && !RecordingStore::saveRecording(run->recording, note.id, run->store.ownerID(), note.deviceOnly.value_or(false))) {
        // On a full disk the text still goes out: the note keeps no audio rather than the
        // dictation failing on every retry until the user frees room.
        const QStorageInfo volume(RecordingStore::recordingsRoot());
        // Decides whether lack of room explains the failure. A recording of 1,000,000 bytes needs
        // 1,065,536 free: with that much or more, or with an unreadable volume, the error is
        // thrown; with less, the dictation goes on without audio.
        if (!volume.isValid() || volume.bytesAvailable() >= run->recording.size() + 65536)
            throw RecordingStore::LocalSaveError();
        qWarning().noquote() << "No room to keep the audio of note" << note.id << "on this computer";
    }
    co_return co_await outputStage(run, note);
}

QCoro::Task<std::optional<PipelineDictationResult>> StandardRecordingPipeline::outputStage(std::shared_ptr<Run> run, SharedTranscriptSnapshot note)
{
    PipelineHost &host = *m_deps.host;
    const CloudRetryStore::Draft &draft = run->draft;
    checkDictation(*run);
    QString working = examinedText(note);
    // Id of the last stylization that produced the working text; a style replaces the id of the
    // translation before it.
    std::optional<QString> applied;
    const bool confidential = note.deviceOnly.value_or(false) || host.isDeviceOnlyPolicyEnabled();

    // Translation first: the style restyles the translated text.
    const auto target = TextOutputLanguage::translationTarget(draft.language, draft.outputLanguage);
    bool translationSkipped = false;
    if (target) {
        const QString language = draft.language;
        const QString ownerID = run->store.ownerID();
        const bool noteDeviceOnly = note.deviceOnly.value_or(false);
        const QString baseURL = run->baseURL;
        const QString accessToken = run->accessToken;
        const CancellationToken token = run->token;
        // Captures copies rather than the run, and checks the flag before using this, since it may
        // be called after a suspension.
        DictationOutputStage::Translator translator = [this, alive = run->alive, language, ownerID, noteDeviceOnly, baseURL, accessToken,
                                                       token](QString text, QString to, QString requestID) {
            if (!*alive)
                throw CancelledError();
            return translate(std::move(text), std::move(to), std::move(requestID), language, ownerID, noteDeviceOnly, baseURL,
                             accessToken, token);
        };
        // Stays empty only when a confidential dictation was refused for privacy; every other
        // failure leaves the block as an exception.
        std::optional<DictationOutputStage::Result> result;
        try {
            const QString requestID = draft.requestID;
            result = co_await DictationOutputStage::translate(working, language, *target, requestID, run->store, translator, token);
        } catch (const pipeline::TranslationRoutingFailure &failure) {
            throwIfGone(*run);
            // A confidential dictation can never be translated here (no on-device translation
            // on Linux): it is finished with its recognised text and a notice instead of failing
            // on every retry.
            bool privacy = false;
            try {
                std::rethrow_exception(failure.underlying());
            } catch (const DictationPrivacyError &) {
                privacy = true;
            } catch (...) {
            }
            // The inner handlers have ended by now, so this passes on the routing failure itself,
            // not the error it wraps.
            if (!privacy || !confidential)
                throw;
        }
        throwIfGone(*run);
        if (result) {
            checkDictation(*run);
            working = result->text;
            applied = result->translationID;
            const QString translationID = *result->translationID;
            // The read-back below looks for exactly this text, for example "translation:en" for
            // the target "en"; both places must change together.
            const QString translationStyle = QStringLiteral("translation:") + *target;
            const QString translated = result->text;
            co_await run->db->addStylization(translationID, note.id, translationStyle, translated);
            throwIfGone(*run);
        } else {
            translationSkipped = true;
            run->notice = confidentialNotice();
        }
    }

    const auto style = draft.outputStyle ? coding::enumFromRaw<SharedTextStyle>(*draft.outputStyle) : std::nullopt;
    bool styleSkipped = false;
    if (style && draft.outputStyleRequestID) {
        const QString styleID = *draft.outputStyleRequestID;
        if (confidential) {
            // As above: a style is a cloud request, so the recognised text is final.
            styleSkipped = true;
            run->notice = confidentialNotice();
        } else {
            const auto stored = co_await run->db->transcript(note.id);
            throwIfGone(*run);
            // An earlier run may have stored this style before it failed. Its text is found by the
            // request id and reused, which spares a second request.
            std::optional<QString> earlier;
            if (stored && stored->stylizations)
                for (const auto &s : *stored->stylizations)
                    if (s.id == styleID) {
                        earlier = s.text;
                        break;
                    }
            if (earlier) {
                working = *earlier;
                applied = styleID;
            } else {
                // Works on the translated text if there was a translation, otherwise on the
                // recognised one.
                const QString styled = co_await m_deps.stylizer->stylize(working, *style, std::nullopt, std::nullopt, run->baseURL,
                                                                         run->accessToken, styleID, run->token);
                checkDictation(*run);
                working = styled;
                applied = styleID;
                const QString styleRaw = coding::enumRaw(*style);
                co_await run->db->addStylization(styleID, note.id, styleRaw, styled);
                throwIfGone(*run);
            }
        }
    }

    // Read back what was written, twice, checking the dictation in between.
    checkDictation(*run);
    const auto first = co_await run->db->transcript(note.id);
    throwIfGone(*run);
    if (!first) {
        run->store.resolve(draft.requestID);
        co_return std::nullopt;
    }
    // Steps skipped for privacy are not expected in the history. The style is matched by its id,
    // the translation by its style name.
    const bool styleMissing = draft.outputStyle && draft.outputStyleRequestID && !styleSkipped
                              && !hasStylization(first, [&](const auto &s) { return s.id == *draft.outputStyleRequestID; });
    const bool translationMissing = target && !translationSkipped
                                    && !hasStylization(first, [&](const auto &s) { return s.style == QStringLiteral("translation:") + *target; });
    // The draft is not resolved here, so the dictation can be tried again.
    if (styleMissing || translationMissing)
        throw FileStoreError(FileStoreError::fileWriteUnknown);
    checkDictation(*run);
    const auto second = co_await run->db->transcript(note.id);
    throwIfGone(*run);
    if (!second) {
        run->store.resolve(draft.requestID);
        co_return std::nullopt;
    }
    checkDictation(*run);
    // The second read also has to hold the stylization whose id is about to be published.
    if (applied && !hasStylization(second, [&](const auto &s) { return s.id == *applied; }))
        throw FileStoreError(FileStoreError::fileWriteUnknown);

    // Published before the draft is resolved. If the program ends between the two, the draft
    // remains and settleDelivered can clear it.
    host.publishResult(note.provider, note.id, applied);
    run->store.resolve(draft.requestID);
    // Built as the returned type first: GCC 12 miscompiles a converting co_return.
    std::optional<PipelineDictationResult> processed = PipelineDictationResult{working, *second, run->notice};
    co_return processed;
}

} // namespace vesko
