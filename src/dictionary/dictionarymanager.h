#pragma once
// @brief DictionaryManager: the personal dictionary of the signed-in account (custom words and
// correction pairs), its file on disk, the sync with the service, the exchange with the
// keyboard's shared file and learning from the user's corrections.
//
// File: <Application Support>/Vesko/DictionaryAccounts/<lower uuid>/dictionary.json, or
// dictionary.private.json while the account is device-only (folders 0700, files 0600):
//
//     {"owner":"<uuid>","base":{"correctionPairs":{..},"customWords":[..],"updatedAt":".."},
//      "pending":[{"id":"<uuid>","kind":"set_pair","key":"..","value":".."}, ...]}
//
// The dictionary the rest of the program sees is the base (the service's last copy) with the
// pending operations replayed in order. A device-only file never holds pending operations: its
// saves fold them into the base, and it never reaches the service.
//
// Edits return true or false and publish their Russian message in syncError(); reads and
// erasing throw. Everything runs on the main thread.
//
//     DictionaryManager manager(client, settings, {}, &NetworkReachability::system());
//     manager.openAccountStorage(accountID);
//     manager.addCorrection(u"веско"_s, u"Vesko"_s);
//     auto effective = manager.snapshot(accountID, false);
//
// @note Limits: keys 1..64 UTF-16 code units, 200 pairs, 500 words, 2000 pending operations.
// A dictionary already over a limit still takes changes that do not grow past it.

#include <service/networkreachability.h>
#include <service/servicerecords.h>
#include <service/veskoapiclient.h>
#include <shared/dictionaryrulegraph.h>
#include <shared/keyboarddictionarystore.h>

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace vesko {
class TypedSettings;

/// The content of one dictionary file.
struct DictionaryEnvelope {
    QString owner;
    UserDictionary base;
    std::vector<DictionaryOperation> pending;

    /// The base with every pending operation applied in order.
    UserDictionary resolved() const;

    /// Plain compact JSON, keys in the order above.
    QByteArray encode() const;
    /// Throws json::DecodeError for malformed text, missing keys or wrong types.
    static DictionaryEnvelope decode(const QByteArray &bytes);
};

/// Applies one operation to a dictionary: "set_pair", "delete_pair", "add_word",
/// "delete_word"; other kinds change nothing.
void applyDictionaryOperation(UserDictionary &dictionary, const DictionaryOperation &operation);

/// A failure of reading or erasing an account's dictionary files.
class DictionaryFileError : public std::runtime_error {
public:
    enum class Kind { noPermission, corrupt, invalidName, read, write };
    DictionaryFileError(Kind kind, const QString &what)
        : std::runtime_error(what.toStdString())
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

enum class DictionaryLearningMode { suggest, automatic };

/// One word the user replaced after a paste.
struct DictionaryReplacement {
    QString original;
    QString corrected;
    bool operator==(const DictionaryReplacement &) const = default;
};

struct DictionaryManagerOptions {
    /// Root of the account folders; default <Application Support>/Vesko/DictionaryAccounts.
    std::optional<QString> rootFolder;
    /// The keyboard's "KeyboardDictionary-v1" folder; nothing when there is no App Group
    /// container. Default: the standard one.
    std::optional<std::optional<QString>> keyboardRoot;
    Clock *clock = &systemClock();
};

class DictionaryManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap correctionPairs READ correctionPairsMap NOTIFY dictionaryChanged)
    Q_PROPERTY(QStringList customWords READ customWordsList NOTIFY dictionaryChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isPendingSync READ isPendingSync NOTIFY isPendingSyncChanged)
    Q_PROPERTY(QString syncError READ syncErrorText NOTIFY syncErrorChanged)

public:
    static constexpr qsizetype maximumKeyLength = 64;
    static constexpr std::size_t maximumPairs = 200;
    static constexpr std::size_t maximumWords = 500;
    static constexpr std::size_t maximumPending = 2000;
    static constexpr std::size_t batchSize = 50;
    static constexpr std::size_t maximumKeyboardFileBytes = 8 * 1024 * 1024;
    static constexpr int maximumAcknowledgementRetries = 5;

    using Options = DictionaryManagerOptions;

    /// `preferences`: the application's settings (learning mode, device-only choice).
    /// `network`: reachability to watch; nothing turns monitoring off.
    DictionaryManager(VeskoAPIClient client, TypedSettings &preferences, Options options = {},
                      NetworkReachability *network = nullptr, QObject *parent = nullptr);
    ~DictionaryManager() override;

    // --- published state ---------------------------------------------------------------------
    const CorrectionPairs &correctionPairs() const { return m_correctionPairs; }
    const std::vector<QString> &customWords() const { return m_customWords; }
    bool isLoading() const { return m_isLoading; }
    bool isPendingSync() const { return m_isPendingSync; }
    const std::optional<QString> &syncError() const { return m_syncError; }
    /// Operations that the service or a validation refused; shown instead of dropped silently.
    const std::vector<DictionaryOperation> &rejectedOperations() const { return m_rejected; }
    std::vector<VeskoDictionaryEntry> entries() const;

    QVariantMap correctionPairsMap() const;
    QStringList customWordsList() const;
    QString syncErrorText() const { return m_syncError.value_or(QString()); }

    const std::optional<QString> &activeAccountID() const { return m_activeAccountID; }
    bool privateScope() const { return m_privateScope; }
    bool storageReady() const { return m_storageReady; }
    QUuid revision() const { return m_revision; }
    QString directoryURL() const { return m_directory; }
    TypedSettings &preferences() const { return m_preferences; }
    static QString defaultRoot();
    /// The file of an account and scope under `root`.
    static QString fileFor(const QString &root, const QString &account, bool deviceOnly);

    // --- store and edits ---------------------------------------------------------------------
    void openAccountStorage(const std::optional<QString> &accountID);
    bool commit(const std::vector<DictionaryOperation> &operations);
    bool addCorrection(const QString &wrong, const QString &right);
    bool addEntry(const VeskoDictionaryEntry &entry);
    bool removeEntry(const VeskoDictionaryEntry &entry);
    bool updateEntry(const std::optional<VeskoDictionaryEntry> &original, const QString &word,
                     const std::vector<QString> &alternatives);
    /// The effective dictionary for a dictation; only the open account can be read. Throws
    /// DictionaryFileError or json::DecodeError.
    UserDictionary snapshot(const QString &accountID, bool deviceOnly) const;
    /// Removes the keyboard's files, the keyboard content and the account folder; every step
    /// is tried, the first failure is thrown at the end.
    static void eraseLocalData(const QString &accountID, const std::optional<QString> &root,
                               SharedKeyboardDictionaryStore &keyboard,
                               const std::optional<QString> &contentRoot = SharedKeyboardContentStore::standardRoot());

    // --- sync with the service ---------------------------------------------------------------
    void requestSync(const QString &accountID, const QString &baseURLString, const QString &sessionToken);
    QCoro::Task<> runSync();
    /// Restarts the 1.5 s debounce before a sync.
    void scheduleSync();
    void handleNetworkAvailability(NetworkReachability::Availability availability);

    // --- keyboard exchange -------------------------------------------------------------------
    void absorbKeyboardChanges();

    // --- learning ----------------------------------------------------------------------------
    struct LearningPlan {
        QUuid id;
        QString ownerID;
        bool deviceOnly = false;
        QUuid scopeRevision;
        std::vector<DictionaryReplacement> corrections;
        CorrectionPairs before;
        CorrectionPairs after;
        std::vector<SharedDictionaryOperation> operations;
        /// One line per operation: «key» → «value», or Убрать правило «key» → «old».
        QString summary() const;
    };
    static QString learningModeKey(const QString &account);
    bool isAutomaticLearning() const;
    std::optional<LearningPlan> learningPlan(const std::vector<DictionaryReplacement> &corrections);
    bool apply(const LearningPlan &plan);
    bool revertLearningPlan(const LearningPlan &plan);

Q_SIGNALS:
    void dictionaryChanged();
    void isLoadingChanged();
    void isPendingSyncChanged();
    void syncErrorChanged();
    void rejectedOperationsChanged();

private:
    std::optional<SharedKeyboardDictionaryStore> keyboardStore() const;
    void setSyncError(const std::optional<QString> &message);
    void setLoading(bool value);
    void publishEnvelope();
    void publishEmpty();
    /// Writes the envelope (folded in device-only scope) and adopts it; throws.
    void save(const DictionaryEnvelope &envelope);
    bool commitShared(const std::vector<SharedDictionaryOperation> &operations);
    void startLoadTask();
    void finishSync(const QUuid &startedRevision);
    void scheduleAcknowledgementRetry();
    void reject(const DictionaryOperation &operation, const char *reason);

    VeskoAPIClient m_apiClient;
    TypedSettings &m_preferences;
    Clock &m_clock;
    QString m_directory;
    std::optional<QString> m_keyboardRoot;
    NetworkReachability *m_network = nullptr;

    CorrectionPairs m_correctionPairs;
    std::vector<QString> m_customWords;
    UserDictionary m_effective;
    bool m_isLoading = false;
    bool m_isPendingSync = false;
    std::optional<QString> m_syncError;
    std::vector<DictionaryOperation> m_rejected;

    std::optional<DictionaryEnvelope> m_envelope;
    std::optional<QString> m_activeAccountID;
    QUuid m_revision = QUuid::createUuid();
    std::optional<QUuid> m_syncingRevision;
    bool m_requested = false;
    bool m_storageReady = false;
    std::set<QString> m_inFlightIDs;
    QString m_baseURLString;
    QString m_sessionToken;
    std::optional<CancellationSource> m_debounceTask;
    std::optional<CancellationSource> m_loadTask;
    std::optional<CancellationSource> m_retryTask;
    int m_retryAttempts = 0;
    bool m_privateScope = false;
    std::optional<QDateTime> m_lastKeyboardStamp;
};

} // namespace vesko
