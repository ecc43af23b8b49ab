#include "filetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vesko::paths {

bool removeTree(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    // QDir::removeRecursively() removes links inside the tree without entering them, but would
    // enter a link given as the tree itself.
    const bool removed = info.isSymLink() || !info.isDir() ? QFile::remove(path) : QDir(path).removeRecursively();
    if (removed && !QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return true;
    if (error)
        *error = QStringLiteral("could not remove %1").arg(path);
    return false;
}

} // namespace vesko::paths
