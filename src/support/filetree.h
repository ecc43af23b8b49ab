#pragma once
// Removing a file or a folder with everything in it, never following a link: a link in the
// tree, or in place of the tree itself, is removed as a link and its target stays.

#include <QString>

namespace vesko::paths {

/// Removes `path` (a file, a link or a folder with its contents). Nothing there is success.
/// False, with `error`, when something is left behind.
bool removeTree(const QString &path, QString *error = nullptr);

} // namespace vesko::paths
