/*
 * Deletes entries by the pattern of their names and adds up what went. It clears staging entries
 * lying directly in the root, the downloads folder and the engine folders, then goes through the
 * ".partial" folders below the engines, where the resume records decide which ".part" files stay.
 * Deletions pass through one helper, which counts an entry only when its removal succeeded.
 */
#include "leftovers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "jsoncoding.h"

namespace vesko::leftovers {

namespace {

qint64 sizeOf(const QFileInfo &entry)
{
    // A link to a folder is not walked, as removing it leaves the target's files in place.
    if (!entry.isDir() || entry.isSymLink())
        return entry.size();
    qint64 total = 0;
    QDirIterator it(entry.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

void remove(const QFileInfo &entry, Swept &swept)
{
    // Measured first, because nothing is left to measure after the removal.
    const qint64 bytes = sizeOf(entry);
    // A link to a folder goes to QFile::remove, which takes only the link; removeRecursively would
    // empty the folder it points to.
    const bool gone = entry.isDir() && !entry.isSymLink() ? QDir(entry.absoluteFilePath()).removeRecursively()
                                                          : QFile::remove(entry.absoluteFilePath());
    if (gone) {
        ++swept.entries;
        swept.bytes += bytes;
    }
}

/// The partial file a resume record names, or nothing.
QString partialNamed(const QString &record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A record that does not parse names nothing, so it keeps no partial file from being swept.
    try {
        const json::Json doc = json::parse(file.read(64 * 1024));
        return json::optional<QString>(doc, "partial").value_or(QString());
    } catch (const std::exception &) {
        return {};
    }
}

void sweepPartials(const QString &folder, const QSet<QString> &wanted, Swept &swept)
{
    static const QRegularExpression record(QStringLiteral("^([0-9a-f]{64})\\.resume$"));
    const QDir dir(folder);
    // Records are read in a first pass, since a ".part" file can be judged only when the names
    // from all kept records are known.
    QSet<QString> named;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const auto match = record.match(entry.fileName());
        if (!match.hasMatch())
            continue;
        // A record of a file no table names any more (another revision) has no use.
        if (!wanted.isEmpty() && !wanted.contains(match.captured(1))) {
            // The name in this record is not added to `named`, so the record no longer protects
            // its partial file in the second pass.
            remove(entry, swept);
            continue;
        }
        named.insert(partialNamed(entry.absoluteFilePath()));
    }
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if ((name.endsWith(QStringLiteral(".part")) && !named.contains(name)) || name.endsWith(QStringLiteral(".download")))
            remove(entry, swept);
    }
}

} // namespace

bool isStagingName(const QString &name)
{
    // ".m.installing-1" matches, "m.installing-1" without the leading dot does not. "m.previous-"
    // needs exactly 36 characters after it, hex digits or hyphens.
    static const QRegularExpression staging(QStringLiteral("^\\..+\\.(installing|replaced)-[^/]+$"));
    static const QRegularExpression aside(QStringLiteral("^.+\\.previous-[0-9a-f-]{36}$"));
    return staging.match(name).hasMatch() || aside.match(name).hasMatch();
}

Swept sweep(const QString &root, const QSet<QString> &wanted, const QString &only)
{
    Swept swept;
    if (!QFileInfo(root).isDir())
        return swept;
    // Staging folders sit beside a model: in the root, and in an engine's download folder.
    const QString downloads = root + QStringLiteral("/Downloads");
    QStringList besideModels{root, downloads};
    QStringList engines;
    for (const QFileInfo &engine : QDir(downloads).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (only.isEmpty() || engine.fileName() == only)
            engines << engine.absoluteFilePath();
    besideModels << engines;
    for (const QString &folder : besideModels)
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            if (isStagingName(entry.fileName()))
                remove(entry, swept);
    for (const QString &engine : engines) {
        QDirIterator it(engine, {QStringLiteral(".partial")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // Collected before sweeping, so that nothing is deleted while the iterator is still
        // walking the tree.
        QStringList partials;
        while (it.hasNext())
            partials << it.next();
        for (const QString &folder : partials)
            sweepPartials(folder, wanted, swept);
    }
    return swept;
}

} // namespace vesko::leftovers
