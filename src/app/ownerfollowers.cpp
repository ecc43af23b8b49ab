// Each per-account service's part in a change of the account owner (accountowner.h), one
// follower per area. A stage runs the followers in the order they are connected below: the live
// sync stops before the profile forgets the avatar, the recordings take the owner before the
// flow counts its saved dictations, and the model's own state moves last.
#include "appmodel.h"

#include <account/accountowner.h>
#include <account/accountprofile.h>

#include <algorithm>
#include <initializer_list>

namespace vesko::app {

using account::OwnerChange;
using account::OwnerStage;
using OwnerKind = account::OwnerChange::Kind;

namespace {

bool isOneOf(OwnerKind kind, std::initializer_list<OwnerKind> kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

/// The dictation history and its live sync. At launch the model has opened the stored owner's
/// history already.
void followInTranscripts(DictationHistoryService &transcripts, const OwnerChange &c, OwnerStage stage)
{
    if (stage == OwnerStage::leaving && c.kind == OwnerKind::signedOut)
        transcripts.stopRealtimeSync();
    else if (stage == OwnerStage::arriving && isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedIn}))
        transcripts.activateAccount(c.owner);
    else if (stage == OwnerStage::settled && isOneOf(c.kind, {OwnerKind::signedIn, OwnerKind::renewed}))
        transcripts.startRealtimeSync();
}

/// The recording flow: a dictation of the previous owner ends; the saved dictations are the
/// owner's; the retries start once the owner is signed in.
void followInFlow(flow::RecordingFlow &flow, const OwnerChange &c, OwnerStage stage)
{
    if (stage == OwnerStage::leaving && isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedOut}))
        flow.resetRecordingState();
    else if (stage == OwnerStage::arriving && isOneOf(c.kind, {OwnerKind::launch, OwnerKind::switched, OwnerKind::signedIn}))
        flow.refreshPendingCloudRetryCount(c.owner);
    else if (stage == OwnerStage::settled && isOneOf(c.kind, {OwnerKind::signedIn, OwnerKind::renewed}))
        flow.scheduleAutomaticRetry();
}

void followInProfile(account::AccountProfile &profile, const AuthManagerInterface &auth, const OwnerChange &c, OwnerStage stage)
{
    if (stage == OwnerStage::leaving && c.kind == OwnerKind::switched) {
        profile.resetForAccountChange();
    } else if (stage == OwnerStage::leaving && c.kind == OwnerKind::signedOut) {
        profile.clearCachedAvatar();
    } else if (stage == OwnerStage::arriving && c.kind == OwnerKind::loading) {
        profile.loadCachedAvatar();
    } else if (stage == OwnerStage::settled && c.kind == OwnerKind::signedIn) {
        if (const auto user = auth.currentUser())
            profile.applyAccountProfile(*user);
    }
}

/// The conversations follow the owner the other stores serve, signed in or not.
void followInConversations(ConversationsService &conversations, const OwnerChange &c, OwnerStage stage)
{
    if (stage == OwnerStage::arriving && isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedIn, OwnerKind::signedOut}))
        conversations.setAccount(c.owner);
}

void followInAnalytics(AnalyticsService &analytics, const OwnerChange &c, OwnerStage stage)
{
    if (stage != OwnerStage::arriving)
        return;
    if (c.kind == OwnerKind::switched)
        analytics.clearSession();
    else if (isOneOf(c.kind, {OwnerKind::signedIn, OwnerKind::renewed}))
        analytics.updateSession(c.session.baseURL, c.session.accessToken, c.owner);
}

void followInDictionary(DictionaryManager &dictionary, const OwnerChange &c, OwnerStage stage)
{
    if (stage != OwnerStage::arriving)
        return;
    if (isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedOut}))
        dictionary.openAccountStorage(c.owner);
    else if (isOneOf(c.kind, {OwnerKind::signedIn, OwnerKind::renewed}) && c.owner)
        dictionary.requestSync(*c.owner, c.session.baseURL, c.session.accessToken);
}

void followInRecordings(RecordingsService &recordings, const OwnerChange &c, OwnerStage stage)
{
    if (stage == OwnerStage::arriving && isOneOf(c.kind, {OwnerKind::launch, OwnerKind::switched, OwnerKind::signedIn}))
        recordings.setCurrentUserID(c.owner);
}

/// The achievements and the notification list.
void followInEngagement(ModelServices &services, const OwnerChange &c, OwnerStage stage)
{
    if (stage != OwnerStage::arriving || !isOneOf(c.kind, {OwnerKind::switched, OwnerKind::signedIn, OwnerKind::signedOut}))
        return;
    if (services.achievements)
        services.achievements->switchAccount(c.owner);
    if (services.notificationManager)
        services.notificationManager->setOwner(c.owner);
}

} // namespace

void AppModel::installOwnerFollowers()
{
    account::AccountOwner *owner = m_owner.get();
    ModelServices *s = &m_services;
    const auto follow = [this, owner](auto follower) { connect(owner, &account::AccountOwner::changed, this, follower); };
    follow([s](const OwnerChange &c, OwnerStage stage) { followInTranscripts(*s->transcripts, c, stage); });
    follow([s](const OwnerChange &c, OwnerStage stage) { followInConversations(*s->conversations, c, stage); });
    follow([s](const OwnerChange &c, OwnerStage stage) { followInAnalytics(*s->analytics, c, stage); });
    follow([s](const OwnerChange &c, OwnerStage stage) { followInDictionary(*s->dictionary, c, stage); });
    follow([s](const OwnerChange &c, OwnerStage stage) { followInRecordings(*s->recordings, c, stage); });
    follow([s](const OwnerChange &c, OwnerStage stage) {
        if (s->flow)
            followInFlow(*s->flow, c, stage);
    });
    follow([s](const OwnerChange &c, OwnerStage stage) {
        if (s->profile)
            followInProfile(*s->profile, *s->auth, c, stage);
    });
    follow([s](const OwnerChange &c, OwnerStage stage) { followInEngagement(*s, c, stage); });
    // The model's own state of the account, after every service moved.
    follow([this](const OwnerChange &c, OwnerStage stage) { followOwner(c, stage); });
    connect(owner, &account::AccountOwner::signedInChanged, this, [this] {
        Q_EMIT isAuthenticatedChanged();
        Q_EMIT changed();
    });
}

void AppModel::followOwner(const OwnerChange &c, OwnerStage stage)
{
    if (stage != OwnerStage::arriving)
        return;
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
