/*
 * Merges the account's snapshot with the records of this device into a selection, then exports it
 * either by asking the service for an email link or by building a ZIP here. A device export
 * refreshes, takes leases, builds on the worker and then waits for a destination; saving copies
 * the archive beside the target and renames it. Runs are told apart by m_scope: starting or
 * cancelling one replaces the id, which is how late continuations and progress reports are
 * recognised as stale. Coroutines check a QPointer after their waits, because the model can be
 * destroyed meanwhile.
 */
#include "accountarchivemodel.h"

#include <audio/audiofileleases.h>
#include <conversations/records/conversationerror.h>
#include <service/veskoapierror.h>
#include <shared/deviceonlypolicy.h>
#include <support/serialexecutor.h>
#include <support/cancellation.h>
#include <support/clock.h>
#include <support/identifiers.h>
#include <support/iso8601.h>
#include <support/paths.h>
#include <support/shownerror.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesko::archive {

namespace {

using Phase = ArchiveExportProgress::Phase;

/// The build and the copies run here, one at a time, off the main thread.
SerialExecutor &archiveWorker()
{
    // One static worker shared by the models of the process: a save may wait behind another build,
    // and the work handed over must not rely on a model still being alive.
    static SerialExecutor worker(QStringLiteral("Vesko archive"));
    return worker;
}

const QString kNoSpace = QStringLiteral("Не хватает места для архива. Освободи место и повтори попытку.");
const QString kFilesChanged = QStringLiteral("Часть файлов недоступна или изменилась. Архив не создан. Повтори попытку.");
const QString kSaveFailed = QStringLiteral("Не удалось сохранить архив. Проверь свободное место и повтори попытку.");

/// A date of a note: updatedAt, else createdAt; unreadable: the distant past.
QDateTime noteDate(const SharedTranscriptSnapshot &note)
{
    // An updatedAt that is present but unreadable is not replaced by createdAt; the note then gets
    // the fallback date at the end, which lies before any real one.
    const QString text = note.updatedAt.value_or(note.createdAt);
    if (auto date = iso8601::parseFractional(text))
        return *date;
    if (auto date = iso8601::parsePlain(text))
        return *date;
    return QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC);
}

bool isDeviceOnly(const SharedTranscriptSnapshot &note) { return note.deviceOnly.value_or(false); }

/// The leases of one run, released on every path.
class RunLeases {
public:
    // Copying is ruled out because two holders of a token would each release it. Releasing early
    // is fine: the list is emptied, so the destructor's call finds nothing left.
    RunLeases() = default;
    RunLeases(const RunLeases &) = delete;
    RunLeases &operator=(const RunLeases &) = delete;
    ~RunLeases() { release(); }
    void add(const QUuid &token)
    {
        // A null token is dropped here, so callers can pass on whatever the lease call returned.
        if (!token.isNull())
            m_tokens.append(token);
    }
    void release()
    {
        for (const QUuid &token : std::as_const(m_tokens))
            AudioFileLeases::shared().release(token);
        m_tokens.clear();
    }

private:
    QList<QUuid> m_tokens;
};

// Closes the descriptor on every way out, a throw included. -1 means nothing to close, which is
// how copyArchive takes the descriptor back.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

ZipError systemFailure(int error)
{
    // A full disk and an exhausted quota both become noSpace, which failRun words as a lack of
    // space; any other errno becomes io.
    return ZipError(error == ENOSPC || error == EDQUOT ? ZipError::Kind::noSpace : ZipError::Kind::io, error);
}

/// The copy of a save: a new hidden file (O_EXCL, 0600) beside the destination, fsynced.
void copyArchive(const QString &source, const QString &copy, const std::stop_token &stop)
{
    // O_NOFOLLOW refuses a link as the last path component. The type check uses fstat on the open
    // descriptor, so it concerns the same file that is read afterwards.
    FileDescriptor in{::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (in.fd < 0)
        throw systemFailure(errno);
    struct stat info {};
    if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw ZipError(ZipError::Kind::fileReadNoPermission);
    FileDescriptor out{::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        throw systemFailure(errno);
    // Copies in blocks of 1 MiB (1 << 20 bytes); a stop request is noticed between blocks.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (stop.stop_requested())
            throw CancelledError();
        const ssize_t n = ::read(in.fd, chunk.data(), std::size_t(chunk.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemFailure(errno);
        }
        if (n == 0)
            break;
        // write() may store less than asked: if the first call takes 4,096 of 1,048,576 bytes,
        // done becomes 4,096 and the next call continues there. EINTR repeats the call without
        // moving done.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, chunk.constData() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw systemFailure(errno);
            }
            done += w;
        }
    }
    // Flushed before the caller renames the copy, so the final name is not given to data that
    // failed to reach the disk.
    if (::fsync(out.fd) != 0)
        throw systemFailure(errno);
    // The guard gives up the descriptor before close(), whose result matters here; otherwise the
    // throw below would make the destructor close the same number again.
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        throw systemFailure(errno);
}

void removeFolder(const QString &folder) { QDir(folder).removeRecursively(); }

} // namespace

// The values taken when an export starts, with its stop source. The run is current while id equals
// m_scope. Coroutine frames share it by pointer, so it survives the model.
struct AccountArchiveModel::RunContext {
    QUuid id;
    Destination destination = Destination::device;
    ArchiveSession session;
    bool confirmUncertainRetry = false;
    // Set when the account data was already absent at the start; runDevice then accepts a failed
    // account refresh instead of ending the run.
    bool accountMissingAtStart = false;
    bool includePrivate = false;
    std::shared_ptr<std::stop_source> stop;
    /// The run folder this run made, removed when the run fails.
    std::optional<QString> createdFolder;
};

AccountArchiveModel::AccountArchiveModel(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_weak(std::make_shared<WeakArchiveModel>())
{
    // Progress callbacks hold m_weak, not the model, so a late one finds a null pointer.
    // refreshSelection below reads the clock, so options.clock must be set on construction.
    m_weak->model = this;
    if (m_options.conversations)
        connect(m_options.conversations, &ConversationsModel::changed, this, &AccountArchiveModel::changed);
    refreshSelection();
}

AccountArchiveModel::~AccountArchiveModel()
{
    // Stops a running build or copy, then removes the run folder. Suspended coroutines are not
    // waited for; on resuming they see the null QPointer and remove what they made.
    if (m_work)
        m_work->request_stop();
    if (m_outputFolder)
        removeFolder(*m_outputFolder);
}

QString AccountArchiveModel::exportsTemporaryRoot()
{
    // Disk-backed on purpose: the runtime folder lives in memory and archives hold audio.
    return paths::diskTemp();
}

QString AccountArchiveModel::archiveFileName(const QDateTime &now)
{
    // The day is taken in UTC: at 01:30 on 5 March in UTC+3 the name still carries 4 March.
    return QStringLiteral("vesko-export-") + now.toUTC().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".zip");
}

QString AccountArchiveModel::workingRoot(const QString &owner) const
{
    const QString base = m_options.temporaryRoot ? *m_options.temporaryRoot : exportsTemporaryRoot();
    return base + QStringLiteral("/VeskoExports/") + owner.toLower();
}

// --- selection ----------------------------------------------------------------------------

AccountArchiveSnapshot AccountArchiveModel::makeSelectedSnapshot(
    const std::optional<AccountArchiveSnapshot> &remote, const std::vector<SharedTranscriptSnapshot> &localNotes,
    const std::optional<std::pair<QList<ConversationRecord>, ConversationDirectory>> &local, bool includePrivate,
    const QString &createdAt)
{
    // Lower-cased ids as keys make two spellings of one id a single entry, and the ordered map
    // gives the stable sort below a fixed starting order.
    std::map<QString, SharedTranscriptSnapshot> notes;
    if (remote) {
        for (const SharedTranscriptSnapshot &note : remote->notes)
            notes[note.id.toLower()] = note;
    }
    for (const SharedTranscriptSnapshot &note : localNotes) {
        const QString key = note.id.toLower();
        const auto it = notes.find(key);
        // The local copy wins unless the account's is strictly newer: 10:00 on both sides keeps
        // the local note, 10:05 in the account against 10:00 here keeps the account's. A
        // device-only local note wins whatever the dates.
        if (it != notes.end() && !isDeviceOnly(note) && noteDate(it->second) > noteDate(note))
            continue;
        notes[key] = note;
    }

    std::map<QString, ConversationRecord> conversations;
    if (remote) {
        for (const ConversationRecord &record : remote->conversations)
            conversations[record.id.toLower()] = record;
    }
    ConversationDirectory directory = remote ? remote->directory : ConversationDirectory{};
    if (local) {
        for (const ConversationRecord &record : local->first) {
            const QString key = record.id.toLower();
            const auto it = conversations.find(key);
            // The same rule for conversations: a tie in updatedAt goes to this device.
            if (it != conversations.end() && it->second.updatedAt > record.updatedAt)
                continue;
            conversations[key] = record;
        }
        // Merging the directories may replace person ids by others. The replacements are applied
        // to account and local conversations alike, or speakers would still point to the replaced
        // ids.
        auto [merged, replaced] = local->second.merged(directory);
        directory = std::move(merged);
        if (!replaced.empty()) {
            for (auto &[key, record] : conversations) {
                for (auto &[speaker, person] : record.speakerPeople) {
                    const auto moved = replaced.find(person);
                    if (moved != replaced.end())
                        person = moved->second;
                }
            }
        }
    }

    AccountArchiveSnapshot snapshot;
    snapshot.createdAt = createdAt;
    for (const auto &[key, note] : notes) {
        // Deleted and private notes are dropped after the merge, not before: a local deletion must
        // first displace the account's older copy, or the deleted note would return in the
        // archive. A device-only note left out keeps out an account copy of the same id in the
        // same way.
        if (note.status == u"deleted")
            continue;
        if (isDeviceOnly(note) && !includePrivate)
            continue;
        snapshot.notes.push_back(note);
    }
    // createdAt is compared as text, which follows time as long as the strings share one format
    // and zone. Equal values keep the id order of the map.
    std::stable_sort(snapshot.notes.begin(), snapshot.notes.end(),
                     [](const SharedTranscriptSnapshot &a, const SharedTranscriptSnapshot &b) { return a.createdAt < b.createdAt; });
    for (const auto &[key, record] : conversations)
        snapshot.conversations.append(record);
    std::stable_sort(snapshot.conversations.begin(), snapshot.conversations.end(),
                     [](const ConversationRecord &a, const ConversationRecord &b) { return a.created < b.created; });
    snapshot.directory = std::move(directory);
    return snapshot;
}

void AccountArchiveModel::refreshSelection()
{
    std::vector<SharedTranscriptSnapshot> localNotes = m_options.notes ? m_options.notes() : std::vector<SharedTranscriptSnapshot>{};
    std::optional<std::pair<QList<ConversationRecord>, ConversationDirectory>> local;
    ConversationsModel *conversations = m_options.conversations;
    // In private mode the conversations of this device stay out until includePrivate is on;
    // `local` is then empty, and neither records nor directory enter the merge.
    if (conversations && (!conversations->isPrivateMode() || m_includePrivate))
        local.emplace(conversations->records(), conversations->directory());
    m_selected = makeSelectedSnapshot(m_remote, localNotes, local, m_includePrivate, iso8601::formatFractional(m_options.clock->wallNow()));
    // Audio is counted against the selection, not the whole inventory: of three items, one
    // belonging to an unselected conversation, two count. Item ids are compared as they stand, so
    // they must be lower-case to match.
    QSet<QString> selected;
    for (const ConversationRecord &record : std::as_const(m_selected.conversations))
        selected.insert(record.id.toLower());
    m_audioCount = 0;
    m_audioBytes = 0;
    for (const ConversationAudioInventory::Item &item : std::as_const(m_inventory.items)) {
        if (selected.contains(item.id)) {
            ++m_audioCount;
            m_audioBytes += item.bytes;
        }
    }
    Q_EMIT changed();
}

bool AccountArchiveModel::hasPrivateRecords() const
{
    // Private mode answers yes without looking at the notes. Otherwise one note marked device-only
    // is enough, and an absent mark counts as not private.
    if (m_options.conversations && m_options.conversations->isPrivateMode())
        return true;
    if (!m_options.notes)
        return false;
    const auto notes = m_options.notes();
    return std::any_of(notes.begin(), notes.end(), [](const SharedTranscriptSnapshot &note) { return note.deviceOnly == true; });
}

// --- published state ----------------------------------------------------------------------

void AccountArchiveModel::setDestination(Destination destination)
{
    if (m_destination == destination)
        return;
    m_destination = destination;
    Q_EMIT changed();
}

void AccountArchiveModel::setDestinationName(const QString &name)
{
    setDestination(name == u"email" ? Destination::email : Destination::device);
}

void AccountArchiveModel::setIncludePrivate(bool on)
{
    // An unchanged value returns early, since refreshSelection rebuilds the whole selection and
    // emits changed().
    if (m_includePrivate == on)
        return;
    m_includePrivate = on;
    refreshSelection();
}

void AccountArchiveModel::setInventory(ConversationAudioInventory inventory)
{
    m_inventory = std::move(inventory);
    refreshSelection();
}

void AccountArchiveModel::setActivity(ArchiveExportProgress activity)
{
    if (m_activity == activity)
        return;
    m_activity = std::move(activity);
    Q_EMIT changed();
}

void AccountArchiveModel::setFileURL(std::optional<QString> file)
{
    if (m_fileURL == file)
        return;
    // The member is set before the signals, so a listener reads the new path, or none after a
    // reset.
    m_fileURL = std::move(file);
    Q_EMIT fileURLChanged();
    Q_EMIT changed();
}

bool AccountArchiveModel::canCancel() const
{
    // The email request and a running save are not in this list, so canCancel is false during
    // both.
    return m_activity.phase == Phase::updating || m_activity.phase == Phase::building || m_activity.phase == Phase::openingDestination;
}

QString AccountArchiveModel::suggestedFileName() const
{
    return m_fileURL ? QFileInfo(*m_fileURL).fileName() : QString();
}

QUrl AccountArchiveModel::saveFolder() const
{
    return QUrl::fromLocalFile(paths::dialogFolder(paths::DialogContent::Archives));
}

QUrl AccountArchiveModel::suggestedSaveURL() const
{
    return QUrl::fromLocalFile(saveFolder().toLocalFile() + u'/' + suggestedFileName());
}

bool AccountArchiveModel::hasOwner() const { return m_options.session && m_options.session().owner.has_value(); }

QString AccountArchiveModel::countsLine() const
{
    return QStringLiteral("Заметок: %1 · Разговоров: %2").arg(noteCount()).arg(conversationCount());
}

QString AccountArchiveModel::audioLine() const
{
    return QStringLiteral("Аудио разговоров есть у %1 из %2. Сохранённое аудио заметок тоже войдёт в архив.").arg(m_audioCount).arg(conversationCount());
}

QString AccountArchiveModel::accountNote() const
{
    if (m_accountIncluded)
        return {};
    if (m_options.conversations && m_options.conversations->isPrivateMode())
        return QStringLiteral("Приватный режим: сохранятся выбранные записи этого устройства.");
    return QStringLiteral("Данные аккаунта обновить не удалось. В архив войдут записи, уже доступные здесь; новых записей с других устройств может не быть.");
}

QString AccountArchiveModel::missingAudioNote() const
{
    if (m_audioCount >= conversationCount())
        return {};
    return QStringLiteral("Остальной звук на этом устройстве недоступен: он мог быть удалён или остаться на другом устройстве.");
}

QString AccountArchiveModel::exportTitle() const
{
    if (m_destination == Destination::email)
        return QStringLiteral("Получить ссылку на почту");
    // Private mode counts as complete here: account data is not fetched in it, so its absence does
    // not call for the title about available records.
    if (m_accountIncluded || (m_options.conversations && m_options.conversations->isPrivateMode()))
        return QStringLiteral("Сохранить архив…");
    return QStringLiteral("Скачать доступные записи…");
}

QString AccountArchiveModel::elapsedText() const { return m_activity.elapsedText(m_options.clock->wallNow()); }

// --- refresh ------------------------------------------------------------------------------

void AccountArchiveModel::startRefresh() { refresh(); }

// Reads the audio inventory, then the account snapshot, and rebuilds the selection from what
// arrived. Neither failure ends the refresh: without a new inventory the old one stays and an
// error is set, without a snapshot the local records remain. It also runs as the first step of a
// device export.
QCoro::Task<> AccountArchiveModel::refresh()
{
    QPointer<AccountArchiveModel> self(this);
    const ArchiveSession session = m_options.session ? m_options.session() : ArchiveSession{};
    const QUuid scope = m_scope;
    if (!session.owner)
        co_return;
    m_isRefreshing = true;
    refreshSelection();

    std::optional<ConversationAudioInventory> inventory;
    bool inventoryFailed = false;
    try {
        if (!m_options.conversations)
            throw conversationError(QStringLiteral("Войди в аккаунт"));
        inventory = co_await m_options.conversations->audioRetention().audioInventory();
    } catch (...) {
        inventoryFailed = true;
    }
    if (!self)
        co_return;
    if (inventory)
        setInventory(std::move(*inventory));
    if (inventoryFailed) {
        m_error = QStringLiteral("Не удалось проверить аудио на устройстве. Попробуй ещё раз.");
        Q_EMIT changed();
    }
    // No owner counts as a change, so signing out during a wait ends the refresh like a switch of
    // account. It reads through `this`, so self must be checked before it is called.
    auto sameOwner = [this, &session] {
        const auto fresh = m_options.session ? m_options.session().owner : std::nullopt;
        return fresh && fresh == session.owner;
    };
    // Returns without clearing m_isRefreshing: cancelExport, which replaced the scope, has cleared
    // it already, and by now it may belong to a newer refresh.
    if (m_scope != scope)
        co_return;
    if (!sameOwner()) {
        m_isRefreshing = false;
        Q_EMIT changed();
        co_return;
    }
    const bool privateMode = m_options.conversations && m_options.conversations->isPrivateMode();
    // Without account access m_remote is cleared together with m_accountIncluded, so a snapshot
    // fetched earlier does not linger in the selection.
    if (privateMode || !session.token || !m_options.fetchSnapshot) {
        m_remote.reset();
        m_accountIncluded = false;
        m_isRefreshing = false;
        refreshSelection();
        co_return;
    }
    std::optional<AccountArchiveSnapshot> remote;
    // A failed fetch sets no error here: remote stays empty, m_accountIncluded turns false and
    // accountNote() explains it.
    try {
        remote = co_await m_options.fetchSnapshot(session);
    } catch (...) {
    }
    if (!self || m_scope != scope)
        co_return;
    if (!sameOwner()) {
        m_isRefreshing = false;
        Q_EMIT changed();
        co_return;
    }
    m_accountIncluded = remote.has_value();
    m_remote = std::move(remote);
    m_isRefreshing = false;
    refreshSelection();
}

// --- export run ---------------------------------------------------------------------------

bool AccountArchiveModel::isCurrent(const RunContext &run) const
{
    // Both conditions are needed: the scope changes on a cancel or a new run, while the owner can
    // change without the model being told.
    if (m_scope != run.id)
        return false;
    const auto owner = m_options.session ? m_options.session().owner : std::nullopt;
    return owner && owner == run.session.owner;
}

// Set by failRun when the service reports an uncertain delivery, cleared by a reply that is ok.
bool AccountArchiveModel::needsRetryConfirmation() const { return m_retryUncertain && m_destination == Destination::email; }

void AccountArchiveModel::exportArchive(bool confirmUncertainRetry)
{
    const ArchiveSession session = m_options.session ? m_options.session() : ArchiveSession{};
    // The owner id becomes a path component in workingRoot and names the recordings folders, so
    // anything but a UUID is turned away.
    if (!session.owner || !parseUuid(*session.owner))
        return;
    // One run at a time. A refresh under way blocks too: the new m_scope below would make it
    // return early and leave m_isRefreshing set.
    if (m_activity.phase != Phase::idle || m_isRefreshing)
        return;
    if (m_options.conversations && (m_options.conversations->ownsAudio() || m_options.conversations->isPreparingAssets())) {
        m_error = QStringLiteral("Дождись завершения записи и обработки разговора.");
        Q_EMIT changed();
        return;
    }
    m_scope = QUuid::createUuid();
    const QDateTime now = m_options.clock->wallNow();
    m_activity = ArchiveExportProgress::started(m_destination == Destination::email ? Phase::requestingEmail : Phase::updating, now);
    m_message.reset();
    m_error.reset();
    setFileURL(std::nullopt);
    auto run = std::make_shared<RunContext>();
    run->id = m_scope;
    run->destination = m_destination;
    run->session = session;
    run->confirmUncertainRetry = confirmUncertainRetry;
    run->accountMissingAtStart = !m_accountIncluded;
    run->includePrivate = m_includePrivate;
    run->stop = std::make_shared<std::stop_source>();
    // Shares the run's stop source, so cancelExport, the destructor and a later save all act on
    // the same one.
    m_work = run->stop;
    Q_EMIT changed();
    runExport(std::move(run));
}

// The context is taken by value, so the coroutine frame keeps it alive across the waits.
QCoro::Task<> AccountArchiveModel::runExport(std::shared_ptr<RunContext> run)
{
    QPointer<AccountArchiveModel> self(this);
    ++m_running;
    if (run->destination == Destination::email)
        co_await runEmail(run);
    else
        co_await runDevice(run);
    if (self)
        --m_running;
}

QCoro::Task<> AccountArchiveModel::runEmail(std::shared_ptr<RunContext> run)
{
    QPointer<AccountArchiveModel> self(this);
    std::exception_ptr failure;
    std::optional<ExportResponse> reply;
    try {
        // Both preconditions throw inside the try, so they reach the user through failRun like a
        // failure of the request itself.
        if (!run->session.token || run->session.token->isEmpty())
            throw conversationError(QStringLiteral("Войди в аккаунт для экспорта"));
        if (!m_options.requestEmail)
            throw VeskoAPIError::invalidBaseURL();
        reply = co_await m_options.requestEmail(run->session, run->confirmUncertainRetry);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        failRun(*run, failure);
    } else if (isCurrent(*run)) {
        // With no failure the reply has been set, so reading it is valid here.
        if (reply->ok) {
            m_message = reply->message;
            m_retryUncertain = false;
        } else {
            // A 2xx reply that still says no is shown as the failure it is.
            m_error = reply->message.isEmpty() ? QStringLiteral("Не удалось запросить архив. Повтори попытку.") : reply->message;
        }
        Q_EMIT changed();
    }
    finishRun(run->id);
}

QCoro::Task<> AccountArchiveModel::runDevice(std::shared_ptr<RunContext> run)
{
    QPointer<AccountArchiveModel> self(this);
    // Declared outside the try, so the leases are released on an early co_return as well, through
    // the destructor.
    RunLeases leases;
    std::exception_ptr failure;
    try {
        co_await refresh();
        if (!self)
            co_return;
        if (!isCurrent(*run))
            throw CancelledError();
        // If account data was there at the start but the refresh lost it, the run stops instead of
        // silently saving less than was offered. If it was missing from the start, the export goes
        // on with local records.
        if (!m_accountIncluded && !run->accountMissingAtStart)
            throw conversationError(QStringLiteral(
                "Не удалось обновить данные аккаунта. Можно повторить попытку или скачать записи, доступные на этом устройстве."));
        if (m_activity.advanceTo(Phase::updating, Phase::building))
            Q_EMIT changed();
        if (!m_options.conversations)
            throw CancelledError();
        // Both leases are taken before the inventory is read and held until the worker is done, so
        // they cover the listing as well as the reading of the files.
        const QUuid conversationLease = co_await m_options.conversations->audioRetention().audioFilesForExport();
        // Added before self is checked: if the model is gone, the token is then still released.
        leases.add(conversationLease);
        if (!self)
            co_return;
        const QString owner = *run->session.owner;
        const QStringList noteFolders = AccountArchiveBuilder::noteAudioDirectories(owner, m_options.recordingsRoot);
        if (!noteFolders.isEmpty())
            leases.add(AudioFileLeases::shared().lease(noteFolders));
        ConversationAudioInventory fresh = co_await m_options.conversations->audioRetention().audioInventory();
        if (!self)
            co_return;
        if (!isCurrent(*run))
            throw CancelledError();
        refreshSelection();
        // A copy, because m_selected may be rebuilt on the main thread while the worker reads the
        // snapshot.
        const AccountArchiveSnapshot snapshot = m_selected;
        if (snapshot.notes.empty() && snapshot.conversations.isEmpty())
            throw conversationError(QStringLiteral("Нет записей для экспорта"));
        const QString folder = makeRunFolder(owner);
        // Noted at once, so any failure from here on can remove the folder. The run keeps its own
        // path because m_outputFolder is reset by a cancel.
        run->createdFolder = folder;
        m_outputFolder = folder;
        const QString file = folder + u'/' + archiveFileName(m_options.clock->wallNow());

        const bool accountIncluded = m_accountIncluded;
        const bool includePrivate = run->includePrivate;
        const QList<ConversationAudioInventory::Item> items = fresh.items;
        const std::optional<QString> recordingsRoot = m_options.recordingsRoot;
        const std::shared_ptr<WeakArchiveModel> weak = m_weak;
        const QUuid runID = run->id;
        const std::stop_token stop = run->stop->get_token();
        // Everything is captured by value and `this` is not among it: the closure runs on the
        // worker and may outlast the model.
        auto build = [snapshot, items, owner, includePrivate, accountIncluded, file, weak, runID, stop, recordingsRoot] {
            const auto entries = AccountArchiveBuilder::build(snapshot, items, owner, includePrivate, accountIncluded, recordingsRoot);
            if (stop.stop_requested())
                throw CancelledError();
            auto progress = [weak, runID](double fraction) {
                // Progress arrives on the worker's thread and is queued to the application
                // object's thread, where the weak pointer is read. The run id lets
                // reportBuildProgress drop reports of an earlier run.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weak, runID, fraction] {
                        if (AccountArchiveModel *model = weak->model.data())
                            model->reportBuildProgress(runID, fraction);
                    },
                    Qt::QueuedConnection);
            };
            StreamingZIP::write(entries, file, progress, stop);
        };
        co_await archiveWorker().run(std::move(build));
        // The destructor may have removed the folder while the worker was still writing, so it is
        // removed again, by the local path since members are gone.
        if (!self) {
            removeFolder(folder);
            co_return;
        }
        // The stop can come after the worker's last check, so a finished archive is still
        // discarded when its run was cancelled or the owner changed.
        if (run->stop->stop_requested() || !isCurrent(*run))
            throw CancelledError();
        // The phase moves before setFileURL below emits: a listener that opens the save dialog at
        // once needs isAwaitingDestination() to be true already.
        if (m_activity.phase == Phase::building) {
            m_activity.phase = Phase::openingDestination;
            m_activity.fraction = 1.0;
        }
        leases.release();
        setFileURL(file);
        setInventory(std::move(fresh));
    } catch (...) {
        failure = std::current_exception();
    }
    leases.release();
    // The model went away during a wait that ended in an exception; failRun cannot be called, so
    // the folder is removed here.
    if (!self) {
        if (run->createdFolder)
            removeFolder(*run->createdFolder);
        co_return;
    }
    if (failure)
        failRun(*run, failure);
    finishRun(run->id);
}

void AccountArchiveModel::failRun(const RunContext &run, std::exception_ptr error)
{
    // The folder goes even when the run is no longer current. m_outputFolder is reset only if it
    // still names this folder, since a newer run may have set its own.
    if (run.createdFolder) {
        removeFolder(*run.createdFolder);
        if (m_outputFolder == run.createdFolder)
            m_outputFolder.reset();
    }
    // An outdated run ends silently, so its error cannot appear over a newer run or another
    // account.
    if (!isCurrent(run))
        return;
    std::optional<QString> text;
    try {
        // Rethrown to sort it by type. CancelledError leaves text empty, so a cancelled run shows
        // no message.
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
    } catch (const ZipError &zip) {
        text = zip.kind() == ZipError::Kind::noSpace ? kNoSpace : kFilesChanged;
    } catch (const ArchiveFileError &) {
        text = kFilesChanged;
    } catch (const ConversationError &conversation) {
        text = conversation.message();
    } catch (const VeskoAPIError &api) {
        text = api.description();
        // An answer from the service settles the mark either way; errors of other kinds leave it
        // as it was.
        if (api.kind() == VeskoAPIError::Kind::api)
            m_retryUncertain = api.backendCode() == QStringLiteral("email_delivery_uncertain");
    } catch (const DictationPrivacyError &privacy) {
        text = privacy.description();
    } catch (const TransportError &transport) {
        text = mapURLError(transport).description();
    } catch (const std::exception &other) {
        text = unexpectedErrorText(other, QStringLiteral("AccountArchive"), kFilesChanged);
    }
    if (text)
        m_error = text;
    Q_EMIT changed();
}

void AccountArchiveModel::finishRun(const QUuid &runID)
{
    // With a file present the phase is kept, because the archive now waits for a destination.
    // Without one, after an error or an email request, the page returns to idle.
    if (m_scope == runID && !m_fileURL)
        setActivity(ArchiveExportProgress::idleValue());
    Q_EMIT changed();
}

void AccountArchiveModel::reportBuildProgress(const QUuid &runID, double fraction)
{
    // Reports are queued, so one can arrive after a cancel or during the next run; its id then
    // differs from m_scope.
    if (m_scope != runID)
        return;
    if (m_activity.reportFraction(fraction))
        Q_EMIT changed();
}

QString AccountArchiveModel::makeRunFolder(const QString &owner)
{
    const QString root = workingRoot(owner);
    QString failure;
    if (!paths::ensurePrivateDir(root, &failure))
        throw systemFailure(errno);
    // Clears leftovers of earlier runs older than 86,400 seconds, one day. Entries whose name is
    // no UUID are left alone, and so are younger ones, which may belong to a run still going on.
    const QDateTime limit = m_options.clock->wallNow().addSecs(-86'400);
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!parseUuid(entry.fileName()))
            continue;
        const QDateTime modified = entry.lastModified();
        if (modified.isValid() && modified < limit) {
            // A link is removed as a link; treating it as a folder would empty the place it points
            // to.
            if (entry.isDir() && !entry.isSymLink())
                removeFolder(entry.filePath());
            else
                QFile::remove(entry.filePath());
        }
    }
    const QString folder = root + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // mkdir fails if the name exists, so the folder is new, and mode 0700 keeps it to the user.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        throw systemFailure(errno);
    paths::excludeFromBackup(folder);
    return folder;
}

void AccountArchiveModel::cancelExport()
{
    // The scope is replaced first, so whatever the steps below set off, and whatever the worker
    // still delivers, already counts as stale. The worker is asked to stop but not waited for.
    m_scope = QUuid::createUuid();
    if (m_work) {
        m_work->request_stop();
        m_work.reset();
    }
    m_activity = ArchiveExportProgress::idleValue();
    m_isRefreshing = false;
    setFileURL(std::nullopt);
    if (m_outputFolder) {
        removeFolder(*m_outputFolder);
        m_outputFolder.reset();
    }
    Q_EMIT changed();
}

// --- save ---------------------------------------------------------------------------------

bool AccountArchiveModel::isAwaitingDestination(const QString &archive) const
{
    // The path must be that of the current archive, so a dialog left over from an earlier run
    // cannot save. The phase saving is excluded, which prevents a second save during the first.
    if (!m_fileURL || archive != *m_fileURL || !hasOwner())
        return false;
    return m_activity.phase == Phase::openingDestination || m_activity.phase == Phase::choosingDestination;
}

void AccountArchiveModel::destinationShown()
{
    if (m_fileURL && isAwaitingDestination(*m_fileURL) && m_activity.advanceTo(Phase::openingDestination, Phase::choosingDestination))
        Q_EMIT changed();
}

void AccountArchiveModel::destinationDismissed()
{
    // Once a save has begun the phase is saving, so closing the dialog does not reset it.
    if (m_fileURL && isAwaitingDestination(*m_fileURL))
        setActivity(ArchiveExportProgress::idleValue());
}

void AccountArchiveModel::saveTo(const QUrl &destination)
{
    if (!m_fileURL)
        return;
    // Anything but a local file would be taken as a path relative to the working folder.
    if (!destination.isLocalFile() || destination.toLocalFile().isEmpty()) {
        m_error = kSaveFailed;
        m_activity = ArchiveExportProgress::idleValue();
        Q_EMIT changed();
        return;
    }
    saveArchive(destination.toLocalFile(), *m_fileURL);
}

// The strings are taken by value because m_fileURL can be reset while the copy runs.
QCoro::Task<> AccountArchiveModel::saveArchive(QString destination, QString archive)
{
    QPointer<AccountArchiveModel> self(this);
    const ArchiveSession session = m_options.session ? m_options.session() : ArchiveSession{};
    if (!isAwaitingDestination(archive) || !session.owner)
        co_return;
    const QUuid scope = m_scope;
    // The copy lies in the destination's own folder, because rename() cannot move a file between
    // file systems; the UUID keeps names of parallel saves apart.
    const QString copy = QFileInfo(destination).absolutePath() + QStringLiteral("/.vesko-export-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".zip");
    if (m_activity.phase == Phase::openingDestination || m_activity.phase == Phase::choosingDestination) {
        m_activity.phase = Phase::saving;
        Q_EMIT changed();
    }
    // Reuses the run's stop source, so cancelExport also ends a copy. The new one is a stand-by
    // for an empty m_work.
    const std::shared_ptr<std::stop_source> stop = m_work ? m_work : std::make_shared<std::stop_source>();
    const std::stop_token token = stop->get_token();
    bool failed = false;
    bool cancelled = false;
    try {
        auto work = [archive, copy, token] { copyArchive(archive, copy, token); };
        co_await archiveWorker().run(std::move(work));
        if (!self) {
            QFile::remove(copy);
            co_return;
        }
        const auto owner = m_options.session ? m_options.session().owner : std::nullopt;
        // Checked after the copy and before the rename: a cancel or a change of owner meanwhile
        // leaves the destination file untouched.
        if (m_scope != scope || owner != session.owner)
            throw CancelledError();
        // rename() replaces a file already there in one step, or moves the copy into place.
        if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(destination).constData()) != 0)
            throw systemFailure(errno);
        m_message = QStringLiteral("Архив сохранён.");
    } catch (const CancelledError &) {
        cancelled = true;
    } catch (...) {
        failed = true;
    }
    if (!self) {
        QFile::remove(copy);
        co_return;
    }
    // The scope guards the error and the phase, so a save that was cancelled does not overwrite
    // the state of a newer run.
    if (failed && !cancelled && m_scope == scope)
        m_error = kSaveFailed;
    // After a successful rename this name no longer exists and the call does nothing; otherwise it
    // deletes the partial or unused copy.
    QFile::remove(copy);
    if (m_scope == scope)
        m_activity = ArchiveExportProgress::idleValue();
    Q_EMIT changed();
}

} // namespace vesko::archive

#include "moc_accountarchivemodel.cpp"
