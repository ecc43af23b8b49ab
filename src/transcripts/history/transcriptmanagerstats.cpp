// TranscriptManager: statistics requests, local and device-only figures, the analytics cache
// and the application of the service's statistics.

#include "transcriptmanager.h"

#include "transcriptmanager_p.h"

#include "typedsettings.h"

#include "transcriptanalytics.h"

#include "iso8601.h"
#include "recordcoding.h"

namespace vesko {

// --- requests --------------------------------------------------------------------------------

QCoro::Task<bool> TranscriptManager::requestStats(std::optional<QDateTime> since)
{
    // In device-only mode no request goes to the service. The figures come from the device-only
    // records in the store, and `since` plays no part.
    if (isDeviceOnly()) {
        co_await refreshDeviceOnlyStatistics();
        co_return true;
    }
    const auto current = currentAccountRevision();
    if (!current)
        co_return false;
    const QUuid revision = *current;
    // A finished fetch answers the call if it started at or after `since`. With a last fetch
    // started at 10:00:05, a `since` of 10:00:00 returns true at once, while 10:00:10 goes on to
    // ask the service. Without `since` this shortcut is not taken.
    if (since && m_statsRequestedAt && *m_statsRequestedAt >= *since)
        co_return true;

    // A call for the same revision joins the request under way instead of starting a second one.
    // If that fetch was sent too early for `since`, or no `since` was given, the flag makes
    // runStatsRequest() fetch once more before the waiters wake.
    if (m_statsRequest && m_statsRequest->revision == revision) {
        if (!since || m_statsRequest->sentAt < *since)
            m_statsRequestAgain = true;
        // The event and the result are held by shared pointers of this frame, because
        // runStatsRequest() clears m_statsRequest before the waiters wake. After the wait only
        // these locals are touched, so the manager may be gone by then.
        auto done = m_statsRequest->done;
        auto result = m_statsRequest->result;
        co_await done->wait();
        co_return *result;
    }

    StatsRequest request;
    request.id = QUuid::createUuid();
    request.revision = revision;
    request.sentAt = now();
    request.done = std::make_shared<AsyncEvent>();
    // The result starts as false, which is also what waiters get if the manager is gone before the
    // spawned body runs.
    request.result = std::make_shared<bool>(false);
    auto done = request.done;
    auto result = request.result;
    const QUuid id = request.id;
    // Registered before the body runs, so that its first fetch stamps sentAt.
    if (m_statsRequest)
        m_statsRequest->cancel.cancel();
    m_statsRequest = std::move(request);
    QPointer<TranscriptManager> weak(this);
    // The work runs in its own task, and the first caller waits for it on the same event as
    // callers that join later. The lambda holds a weak pointer and sets the result before the
    // event, since waiters read it as soon as they wake.
    spawn([weak, revision, id, done, result]() -> QCoro::Task<> {
        bool value = false;
        if (weak)
            value = co_await weak->runStatsRequest(revision, id);
        *result = value;
        done->set();
    });
    co_await done->wait();
    co_return *result;
}

// Fetches once, then again for as long as calls joined meanwhile need newer figures. The waiters
// share the outcome of the last fetch, so a failed repeat gives false even after a first success.
QCoro::Task<bool> TranscriptManager::runStatsRequest(QUuid revision, QUuid id)
{
    // The manager may go (at quit) while a fetch is on its way: nothing of it is touched then.
    const QPointer<TranscriptManager> self(this);
    // Cleared before the fetch, so that a flag seen afterwards was raised while the fetch was on
    // its way.
    m_statsRequestAgain = false;
    bool result = co_await fetchStats(revision);
    if (!self)
        co_return false;
    // Several calls that join during one fetch cost a single repeat, because they raise the same
    // flag. A change of account ends the loop, as the figures would belong to the earlier
    // revision.
    while (m_statsRequestAgain && currentAccountRevision() == revision) {
        if (m_statsRequest && m_statsRequest->id == id && m_statsRequest->cancel.isCancelled())
            break;
        m_statsRequestAgain = false;
        result = co_await fetchStats(revision);
        if (!self)
            co_return false;
    }
    // Only the request's own registration is removed. If another request has taken the slot in the
    // meantime, its id differs and it stays.
    if (m_statsRequest && m_statsRequest->id == id)
        m_statsRequest.reset();
    co_return result;
}

// Performs one round trip and applies the reply. False means no credentials, a failed call, or an
// account revision or manager that did not last until the end.
QCoro::Task<bool> TranscriptManager::fetchStats(QUuid revision)
{
    const auto creds = credentials();
    if (!creds)
        co_return false;
    const QDateTime start = now();
    // Each repeat moves sentAt forward, so calls joining from now on are measured against this
    // fetch and not the first one.
    if (m_statsRequest && m_statsRequest->revision == revision)
        m_statsRequest->sentAt = start;
    // The frame keeps its own copy of m_statsClient, because members may not be read after the
    // wait until `self` has been checked.
    auto client = m_statsClient;
    const QPointer<TranscriptManager> self(this);
    std::optional<UserStatsResponse> reply;
    try {
        reply = co_await client->fetchTranscriptStats(creds->baseURL, creds->token);
    } catch (...) {
        co_return false;
    }
    // A reply that arrives after an account change is dropped, otherwise one account's figures
    // would show under another.
    if (!self || !isCurrentAccountRevision(revision))
        co_return false;
    // The start time is recorded, not the arrival: words dictated while the call was under way may
    // be absent from the reply. A failed fetch returns earlier and leaves the old time, so it
    // can't satisfy a later `since`.
    m_statsRequestedAt = start;
    co_await applyServerStats(std::move(*reply), start);
    // applyServerStats() suspends too, so manager and revision are checked once more. `self` comes
    // first because the second check uses the manager.
    co_return self && isCurrentAccountRevision(revision);
}

// --- figures without the service -------------------------------------------------------------

bool TranscriptManager::restoreCachedAnalytics()
{
    // Cached figures only bridge the time until the service has answered. Once
    // m_hasLoadedServerStats is set they would replace newer values.
    if (m_hasLoadedServerStats || isDeviceOnly() || !m_activeAccountID)
        return false;
    const auto cache = loadAnalyticsCache(*m_activeAccountID);
    if (!cache)
        return false;
    applyCachedAnalytics(*cache);
    return true;
}

// Starts the store read in the background and meanwhile sets the best figures at hand: the
// service's if loaded, else the signed-in user's cache, else totals computed from m_history.
void TranscriptManager::refreshLocalStatistics()
{
    QPointer<TranscriptManager> weak(this);
    spawn([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->refreshDeviceOnlyStatistics();
    });
    // In device-only mode the task spawned above fills in the main figures itself.
    if (isDeviceOnly() || !currentAccountRevision())
        return;
    if (m_hasLoadedServerStats)
        return;
    if (m_session) {
        if (const auto user = m_session->signedInUserID()) {
            if (const auto cache = loadAnalyticsCache(*user)) {
                applyCachedAnalytics(*cache);
                return;
            }
        }
    }
    // This fallback sets just the four totals. Streaks, daily counts and the other figures keep
    // what they had.
    const auto summary = TranscriptAnalyticsSummary::compute(m_history, false, now(), m_options.timeZone);
    m_stats.todayWords = summary.todayWords;
    m_stats.totalWords = summary.totalWords;
    m_stats.todaySavedSeconds = summary.todaySavedSeconds;
    m_stats.totalSavedSeconds = summary.totalSavedSeconds;
    statsChanged();
}

// Takes over the four totals of a word analytics reply and marks service figures as loaded, so
// that restoreCachedAnalytics() and the local fallback no longer overwrite them.
void TranscriptManager::applyWordAnalytics(const WordAnalyticsResponse &reply)
{
    m_stats.todayWords = reply.todayWords;
    m_stats.totalWords = reply.lifetimeWords;
    m_stats.todaySavedSeconds = reply.todaySavedSeconds;
    m_stats.totalSavedSeconds = reply.lifetimeSavedSeconds;
    m_hasLoadedServerStats = true;
    statsChanged();
}

// Reads the device-only records and computes their figures. The device-only counters are updated
// in either mode, the main figures only when the account is device-only. A failed read leaves
// everything as it was.
QCoro::Task<> TranscriptManager::refreshDeviceOnlyStatistics()
{
    const auto current = currentAccountRevision();
    if (!current || !m_store)
        co_return;
    const QUuid revision = *current;
    auto store = m_store;
    // The store outlives the manager, which may be gone when the read comes back.
    QPointer<TranscriptManager> self(this);
    std::vector<SharedTranscriptSnapshot> records;
    try {
        records = co_await store->db->deviceOnlyTranscripts();
    } catch (...) {
        co_return;
    }
    // The account may have changed during the read, and these records belong to the earlier one.
    if (!self || !isCurrentAccountRevision(revision))
        co_return;
    const QDateTime at = now();
    const auto analytics = DeviceOnlyAnalytics::compute(records, at, m_options.timeZone);
    // Days are cut in the configured time zone, not in UTC. At UTC+2, a record created at 23:30
    // UTC on 1 May belongs to 2 May.
    const QDate today = at.toTimeZone(m_options.timeZone).date();
    qint64 todaySessions = 0;
    for (const auto &record : records) {
        const auto created = parseServerDate(record.createdAt);
        if (!created || created->toTimeZone(m_options.timeZone).date() != today)
            continue;
        // A deleted record still counts as a session if it has words: deleted with 40 words
        // counts, deleted with 0 or no word count does not. A record with any other status counts
        // even without words.
        if (record.status != QLatin1String("deleted") || record.wordCount.value_or(0) > 0)
            ++todaySessions;
    }
    m_stats.deviceOnlyTodaySessions = todaySessions;
    m_stats.deviceOnlyWords = analytics.summary.totalWords;
    m_stats.deviceOnlyTodayWords = analytics.summary.todayWords;
    // The fields named after the server are filled from local data here, so readers of m_stats
    // need no separate path for this mode. The mode is asked again after the wait.
    if (isDeviceOnly()) {
        m_stats.todayWords = analytics.summary.todayWords;
        m_stats.totalWords = analytics.summary.totalWords;
        m_stats.todaySavedSeconds = analytics.summary.todaySavedSeconds;
        m_stats.totalSavedSeconds = analytics.summary.totalSavedSeconds;
        m_stats.serverDailyWordCounts = analytics.dailyWords;
        m_stats.serverLanguageStats = analytics.languages;
        m_stats.serverStreak = analytics.currentStreak;
        m_stats.longestStreak = analytics.longestStreak;
        // Days present in the map with 0 words are not active days.
        m_stats.totalActiveDays = qint64(std::count_if(analytics.dailyWords.begin(), analytics.dailyWords.end(),
                                                       [](const auto &day) { return day.second > 0; }));
        m_stats.bestDayDate = analytics.bestDay();
        // Set to 0 first, so that a missing best day or one without an entry doesn't keep an
        // earlier count.
        m_stats.bestDayWords = 0;
        if (m_stats.bestDayDate) {
            const auto day = analytics.dailyWords.find(*m_stats.bestDayDate);
            if (day != analytics.dailyWords.end())
                m_stats.bestDayWords = day->second;
        }
        m_stats.totalAudioSeconds = analytics.audioSeconds;
        m_stats.avgWpm = analytics.averageWordsPerMinute();
        // No recent speech figures are computed from these records, so values left from another
        // source are cleared.
        m_stats.recentAvgWpm.reset();
        m_stats.recentSpeechSamples.reset();
        // With no sessions the average is 0, which avoids a division by zero.
        m_stats.avgWordsPerSession = analytics.sessions >= 1 ? analytics.summary.totalWords / analytics.sessions : 0;
    }
    statsChanged();
}

// --- analytics cache -------------------------------------------------------------------------

void TranscriptManager::saveAnalyticsCache(const std::vector<SharedTranscriptSnapshot> &history,
                                           CachedTranscriptAnalytics analytics)
{
    if (!m_activeAccountID || !currentAccountRevision())
        return;
    // The history is cached in both modes. The analytics are not cached in device-only mode, where
    // they are computed again from the store.
    saveTranscriptCache(history);
    if (isDeviceOnly())
        return;
    // The active account replaces whatever user id the caller filled in, so the entry's owner
    // matches the key it is stored under.
    analytics.userID = *m_activeAccountID;
    // The cache is an aid only: if encoding or storing throws a standard exception, the figures in
    // m_stats stay valid and the caller goes on.
    try {
        m_caches->setValue(QLatin1String(TranscriptCaches::analyticsKeyPrefix) + *m_activeAccountID,
                           QByteArray::fromStdString(coding::encodeText(analytics, coding::KeyStyle::plain)));
    } catch (const std::exception &) {
    }
}

std::optional<CachedTranscriptAnalytics> TranscriptManager::loadAnalyticsCache(const QString &accountID) const
{
    return TranscriptCaches::readAnalytics(*m_caches, accountID);
}

// Copies a cache entry into m_stats. The four totals are always taken; most optional figures
// replace the current value only when the entry has them, so a sparse entry doesn't blank what is
// known.
void TranscriptManager::applyCachedAnalytics(const CachedTranscriptAnalytics &cache)
{
    m_stats.todayWords = cache.todayWords;
    m_stats.totalWords = cache.totalWords;
    m_stats.todaySavedSeconds = cache.todaySavedSeconds;
    m_stats.totalSavedSeconds = cache.totalSavedSeconds;
    if (cache.serverStreak)
        m_stats.serverStreak = *cache.serverStreak;
    if (cache.serverDailyWordCounts)
        m_stats.serverDailyWordCounts = cache.serverDailyWordCounts;
    if (cache.avgWpm)
        m_stats.avgWpm = cache.avgWpm;
    // Recent speech figures hold for the day they were observed. Observed at 23:50 and restored at
    // 00:10, they are cleared although only 20 minutes old. The time of observation is copied in
    // either case.
    const QDate today = now().toTimeZone(m_options.timeZone).date();
    if (cache.recentSpeechObservedAt && cache.recentSpeechObservedAt->toTimeZone(m_options.timeZone).date() == today) {
        m_stats.recentAvgWpm = cache.recentAvgWpm;
        m_stats.recentSpeechSamples = cache.recentSpeechSamples;
    } else {
        m_stats.recentAvgWpm.reset();
        m_stats.recentSpeechSamples.reset();
    }
    m_stats.recentSpeechObservedAt = cache.recentSpeechObservedAt;
    if (cache.serverLanguageStats)
        m_stats.serverLanguageStats = cache.serverLanguageStats;
    if (cache.longestStreak)
        m_stats.longestStreak = cache.longestStreak;
    if (cache.totalActiveDays)
        m_stats.totalActiveDays = cache.totalActiveDays;
    if (cache.bestDayWords)
        m_stats.bestDayWords = cache.bestDayWords;
    if (cache.bestDayDate)
        m_stats.bestDayDate = cache.bestDayDate;
    if (cache.totalAudioSeconds)
        m_stats.totalAudioSeconds = cache.totalAudioSeconds;
    if (cache.avgWordsPerSession)
        m_stats.avgWordsPerSession = cache.avgWordsPerSession;
    statsChanged();
}

// The reverse of applyCachedAnalytics(): gathers the present figures into a cache value. The user
// id is empty when nobody is signed in; saveAnalyticsCache() sets its own before storing.
CachedTranscriptAnalytics TranscriptManager::currentAnalytics() const
{
    CachedTranscriptAnalytics a;
    a.userID = m_session ? m_session->signedInUserID().value_or(QString()) : QString();
    a.todayWords = m_stats.todayWords;
    a.totalWords = m_stats.totalWords;
    a.todaySavedSeconds = m_stats.todaySavedSeconds;
    a.totalSavedSeconds = m_stats.totalSavedSeconds;
    a.serverStreak = m_stats.serverStreak;
    a.serverDailyWordCounts = m_stats.serverDailyWordCounts;
    a.avgWpm = m_stats.avgWpm;
    a.recentAvgWpm = m_stats.recentAvgWpm;
    a.recentSpeechSamples = m_stats.recentSpeechSamples;
    a.recentSpeechObservedAt = m_stats.recentSpeechObservedAt;
    a.serverLanguageStats = m_stats.serverLanguageStats;
    a.longestStreak = m_stats.longestStreak;
    a.totalActiveDays = m_stats.totalActiveDays;
    a.bestDayWords = m_stats.bestDayWords;
    a.bestDayDate = m_stats.bestDayDate;
    a.totalAudioSeconds = m_stats.totalAudioSeconds;
    a.avgWordsPerSession = m_stats.avgWordsPerSession;
    return a;
}

// --- server statistics -----------------------------------------------------------------------

QCoro::Task<> TranscriptManager::applyServerStats(UserStatsResponse reply, QDateTime requestedAt)
{
    // The mode may have switched to device-only since the request was sent. The reply is then left
    // unused and local figures are computed instead.
    if (isDeviceOnly()) {
        co_await refreshDeviceOnlyStatistics();
        co_return;
    }
    const auto current = currentAccountRevision();
    if (!current)
        co_return;
    const QUuid revision = *current;

    // The reply replaces the figures as a whole, absent optionals included, unlike
    // applyCachedAnalytics(). All of this happens without suspending, so listeners see one
    // consistent set.
    m_stats.todayWords = reply.todayWords;
    m_stats.totalWords = reply.totalWords;
    m_stats.todaySavedSeconds = reply.todaySavedSeconds;
    m_stats.totalSavedSeconds = reply.totalSavedSeconds;
    m_stats.serverStreak = reply.currentStreak.value_or(0);
    m_stats.serverLanguageStats = reply.languageStats;
    m_stats.serverDailyWordCounts = reply.dailyWordCounts;
    m_stats.avgWpm = reply.avgWpm;
    m_stats.recentAvgWpm = reply.recentAvgWpm;
    m_stats.recentSpeechSamples = reply.recentSpeechSamples;
    // The request's start time stands as the time of observation, which later decides whether a
    // cached value is still from today.
    m_stats.recentSpeechObservedAt = requestedAt;
    m_stats.longestStreak = reply.longestStreak;
    m_stats.totalActiveDays = reply.totalActiveDays;
    m_stats.bestDayWords = reply.bestDayWords;
    m_stats.bestDayDate = reply.bestDayDate;
    m_stats.totalAudioSeconds = reply.totalAudioSeconds;
    m_stats.avgWordsPerSession = reply.avgWordsPerSession;
    statsChanged();

    // When the reply has no daily counts, those of the local store for 7 days take their place.
    // The other figures have already been announced, so they don't wait for this read.
    if ((!m_stats.serverDailyWordCounts || m_stats.serverDailyWordCounts->empty()) && m_store) {
        auto store = m_store;
        const QPointer<TranscriptManager> self(this);
        std::optional<std::map<QString, qint64>> counts;
        try {
            const QTimeZone zone = m_options.timeZone;
            counts = co_await store->db->dailyWordCounts(7, zone);
        } catch (...) {
        }
        // Both the manager and the account may have changed during the read; from here on members
        // are used again.
        if (!self || !isCurrentAccountRevision(revision))
            co_return;
        if (counts) {
            m_stats.serverDailyWordCounts = std::move(counts);
            statsChanged();
        }
    }
    m_hasLoadedServerStats = true;

    if (auto *achievements = m_options.achievements) {
        // The definitions load in a task of their own, and the evaluation below doesn't wait for
        // them.
        if (!achievements->hasLoadedServerDefinitions()) {
            spawn([achievements]() -> QCoro::Task<> { co_await achievements->loadServerDefinitions(); });
        }
        const auto newly = achievements->evaluate(reply, false);
        if (!newly.empty()) {
            std::map<QString, QString> unlockedAt;
            // An id can occur more than once among the unlocked achievements; the earliest time
            // wins. Unlocked at 09:00 and 11:00, it is listed with 09:00.
            for (const auto &[id, at] : achievements->unlockedAchievements()) {
                const auto known = unlockedAt.find(id);
                if (known == unlockedAt.end() || at < known->second)
                    unlockedAt[id] = at;
            }
            // The last argument depends on how many are new: true for one or two, false from three
            // on.
            achievements->addAchievementNotifications(newly, unlockedAt, newly.size() < 3);
        }
    }

    // Built from the reply and not from m_stats, so daily counts filled in from the local store
    // are not cached as the service's. A missing streak also stays absent here, while m_stats
    // shows 0.
    CachedTranscriptAnalytics cache;
    cache.userID = m_session ? m_session->signedInUserID().value_or(QString()) : QString();
    cache.todayWords = reply.todayWords;
    cache.totalWords = reply.totalWords;
    cache.todaySavedSeconds = reply.todaySavedSeconds;
    cache.totalSavedSeconds = reply.totalSavedSeconds;
    cache.serverStreak = reply.currentStreak;
    cache.serverDailyWordCounts = reply.dailyWordCounts;
    cache.avgWpm = reply.avgWpm;
    cache.recentAvgWpm = reply.recentAvgWpm;
    cache.recentSpeechSamples = reply.recentSpeechSamples;
    cache.recentSpeechObservedAt = requestedAt;
    cache.serverLanguageStats = reply.languageStats;
    cache.longestStreak = reply.longestStreak;
    cache.totalActiveDays = reply.totalActiveDays;
    cache.bestDayWords = reply.bestDayWords;
    cache.bestDayDate = reply.bestDayDate;
    cache.totalAudioSeconds = reply.totalAudioSeconds;
    cache.avgWordsPerSession = reply.avgWordsPerSession;
    saveAnalyticsCache(m_history, std::move(cache));

    // Comes last because it suspends again; nothing after it touches the manager. It brings the
    // device-only counters up to date beside the service's figures.
    co_await refreshDeviceOnlyStatistics();
}

} // namespace vesko
