/*
 * Stores and reloads the snapshot, turning any std::exception from coding or storage into false or
 * nothing.
 */
#include "betapreviewstore.h"

namespace vesko::preview {

bool SnapshotStore::persist(const Snapshot &snapshot)
{
    try {
        m_storage.store(QString::fromLatin1(snapshotKey), encodeSnapshot(snapshot));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<Snapshot> SnapshotStore::restore()
{
    try {
        const auto bytes = m_storage.retrieve(QString::fromLatin1(snapshotKey));
        if (!bytes)
            return std::nullopt;
        return decodeSnapshot(*bytes);
    } catch (const std::exception &) {
        // An item that fails to decode isn't removed here; a later persist replaces it.
        return std::nullopt;
    }
}

} // namespace vesko::preview
