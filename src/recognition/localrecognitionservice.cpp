/*
 * Installs, loads, runs and removes the local speech models, with at most one recognizer held at a
 * time. Verification, conversion, loading and decoding run on one serial inference executor, while
 * the service's own state changes outside it, so a coroutine that resumes after such work first
 * checks that the service still exists. A job is bracketed by beginUse and endUse, which set one
 * busy flag, publish it and stop or start the idle-unload timer; a second job is refused as busy,
 * not queued. Preparations are the exception: callers join the one under way. A failure traced to
 * damaged files deletes the model folder, so the engine has to be installed again through
 * download, conversion and a swap of folders.
 */
#include "localrecognitionservice.h"

#include "cancelledfailure.h"
#include "clock.h"
#include "diagnosticlogger.h"
#include "downloadconnection.h"
#include "enginedownloads.h"
#include "identifiers.h"
#include "leftovers.h"
#include "logging.h"
#include "paths.h"
#include "serialexecutor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>

#include <parakeet/parakeet.h>
#include <speech/stagingfolder.h>
#include <whisper/whisper.h>

#include <algorithm>
#include <system_error>

VESKO_LOGGING_CATEGORY(lcLocalRecognition, "LocalRecognition")

namespace vesko {

using Code = LocalRecognitionError::Code;

namespace {
// Marked noreturn so that a branch ending in this call needs no value or break after it, as in the
// default case of installSteps.
[[noreturn]] void fail(Code code) { throw LocalRecognitionError(code); }

QString msText(const QElapsedTimer &timer) { return QString::number(timer.elapsed()); }

// Separates a failed folder operation from the LocalRecognitionError codes. It derives from
// std::runtime_error, so what() carries the path that could not be created, moved or removed.
class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service may go (at quit) while work it awaits runs on the inference thread or in another
// preparation: what resumes after that touches nothing of it.
void throwIfGone(const QPointer<LocalRecognitionService> &self)
{
    // The QPointer has to be made before the first co_await, while `this` is certainly alive;
    // afterwards it reads null once the service is destroyed. Ending as a cancellation lets the
    // coroutine unwind without a report of a failed model.
    if (!self)
        throw CancelledError();
}
} // namespace

LocalRecognitionService::LocalRecognitionService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_checks(m_deps.root.isEmpty() ? defaultRoot() : m_deps.root)
    , m_inference(std::make_unique<SerialExecutor>(QStringLiteral("vesko.local-recognition")))
{
    // Dependencies left unset get working defaults here, and those the caller supplied stay as
    // they are. The initializer list has already settled the root: an empty one means the default
    // model root.
    if (!m_deps.clock)
        m_deps.clock = &Clock::system();
    if (!m_deps.convertModel) {
        // The tables are captured by copy instead of through `this`, because convertPublished runs
        // this function on the inference thread, where the service may already be gone.
        m_deps.convertModel = [parakeetTable = m_deps.downloads.parakeet, whisperTable = m_deps.downloads.whisper](
                                  LocalRecognitionEngine engine, const QString &published, const QString &folder,
                                  const std::function<void(double)> &fraction, const std::function<void()> &check) {
            // The folder records where its files came from.
            const auto source = [](const std::function<PinnedModel()> &table) {
                // The table is read when a conversion runs, not at construction. Without a table
                // the pair holds two empty strings.
                const PinnedModel model = table ? table() : PinnedModel();
                return std::pair(model.repository.toStdString(), model.revision.toStdString());
            };
            if (engine == LocalRecognitionEngine::parakeet) {
                parakeet::Source from;
                // Without a Parakeet table `from` keeps the values that parakeet::Source starts
                // with, instead of being overwritten with empty strings.
                if (parakeetTable)
                    std::tie(from.repository, from.revision) = source(parakeetTable);
                parakeet::installModel(published.toStdString(), folder.toStdString(), fraction, check, from);
                return;
            }
            // Only Parakeet and Whisper are converted. The two GigaAM engines go through
            // installSteps without convertPublished, so a call for them here is refused.
            if (engine != LocalRecognitionEngine::whisperKit)
                throw LocalRecognitionError(Code::unknownEngine);
            whisper::Source from;
            std::tie(from.repository, from.revision) = source(whisperTable);
            whisper::installModel(published.toStdString(), folder.toStdString(), fraction, check, from);
        };
    }
    if (!m_deps.isConverted) {
        m_deps.isConverted = [](LocalRecognitionEngine engine, const QString &folder) {
            if (engine == LocalRecognitionEngine::parakeet)
                return parakeet::isComplete(folder.toStdString());
            // Engines without a conversion answer false, so a folder of theirs never counts as
            // converted.
            return engine == LocalRecognitionEngine::whisperKit && whisper::isComplete(folder.toStdString());
        };
    }
    sweepLeftovers();
    if (!m_deps.availableBytes) {
        m_deps.availableBytes = [](const QString &path) -> std::optional<qint64> {
            // Nothing is returned for a volume that cannot be examined, and installSteps then goes
            // on without its space check instead of refusing the installation.
            const QStorageInfo info(path);
            if (!info.isValid())
                return std::nullopt;
            return info.bytesAvailable();
        };
    }
}

namespace {
/// Bytes of `files` not yet in `folder` at their full size.
qint64 missingBytes(const std::vector<ModelAsset> &files, const QString &folder)
{
    // A file counts in full unless its size matches exactly: a missing file has size 0, and a
    // partial one gives no credit for what is there. With files of 600 and 400 MB, where the
    // second is complete and the first half loaded, 600 MB are missing. Only sizes are compared
    // here, not digests.
    qint64 missing = 0;
    for (const ModelAsset &file : files)
        if (QFileInfo(folder + QLatin1Char('/') + file.name).size() != file.bytes)
            missing += file.bytes;
    return missing;
}

qint64 bytesOf(const std::vector<ModelAsset> &files)
{
    qint64 total = 0;
    for (const ModelAsset &file : files)
        total += file.bytes;
    return total;
}

// What the engine's folder takes per byte of the published weights: Parakeet stores the
// published 32-bit weights in 16 bits, Whisper keeps its 16-bit ones as they are.
double storedShare(LocalRecognitionEngine engine) { return engine == LocalRecognitionEngine::parakeet ? 0.5 : 1.0; }
} // namespace

// Estimates the free space an installation needs beyond what its downloads folder already holds.
// The result 0 means that no estimate is possible, and the caller then falls back to
// requiredFreeBytes alone.
qint64 LocalRecognitionService::installPeakBytes(LocalRecognitionEngine engine, const QString &downloads) const
{
    // Slack for the records, the folders' own blocks and what the file system keeps back.
    constexpr qint64 slack = 64'000'000;
    const ModelDownloadContext &context = m_deps.downloads;
    try {
        switch (engine) {
        case LocalRecognitionEngine::parakeet:
        // A finished conversion in the downloads folder leaves only renames to do, hence just the
        // slack. This is the same test by which installSteps skips the download, so the estimate
        // and the steps agree.
        case LocalRecognitionEngine::whisperKit: {
            // At the peak the published files and the converted folder are both on the disk.
            if (m_deps.isConverted(engine, downloads + QLatin1Char('/') + localengine::modelFolderName(engine)))
                return slack;
            const std::function<PinnedModel()> &table = engine == LocalRecognitionEngine::parakeet ? context.parakeet : context.whisper;
            if (!table)
                return 0;
            const PinnedModel model = table();
            const qint64 published = missingBytes(model.files, downloads + QLatin1Char('/') + model.folderName());
            // The download still missing, plus the whole converted copy, plus slack. For 1000 MB
            // of published files with 400 MB already there, Parakeet needs 600 + 500 + 64 = 1164
            // MB and Whisper 600 + 1000 + 64 = 1664 MB.
            return published + qint64(double(bytesOf(model.files)) * storedShare(engine)) + slack;
        }
        case LocalRecognitionEngine::gigaam:
            // The MLX files are used as they are published, so no second copy is counted, and
            // files already complete in the staging folder are subtracted.
            return context.table ? missingBytes(context.table().mlx, downloads + QStringLiteral("/gigaam-v3-mlx-fp16")) + slack : 0;
        // Files already downloaded are not subtracted here, so the estimate is the same for a
        // first and a resumed installation: 300 MB of sources ask for 600 + 64 = 664 MB.
        case LocalRecognitionEngine::gigaamCoreML:
            // The sources, and the prepared copies of them.
            return context.table ? 2 * bytesOf(context.table().coreml) + slack : 0;
        default:
            return 0;
        }
    } catch (const std::exception &) {
        // A table that cannot be read fails the download itself, with its own message.
        return 0;
    }
}

// Collects the digests of the files named by all the tables, whichever engine is being swept. A
// set is used, so a digest listed twice appears once.
QSet<QString> LocalRecognitionService::wantedDigests() const
{
    QSet<QString> wanted;
    const ModelDownloadContext &context = m_deps.downloads;
    auto add = [&wanted](const std::vector<ModelAsset> &files) {
        for (const ModelAsset &file : files)
            wanted.insert(file.sha256);
    };
    // A table that cannot be read names nothing: the sweep then keeps every record.
    try {
        if (context.parakeet)
            add(context.parakeet().files);
        if (context.whisper)
            add(context.whisper().files);
        if (context.table) {
            const GigaAMAssetTable table = context.table();
            add(table.mlx);
            add(table.coreml);
        }
    } catch (const std::exception &) {
        // One unreadable table discards the digests already collected from the others as well. A
        // partial set would make the records of the unread table look unwanted.
        return {};
    }
    return wanted;
}

// With an engine the sweep is given that engine's raw value; without one it gets an empty string,
// as at construction. A line is logged only when something was removed.
void LocalRecognitionService::sweepLeftovers(std::optional<LocalRecognitionEngine> engine)
{
    // Here and now: at start-up before any download, after an installation within its use.
    const leftovers::Swept swept = leftovers::sweep(root(), wantedDigests(), engine ? localengine::rawValue(*engine) : QString());
    if (swept.entries > 0)
        log(QStringLiteral("leftovers:swept entries=%1 bytes=%2").arg(swept.entries).arg(swept.bytes));
}

// The steps have an order: first cancel what may still be running, then hand the recognizer to the
// inference executor, and only then drop the executor. Coroutines that are still waiting find
// their QPointer null when they resume and end with CancelledError.
LocalRecognitionService::~LocalRecognitionService()
{
    // A conversion on the inference thread stops at its next check.
    m_lifetime.cancel();
    cancelIdleUnload();
    if (m_preparation)
        m_preparation->source.cancel();
    // The recognizer is released on the thread that ran it.
    if (m_recognizer) {
        // The member is moved out and the posted closure releases its own copy, so the destructor
        // does not itself decide when a large model is torn down on the calling thread.
        auto recognizer = std::move(m_recognizer);
        m_inference->post([recognizer]() mutable { recognizer.reset(); });
    }
    m_inference.reset();
}

QString LocalRecognitionService::defaultRoot() { return localengine::defaultModelRoot(); }

std::optional<QString> LocalRecognitionService::retainedSessionId() const
{
    if (!m_retainedSession)
        return std::nullopt;
    return m_retainedSession->id;
}

void LocalRecognitionService::log(const QString &line)
{
    DiagnosticLogger::shared().info(QStringLiteral("LocalRecognition"), line);
}

// Without a machine to ask, the state is nominal, so the checks for critical heat never refuse a
// transcription.
ThermalState LocalRecognitionService::thermalState() const
{
    return m_deps.machine ? m_deps.machine->thermalState() : ThermalState::nominal;
}

// Copies engine and busy flag in one step into the object that other threads read, so they never
// see the engine of one moment with the flag of another. The signal is emitted even when neither
// value changed.
void LocalRecognitionService::publish()
{
    m_availability.publish(m_loadedEngine, m_isBusy);
    Q_EMIT availabilityChanged();
}

// Both refusals come before any state changes, so a caller whose beginUse threw must not call
// endUse. `force` lets the clips of a conversation pass their own session's block, but not the
// busy flag: two decodes still cannot overlap.
void LocalRecognitionService::beginUse(bool force, const CancellationToken &token)
{
    if (token.isCancelled())
        throw CancelledError();
    if (m_isBusy || (m_conversationSession && !force))
        fail(Code::busy);
    m_isBusy = true;
    publish();
    cancelIdleUnload();
}

// Pairs with a beginUse that succeeded, on the failing paths too; otherwise the service would stay
// busy and refuse everything after. Callers run throwIfGone first, because this touches members.
void LocalRecognitionService::endUse()
{
    m_isBusy = false;
    publish();
    scheduleIdleUnload();
}

void LocalRecognitionService::cancelIdleUnload()
{
    // 0 stands for no timer. The timer callback sets it to 0 as well, so a timer that has already
    // fired is not cancelled.
    if (m_idleTimer) {
        m_deps.clock->cancel(m_idleTimer);
        m_idleTimer = 0;
    }
}

void LocalRecognitionService::scheduleIdleUnload()
{
    // Cancelling first keeps a single timer and restarts the full delay after each use. No timer
    // is set while the loaded engine is the one a session retains, but an engine other than the
    // retained one may still go.
    cancelIdleUnload();
    if (!m_loadedEngine || (m_retainedSession && m_retainedSession->engine == *m_loadedEngine))
        return;
    // The engine is fixed now and compared again when the timer fires, so a timer meant for
    // Parakeet cannot unload a Whisper model loaded since.
    const LocalRecognitionEngine engine = *m_loadedEngine;
    m_idleTimer = m_deps.clock->schedule(idleUnloadDelay(), this, [this, engine] {
        m_idleTimer = 0;
        QCoro::connect(unloadIfIdle(engine), this, [] {});
    });
}

QCoro::Task<> LocalRecognitionService::unloadIfIdle(LocalRecognitionEngine engine)
{
    if (m_isBusy || m_loadedEngine != engine || (m_retainedSession && m_retainedSession->engine == engine))
        co_return;
    co_await unloadAll();
}

QCoro::Task<> LocalRecognitionService::unloadAll()
{
    // During a conversation the model stays, whoever asks. Otherwise the busy flag is set
    // directly, without beginUse, so that no job starts between the release and the cleared
    // engine. If the service goes meanwhile, unload throws before the flag is written again.
    if (m_conversationSession)
        co_return;
    m_isBusy = true;
    publish();
    co_await unload();
    m_isBusy = false;
    publish();
}

QCoro::Task<> LocalRecognitionService::unload()
{
    if (m_recognizer) {
        QPointer<LocalRecognitionService> self(this);
        // Moving the recognizer out empties the member at once, so nothing can pick it up during
        // the wait, and the service's reference is dropped on the inference thread.
        auto release = [recognizer = std::move(m_recognizer)]() mutable { recognizer.reset(); };
        co_await m_inference->run(std::move(release));
        throwIfGone(self);
    }
    m_recognizer.reset();
    m_loadedEngine.reset();
    publish();
}

// Makes `engine` the loaded one, or throws with it not loaded. Expects the caller to hold the busy
// flag, since it awaits several times while replacing the recognizer. The files are verified
// before the old engine is unloaded, so a model that fails this check does not cost the user the
// one in memory.
QCoro::Task<> LocalRecognitionService::load(LocalRecognitionEngine engine, CancellationToken token)
{
    if (m_loadedEngine == engine)
        co_return;
    QPointer<LocalRecognitionService> self(this);
    // A copy goes into the closure, so the verification on the inference thread does not reach
    // into the service.
    const InstallationChecks checks = m_checks;
    auto verify = [checks, engine] { checks.verifyInstallation(engine); };
    // co_await is not allowed inside a catch block, so the exception is kept here and dealt with
    // after it. The same pattern recurs below wherever cleanup has to wait for something.
    std::exception_ptr damaged;
    try {
        co_await m_inference->run(std::move(verify));
    } catch (const LocalRecognitionError &error) {
        // Other codes, such as a model that is not installed, go straight to the caller. Only
        // damage leads to the folder being deleted.
        if (error.code() != Code::damagedModel)
            throw;
        damaged = std::current_exception();
    }
    throwIfGone(self);
    if (damaged) {
        co_await discardDamaged(engine, QStringLiteral("check"));
        std::rethrow_exception(damaged);
    }
    co_await unload();
    std::exception_ptr failure;
    try {
        if (token.isCancelled())
            throw CancelledError();
        QElapsedTimer timer;
        timer.start();
        log(QStringLiteral("load:start engine=") + localengine::rawValue(engine));
        if (!localengine::hasModel(engine))
            co_return;
        if (!m_deps.recognizers)
            fail(Code::unsupportedDevice);
        LocalRecognizerFactory *factory = m_deps.recognizers;
        const QString folder = m_checks.modelFolder(engine);
        auto create = [factory, engine, folder] { return std::shared_ptr<LocalRecognizer>(factory->create(engine, folder)); };
        std::shared_ptr<LocalRecognizer> recognizer = co_await m_inference->run(std::move(create));
        throwIfGone(self); // the recognizer goes with this frame
        m_recognizer = recognizer;
        if (engine == LocalRecognitionEngine::gigaamCoreML)
            log(QStringLiteral("gigaam:speechCuts=") + QLatin1String(recognizer->usesSpeechCuts() ? "true" : "false"));
        if (token.isCancelled())
            throw CancelledError();
        // Set last, after the final cancellation check, so m_loadedEngine never names an engine
        // whose load failed. transcribe relies on this to tell a failed decode from a failed load.
        m_loadedEngine = engine;
        log(QStringLiteral("load:done engine=") + localengine::rawValue(engine) + QStringLiteral(" elapsedMs=") + msText(timer));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The handler above also catches the CancelledError of the inner throwIfGone. Without this
    // second check unload would run on a destroyed service.
    throwIfGone(self);
    co_await unload();
    throwIfGone(self);
    // Judged after unload, so no recognizer is held while the files are hashed and perhaps
    // deleted. When the files prove intact, the original failure goes on to the caller unchanged.
    const bool damagedNow = co_await isDamagedAfter(engine, failure);
    if (damagedNow)
        throw LocalRecognitionError(Code::damagedModel);
    std::rethrow_exception(failure);
}

namespace {
/// A failure that may come from what the engine read of its folder: not a cancellation, not
/// the service's own refusal, not a lack of memory.
bool mayComeFromTheFiles(const std::exception_ptr &failure)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. Anything not recognised
    // counts as possibly caused by the files; that costs one full check, since only the digests
    // decide whether the model is deleted.
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        return false;
    } catch (const LocalRecognitionError &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    } catch (...) {
        return true;
    }
}

QString whatOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        // The text goes into one log line, so line breaks and runs of spaces are collapsed and it
        // is cut to 200 characters.
        return QString::fromUtf8(e.what()).simplified().left(200);
    } catch (...) {
        return QStringLiteral("unknown");
    }
}
} // namespace

// Decides whether a failure was caused by broken files, and if so has already deleted the model by
// the time it returns true. For example, a runtime_error while decoding leads to hashing: one
// wrong digest removes the folder, emits modelDamaged and turns the caller's error into
// damagedModel, while matching digests leave both error and model alone.
QCoro::Task<bool> LocalRecognitionService::isDamagedAfter(LocalRecognitionEngine engine, std::exception_ptr failure)
{
    if (!localengine::hasModel(engine) || !mayComeFromTheFiles(failure))
        co_return false;
    QPointer<LocalRecognitionService> self(this);
    const InstallationChecks checks = m_checks;
    // Every file is hashed: a second or two for the largest model.
    auto complete = [checks, engine] {
        // A record of an older version cannot vouch for the weights: the model is prepared afresh.
        if (!checks.hasEveryDigest(engine))
            return false;
        try {
            checks.verifyInstallation(engine, InstallationChecks::Depth::complete);
            return true;
        } catch (...) {
            // Any exception counts as not intact, including one from a file that cannot be read,
            // so the folder is then discarded.
            return false;
        }
    };
    QElapsedTimer timer;
    timer.start();
    const bool intact = co_await m_inference->run(std::move(complete));
    throwIfGone(self);
    log(QStringLiteral("check:complete engine=") + localengine::rawValue(engine) + QStringLiteral(" intact=")
        + (intact ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" elapsedMs=") + msText(timer)
        + QStringLiteral(" after=") + whatOf(failure));
    if (intact)
        co_return false;
    co_await discardDamaged(engine, QStringLiteral("complete"));
    co_return true;
}

QCoro::Task<> LocalRecognitionService::discardDamaged(LocalRecognitionEngine engine, QString found)
{
    QPointer<LocalRecognitionService> self(this);
    // The recognizer has to go before its folder does, because it was created from that folder.
    if (m_loadedEngine == engine) {
        co_await unload();
        throwIfGone(self);
    }
    // Its files are of no use to anyone: the folder goes now, so that the engine no longer
    // counts as installed and its preparation fetches it again.
    const QString folder = m_checks.modelFolder(engine);
    // A folder that is already absent counts as removed. The signal below is sent even if removal
    // failed, so listeners should not take it as proof that the folder is gone.
    const bool removed = !QFileInfo::exists(folder) || QDir(folder).removeRecursively();
    log(QStringLiteral("model:damaged engine=") + localengine::rawValue(engine) + QStringLiteral(" found=") + found
        + QStringLiteral(" removed=") + (removed ? QStringLiteral("true") : QStringLiteral("false")));
    Q_EMIT modelDamaged(engine);
}

// Waits for the shared preparation and asks `settled` whether its result serves this caller. True
// means it did; false means no preparation is left and the caller may start its own. `settled` may
// also throw, which ends the wait with that error. It is called only after the check that the
// service exists, so it may use members.
QCoro::Task<bool> LocalRecognitionService::joinPreparations(CancellationToken token,
                                                           std::function<bool(const Preparation &)> settled)
{
    QPointer<LocalRecognitionService> self(this);
    // A loop, because another waiter may resume first and start a new preparation, which then has
    // to be awaited too.
    while (m_preparation) {
        // A copy, since m_preparation can be reset or replaced during the wait; the shared state
        // stays alive through its shared_ptr.
        const Preparation joined = *m_preparation;
        co_await joined.state->done.wait();
        throwIfGone(self);
        if (token.isCancelled())
            throw CancelledError();
        if (settled(joined))
            co_return true;
        // The id is compared so that only the preparation just awaited is cleared, not a newer one
        // that has taken its place.
        if (m_preparation && m_preparation->id == joined.id)
            m_preparation.reset();
    }
    co_return false;
}

// Reports its outcome through `state` and does not throw it. The error and the cancelled flag are
// written before `done` is set on both paths, because waiters read them as soon as they wake, and
// a path without `done` would leave them waiting forever.
QCoro::Task<> LocalRecognitionService::runPreparation(LocalRecognitionEngine engine,
                                                      std::shared_ptr<SharedPreparation> state,
                                                      CancellationToken token)
{
    try {
        beginUse(false, token);
    } catch (...) {
        state->error = std::current_exception();
        state->cancelled = token.isCancelled();
        state->done.set();
        co_return;
    }
    QPointer<LocalRecognitionService> self(this);
    std::exception_ptr failure;
    try {
        co_await load(engine, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Unlike elsewhere, a missing service does not end the coroutine here: the state is shared,
    // and its waiters still have to be woken.
    if (self)
        endUse();
    state->error = failure;
    state->cancelled = token.isCancelled();
    state->done.set();
}

QCoro::Task<> LocalRecognitionService::prepare(LocalRecognitionEngine engine, CancellationToken token)
{
    if (m_conversationSession)
        fail(Code::busy);
    if (token.isCancelled())
        throw CancelledError();
    if (!localengine::hasModel(engine))
        co_return;
    QPointer<LocalRecognitionService> self(this);
    // Success counts only for the same engine, and only if it is still loaded after the wait. A
    // real error is passed on to the joiner. If the creator cancelled, the joiner is not cancelled
    // with it: false sends it on to start a preparation itself.
    auto loadedBy = [this, engine](const Preparation &joined) {
        if (!joined.state->error)
            return joined.engine == engine && m_loadedEngine == engine;
        if (!joined.state->cancelled && !isCancellation(joined.state->error))
            std::rethrow_exception(joined.state->error);
        return false;
    };
    const bool loaded = co_await joinPreparations(token, std::move(loadedBy));
    if (loaded)
        co_return;
    Preparation mine{QUuid::createUuid(), engine, std::make_shared<SharedPreparation>(), CancellationSource()};
    // Stored before runPreparation is called, because a QCoro task starts running at once and may
    // publish; anyone who reacts to that already finds the preparation to join.
    m_preparation = mine;
    auto task = runPreparation(engine, mine.state, mine.source.token());
    {
        // Only the creator's cancellation stops the shared work; joiners never do.
        CancellationRegistration forward(token, [source = mine.source] { source.cancel(); });
        co_await mine.state->done.wait();
    }
    // The registration has ended with its block, and the task is awaited so that its frame is
    // finished before this one goes on.
    co_await std::move(task);
    throwIfGone(self);
    if (m_preparation && m_preparation->id == mine.id)
        m_preparation.reset();
    if (mine.state->error)
        std::rethrow_exception(mine.state->error);
    if (token.isCancelled())
        throw CancelledError();
}

// Checks that need no model come first, so an unknown engine, an unsupported language or an
// overheated computer is reported without loading anything. Verification, loading and decoding
// then happen within one use, and the result is trimmed of surrounding white space.
QCoro::Task<QString> LocalRecognitionService::transcribe(QString audioPath, LocalRecognitionEngine engine,
                                                         QString language, std::optional<double> maximumSeconds,
                                                         CancellationToken token)
{
    if (!localengine::hasModel(engine))
        fail(Code::unknownEngine);
    if (!localengine::supports(engine, language))
        fail(Code::unsupportedLanguage);
    if (thermalState() == ThermalState::critical)
        fail(Code::deviceTooHot);
    QPointer<LocalRecognitionService> self(this);
    // While a preparation runs the service is busy, and beginUse would refuse. Joining it first
    // turns that refusal into a wait, and load then returns at once if the engine is in place.
    if (m_preparation)
        co_await prepare(engine, token);
    beginUse(false, token);
    std::exception_ptr failure;
    QString text;
    try {
        co_await load(engine, token);
        if (token.isCancelled())
            throw CancelledError();
        QElapsedTimer timer;
        timer.start();
        log(QStringLiteral("decode:start engine=") + localengine::rawValue(engine));
        // The closure holds its own reference, so the recognizer stays alive for the whole decode
        // whatever happens to the member.
        std::shared_ptr<LocalRecognizer> recognizer = m_recognizer;
        if (!recognizer)
            fail(engine == LocalRecognitionEngine::gigaamCoreML ? Code::unsupportedDevice : Code::notInstalled);
        // Only the GigaAM "Core ML" engine keeps to a time limit.
        const std::optional<double> limit = engine == LocalRecognitionEngine::gigaamCoreML ? maximumSeconds : std::nullopt;
        auto decode = [recognizer, audioPath, language, limit, token] {
            return recognizer->transcribeSpeech(audioPath, language, limit, token);
        };
        text = co_await m_inference->run(std::move(decode));
        throwIfGone(self);
        if (token.isCancelled())
            throw CancelledError();
        log(QStringLiteral("decode:done engine=") + localengine::rawValue(engine) + QStringLiteral(" elapsedMs=")
            + msText(timer) + QStringLiteral(" chars=") + QString::number(text.size()));
    } catch (const std::exception &error) {
        // log is a member function, so once the service is gone the exception leaves directly.
        if (!self)
            throw;
        // The caller may fall back to the cloud without a word: say here why this computer could not.
        log(QStringLiteral("decode:failed engine=") + localengine::rawValue(engine) + QStringLiteral(" error=")
            + QString::fromUtf8(error.what()));
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    throwIfGone(self);
    // A loaded engine means the failure came from decoding: load sets m_loadedEngine only on
    // success. The busy flag is still held, so nobody starts using the model while its files are
    // being hashed.
    if (failure && m_loadedEngine == engine) {
        // The load's own failures were judged there.
        try {
            const bool damagedNow = co_await isDamagedAfter(engine, failure);
            if (damagedNow)
                failure = std::make_exception_ptr(LocalRecognitionError(Code::damagedModel));
        } catch (...) {
            failure = std::current_exception();
        }
        throwIfGone(self);
    }
    endUse();
    if (failure)
        std::rethrow_exception(failure);
    co_return text.trimmed();
}

// Deletes the installed folder and also the engine's downloads, so no partial or converted files
// are picked up by the next installation. A folder that does not exist is no error, so removing a
// model twice succeeds.
QCoro::Task<> LocalRecognitionService::removeModel(LocalRecognitionEngine engine, CancellationToken token)
{
    if (!localengine::hasModel(engine))
        co_return;
    QPointer<LocalRecognitionService> self(this);
    beginUse(false, token);
    std::exception_ptr failure;
    try {
        if (m_loadedEngine == engine)
            co_await unload();
        throwIfGone(self);
        const QString folder = m_checks.modelFolder(engine);
        if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
            throw FileSystemError("cannot remove " + folder.toStdString());
        const QString downloads = root() + QStringLiteral("/Downloads/") + localengine::rawValue(engine);
        if (QFileInfo::exists(downloads) && !QDir(downloads).removeRecursively())
            throw FileSystemError("cannot remove " + downloads.toStdString());
    } catch (...) {
        failure = std::current_exception();
    }
    throwIfGone(self);
    endUse();
    if (failure)
        std::rethrow_exception(failure);
}

// Keeps the engine in memory between uses until releaseSession comes with the same id. A later
// call replaces the earlier session; only a conversation with another id blocks it.
QCoro::Task<> LocalRecognitionService::retainSession(QString id, LocalRecognitionEngine engine, CancellationToken token)
{
    if (m_conversationSession && *m_conversationSession != id)
        fail(Code::busy);
    if (token.isCancelled())
        throw CancelledError();
    if (!localengine::hasModel(engine))
        co_return;
    // Recorded before preparing, so that the endUse at the end of the preparation already sees it
    // and sets no idle timer.
    m_retainedSession = RetainedSession{id, engine};
    cancelIdleUnload();
    co_await prepare(engine, token);
}

void LocalRecognitionService::releaseSession(const QString &id)
{
    // Another id is ignored, so a late release from an earlier session cannot end the hold of the
    // current one.
    if (m_retainedSession && m_retainedSession->id == id) {
        m_retainedSession.reset();
        scheduleIdleUnload();
    }
}

QCoro::Task<> LocalRecognitionService::beginConversationSession(QString id, CancellationToken token)
{
    QPointer<LocalRecognitionService> self(this);
    // No earlier result is enough, not even a loaded model, so this waits until no preparation is
    // left. Real errors of those preparations are not passed on either.
    const auto never = [](const Preparation &) { return false; };
    co_await joinPreparations(token, never);
    if (m_conversationSession || m_preparation)
        fail(Code::busy);
    beginUse(false, token);
    // The engine conversations recognise with: GigaAM where it can be had, else Parakeet.
    const LocalRecognitionEngine engine = localengine::conversationEngine();
    // Set only after beginUse(false), which refuses as soon as a conversation session exists. It
    // is set before load, so the session already blocks other jobs while the model is loading.
    m_conversationSession = id;
    m_retainedSession = RetainedSession{id, engine};
    std::exception_ptr failure;
    try {
        co_await load(engine, token);
    } catch (...) {
        failure = std::current_exception();
    }
    throwIfGone(self);
    if (failure) {
        // A failed start leaves no session behind, so others are not refused as busy, and endUse
        // below may schedule the unload of whatever is still loaded.
        m_conversationSession.reset();
        m_retainedSession.reset();
    }
    endUse();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::vector<GigaAMTimedWord>> LocalRecognitionService::transcribeConversationClip(std::vector<float> samples,
                                                                                             QString sessionID,
                                                                                             CancellationToken token)
{
    std::vector<std::vector<float>> clips;
    clips.push_back(std::move(samples));
    std::vector<std::vector<GigaAMTimedWord>> words = co_await transcribeConversationClips(std::move(clips), std::move(sessionID), token);
    // One clip goes in, and the one-clip branch of transcribeConversationClips returns a list of
    // exactly one, so front() is valid here.
    co_return std::move(words.front());
}

QCoro::Task<std::vector<std::vector<GigaAMTimedWord>>>
LocalRecognitionService::transcribeConversationClips(std::vector<std::vector<float>> clips, QString sessionID,
                                                     CancellationToken token)
{
    // Clips do not load a model themselves: the session must be the current one and its engine
    // must already be loaded by beginConversationSession. Anything else is notReady, not a slow
    // load in the middle of a conversation.
    if (!m_conversationSession || *m_conversationSession != sessionID || !m_retainedSession
        || m_retainedSession->id != sessionID || m_loadedEngine != m_retainedSession->engine || !m_recognizer)
        fail(Code::notReady);
    if (thermalState() == ThermalState::critical)
        fail(Code::deviceTooHot);
    QPointer<LocalRecognitionService> self(this);
    beginUse(true, token);
    std::shared_ptr<LocalRecognizer> recognizer = m_recognizer;
    std::exception_ptr failure;
    std::vector<std::vector<GigaAMTimedWord>> words;
    try {
        auto decode = [recognizer, clips = std::move(clips), token] {
            // A single clip takes the plain call and is wrapped, so callers get one list of words
            // per clip in either case.
            if (clips.size() == 1)
                return std::vector<std::vector<GigaAMTimedWord>>{recognizer->transcribeSamples(clips.front(), conversationClipLimitSeconds, token)};
            return recognizer->transcribeEachSamples(clips, conversationClipLimitSeconds, token);
        };
        words = co_await m_inference->run(std::move(decode));
    } catch (...) {
        failure = std::current_exception();
    }
    throwIfGone(self);
    endUse();
    if (failure)
        std::rethrow_exception(failure);
    co_return words;
}

void LocalRecognitionService::endConversationSession(const QString &id)
{
    if (!m_conversationSession || *m_conversationSession != id)
        return;
    // Cleared before publish, so that a listener who tries again on the signal is no longer
    // refused. The model itself stays loaded until the idle delay has passed.
    m_conversationSession.reset();
    // Those who were refused as busy may come now.
    publish();
    if (m_retainedSession && m_retainedSession->id == id) {
        m_retainedSession.reset();
        scheduleIdleUnload();
    }
}

// Turns the published files into the engine's own folder at `staged`. `progress` is called once
// here and afterwards from the conversion on the inference thread, so the callback has to cope
// with both threads.
QCoro::Task<> LocalRecognitionService::convertPublished(LocalRecognitionEngine engine, QString published, QString staged,
                                                        ModelProgress progress, CancellationToken token)
{
    if (token.isCancelled())
        throw CancelledError();
    if (progress)
        progress(0.0, enginedownload::convertingText());
    QPointer<LocalRecognitionService> self(this);
    const CancellationToken lifetime = m_lifetime.token();
    // The closure holds copies only and no `this`. The lifetime token is how the destructor stops
    // a conversion that no longer has a service, in addition to the caller's own token.
    auto convert = [engine, published, staged, progress, token, lifetime, convertModel = m_deps.convertModel,
                    isConverted = m_deps.isConverted] {
        const std::function<void(double)> fraction = [progress](double done) {
            if (progress)
                progress(std::clamp(done, 0.0, 1.0), enginedownload::convertingText());
        };
        const auto check = [token, lifetime] {
            if (token.isCancelled() || lifetime.isCancelled())
                throw CancelledError();
        };
        try {
            convertModel(engine, published, staged, fraction, check);
        } catch (const CancelledError &) {
            throw;
        } catch (...) {
            // A conversion that ran out of room says so; the published files stay for the next try.
            if (volumeIsNearlyFull(QFileInfo(staged).path()))
                throw DiskFullError();
            throw;
        }
        // The folder is tested even when the conversion returned normally, so an incomplete result
        // stops here and the published files are kept.
        if (!isConverted(engine, staged))
            throw LocalRecognitionError(Code::damagedModel);
    };
    co_await m_inference->run(std::move(convert));
    throwIfGone(self);
    // The engine reads only its own folder: the published files would double what the model takes.
    QDir(published).removeRecursively();
}

// Holds the busy flag for the whole installation, so no transcription, removal or second
// installation can run against folders that are being moved.
QCoro::Task<> LocalRecognitionService::install(LocalRecognitionEngine engine, ModelProgress progress, CancellationToken token)
{
    if (!localengine::hasModel(engine))
        co_return;
    QPointer<LocalRecognitionService> self(this);
    beginUse(false, token);
    std::exception_ptr failure;
    try {
        co_await installSteps(engine, progress, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // At quit the download's cancellation resumes this after the service has gone.
    throwIfGone(self);
    endUse();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> LocalRecognitionService::installSteps(LocalRecognitionEngine engine, ModelProgress progress,
                                                    CancellationToken token)
{
    auto report = [&progress](std::optional<double> fraction, const QString &text) {
        if (progress)
            progress(fraction, text);
    };
    const QString rootPath = root();
    // "Recognition" and "Downloads" as well: an older version left them 0755.
    if (!paths::ensurePrivateDir(QFileInfo(rootPath).path()) || !paths::ensurePrivateDir(rootPath))
        throw FileSystemError("cannot create " + rootPath.toStdString());
    paths::excludeFromBackup(rootPath);
    const QString downloads = rootPath + QStringLiteral("/Downloads/") + localengine::rawValue(engine);
    if (const auto available = m_deps.availableBytes(rootPath)) {
        // The larger value wins: an estimate of 0 leaves requiredFreeBytes as the floor. The check
        // comes before anything is downloaded, and the error carries both numbers.
        const qint64 needed = std::max(requiredFreeBytes, installPeakBytes(engine, downloads));
        if (*available < needed) {
            log(QStringLiteral("install:space engine=%1 needed=%2 available=%3").arg(localengine::rawValue(engine)).arg(needed).arg(*available));
            throw NotEnoughSpaceError(needed, *available);
        }
    }
    if (!paths::ensurePrivateDir(QFileInfo(downloads).path()) || !paths::ensurePrivateDir(downloads))
        throw FileSystemError("cannot create " + downloads.toStdString());

    QPointer<LocalRecognitionService> self(this);
    QString staged;
    ModelDownloadContext &context = m_deps.downloads;
    switch (engine) {
    case LocalRecognitionEngine::parakeet: {
        // A converted model left in the download folder (a failed install after the move)
        // is taken as it is, without the network.
        staged = downloads + QLatin1Char('/') + localengine::modelFolderName(engine);
        if (m_deps.isConverted(engine, staged))
            break;
        std::function<QCoro::Task<QString>(CancellationToken)> fetch = [&context, downloads, progress](CancellationToken t) {
            return enginedownload::downloadParakeet(context, downloads, progress, t);
        };
        const QString published = co_await downloadconnection::requiringWiFi<QString>(*context.pathMonitor, fetch, token);
        throwIfGone(self);
        co_await convertPublished(engine, published, staged, progress, token);
        break;
    }
    case LocalRecognitionEngine::whisperKit: {
        // As for Parakeet: what a failed late step left converted is taken as it is.
        staged = downloads + QLatin1Char('/') + localengine::modelFolderName(engine);
        if (m_deps.isConverted(engine, staged))
            break;
        std::function<QCoro::Task<QString>(CancellationToken)> fetch = [&context, engine, downloads, progress](CancellationToken t) {
            return enginedownload::downloadWhisper(context, engine, downloads, progress, t);
        };
        const QString published = co_await downloadconnection::requiringWiFi<QString>(*context.pathMonitor, fetch, token);
        throwIfGone(self);
        if (token.isCancelled())
            throw CancelledError();
        // The tokenizer is fetched only when the published folder lacks it. It has to be in place
        // before convertPublished, which is given that folder as its only source and deletes it
        // after success.
        if (!InstallationChecks::hasTokenizerFiles(published)) {
            report(std::nullopt, enginedownload::tokenizerText());
            std::function<QCoro::Task<Unit>(CancellationToken)> tokenizer = [&context, downloads, published](CancellationToken t) -> QCoro::Task<Unit> {
                co_await enginedownload::loadWhisperTokenizer(context, downloads, published, t);
                co_return Unit{};
            };
            co_await downloadconnection::requiringWiFi<Unit>(*context.pathMonitor, tokenizer, token);
            throwIfGone(self);
        }
        InstallationChecks::placeTokenizerFiles(downloads, published);
        co_await convertPublished(engine, published, staged, progress, token);
        break;
    }
    case LocalRecognitionEngine::gigaam: {
        // There is no conversion for this engine: the download goes straight into the folder that
        // is later moved into place.
        staged = downloads + QStringLiteral("/gigaam-v3-mlx-fp16");
        std::function<QCoro::Task<Unit>(CancellationToken)> fetch = [&context, staged, progress](CancellationToken t) -> QCoro::Task<Unit> {
            co_await gigaamdownload::downloadMlx(context, staged, progress, t);
            co_return Unit{};
        };
        co_await downloadconnection::requiringWiFi<Unit>(*context.pathMonitor, fetch, token);
        throwIfGone(self);
        // Checked as they came; on the disk before the folder moves into its place.
        try {
            speech::flushFolder(staged.toStdString());
        } catch (const std::system_error &e) {
            throw FileSystemError(e.what());
        }
        break;
    }
    case LocalRecognitionEngine::gigaamCoreML:
        staged = co_await gigaamdownload::prepareCoreML(context, downloads, progress, token);
        throwIfGone(self);
        break;
    default:
        fail(Code::unknownEngine);
    }
    // The last point at which a cancellation costs nothing: the installed model has not been
    // touched yet, and `staged` stays in the downloads folder for another try.
    if (token.isCancelled())
        throw CancelledError();
    report(std::nullopt, gigaamdownload::preparingText());

    // The working model is set aside, not deleted, until the new one is in place and listed,
    // so a failed install never leaves the user without a model.
    const QString model = m_checks.modelFolder(engine);
    // The aside name lies next to the model, so the move is a rename within one folder and not a
    // copy. The fresh id keeps it from clashing with one left by an interrupted installation.
    const QString aside = model + QStringLiteral(".previous-") + newLowerUuid();
    const bool hadModel = QFileInfo::exists(model);
    // The old folder has to move first, since a rename onto a folder that still has files in it
    // fails.
    if (hadModel && !QDir().rename(model, aside))
        throw FileSystemError("cannot set aside " + model.toStdString());
    auto restorePrevious = [&] {
        // Whatever stands in the model's place is cleared first, so that the rename back can
        // succeed. Without a previous model there is nothing to restore.
        if (hadModel) {
            QDir(model).removeRecursively();
            QDir().rename(aside, model);
        }
    };
    if (!QDir().rename(staged, model)) {
        restorePrevious();
        throw FileSystemError("cannot move the model into " + model.toStdString());
    }
    std::exception_ptr failure;
    try {
        // Until the manifest is written and the token checked once more, the installation can
        // still be undone; after that a cancellation no longer has any effect.
        m_checks.writeInstallationManifest(engine);
        if (token.isCancelled())
            throw CancelledError();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QFile::remove(manifestPath(engine));
        // The new folder goes back to its staging place before restorePrevious would delete it. A
        // next installation of Parakeet or Whisper then finds it converted and needs no download.
        QDir().rename(model, staged);
        restorePrevious();
        std::rethrow_exception(failure);
    }
    // The previous model is deleted only now, with the new one in place and recorded. A failure to
    // delete it does not fail the installation.
    if (hadModel)
        QDir(aside).removeRecursively();
    sweepLeftovers(engine);
    report(1.0, QStringLiteral("Данные скачаны"));
    // The sources of the prepared copies are still in this folder, and they would go on taking
    // about as much space as the model.
    if (engine == LocalRecognitionEngine::gigaamCoreML)
        QDir(downloads).removeRecursively();
}

} // namespace vesko

#include "moc_localrecognitionservice.cpp"
