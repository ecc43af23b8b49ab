/*
 * Holds an exclusive lock for the object's lifetime while a ledger is read, moved aside if
 * damaged, and written back. Failures surface as FileSystemError.
 */
#include "ledgerfile.h"

#include "filestoreerror.h"
#include "paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vesko {

// Called from the initializer list, so the folder exists before m_lock opens its file there.
QString LedgerFile::preparedLockPath(const Place &place)
{
    QString error;
    if (!paths::ensurePrivateDir(place.folder, &error))
        throw FileSystemError(error);
    return QDir(place.folder).filePath(place.lockName);
}

LedgerFile::LedgerFile(Place place)
    : m_place(std::move(place))
    , m_path(QDir(m_place.folder).filePath(m_place.fileName))
    , m_lock(preparedLockPath(m_place), FileLock::Mode::exclusive)
{
    if (!m_lock.isLocked())
        throw FileSystemError(m_lock.error());
}

std::optional<QByteArray> LedgerFile::read() const
{
    // Tells a missing file, which starts an empty ledger, from an unreadable one, which throws.
    if (!QFileInfo::exists(m_path))
        return std::nullopt;
    QFile in(m_path);
    if (!in.open(QIODevice::ReadOnly))
        throw FileSystemError(in.errorString());
    return in.readAll();
}

void LedgerFile::moveAside()
{
    // A second damage within the same millisecond must not collide with the first copy.
    const QString stem = m_path + QStringLiteral(".damaged-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString aside = stem;
    for (int n = 1; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = stem + u'-' + QString::number(n);
    // QFile::rename() never overwrites, so a name still taken after the loop throws and keeps both
    // files.
    if (!QFile::rename(m_path, aside))
        throw FileSystemError(QStringLiteral("cannot move the damaged ledger aside"));
    if (m_place.movedAside)
        m_place.movedAside(m_place.folder);
}

void LedgerFile::write(const QByteArray &before, const QByteArray &after)
{
    // After moveAside() the file is gone, so even an unchanged empty ledger is written.
    if (after == before && QFileInfo::exists(m_path))
        return;
    QString error;
    if (!paths::writeFileAtomically(m_path, after, &error))
        throw FileSystemError(error);
    // Repeated per write, since the atomic replacement is a new file without the old one's
    // attributes.
    if (m_place.excludeFromBackup)
        paths::excludeFromBackup(m_path);
}

} // namespace vesko
