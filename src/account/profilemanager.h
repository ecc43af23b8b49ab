#pragma once
// @brief ProfileManager: what the signed-in user changes about their own account outside
// dictation: the names kept by the service, the avatar (a downloaded photo cached in
// "avatar_cache.jpg", and a preset 0..8 in the hosted backend's metadata "vesko_avatar"), the
// deletion of the account and the problem reports.
//
// One per process, on the main thread, owned by the application model, which sets `session`,
// `onSignOutRequested`, `onDeleteLocalAccountData` and `onUserPersisted`. Every operation
// copies the account revision first and publishes nothing once it changed (or the manager
// went) at any await; operations publish their outcome in the fields below and never throw.
//
//   ProfileManager profile(api, defaults, {.hostedBackend = &backend});
//   profile.session = &model;
//   profile.deleteAccount();   // outcome in deleteAccountErrorText / deleteAccountInfoText

#include "accountprofile.h"
#include "authmanagerinterface.h"

#include <service/veskoapiclient.h>
#include <shared/servicereplies.h>
#include <support/networkaccess.h>

#include <QCoroTask>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {
class TypedSettings;
class DeviceIdentity;
class DiagnosticLogger;
class MetricKitCollector;
} // namespace vesko

namespace vesko::account {
class ProviderConfirmation;
}

namespace vesko::account {

/// What an account deletion removes on this computer before the core's own hook, each keyed
/// by the account id. The outbox removals may not fail; the other two throw on failure.
struct ProfileLocalData {
    /// The account's queued analytics and dictation-attempt events.
    std::function<void(const QString &)> removeQueuedEvents;
    /// Its dictionary folder and its shared keyboard dictionary and content.
    std::function<void(const QString &)> removeDictionary;
    /// Its saved dictation recordings.
    std::function<void(const QString &)> removeRecordings;
};

struct ProfileManagerOptions {
    /// The hosted-backend client (presets, linked providers, ticket uploads); null: none.
    HostedBackendClient *hostedBackend = nullptr;
    /// Folder of "avatar_cache.jpg"; empty: the user's cache folder.
    QString cacheFolder;
    /// Resolves the device described in a ticket; null: tickets carry empty device texts.
    DeviceIdentity *deviceIdentity = nullptr;
    /// The diagnostic log (ticket lines and bundle); null: the shared one.
    DiagnosticLogger *logger = nullptr;
    /// The stored metric and diagnostic reports the bundle carries; null: the shared ones.
    MetricKitCollector *collector = nullptr;
    /// The version sent with a ticket; empty: none.
    QString appVersion;
    /// Re-authenticates before a deletion confirmed with a provider; null: the provider's
    /// sign-in of the hosted backend in the browser (ProviderConfirmation).
    std::function<QCoro::Task<HostedSession>(QString, std::optional<QString>, std::optional<QString>)> reauthenticate;
    /// Opens the provider's sign-in page; null: the desktop's browser.
    std::function<void(const QUrl &)> openURL;
};

class ProfileManager final : public QObject, public AccountProfile {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool isDeletingAccount READ isDeletingAccount NOTIFY changed)
    Q_PROPERTY(QString deleteAccountErrorText READ deleteAccountErrorTextOrEmpty NOTIFY changed)
    Q_PROPERTY(QString deleteAccountPassword READ deleteAccountPassword WRITE setDeleteAccountPassword NOTIFY changed)
    Q_PROPERTY(QString deleteAccountInfoText READ deleteAccountInfoTextOrEmpty NOTIFY changed)
    Q_PROPERTY(QString profileFirstName READ profileFirstName WRITE setProfileFirstName NOTIFY changed)
    Q_PROPERTY(QString profileLastName READ profileLastName WRITE setProfileLastName NOTIFY changed)
    Q_PROPERTY(bool isSavingProfile READ isSavingProfile NOTIFY changed)
    Q_PROPERTY(QString profileSaveInfoText READ profileSaveInfoTextOrEmpty NOTIFY changed)
    Q_PROPERTY(QString profileSaveErrorText READ profileSaveErrorTextOrEmpty NOTIFY changed)
    Q_PROPERTY(QString supportTicketCategory READ supportTicketCategoryName WRITE setSupportTicketCategoryName NOTIFY changed)
    Q_PROPERTY(QString supportTicketMessage READ supportTicketMessage WRITE setSupportTicketMessage NOTIFY changed)
    Q_PROPERTY(bool isSubmittingSupportTicket READ isSubmittingSupportTicket NOTIFY changed)
    Q_PROPERTY(QString supportTicketInfoText READ supportTicketInfoTextOrEmpty NOTIFY changed)
    Q_PROPERTY(QString supportTicketErrorText READ supportTicketErrorTextOrEmpty NOTIFY changed)
    Q_PROPERTY(bool hasAvatarImage READ hasAvatarImage NOTIFY changed)
    /// The cached photo as a data URL for an Image; empty without one.
    Q_PROPERTY(QUrl avatarSource READ avatarSource NOTIFY changed)
    Q_PROPERTY(QString avatarSyncError READ avatarSyncErrorOrEmpty NOTIFY changed)
    Q_PROPERTY(bool isSavingAvatar READ isSavingAvatar NOTIFY changed)
    /// The signed-in account's preset (0..8), or -1 when none is stored.
    Q_PROPERTY(int avatarPreset READ avatarPreset NOTIFY changed)
    /// The signed-in user's id; empty when nobody is signed in.
    Q_PROPERTY(QString signedInUserID READ signedInUserIDOrEmpty NOTIFY changed)
    /// The sign-in methods of the hosted-backend user ("email", "google"...).
    Q_PROPERTY(QStringList linkedProviders READ linkedProviders NOTIFY changed)
    /// A deletion waits for the provider's sign-in in the browser.
    Q_PROPERTY(bool awaitingProviderSignIn READ awaitingProviderSignIn NOTIFY changed)
public:
    static inline const QString kSessionMissing = QStringLiteral("Сессия не найдена. Войди заново.");
    /// A profile change the service did not take.
    static inline const QString kSaveFailed = QStringLiteral("Не получилось сохранить. Проверь интернет и попробуй ещё раз.");
    static inline const QString kServerUnavailable = QStringLiteral("Сервер Vesko сейчас недоступен.");
    static inline const QString kAvatarFileName = QStringLiteral("avatar_cache.jpg");
    static inline const QString kCachedAvatarOwnerKey = QStringLiteral("Vesko.cachedAvatarOwner");
    static inline const QString kCachedAvatarURLKey = QStringLiteral("Vesko.cachedAvatarURL");
    static inline const QString kPresetKeyPrefix = QStringLiteral("Vesko.profileAvatar.");
    /// The largest avatar download and the largest picture decoded from one.
    static constexpr qint64 kMaxAvatarBytes = 10 * 1024 * 1024;
    static constexpr qint64 kMaxAvatarPixels = 4096LL * 4096LL;

    ProfileManager(VeskoAPIClient apiClient, TypedSettings &defaults, ProfileManagerOptions options = {},
                   QObject *parent = nullptr);
    ~ProfileManager() override;

    // --- published state ---------------------------------------------------------------------
    bool isDeletingAccount() const { return m_isDeletingAccount; }
    const std::optional<QString> &deleteAccountErrorText() const { return m_deleteAccountErrorText; }
    QString deleteAccountErrorTextOrEmpty() const { return m_deleteAccountErrorText.value_or(QString()); }
    const QString &deleteAccountPassword() const { return m_deleteAccountPassword; }
    void setDeleteAccountPassword(const QString &password);
    const std::optional<QString> &deleteAccountInfoText() const { return m_deleteAccountInfoText; }
    QString deleteAccountInfoTextOrEmpty() const { return m_deleteAccountInfoText.value_or(QString()); }
    const QString &profileFirstName() const { return m_profileFirstName; }
    void setProfileFirstName(const QString &name);
    const QString &profileLastName() const { return m_profileLastName; }
    void setProfileLastName(const QString &name);
    bool isSavingProfile() const { return m_isSavingProfile; }
    const std::optional<QString> &profileSaveInfoText() const { return m_profileSaveInfoText; }
    QString profileSaveInfoTextOrEmpty() const { return m_profileSaveInfoText.value_or(QString()); }
    const std::optional<QString> &profileSaveErrorText() const { return m_profileSaveErrorText; }
    QString profileSaveErrorTextOrEmpty() const { return m_profileSaveErrorText.value_or(QString()); }
    SupportTicketCategory supportTicketCategory() const { return m_supportTicketCategory; }
    void setSupportTicketCategory(SupportTicketCategory category);
    QString supportTicketCategoryName() const;
    void setSupportTicketCategoryName(const QString &name);
    const QString &supportTicketMessage() const { return m_supportTicketMessage; }
    void setSupportTicketMessage(const QString &message);
    bool isSubmittingSupportTicket() const { return m_isSubmittingSupportTicket; }
    const std::optional<QString> &supportTicketInfoText() const { return m_supportTicketInfoText; }
    QString supportTicketInfoTextOrEmpty() const { return m_supportTicketInfoText.value_or(QString()); }
    const std::optional<QString> &supportTicketErrorText() const { return m_supportTicketErrorText; }
    QString supportTicketErrorTextOrEmpty() const { return m_supportTicketErrorText.value_or(QString()); }
    const std::optional<QImage> &cachedAvatarImage() const { return m_cachedAvatarImage; }
    bool hasAvatarImage() const { return m_cachedAvatarImage.has_value(); }
    QUrl avatarSource() const { return m_avatarSource; }
    const std::optional<QString> &avatarSyncError() const { return m_avatarSyncError; }
    QString avatarSyncErrorOrEmpty() const { return m_avatarSyncError.value_or(QString()); }
    bool isSavingAvatar() const { return m_isSavingAvatar; }
    int avatarPreset() const;
    QUuid accountRevision() const { return m_accountRevision; }
    QUuid avatarChangeRevision() const { return m_avatarChangeRevision; }
    TypedSettings &defaults() const { return m_defaults; }

    // --- the profile --------------------------------------------------------------------------
    void resetForAccountChange() override;
    /// Fills the form from `user`; an absent user or name gives the empty text.
    void loadProfileFields(const std::optional<SessionUser> &user);
    /// Fills the form from the signed-in user.
    Q_INVOKABLE void loadSignedInProfileFields();
    void applyAccountProfile(const SessionUser &user) override;
    ProfileManager *profileManager() override { return this; }
    /// Trims, keeps 60 characters and saves only the first name; the failure text, or nothing.
    QCoro::Task<std::optional<QString>> saveFirstName(QString name);
    /// Saves the trimmed names of the form; the outcome is published.
    QCoro::Task<> saveProfile();
    /// Starts saveProfile() and returns at once.
    Q_INVOKABLE void startSavingProfile();

    // --- the avatar ---------------------------------------------------------------------------
    /// "<cache folder>/avatar_cache.jpg".
    QString cachedAvatarFilePath() const;
    void loadCachedAvatar() override;
    void clearCachedAvatar() override;
    void storeCachedAvatar(const QImage &image);
    /// Downloads the signed-in user's avatarUrl; callers need not await it (each call is a
    /// download of its own, the last to end writes the cache).
    QCoro::Task<> refreshAvatarImage();
    /// Stores the preset in the hosted backend and mirrors it; true when it was stored.
    QCoro::Task<bool> selectAvatar(int preset);
    QCoro::Task<> refreshAvatarSelection();
    Q_INVOKABLE void startSelectingAvatar(int preset);
    Q_INVOKABLE void startRefreshingAvatarSelection();
    /// JPEG at quality 85; empty when the image has none.
    static QByteArray jpegData(const QImage &image);
    /// Decodes an image, refusing pictures above kMaxAvatarPixels before they are allocated.
    static std::optional<QImage> decodeImage(const QByteArray &bytes);
    /// Whether an avatar may be downloaded from `url`: https, or http on the loopback.
    static bool isAllowedAvatarURL(const QUrl &url);

    // --- deletion -----------------------------------------------------------------------------
    /// Confirms with the password field (no provider), or with "apple" (token and nonce) or
    /// "google"; the outcome is published.
    QCoro::Task<> deleteAccount(std::optional<QString> reauthProvider = std::nullopt,
                                std::optional<QString> identityToken = std::nullopt, std::optional<QString> nonce = std::nullopt);
    /// Starts deleteAccount() with the password and returns at once.
    Q_INVOKABLE void startDeletingAccount();
    /// Starts deleteAccount() confirmed with `provider` ("google") and returns at once.
    Q_INVOKABLE void startDeletingAccountWith(const QString &provider);
    QStringList linkedProviders() const { return linkedAuthProviders(m_options.hostedBackend); }
    QString signedInUserIDOrEmpty() const { return signedInID().value_or(QString()); }
    /// The provider names of the hosted-backend user's identities, each once, sorted.
    static QStringList linkedAuthProviders(HostedBackendClient *client);
    /// Whether the deletion asks for the password ("email" linked, or nothing linked).
    Q_INVOKABLE bool deletionUsesPassword() const;
    bool awaitingProviderSignIn() const;
    /// The user gave up the provider's sign-in: the deletion ends without a message.
    Q_INVOKABLE void cancelProviderSignIn();
    /// Takes the provider's "vesko://auth/callback" link of a deletion that waits for it;
    /// false for every other link.
    bool takeAuthCallback(const QUrl &link);

    // --- problem reports ----------------------------------------------------------------------
    /// Uploads the screenshots (JPEG) and, when asked, the diagnostics, then posts the ticket;
    /// the outcome is published.
    QCoro::Task<> submitSupportTicket(std::vector<QImage> screenshots, bool includeDiagnostics);

    /// What the deletion removes on this computer besides the core's hook.
    ProfileLocalData localData;

Q_SIGNALS:
    void changed();

private:
    struct Credentials {
        QString token;
        QString baseURL;
    };
    /// The token, then the base URL; the failure text when either is missing.
    std::optional<QString> takeCredentials(Credentials &out) const;
    std::optional<QString> signedInID() const;
    QCoro::Task<SessionUser> sendProfileUpdate(Credentials credentials, ProfileUpdatePayload payload);
    QCoro::Task<> downloadAvatar(QUrl url, QUuid revision);
    QCoro::Task<HostedSession> reauthenticate(QString provider, std::optional<QString> identityToken, std::optional<QString> nonce);
    QCoro::Task<bool> runLocalWipe(QString accountID);
    DiagnosticLogger &logger() const;
    MetricKitCollector &reports() const;
    void setAvatarImage(std::optional<QImage> image);

    VeskoAPIClient m_api;
    TypedSettings &m_defaults;
    ProfileManagerOptions m_options;
    VeskoNetworkAccessManager m_network;

    bool m_isDeletingAccount = false;
    std::optional<QString> m_deleteAccountErrorText;
    QString m_deleteAccountPassword;
    std::optional<QString> m_deleteAccountInfoText;
    QString m_profileFirstName;
    QString m_profileLastName;
    bool m_isSavingProfile = false;
    std::optional<QString> m_profileSaveInfoText;
    std::optional<QString> m_profileSaveErrorText;
    SupportTicketCategory m_supportTicketCategory = SupportTicketCategory::bug;
    QString m_supportTicketMessage;
    bool m_isSubmittingSupportTicket = false;
    std::optional<QString> m_supportTicketInfoText;
    std::optional<QString> m_supportTicketErrorText;
    std::optional<QImage> m_cachedAvatarImage;
    QUrl m_avatarSource;
    std::optional<QString> m_avatarSyncError;
    bool m_isSavingAvatar = false;
    QUuid m_avatarChangeRevision = QUuid::createUuid();
    QUuid m_accountRevision = QUuid::createUuid();
    std::unique_ptr<ProviderConfirmation> m_providerConfirmation;
};

} // namespace vesko::account
