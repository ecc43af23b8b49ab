// The central model's account hooks: what the sign-in manager and the profile ask of the model
// (an account change, the recovery mode, a ready session, a sign-out, deleting an account's
// local data).
#include "appmodel.h"

#include "typedsettings.h"

#include <account/localpurge.h>
#include <account/profilemanager.h>
#include <dictation/pipeline/recordingstore.h>
#include <dictionary/dictionarymanager.h>
#include <shared/keyboarddictionarystore.h>
#include <support/paths.h>
#include <support/typedsettings.h>

namespace vesko::app {

// Each hook holds the model through a QPointer, since the sign-in manager may call it after the
// model has gone; it then does nothing.
void AppModel::installAccountHooks()
{
    QPointer<AppModel> weak(this);
    m_services.auth->onAccountChanged = [weak](std::optional<QString> accountID) {
        if (weak)
            weak->accountActivation().handleAccountChange(std::move(accountID));
    };
    m_services.auth->onRecoveryModeEntered = [weak] {
        if (weak)
            weak->m_services.flow->resetRecordingState();
        if (weak)
            weak->accountActivation().resetSignedOutState();
    };
    // The capture belongs to the closure, not to the coroutine's frame, so it must be read only
    // before the await suspends. The session is a parameter and lives in the frame.
    m_services.auth->onSessionReady = [weak](HostedSession session) -> QCoro::Task<> {
        if (weak)
            co_await weak->accountActivation().activateSession(std::move(session));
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

// A free function taking the pointer by value, so the coroutine owns its copy and does not depend
// on the hook that started it.
QCoro::Task<> signOutThrough(QPointer<AppModel> model)
{
    if (model)
        co_await model->accountActivation().signOut();
}

} // namespace

account::ProfileManager *AppModel::profileManager() const
{
    return m_services.profile ? m_services.profile->profileManager() : nullptr;
}

// Without a profile nothing is installed; with a profile but no manager, only the profile's own
// hooks are. The settings are captured as a plain pointer and must outlive these hooks.
void AppModel::installProfileHooks()
{
    account::AccountProfile *profile = m_services.profile.get();
    if (!profile)
        return;
    QPointer<AppModel> weak(this);
    TypedSettings *defaults = &m_defaults;
    profile->session = this;
    profile->onSignOutRequested = [weak] { return signOutThrough(weak); };
    profile->onDeleteLocalAccountData = [weak, defaults](QString accountID) {
        return deleteLocalDataThrough(weak, defaults, std::move(accountID));
    };
    // Passes a user the profile has saved on to the sign-in manager, so both hold the same one.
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
        // The standard root is asked for only when the shared container exists; with an empty
        // container path the store is built with no root.
        const std::optional<QString> root = container.isEmpty() ? std::nullopt
                                                                : std::optional<QString>(SharedKeyboardDictionaryStore::standardRoot());
        SharedKeyboardDictionaryStore keyboard(root, std::nullopt, *defaults);
        DictionaryManager::eraseLocalData(accountID, std::nullopt, keyboard);
    };
    // Needs neither the model nor the settings, so it captures nothing and works after both are
    // gone.
    manager->localData.removeRecordings = [](const QString &accountID) { RecordingStore::removeOwnerRecordings(accountID); };
}

} // namespace vesko::app
