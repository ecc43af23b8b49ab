/*
 * Holds the current owner and the signed-in flag and sends a change through a single signal that
 * carries the stage, which follow() filters on. Followers called directly finish before the next
 * stage is emitted, and that keeps the stages in order.
 */
#include "accountowner.h"

namespace vesko::account {

void AccountOwner::restore(std::optional<QString> owner, bool signedIn)
{
    m_owner = owner ? std::optional<QString>(owner->toLower()) : std::nullopt;
    m_signedIn = signedIn;
}

void AccountOwner::publish(OwnerChange::Kind kind, std::optional<QString> owner, bool signedIn, OwnerSession session)
{
    if (owner)
        owner = owner->toLower();
    // Followers find the new owner in change at every stage, while ownerID() still returns the
    // previous one during leaving and clearing.
    const OwnerChange change{kind, owner, signedIn, std::move(session)};
    Q_EMIT changed(change, OwnerStage::leaving);
    Q_EMIT changed(change, OwnerStage::clearing);
    m_owner = owner;
    // Signed in only while the stores serve the owner: the flag falls before they move and
    // rises once they and their readers have.
    if (!signedIn)
        storeFlag(false);
    Q_EMIT changed(change, OwnerStage::arriving);
    Q_EMIT changed(change, OwnerStage::arrived);
    if (signedIn)
        storeFlag(true);
    Q_EMIT changed(change, OwnerStage::settled);
}

QMetaObject::Connection AccountOwner::follow(OwnerStage stage, const QObject *context,
                                            std::function<void(const OwnerChange &)> follower)
{
    // Qt drops the connection when context is destroyed, so the follower may capture context.
    return connect(this, &AccountOwner::changed, context,
                   [stage, follower = std::move(follower)](const OwnerChange &change, OwnerStage now) {
                       if (now == stage)
                           follower(change);
                   });
}

void AccountOwner::setSignedIn(bool signedIn)
{
    storeFlag(signedIn);
}

void AccountOwner::storeFlag(bool signedIn)
{
    // An equal value emits nothing, so renewing a signed-in owner's session does not raise
    // signedInChanged.
    if (m_signedIn == signedIn)
        return;
    m_signedIn = signedIn;
    Q_EMIT signedInChanged();
}

} // namespace vesko::account
