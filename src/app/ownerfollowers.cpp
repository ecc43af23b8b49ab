// Each per-account service's part in a change of the account owner (accountowner.h): each
// follower subscribes to the stages it acts in. Followers of one stage do not rely on each
// other: what must come after another's step is in a later stage (the profile goes once the
// dictation and the live sync stopped, the saved dictations are counted once the recordings
// serve the owner, the model's own state follows once every store moved).
#include "appmodel.h"

#include <account/accountowner.h>
#include <account/accountprofile.h>

#include <algorithm>
#include <initializer_list>

namespace vesko::app {

using account::AccountOwner;
using account::OwnerChange;
using account::OwnerStage;
using OwnerKind = account::OwnerChange::Kind;

namespace {

bool isOneOf(OwnerKind kind, std::initializer_list<OwnerKind> kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

/// The dictation history and its live sync. At launch the model has opened the stored owner's
/// history already.
void followInTranscripts(AccountOwner &owner, const QObject *context, ModelServices &s)
{
    owner.follow(OwnerStage::leaving, context, [&s](const OwnerChange &c) {
        if (c.kind == OwnerKind::signedOut)
            s.transcripts->stopRealtimeSync();
    });
    owner.follow(OwnerStage::arriving, context, [&s](const OwnerChange &c) {
        if (isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedIn}))
            s.transcripts->activateAccount(c.owner);
    });
    owner.follow(OwnerStage::settled, context, [&s](const OwnerChange &c) {
        if (isOneOf(c.kind, {OwnerKind::signedIn, OwnerKind::renewed}))
            s.transcripts->startRealtimeSync();
    });
}

/// The recording flow: a dictation of the previous owner ends; the saved dictations are counted
/// once the recordings serve the owner; the retries start once the owner is signed in.
void followInFlow(AccountOwner &owner, const QObject *context, ModelServices &s)
{
    owner.follow(OwnerStage::leaving, context, [&s](const OwnerChange &c) {
        if (s.flow && isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedOut}))
            s.flow->resetRecordingState();
    });
    owner.follow(OwnerStage::arrived, context, [&s](const OwnerChange &c) {
        if (s.flow && isOneOf(c.kind, {OwnerKind::launch, OwnerKind::switched, OwnerKind::signedIn}))
            s.flow->refreshPendingCloudRetryCount(c.owner);
    });
    owner.follow(OwnerStage::settled, context, [&s](const OwnerChange &c) {
        if (s.flow && isOneOf(c.kind, {OwnerKind::signedIn, OwnerKind::renewed}))
            s.flow->scheduleAutomaticRetry();
    });
}

/// The profile: the previous owner's goes (another account's whole, a signed-out owner's
/// avatar) once its work stopped; the cached avatar shows while the account loads.
void followInProfile(AccountOwner &owner, const QObject *context, ModelServices &s)
{
    owner.follow(OwnerStage::clearing, context, [&s](const OwnerChange &c) {
        if (!s.profile)
            return;
        if (c.kind == OwnerKind::switched)
            s.profile->resetForAccountChange();
        else if (c.kind == OwnerKind::signedOut)
            s.profile->clearCachedAvatar();
    });
    owner.follow(OwnerStage::arriving, context, [&s](const OwnerChange &c) {
        if (s.profile && c.kind == OwnerKind::loading)
            s.profile->loadCachedAvatar();
    });
    owner.follow(OwnerStage::settled, context, [&s](const OwnerChange &c) {
        if (!s.profile || c.kind != OwnerKind::signedIn)
            return;
        if (const auto user = s.auth->currentUser())
            s.profile->applyAccountProfile(*user);
    });
}

/// The conversations follow the owner the other stores serve, signed in or not.
void followInConversations(AccountOwner &owner, const QObject *context, ModelServices &s)
{
    owner.follow(OwnerStage::arriving, context, [&s](const OwnerChange &c) {
        if (isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedIn, OwnerKind::signedOut}))
            s.conversations->setAccount(c.owner);
    });
}

void followInAnalytics(AccountOwner &owner, const QObject *context, ModelServices &s)
{
    owner.follow(OwnerStage::arriving, context, [&s](const OwnerChange &c) {
        if (c.kind == OwnerKind::switched)
            s.analytics->clearSession();
        else if (isOneOf(c.kind, {OwnerKind::signedIn, OwnerKind::renewed}))
            s.analytics->updateSession(c.session.baseURL, c.session.accessToken, c.owner);
    });
}

void followInDictionary(AccountOwner &owner, const QObject *context, ModelServices &s)
{
    owner.follow(OwnerStage::arriving, context, [&s](const OwnerChange &c) {
        if (isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedOut}))
            s.dictionary->openAccountStorage(c.owner);
        else if (isOneOf(c.kind, {OwnerKind::signedIn, OwnerKind::renewed}) && c.owner)
            s.dictionary->requestSync(*c.owner, c.session.baseURL, c.session.accessToken);
    });
}

void followInRecordings(AccountOwner &owner, const QObject *context, ModelServices &s)
{
    owner.follow(OwnerStage::arriving, context, [&s](const OwnerChange &c) {
        if (isOneOf(c.kind, {OwnerKind::launch, OwnerKind::switched, OwnerKind::signedIn}))
            s.recordings->setCurrentUserID(c.owner);
    });
}

/// The achievements and the notification list.
void followInEngagement(AccountOwner &owner, const QObject *context, ModelServices &s)
{
    owner.follow(OwnerStage::arriving, context, [&s](const OwnerChange &c) {
        if (!isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedIn, OwnerKind::signedOut}))
            return;
        if (s.achievements)
            s.achievements->switchAccount(c.owner);
        if (s.notificationManager)
            s.notificationManager->setOwner(c.owner);
    });
}

} // namespace

void AppModel::installOwnerFollowers()
{
    AccountOwner &owner = *m_owner;
    ModelServices &s = m_services;
    followInTranscripts(owner, this, s);
    followInConversations(owner, this, s);
    followInAnalytics(owner, this, s);
    followInDictionary(owner, this, s);
    followInRecordings(owner, this, s);
    followInFlow(owner, this, s);
    followInProfile(owner, this, s);
    followInEngagement(owner, this, s);
    owner.follow(OwnerStage::arrived, this, [this](const OwnerChange &c) { followOwner(c); });
    connect(&owner, &AccountOwner::signedInChanged, this, [this] {
        Q_EMIT isAuthenticatedChanged();
        Q_EMIT changed();
    });
}

void AppModel::followOwner(const OwnerChange &c)
{
    if (c.kind == OwnerKind::signedOut) {
        notificationPreferences().reset();
    } else if (c.kind == OwnerKind::launch) {
        features().loadOwner();
    } else if (c.kind == OwnerKind::switched) {
        historyRefresh().forgetLastSync();
        features().loadOwner();
        resetAccountScopedState();
    }
}

void AppModel::resetAccountScopedState()
{
    historyRefresh().setStatsState(false, false);
    features().speechHistory.reset();
    // Another account's daily summary must not be shown to this one.
    if (m_pendingSummaryNotification) {
        m_pendingSummaryNotification.reset();
        Q_EMIT pendingSummaryNotificationChanged();
    }
    m_lastError.reset();
    setErrorShownInOverlay(std::nullopt);
    Q_EMIT changed();
}

} // namespace vesko::app
