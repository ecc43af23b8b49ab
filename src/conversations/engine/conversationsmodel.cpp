/*
 * Keeps the signed-in account's conversations in memory, splits them into shown and archived
 * lists, and writes changes to the library in the background. An account change renews the
 * generation and loads the directory, the records and the audio presence in that order, after
 * which the sync engine is created. Background coroutines hold the model weakly and check
 * generation or owner before touching its state. An edit goes through save(), which updates
 * memory, marks the record for sync and then starts the write; directory writes form a separate
 * chain. While a run lasts, its record's earlier version serves as the sync base.
 */
#include "conversationsmodel.h"
#include "conversationsmodelruns.h"

#include "enginetasks.h"
#include "recordingactivity.h"

#include <conversations/records/textrules.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/diagnosticlogger.h>
#include <support/graphemes.h>
#include <support/identifiers.h>
#include <support/typedsettings.h>

#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vesko {

namespace {

using enginetasks::spawn;

const QString kCategory = enginetasks::category();
// Compared with QDateTime::secsTo(), so the unit is seconds: 30 days make 2,592,000.
constexpr qint64 kTrashLifeSeconds = 30 * 24 * 3600;
// Counted in graphemes, not in QChar units, so cutting a long name does not split a combined
// character.
constexpr int kPersonNameLimit = 80;

// Each call creates a new id, so a second call gives a different person. The name is a placeholder
// that reconcileAuthorPerson() recognises and replaces.
ConversationPerson madeUpMe()
{
    ConversationPerson me;
    me.id = newLowerUuid();
    me.name = QStringLiteral("Я");
    me.isMe = true;
    return me;
}

/// The archive comparator: latest first; an absent date counts as the distant past.
bool archivedLater(const ConversationRecord &a, const ConversationRecord &b)
{
    const QDateTime left = a.archivedAt.value_or(QDateTime());
    const QDateTime right = b.archivedAt.value_or(QDateTime());
    // Two undated records answer false in both directions and so count as equal, which keeps this
    // a valid ordering for std::stable_sort.
    if (!right.isValid())
        return left.isValid();
    return left.isValid() && left > right;
}

} // namespace

// Members are initialised in declaration order, so m_clockSource has to be declared before
// m_options, which moves `options` away.
ConversationsModel::ConversationsModel(std::shared_ptr<ConversationLibrary> library, TypedSettings &defaults, ConversationsModelOptions options,
                                       QObject *parent)
    : QObject(parent)
    , m_library(std::move(library))
    , m_generation(QUuid::createUuid())
    , m_defaults(defaults)
    , m_clockSource(options.clock ? *options.clock : Clock::system())
    , m_options(std::move(options))
{
    hooks.accountIdentity = [] { return vesko::AccountIdentity{}; };
}

ConversationsModel::ConversationsModel(std::shared_ptr<ConversationLibrary> library, TypedSettings &defaults, QObject *parent)
    : ConversationsModel(std::move(library), defaults, ConversationsModelOptions{}, parent)
{
}

ConversationsModel::~ConversationsModel()
{
    // Running coroutines are signalled, not waited for. They hold the model through a QPointer and
    // find it empty when they resume.
    m_summaryJobs.clear();
    for (auto &[id, relearning] : m_relearning)
        relearning.source.cancel();
    for (auto *task : {&m_job, &m_clock, &m_transfer}) {
        if (*task)
            (*task)->cancel();
    }
}

// --- published state ----------------------------------------------------------------------

void ConversationsModel::setError(std::optional<QString> message)
{
    m_error = std::move(message);
    // Clearing the message clears the title with it. setFailure() depends on the other half: it
    // sets the title first, and the message that follows leaves it in place and publishes both
    // together.
    if (!m_error)
        m_errorTitle.reset();
    publish();
}

void ConversationsModel::setFailure(const QString &title, const QString &message)
{
    m_errorTitle = title;
    setError(message);
}

void ConversationsModel::setAllRecords(QList<ConversationRecord> records)
{
    m_allRecords = std::move(records);
    refreshLists();
}

void ConversationsModel::refreshLists()
{
    // Both lists are copies, so every change to m_allRecords has to be followed by this method or
    // the lists go stale. Shown records keep the order of m_allRecords; archived ones are sorted
    // by archive date.
    QList<ConversationRecord> shown;
    QList<ConversationRecord> trash;
    shown.reserve(m_allRecords.size());
    for (const ConversationRecord &record : std::as_const(m_allRecords)) {
        if (record.archivedAt)
            trash.append(record);
        else
            shown.append(record);
    }
    std::stable_sort(trash.begin(), trash.end(), archivedLater);
    m_records.setRecords(std::move(shown));
    m_archived.setRecords(std::move(trash));
    publish();
}

void ConversationsModel::setRunID(std::optional<QString> id)
{
    // The new id is in place before the release, because releaseHeldRecord() compares the old id
    // with m_runID and does nothing when they are equal.
    const std::optional<QString> old = std::exchange(m_runID, std::move(id));
    releaseHeldRecord(old);
}

void ConversationsModel::releaseHeldRecord(const std::optional<QString> &old)
{
    if (!old || old == m_runID)
        return;
    // The engine is told while the processing base still exists. After the erase, a save of this
    // record offers the version directly before it as the base.
    if (m_sync)
        m_sync->resumeWaiting(*old);
    m_processingBase.erase(*old);
}

// Matches the exact spelling of the id and returns a copy, which stays valid when a later save
// replaces the element in the list.
std::optional<ConversationRecord> ConversationsModel::record(const QString &id) const
{
    for (const ConversationRecord &record : m_allRecords) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}

void ConversationsModel::publish()
{
    m_announcer.announce();
    Q_EMIT changed();
}

void ConversationsModel::setIntroduce(std::optional<QString> id)
{
    if (m_introduce == id)
        return;
    m_introduce = std::move(id);
    publish();
}

// --- account ------------------------------------------------------------------------------

ConversationDirectory ConversationsModel::Runs::madeUpDirectory()
{
    ConversationDirectory directory;
    directory.people.append(madeUpMe());
    return directory;
}

// An id that is not a UUID counts as signed out. The same account again leaves lists and runs
// alone and refreshes the author's name; any other change resets the state and starts a new load.
void ConversationsModel::setAccount(std::optional<QString> accountID)
{
    std::optional<QString> owner;
    if (accountID) {
        if (const auto uuid = parseUuid(*accountID))
            owner = lowerUuid(*uuid);
    }
    // A requested summary survives until its own account signs in. If it waits for account A,
    // signing in to B or signing out discards it.
    if (m_pendingSummary && (!owner || *owner != m_pendingSummary->owner))
        m_pendingSummary.reset();
    if (owner == m_ownerID) {
        reconcileAuthorPerson();
        return;
    }

    // The engine goes first, so setRunID() further down finds none and cannot resume held changes
    // for the account being left.
    if (m_sync)
        m_sync->cancel();
    m_sync.reset();
    m_withoutAudio.clear();
    m_privateAllowed.clear();
    m_privateRequest.reset();

    // The conversation of the interrupted run stays on disk as a failed one.
    if (m_runID) {
        // This write bypasses save(), whose list entry and owner are about to be cleared. The copy
        // and the shared library pointer let it finish on its own, and the revision is raised by
        // hand because saveRecord() is not involved.
        if (auto interrupted = record(*m_runID)) {
            interrupted->state = ConversationRecord::State::failed;
            interrupted->message = interruptedBySignOutMessage();
            interrupted->revision += 1;
            spawn([library = m_library, copy = *interrupted]() -> QCoro::Task<> {
                try {
                    co_await library->save(copy);
                } catch (const std::exception &error) {
                    DiagnosticLogger::shared().warn(kCategory, QStringLiteral("interrupted record not saved: %1")
                                                                   .arg(QString::fromUtf8(error.what())));
                }
            });
        }
    }

    if (m_recorder) {
        m_recorder->schedule([] {});
        m_recorder.reset();
    }
    // Coroutines started under the previous generation now fail isCurrent() and leave the new
    // account's state alone.
    m_generation = QUuid::createUuid();
    m_summaryJobs.clear();
    for (auto *task : {&m_job, &m_clock, &m_transfer}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    setRunID(std::nullopt);
    m_ownsAudio = false;
    m_isRecording = false;
    m_isPreparingAssets = false;
    m_recordingPreparationStartedAt.reset();
    m_assetFailure.reset();
    RecordingActivitySlot::shared().end();

    m_ownerID = owner;
    setAllRecords({});
    m_route.reset();
    m_detailSummaryID.reset();
    m_error.reset();
    m_errorTitle.reset();
    m_detailQuery.clear();
    m_directory = ConversationDirectory{};
    m_directoryLoaded = false;
    m_undo.reset();
    m_introduce.reset();
    m_detailFocus.reset();
    m_asking.clear();
    m_unanswered.clear();
    // While this is set, openPendingSummary() keeps its request waiting; the loader clears the
    // flag when it ends.
    m_isLoadingLibrary = owner.has_value();
    publish();
    if (owner)
        Runs::loadLibrary(QPointer<ConversationsModel>(this), m_library, m_generation, *owner);
}

QCoro::Task<> ConversationsModel::Runs::loadLibrary(QPointer<ConversationsModel> model, std::shared_ptr<ConversationLibrary> library,
                                              QUuid generation, QString owner)
{
    const auto current = [&] { return model && model->isCurrent(generation); };
    // The flag has to be cleared before openPendingSummary(), which returns at once while loading.
    // After an account change neither step happens, since the next load owns the flag.
    const auto finish = [&] {
        if (!current())
            return;
        model->m_isLoadingLibrary = false;
        model->publish();
        model->openPendingSummary();
    };

    std::optional<ConversationDirectory> directory;
    try {
        directory = co_await library->loadDirectory(owner);
    } catch (const std::exception &error) {
        DiagnosticLogger::shared().warn(kCategory, QStringLiteral("directory unreadable: %1").arg(QString::fromUtf8(error.what())));
    }
    // The added person exists in memory alone until something saves the directory.
    if (directory && !directory->mePerson())
        directory->people.append(madeUpMe());
    if (current()) {
        if (directory) {
            model->m_directory = std::move(*directory);
            model->m_directoryLoaded = true;
            model->publish();
        } else {
            model->m_directory = Runs::madeUpDirectory();
            model->setError(directoryUnreadableMessage());
        }
    }

    std::optional<QList<ConversationRecord>> loaded;
    try {
        loaded = co_await library->loadAll(owner);
    } catch (const std::exception &error) {
        DiagnosticLogger::shared().warn(kCategory, QStringLiteral("records unreadable: %1").arg(QString::fromUtf8(error.what())));
    }
    // Without records the load ends here and no sync engine is created, so an empty list is never
    // taken for the account's real contents.
    if (!loaded) {
        if (current())
            model->setError(recordsUnreadableMessage());
        finish();
        co_return;
    }
    if (!current()) {
        co_return;
    }
    {
        // A record that appeared in memory meanwhile wins over its copy on disk.
        QSet<QString> present;
        for (const ConversationRecord &record : std::as_const(model->m_allRecords))
            present.insert(record.id);
        // With A in memory and A and B on disk, the result is the A from memory and the B from
        // disk, then sorted by creation date with the newest first.
        QList<ConversationRecord> merged = model->m_allRecords;
        for (const ConversationRecord &record : std::as_const(*loaded)) {
            if (!present.contains(record.id))
                merged.append(record);
        }
        std::stable_sort(merged.begin(), merged.end(),
                         [](const ConversationRecord &a, const ConversationRecord &b) { return a.created > b.created; });
        model->setAllRecords(std::move(merged));
        // Needs both the directory and the records, so it waits until the lists are filled.
        model->reconcileAuthorPerson();
        QPointer<ConversationsModel> weak = model;
        // The purge is put off to a later pass of the event loop and does not hold up the load.
        // With the model as context object, the timer does not fire once the model is destroyed.
        QTimer::singleShot(0, model.data(), [weak] {
            if (!weak)
                return;
            const QDateTime now = weak->m_clockSource.wallNow();
            spawn([weak, now]() -> QCoro::Task<> {
                if (weak)
                    co_await weak->purgeExpiredTrash(now);
            });
        });
    }
    QStringList ready;
    for (const ConversationRecord &record : std::as_const(*loaded)) {
        if (record.state == ConversationRecord::State::ready)
            ready.append(record.id);
    }

    QSet<QString> without;
    try {
        without = co_await library->idsWithoutAudio(owner, ready);
    } catch (const std::exception &error) {
        DiagnosticLogger::shared().warn(kCategory, QStringLiteral("audio presence unreadable: %1").arg(QString::fromUtf8(error.what())));
    }
    if (current()) {
        model->m_withoutAudio = std::move(without);
        model->relearnVoicePrintsOnce(owner);
        // The engine is created after records and audio presence are in place. A possible hold on
        // the backlog is set before schedule(), so the first pass already respects it.
        if (model->m_options.makeSync) {
            model->m_sync = model->m_options.makeSync(*model, *library, owner);
            if (model->m_sync) {
                model->holdDeviceOnlyBacklogOnce(*model->m_sync, owner);
                model->m_sync->schedule(0.5);
            }
        }
        model->publish();
        // The loading flag stays set until this returns, because finish() follows it; a pending
        // summary opens after the retention pass.
        co_await model->m_audioRetention.startAudioRetention();
    }
    finish();
}

// Ready records that are not device-only stay in the trash, however old. For the others the limit
// is strict: exactly 30 days is kept, while 31 days, or 2,678,400 seconds, is purged.
QCoro::Task<> ConversationsModel::purgeExpiredTrash(QDateTime now)
{
    QStringList expired;
    for (const ConversationRecord &record : archivedRecords()) {
        const bool purgeable = record.deviceOnly || record.state != ConversationRecord::State::ready;
        if (purgeable && record.archivedAt && record.archivedAt->secsTo(now) > kTrashLifeSeconds)
            expired.append(record.id);
    }
    co_await purgeInOrder(std::move(expired));
}

// Deletes one conversation after another and checks before each that the model still exists. A
// failed deletion does not stop the rest, since purge() reports it and returns normally.
QCoro::Task<> ConversationsModel::purgeInOrder(QStringList ids)
{
    QPointer<ConversationsModel> self(this);
    for (const QString &id : std::as_const(ids)) {
        if (!self)
            co_return;
        co_await purge(id);
    }
}

void ConversationsModel::holdDeviceOnlyBacklogOnce(ConversationSyncEngine &engine, const QString &owner)
{
    const QString key = backlogKeyPrefix() + owner;
    if (m_defaults.boolValue(key))
        return;
    // Marked as done even outside private mode, so switching private mode on later does not make
    // this method hold the backlog.
    m_defaults.setValue(key, true);
    if (isPrivateMode())
        engine.holdBacklog();
}

void ConversationsModel::reconcileAuthorPerson()
{
    const vesko::AccountIdentity identity = activeHooks().accountIdentity ? activeHooks().accountIdentity() : vesko::AccountIdentity{};
    // The identity has to belong to the signed-in account; otherwise another account's name could
    // be written into this directory and its records. An unread directory is left alone as well.
    if (!m_directoryLoaded || !m_ownerID || !identity.accountID || identity.accountID->toLower() != *m_ownerID)
        return;
    const auto me = std::find_if(m_directory.people.begin(), m_directory.people.end(),
                                 [](const ConversationPerson &person) { return person.isMe; });
    if (me == m_directory.people.end())
        return;
    const QString name = textrules::trimmed(identity.name);
    // The account name wins, trimmed and cut to 80 graphemes. Without one, an empty name or the
    // placeholder becomes a neutral title, and a name already chosen stays.
    QString wanted;
    if (!name.isEmpty())
        wanted = graphemePrefix(name, kPersonNameLimit).toString();
    else if (me->name.isEmpty() || me->name == QStringLiteral("Я"))
        wanted = QStringLiteral("Автор записи");
    else
        wanted = me->name;
    if (wanted != me->name) {
        me->name = wanted;
        // The new stamp marks this entry as the later one when directories are merged.
        me->updated = m_clockSource.wallNow();
        publish();
        saveDirectory();
    }
    const ConversationPerson person = *std::find_if(m_directory.people.cbegin(), m_directory.people.cend(),
                                                    [](const ConversationPerson &p) { return p.isMe; });
    // Saving replaces elements of the list: walk a snapshot.
    const QList<ConversationRecord> snapshot = m_allRecords;
    for (const ConversationRecord &record : snapshot) {
        ConversationRecord copy = record;
        // A speaker linked to somebody else is left alone, and so is an unlinked one with a real
        // name. Suppose 0 is linked to the author, 1 is unlinked and bears the placeholder, and 2
        // is unlinked and named "Иван": 0 and 1 get the author's name and link, 2 stays.
        for (int speaker : record.speakingSpeakers()) {
            const auto linked = copy.speakerPeople.find(speaker);
            if (linked != copy.speakerPeople.end() && linked->second != person.id)
                continue;
            const auto named = copy.speakerNames.find(speaker);
            const bool isPlaceholder = named != copy.speakerNames.end() && named->second == QStringLiteral("Я");
            if (linked == copy.speakerPeople.end() && !isPlaceholder)
                continue;
            copy.speakerNames[speaker] = person.name;
            copy.speakerPeople[speaker] = person.id;
        }
        // Saving unchanged records would raise their revisions and write each file again on every
        // call.
        if (copy.speakerNames != record.speakerNames || copy.speakerPeople != record.speakerPeople)
            save(std::move(copy));
    }
}

// --- saving -------------------------------------------------------------------------------

void ConversationsModel::save(ConversationRecord record, std::optional<QDateTime> notBefore,
                              std::function<void(const ConversationRecord &)> completion)
{
    saveRecord(std::move(record), std::move(notBefore), std::move(completion), {});
}

void ConversationsModel::saveRecord(ConversationRecord record, std::optional<QDateTime> notBefore,
                                    std::function<void(const ConversationRecord &)> completion, std::function<void()> failed)
{
    // A late save from an earlier account ends here. Neither callback runs in this case, nor when
    // the id is missing from the list.
    if (!m_ownerID || *m_ownerID != record.ownerID)
        return;
    const auto found = std::find_if(m_allRecords.cbegin(), m_allRecords.cend(),
                                    [&](const ConversationRecord &r) { return r.id == record.id; });
    // Saving replaces and never inserts, so a record purged meanwhile is not brought back by a
    // coroutine that still holds a copy.
    if (found == m_allRecords.cend())
        return;
    const qsizetype index = found - m_allRecords.cbegin();
    const ConversationRecord old = *found;

    // The result exceeds both versions even if the caller edited an old copy: with 3 passed in and
    // 5 in the list, the record gets 6.
    record.revision = std::max(record.revision, old.revision) + 1;
    // Turns and summary lines take their final form before the comparison below, so it sees
    // exactly what will be stored.
    record.turns = ConversationTurn::withStableUIDs(ConversationTurn::renumbered(std::move(record.turns)));
    if (record.summary)
        record.summary->normalizeLineIDs();
    // Records still processing or failed keep their old stamp and are not queued for sync, and so
    // does a ready one whose content is the same.
    const bool changed = record.state == ConversationRecord::State::ready && !old.contentEquals(record);
    if (!changed) {
        record.updatedAt = old.updatedAt;
    } else {
        // The stamp has to move forward even when the clock does not. With the old stamp at
        // 12:00:05.000 and the clock at 12:00:03, it becomes 12:00:05.001; a `notBefore` of
        // 12:00:07.000 raises it to 12:00:07.001.
        QDateTime stamp = m_clockSource.wallNow();
        const QDateTime afterOld = old.updatedAt.addMSecs(1);
        if (afterOld > stamp)
            stamp = afterOld;
        if (notBefore && notBefore->addMSecs(1) > stamp)
            stamp = notBefore->addMSecs(1);
        record.updatedAt = stamp;
    }
    m_allRecords[index] = record;
    refreshLists();
    if (changed) {
        // During a run, `old` is usually the intermediate processing copy, so the version kept
        // from before the run is used as the base. Outside a run, the version just replaced
        // serves.
        const auto base = m_processingBase.find(record.id);
        queueRecordSync(record, base != m_processingBase.end() ? base->second : old);
    }
    // Started now, so the library takes the writes in the order of the saves.
    Runs::writeRecord(QPointer<ConversationsModel>(this), m_library, std::move(record), std::move(completion), std::move(failed));
}

void ConversationsModel::queueRecordSync(const ConversationRecord &record, const std::optional<ConversationRecord> &base)
{
    // Device-only records and those not ready stop here, as does everything while no engine
    // exists. The local write goes ahead regardless.
    if (record.state != ConversationRecord::State::ready || record.deviceOnly || !m_sync)
        return;
    m_sync->markDirty(record.id, base);
}

QCoro::Task<> ConversationsModel::Runs::writeRecord(QPointer<ConversationsModel> model, std::shared_ptr<ConversationLibrary> library,
                                              ConversationRecord record, std::function<void(const ConversationRecord &)> completion,
                                              std::function<void()> failed)
{
    bool written = true;
    try {
        co_await library->save(record);
    } catch (const std::exception &error) {
        written = false;
        DiagnosticLogger::shared().warn(kCategory, QStringLiteral("record not saved: %1").arg(QString::fromUtf8(error.what())));
    }
    if (written) {
        // The completion runs even when the model is gone or the account has changed, so it must
        // not assume either.
        if (completion)
            completion(record);
        co_return;
    }
    // A failure is reported only while the same account is signed in. The change stays in memory,
    // since nothing here rolls it back.
    if (model && model->m_ownerID == record.ownerID) {
        model->setError(saveFailedMessage());
        if (failed)
            failed();
    }
}

// The files are deleted before the record leaves memory, so a failed deletion keeps the
// conversation visible along with the error. The record of the current run is refused.
QCoro::Task<> ConversationsModel::purge(QString id)
{
    if (m_runID == id || !m_ownerID)
        co_return;
    const QString owner = *m_ownerID;
    const auto existing = record(id);
    // Read before the await, because the record may no longer be in the list afterwards.
    const bool deviceOnly = existing && existing->deviceOnly;
    QPointer<ConversationsModel> self(this);
    const std::shared_ptr<ConversationLibrary> library = m_library;
    bool deleted = true;
    try {
        co_await library->deleteConversation(owner, id);
    } catch (const std::exception &error) {
        deleted = false;
        DiagnosticLogger::shared().warn(kCategory, QStringLiteral("conversation not deleted: %1").arg(QString::fromUtf8(error.what())));
    }
    if (!self)
        co_return;
    if (!deleted) {
        setError(deleteFailedMessage());
        co_return;
    }
    // The lists now belong to another account, although the deletion on disk is complete.
    if (m_ownerID != owner)
        co_return;
    QList<ConversationRecord> kept = m_allRecords;
    kept.removeIf([&](const ConversationRecord &record) { return record.id == id; });
    setAllRecords(std::move(kept));
    if (m_route && m_route->id == id)
        m_route.reset();
    m_withoutAudio.remove(id);
    publish();
    // A device-only conversation is removed without telling the sync engine.
    if (!deviceOnly && m_sync)
        m_sync->markDeleted(id);
}

void ConversationsModel::setDirectory(ConversationDirectory directory)
{
    m_directory = std::move(directory);
    publish();
    saveDirectory();
}

void ConversationsModel::saveDirectory()
{
    // True means that a write was started, not that it succeeded, so the directory is marked for
    // sync without waiting for the disk.
    if (writeDirectory(true) && m_sync)
        m_sync->markDirectoryDirty();
}

bool ConversationsModel::writeDirectory(bool reportFailure, std::function<void()> failed)
{
    if (!m_ownerID || !m_directoryLoaded)
        return false;
    // Every write leaves an event for its successor: with saves A, B and C, B waits for A's event
    // and C for B's. The directory is captured by value, so each one writes the state at the time
    // of its call.
    auto previous = m_directorySave;
    auto done = std::make_shared<AsyncEvent>();
    m_directorySave = done;
    spawn([weak = QPointer<ConversationsModel>(this), library = m_library, previous, done, directory = m_directory,
           owner = *m_ownerID, reportFailure, failed = std::move(failed)]() -> QCoro::Task<> {
        // Each write waits for the one before, so the disk sees the changes in order.
        if (previous)
            co_await previous->wait();
        bool written = true;
        try {
            co_await library->saveDirectory(directory, owner);
        } catch (const std::exception &error) {
            written = false;
            DiagnosticLogger::shared().warn(kCategory, QStringLiteral("directory not saved: %1").arg(QString::fromUtf8(error.what())));
        }
        // Set after a failure too, and before any early return; otherwise every later directory
        // write would wait forever.
        done->set();
        if (written || !weak || weak->m_ownerID != owner)
            co_return;
        if (reportFailure)
            weak->setError(directorySaveFailedMessage());
        if (failed)
            failed();
    });
    return true;
}

// --- lists and sync -----------------------------------------------------------------------

void ConversationsModel::requestSync()
{
    if (m_sync)
        m_sync->start();
}

void ConversationsModel::resumeSync()
{
    if (!m_sync)
        return;
    // Private mode stops the engine but keeps the object, so leaving the mode can continue with
    // the same one.
    if (isPrivateMode())
        m_sync->cancel();
    else
        m_sync->resetToken();
}

// --- navigation and notices ---------------------------------------------------------------

void ConversationsModel::clearDetailSummaryID()
{
    if (!m_detailSummaryID)
        return;
    m_detailSummaryID.reset();
    publish();
}

void ConversationsModel::clearDetailFocus()
{
    if (!m_detailFocus)
        return;
    m_detailFocus.reset();
    publish();
}

void ConversationsModel::openConversation(const QString &id, const QString &query, std::optional<double> focus, bool summary)
{
    reconcileAuthorPerson();
    // Looked up after the reconciliation, which may have saved new speaker names that the search
    // below compares against.
    const auto found = record(id);
    if (!found)
        return;
    m_detailSummaryID = summary ? std::optional<QString>(id) : std::nullopt;
    m_detailFocus = focus;
    const QString needle = textrules::folded(textrules::trimmed(query));
    // The query is kept if some turn's text or speaker title contains it, compared in folded form.
    // When nothing matches, the conversation opens with an empty query and the search hidden.
    bool survives = false;
    for (const ConversationTurn &turn : found->turns) {
        if (needle.isEmpty() || textrules::folded(turn.text).contains(needle)
            || textrules::folded(found->speakersTitle(turn.speakers)).contains(needle)) {
            survives = true;
            break;
        }
    }
    m_detailQuery = survives ? query : QString();
    m_detailSearchVisible = !m_detailQuery.isEmpty();
    m_route = ConversationRoute{id};
    publish();
}

void ConversationsModel::setPendingSummaryDestination(const QString &owner, const QString &conversation)
{
    // If either id is malformed the request is ignored, and a destination set earlier stays
    // pending.
    const auto ownerUuid = parseUuid(owner);
    if (!ownerUuid)
        return;
    const auto conversationUuid = parseUuid(conversation);
    if (!conversationUuid)
        return;
    m_pendingSummary = ConversationPendingSummary{lowerUuid(*ownerUuid), *conversationUuid};
    openPendingSummary();
}

void ConversationsModel::openPendingSummary()
{
    if (!m_pendingSummary || !m_ownerID || m_isLoadingLibrary)
        return;
    // Taken out before use, so a request is tried once after loading. It is gone even if the owner
    // differs or the conversation is not found, and a nested call finds nothing to open.
    const ConversationPendingSummary destination = *std::exchange(m_pendingSummary, std::nullopt);
    if (destination.owner != *m_ownerID)
        return;
    // Opening reconciles the holder's person, which may save: walk a copy.
    const QList<ConversationRecord> shown = records();
    for (const ConversationRecord &record : shown) {
        // Compared as UUIDs, so letter case in the stored id does not matter; the record's own
        // spelling is then passed on, because openConversation() needs an exact match.
        if (parseUuid(record.id) != destination.conversation)
            continue;
        openConversation(record.id, {}, std::nullopt, true);
        if (activeHooks().summaryNavigationReady)
            activeHooks().summaryNavigationReady(destination.owner);
        return;
    }
}

void ConversationsModel::clearTrashed(const ConversationTrashed &notice)
{
    // A dismissal meant for an earlier notice leaves a newer one on screen.
    if (m_trashed != notice)
        return;
    m_trashed.reset();
    publish();
}

void ConversationsModel::setTrashed(std::optional<ConversationTrashed> notice)
{
    m_trashed = std::move(notice);
    publish();
}

} // namespace vesko

#include "moc_conversationsmodel.cpp"
