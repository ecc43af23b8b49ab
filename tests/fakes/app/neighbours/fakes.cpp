#include "fakes.h"

#include <support/clock.h>
#include <support/typedsettings.h>

#include "async.h"
#include "identifiers.h"
#include "typedsettings.h"

#include <QPointer>

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace vesko::app {

HostedSession makeHostedSession(const QString &token, const QString &userID)
{
    HostedSession session;
    session.accessToken = token;
    session.user.id = userID;
    return session;
}


FakeAuthManager::FakeAuthManager(TypedSettings &defaults, std::shared_ptr<CallLog> log, QObject *parent)
    : AuthManagerInterface(parent)
    , m_defaults(defaults)
    , m_log(std::move(log))
{
}

// Reads the saved user back without making it the current user. The user counts only if it belongs
// to the saved session account, compared without regard to case.
std::optional<SessionUser> FakeAuthManager::restoreCurrentUser()
{
    CallLog::note(m_log, QStringLiteral("auth.restoreCurrentUser"));
    const auto json = m_defaults.jsonValue(QStringLiteral("Vesko.currentUser"));
    const auto account = m_defaults.optionalString(QStringLiteral("Vesko.sessionAccountID"));
    // The object check must come before the field reads, since nlohmann's value() throws on
    // anything but an object.
    if (!json || !json->is_object() || !account)
        return std::nullopt;
    SessionUser user;
    user.id = QString::fromStdString(json->value("id", std::string()));
    user.email = QString::fromStdString(json->value("email", std::string()));
    user.firstName = QString::fromStdString(json->value("firstName", std::string()));
    user.lastName = QString::fromStdString(json->value("lastName", std::string()));
    // An empty id is refused on its own, because it would otherwise match an empty account id.
    if (user.id.isEmpty() || user.id.toLower() != account->toLower())
        return std::nullopt;
    return user;
}

// Drops the old settings key even when there is no hosted session. The hosted token is then taken
// into memory if no account is saved or the saved one is the same; for a different account the
// token in memory stays as it was.
void FakeAuthManager::readLegacySessionToken()
{
    CallLog::note(m_log, QStringLiteral("auth.readLegacySessionToken"));
    m_defaults.remove(QStringLiteral("Vesko.sessionToken"));
    if (!hostedSession)
        return;
    const auto account = m_defaults.optionalString(QStringLiteral("Vesko.sessionAccountID"));
    if (!account || account->toLower() == hostedSession->first.toLower())
        setMemoryToken(hostedSession->second);
}

// With a zero delay nothing suspends, and since QCoro tasks start at once, the resolving flag is
// already down when the call returns.
QCoro::Task<> FakeAuthManager::resolveInitialSession()
{
    if (resolveDelay > Duration(0))
        co_await sleepFor(*clock, resolveDelay);
    setResolvingInitialSession(false);
}

void FakeAuthManager::handleAuthURL(const QUrl &url)
{
    CallLog::note(m_log, QStringLiteral("auth.handleAuthURL"));
    handledURLs.append(url);
}

bool FakeAuthManager::isPasswordRecoveryLink(const QUrl &url) const
{
    return url.toString().toLower().contains(QLatin1String("recovery"));
}

// Adopts a session for an account. An id that is not a UUID signs out instead of leaving the
// previous session in place. The same account with a known generation only gets its new token; any
// other case starts a new generation and reports an account change.
void FakeAuthManager::storeSession(const QString &accessToken, const QString &accountID)
{
    const auto uuid = parseUuid(accountID);
    if (!uuid) {
        clearSession();
        return;
    }
    const QString lower = lowerUuid(*uuid);
    const auto stored = m_defaults.optionalString(QStringLiteral("Vesko.sessionAccountID"));
    CallLog::note(m_log, QStringLiteral("auth.storeSession(%1)").arg(lower));
    // Both sides are lower case here, so a saved "AB..." and an incoming "ab..." are one account.
    // A missing generation counts as a change even for that account.
    if (!(stored && stored->toLower() == lower && m_defaults.contains(QStringLiteral("Vesko.sessionGeneration")))) {
        m_defaults.setValue(QStringLiteral("Vesko.sessionGeneration"), upperUuid(QUuid::createUuid()));
        const auto user = currentUser();
        // The user survives when only the generation was missing; a user of another account must
        // not remain visible under the new session.
        if (!user || user->id.toLower() != lower) {
            setCurrentUser(std::nullopt);
            m_defaults.remove(QStringLiteral("Vesko.currentUser"));
        }
        // Runs before the account id and token are written, so a listener reading the settings
        // here still finds the previous account.
        if (onAccountChanged)
            onAccountChanged(accountID);
    }
    m_defaults.setValue(QStringLiteral("Vesko.sessionAccountID"), lower);
    setMemoryToken(accessToken);
    Q_EMIT changed();
}

void FakeAuthManager::clearSession()
{
    CallLog::note(m_log, QStringLiteral("auth.clear"));
    simulateSignOut();
}

// Ends the session without the "auth.clear" entry that clearSession() adds.
void FakeAuthManager::simulateSignOut()
{
    m_defaults.remove(QStringLiteral("Vesko.sessionGeneration"));
    // The generation is already gone, but the account id, the saved user and the token in memory
    // are still there while the listener runs.
    if (onAccountChanged)
        onAccountChanged(std::nullopt);
    for (const char *key : {"Vesko.sessionAccountID", "Vesko.sessionToken", "Vesko.currentUser"})
        m_defaults.remove(QString::fromLatin1(key));
    setMemoryToken(std::nullopt);
    setCurrentUser(std::nullopt);
}

// Ignores a user who does not match the saved account, so storeSession() has to run before this.
void FakeAuthManager::applyCurrentUser(const SessionUser &user)
{
    const auto stored = m_defaults.optionalString(QStringLiteral("Vesko.sessionAccountID"));
    if (!stored || stored->toLower() != user.id.toLower())
        return;
    CallLog::note(m_log, QStringLiteral("auth.applyCurrentUser"));
    m_defaults.setJsonValue(QStringLiteral("Vesko.currentUser"),
                            nlohmann::json{{"id", user.id.toStdString()}, {"email", user.email.toStdString()},
                                           {"firstName", user.firstName.toStdString()}, {"lastName", user.lastName.toStdString()}});
    setCurrentUser(user);
}

// Hands the session back only when it is an ordinary one. A recovery session is held back and
// switches recovery mode on, and later sessions are held back while that mode lasts. Without a
// session, only signedOut has an effect.
std::optional<HostedSession> FakeAuthManager::handleAuthStateChange(account::AuthEvent event, std::optional<HostedSession> session)
{
    // While a link is being resolved every event is dropped, signedOut included.
    if (isResolvingAuthLink())
        return std::nullopt;
    if (session) {
        if (event == account::AuthEvent::passwordRecovery) {
            recoveryUserID = session->user.id;
            setPasswordRecoveryMode(true);
            return std::nullopt;
        }
        if (isPasswordRecoveryMode())
            return std::nullopt;
        return session;
    }
    if (event == account::AuthEvent::signedOut)
        clearSession();
    return std::nullopt;
}

void FakeAuthManager::resetAuthFlow()
{
    ++resetAuthFlowCount;
    CallLog::note(m_log, QStringLiteral("auth.resetAuthFlow"));
}

// The session is cleared before the wait, so a test can inspect the signed-out state while the
// revocation is still pending. The log then reads auth.signOut, auth.clear and, after the wait,
// auth.resetAuthFlow.
QCoro::Task<> FakeAuthManager::signOut()
{
    CallLog::note(m_log, QStringLiteral("auth.signOut"));
    clearSession();
    // The local shared_ptr keeps the event alive during the wait, even if the test replaces the
    // member.
    if (const auto revocation = signOutRevocation)
        co_await revocation->wait();
    resetAuthFlow();
}

void FakeAuthManager::signIn(const SessionUser &user, const QString &token)
{
    // Checked up front because storeSession() would answer a bad id by clearing the session that
    // is already there.
    if (!parseUuid(user.id))
        return;
    storeSession(token, user.id);
    applyCurrentUser(user);
    if (onSessionReady) {
        auto ready = onSessionReady;
        // The callback and session are parameters, not captures: a coroutine copies its parameters
        // into its own frame, while captures would vanish with this temporary lambda at the first
        // suspension.
        [](std::function<QCoro::Task<>(HostedSession)> ready, HostedSession session) -> QCoro::Task<> {
            co_await ready(std::move(session));
        }(std::move(ready), makeHostedSession(token, user.id));
    }
}

// Every activation makes a new revision, even for the same account, so work begun under an earlier
// one no longer passes isCurrentAccountRevision().
void FakeTranscriptManager::activateAccount(std::optional<QString> accountID)
{
    CallLog::note(m_log, QStringLiteral("transcripts.activateAccount(%1)").arg(accountID.value_or(QStringLiteral("none"))));
    m_active = std::move(accountID);
    m_revision = m_active ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt;
}

// The entry is in `calls` before the hook runs. The methods call this first, so what the hook
// changes, such as the account or an answer, already applies to the rest of that call.
void FakeTranscriptManager::record(const QString &call)
{
    calls.append(call);
    if (onCall)
        onCall(call);
}

QCoro::Task<std::vector<SharedTranscriptSnapshot>> FakeTranscriptManager::localTranscripts(qint64 limit)
{
    record(QStringLiteral("localTranscripts(%1)").arg(limit));
    if (!localRows)
        throw std::runtime_error("store unavailable");
    // Works on a copy, so the limit does not shorten the script: with five rows and a limit of 2
    // the first two are returned and all five remain.
    std::vector<SharedTranscriptSnapshot> rows = *localRows;
    if (qint64(rows.size()) > limit)
        rows.resize(std::size_t(limit));
    co_return rows;
}

// Replaces the earlier rows instead of adding to them, so a caller publishing a further page has
// to pass the full list.
void FakeTranscriptManager::publishHistory(const std::vector<SharedTranscriptSnapshot> &rows, bool more)
{
    history = rows;
    hasMore = more;
    ++historyPublications;
}

void FakeTranscriptManager::setNextTranscriptsCursor(std::optional<QString> cursor) { nextCursor = std::move(cursor); }

QCoro::Task<> FakeTranscriptManager::refreshTranscriptHistory()
{
    record(QStringLiteral("refreshTranscriptHistory"));
    co_return;
}

QCoro::Task<> FakeTranscriptManager::loadMoreTranscripts()
{
    record(QStringLiteral("loadMoreTranscripts"));
    co_return;
}

QCoro::Task<> FakeTranscriptManager::reportOfflineUsage()
{
    record(QStringLiteral("reportOfflineUsage"));
    co_return;
}

bool FakeTranscriptManager::restoreCachedStats()
{
    record(QStringLiteral("restoreCachedStats"));
    return cachedStats;
}

// A true answer also makes hasLoadedServerStats() true; a false one leaves an earlier success
// standing.
QCoro::Task<bool> FakeTranscriptManager::requestStats(std::optional<QDateTime> since)
{
    record(QStringLiteral("requestStats(%1)").arg(since ? since->toString(Qt::ISODate) : QStringLiteral("none")));
    if (statsAnswer)
        serverStats = true;
    co_return statsAnswer;
}

// Reports the scripted change only with a handler, a time and a current revision. The revision is
// read after record(), so a hook that deactivates the account suppresses the report.
QCoro::Task<> FakeTranscriptManager::syncAndReportChange()
{
    record(QStringLiteral("syncAndReportChange"));
    if (onRemoteChange && remoteChangeAt && currentAccountRevision()) {
        // The copy keeps the handler alive while it is awaited, should setOnRemoteChange() replace
        // it meanwhile.
        auto handler = onRemoteChange;
        co_await handler(*remoteChangeAt);
    }
}

QCoro::Task<bool> FakeTranscriptManager::syncOnce(QString baseURL, QString token)
{
    // The two-argument arg() fills both places in one pass, so a percent sequence such as "%2" in
    // the base URL is not replaced by the token.
    record(QStringLiteral("syncOnce(%1,%2)").arg(baseURL, token));
    if (!syncAnswer)
        throw std::runtime_error("sync failed");
    co_return *syncAnswer;
}

void FakeTranscriptManager::startRealtimeSync()
{
    ++startRealtimeCount;
    CallLog::note(m_log, QStringLiteral("transcripts.startRealtimeSync"));
}

void FakeTranscriptManager::stopRealtimeSync()
{
    ++stopRealtimeCount;
    CallLog::note(m_log, QStringLiteral("transcripts.stopRealtimeSync"));
}

// The request is listed before the gate, so a test can see it has arrived while it is still held.
QCoro::Task<> FakeTranscriptManager::moveToTrash(QString noteID)
{
    trashed.append(noteID);
    if (trashGate) {
        auto gate = trashGate;
        co_await gate();
    }
    // Read after the gate, which lets a test choose the failure while the request waits.
    if (trashFailure)
        std::rethrow_exception(trashFailure);
}


void FakeAudioCapture::stop(std::optional<QString>)
{
    ++stopCount;
    CallLog::note(m_log, QStringLiteral("capture.stop"));
}

void FakeAudioCapture::setPreferredDevice(std::optional<QString> uid)
{
    preferredDevices.push_back(uid);
    CallLog::note(m_log, QStringLiteral("capture.setPreferredDevice"));
}

// finishCount covers both kinds: one interrupted and one normal finish give finishCount 2 and
// interruptedCount 1.
void FakeCaptureJournal::finish(bool interrupted, bool)
{
    ++finishCount;
    if (interrupted)
        ++interruptedCount;
    CallLog::note(m_log, interrupted ? QStringLiteral("journal.finish(interrupted)") : QStringLiteral("journal.finish"));
}

// The call is logged even with nothing to cancel, but a restore is counted only for an active
// paste. Two calls in a row therefore give two log entries and one restore.
void FakeTextInserter::cancelActivePaste()
{
    CallLog::note(m_log, QStringLiteral("inserter.cancelActivePaste"));
    if (!pasteActive)
        return;
    pasteActive = false;
    ++clipboardRestores;
}

// Like the paste, a restore counts once per lowering, while the log shows each call.
void FakeMusicController::restoreNow()
{
    CallLog::note(m_log, QStringLiteral("music.restoreNow"));
    if (!volumeLowered)
        return;
    volumeLowered = false;
    ++volumeRestores;
}

// Names and properties are appended together, so the same index in both lists belongs to one
// event.
void FakeAnalyticsClient::track(const QString &event, const QVariantMap &properties)
{
    events.append(event);
    eventProperties.append(properties);
    CallLog::note(m_log, QStringLiteral("analytics.track(%1)").arg(event));
}

void FakeAnalyticsClient::flushAll()
{
    ++flushCount;
    CallLog::note(m_log, QStringLiteral("analytics.flushAll"));
}

void FakeAnalyticsClient::updateSession(const QString &, std::optional<QString> token, std::optional<QString> accountID)
{
    sessionToken = token;
    sessionAccount = accountID;
    CallLog::note(m_log, QStringLiteral("analytics.updateSession(%1)").arg(accountID.value_or(QStringLiteral("none"))));
}

void FakeAnalyticsClient::clearSession()
{
    sessionToken.reset();
    sessionAccount.reset();
    CallLog::note(m_log, QStringLiteral("analytics.clearSession"));
}

int FakeRecordingStore::purgeExpiredRecordings(RetentionDays days)
{
    {
        // Guards the list that purges() copies, as purges may come from another thread. The lock
        // ends with this block, before the log takes its own.
        std::lock_guard lock(m_mutex);
        m_purges.push_back(days);
    }
    CallLog::note(m_log, QStringLiteral("recordings.purge(%1)").arg(int(days)));
    // The scripted number is handed out once: with 3 set, the first purge returns 3 and the next
    // 0.
    return filesToPurge.exchange(0);
}

// The result is 1 whatever `bytes` held, so tests should look at `bytes` and `removals` instead.
int FakeRecordingStore::removeAllRecordings()
{
    ++removals;
    bytes = 0;
    CallLog::note(m_log, QStringLiteral("recordings.removeAll"));
    return 1;
}

std::vector<RetentionDays> FakeRecordingStore::purges() const
{
    std::lock_guard lock(m_mutex);
    return m_purges;
}

void FakeRecordingStore::setCurrentUserID(std::optional<QString> accountID)
{
    currentUserIDs.push_back(accountID);
    CallLog::note(m_log, QStringLiteral("recordings.setCurrentUserID(%1)").arg(accountID.value_or(QStringLiteral("none"))));
}

// Preferences are kept per account under the lower-case UUID. No account, an id that is not a
// UUID, no saved value and an unknown saved value all give Automatic.
RecognitionEngineChoice FakeLocalRecognitionService::storedPreference(std::optional<QString> accountID,
                                                                     TypedSettings &defaults) const
{
    const auto uuid = accountID ? parseUuid(*accountID) : std::nullopt;
    if (!uuid)
        return RecognitionEngineChoice::Automatic;
    const auto raw = defaults.optionalString(QStringLiteral("Vesko.localRecognition.v1.") + lowerUuid(*uuid));
    if (!raw)
        return RecognitionEngineChoice::Automatic;
    return engineFromRaw(*raw).value_or(RecognitionEngineChoice::Automatic);
}

// Builds the same key as storedPreference(), so the two must change together. Without a valid
// account nothing is saved.
void FakeLocalRecognitionService::savePreference(RecognitionEngineChoice engine, std::optional<QString> accountID,
                                                 TypedSettings &defaults)
{
    const auto uuid = accountID ? parseUuid(*accountID) : std::nullopt;
    if (!uuid)
        return;
    defaults.setValue(QStringLiteral("Vesko.localRecognition.v1.") + lowerUuid(*uuid), rawValue(engine));
}

void FakeRecordingFlow::setupRecordingFlow()
{
    ++setupCount;
    CallLog::note(m_log, QStringLiteral("flow.setupRecordingFlow"));
}

// Leaves the published status alone; a test that wants it to show a recording calls
// setRecording(), for instance from the hook.
void FakeRecordingFlow::startRecording()
{
    ++startCount;
    CallLog::note(m_log, QStringLiteral("flow.startRecording"));
    if (onRecordingChanged)
        onRecordingChanged(true);
}

// The hook runs before the call returns, as the task starts at once and never suspends.
QCoro::Task<> FakeRecordingFlow::processRecording()
{
    ++processCount;
    CallLog::note(m_log, QStringLiteral("flow.processRecording"));
    if (onRecordingChanged)
        onRecordingChanged(false);
    co_return;
}

void FakeRecordingFlow::finishCurrentDictation()
{
    ++finishCount;
    CallLog::note(m_log, QStringLiteral("flow.finishCurrentDictation"));
    if (onRecordingChanged)
        onRecordingChanged(false);
}

void FakeRecordingFlow::cancelRecording()
{
    ++cancelCount;
    CallLog::note(m_log, QStringLiteral("flow.cancelRecording"));
    if (onRecordingChanged)
        onRecordingChanged(false);
}

void FakeRecordingFlow::prepareLocalRecognition()
{
    ++prepareCount;
    CallLog::note(m_log, QStringLiteral("flow.prepareLocalRecognition"));
}

void FakeRecordingFlow::scheduleAutomaticRetry()
{
    ++retryScheduleCount;
    CallLog::note(m_log, QStringLiteral("flow.scheduleAutomaticRetry"));
}

void FakeRecordingFlow::refreshPendingCloudRetryCount(std::optional<QString> ownerID)
{
    CallLog::note(m_log, QStringLiteral("flow.refreshPendingCloudRetryCount(%1)").arg(ownerID.value_or(QStringLiteral("none"))));
}

// The owner is only logged, not used to filter: the whole script is returned for any id. A
// scripted failure is thrown after the entry is written.
std::vector<flow::RetryDraft> FakeRecordingFlow::pendingRetryDrafts(const QString &ownerID)
{
    CallLog::note(m_log, QStringLiteral("flow.pendingRetryDrafts(%1)").arg(ownerID));
    if (draftsFail)
        throw std::runtime_error("the recordings folder cannot be read");
    return drafts;
}

// Always succeeds and leaves `drafts` untouched. The flag is logged as a number, so an automatic
// retry without an id reads "flow.retryDraft(oldest, 1)".
QCoro::Task<bool> FakeRecordingFlow::retryDraft(std::optional<QString> requestID, bool automatic)
{
    retried.append(requestID.value_or(QStringLiteral("oldest")));
    CallLog::note(m_log, QStringLiteral("flow.retryDraft(%1, %2)").arg(retried.back()).arg(automatic));
    co_return true;
}

QCoro::Task<> FakeRecordingFlow::deletePendingRecordings()
{
    ++pendingDeletions;
    drafts.clear();
    CallLog::note(m_log, QStringLiteral("flow.deletePendingRecordings"));
    co_return;
}

QCoro::Task<> FakeRecordingFlow::retryPendingRecordings()
{
    ++batchRetries;
    CallLog::note(m_log, QStringLiteral("flow.retryPendingRecordings"));
    co_return;
}

void FakeRecordingFlow::resetRecordingState()
{
    ++resetCount;
    CallLog::note(m_log, QStringLiteral("flow.resetRecordingState"));
}

void FakeRecordingFlow::clearMicrophoneIssueForDeviceChoice()
{
    ++deviceChoiceCount;
    CallLog::note(m_log, QStringLiteral("flow.clearMicrophoneIssueForDeviceChoice"));
    // The flow's rule: the issue goes with the error it put there.
    const auto &issue = m_status.microphoneIssue;
    // If the issue says "No input" and so does the error, everything is cleared. If the error says
    // "Offline", both stay. With neither an issue nor an error, only a leftover overlay text is
    // cleared; an error without an issue is kept.
    if ((issue && m_status.lastError == issue->description) || (!issue && !m_status.lastError))
        publish([](auto &s) {
            s.lastError.reset();
            s.errorShownInOverlay.reset();
            s.microphoneIssue.reset();
        });
}

// Clears the error whatever caused it, unlike the device choice above, which spares unrelated
// errors.
void FakeRecordingFlow::dismissError()
{
    publish([](auto &s) {
        s.lastError.reset();
        s.errorShownInOverlay.reset();
        s.microphoneIssue.reset();
    });
}

void FakeRecordingFlow::setErrorShownInOverlay(std::optional<QString> text)
{
    publish([&](auto &s) { s.errorShownInOverlay = std::move(text); });
}

// The edit works on a copy, which is compared with the present status before it replaces it.
// Calling setRecording(true) twice thus tells the listener once.
void FakeRecordingFlow::publish(const std::function<void(flow::DictationStatus &)> &edit)
{
    flow::DictationStatus next = m_status;
    edit(next);
    if (next == m_status)
        return;
    // The new status must be in place before the listener runs: it is passed only the previous one
    // and finds the new one through status().
    const flow::DictationStatus previous = std::exchange(m_status, std::move(next));
    if (m_followStatus)
        m_followStatus(previous);
}

void FakeRecordingFlow::setLastTranscript(std::optional<QString> text)
{
    publish([&](auto &s) { s.lastTranscript = std::move(text); });
}

// An empty issue removes the current issue but leaves the last error as it is.
void FakeRecordingFlow::presentMicrophoneIssue(std::optional<flow::DictationStatus::MicrophoneIssue> issue)
{
    publish([&](auto &s) {
        // The description is copied first, because the issue is moved from below. This equality of
        // error and description is what clearMicrophoneIssueForDeviceChoice() tests.
        if (issue)
            s.lastError = issue->description;
        s.microphoneIssue = std::move(issue);
    });
}

QCoro::Task<> FakeAccountRefresh::refreshOnActivation()
{
    ++activationRefreshes;
    co_return;
}

QCoro::Task<> FakeAccountRefresh::syncAfterWake()
{
    ++wakeSyncs;
    co_return;
}

QCoro::Task<> FakeAccountRefresh::resyncAfterReconnect()
{
    ++reconnectResyncs;
    co_return;
}

// Each request uses up one answer. With a link and an empty optional scripted, the first call
// gives the link, the second no link, and the third throws; all three are counted.
QCoro::Task<std::optional<QString>> FakeAPIClient::fetchCommunityLink(const QString &)
{
    ++fetchCount;
    if (answers.isEmpty())
        throw std::runtime_error("no answer scripted");
    co_return answers.takeFirst();
}

QCoro::Task<SessionUser> FakeAPIClient::fetchCurrentUser(QString, QString)
{
    ++currentUserRequests;
    // A clock that goes before the answer ends the request; this fake may be gone by then.
    if (currentUserDelay > Duration(0))
        co_await sleepOrThrow(*clock, currentUserDelay);
    // Looked up after the delay, so a test can change the answer while the request is under way.
    if (!currentUser)
        throw std::runtime_error("offline");
    co_return *currentUser;
}

QCoro::Task<std::optional<NotificationPreferences>> FakeAPIClient::fetchNotificationPreferences(QString, QString)
{
    if (!notificationPreferences)
        throw std::runtime_error("offline");
    co_return notificationPreferences;
}

// The body is kept even when the request then fails as offline. Only "push_enabled" alters the
// scripted preferences, and the change lasts for later fetches; other keys are recorded but change
// nothing in the answer.
QCoro::Task<std::optional<NotificationPreferences>> FakeAPIClient::updateNotificationPreferences(QString, QString, Json changes)
{
    notificationUpdates.push_back(changes);
    if (!notificationPreferences)
        throw std::runtime_error("offline");
    if (changes.contains("push_enabled"))
        notificationPreferences->pushEnabled = changes["push_enabled"].get<bool>();
    co_return notificationPreferences;
}

// The event is emitted inside this call, so listeners have to be connected beforehand. `session`
// may be empty, which announces a start without a session.
void FakeHostedAuthentication::beginEvents()
{
    ++beginCount;
    if (sendsInitialSession)
        send(AuthEvent::initialSession, session);
}

QCoro::Task<statistics::SpeechSpeedHistoryResponse> FakeAPIClient::fetchSpeechSpeedHistory(QString baseURL, QString token,
                                                                                           std::optional<QString> before)
{
    speechSpeedRequests.append(baseURL + QLatin1Char(' ') + token + QLatin1Char(' ') + before.value_or(QStringLiteral("none")));
    if (!speechSpeed)
        throw std::runtime_error("speech speed unavailable");
    co_return *speechSpeed;
}

// The hook runs after the request is recorded and before the answer is read, so it can still
// change or remove `referrals`.
QCoro::Task<ReferralSnapshot> FakeAPIClient::fetchReferrals(QString baseURL, QString token)
{
    referralRequests.append(baseURL + QLatin1Char(' ') + token);
    if (onReferralRequest)
        onReferralRequest();
    if (!referrals)
        throw std::runtime_error("referrals unavailable");
    co_return *referrals;
}

QCoro::Task<QStringList> FakeAPIClient::listDevicePlatforms(QString baseURL, QString token)
{
    deviceRequests.append(baseURL + QLatin1Char(' ') + token);
    if (!devicePlatforms)
        throw std::runtime_error("devices unavailable");
    co_return *devicePlatforms;
}

// Runs the preflight without setting `recording`. A ConversationError leaves its message as the
// outcome, any other exception "failed"; a missing preflight counts as passed. The arguments are
// coroutine parameters so that they last beyond this call.
void FakeConversationsService::startRecording(std::function<QCoro::Task<>()> preflight)
{
    // The outcome lands in startOutcomes once the preflight has run.
    [](QPointer<FakeConversationsService> self, std::function<QCoro::Task<>()> check) -> QCoro::Task<> {
        QString outcome;
        try {
            if (check)
                co_await check();
        } catch (const ConversationError &error) {
            outcome = error.message();
        } catch (...) {
            outcome = QStringLiteral("failed");
        }
        // The fake may have been destroyed while the preflight was suspended, so the guarded
        // pointer is tested before the outcome is stored.
        if (self) {
            self->startOutcomes.append(outcome);
            keepRecent(self->startOutcomes);
        }
    }(QPointer<FakeConversationsService>(this), std::move(preflight));
}

// Clears `recording` before the completion runs, so the completion already sees isRecording() as
// false. Only setRecording() emits changed(); this does not.
void FakeConversationsService::stopRecording(const QString &message, std::function<void()> completion)
{
    CallLog::note(m_log, QStringLiteral("conversations.stopRecording"));
    stopMessages.append(message);
    keepRecent(stopMessages);
    // A held stop leaves `recording` as it was and keeps the completion, possibly an empty one,
    // for finishStop().
    if (holdStop) {
        pendingStops.push_back(std::move(completion));
        return;
    }
    recording = false;
    if (completion)
        completion();
}

void FakeConversationsService::finishStop()
{
    recording = false;
    // The list is taken out first because a completion may call stopRecording() again. With
    // holdStop still set, that new stop joins the emptied list and waits for the next
    // finishStop(), and the loop is not disturbed.
    auto stops = std::move(pendingStops);
    pendingStops.clear();
    for (auto &completion : stops) {
        if (completion)
            completion();
    }
}

// Unless both ids are UUIDs, the earlier destination stays. The owner is put in lower case, as
// setAccount() does, so the two can be compared; the conversation id is kept as given.
void FakeConversationsService::setPendingSummaryDestination(const QString &ownerID, const QString &conversationID)
{
    if (!parseUuid(ownerID) || !parseUuid(conversationID))
        return;
    pendingSummary = std::make_pair(ownerID.toLower(), conversationID);
}

void FakeConversationsService::setAccount(std::optional<QString> accountID)
{
    CallLog::note(m_log, QStringLiteral("conversations.setAccount(%1)").arg(accountID.value_or(QStringLiteral("none"))));
    owner = accountID ? std::optional<QString>(accountID->toLower()) : std::nullopt;
}

} // namespace vesko::app

#include "moc_fakes.cpp"

#include "moc_usernoticefakes.cpp"
