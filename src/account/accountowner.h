#pragma once
// @brief Who the per-account services work for: the owner (the account id, lower-cased), whether
// that owner is signed in, and a revision that counts the changes of either. The account
// activation publishes every change once; each area's service follows it.
//
// A change is announced in five ordered stages, so no service depends on another's place in a
// list:
//   leaving  - the previous owner's running work stops (recording, live sync, the form);
//   clearing - the previous owner's private state goes (the profile, the cached avatar); then
//              the flag falls when the owner is signed out;
//   arriving - the stores move to the owner;
//   arrived  - what reads the moved stores follows (the saved-dictation count, the model's own
//              state); then the flag rises when the owner is signed in;
//   settled  - work that needs the signed-in owner starts (retries, live sync, the profile).
// Each follower subscribes to the stages it acts in; no follower of a stage relies on another
// of the same stage having run.
//
//   owner.follow(OwnerStage::arriving, this, [](const OwnerChange &c) {...});
//   owner.publish(OwnerChange::Kind::signedIn, id, true, {baseURL, token});

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vesko::account {

enum class OwnerStage { leaving, clearing, arriving, arrived, settled };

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
    /// `follower` runs at `stage` of every change while `context` lives.
    QMetaObject::Connection follow(OwnerStage stage, const QObject *context,
                                   std::function<void(const OwnerChange &change)> follower);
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
