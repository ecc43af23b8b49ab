#pragma once
// @brief Who the per-account services work for: the owner (the account id, lower-cased), whether
// that owner is signed in, and a revision that counts the changes of either. The account
// activation publishes every change once; each area's service follows it.
//
// A change is announced in three ordered stages, so no service depends on another's place in a
// list:
//   leaving  - the previous owner's running work stops (recording, live sync, the form);
//   arriving - the stores move to the owner; then the signed-in flag takes its new value;
//   settled  - work that needs the signed-in owner starts (retries, live sync, the profile).
// Within a stage the followers run in the order they were connected.
//
//   connect(&owner, &AccountOwner::changed, this, [](const OwnerChange &c, OwnerStage stage) {...});
//   owner.publish(OwnerChange::Kind::signedIn, id, true, {baseURL, token});

#include <QObject>
#include <QString>

#include <optional>

namespace vesko::account {

enum class OwnerStage { leaving, arriving, settled };

/// The session a signed-in owner's services talk to the service with.
struct OwnerSession {
    QString baseURL;
    QString accessToken;
};

struct OwnerChange {
    enum class Kind {
        launch,    ///< the stored owner at start (the flag as stored)
        switched,  ///< another or no account's session was stored; not signed in
        loading,   ///< the session's account is being loaded (the flag stays as it is)
        signedIn,  ///< the owner's account is loaded
        renewed,   ///< the signed-in owner's session has a new token
        signedOut, ///< the session ended
    };
    Kind kind = Kind::launch;
    std::optional<QString> owner;
    /// Whether the owner is signed in once the change is made.
    bool signedIn = false;
    /// signedIn and renewed only.
    OwnerSession session;
};

class AccountOwner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<QString> ownerID() const { return m_owner; }
    bool isSignedIn() const { return m_signedIn; }

    /// The stored owner, before anyone follows (no announcement).
    void restore(std::optional<QString> owner, bool signedIn);
    /// Announces the change in its three stages (the owner lower-cased).
    void publish(OwnerChange::Kind kind, std::optional<QString> owner, bool signedIn, OwnerSession session = {});
    /// Only the flag, without the stages: an account that did not load, and the state screens
    /// of tests and benchmarks.
    void setSignedIn(bool signedIn);

Q_SIGNALS:
    void changed(const vesko::account::OwnerChange &change, vesko::account::OwnerStage stage);
    void signedInChanged();

private:
    void storeFlag(bool signedIn);

    std::optional<QString> m_owner;
    bool m_signedIn = false;
};

} // namespace vesko::account
