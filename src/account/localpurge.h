#pragma once
// @brief Removing what a deleted account leaves on this computer.
//
// Folders, named by the account's lower-cased UUID: <Application Support>/Vesko/
// TranscriptAccounts/<id>, <Application Support>/Vesko/TranslationDiagnostics/<id> and
// <temporary folder>/VeskoExports/<id> (in the runtime and the disk-backed temporary folders). Settings: every key of the application's settings and
// of the App Group suite shared with the keyboard whose lower-cased name contains the id.
// The same keys of the caches file go when it is given. A folder that cannot be removed does
// not stop the others or the keys; the first such failure is thrown at the end. Signing out never calls this:
// it removes only the account's caches (forgetCachedAccountData).
//
//   purgeLocalAccountData(accountID, settings);   // throws PurgeError

#include <QString>

#include <optional>
#include <stdexcept>

namespace vesko {
class TypedSettings;
}

namespace vesko::account {

class PurgeError : public std::runtime_error {
public:
    PurgeError(QString path, QString reason);
    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

struct PurgeFolders {
    /// Absent: the user's Application Support folder ($XDG_DATA_HOME).
    std::optional<QString> applicationSupport;
    /// Absent: the application's private temporary folder.
    std::optional<QString> temporary;
    /// Where the account archive builds its files; absent: the disk-backed private temporary
    /// folder.
    std::optional<QString> diskTemporary;
};

/// An identifier that is no UUID removes nothing and succeeds. A relative base folder is
/// refused with PurgeError before anything is removed. `appGroup` null: the App Group suite
/// is opened (and skipped when it cannot be used). `caches`: the file of large caches, whose
/// keys naming the id go too.
void purgeLocalAccountData(const QString &accountID, TypedSettings &defaults, PurgeFolders folders = {},
                           TypedSettings *appGroup = nullptr, TypedSettings *caches = nullptr);

/// What signing out removes: every key of the caches file whose lower-cased name contains the
/// account's id (its history with the dictated texts, its statistics and speech-speed caches),
/// and the former history and statistics keys without an account when they hold its caches. An
/// identifier that is no UUID removes nothing.
void forgetCachedAccountData(const QString &accountID, TypedSettings &caches);

} // namespace vesko::account
