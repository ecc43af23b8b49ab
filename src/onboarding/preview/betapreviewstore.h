#pragma once
// @brief Where the guest preview's snapshot lives between runs: one keyring item.
//
// The item is service "ru.vesko.beta-preview.v1", key "preview", holding the snapshot's JSON
// (it carries the guest tokens, so it never goes to a settings file or a log). Without a
// keyring SecretSessionStorage keeps it in memory only. Writes replace the whole item.

#include "betapreviewrecords.h"

#include <service/sessionstorage.h>

#include <optional>

namespace vesko::preview {

inline constexpr const char *snapshotService = "ru.vesko.beta-preview.v1";
inline constexpr const char *snapshotKey = "preview";

class SnapshotStore {
public:
    /// `storage` is the keyring layer for `snapshotService`; it outlives the store.
    explicit SnapshotStore(SessionStorage &storage)
        : m_storage(storage)
    {
    }
    /// False when the snapshot could not be encoded or stored.
    bool persist(const Snapshot &snapshot);
    /// The stored snapshot; nothing when there is none or it does not decode.
    std::optional<Snapshot> restore();

private:
    SessionStorage &m_storage;
};

} // namespace vesko::preview
