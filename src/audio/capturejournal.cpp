/*
 * Keeps a dictation's audio on disk while it is recorded and moves what an ended process left
 * behind into the recovery store. begin() creates a WAV and a JSON manifest named by the request,
 * then starts two threads: one runs queued work in order, the other calls fsync at intervals. The
 * write counters and failure state belong to the first, and callers reach them through run() and
 * runSync(). finish() seals the file and discard() deletes it. recoverAtLaunch() later scans the
 * folder and uses the manifests to decide what to move, keep, delete or set aside.
 */
#include "capturejournal.h"

#include "audiocaptureerror.h"
#include "logging.h"
#include "checkednumbers.h"
#include "paths.h"
#include "wavformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

VESKO_LOGGING_CATEGORY(lcCaptureJournal, "AudioCapture")

namespace vesko {

namespace {

// Mono 16-bit audio at 16 kHz: 16000 samples of 2 bytes.
constexpr std::int64_t kBytesPerSecond = 32000;
// 0.3 seconds of audio, 9600 / 32000; anything shorter is not returned or recovered.
constexpr std::int64_t kMinimumAudioBytes = 9600;
constexpr qint64 kManifestLimit = 1499999;
constexpr qint64 kSnapshotLimit = 1048576;
// A manifest's createdAt counts seconds from this moment, with the milliseconds as a fraction.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

[[noreturn]] void throwFile(long code) { throw AudioNativeError::file(code); }

// errno must still be that of the failed call, so callers that clean up first save it and put it
// back.
[[noreturn]] void throwErrno(const QString &what)
{
    throw AudioNativeError(QStringLiteral("POSIX"), errno, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

// QUuid gives the null UUID for text it cannot parse, so the null UUID itself is refused as well.
bool isUuid(const QString &text) { return !QUuid::fromString(text).isNull(); }

// The form in which owners and requests are stored, compared and used as file names. Braces and
// capitals are accepted on input and dropped here.
QString lowerUuid(const QString &text) { return QUuid::fromString(text).toString(QUuid::WithoutBraces).toLower(); }

void writeManifestFile(const QString &path, const QByteArray &json)
{
    QString error;
    if (!paths::writeFileAtomically(path, json, &error))
        throw AudioNativeError(QStringLiteral("POSIX"), EIO, error);
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        throwErrno(QStringLiteral("chmod"));
}

/// The first manifest: complete under its name at once (through a temporary file and a
/// rename), made durable later by the checkpoint thread. The caller is the main thread at a
/// dictation's start, and an fsync there can take a second on a busy disk.
void writeManifestUnsynced(const QString &path, const QByteArray &json)
{
    // The ".new" ending keeps an unfinished manifest out of listManifests(), which takes names
    // ending in .json.
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new"));
    // O_TRUNC reuses a leftover of the same name, while O_NOFOLLOW refuses to write through a link
    // placed there.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throwErrno(QStringLiteral("open manifest"));
    qsizetype done = 0;
    // write() may take fewer bytes than asked or be interrupted by a signal, so it is repeated
    // from `done` on.
    while (done < json.size()) {
        const ssize_t n = ::write(fd, json.constData() + done, static_cast<std::size_t>(json.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so EIO stands in. close() and unlink() may change
            // errno, hence the copy.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.constData());
            errno = error;
            throwErrno(QStringLiteral("write manifest"));
        }
        done += n;
    }
    // The rename gives the final name to a file already written whole, so a reader finds either no
    // manifest or a complete one.
    if (::close(fd) != 0 || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        errno = error;
        throwErrno(QStringLiteral("write manifest"));
    }
}

/// fsync of a file or folder by its path.
bool syncPath(const QString &path, int flags)
{
    // A read-only descriptor is enough for fsync, and a folder cannot be opened for writing at
    // all.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

QByteArray wavFromPCM(const QByteArray &pcm, std::int64_t cap)
{
    // An odd last byte, half a sample, is dropped: 9601 bytes give 9600 and pass, 9599 give 9598
    // and yield an empty result.
    std::int64_t n = std::min<std::int64_t>(cap, pcm.size() & ~qint64(1));
    if (n < kMinimumAudioBytes)
        return {};
    return CaptureJournal::headerForByteCount(static_cast<std::uint32_t>(n)) + pcm.left(n);
}

/// A regular file that is not a link, read whole when at most `limit` bytes.
std::optional<QByteArray> readPlainFile(const QString &path, qint64 limit)
{
    struct stat st {};
    // lstat() describes the link itself, so a link fails the regular-file test below instead of
    // being followed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_size > limit)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void removeJournalFiles(const QString &folder, const QString &requestID)
{
    // The manifest goes first: if the process ends in between, audio without a manifest is not
    // recovered a second time.
    QFile::remove(folder + QLatin1Char('/') + requestID + QStringLiteral(".json"));
    QFile::remove(folder + QLatin1Char('/') + requestID + QStringLiteral(".wav"));
    QFile::remove(folder + QLatin1Char('/') + requestID + QStringLiteral(".pcm"));
}

} // namespace

// ---- services ------------------------------------------------------------------------

CaptureRecoveryServices &CaptureRecoveryServices::shared()
{
    // The store opener and the choices of now start empty; until an opener is assigned,
    // recoverAtLaunch() and resolveRecoverable() throw.
    static CaptureRecoveryServices services{&CaptureRecoveryServices::defaultRecordingsDirectory, nullptr,
                                            &CaptureRecoveryServices::defaultIsDeviceOnly, {}};
    return services;
}

std::optional<QString> CaptureRecoveryServices::defaultRecordingsDirectory(const QString &owner)
{
    // The owner becomes a folder name, so text that is not a UUID must not reach the path.
    if (!isUuid(owner))
        return std::nullopt;
    const QString path = paths::veskoData() + QStringLiteral("/Recordings/") + lowerUuid(owner);
    if (!paths::ensurePrivateDir(path))
        return std::nullopt;
    return path;
}

bool CaptureRecoveryServices::defaultIsDeviceOnly(const std::optional<QString> &engine,
                                                  const std::optional<QString> &policy)
{
    // An automatic policy wins over any engine. Without it, a named engine other than "cloud" or
    // "automatic" counts as device only, and an absent or empty one does not.
    if (policy && *policy == QLatin1String("automatic"))
        return false;
    if (!engine || engine->isEmpty() || *engine == QLatin1String("cloud") || *engine == QLatin1String("automatic"))
        return false;
    return true;
}

// ---- manifest --------------------------------------------------------------------------

QByteArray CaptureJournal::Manifest::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("requestID"), requestID);
    o.insert(QStringLiteral("ownerID"), ownerID);
    o.insert(QStringLiteral("launchID"), launchID);
    o.insert(QStringLiteral("language"), language);
    // Unset optional fields are left out, not written as null: decode() takes a missing key as
    // unset but refuses a null.
    if (outputLanguage)
        o.insert(QStringLiteral("outputLanguage"), *outputLanguage);
    if (outputStyle)
        o.insert(QStringLiteral("outputStyle"), *outputStyle);
    o.insert(QStringLiteral("recognitionEngine"), recognitionEngine);
    o.insert(QStringLiteral("createdAt"), createdAt);
    o.insert(QStringLiteral("limitSeconds"), static_cast<qint64>(limitSeconds));
    if (interrupted)
        o.insert(QStringLiteral("interrupted"), *interrupted);
    // JSON cannot carry raw bytes, so the snapshot travels as base64 text.
    if (writingSnapshot)
        o.insert(QStringLiteral("writingSnapshot"), QString::fromLatin1(writingSnapshot->toBase64()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<CaptureJournal::Manifest> CaptureJournal::Manifest::decode(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    auto str = [&](const char *key) -> std::optional<QString> {
        const auto v = o.value(QLatin1String(key));
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    };
    // A missing key is fine; a value of another type, null included, clears `ok` and makes
    // decode() refuse the whole manifest at its end.
    auto optStr = [&](const char *key, bool &ok) -> std::optional<QString> {
        const auto v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isString()) {
            ok = false;
            return std::nullopt;
        }
        return v.toString();
    };
    Manifest m;
    auto requestID = str("requestID");
    auto ownerID = str("ownerID");
    auto launchID = str("launchID");
    auto language = str("language");
    auto engine = str("recognitionEngine");
    const auto created = o.value(QStringLiteral("createdAt"));
    const auto limit = o.value(QStringLiteral("limitSeconds"));
    // One missing or wrongly typed required field refuses the manifest; recoverAtLaunch() then
    // treats it as damaged and may still rescue the audio.
    if (!requestID || !ownerID || !launchID || !language || !engine || !created.isDouble() || !limit.isDouble())
        return std::nullopt;
    const auto limitValue = numbers::exactInteger<std::int64_t>(limit.toDouble());
    if (!limitValue)
        return std::nullopt;
    bool ok = true;
    m.requestID = *requestID;
    m.ownerID = *ownerID;
    m.launchID = *launchID;
    m.language = *language;
    m.recognitionEngine = *engine;
    m.createdAt = created.toDouble();
    m.limitSeconds = *limitValue;
    m.outputLanguage = optStr("outputLanguage", ok);
    m.outputStyle = optStr("outputStyle", ok);
    const auto interrupted = o.value(QStringLiteral("interrupted"));
    if (!interrupted.isUndefined()) {
        if (!interrupted.isBool())
            return std::nullopt;
        m.interrupted = interrupted.toBool();
    }
    if (auto snapshot = optStr("writingSnapshot", ok))
        m.writingSnapshot = QByteArray::fromBase64(snapshot->toLatin1());
    if (!ok)
        return std::nullopt;
    return m;
}

// ---- journal -----------------------------------------------------------------------------

QString CaptureJournal::currentLaunchID()
{
    // Made once per process. Recovery compares it with a manifest's launchID to tell this
    // process's journals from those of an ended one.
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return id;
}

QString CaptureJournal::journalDirectory(const QString &ownerLower, const std::optional<QString> &directory)
{
    QString base;
    // A given directory takes the place of the owner's recordings folder; the journal's subfolder
    // is added to either.
    if (directory) {
        base = *directory;
    } else {
        auto recordings = CaptureRecoveryServices::shared().recordingsDirectory
            ? CaptureRecoveryServices::shared().recordingsDirectory(ownerLower)
            : CaptureRecoveryServices::defaultRecordingsDirectory(ownerLower);
        if (!recordings)
            throwFile(FileErrorCode::fileNoSuchFile);
        base = *recordings;
    }
    const QString folder = base + QStringLiteral("/CaptureRecovery");
    // Tested before the folder is made or its mode changed, so neither happens behind a link.
    if (paths::isSymlink(folder))
        throwFile(FileErrorCode::fileWriteNoPermission);
    QString error;
    if (!paths::ensurePrivateDir(folder, &error))
        throw AudioNativeError(QStringLiteral("POSIX"), EIO, error);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    paths::excludeFromBackup(folder);
    return folder;
}

QByteArray CaptureJournal::headerForByteCount(std::uint32_t n)
{
    return wav::canonicalHeader(n);
}

std::shared_ptr<CaptureJournal> CaptureJournal::begin(const QString &ownerID, const QString &requestID,
                                                            const QString &language,
                                                            const std::optional<QString> &outputLanguage,
                                                            const std::optional<QString> &outputStyle,
                                                            const QString &recognitionEngine, std::int64_t limitSeconds,
                                                            const std::optional<QByteArray> &writingSnapshot,
                                                            const std::optional<QString> &directory)
{
    std::shared_ptr<CaptureJournal> journal(new CaptureJournal());
    // Both ids end up in paths and in the manifest, so they are checked before anything is
    // created.
    if (!isUuid(ownerID) || !isUuid(requestID))
        throwFile(FileErrorCode::fileReadInvalidFileName);
    const QString owner = lowerUuid(ownerID);
    const QString request = lowerUuid(requestID);
    const QString folder = journalDirectory(owner, directory);
    journal->m_audioURL = folder + QLatin1Char('/') + request + QStringLiteral(".wav");
    journal->m_metadataURL = folder + QLatin1Char('/') + request + QStringLiteral(".json");
    Manifest &m = journal->m_manifest;
    m.requestID = request;
    m.ownerID = owner;
    m.launchID = currentLaunchID();
    m.language = language;
    m.outputLanguage = outputLanguage;
    m.outputStyle = outputStyle;
    m.recognitionEngine = recognitionEngine;
    m.createdAt = kReferenceDate.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    // A limit of 0 becomes 1 and 5000 becomes 1200, at most 38400000 bytes of audio. Recovery
    // refuses manifests outside this range.
    m.limitSeconds = std::clamp<std::int64_t>(limitSeconds, 1, 1200);
    m.writingSnapshot = writingSnapshot;

    const QString pcm = folder + QLatin1Char('/') + request + QStringLiteral(".pcm");
    // QFileInfo::exists() follows links and is false for one that points nowhere, hence the
    // separate link test.
    if (QFileInfo::exists(journal->m_audioURL) || QFileInfo::exists(pcm) || paths::isSymlink(journal->m_audioURL))
        throwFile(FileErrorCode::fileWriteFileExists);
    // O_EXCL closes the gap after the test above: if the file has appeared meanwhile, the open
    // fails instead of reusing it.
    const int fd = ::open(QFile::encodeName(journal->m_audioURL).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          0600);
    if (fd < 0)
        throwFile(FileErrorCode::fileWriteFileExists);
    // The size fields stay at zero until seal() fills them in. Recovery takes the length from the
    // file itself, so an unsealed journal is still readable.
    const QByteArray header = headerForByteCount(0);
    try {
        if (::write(fd, header.constData(), header.size()) != header.size())
            throwErrno(QStringLiteral("write header"));
        if (::lseek(fd, 44, SEEK_SET) != 44)
            throwErrno(QStringLiteral("seek"));
        writeManifestUnsynced(journal->m_metadataURL, m.encode());
    } catch (...) {
        ::close(fd);
        // A failed begin() takes its audio file away again; otherwise another attempt with the
        // same request would be refused as existing.
        QFile::remove(journal->m_audioURL);
        throw;
    }
    journal->m_fd = fd;
    journal->m_folder = folder;
    // Both flags are set before the threads start, so the first checkpoint runs at once and covers
    // the header, the manifest and the folder.
    journal->m_unsynced = true;
    journal->m_manifestUnsynced = true;
    // The threads hold a plain pointer, not a shared one: the destructor joins both, so neither
    // outlives the journal, and they do not keep it alive.
    journal->m_thread = std::thread([raw = journal.get()] { raw->threadMain(); });
    journal->m_checkpointThread = std::thread([raw = journal.get()] { raw->checkpointMain(); });
    return journal;
}

// Work already queued is finished first. Without finish() or discard() the files stay as they are,
// with zero sizes in the header, for a later launch to recover.
CaptureJournal::~CaptureJournal()
{
    {
        std::lock_guard guard(m_queueLock);
        m_stopping = true;
    }
    m_queueCond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The checkpoint thread uses m_fd without a lock, so it has to be joined before the descriptor
    // is closed.
    stopCheckpoints();
    if (m_fd >= 0)
        ::close(m_fd);
}

void CaptureJournal::threadMain()
{
    pthread_setname_np(pthread_self(), "capture-journal");
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(m_queueLock);
            m_queueCond.wait(guard, [this] { return m_stopping || !m_work.empty(); });
            // Leaving on an empty queue, and not on m_stopping alone, lets blocks queued before
            // the stop still be written.
            if (m_work.empty())
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        // Runs with the queue unlocked, so append() does not wait for the disk.
        work();
    }
}

void CaptureJournal::checkpointMain()
{
    pthread_setname_np(pthread_self(), "capture-fsync");
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> last;
    std::unique_lock guard(m_checkpointLock);
    for (;;) {
        // Sleeps until something was written, so an idle journal causes no fsync.
        m_checkpointCond.wait(guard, [this] { return m_checkpointStopping || m_unsynced; });
        if (m_checkpointStopping)
            return;
        // At least a second passes between the end of one fsync and the next, so the blocks
        // written meanwhile share one. A stop cuts the wait short.
        if (last && m_checkpointCond.wait_until(guard, *last + std::chrono::seconds(1), [this] { return m_checkpointStopping; }))
            return;
        // Cleared before the fsync: a block written while it runs raises the flag again and gets a
        // pass of its own.
        m_unsynced = false;
        const bool manifest = std::exchange(m_manifestUnsynced, false);
        // writeSamples() takes this lock after each block and would otherwise wait for a slow
        // fsync. m_fd stays open meanwhile, because each place that closes it calls
        // stopCheckpoints() first.
        guard.unlock();
        bool synced = ::fsync(m_fd) == 0;
        // The new files' names reach the disk with their folder.
        if (manifest)
            synced = synced && syncPath(m_metadataURL, O_NOFOLLOW) && syncPath(m_folder, O_DIRECTORY);
        guard.lock();
        last = Clock::now();
        if (!synced) {
            // The failure is the journal thread's to handle; later blocks stay in memory.
            run([this] {
                // The journal may have been sealed or discarded before this work gets its turn.
                if (m_fd >= 0)
                    markFailed();
            });
            // After a failure no further blocks go to the file, so there is nothing left to sync
            // at intervals.
            return;
        }
    }
}

// Called by seal(), removeFiles() and the destructor; a repeated call finds nothing to join. It
// waits for an fsync in progress, and afterwards m_fd may be closed.
void CaptureJournal::stopCheckpoints()
{
    {
        std::lock_guard guard(m_checkpointLock);
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // falling asleep.
        m_checkpointStopping = true;
    }
    m_checkpointCond.notify_all();
    if (m_checkpointThread.joinable())
        m_checkpointThread.join();
}

// Work runs in the order it was queued. An exception must not leave it, as that would end the
// process on the journal thread; runSync() catches for its callers.
void CaptureJournal::run(std::function<void()> work)
{
    {
        std::lock_guard guard(m_queueLock);
        m_work.push_back(std::move(work));
    }
    m_queueCond.notify_one();
}

// Must not be called from the journal thread, which would wait for work standing behind itself in
// the queue. That covers the failure handler, so it cannot call finish(), discard() or hasFailed()
// directly.
void CaptureJournal::runSync(std::function<void()> work)
{
    std::promise<void> done;
    std::exception_ptr error;
    // Capturing by reference works because this call does not return before the work has run.
    run([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done.set_value();
    });
    done.get_future().wait();
    if (error)
        std::rethrow_exception(error);
}

void CaptureJournal::append(std::vector<std::int16_t> samples)
{
    // Held over both the test and the queueing: once finish() or discard() has cleared
    // m_accepting, no block can slip in behind the seal. Later samples are dropped without an
    // error.
    std::lock_guard guard(m_enqueueLock);
    if (!m_accepting)
        return;
    run([this, samples = std::move(samples)] { writeSamples(samples); });
}

void CaptureJournal::markFailed()
{
    // The failure is final and reported once. The handler runs on the journal thread, and one set
    // after the failure is not called, so hasFailed() is the way to learn of it then.
    if (m_failed)
        return;
    m_failed = true;
    qCWarning(lcCaptureJournal, "Capture journal write failed; audio kept in memory");
    if (m_failureHandler)
        m_failureHandler();
}

void CaptureJournal::writeSamples(const std::vector<std::int16_t> &samples)
{
    if (m_discarded || m_fd < 0)
        return;
    const std::int64_t cap = m_manifest.limitSeconds * kBytesPerSecond;
    // File and memory count together against the limit. With a limit of 1 second (32000 bytes) and
    // 31000 stored, a block of 800 samples is cut from 1600 to 1000 bytes, and later blocks are
    // dropped.
    const std::int64_t remaining = cap - m_written - m_memory.size();
    if (remaining < 1)
        return;
    const std::int64_t bytes = std::min<std::int64_t>(2 * static_cast<std::int64_t>(samples.size()), remaining);
    QByteArray block(static_cast<qsizetype>(bytes), '\0');
    char *out = block.data();
    for (std::int64_t i = 0; i < bytes / 2; ++i) {
        const auto v = static_cast<std::uint16_t>(samples[static_cast<std::size_t>(i)]);
        // Low byte first, as WAV requires, whatever the machine's order: -2 is FFFE and is stored
        // as FE FF.
        out[2 * i] = char(v & 0xff);
        out[2 * i + 1] = char(v >> 8);
    }
    if (bytes % 2)
        out[bytes - 1] = char(static_cast<std::uint16_t>(samples[static_cast<std::size_t>(bytes / 2)]) & 0xff);
    // Once a block has gone to memory, the later ones must follow it there, or the file would
    // continue with a gap.
    if (m_failed) {
        m_memory += block;
        return;
    }
    // The offset is given explicitly: after a first block of 3200 bytes at 44, the next goes to
    // 3244. m_written grows after a complete write, so it marks the end of the usable audio.
    const ssize_t wrote = ::pwrite(m_fd, block.constData(), block.size(), 44 + m_written);
    if (wrote != block.size()) {
        // A short write leaves a partial block in the file; the file keeps only whole blocks
        // for the record and the rest stays in memory.
        m_memory += block;
        markFailed();
        return;
    }
    m_written += bytes;
    {
        std::lock_guard guard(m_checkpointLock);
        m_unsynced = true;
    }
    m_checkpointCond.notify_one();
}

void CaptureJournal::setFailureHandler(std::function<void()> handler)
{
    // Stored on the journal thread, where markFailed() reads it without a lock.
    runSync([this, handler = std::move(handler)] { m_failureHandler = handler; });
}

bool CaptureJournal::hasFailed()
{
    bool failed = false;
    // Queued behind the blocks appended before this call, so the answer takes their writes into
    // account.
    runSync([&] { failed = m_failed; });
    return failed;
}

void CaptureJournal::setWritingSnapshot(const QByteArray &snapshot)
{
    // In base64 a snapshot of the full 1048576 bytes takes 1398104, which still leaves room for
    // the other fields below kManifestLimit, above which recovery would not read the manifest.
    if (snapshot.size() > kSnapshotLimit)
        throwFile(FileErrorCode::fileWriteOutOfSpace);
    // As in append(), the lock keeps this write ahead of the seal, which may write the manifest
    // once more.
    std::lock_guard guard(m_enqueueLock);
    if (!m_accepting)
        throwFile(FileErrorCode::fileWriteUnknown);
    // Written on the journal's thread, in order with the audio: the caller is the main thread
    // just after a dictation started, and the manifest's fsync can take a second on a busy disk.
    run([this, snapshot] {
        m_manifest.writingSnapshot = snapshot;
        try {
            writeManifestFile(m_metadataURL, m_manifest.encode());
        } catch (...) {
            // The audio goes on; a recovery of this journal works with the first snapshot.
            qCWarning(lcCaptureJournal, "Capture journal: the writing snapshot was not written");
        }
    });
}

std::optional<QByteArray> CaptureJournal::finish(bool markInterrupted, bool returnAudio)
{
    {
        std::lock_guard guard(m_enqueueLock);
        // Closing the entrance first makes the seal the last work after the queued blocks, so the
        // result holds the samples accepted before this call.
        m_accepting = false;
    }
    std::optional<QByteArray> result;
    runSync([&] { result = seal(markInterrupted, returnAudio); });
    return result;
}

std::optional<QByteArray> CaptureJournal::seal(bool markInterrupted, bool returnAudio)
{
    // After discard() there is nothing to seal, so a later finish() returns nothing.
    if (m_discarded)
        return std::nullopt;
    bool fileSealed = false;
    stopCheckpoints();
    if (m_fd >= 0) {
        if (!m_failed) {
            char header[wav::kHeaderBytes];
            wav::setDataSize(header, static_cast<std::uint32_t>(m_written));
            // Just the two size fields are patched, at offsets 4 and 40. For 32000 bytes of audio
            // a WAV header holds 32036 and 32000 there.
            bool ok = ::pwrite(m_fd, header + 4, 4, 4) == 4;
            ok = ok && ::pwrite(m_fd, header + 40, 4, 40) == 4;
            // The file counts as sealed once its sizes and audio are synced. If any step fails,
            // the result is put together from the file and memory further down.
            ok = ok && ::fsync(m_fd) == 0;
            if (!ok)
                markFailed();
            else
                fileSealed = true;
        } else {
            ::fsync(m_fd);
        }
        ::close(m_fd);
        m_fd = -1;
    }
    if (markInterrupted) {
        // The mark is set on a copy and goes to disk, leaving m_manifest as it was. It lets
        // recoverAtLaunch() take this journal within the same launch.
        Manifest copy = m_manifest;
        copy.interrupted = true;
        // A failed mark is let pass: the journal keeps its launch id, and a later launch takes it
        // by that.
        try {
            writeManifestFile(m_metadataURL, copy.encode());
        } catch (...) {
        }
    }
    if (!returnAudio)
        return std::nullopt;
    if (fileSealed) {
        if (m_written < kMinimumAudioBytes)
            return std::nullopt;
        QFile file(m_audioURL);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        // Any other length means the file is not what was written, so nothing is returned.
        if (bytes.size() != m_written + 44)
            return std::nullopt;
        return bytes;
    }
    // The file failed: what reached it plus what stayed in memory.
    QByteArray pcm;
    QFile file(m_audioURL);
    // m_written limits the read, so the partial block of a failed write is left out. A second
    // finish() also comes this way, as the descriptor is closed by then.
    if (m_written > 0 && file.open(QIODevice::ReadOnly)) {
        file.seek(44);
        pcm = file.read(m_written);
        if (pcm.size() != m_written)
            return std::nullopt;
    }
    // Memory continues where the counted part of the file ends: 64000 bytes in the file and 16000
    // in memory give 2.5 seconds.
    pcm += m_memory;
    if (pcm.size() < kMinimumAudioBytes)
        return std::nullopt;
    return headerForByteCount(static_cast<std::uint32_t>(pcm.size())) + pcm;
}

void CaptureJournal::discard()
{
    {
        std::lock_guard guard(m_enqueueLock);
        m_accepting = false;
    }
    // Returns when the files have been dealt with. Blocks queued earlier are still written first
    // and then go with the file.
    runSync([this] { removeFiles(); });
}

void CaptureJournal::removeFiles()
{
    stopCheckpoints();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // From here on writeSamples() and seal() do nothing.
    m_discarded = true;
    m_memory.clear();
    QFile::remove(m_metadataURL);
    QFile::remove(m_audioURL);
}

// ---- recovery ------------------------------------------------------------------------------

std::optional<QByteArray> CaptureJournal::readJournalAudio(const QString &folder, const QString &requestID,
                                                             std::int64_t limitSeconds)
{
    const std::int64_t cap = limitSeconds * kBytesPerSecond;
    const QString wav = folder + QLatin1Char('/') + requestID + QStringLiteral(".wav");
    // A .wav above the limit plus its header is not read, and the .pcm is tried instead. One that
    // is read but has another format ends the search.
    if (auto bytes = readPlainFile(wav, cap + 44)) {
        if (!wav::hasCanonicalFormat(*bytes))
            return std::nullopt;
        // The header is built anew from the bytes present, so the zero sizes of an unsealed
        // journal do not matter.
        QByteArray out = wavFromPCM(bytes->mid(44), cap);
        if (out.isEmpty())
            return std::nullopt;
        return out;
    }
    if (auto bytes = readPlainFile(folder + QLatin1Char('/') + requestID + QStringLiteral(".pcm"), cap)) {
        QByteArray out = wavFromPCM(*bytes, cap);
        if (out.isEmpty())
            return std::nullopt;
        return out;
    }
    return std::nullopt;
}

namespace {

// The stem is the file name without ".json"; recovery expects it to equal the request id inside
// the manifest.
struct ManifestEntry {
    QString path;
    QString stem;
    QDateTime modified;
};

std::vector<ManifestEntry> listManifests(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        throw AudioNativeError::file(FileErrorCode::fileNoSuchFile);
    std::vector<ManifestEntry> out;
    // System entries are listed too, which includes links that point nowhere; the callers filter
    // out what is not a regular file.
    const auto infos = dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : infos) {
        if (info.suffix() != QLatin1String("json"))
            continue;
        out.push_back({info.filePath(), info.completeBaseName(), info.lastModified().toUTC()});
    }
    // Oldest first, so that a backlog of entries that cannot be recovered ages out instead of
    // hiding newer journals for ever.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.modified < b.modified; });
    return out;
}

/// The journal's audio is readable but holds fewer bytes than the minimum (a .wav with the
/// canonical header, or else a .pcm).
bool isShorterThanTheMinimum(const QString &folder, const QString &requestID)
{
    const QString stem = folder + QLatin1Char('/') + requestID;
    struct stat st {};
    if (::lstat(QFile::encodeName(stem + QStringLiteral(".wav")).constData(), &st) == 0) {
        // Above 9644 bytes the audio cannot be short, so the file is not read.
        if (!S_ISREG(st.st_mode) || st.st_size > 44 + kMinimumAudioBytes)
            return false;
        const auto bytes = readPlainFile(stem + QStringLiteral(".wav"), 44 + kMinimumAudioBytes);
        // Audio that is unreadable or in another format is not called short. The difference
        // matters: recoverAtLaunch() deletes short audio but sets aside the rest.
        return bytes && wav::hasCanonicalFormat(*bytes) && bytes->size() - 44 < kMinimumAudioBytes;
    }
    if (::lstat(QFile::encodeName(stem + QStringLiteral(".pcm")).constData(), &st) == 0)
        return S_ISREG(st.st_mode) && st.st_size < kMinimumAudioBytes;
    // A manifest with no audio at all is not short either.
    return false;
}

bool holdsNoSound(const QByteArray &wav)
{
    // Skips the header, so the argument must hold at least 44 bytes, as results of
    // readJournalAudio() do. One byte other than zero counts as sound.
    return std::all_of(wav.constBegin() + 44, wav.constEnd(), [](char c) { return c == 0; });
}

void moveIntoStore(CaptureRecoveryStore &store, const CaptureJournal::Manifest &m, const QByteArray &wav,
                   const std::function<bool(const std::optional<QString> &, const std::optional<QString> &)> &deviceOnly,
                   bool earlierLaunch)
{
    // Milliseconds from the audio bytes: 9644 with the header gives 9600 * 1000 / 32000 = 300.
    const std::int64_t durationMs = (static_cast<std::int64_t>(wav.size()) - 44) * 1000 / kBytesPerSecond;
    if (store.isResolved(m.requestID))
        throw AudioNativeError::file(FileErrorCode::fileWriteFileExists);
    const QString wavPath = store.fileURL(m.requestID, QStringLiteral("wav"));
    const QString jsonPath = store.fileURL(m.requestID, QStringLiteral("json"));
    // A run cut off after this copy can be repeated: equal audio is accepted, while different
    // audio under the same request throws and is not overwritten.
    if (QFileInfo::exists(wavPath)) {
        QFile existing(wavPath);
        if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != wav)
            throw AudioNativeError::file(FileErrorCode::fileWriteFileExists);
    } else {
        QString error;
        if (!paths::writeFileAtomically(wavPath, wav, &error))
            throw AudioNativeError(QStringLiteral("POSIX"), EIO, error);
        // The journal goes only once the store's copy reads back whole.
        QFile check(wavPath);
        if (!check.open(QIODevice::ReadOnly) || check.readAll() != wav)
            throw AudioNativeError(QStringLiteral("POSIX"), EIO, QStringLiteral("store audio does not read back"));
    }
    // The draft is made after its audio is in place, and one that already exists is not created
    // again.
    if (!QFileInfo::exists(jsonPath)) {
        CaptureRecoveryStore::NewDraft draft;
        draft.requestID = m.requestID.toLower();
        draft.ownerID = store.ownerID();
        draft.language = m.language;
        draft.outputLanguage = m.outputLanguage;
        draft.recognitionEngine = m.recognitionEngine;
        if (m.recognitionEngine == QLatin1String("automatic"))
            draft.recognitionPolicy = QStringLiteral("automatic");
        draft.durationMs = durationMs;
        draft.createdAt = QDateTime::currentDateTimeUtc();
        // Asked after the policy is set, because an automatic policy decides the answer by
        // default.
        draft.deviceOnly = deviceOnly(m.recognitionEngine, draft.recognitionPolicy);
        // A dictation cut off by the end of its process (not one the user cancelled in this
        // launch) goes to recognition as it would have at its stop, in the background: its
        // words reach the history without a press of «Обработать все», and a short one holding
        // no speech (the start sound, a cough) ends without a word instead of waiting as a
        // 0:00 row the user has to send to learn that.
        draft.automaticRetryPending = earlierLaunch;
        store.createDraft(draft);
    }
    {
        std::lock_guard guard(store.globalLock());
        store.configureOutputStyle(m.requestID, m.outputStyle);
    }
    if (m.writingSnapshot)
        store.update(m.requestID, *m.writingSnapshot);
}

} // namespace

namespace {

/// A journal whose audio cannot be read goes aside, said once and kept for a look.
void setAside(const QString &folder, const QString &stem)
{
    QDir dir(folder);
    // If the folder cannot be made, the files stay where they are and a later launch meets them
    // again.
    if (!dir.mkpath(QStringLiteral("Damaged")))
        return;
    for (const QString &extension : {QStringLiteral(".json"), QStringLiteral(".wav"), QStringLiteral(".pcm")}) {
        const QString from = dir.filePath(stem + extension);
        const QString to = dir.filePath(QStringLiteral("Damaged/") + stem + extension);
        if (QFileInfo::exists(from)) {
            // QFile::rename() does not replace an existing file, so an earlier one of that name
            // goes first.
            QFile::remove(to);
            QFile::rename(from, to);
        }
    }
}

/// What a start cut off before its manifest had its name leaves: the temporary manifest and
/// an audio file holding the header alone. Nothing there was ever said, so once as old as the
/// entries that age out, they go too.
void removeOldLeftovers(const QString &folder, const QDateTime &now)
{
    const QDir dir(folder);
    const auto infos = dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : infos) {
        if (info.lastModified().toUTC().secsTo(now) <= CaptureJournal::unrecoverableAgeSeconds)
            continue;
        const QString name = info.fileName();
        const QString stem = name.section(QLatin1Char('.'), 0, 0);
        // Names that do not start with a lowercase UUID, the form begin() gives its files, are
        // left alone.
        if (!isUuid(stem) || lowerUuid(stem) != stem)
            continue;
        const QString rest = name.mid(stem.size());
        const bool temporaryManifest = rest == QLatin1String(".json.new");
        // Audio goes when it has no manifest and is below the minimum; longer audio without a
        // manifest is kept.
        const bool audio = rest == QLatin1String(".wav") || rest == QLatin1String(".pcm");
        if (temporaryManifest
            || (audio && !QFileInfo::exists(dir.filePath(stem + QStringLiteral(".json")))
                && isShorterThanTheMinimum(folder, stem)))
            QFile::remove(info.filePath());
    }
}

} // namespace

int CaptureJournal::recoverAtLaunch(const QString &ownerID, const std::optional<QString> &directory, int *unrecovered)
{
    int lost = 0;
    // Its destructor hands out the count on each way out, including a throw, so the caller learns
    // what was set aside before an error.
    struct Told {
        int *out;
        int &count;
        ~Told()
        {
            if (out)
                *out = count;
        }
    } told{unrecovered, lost};
    if (!isUuid(ownerID))
        throwFile(FileErrorCode::fileReadInvalidFileName);
    const QString owner = lowerUuid(ownerID);
    const QString folder = journalDirectory(owner, directory);
    auto &services = CaptureRecoveryServices::shared();
    if (!services.openStore)
        throwFile(FileErrorCode::fileNoSuchFile);
    auto store = services.openStore(owner, directory);
    std::map<QString, CaptureRecoveryStore::Draft> index;
    // Keyed in lowercase, as the ids in journals are, so the lookup below does not depend on how
    // the store writes them.
    for (auto &draft : store->drafts())
        index.emplace(draft.requestID.toLower(), draft);
    auto deviceOnly = services.isDeviceOnly ? services.isDeviceOnly : &CaptureRecoveryServices::defaultIsDeviceOnly;

    const auto entries = listManifests(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int count = 0;
    int examined = 0;
    for (const auto &entry : entries) {
        // Skipped entries count too. The list is oldest first, so what lies beyond 64 waits for a
        // later launch.
        if (examined >= 64)
            break;
        ++examined;
        struct stat st {};
        if (::lstat(QFile::encodeName(entry.path).constData(), &st) != 0)
            throwErrno(QStringLiteral("lstat"));
        if (!S_ISREG(st.st_mode))
            continue;
        const bool old = entry.modified.secsTo(now) > unrecoverableAgeSeconds;
        // Entries that cannot be used stay until they are old, and are then deleted if they carry
        // a lowercase UUID as their name.
        auto ageOut = [&](const QString &stem) {
            if (old && isUuid(stem) && lowerUuid(stem) == stem)
                removeJournalFiles(folder, stem);
        };
        const auto bytes = readPlainFile(entry.path, kManifestLimit);
        auto manifest = bytes ? Manifest::decode(*bytes) : std::nullopt;
        if (!manifest) {
            // A damaged manifest: the audio beside it, named by its request, is what the person
            // said; it is recovered with the owner's choices of now, or set aside and told.
            const bool named = isUuid(entry.stem) && lowerUuid(entry.stem) == entry.stem;
            const auto choices = named && services.choicesOfNow ? services.choicesOfNow(owner) : std::nullopt;
            if (!named || !choices) {
                ageOut(entry.stem);
                continue;
            }
            // The limit in the damaged manifest is unknown, so the largest one begin() allows is
            // used.
            if (!readJournalAudio(folder, entry.stem, 1200)) {
                if (!isShorterThanTheMinimum(folder, entry.stem)) {
                    setAside(folder, entry.stem);
                    ++lost;
                } else {
                    removeJournalFiles(folder, entry.stem);
                }
                continue;
            }
            // The launch id is left unset and so differs from the current one, which makes the
            // draft count as one from an earlier launch.
            Manifest rebuilt;
            rebuilt.requestID = entry.stem;
            rebuilt.ownerID = owner;
            rebuilt.language = choices->language;
            rebuilt.recognitionEngine = choices->recognitionEngine;
            rebuilt.limitSeconds = 1200;
            rebuilt.interrupted = true;
            manifest = rebuilt;
        }
        // Another owner's journal is left untouched, however old it is.
        if (manifest->ownerID != owner)
            continue;
        // The audio is looked up by request id, so a manifest under another name would lead to
        // files that are not its own.
        if (!isUuid(manifest->requestID) || entry.stem != manifest->requestID) {
            ageOut(entry.stem);
            continue;
        }
        // A journal of this launch may still be recording; it is taken when finish() has marked it
        // interrupted.
        if (manifest->launchID == currentLaunchID() && manifest->interrupted != true)
            continue;
        if (manifest->limitSeconds < 1 || manifest->limitSeconds > 1200) {
            ageOut(entry.stem);
            continue;
        }
        const QString request = manifest->requestID;
        // The store has already settled this request, so its leftover files go without a new
        // draft.
        if (store->isResolved(request)) {
            removeJournalFiles(folder, request);
            continue;
        }
        auto existing = index.find(request.toLower());
        if (existing != index.end()) {
            // A draft already exists, perhaps from a run cut off halfway. What it lacks is filled
            // in, and what it has is not replaced.
            if (!existing->second.macOutputStyleConfigured) {
                std::lock_guard guard(store->globalLock());
                store->configureOutputStyle(request, manifest->outputStyle);
            }
            if (!existing->second.macWritingSnapshot && manifest->writingSnapshot)
                store->update(request, *manifest->writingSnapshot);
            // Keep the journal while the draft has no audio of its own.
            const QString storeWav = store->fileURL(request, QStringLiteral("wav"));
            if (!QFileInfo::exists(storeWav)) {
                const auto wav = readJournalAudio(folder, request, manifest->limitSeconds);
                if (!wav)
                    continue;
                QString error;
                if (!paths::writeFileAtomically(storeWav, *wav, &error))
                    throw AudioNativeError(QStringLiteral("POSIX"), EIO, error);
                QFile check(storeWav);
                // If the copy does not read back equal, the journal stays as the source for
                // another attempt.
                if (!check.open(QIODevice::ReadOnly) || check.readAll() != *wav)
                    continue;
            }
            removeJournalFiles(folder, request);
            continue;
        }
        const auto wav = readJournalAudio(folder, request, manifest->limitSeconds);
        if (!wav) {
            // A journal its process left shorter than the minimum never grows: it would wait
            // here for ever without ever being offered. Audio there that cannot be read is
            // set aside and told.
            if (isShorterThanTheMinimum(folder, request)) {
                removeJournalFiles(folder, request);
            } else {
                setAside(folder, request);
                ++lost;
            }
            continue;
        }
        // Nothing but zeros: the normal stop drops such a recording as having no sound, and a
        // draft of it would offer nothing to recognise.
        if (holdsNoSound(*wav)) {
            removeJournalFiles(folder, request);
            continue;
        }
        // A recording interrupted within this launch passes false here and so is not sent to
        // recognition automatically.
        moveIntoStore(*store, *manifest, *wav, deviceOnly, manifest->launchID != currentLaunchID());
        ++count;
        // Reached when the store has taken everything; a throw from the move leaves the journal in
        // place for another launch.
        removeJournalFiles(folder, request);
    }
    removeOldLeftovers(folder, now);
    return count;
}

// Marks the owner's recoverable journals as resolved and deletes them without moving their audio.
// Journals of this launch are passed over unless marked interrupted, as in recoverAtLaunch(), but
// there is no limit on the number of entries.
void CaptureJournal::resolveRecoverable(const QString &ownerID)
{
    if (!isUuid(ownerID))
        throwFile(FileErrorCode::fileReadInvalidFileName);
    const QString owner = lowerUuid(ownerID);
    const QString folder = journalDirectory(owner, std::nullopt);
    auto &services = CaptureRecoveryServices::shared();
    if (!services.openStore)
        throwFile(FileErrorCode::fileNoSuchFile);
    auto store = services.openStore(owner, std::nullopt);
    for (const auto &entry : listManifests(folder)) {
        if (paths::isSymlink(entry.path))
            continue;
        const auto bytes = readPlainFile(entry.path, kManifestLimit);
        if (!bytes)
            continue;
        const auto manifest = Manifest::decode(*bytes);
        if (!manifest || manifest->ownerID != owner || !isUuid(manifest->requestID)
            || entry.stem != manifest->requestID)
            continue;
        if (manifest->launchID == currentLaunchID() && manifest->interrupted != true)
            continue;
        // Resolved before the files go: if the process ends in between, recoverAtLaunch() finds
        // the request resolved and deletes the rest instead of offering it again.
        store->resolve(manifest->requestID);
        // A manifest that is already gone is no error; one that cannot be removed stops the run
        // before its audio is touched.
        if (!QFile::remove(entry.path) && QFileInfo::exists(entry.path))
            throw AudioNativeError(QStringLiteral("POSIX"), EIO, QStringLiteral("cannot remove manifest"));
        QFile::remove(folder + QLatin1Char('/') + manifest->requestID + QStringLiteral(".wav"));
        QFile::remove(folder + QLatin1Char('/') + manifest->requestID + QStringLiteral(".pcm"));
    }
}

} // namespace vesko
