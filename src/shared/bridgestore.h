#pragma once
// @brief The bridge document store: "bridge-state.json" in the App Group container, shared
// with the companion keyboard application.
//
// - Reads are plain (writers replace the file atomically, so a reader never sees a torn file)
//   and go through a process-wide decode cache keyed by the file's status identity (path,
//   device, inode, size, modification time). Fallbacks: the mirror in the application's own
//   settings ("Vesko.bridgeState"), then SharedBridgeState::empty().
// - Writes and read-modify-write updates hold an exclusive flock on the separate lock file
//   "bridge-state.json.lock", so two processes never interleave an update. The document is
//   written 0600 (folder 0700) through a temporary file and a rename, pretty-printed with
//   sorted keys, then mirrored (or, for device-only content, removed from the mirror) and
//   announced with postBridgeChange().
// - Symbolic links are never followed: a linked container, document or lock file is not used.
// - A file holding a document of a newer schema version is never overwritten.
//
//     vesko::SharedBridgeStore store = vesko::SharedBridgeStore::standard(settings);
//     auto updated = store.update([](SharedBridgeState &s) { s.apiBaseURLString = url; });
//     if (!updated) { /* lock not taken, or the change could not be stored */ }

#include "bridgestate.h"

#include "typedsettings.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace vesko {

inline constexpr const char *bridgeStateFileName = "bridge-state.json";
inline constexpr const char *bridgeLegacyDiagnosticsFileName = "keyboard-shadow-eval.jsonl";
inline constexpr const char *bridgeStateMirrorKey = "Vesko.bridgeState";

class SharedBridgeStore {
public:
    struct Options {
        /// How long a write or update waits for the other process's lock.
        std::chrono::milliseconds lockTimeout{5000};
    };

    /// `container`: the App Group container folder, nothing when unavailable. `defaults`: the
    /// application's settings (the mirror, and the device-only policy). Creates the container
    /// (0700) and removes the legacy diagnostics file.
    SharedBridgeStore(std::optional<QString> container, TypedSettings &defaults, Options options);
    SharedBridgeStore(std::optional<QString> container, TypedSettings &defaults)
        : SharedBridgeStore(std::move(container), defaults, Options())
    {
    }
    /// Over the App Group container of the platform paths.
    static SharedBridgeStore standard(TypedSettings &defaults);

    /// Nothing when the container is unavailable: the store then works on the mirror alone.
    const std::optional<QString> &bridgeFilePath() const { return m_file; }

    /// The current document; never fails.
    SharedBridgeState read() const;
    /// Stores a whole document. False when it was not stored (lock, encoding or write
    /// failure, a newer document on disk, or device-only content without a container).
    bool write(const SharedBridgeState &state);
    /// Applies `mutate` to the current document under the lock and stores the result when it
    /// differs. The resulting document, or nothing when the change could not be stored.
    std::optional<SharedBridgeState> update(const std::function<void(SharedBridgeState &)> &mutate);

    /// Decodes a document; nothing unless it decodes and carries version 1.
    static std::optional<SharedBridgeState> decode(const QByteArray &bytes);
    /// Pretty-printed with sorted keys; throws coding::EncodeError for a non-finite number.
    static QByteArray encode(const SharedBridgeState &state);
    /// Whether the document may not leave the App Group (device-only account or content).
    bool containsDeviceOnlyContent(const SharedBridgeState &state) const;

private:
    enum class FileCheck { absent, current, newer, unusable };
    SharedBridgeState readFromFile(const QString &path) const;
    FileCheck checkFile(const QString &path) const;
    bool writeFile(const QString &path, const QByteArray &bytes, QString *error) const;
    void updateMirror(const SharedBridgeState &state, const QByteArray &bytes);

    std::optional<QString> m_container;
    std::optional<QString> m_file;
    TypedSettings &m_defaults;
    Options m_options;
};

} // namespace vesko
