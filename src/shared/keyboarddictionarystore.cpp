/*
 * Keeps one JSON dictionary snapshot per owner and variant under a root folder, and removes
 * content folders kept under another root. save() holds the exclusive lock while it reads the
 * snapshot, lets the callback change it and writes it back, then announces the change;
 * loadSnapshot() reads under the shared lock. Both take their path from fileURL(), which picks the
 * ordinary or the private variant, and read through readAccepted(), which refuses a snapshot of
 * another owner or one over the limits.
 */
#include "keyboarddictionarystore.h"

#include "bridgechanges.h"
#include "deviceonlypolicy.h"
#include "identifiers.h"
#include "paths.h"
#include "filelock.h"
#include "recordcoding.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesko {

namespace {

constexpr std::chrono::seconds lockTimeout{5};
constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

// Reads errno, so call it directly after the failed operation, before another call can overwrite
// the value.
QString systemError(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Looks at the entry itself, so a dangling link counts as existing and goes on to the read instead
// of passing for an empty dictionary.
bool existsNoFollow(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QByteArray readFileNoFollow(const QString &path)
{
    auto bytes = paths::readFileNoFollow(path, maximumFileSize);
    if (!bytes)
        throw SharedFileError(systemError(QStringLiteral("cannot read"), path));
    if (bytes->size() > maximumFileSize)
        throw SharedDictionaryError(SharedDictionaryError::Case::corrupt);
    return std::move(*bytes);
}

// One lock file serves the whole root: a save for one owner also holds up reads and saves for the
// others, in both variants.
QString lockPath(const QString &root)
{
    return root + QStringLiteral("/.lock");
}

} // namespace

// --- snapshot ------------------------------------------------------------------------------

SharedDictionarySnapshot SharedDictionarySnapshot::empty(const QString &owner)
{
    return {owner.toLower(), {}, {}, {}};
}

void SharedDictionarySnapshot::replaceContents(std::vector<QString> newWords, CorrectionPairs newPairs,
                                               const std::set<QString> &takenOver)
{
    words = std::move(newWords);
    correctionPairs = std::move(newPairs);
    // Drops just the operations whose ids are in takenOver; an edit queued in the meantime has
    // another id and stays pending on top of the new contents.
    std::erase_if(pending, [&](const SharedDictionaryOperation &op) { return takenOver.count(op.id) > 0; });
}

// Replays the pending operations, in their order, on a copy of the stored pairs; the snapshot
// itself stays as it is.
CorrectionPairs SharedDictionarySnapshot::pairsWithPending() const
{
    return DictionaryRuleGraph::applyPairOperations(correctionPairs, pending);
}

SharedDictionarySnapshot SharedDictionarySnapshot::decode(const coding::ObjectReader &in)
{
    // The values fill the members by position, so this order must follow the declaration order of
    // the struct. The owner is taken as written; readAccepted() compares it later.
    return {in.required<QString>("owner"), in.required<std::vector<QString>>("words"),
            in.required<CorrectionPairs>("correctionPairs"),
            in.required<std::vector<SharedDictionaryOperation>>("pending")};
}

void SharedDictionarySnapshot::encode(coding::ObjectWriter &out) const
{
    out.put("owner", owner);
    out.put("words", words);
    out.put("correctionPairs", correctionPairs);
    out.put("pending", pending);
}

// --- errors --------------------------------------------------------------------------------

SharedDictionaryError::SharedDictionaryError(Case c)
    : m_case(c)
{
    m_what = description().toUtf8();
}

QString SharedDictionaryError::description() const
{
    switch (m_case) {
    case Case::unavailable:
        return QStringLiteral(
            "Не удалось сохранить изменение словаря. Проверь полный доступ к клавиатуре и попробуй ещё раз.");
    case Case::invalidWord:
        return QStringLiteral("Введи слово или название до 64 символов.");
    case Case::limit:
        return QStringLiteral("В словаре уже 500 слов. Удали ненужное, чтобы добавить новое.");
    case Case::corrupt:
        return QStringLiteral("Не удалось открыть словарь. Сохранённые данные не изменены.");
    }
    return {};
}

// --- dictionary store ----------------------------------------------------------------------

SharedKeyboardDictionaryStore::SharedKeyboardDictionaryStore(std::optional<QString> root, std::optional<bool> deviceOnly,
                                                             const TypedSettings &defaults)
    : m_root(std::move(root))
    , m_deviceOnly(deviceOnly)
    , m_defaults(defaults)
{
}

QString SharedKeyboardDictionaryStore::standardRoot()
{
    return paths::appGroupContainer() + QStringLiteral("/KeyboardDictionary-v1");
}

QString SharedKeyboardDictionaryStore::pathFor(const QString &owner, bool privateVariant) const
{
    // An owner that canonicalUuid() refuses, or a store without a root, is turned away before any
    // path is built, so the raw owner text does not reach the file name.
    const auto stem = canonicalUuid(owner);
    if (!stem || !m_root)
        throw SharedDictionaryError(SharedDictionaryError::Case::unavailable);
    return *m_root + QLatin1Char('/') + *stem + (privateVariant ? QStringLiteral(".private.json") : QStringLiteral(".json"));
}

QString SharedKeyboardDictionaryStore::fileURL(const QString &owner, std::optional<bool> variant) const
{
    const auto stem = canonicalUuid(owner);
    if (!stem || !m_root)
        throw SharedDictionaryError(SharedDictionaryError::Case::unavailable);
    // The argument wins over the store's fixed variant, and that wins over the owner's setting:
    // with variant false and m_deviceOnly true the result is the ".json" file.
    bool privateVariant;
    if (variant)
        privateVariant = *variant;
    else if (m_deviceOnly)
        privateVariant = *m_deviceOnly;
    else
        privateVariant = isDeviceOnlyRecognitionEnabled(*stem, m_defaults);
    return pathFor(*stem, privateVariant);
}

SharedDictionarySnapshot SharedKeyboardDictionaryStore::readAccepted(const QString &path, const QString &owner) const
{
    const auto snapshot = coding::decodeBytes<SharedDictionarySnapshot>(readFileNoFollow(path), coding::KeyStyle::plain);
    // The limits are inclusive: exactly maximumWords words still pass. The owner is compared in
    // lower case with the stored text, so a file copied under another owner's name is refused as
    // corrupt.
    bool acceptable = snapshot.owner == owner.toLower() && snapshot.words.size() <= SharedDictionarySnapshot::maximumWords
        && snapshot.pending.size() <= SharedDictionarySnapshot::maximumPending
        && snapshot.correctionPairs.size() <= SharedDictionarySnapshot::maximumPairs;
    // Key and replacement are both measured, and the loop ends at the first pair that is too long.
    for (auto it = snapshot.correctionPairs.begin(); acceptable && it != snapshot.correctionPairs.end(); ++it)
        acceptable = it->first.size() <= SharedDictionarySnapshot::maximumPairTextLength
            && it->second.size() <= SharedDictionarySnapshot::maximumPairTextLength;
    if (!acceptable)
        throw SharedDictionaryError(SharedDictionaryError::Case::corrupt);
    return snapshot;
}

SharedDictionarySnapshot SharedKeyboardDictionaryStore::loadSnapshot(const QString &owner) const
{
    // Must come first: it throws for an unusable owner or a missing root, which is what makes the
    // dereferences of canonicalUuid(owner) and m_root below valid.
    const QString path = fileURL(owner);
    const QString lowerOwner = *canonicalUuid(owner);
    // A dictionary that was not saved yet is answered as empty without waiting for the lock.
    if (!existsNoFollow(path))
        return SharedDictionarySnapshot::empty(lowerOwner);
    FileLock lock(lockPath(*m_root), FileLock::Mode::shared, lockTimeout);
    if (!lock.isLocked())
        throw SharedFileError(lock.error());
    return readAccepted(path, lowerOwner);
}

SharedDictionarySnapshot SharedKeyboardDictionaryStore::save(const QString &owner,
                                                             const std::function<void(SharedDictionarySnapshot &)> &change)
{
    const QString path = fileURL(owner);
    const QString lowerOwner = *canonicalUuid(owner);
    QString error;
    // The folder has to exist before the lock, whose file lies inside it. For a linked root
    // ensurePrivateDir() is not reached, so error stays empty and selects the symbolic-link
    // message.
    if (paths::isSymlink(*m_root) || !paths::ensurePrivateDir(*m_root, &error))
        throw SharedFileError(error.isEmpty() ? QStringLiteral("%1 is a symbolic link").arg(*m_root) : error);

    SharedDictionarySnapshot result;
    {
        FileLock lock(lockPath(*m_root), FileLock::Mode::exclusive, lockTimeout);
        if (!lock.isLocked())
            throw SharedFileError(lock.error());
        const bool exists = existsNoFollow(path);
        // Read under the same lock that covers the write; a snapshot loaded earlier could miss
        // another process's save and overwrite it.
        const SharedDictionarySnapshot before =
            exists ? readAccepted(path, lowerOwner) : SharedDictionarySnapshot::empty(lowerOwner);
        SharedDictionarySnapshot changed = before;
        // Runs with the lock held, so it should be short. If it throws, nothing has been written
        // and the lock is released.
        change(changed);
        // An unchanged snapshot causes neither a write nor an announcement. Without a file the
        // write goes ahead even for an empty dictionary, so the first save creates it.
        if (exists && changed == before)
            return before;
        const QByteArray bytes = QByteArray::fromStdString(coding::encodeText(changed, coding::KeyStyle::plain));
        if (!paths::writeFileAtomically(path, bytes, &error))
            throw SharedFileError(error);
        if (path.endsWith(QStringLiteral(".private.json")))
            paths::excludeFromBackup(path);
        result = std::move(changed);
    }
    // Posted after the block has released the lock, so a receiver that reloads at once does not
    // wait for this save.
    postBridgeChange();
    return result;
}

void SharedKeyboardDictionaryStore::removeFiles(const QString &owner)
{
    // A store fixed to one variant removes just that file; otherwise both go, whatever the owner's
    // current setting is.
    std::vector<bool> variants;
    if (m_deviceOnly)
        variants = {*m_deviceOnly};
    else
        variants = {false, true};
    for (bool privateVariant : variants) {
        const QString path = pathFor(owner, privateVariant);
        if (!existsNoFollow(path))
            continue;
        FileLock lock(lockPath(*m_root), FileLock::Mode::exclusive, lockTimeout);
        if (!lock.isLocked())
            throw SharedFileError(lock.error());
        // The file may vanish between the check above and this call; ENOENT then means the goal is
        // already reached.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            throw SharedFileError(systemError(QStringLiteral("cannot remove"), path));
    }
}

// Takes no lock and reports an unusable owner, a missing file and anything but a regular file,
// such as a link, alike as no date.
std::optional<QDateTime> SharedKeyboardDictionaryStore::modificationDate(const QString &owner) const
{
    QString path;
    try {
        path = fileURL(owner);
    } catch (const SharedDictionaryError &) {
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Nanoseconds are cut to whole milliseconds: 1 s and 234567890 ns give 1234.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// --- content store -------------------------------------------------------------------------

QString SharedKeyboardContentStore::standardRoot()
{
    return paths::appGroupContainer() + QStringLiteral("/KeyboardContent-v1");
}

std::optional<QString> SharedKeyboardContentStore::folderName(const QString &id)
{
    if (id.startsWith(QStringLiteral("preview:"))) {
        // The last non-empty piece has to be the UUID: "preview:x:<uuid>" gives "preview-<uuid>",
        // while a bare "preview:" leaves just "preview" and gives nothing.
        const QStringList pieces = id.split(u':', Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            return std::nullopt;
        if (const auto uuid = canonicalUuid(pieces.last()))
            return QStringLiteral("preview-") + *uuid;
        return std::nullopt;
    }
    return canonicalUuid(id);
}

// An id without a valid folder name throws, but a folder that is already gone counts as removed,
// so the call can be repeated.
void SharedKeyboardContentStore::remove(const QString &id) const
{
    const auto name = folderName(id);
    if (!name || !m_root)
        throw SharedDictionaryError(SharedDictionaryError::Case::unavailable);
    const QString path = *m_root + QLatin1Char('/') + *name;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    // A link is removed itself, never the folder it points to.
    const bool removed = S_ISDIR(st.st_mode) ? QDir(path).removeRecursively()
                                             : ::unlink(QFile::encodeName(path).constData()) == 0;
    if (!removed)
        throw SharedFileError(QStringLiteral("cannot remove %1").arg(path));
}

} // namespace vesko
