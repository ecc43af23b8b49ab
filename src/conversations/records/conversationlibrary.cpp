/*
 * Keeps conversation records, an owner's directory and sync state, and the audio beside the
 * records in a tree of owner and conversation folders. Each asynchronous method packs its
 * arguments into a job and hands it through perform() to one executor, where Files does the disk
 * work. Files has no lock: its sets of deleted folders and owners rely on jobs running one at a
 * time, and the decoding threads of a load stay away from them. Deletions are remembered there so
 * that a save queued later cannot bring a folder back. The free functions at the end decide which
 * files count as audio and which are old enough to expire.
 */
#include "conversationlibrary.h"

#include "conversationcoding.h"
#include "conversationerror.h"

#include <audio/audiocaptureerror.h>
#include <audio/audiofileleases.h>
#include <support/serialexecutor.h>
#include <support/clock.h>
#include <support/filestoreerror.h>
#include <support/identifiers.h>
#include <support/logging.h>
#include <support/filetree.h>
#include <support/paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>
#include <dirent.h>
#include <sched.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcConversationLibrary, "ConversationLibrary")

namespace {

// The record, its sync base and the retention marker lie in the conversation's folder; the
// directory and sync state lie one level up, in the owner's.
const QString kConversationFile = QStringLiteral("conversation.json");
const QString kSyncBaseFile = QStringLiteral("sync-base.json");
const QString kDirectoryFile = QStringLiteral("directory.json");
const QString kSyncFile = QStringLiteral("sync.json");
const QString kRetentionFile = QStringLiteral("audio-retention-start.json");
/// Far above any real record (a two-hour record is a few megabytes); a larger file is damaged.
constexpr qsizetype kLargestFile = qsizetype(512) << 20;

// Owner and conversation ids pass through here before they become part of a path. Text that is not
// a UUID throws, so it cannot name a folder, and different spellings of one id lead to the same
// place.
QString canonical(const QString &id)
{
    const auto uuid = canonicalUuid(id);
    if (!uuid)
        throw conversationError(ConversationLibrary::invalidIdentifierMessage());
    return *uuid;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A link counts as existing even when its target is gone, so callers that must not use one test
// for it separately. Any failure of lstat reads as absent.
bool existsNoFollow(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

/// The names in a folder, hidden ones included. A failure to list is thrown.
QStringList listNames(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        throw FileSystemError(QStringLiteral("cannot list %1: %2").arg(folder, errnoText(errno)));
    QStringList names;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

/// The whole file, or nothing when it is missing, a link or unreadable.
std::optional<QByteArray> readIfPresent(const QString &path) { return paths::readFileNoFollow(path, kLargestFile); }

/// The whole file; a failure is thrown (a missing file as fileNoSuchFile).
QByteArray readRequired(const QString &path)
{
    const auto bytes = paths::readFileNoFollow(path, kLargestFile);
    if (!bytes) {
        // Saved at once, since later calls may overwrite errno before it is used.
        const int error = errno;
        if (error == ENOENT)
            throw FileStoreError(FileStoreError::fileNoSuchFile, path);
        // With links not followed, ELOOP means that the path itself is a link; it is reported like
        // a lack of permission.
        if (error == ELOOP || error == EACCES || error == EPERM)
            throw FileStoreError(FileStoreError::fileReadNoPermission, path);
        throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(path, errnoText(error)));
    }
    // Too large counts as damaged and is not passed on to a decoder.
    if (bytes->size() > kLargestFile)
        throw FileStoreError(FileStoreError::fileReadCorruptFile, path);
    return *bytes;
}

/// A folder of the tree, created with its parents (0700); a link in its place is refused.
void ensureFolder(const QString &path)
{
    // Tested before creation, because a link to an existing folder could otherwise pass for the
    // folder itself.
    if (paths::isSymlink(path))
        throw FileStoreError(FileStoreError::fileWriteNoPermission, path);
    QString error;
    if (!paths::ensurePrivateDir(path, &error))
        throw FileSystemError(error);
}

// Refuses a link in the file's place. Callers see to the folder beforehand; only some of them
// create it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    if (paths::isSymlink(path))
        throw FileStoreError(FileStoreError::fileWriteNoPermission, path);
    QString error;
    if (!paths::writeFileAtomically(path, bytes, &error))
        throw FileSystemError(QStringLiteral("cannot write %1: %2").arg(path, error));
}

// Takes single files as well as whole folders. Callers test for existence first, so removing
// something absent does nothing.
void removeItem(const QString &path)
{
    QString error;
    if (!paths::removeTree(path, &error))
        throw FileSystemError(error);
}

// The decoders' niceness: where cores are short, the interface's threads (0) go first.
constexpr int kDecoderNiceness = 10;

/// Threads a load may decode on: the cores this process may run on, less one for the
/// interface, which must keep drawing while a large library loads.
qsizetype decodingThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Without an affinity mask the hardware count is used, which may be 0 when unknown. The lower
    // bound then still leaves one thread: 8 cores give 7, while 1 and 0 both give 1.
    const int cores = ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
    return std::max(1, cores - 1);
}

ConversationRecord decodeRecordFile(const QByteArray &bytes)
{
    return conversationcoding::decodeRecordFile(bytes);
}

// Goes by the name alone and accepts fewer extensions than isAudioName(): a folder holding just an
// mp3 has no audio here, yet appears in the inventory. "take.WAV" matches; ".wav" does not, as its
// dot comes first.
bool isAudioForHasAudio(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    const QString extension = name.mid(dot + 1).toLower();
    return extension == u"wav" || extension == u"caf" || extension == u"m4a";
}

} // namespace

// The state behind the library, used from executor jobs only. Both sets start empty with each
// library object and are not stored, so they guard against late saves within one lifetime.
struct ConversationLibrary::Files {
    QString root;
    Clock *clock;
    std::set<QString> deleted;      // conversation folders
    std::set<QString> deletedOwners; // lower-case owners

    QString ownerFolder(const QString &owner) const { return root + QLatin1Char('/') + canonical(owner); }
    QString folder(const QString &owner, const QString &id) const
    {
        const QString o = ownerFolder(owner);
        return o + QLatin1Char('/') + canonical(id);
    }

    void save(const ConversationRecord &record)
    {
        const QString owner = canonical(record.ownerID);
        const QString at = folder(record.ownerID, record.id);
        // Must come before the folders are made, or a save arriving after a deletion would create
        // them again. The record is dropped without an error.
        if (deleted.count(at) || deletedOwners.count(owner))
            return;
        ensureFolder(root + QLatin1Char('/') + owner);
        ensureFolder(at);
        paths::excludeFromBackup(root);
        const QString file = at + QLatin1Char('/') + kConversationFile;
        // A stored copy wins only with a higher revision: stored 7 against an incoming 5 is kept,
        // 7 against 7 is overwritten. Without a readable copy there is nothing to compare.
        if (const auto stored = readIfPresent(file)) {
            try {
                // The identity is read without the long lists; a newer copy is only kept when
                // it decodes in full, since a damaged one is replaced.
                if (conversationcoding::decodeRecordIdentity(*stored).revision > record.revision) {
                    // The result is not used; the call is here for the exception it throws when
                    // the rest of the record is damaged, which leads on to the write.
                    decodeRecordFile(*stored);
                    return;
                }
            } catch (const json::DecodeError &) {
                // A damaged copy is replaced.
            }
        }
        writeFile(file, conversationcoding::recordFileBytes(record));
    }

    // An owner without a folder has no records, but a link in its place is an error. Single
    // records that are damaged or belong elsewhere are left out without failing the load.
    QList<ConversationRecord> loadAll(const QString &ownerText)
    {
        const QString owner = canonical(ownerText);
        const QString base = root + QLatin1Char('/') + owner;
        if (!existsNoFollow(base))
            return {};
        if (paths::isSymlink(base))
            throw FileStoreError(FileStoreError::fileReadNoPermission, base);
        QStringList names;
        // The owner's folder also holds the directory and sync files; only names that are UUIDs
        // can be conversations.
        for (const QString &name : listNames(base)) {
            if (parseUuid(name))
                names.append(name);
        }
        // Decoding is most of a load and each file is independent: the files are read and
        // decoded side by side, in folder order, and only the writes below stay on this thread.
        // The decoders yield to the interface: the first load runs while the main window is
        // being built, and it takes every core but one.
        std::vector<std::optional<ConversationRecord>> decoded(std::size_t(names.size()));
        // Hands out each index once across the threads. Each one writes only the slot of its index
        // in a vector that does not grow, so no lock is needed.
        std::atomic<qsizetype> next = 0;
        // On Linux a thread id given to setpriority changes that thread alone. The threads end
        // with the load, so the niceness never has to be put back.
        const auto work = [&] {
            ::setpriority(PRIO_PROCESS, pid_t(::gettid()), kDecoderNiceness);
            for (qsizetype i = next++; i < names.size(); i = next++)
                decoded[std::size_t(i)] = readStoredRecord(base, names[i], owner);
        };
        // One thread for every eight files begun, up to the limit: 20 names give (20 + 7) / 8 = 3.
        // No names give no threads, and the loops below do nothing.
        const int workers = int(std::min<qsizetype>(decodingThreads(), (names.size() + 7) / 8));
        std::vector<std::thread> threads;
        for (int n = 0; n < workers; ++n)
            threads.emplace_back(work);
        // All threads must be finished before the slots are read, and before the local variables
        // they refer to go away.
        for (std::thread &thread : threads)
            thread.join();

        QList<ConversationRecord> records;
        records.reserve(names.size());
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            if (!decoded[i])
                continue;
            ConversationRecord &record = *decoded[i];
            // A record stored in an unfinished state is taken as interrupted. Its revision goes up
            // with the change, so a stored 4 is replaced by 5 and passes the check in save().
            if (ConversationRecord::isUnfinished(record.state)) {
                record.state = ConversationRecord::State::failed;
                record.message = ConversationLibrary::interruptedMessage();
                record.revision += 1;
                // A failed write does not cost the user the list. The file then still says
                // unfinished, and the next load tries again.
                try {
                    save(record);
                } catch (const std::exception &e) {
                    // The user still sees it failed and can process the audio again.
                    qCWarning(lcConversationLibrary) << "could not mark interrupted" << names[qsizetype(i)] << e.what();
                }
            }
            records.append(std::move(record));
        }
        // Newest first; records created at the same moment stay in the order the folder listed
        // them.
        std::stable_sort(records.begin(), records.end(),
                         [](const ConversationRecord &a, const ConversationRecord &b) { return a.created > b.created; });
        return records;
    }

    /// The record in folder `name`, or nothing when it is a link, missing, damaged or another's.
    /// Touches no shared state, so loads call it from several threads.
    static std::optional<ConversationRecord> readStoredRecord(const QString &base, const QString &name, const QString &owner)
    {
        const QString entry = base + QLatin1Char('/') + name;
        if (paths::isSymlink(entry))
            return std::nullopt;
        const auto bytes = readIfPresent(entry + QLatin1Char('/') + kConversationFile);
        if (!bytes)
            return std::nullopt;
        ConversationRecord record;
        try {
            record = decodeRecordFile(*bytes);
        } catch (const json::DecodeError &) {
            return std::nullopt;
        }
        // An id that is no UUID gives an empty optional, which equals no text and is rejected too.
        // The folder name is lowered because it comes from the disk as it was written.
        if (canonicalUuid(record.ownerID) != owner || canonicalUuid(record.id) != name.toLower())
            return std::nullopt;
        record.turns = ConversationRecord::coalescedTurns(record.turns);
        return record;
    }

    // Only a missing file gives an empty directory. A link, an unreadable file or damaged content
    // throws, so the caller can tell it from an owner who has none.
    ConversationDirectory loadDirectory(const QString &owner)
    {
        const QString file = ownerFolder(owner) + QLatin1Char('/') + kDirectoryFile;
        if (!existsNoFollow(file))
            return {};
        return conversationcoding::decodeDirectory(conversationcoding::parseFile(readRequired(file)));
    }

    void saveDirectory(const ConversationDirectory &directory, const QString &ownerText)
    {
        const QString owner = canonical(ownerText);
        // A removed owner's folder must not come back through a late save, so the directory is
        // dropped silently.
        if (deletedOwners.count(owner))
            return;
        const QString base = root + QLatin1Char('/') + owner;
        ensureFolder(base);
        paths::excludeFromBackup(root);
        writeFile(base + QLatin1Char('/') + kDirectoryFile, conversationcoding::fileBytes(conversationcoding::encode(directory)));
    }

    // Never reports why there is no audio: a bad id, a link and a folder that cannot be listed all
    // give false. Only names are looked at, not what kind of entry they belong to.
    bool hasAudio(const QString &owner, const QString &id) const
    {
        QString at;
        try {
            at = folder(owner, id);
        } catch (const ConversationError &) {
            return false;
        }
        if (paths::isSymlink(at))
            return false;
        try {
            const QStringList names = listNames(at);
            return std::any_of(names.begin(), names.end(), isAudioForHasAudio);
        } catch (const FileSystemError &) {
            return false;
        }
    }

    std::optional<json::Json> loadSyncState(const QString &owner)
    {
        const QString file = ownerFolder(owner) + QLatin1Char('/') + kSyncFile;
        // No file means no state yet and gives nothing; a file that exists but cannot be read or
        // parsed throws.
        if (!existsNoFollow(file))
            return std::nullopt;
        return conversationcoding::parseFile(readRequired(file));
    }

    void saveSyncState(const json::Json &state, const QString &ownerText)
    {
        const QString owner = canonical(ownerText);
        if (deletedOwners.count(owner))
            return;
        const QString base = root + QLatin1Char('/') + owner;
        ensureFolder(base);
        writeFile(base + QLatin1Char('/') + kSyncFile, conversationcoding::fileBytes(state));
    }

    // Without a record the stored base is removed. That branch comes before the checks for deleted
    // folders, as it creates nothing.
    void saveSyncBase(const std::optional<ConversationRecord> &record, const QString &owner, const QString &id)
    {
        const QString at = folder(owner, id);
        const QString file = at + QLatin1Char('/') + kSyncBaseFile;
        if (!record) {
            if (existsNoFollow(file))
                removeItem(file);
            return;
        }
        if (deleted.count(at) || deletedOwners.count(canonical(owner)))
            return;
        // The merge base never creates a conversation folder.
        if (!existsNoFollow(at) || paths::isSymlink(at))
            return;
        writeFile(file, conversationcoding::recordFileBytes(*record));
    }

    void deleteConversation(const QString &owner, const QString &id)
    {
        const QString at = folder(owner, id);
        if (existsNoFollow(at))
            removeItem(at);
        // Marked after the removal: if that throws, the conversation is still there and can still
        // be saved. A folder that never existed is marked as well, which stops a save still
        // waiting.
        deleted.insert(at);
    }

    void removeOwner(const QString &ownerText)
    {
        const QString owner = canonical(ownerText);
        const QString base = root + QLatin1Char('/') + owner;
        if (existsNoFollow(base))
            removeItem(base);
        // One entry covers every conversation of the owner, since save() tests the owner next to
        // the folder.
        deletedOwners.insert(owner);
    }

    // --- audio ------------------------------------------------------------------------------

    /// The record of a conversation folder, checked against its owner and folder name.
    /// `mismatch` is the error code of a record that belongs elsewhere.
    ConversationRecord checkedRecord(const QString &entry, const QString &owner, const QString &name, FileStoreError::Code mismatch)
    {
        // The folder itself is tested, before a file beneath it is opened.
        if (paths::isSymlink(entry))
            throw FileStoreError(FileStoreError::fileReadNoPermission, entry);
        const ConversationRecord record = decodeRecordFile(readRequired(entry + QLatin1Char('/') + kConversationFile));
        requireBelongs(entry, owner, name, mismatch, record.ownerID, record.id);
        return record;
    }

    /// checkedRecord() for what the audio needs of a record, without decoding its lists.
    ConversationRecordIdentity checkedIdentity(const QString &entry, const QString &owner, const QString &name, FileStoreError::Code mismatch)
    {
        if (paths::isSymlink(entry))
            throw FileStoreError(FileStoreError::fileReadNoPermission, entry);
        const ConversationRecordIdentity record =
            conversationcoding::decodeRecordIdentity(readRequired(entry + QLatin1Char('/') + kConversationFile));
        requireBelongs(entry, owner, name, mismatch, record.ownerID, record.id);
        return record;
    }

    // Expects the owner in canonical form. Ids that are no UUID have an error of their own; valid
    // ids that name another place get the code chosen by the caller.
    static void requireBelongs(const QString &entry, const QString &owner, const QString &name, FileStoreError::Code mismatch,
                               const QString &recordOwnerID, const QString &recordID)
    {
        const auto recordOwner = canonicalUuid(recordOwnerID);
        const auto id = canonicalUuid(recordID);
        if (!recordOwner || !id)
            throw conversationError(ConversationLibrary::invalidIdentifierMessage());
        if (*recordOwner != owner || *id != name.toLower())
            throw FileStoreError(mismatch, entry);
    }

    // The time from which the age of the audio counts. A marker that is missing or damaged falls
    // back to the end of the recording: 90.5 seconds add 90500 ms to the creation time, and a
    // negative duration adds nothing.
    QDateTime retentionStart(const QString &entry, const ConversationRecordIdentity &record)
    {
        if (const auto bytes = readIfPresent(entry + QLatin1Char('/') + kRetentionFile)) {
            try {
                return conversationcoding::decodeDate(conversationcoding::parseFile(*bytes), "$");
            } catch (const json::DecodeError &) {
            }
        }
        return record.created.addMSecs(qint64(std::llround(std::max(record.duration, 0.0) * 1000.0)));
    }

    // Trouble with the owner's folder throws, but trouble with one conversation puts it on the
    // skipped list and the rest goes on.
    ConversationAudioInventory audioInventory(const QString &ownerText)
    {
        const QString owner = canonical(ownerText);
        const QString base = root + QLatin1Char('/') + owner;
        ConversationAudioInventory inventory;
        if (!existsNoFollow(base))
            return inventory;
        if (paths::isSymlink(base))
            throw FileStoreError(FileStoreError::fileReadNoPermission, base);
        for (const QString &name : listNames(base)) {
            if (!parseUuid(name))
                continue;
            const QString entry = base + QLatin1Char('/') + name;
            try {
                if (paths::isSymlink(entry))
                    throw FileStoreError(FileStoreError::fileReadNoPermission, entry);
                // Looked up before the record, so a conversation without audio costs no decoding
                // and is not reported even if its record is damaged.
                const QStringList files = conversationaudiofiles::audioFileURLs(entry);
                if (files.isEmpty())
                    continue;
                const ConversationRecordIdentity record = checkedIdentity(entry, owner, name, FileStoreError::fileReadCorruptFile);
                qint64 bytes = 0;
                for (const QString &file : files) {
                    struct stat st {};
                    // A file that vanished after the listing makes the whole conversation skipped,
                    // rather than counted with a size that is too small.
                    if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
                        throw FileSystemError(QStringLiteral("cannot read the size of %1: %2").arg(file, errnoText(errno)));
                    bytes += qint64(st.st_size);
                }
                inventory.items.append({record.id.toLower(), files, bytes, retentionStart(entry, record)});
            } catch (const std::exception &e) {
                qCWarning(lcConversationLibrary) << "inventory skips" << name << e.what();
                inventory.skipped.append({entry, QString::fromUtf8(e.what())});
            }
        }
        return inventory;
    }

    // The first mark stands: later calls find the file and leave its time alone, so the retention
    // period does not start again.
    void markAudioRetentionStart(const QString &owner, const QString &id)
    {
        const QString at = folder(owner, id);
        const QString file = at + QLatin1Char('/') + kRetentionFile;
        if (existsNoFollow(file))
            return;
        if (paths::isSymlink(at))
            throw FileStoreError(FileStoreError::fileWriteNoPermission, at);
        writeFile(file, conversationcoding::fileBytes(conversationcoding::encodeDate(clock->wallNow())));
    }

    // Leases the owner's folder as a whole. removeAudio() asks the same shared registry before it
    // removes a file.
    QUuid leaseOwnerAudio(const QString &owner) { return AudioFileLeases::shared().lease({ownerFolder(owner)}); }

    // Sorts the ids three ways: cleared, failed with a message, or in neither list because they
    // were skipped, unfinished or still leased. The ids in skip must be lower case, since that is
    // the form they are compared in.
    ConversationAudioRemoval removeAudio(const QString &ownerText, const QSet<QString> &clear, const QSet<QString> &skip)
    {
        const QString owner = canonical(ownerText);
        ConversationAudioRemoval result;
        for (const QString &id : clear) {
            const QString lower = id.toLower();
            if (skip.contains(lower))
                continue;
            try {
                // folder() puts the id into canonical form, so the last part of the path is the
                // name the record has to match.
                const QString entry = folder(owner, id);
                // Decoded in full: the audio of a record that no longer reads is all that is left of it.
                const ConversationRecord record =
                    checkedRecord(entry, owner, QFileInfo(entry).fileName(), FileStoreError::fileReadNoPermission);
                // An unfinished conversation may still need its audio, so nothing of it is
                // touched.
                if (ConversationRecord::isUnfinished(record.state))
                    continue;
                bool kept = false;
                // A leased file does not stop the loop. The others are still removed, but the
                // conversation counts as cleared only when none was kept; one without audio files
                // counts at once.
                for (const QString &file : conversationaudiofiles::audioFileURLs(entry)) {
                    if (!AudioFileLeases::shared().removeIfNotLeased(file))
                        kept = true;
                }
                if (!kept)
                    result.cleared.insert(lower);
            } catch (const std::exception &e) {
                qCWarning(lcConversationLibrary) << "audio removal skips" << id << e.what();
                // Failures are listed under the id as it was passed in, cleared ones in lower
                // case.
                result.failures[id] = QString::fromUtf8(e.what());
            }
        }
        return result;
    }
};

// Files copies m_root, so the header must declare m_root before m_files. Without a clock the
// system's is used; one passed in is not owned and must outlive the library.
ConversationLibrary::ConversationLibrary(std::optional<QString> root, Clock *clock)
    : m_root(QDir::cleanPath(root.value_or(defaultRoot())))
    , m_files(new Files{m_root, clock ? clock : &Clock::system(), {}, {}})
    , m_executor(std::make_unique<SerialExecutor>(QStringLiteral("com.orvantelisoft.vesko.mac.conversations")))
{
}

ConversationLibrary::~ConversationLibrary()
{
    // Queued jobs hold a plain pointer to m_files, so they have to be finished and the executor
    // gone before the members are destroyed.
    m_executor->drain();
    m_executor.reset();
}

QString ConversationLibrary::defaultRoot() { return paths::veskoData() + QStringLiteral("/Conversations/v1"); }

// Callers capture the Files pointer and copies of their arguments, never references, because the
// job may run after the method has returned its task.
template<typename F>
auto ConversationLibrary::perform(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    return m_executor->run(std::move(work));
}

QCoro::Task<QString> ConversationLibrary::folderURL(QString owner, QString id)
{
    return perform([files = m_files.get(), owner, id] { return files->folder(owner, id); });
}

QCoro::Task<> ConversationLibrary::save(ConversationRecord record)
{
    // The record moves into the job, which spares a copy of its long lists.
    return perform([files = m_files.get(), record = std::move(record)] { files->save(record); });
}

QCoro::Task<QList<ConversationRecord>> ConversationLibrary::loadAll(QString owner)
{
    return perform([files = m_files.get(), owner] { return files->loadAll(owner); });
}

QCoro::Task<ConversationDirectory> ConversationLibrary::loadDirectory(QString owner)
{
    return perform([files = m_files.get(), owner] { return files->loadDirectory(owner); });
}

QCoro::Task<> ConversationLibrary::saveDirectory(ConversationDirectory directory, QString owner)
{
    return perform([files = m_files.get(), directory = std::move(directory), owner] { files->saveDirectory(directory, owner); });
}

QCoro::Task<bool> ConversationLibrary::hasAudio(QString owner, QString id)
{
    return perform([files = m_files.get(), owner, id] { return files->hasAudio(owner, id); });
}

// The whole list is one job, so no save or deletion falls between two of its answers. Ids that are
// no UUID are returned as being without audio.
QCoro::Task<QSet<QString>> ConversationLibrary::idsWithoutAudio(QString owner, QStringList ids)
{
    return perform([files = m_files.get(), owner, ids] {
        QSet<QString> without;
        for (const QString &id : ids) {
            if (!files->hasAudio(owner, id))
                without.insert(id);
        }
        return without;
    });
}

QCoro::Task<std::optional<json::Json>> ConversationLibrary::loadSyncState(QString owner)
{
    return perform([files = m_files.get(), owner] { return files->loadSyncState(owner); });
}

QCoro::Task<> ConversationLibrary::saveSyncState(json::Json state, QString owner)
{
    return perform([files = m_files.get(), state = std::move(state), owner] { files->saveSyncState(state, owner); });
}

QCoro::Task<> ConversationLibrary::saveSyncBase(std::optional<ConversationRecord> record, QString owner, QString id)
{
    // An empty optional travels through unchanged and asks for the stored base to be removed.
    return perform([files = m_files.get(), record = std::move(record), owner, id] { files->saveSyncBase(record, owner, id); });
}

QCoro::Task<> ConversationLibrary::deleteConversation(QString owner, QString id)
{
    return perform([files = m_files.get(), owner, id] { files->deleteConversation(owner, id); });
}

QCoro::Task<> ConversationLibrary::removeOwner(QString owner)
{
    return perform([files = m_files.get(), owner] { files->removeOwner(owner); });
}

QCoro::Task<ConversationAudioInventory> ConversationLibrary::audioInventory(QString owner)
{
    return perform([files = m_files.get(), owner] { return files->audioInventory(owner); });
}

QCoro::Task<QUuid> ConversationLibrary::leaseOwnerAudio(QString owner)
{
    return perform([files = m_files.get(), owner] { return files->leaseOwnerAudio(owner); });
}

QCoro::Task<> ConversationLibrary::markAudioRetentionStart(QString owner, QString id)
{
    return perform([files = m_files.get(), owner, id] { files->markAudioRetentionStart(owner, id); });
}

QCoro::Task<ConversationAudioRemoval> ConversationLibrary::removeAudio(QString owner, QSet<QString> clear, QSet<QString> skip)
{
    return perform([files = m_files.get(), owner, clear = std::move(clear), skip = std::move(skip)] {
        return files->removeAudio(owner, clear, skip);
    });
}

// --- inventory helpers ----------------------------------------------------------------------

QList<ConversationAudioInventory::Item> ConversationAudioInventory::expiredItems(int days, const QDateTime &now) const
{
    // A day is a fixed 86400 seconds, whatever the calendar does, and the product is formed in 64
    // bits. With 30 days, audio from 30 days and one second ago has expired; audio exactly 30 days
    // old has not.
    const QDateTime cutoff = now.addSecs(qint64(days) * -86400);
    QList<Item> expired;
    for (const Item &item : items) {
        if (item.expiresFrom < cutoff)
            expired.append(item);
    }
    return expired;
}

// Sums the sizes noted when the inventory was taken; skipped conversations are not part of it.
qint64 ConversationAudioInventory::totalBytes() const
{
    qint64 total = 0;
    for (const Item &item : items)
        total += item.bytes;
    return total;
}

namespace conversationaudiofiles {

// Entries must be lower case without a dot, because isAudioName() compares them with the lowered
// text after the last dot.
const QStringList &extensions()
{
    static const QStringList list{QStringLiteral("wav"), QStringLiteral("caf"), QStringLiteral("m4a"), QStringLiteral("aac"),
                                  QStringLiteral("mp3"), QStringLiteral("aiff"), QStringLiteral("pcm")};
    return list;
}

bool isAudioName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name without a dot, or with its only dot in front, has no extension: "wav" and ".wav" are
    // refused, "a.b.MP3" is accepted.
    if (dot <= 0)
        return false;
    return extensions().contains(name.mid(dot + 1).toLower());
}

// Gives full paths in the order the folder lists them, unsorted. A folder that is missing or a
// link throws instead of giving an empty list, so callers can tell it from one without audio.
QStringList audioFileURLs(const QString &folder)
{
    struct stat own {};
    if (::lstat(QFile::encodeName(folder).constData(), &own) != 0)
        throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(folder, errnoText(errno)));
    if (S_ISLNK(own.st_mode))
        throw FileStoreError(FileStoreError::fileReadNoPermission, folder);
    QStringList files;
    for (const QString &name : listNames(folder)) {
        if (!isAudioName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(path, errnoText(errno)));
        // lstat describes the entry itself, so a link or a subfolder named like an audio file is
        // left out.
        if (S_ISREG(st.st_mode))
            files.append(path);
    }
    return files;
}

} // namespace conversationaudiofiles
} // namespace vesko
