#pragma once
// @brief What the application core asks of the profile when the signed-in account changes,
// and the hooks it installs there. The real profile is ProfileManager (profilemanager.h).

#include "authmanagerinterface.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace vesko::account {

class ProfileManager;

/// The profile as the application core drives it on account changes (the core's tests stand
/// a fake in here). The hooks are set by the core once, right after it made the profile.
class AccountProfile {
public:
    virtual ~AccountProfile() = default;
    /// A new account revision; the form, the deletion and ticket state and the cached avatar
    /// are forgotten.
    virtual void resetForAccountChange() = 0;
    /// Shows the cached avatar when it belongs to the signed-in account.
    virtual void loadCachedAvatar() = 0;
    virtual void clearCachedAvatar() = 0;
    /// Takes the loaded account's names; reloads the avatar when its address changed.
    virtual void applyAccountProfile(const SessionUser &user) = 0;
    /// The manager the account pages bind, with its local-data hooks; none where the profile
    /// has no pages.
    virtual ProfileManager *profileManager() { return nullptr; }

    /// The signed-in user, the service address and the token (the core; it outlives us).
    SessionProvider *session = nullptr;
    /// Signs the user out (the core's sign-out).
    std::function<QCoro::Task<>()> onSignOutRequested;
    /// Removes what the core keeps per account once the service deleted it; its failure is
    /// reported with the deletion's outcome.
    std::function<QCoro::Task<>(QString accountID)> onDeleteLocalAccountData;
    /// Hands a user record the service returned to the sign-in manager.
    std::function<void(const SessionUser &)> onUserPersisted;
};

} // namespace vesko::account
