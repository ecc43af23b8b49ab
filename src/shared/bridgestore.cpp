/*
 * Keeps the bridge document in a JSON file, with a mirror copy in the settings. Reads try the
 * decode cache, then the file, then the mirror, and end with the empty state. Writes take an
 * exclusive lock next to the file, refuse a target that is newer or not a regular file, and
 * replace it; after the lock is released they refresh the mirror and post the change notice. A
 * store whose container was refused works on the mirror alone. The cache holds one entry for the
 * whole process, guarded by its own mutex.
 */
#include "bridgestore.h"

#include "bridgechanges.h"
#include "checkednumbers.h"
#include "deviceonlypolicy.h"
#include "jsoncoding.h"
#include "logging.h"
#include "paths.h"
#include "filelock.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace vesko {

VESKO_SHARED_LOGGING_CATEGORY(lcBridgeStore, "BridgeStore")

namespace {

// The status identity of a file: an unchanged identity means unchanged content, since writers
// replace the file (new inode) instead of writing into it.
struct Identity {
    QString path;
    qint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    // Size and modification time are compared too, since a file system may give the inode number
    // of a deleted file to a new one.
    bool operator==(const Identity &) const = default;
};

// Links are not followed: a link has no identity and is never read.
std::optional<Identity> identityOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Identity{path, qint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                    qint64(st.st_mtim.tv_nsec)};
}

// Holds the last decoded document. The path is part of the identity, so stores on different files
// push out each other's entry but cannot get each other's state.
struct DecodeCache {
    std::mutex lock;
    std::optional<std::pair<Identity, SharedBridgeState>> entry;

    std::optional<SharedBridgeState> lookup(const Identity &identity)
    {
        std::lock_guard guard(lock);
        if (entry && entry->first == identity)
            return entry->second;
        return std::nullopt;
    }

    // Files the state under the identity taken before the read, provided the file still has it. If
    // inode 10 was replaced by inode 11 meanwhile, the bytes may belong to either, and nothing is
    // cached.
    void store(const SharedBridgeState &state, const std::optional<Identity> &before, const QString &path)
    {
        if (!before)
            return;
        // Queried before the mutex is taken, so that lookups on other threads do not wait for the
        // file system.
        const auto after = identityOf(path);
        if (!after || !(*after == *before))
            return; // replaced while it was read
        std::lock_guard guard(lock);
        entry = std::pair{*before, state};
    }
};

DecodeCache &decodeCache()
{
    // Never destroyed, so a store used during static destruction still finds a live mutex.
    static DecodeCache *cache = new DecodeCache;
    return *cache;
}

} // namespace

SharedBridgeStore::SharedBridgeStore(std::optional<QString> container, TypedSettings &defaults, Options options)
    : m_container(std::move(container))
    , m_defaults(defaults)
    , m_options(options)
{
    if (!m_container) {
        qCCritical(lcBridgeStore) << "App group container not available";
        return;
    }
    if (paths::isSymlink(*m_container)) {
        qCCritical(lcBridgeStore) << "App group container not available";
        m_container.reset();
        return;
    }
    if (!paths::ensurePrivateDir(*m_container)) {
        m_container.reset();
        return;
    }
    // Set once the container has passed all three checks. The other methods test m_file to choose
    // between the file and the mirror alone.
    m_file = *m_container + QLatin1Char('/') + QLatin1String(bridgeStateFileName);

    const QString legacy = *m_container + QLatin1Char('/') + QLatin1String(bridgeLegacyDiagnosticsFileName);
    struct stat st {};
    if (::lstat(QFile::encodeName(legacy).constData(), &st) == 0) {
        // The same lock file as in write() and update(), so the cleanup does not overlap with
        // their work. Another process may have removed the old file since the check above, which
        // is why ENOENT is no error. A failure is logged and the store stays usable.
        FileLock lock(*m_file + QStringLiteral(".lock"), FileLock::Mode::exclusive, m_options.lockTimeout);
        if (!lock.isLocked())
            qCCritical(lcBridgeStore) << "Failed to coordinate legacy keyboard diagnostics cleanup";
        else if (::unlink(QFile::encodeName(legacy).constData()) != 0 && errno != ENOENT)
            qCCritical(lcBridgeStore) << "Failed to remove legacy keyboard diagnostics";
    }
}

SharedBridgeStore SharedBridgeStore::standard(TypedSettings &defaults)
{
    return SharedBridgeStore(paths::appGroupContainer(), defaults);
}

// Nothing means that the bytes did not decode or carry another version; readers then move on to
// their next source.
std::optional<SharedBridgeState> SharedBridgeStore::decode(const QByteArray &bytes)
{
    SharedBridgeState state;
    try {
        state = coding::decodeBytes<SharedBridgeState>(bytes, coding::KeyStyle::plain);
    } catch (const coding::DecodeError &) {
        return std::nullopt;
    }
    // Versions 0 and 2 are both turned down here; checkFile() is what tells a newer document from
    // the rest.
    if (state.version != SharedBridgeState::currentVersion) {
        qCCritical(lcBridgeStore, "Bridge state version mismatch: got %lld, expected %lld. Resetting.",
                   static_cast<long long>(state.version), static_cast<long long>(SharedBridgeState::currentVersion));
        return std::nullopt;
    }
    return state;
}

QByteArray SharedBridgeStore::encode(const SharedBridgeState &state)
{
    // Sorted keys keep the text independent of the order in which encode() names the fields.
    json::WriteOptions options;
    options.pretty = true;
    options.sortedKeys = true;
    return QByteArray::fromStdString(coding::encodeText(state, coding::KeyStyle::plain, options));
}

// Decides whether the document may be copied to the mirror. The account's setting is enough by
// itself; otherwise one marked transcript, in latestTranscript or in a command, or the retry
// draft's engine settles it. An absent deviceOnly flag counts as false.
bool SharedBridgeStore::containsDeviceOnlyContent(const SharedBridgeState &state) const
{
    if (isDeviceOnlyRecognitionEnabled(state.accountID, m_defaults))
        return true;
    if (state.latestTranscript && state.latestTranscript->deviceOnly.value_or(false))
        return true;
    for (const auto &command : state.commands) {
        if (command.transcript && command.transcript->deviceOnly.value_or(false))
            return true;
    }
    if (state.retryDraft && state.retryDraft->recognitionEngine) {
        const QString &engine = *state.retryDraft->recognitionEngine;
        // Any name other than "cloud" and "automatic" counts as on-device, so a new remote engine
        // has to be listed here or its drafts will keep the document out of the mirror.
        if (!engine.isEmpty() && engine != u"cloud" && engine != u"automatic")
            return true;
    }
    return false;
}

SharedBridgeState SharedBridgeStore::readFromFile(const QString &path) const
{
    // Taken before the read, so that store() can notice a replacement made during it.
    const auto before = identityOf(path);
    if (before) {
        if (auto hit = decodeCache().lookup(*before))
            return *hit;
        if (const auto bytes = paths::readFileNoFollow(path)) {
            if (auto state = decode(*bytes)) {
                decodeCache().store(*state, before, path);
                return *state;
            }
        }
    }
    // Reached when the file is missing, cannot be read or does not decode.
    if (const QByteArray mirror = m_defaults.dataValue(QLatin1String(bridgeStateMirrorKey)); !mirror.isEmpty()) {
        if (auto state = decode(mirror))
            return *state;
    }
    return SharedBridgeState::empty();
}

SharedBridgeState SharedBridgeStore::read() const
{
    if (m_file)
        return readFromFile(*m_file);
    if (const QByteArray mirror = m_defaults.dataValue(QLatin1String(bridgeStateMirrorKey)); !mirror.isEmpty()) {
        if (auto state = decode(mirror))
            return *state;
    }
    return SharedBridgeState::empty();
}

SharedBridgeStore::FileCheck SharedBridgeStore::checkFile(const QString &path) const
{
    struct stat st {};
    // ENOENT alone means absent. After any other error, such as a denied folder, a file may well
    // be there, so the write is refused.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? FileCheck::absent : FileCheck::unusable;
    if (!S_ISREG(st.st_mode))
        return FileCheck::unusable;
    const auto bytes = paths::readFileNoFollow(path);
    if (!bytes)
        return FileCheck::unusable;
    // The version is looked up in the raw JSON because decode() gives the same empty answer for
    // damaged and for newer documents. Version 2 yields newer and blocks the write. Text that does
    // not parse, or a version that is missing or no integer, counts as current and may be
    // replaced.
    const auto document = json::tryParse(*bytes).value_or(nlohmann::json());
    if (document.is_object()) {
        const auto version = document.find("version");
        if (version != document.end()
            && numbers::exactInteger<qint64>(*version).value_or(0) > SharedBridgeState::currentVersion)
            return FileCheck::newer;
    }
    return FileCheck::current;
}

// Callers hold the exclusive lock, so no other holder of it can replace the file between the check
// and the write. `error` must not be null.
bool SharedBridgeStore::writeFile(const QString &path, const QByteArray &bytes, QString *error) const
{
    switch (checkFile(path)) {
    case FileCheck::newer:
        *error = QStringLiteral("the file holds a document of a newer version");
        return false;
    case FileCheck::unusable:
        *error = QStringLiteral("the file is not a regular file");
        return false;
    case FileCheck::absent:
    case FileCheck::current:
        break;
    }
    if (!paths::writeFileAtomically(path, bytes, error))
        return false;
    paths::excludeFromBackup(path); // best effort
    return true;
}

void SharedBridgeStore::updateMirror(const SharedBridgeState &state, const QByteArray &bytes)
{
    // Removed, not just left alone: an earlier mirror would otherwise remain and be read as the
    // fallback for a document it no longer matches.
    if (containsDeviceOnlyContent(state))
        m_defaults.remove(QLatin1String(bridgeStateMirrorKey));
    else
        m_defaults.setValue(QLatin1String(bridgeStateMirrorKey), bytes);
}

bool SharedBridgeStore::write(const SharedBridgeState &state)
{
    const bool deviceOnly = containsDeviceOnlyContent(state);
    // Without a file the mirror would be the only place to keep the state, and device-only content
    // may not go there.
    if (!m_file && deviceOnly)
        return false;
    QByteArray bytes;
    try {
        bytes = encode(state);
    } catch (const coding::EncodeError &) {
        qCCritical(lcBridgeStore) << "Failed to encode bridge state";
        return false;
    }
    if (!m_file) {
        updateMirror(state, bytes);
        postBridgeChange();
        return true;
    }
    {
        // The lock ends with this block, so a process that answers the notice with a write of its
        // own does not have to wait for this one.
        FileLock lock(*m_file + QStringLiteral(".lock"), FileLock::Mode::exclusive, m_options.lockTimeout);
        if (!lock.isLocked()) {
            qCCritical(lcBridgeStore, "File coordinator write failed: %s", qUtf8Printable(lock.error()));
            return false;
        }
        QString error;
        if (!writeFile(*m_file, bytes, &error)) {
            qCCritical(lcBridgeStore, "File write failed: %s", qUtf8Printable(error));
            return false;
        }
    }
    // Follows the successful file write; a failed one returns earlier and leaves the mirror as it
    // was.
    updateMirror(state, bytes);
    postBridgeChange();
    return true;
}

// Returns the resulting state, or nothing when it could not be stored. With a file, `mutate` runs
// under the exclusive lock, so a slow one uses up the lock timeout of other writers.
std::optional<SharedBridgeState> SharedBridgeStore::update(const std::function<void(SharedBridgeState &)> &mutate)
{
    // In this branch write() does the encoding, the device-only refusal and the notice.
    if (!m_file) {
        SharedBridgeState state = read();
        const SharedBridgeState before = state;
        mutate(state);
        if (state == before)
            return state;
        if (!write(state))
            return std::nullopt;
        return state;
    }

    SharedBridgeState result;
    QByteArray written;
    {
        FileLock lock(*m_file + QStringLiteral(".lock"), FileLock::Mode::exclusive, m_options.lockTimeout);
        if (!lock.isLocked()) {
            qCCritical(lcBridgeStore, "File coordinator update failed: %s", qUtf8Printable(lock.error()));
            return std::nullopt;
        }
        // Read inside the lock: if two processes each append a command, the second starts from the
        // first one's result and both commands survive.
        const SharedBridgeState current = readFromFile(*m_file);
        SharedBridgeState changed = current;
        mutate(changed);
        // No write and no notice for an unchanged document; a text that differs just in its
        // normalisation form counts as unchanged.
        if (changed == current)
            return current;
        try {
            written = encode(changed);
        } catch (const coding::EncodeError &) {
            qCCritical(lcBridgeStore) << "Failed to encode bridge state";
            return std::nullopt;
        }
        QString error;
        if (!writeFile(*m_file, written, &error)) {
            qCCritical(lcBridgeStore, "Update write failed: %s", qUtf8Printable(error));
            return std::nullopt;
        }
        result = std::move(changed);
    }
    // The mirror gets the very bytes written to the file, without a second encoding.
    updateMirror(result, written);
    postBridgeChange();
    return result;
}

} // namespace vesko
