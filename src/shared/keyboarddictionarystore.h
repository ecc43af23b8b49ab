#pragma once
// @brief The keyboard's shared dictionary: one JSON file per account and scope in
// "<App Group>/KeyboardDictionary-v1" ("<uuid>.json", device-only "<uuid>.private.json"), and
// the keyboard's per-account content folders in "<App Group>/KeyboardContent-v1".
//
// Every access holds a flock on "<root>/.lock" (shared for reads, exclusive for changes and
// deletions), so the application and the keyboard never interleave a read-modify-write. Files
// are written 0600 through a temporary file and a rename (folder 0700); a change that alters
// the file is announced with postBridgeChange(). Symbolic links are never followed.
//
// A file is accepted only when its owner is the requested account and it stays within the
// limits below; a file beyond them is `corrupt`, is not used and is never overwritten. The
// pair limit keeps a hostile file from another process from stalling text correction.
//
//     SharedKeyboardDictionaryStore store(SharedKeyboardDictionaryStore::standardRoot(), false, settings);
//     auto snapshot = store.save(account, [&](SharedDictionarySnapshot &s) {
//         s.replaceContents(words, pairs, takenOverIds);
//     });

#include "dictionaryrulegraph.h"
#include "recordcodingfwd.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace vesko {
class TypedSettings;

/// The content of one dictionary file. All four keys are always written and required.
struct SharedDictionarySnapshot {
    static constexpr std::size_t maximumWords = 500;
    static constexpr std::size_t maximumPending = 2000;
    static constexpr std::size_t maximumPairs = 10000;
    static constexpr qsizetype maximumPairTextLength = 4096;

    QString owner; ///< account id, lower case
    std::vector<QString> words;
    CorrectionPairs correctionPairs;
    std::vector<SharedDictionaryOperation> pending;

    static SharedDictionarySnapshot empty(const QString &owner);
    /// Sets words and pairs and drops the pending operations whose id is in `takenOver`.
    void replaceContents(std::vector<QString> newWords, CorrectionPairs newPairs, const std::set<QString> &takenOver);
    void adopt(std::vector<QString> newWords, CorrectionPairs newPairs, const std::set<QString> &takenOver)
    {
        replaceContents(std::move(newWords), std::move(newPairs), takenOver);
    }
    /// The pairs with the pending pair operations applied in order.
    CorrectionPairs pairsWithPending() const;

    VESKO_CODED_RECORD(SharedDictionarySnapshot)
};

/// A refusal of the shared dictionary; description() is the text shown to the user.
class SharedDictionaryError : public std::exception {
public:
    enum class Case { unavailable, invalidWord, limit, corrupt };
    explicit SharedDictionaryError(Case c);
    Case errorCase() const { return m_case; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Case m_case;
    QByteArray m_what;
};

/// A file-system failure (lock, folder, read, write or deletion), with the system's reason.
class SharedFileError : public std::runtime_error {
public:
    explicit SharedFileError(const QString &what)
        : std::runtime_error(what.toStdString())
    {
    }
};

class SharedKeyboardDictionaryStore {
public:
    /// `root`: the "KeyboardDictionary-v1" folder, nothing when there is no App Group
    /// container. `deviceOnly`: the scope (true the private file); nothing decides per account
    /// from `defaults` with the device-only policy.
    SharedKeyboardDictionaryStore(std::optional<QString> root, std::optional<bool> deviceOnly,
                                  const TypedSettings &defaults);
    static QString standardRoot();

    const std::optional<QString> &root() const { return m_root; }
    std::optional<bool> deviceOnly() const { return m_deviceOnly; }

    /// The file of `owner` (a UUID in either case); throws `unavailable`.
    QString fileURL(const QString &owner, std::optional<bool> variant = std::nullopt) const;
    /// The owner's snapshot; the empty snapshot when there is no file. Throws
    /// SharedDictionaryError, SharedFileError or coding::DecodeError.
    SharedDictionarySnapshot loadSnapshot(const QString &owner) const;
    /// Applies `change` to the current snapshot and writes it when it changed (or the file
    /// was missing); returns the snapshot after the change. The change's own exception passes
    /// through and nothing is written.
    SharedDictionarySnapshot save(const QString &owner, const std::function<void(SharedDictionarySnapshot &)> &change);
    /// Removes the owner's files of the store's scope, or of both scopes when it has none.
    void removeFiles(const QString &owner);
    void remove(const QString &owner) { removeFiles(owner); }
    /// The content modification time of the owner's file, or nothing.
    std::optional<QDateTime> modificationDate(const QString &owner) const;

private:
    QString pathFor(const QString &owner, bool privateVariant) const;
    SharedDictionarySnapshot readAccepted(const QString &path, const QString &owner) const;

    std::optional<QString> m_root;
    std::optional<bool> m_deviceOnly;
    const TypedSettings &m_defaults;
};

/// The keyboard's own content folders; this application only removes them.
class SharedKeyboardContentStore {
public:
    explicit SharedKeyboardContentStore(std::optional<QString> root)
        : m_root(std::move(root))
    {
    }
    static QString standardRoot();

    /// "preview-<uuid>" for "preview:...:<uuid>", "<uuid>" for a UUID (lower case), else nothing.
    static std::optional<QString> folderName(const QString &id);
    /// Removes the folder of `id` with its content; nothing to remove is fine. Throws
    /// `unavailable` (no folder name, no root) or SharedFileError.
    void remove(const QString &id) const;

private:
    std::optional<QString> m_root;
};

} // namespace vesko
