// The central model's account hooks: what the sign-in manager and the profile ask of the model
// (an account change, the recovery mode, a ready session, a sign-out, deleting an account's
// local data) and the reset of what belongs to one account.
#include "appmodel.h"

#include "typedsettings.h"

#include <account/localpurge.h>
#include <account/profilemanager.h>
#include <dictation/pipeline/recordingstore.h>
#include <dictionary/dictionarymanager.h>
#include <shared/keyboarddictionarystore.h>
#include <support/paths.h>

namespace vesko::app {

void AppModel::installAccountHooks()
{
    QPointer<AppModel> weak(this);
    m_services.auth->onAccountChanged = [weak](std::optional<QString> accountID) {
        if (weak)
            weak->handleAccountChange(std::move(accountID));
    };
    m_services.auth->onRecoveryModeEntered = [weak] {
        if (weak)
            weak->m_services.flow->resetRecordingState();
        if (weak)
            weak->resetSignedOutState();
    };
    m_services.auth->onSessionReady = [weak](HostedSession session) -> QCoro::Task<> {
        if (weak)
            co_await weak->activateSession(std::move(session));
    };
}

namespace {

/// Without the model only the purge runs (the standard settings outlive it).
QCoro::Task<> deleteLocalDataThrough(QPointer<AppModel> model, TypedSettings *defaults, QString accountID)
{
    if (model) {
        co_await model->deleteLocalAccountData(accountID);
        co_return;
    }
    account::purgeLocalAccountData(accountID, *defaults);
}

QCoro::Task<> signOutThrough(QPointer<AppModel> model)
{
    if (model)
        co_await model->signOut();
}

} // namespace

account::ProfileManager *AppModel::profileManager() const
{
    return m_services.profile ? m_services.profile->profileManager() : nullptr;
}

void AppModel::installProfileHooks()
{
    ProfileManager *profile = m_services.profile.get();
    if (!profile)
        return;
    QPointer<AppModel> weak(this);
    TypedSettings *defaults = &m_defaults;
    profile->session = this;
    profile->onSignOutRequested = [weak] { return signOutThrough(weak); };
    profile->onDeleteLocalAccountData = [weak, defaults](QString accountID) {
        return deleteLocalDataThrough(weak, defaults, std::move(accountID));
    };
    profile->onUserPersisted = [weak](const SessionUser &user) {
        if (weak)
            weak->m_services.auth->applyCurrentUser(user);
    };
    account::ProfileManager *manager = profile->profileManager();
    if (!manager)
        return;
    manager->localData.removeQueuedEvents = m_services.removeQueuedAccountEvents;
    manager->localData.removeDictionary = [defaults](const QString &accountID) {
        const QString container = paths::appGroupContainer();
        const std::optional<QString> root = container.isEmpty() ? std::nullopt
                                                                : std::optional<QString>(SharedKeyboardDictionaryStore::standardRoot());
        SharedKeyboardDictionaryStore keyboard(root, std::nullopt, *defaults);
        DictionaryManager::eraseLocalData(accountID, std::nullopt, keyboard);
    };
    manager->localData.removeRecordings = [](const QString &accountID) { RecordingStore::removeOwnerRecordings(accountID); };
}

void AppModel::handleAccountChange(std::optional<QString> accountID)
{
    // Lower-cased once here, so every store and every lookup agree.
    const std::optional<QString> owner = accountID ? std::optional<QString>(accountID->toLower()) : std::nullopt;
    m_services.flow->resetRecordingState();
    if (m_services.profile)
        m_services.profile->resetForAccountChange();
    setAuthenticated(false);
    m_services.transcripts->activateAccount(owner);
    m_services.dictionary->openAccountStorage(owner);
    m_historyRefresh->forgetLastSync();
    switchEngagementOwner(owner);
    m_services.recordings->setCurrentUserID(owner);
    m_services.flow->refreshPendingCloudRetryCount(owner);
    m_features->setOwner(owner);
    resetAccountScopedState();
    m_services.analytics->clearSession();
}

void AppModel::resetAccountScopedState()
{
    m_historyRefresh->setStatsState(false, false);
    m_features->speechHistory.reset();
    // Another account's daily summary must not be shown to this one.
    if (m_pendingSummaryNotification) {
        m_pendingSummaryNotification.reset();
        Q_EMIT pendingSummaryNotificationChanged();
    }
    m_lastError.reset();
    errorShownInOverlay.reset();
    Q_EMIT changed();
}

} // namespace vesko::app
