/*
 * Keeps for each bus a short list of object paths without duplicates, newest first, and drops the
 * bus entry once its last path is lost.
 */
#include "focushistory.h"

namespace vesko {

void FocusHistory::gained(const QString &bus, const QString &path)
{
    QStringList &paths = m_paths[bus];
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > kKept)
        paths.removeLast();
}

void FocusHistory::lost(const QString &bus, const QString &path)
{
    const auto it = m_paths.find(bus);
    if (it == m_paths.end())
        return;
    it->removeAll(path);
    if (it->isEmpty())
        m_paths.erase(it);
}

} // namespace vesko
