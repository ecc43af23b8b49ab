// Recording: the start with its checks and roll-backs, the clock with its forced stops, the
// stop, and the processing run that follows the capture to its end.
#include "conversationsmodel.h"
#include "conversationsmodelruns.h"
#include "enginefailures.h"
#include "recordingactivity.h"

#include <audio/audiocaptureerror.h>
#include <conversations/records/conversationaudio.h>
#include <conversations/records/conversationerror.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/diagnosticlogger.h>

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <set>

namespace vesko {

namespace {

const QString kLogCategory = QStringLiteral("Conversations");
const QString kActivityReason = QStringLiteral("Запись разговора");
// Seconds between two rounds of the recording clock.
constexpr double kTick = 0.25;
// Seconds between two readings of free space, about one in forty ticks, so that the volume isn't
// queried on each of them.
constexpr double kSpaceCheckInterval = 10;
// Seconds. A recording at least this long is kept even when no words were found in it.
constexpr double kSilentBelow = 180;

/// Whether the folder holds captured audio; absent when it cannot be listed.
std::optional<bool> hasCapturedAudio(const QString &folder)
{
    const QFileInfo info(folder);
    // A folder that doesn't exist surely holds no audio. One that exists but can't be listed gives
    // no answer instead, and the start then acts as if audio might be there.
    if (!info.exists())
        return false;
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return std::nullopt;
    const QStringList chunks = QDir(folder).entryList({QStringLiteral("chunk-*")}, QDir::Files | QDir::Hidden | QDir::System);
    return !chunks.isEmpty();
}

/// Runs `completion` on the main thread once the recorder has stopped.
void stopRecorder(ConversationCapturing &recorder, QObject *context, std::function<void()> completion)
{
    // The guard is tested twice: when the recorder calls back, and again when the queued call
    // runs, since the object may go away in between. In both cases the completion is then dropped.
    QPointer<QObject> guard(context);
    recorder.schedule([guard, completion = std::move(completion)] {
        if (!guard)
            return;
        QMetaObject::invokeMethod(guard.data(), [guard, completion] {
            if (guard && completion)
                completion();
        }, Qt::QueuedConnection);
    });
}

} // namespace

// Rethrows the error to sort it by type. Conversation errors and cancellations come back
// unchanged, so their own text and the later test for a cancellation still work.
std::exception_ptr conversationMicrophoneError(std::exception_ptr error)
{
    // The audio server's own failures (busy or vanished devices) read as a busy microphone.
    const QString busy = QStringLiteral("Микрофон сейчас занят другим приложением. Попробуй ещё раз чуть позже.");
    try {
        std::rethrow_exception(error);
    } catch (const ConversationError &) {
        return error;
    } catch (const CancelledError &) {
        return error;
    } catch (const std::system_error &) {
        return std::make_exception_ptr(conversationError(busy));
    } catch (const AudioNativeError &native) {
        // The status codes, the audio graph and the input taps: the audio system's own domains.
        const QString &domain = native.domain();
        // Only these three domains become the busy message; a native error of another domain keeps
        // its own description.
        if (domain == QLatin1String(AudioStatus::domain) || domain == QLatin1String(kAudioEngineErrorDomain)
            || domain == QLatin1String(kAudioInputErrorDomain))
            return std::make_exception_ptr(conversationError(busy));
        return error;
    } catch (...) {
        return error;
    }
}

// An absent value means the space is unknown, and both callers then let the recording go on. They
// also catch what this throws.
std::optional<qint64> ConversationsModel::readCapacity(const QString &folder) const
{
    return m_options.capacity ? m_options.capacity(folder) : volumeAvailableCapacity(folder);
}

// --- the start ----------------------------------------------------------------------------

void ConversationsModel::startRecording(std::function<QCoro::Task<>()> prepare, std::optional<QString> folder)
{
    // The audio stays owned through processing until cleanUpRun, so a new recording can't begin
    // while the last one is still being worked on.
    if (m_ownsAudio || m_isPreparingAssets || !m_ownerID)
        return;
    // Asked again right before the test, as the engine may have been installed or removed since
    // the last look.
    refreshAssetsReady();
    if (!m_assetsReady) {
        setError(assetsMissingMessage());
        return;
    }
    // Taken before the asynchronous part begins, so a second press meanwhile stops at the guard
    // above.
    m_ownsAudio = true;
    m_status = preparingStatus();
    m_recordingPreparationStartedAt = m_clockSource.wallNow();
    // Names this one attempt. The timer below and the start task compare it, so a timer left from
    // an earlier attempt can't end a newer one.
    const QUuid start = QUuid::createUuid();
    m_startID = start;
    m_startStep = StartStep::preparing;
    m_startGivenUp = false;
    publish();
    CancellationSource job;
    m_job = job;
    // A recording that began long after the press would run on without the person knowing.
    QPointer<ConversationsModel> weak(this);
    // Fires once. If the start has succeeded or failed by then, the preparation time is cleared
    // and nothing happens; otherwise the step reached picks the message.
    m_clockSource.schedule(seconds(startBound), this, [weak, start] {
        if (!weak || weak->m_startID != start || !weak->m_recordingPreparationStartedAt)
            return;
        switch (weak->m_startStep) {
        case StartStep::preparing:
            weak->giveUpStart(slowPreparationMessage());
            break;
        case StartStep::saving:
            weak->giveUpStart(slowLibraryMessage());
            break;
        case StartStep::capturing:
            weak->giveUpStart(slowMicrophoneMessage());
            break;
        }
    });
    Runs::runStart(QPointer<ConversationsModel>(this), m_generation, start, std::move(prepare), *m_ownerID, std::move(folder), job.token());
}

// Tells the person at once, but leaves m_ownsAudio and m_job for runStart to clear. Does nothing
// when no start is pending or the recording already runs.
void ConversationsModel::giveUpStart(const QString &why)
{
    if (!m_recordingPreparationStartedAt || m_isRecording || !m_job)
        return;
    // The start task sees the cancellation when its step answers and closes what it opened;
    // the audio stays owned until then, so no second start races it for the devices.
    m_job->cancel();
    // Keeps runStart from reporting the same start a second time and makes it remove what was
    // captured late.
    m_startGivenUp = true;
    m_recordingPreparationStartedAt.reset();
    DiagnosticLogger::shared().warn(kLogCategory, QStringLiteral("recording start given up: ") + why);
    m_errorTitle = startFailedTitle();
    m_error = why;
    publish();
    if (activeHooks().recordingStartFailed)
        activeHooks().recordingStartFailed(startFailedTitle(), why);
}

QCoro::Task<> ConversationsModel::Runs::runStart(QPointer<ConversationsModel> model, QUuid generation, QUuid start,
                                                 std::function<QCoro::Task<>()> prepare, QString owner, std::optional<QString> folderID,
                                                 CancellationToken token)
{
    if (!model)
        co_return;
    // Held on its own, so the library outlives the model during the waits below.
    const std::shared_ptr<ConversationLibrary> library = model->m_library;
    // True when the model is gone or has a new generation. It has to be asked again after each
    // wait, because either can happen during it.
    const auto moved = [&] { return !model || !model->isCurrent(generation); };
    const auto reach = [&](StartStep step) {
        if (model && model->m_startID == start)
            model->m_startStep = step;
    };
    // Filled only once the library has taken the record, so the roll-back knows whether there is
    // anything to undo.
    std::optional<ConversationRecord> saved;
    QString folder;
    std::shared_ptr<ConversationCapturing> recorder;
    // Each step stores its exception here and the later steps are skipped. The roll-back needs
    // co_await, which C++ doesn't allow inside a catch block, so it runs after them.
    std::exception_ptr failure;

    // The microphone counts as granted, as it does for dictation.
    try {
        if (prepare)
            co_await prepare();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && token.isCancelled())
        failure = std::make_exception_ptr(CancelledError());
    if (!failure && moved())
        co_return;

    ConversationRecord record;
    if (!failure) {
        const QDateTime now = model->m_clockSource.wallNow();
        // The title carries the local time in 24-hour form: a start at five past two in the
        // afternoon gives "Разговор в 14:05".
        record = ConversationRecord(owner, QStringLiteral("Разговор в ") + QLocale(QStringLiteral("ru_RU")).toString(now.toLocalTime().time(), QStringLiteral("HH:mm")), now);
        record.device = QStringLiteral("macos_app");
        // Fixed at the start: leaving private mode during the recording doesn't lift it, and
        // applyUpdate won't summarize such a record by itself.
        record.deviceOnly = model->isPrivateMode();
        if (folderID) {
            // A folder the directory doesn't know is dropped, and the conversation begins in no
            // folder.
            if (const auto known = model->m_directory.folder(folderID))
                record.folderID = known->id;
        }
        reach(StartStep::saving);
        try {
            // The record goes to the library before its folder is asked for and before audio is
            // captured, so captured audio has a conversation it belongs to.
            co_await library->save(record);
            saved = record;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure) {
        try {
            folder = co_await library->folderURL(owner, record.id);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure && moved())
        co_return;
    if (!failure && token.isCancelled())
        failure = std::make_exception_ptr(CancelledError());
    if (!failure) {
        try {
            const std::optional<qint64> capacity = model->readCapacity(folder);
            // Unknown capacity doesn't stop the start; only a reading below the minimum does.
            if (capacity && *capacity < startSpaceMinimum)
                throw conversationError(lowSpaceToStartMessage());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure) {
        ConversationCaptureStarter startCapture = model->m_options.startCapture;
        try {
            if (!startCapture)
                throw conversationError(QStringLiteral("Запись разговоров на этом компьютере недоступна"));
            auto log = std::make_shared<ConversationCaptureLog>(folder);
            reach(StartStep::capturing);
            recorder = co_await startCapture(folder, log, token);
            // An empty recorder counts as a failure, so the code after this block can use it
            // without another test.
            if (!recorder)
                throw conversationError(QStringLiteral("Запись разговоров на этом компьютере недоступна"));
        } catch (...) {
            // Only this step passes through the microphone mapping; library and space errors keep
            // their own text.
            failure = conversationMicrophoneError(std::current_exception());
        }
    }
    // The capture did open, but too late: it was cancelled or the model moved on. It is told to
    // stop here, because nobody else holds it yet, and the roll-back takes over.
    if (!failure && (moved() || token.isCancelled())) {
        recorder->schedule([] {});
        failure = std::make_exception_ptr(CancelledError());
    }

    if (failure) {
        if (moved())
            co_return;
        // A start given up was told then, and told that nothing records.
        const bool told = model->m_startID == start && model->m_startGivenUp;
        if (saved) {
            std::optional<QString> savedFolder;
            try {
                // Asked for again, because `folder` is still empty when the start failed before or
                // while getting it.
                savedFolder = co_await library->folderURL(owner, saved->id);
            } catch (...) {
            }
            if (moved())
                co_return;
            // Audio was captured (or may have been, in a folder that cannot be listed): the
            // conversation stays, failed, to be processed again. What a given-up start took
            // once its step answered is no recording of the person's: it goes with the folder.
            const std::optional<bool> captured = savedFolder ? hasCapturedAudio(*savedFolder) : std::optional<bool>(false);
            // Unknown counts as captured, so audio that may exist is not deleted. A folder without
            // chunks goes, and so does everything of a start that was given up.
            if (savedFolder && !told && captured.value_or(true)) {
                ConversationRecord kept = *saved;
                kept.state = ConversationRecord::State::failed;
                kept.message = enginetasks::errorDescription(failure);
                // A start that fails has not put its record in the list yet, so it is added here
                // before the save.
                if (!model->record(kept.id)) {
                    model->m_allRecords.prepend(kept);
                    model->refreshLists();
                }
                model->save(kept);
            } else if (savedFolder) {
                // A failed deletion is swallowed, so that the reason the start itself failed is
                // the one reported.
                try {
                    co_await library->deleteConversation(owner, saved->id);
                } catch (...) {
                }
            }
            if (moved())
                co_return;
        }
        // Its late answer adds nothing to what was told.
        const QString why = enginetasks::errorDescription(failure);
        if (!told) {
            model->m_errorTitle = startFailedTitle();
            model->m_error = why;
        }
        model->m_recordingPreparationStartedAt.reset();
        // Released after the roll-back, so the next start can't overlap with the deletion or the
        // closing of the devices.
        model->m_ownsAudio = false;
        model->m_job.reset();
        model->publish();
        if (!told && model->activeHooks().recordingStartFailed)
            model->activeHooks().recordingStartFailed(startFailedTitle(), why);
        co_return;
    }

    // The recording runs.
    const ConversationCaptureState state = recorder->state();
    // The record enters the list before the run id and the route point to it.
    model->m_allRecords.prepend(record);
    model->refreshLists();
    model->setRunID(record.id);
    model->m_recorder = recorder;
    model->m_hearsCall = state.callAudioRunning;
    model->m_elapsed = 0;
    model->m_livePreviewPaused = false;
    model->m_recordingPreparationStartedAt.reset();
    model->m_isRecording = true;
    model->m_route = ConversationRoute{record.id};
    model->m_detailQuery.clear();
    model->m_detailSearchVisible = false;
    model->publish();
    RecordingActivitySlot::shared().begin(kActivityReason);
    CancellationSource clock;
    model->m_clock = clock;
    // Not awaited: the clock runs beside the processing below. Uptime is its base, so setting the
    // computer's time doesn't change the elapsed seconds.
    Runs::runClock(model, generation, model->m_clockSource.uptimeNow(), folder, clock.token());

    ProcessRequest request;
    request.record = record;
    request.folder = folder;
    request.scope = generation;
    request.discardIfSilent = true;
    // The feed holds the recorder itself, so its state can still be read after the model has let
    // go of m_recorder.
    request.feed = [recorder] {
        const ConversationCaptureState now = recorder->state();
        return ConversationFeed{now.closed, now.sealed, now.error, now.heardSpeech};
    };
    // Processing begins while the capture still runs and reads its progress from the feed. It
    // shares the start's token.
    co_await Runs::process(model, std::move(request), token);
}

// --- the clock ----------------------------------------------------------------------------

QCoro::Task<> ConversationsModel::Runs::runClock(QPointer<ConversationsModel> model, QUuid generation, Duration startUptime, QString folder,
                                           CancellationToken token)
{
    if (!model)
        co_return;
    Clock &clock = model->m_clockSource;
    // Zero puts the first reading about ten seconds in; runStart has just looked at the space.
    double lastSpaceCheck = 0;
    std::set<int> fired;
    const Duration tick = seconds(kTick);
    while (!token.isCancelled()) {
        co_await sleepFor(clock, tick, token);
        // The model, the account or the recording may have ended during the sleep, so nothing is
        // touched before this test.
        if (!model || !model->isCurrent(generation) || !model->m_isRecording)
            co_return;
        // Measured from the start each time instead of adding up ticks, so late ticks don't make
        // the clock fall behind.
        model->m_elapsed = std::chrono::duration<double>(clock.uptimeNow() - startUptime).count();
        model->publish();
        const double elapsed = model->m_elapsed;

        const std::optional<ConversationCaptureState> state =
            model->m_recorder ? std::optional<ConversationCaptureState>(model->m_recorder->state()) : std::nullopt;
        // An engine that is restarting, say after a device change, is given time; one that is
        // neither running nor restarting ends the recording, as does a missing recorder.
        if (!state || (!state->engineRunning && !state->restarting)) {
            model->stopRecording(deviceStoppedNotice(), {});
            co_return;
        }
        if (recordingCap <= elapsed) {
            model->stopRecording(capReachedNotice(), {});
            co_return;
        }
        // Each warning fires once, at the first tick on or past its mark: 300 seconds before the
        // cap it reports 5 minutes, 60 seconds before it 1 minute. If one late tick passes both
        // marks, both fire, the longer first.
        for (const int threshold : {300, 60}) {
            if (fired.count(threshold) || elapsed < recordingCap - threshold)
                continue;
            fired.insert(threshold);
            if (model->activeHooks().recordingLimitApproaching)
                model->activeHooks().recordingLimitApproaching(threshold / 60);
            // The hook is outside code and may have destroyed the model.
            if (!model)
                co_return;
        }
        if (elapsed - lastSpaceCheck >= kSpaceCheckInterval) {
            lastSpaceCheck = elapsed;
            std::optional<qint64> capacity;
            try {
                capacity = model->readCapacity(folder);
            } catch (const std::exception &error) {
                // An unreadable volume is logged and the recording goes on; `capacity` stays empty
                // and the test below passes over it.
                DiagnosticLogger::shared().warn(kLogCategory, QStringLiteral("free space unreadable: %1").arg(QString::fromUtf8(error.what())));
            }
            if (capacity && *capacity < recordingSpaceMinimum) {
                model->stopRecording(diskAlmostFullNotice(), {});
                co_return;
            }
        }
    }
}

// --- the stop -----------------------------------------------------------------------------

void ConversationsModel::stopRecording(const QString &message, std::function<void()> completion)
{
    // A caller waiting for the stop gets its completion even when nothing records.
    if (!m_isRecording || !m_runID) {
        if (completion)
            completion();
        return;
    }
    // Cleared first: a repeated stop returns above, and the clock leaves its loop at its next
    // wake.
    m_isRecording = false;
    if (m_clock)
        m_clock->cancel();
    m_clock.reset();
    // m_recorder stays set, because the run started by runStart still has to take in the rest of
    // the audio. The completion comes later, once the recorder has stopped, or at once when there
    // is none.
    if (m_recorder)
        stopRecorder(*m_recorder, this, std::move(completion));
    else if (completion)
        completion();
    RecordingActivitySlot::shared().end();
    const QString id = *m_runID;
    m_introduce = id;
    if (auto stopped = record(id)) {
        stopped->state = ConversationRecord::State::processing;
        stopped->duration = m_elapsed;
        // An ordinary stop passes no text and leaves the record's message as it is; the clock's
        // forced stops say why.
        if (!message.isEmpty())
            stopped->message = message;
        save(std::move(*stopped));
    }
    m_status = refiningStatus();
    publish();
    if (activeHooks().recordingDidStop)
        activeHooks().recordingDidStop(id);
}

// --- processing ---------------------------------------------------------------------------

QCoro::Task<> ConversationsModel::Runs::process(QPointer<ConversationsModel> model, ProcessRequest request, CancellationToken token)
{
    // Follows one run from the live capture to a ready, discarded or failed record. Each callback
    // given to the pipeline tests the scope itself, so answers that arrive after an account change
    // are ignored.
    if (!model)
        co_return;
    const QUuid scope = request.scope;
    const QString id = request.record.id;
    const auto current = [&] { return model && model->isCurrent(scope); };
    const ConversationPipeline pipeline = model->m_options.pipeline;
    const std::shared_ptr<ConversationLibrary> library = model->m_library;

    ConversationPipelineRun run;
    run.id = id;
    run.folder = request.folder;
    run.voices = request.record.voices;
    run.speakerHint = request.record.speakerHint;
    run.feed = request.feed;
    run.token = token;
    run.status = [model, scope](QString text) -> QCoro::Task<> {
        if (model && model->isCurrent(scope)) {
            model->m_status = text;
            model->publish();
        }
        co_return;
    };
    run.liveState = [model, scope](int state) -> QCoro::Task<> {
        if (model && model->isCurrent(scope)) {
            // Zero means the live text keeps up; any other state shows it as paused.
            model->m_livePreviewPaused = state != 0;
            model->publish();
        }
        co_return;
    };
    run.update = [model, scope, id](ConversationUpdate update) -> QCoro::Task<> {
        if (model && model->isCurrent(scope))
            model->applyUpdate(id, update);
        co_return;
    };

    if (current()) {
        model->m_status = QStringLiteral("Готовим распознавание");
        model->publish();
    }
    std::exception_ptr failure;
    try {
        if (!pipeline)
            throw conversationError(QStringLiteral("Обработка разговоров на этом компьютере недоступна"));
        co_await pipeline(std::move(run));
    } catch (...) {
        failure = std::current_exception();
    }
    // A pipeline may return normally after a cancellation; its result is then still treated as
    // cancelled, not as finished.
    if (!failure && token.isCancelled())
        failure = std::make_exception_ptr(CancelledError());

    if (!failure) {
        if (request.discardIfSilent && current()) {
            const auto done = model->record(id);
            // A recogniser that fails on a language or a voice returns no words: audio that
            // rose to a speech level is kept all the same.
            const bool heard = request.feed && request.feed().heardSpeech;
            // All four must hold: no speech level heard, the record still there, ready, and
            // shorter than the limit. A wordless 90-second recording goes, one of 200 seconds
            // stays.
            bool silent = !heard && done && done->state == ConversationRecord::State::ready && done->duration < kSilentBelow;
            if (silent) {
                // One turn with words is enough to keep the recording. With no turns at all it
                // stays silent.
                for (const ConversationTurn &turn : done->turns)
                    silent = silent && turn.wordCount == 0;
            }
            if (silent && model->m_ownerID) {
                const QString owner = *model->m_ownerID;
                // Taken out of the list, the route and the introduction before the deletion is
                // awaited, so nothing on screen points to a conversation that is being deleted.
                QList<ConversationRecord> kept = model->m_allRecords;
                kept.removeIf([&](const ConversationRecord &r) { return r.id == id; });
                model->setAllRecords(std::move(kept));
                if (model->m_route && model->m_route->id == id)
                    model->m_route.reset();
                if (model->m_introduce == id)
                    model->m_introduce.reset();
                model->publish();
                try {
                    co_await library->deleteConversation(owner, id);
                } catch (...) {
                }
                // Another account signed in meanwhile never hears of this one's recording.
                if (model && model->m_ownerID == owner)
                    model->announceDiscarded(silentDiscardNotice());
            }
        }
        if (!current())
            co_return;
        try {
            // A failure here is ignored, since it must not keep cleanUpRun from releasing the
            // audio.
            co_await library->markAudioRetentionStart(request.record.ownerID, id);
        } catch (...) {
        }
        if (current())
            model->cleanUpRun();
        co_return;
    }

    if (!current())
        co_return;
    // A failure can arrive while the recording still runs, without stopRecording having been
    // called, so the clock is ended here too.
    model->m_isRecording = false;
    if (model->m_clock)
        model->m_clock->cancel();
    model->m_clock.reset();
    if (model->m_recorder) {
        // Waits until the recorder has stopped, so the chunks are complete before they are joined.
        // The event is shared, because the callback may outlive this coroutine.
        auto stopped = std::make_shared<AsyncEvent>();
        model->m_recorder->schedule([stopped] { stopped->set(); });
        co_await stopped->wait();
    }
    if (!current())
        co_return;
    const QString reason = enginetasks::errorDescription(failure);
    // The chunks joined into one track, so that the conversation can be processed again.
    const std::function<void()> assemble = [folder = request.folder] {
        try {
            ConversationAudio::assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio"));
        } catch (const std::exception &error) {
            DiagnosticLogger::shared().warn(kLogCategory, QStringLiteral("track not assembled: %1").arg(QString::fromUtf8(error.what())));
        }
    };
    co_await QtConcurrent::run(assemble);
    if (!current())
        co_return;
    // Without a record to restore, the conversation becomes failed with the reason. With one,
    // restoreAfterFailure gets the earlier record and the reason instead.
    if (!request.restoreOnFailure) {
        if (auto failed = model->record(id)) {
            failed->state = ConversationRecord::State::failed;
            failed->message = reason;
            // The clock may be ahead of the last update: stopped at 65 seconds with an update at
            // 50, the record keeps 65.
            failed->duration = std::max(model->m_elapsed, failed->duration);
            model->save(std::move(*failed));
        }
    } else {
        model->restoreAfterFailure(*request.restoreOnFailure, reason);
    }
    try {
        co_await library->markAudioRetentionStart(request.record.ownerID, id);
    } catch (...) {
    }
    if (current())
        model->cleanUpRun();
}

// Puts back all the state a run holds, on success and on failure alike. Releasing m_ownsAudio is
// what lets the next recording or preparation begin.
void ConversationsModel::cleanUpRun()
{
    m_ownsAudio = false;
    m_isRecording = false;
    setRunID(std::nullopt);
    m_recorder.reset();
    m_job.reset();
    m_livePreviewPaused = false;
    if (m_clock)
        m_clock->cancel();
    m_clock.reset();
    // Needed besides the call in stopRecording, because a run that fails while recording gets here
    // without passing through it.
    RecordingActivitySlot::shared().end();
    publish();
}

// Each update carries the whole dialogue, so words, voices and turns are replaced and not merged.
// The work is done on a copy that reaches the list through `save`; an update for a deleted record
// is dropped.
void ConversationsModel::applyUpdate(const QString &id, const ConversationUpdate &update)
{
    auto found = record(id);
    if (!found)
        return;
    ConversationRecord &r = *found;
    r.words = update.words;
    r.voices = update.voices;
    r.turns = update.turns;
    r.speakerOrder = update.order;
    r.duration = update.duration;
    const std::optional<ConversationPerson> me = m_directory.mePerson();
    if (!update.final) {
        if (update.me) {
            // Live names until the final pass knows the speakers.
            const int other = *update.me == 0 ? 1 : 0;
            r.speakerNames = {{*update.me, me ? me->name : QStringLiteral("Я")}, {other, QStringLiteral("Собеседник")}};
            r.liveNames = true;
        }
    } else {
        // The live names were provisional. Those of speakers linked to a person meanwhile are kept
        // and the rest go, so an unrecognized voice shows up as unnamed.
        if (r.liveNames) {
            std::map<int, QString> kept;
            for (const auto &[speaker, name] : r.speakerNames) {
                if (r.speakerPeople.count(speaker))
                    kept.emplace(speaker, name);
            }
            r.speakerNames = std::move(kept);
            r.liveNames = false;
        }
        r.state = ConversationRecord::State::ready;
        r.corrected = false;
        r.voicePrints = update.prints;
        // The old summary stays readable but is marked, since the text it was made from has been
        // replaced.
        if (r.summary)
            r.summaryOutdated = true;
        // A link that already exists wins over the recognition of the user's own voice.
        if (update.me && me && !r.speakerPeople.count(*update.me)) {
            r.speakerPeople[*update.me] = me->id;
            r.speakerNames[*update.me] = me->name;
        }
        // Final text alone is polished; live updates are replaced by the next one anyway.
        if (activeHooks().textPolisher) {
            for (ConversationTurn &turn : r.turns)
                turn.text = activeHooks().textPolisher(turn.text);
        }
        if (update.me)
            nameSpeakerFromCall(r, *update.me);
    }
    // Worked out before the save, which moves the record away. A record without a single word, or
    // one kept on the device, gets no automatic summary.
    const bool summarizeNow = update.final && !r.deviceOnly
        && std::any_of(r.turns.cbegin(), r.turns.cend(), [](const ConversationTurn &turn) { return turn.wordCount >= 1; });
    save(std::move(r));
    // After the save, so that the summary is asked for a record that already holds the final
    // turns.
    if (summarizeNow && summaryConsent() && !isPrivateMode())
        summarize(id, true);
}

void ConversationsModel::announceDiscarded(const QString &message)
{
    m_discarded = message;
    publish();
    QPointer<ConversationsModel> weak(this);
    m_clockSource.schedule(seconds(7), this, [weak, message] {
        // Clears the notice after seven seconds only if the same text is still shown; a different
        // one that replaced it stays.
        if (weak && weak->m_discarded == message) {
            weak->m_discarded.reset();
            weak->publish();
        }
    });
}

} // namespace vesko
