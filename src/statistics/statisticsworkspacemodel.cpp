/*
 * Turns the host's state into page texts, and its change signals into two cancellable coroutines,
 * one loading the statistics and one revealing them. Host changes arrive in hostChanged, which
 * updates the languages and announces new figures even while the page is hidden, but restarts the
 * coroutines only while it is shown. Each coroutine is restarted through a function that compares
 * a remembered key or readiness, so repeated signals leave running work alone. The figure methods
 * compute from the host at each call and hold no copies, so a figuresChanged signal is enough to
 * refresh them.
 */
#include "statisticsworkspacemodel.h"

#include <shared/formatting.h>
#include <support/async.h>
#include <support/clock.h>

#include <utility>

namespace vesko::statistics {

using namespace std::chrono_literals;

// --- languages -------------------------------------------------------------------------------

QVariant LanguageRowsModel::rowData(int index, int role) const
{
    // The index must already be within the rows; it is not checked here.
    const auto &row = m_summary.rows[std::size_t(index)];
    switch (role) {
    case CodeRole: return row.code;
    case CardNameRole: return LanguageUsageSummary::cardName(row.code);
    case DisplayNameRole: return row.displayName();
    // A share that is NaN, infinite or negative becomes 0, so the bar's length stays a usable
    // number.
    case RatioRole: return std::isfinite(row.fraction) && row.fraction > 0 ? row.fraction : 0.0;
    case PercentRole: return LanguageUsageSummary::wholePercentText(row.fraction);
    case ShareRole: return LanguageUsageSummary::shareText(row.fraction);
    case CountRole: return LanguageUsageSummary::countText(row.words, row.recordings, m_summary.usesWords);
    case LastRole: return index == int(m_summary.rows.size()) - 1;
    default: return {};
    }
}

QHash<int, QByteArray> LanguageRowsModel::roleNames() const
{
    return {{CodeRole, "code"},   {CardNameRole, "cardName"}, {DisplayNameRole, "displayName"}, {RatioRole, "ratio"},
            {PercentRole, "percent"}, {ShareRole, "share"},   {CountRole, "countText"},         {LastRole, "isLast"}};
}

void LanguageRowsModel::setSummary(LanguageUsageSummary summary)
{
    // The host's change signal brings a summary each time, changed or not. Without this comparison
    // every signal would reset the list and rebuild its rows.
    if (summary.rows == m_summary.rows && summary.usesWords == m_summary.usesWords && summary.isLifetime == m_summary.isLifetime)
        return;
    resetRows(m_summary, std::move(summary));
}

// --- the page --------------------------------------------------------------------------------

StatisticsWorkspaceModel::StatisticsWorkspaceModel(StatisticsWorkspaceOptions options, QObject *parent)
    : QObject(parent)
    , m_host(options.host)
    , m_clock(options.clock)
    , m_reduceMotion(std::move(options.reduceMotion))
    , m_languages(std::make_unique<LanguageRowsModel>())
    , m_notificationHost(options.notifications)
    , m_notifications(std::make_unique<NotificationListModel>(
          NotificationListOptions{options.notifications, options.clock, [this] { setNotificationsShown(false); }}))
{
    // These three values are the baseline for hostChanged. Without them the first signal would
    // look like an account switch or a new streak.
    m_lastAccountKey = accountKey();
    m_lastStreak = m_host->statistics().serverStreak;
    m_lastInternet = m_host->hasInternet();
    m_languages->setSummary(LanguageUsageSummary(m_host->statistics().serverLanguageStats, m_host->transcriptHistory()));
    connect(m_host, &StatisticsHost::changed, this, &StatisticsWorkspaceModel::hostChanged);
    connect(m_host, &StatisticsHost::refreshRequested, this, &StatisticsWorkspaceModel::renewRefresh);
    connect(&m_host->speechHistory(), &SpeechSpeedHistoryStore::changed, this, &StatisticsWorkspaceModel::figuresChanged);
    if (m_notificationHost) {
        connect(m_notificationHost, &NotificationListHost::pendingSummaryChanged, this, &StatisticsWorkspaceModel::pendingSummaryChanged);
        // A summary may already be pending before the connection exists, so it is picked up once
        // by hand.
        pendingSummaryChanged();
    }
}

StatisticsWorkspaceModel::~StatisticsWorkspaceModel()
{
    // Both coroutines use this object, so they are cancelled here and test their token after each
    // wait before touching a member.
    if (m_refreshTask)
        m_refreshTask->cancel();
    if (m_revealTask)
        m_revealTask->cancel();
    m_clock->cancel(m_celebrationEnd);
    m_clock->cancel(m_midnight);
}

QString StatisticsWorkspaceModel::accountKey() const
{
    // Absent parts become empty strings between the separators: user "u1" without a session or
    // revision gives "u1::".
    const auto revision = m_host->accountRevision();
    return m_host->userID().value_or(QString()) + u':' + m_host->sessionGeneration().value_or(QString()) + u':'
        + (revision ? revision->toString(QUuid::WithoutBraces) : QString());
}

QString StatisticsWorkspaceModel::refreshKey() const
{
    // The refresh revision is the only part this class owns. Replacing it changes the key, and so
    // forces a new pass, when nothing in the host has changed.
    return accountKey() + u':' + m_host->historyRevision().toString(QUuid::WithoutBraces) + u':'
        + m_refreshRevision.toString(QUuid::WithoutBraces) + u':' + QString::fromUtf8(m_host->timeZone().id());
}

// A load that failed ends the loading too: the rows show the figures at hand (cached, counted
// from the notes on this computer, or zero) instead of shimmering on; the next pass retries.
bool StatisticsWorkspaceModel::statsReady() const
{
    return m_host->hasLoadedStats() || m_host->statsLoadFailed() || !m_host->hasInternet();
}

bool StatisticsWorkspaceModel::figuresUnknown() const
{
    // Implies statsReady. During a first load both are false; once figures have loaded, losing the
    // connection does not make them unknown.
    return !m_host->hasLoadedStats() && (m_host->statsLoadFailed() || !m_host->hasInternet());
}

void StatisticsWorkspaceModel::retry()
{
    if (!m_shown)
        return;
    // A real key contains separators and is never empty, so clearing the remembered one gets past
    // the early return in restartRefresh. The new pass still has to satisfy mayLoad.
    m_runningKey.clear();
    restartRefresh();
}

void StatisticsWorkspaceModel::appear()
{
    if (m_shown)
        return;
    m_shown = true;
    m_runningKey.clear();
    // An empty value equals neither true nor false, so the reveal starts whatever the readiness
    // is.
    m_revealedFor.reset();
    restartRefresh();
    restartReveal();
    scheduleMidnight();
}

void StatisticsWorkspaceModel::disappear()
{
    if (!m_shown)
        return;
    m_shown = false;
    if (m_refreshTask)
        m_refreshTask->cancel();
    // Dropping the source as well as cancelling it marks that no task exists, which restartRefresh
    // tests.
    m_refreshTask.reset();
    if (m_revealTask)
        m_revealTask->cancel();
    m_revealTask.reset();
    m_clock->cancel(m_midnight);
    m_midnight = 0;
    endCelebration();
}

void StatisticsWorkspaceModel::hostChanged()
{
    m_languages->setSummary(LanguageUsageSummary(m_host->statistics().serverLanguageStats, m_host->transcriptHistory()));
    const QString key = accountKey();
    if (key != m_lastAccountKey) {
        m_lastAccountKey = key;
        // The flags are written directly instead of through the setters so that closing both
        // sheets gives one signal. The languages sheet and the time hint stay as they are.
        bool sheets = m_tempoShown || m_notificationsShown;
        m_tempoShown = m_notificationsShown = false;
        m_notifications->setOpen(false);
        if (sheets)
            Q_EMIT sheetsChanged();
        endCelebration();
    }
    const bool internet = m_host->hasInternet();
    // Only the step from offline to online renews the key, so the loop loads at once instead of
    // waiting out its minute. It happens on a hidden page too, where no task is started.
    if (internet && !m_lastInternet)
        m_refreshRevision = QUuid::createUuid();
    m_lastInternet = internet;
    Q_EMIT figuresChanged();
    if (!m_shown)
        return;
    restartRefresh();
    restartReveal();
    // The remembered streak moves only while the page is shown. A change made while hidden is
    // therefore still noticed at the next signal after it appears.
    const qint64 streakNow = m_host->statistics().serverStreak;
    if (streakNow != m_lastStreak) {
        m_lastStreak = streakNow;
        checkMilestone();
    }
}

void StatisticsWorkspaceModel::renewRefresh()
{
    m_refreshRevision = QUuid::createUuid();
    // The week and today's mark depend on the clock, so the texts are announced again even if no
    // load follows.
    Q_EMIT figuresChanged();
    if (m_shown) {
        scheduleMidnight();
        restartRefresh();
    }
}

void StatisticsWorkspaceModel::scheduleMidnight()
{
    m_clock->cancel(m_midnight);
    const QTimeZone zone = m_host->timeZone();
    const QDateTime now = m_clock->wallNow();
    // Taking the start of the next date, not adding 24 hours, keeps this right on days that a
    // clock change makes 23 or 25 hours long. At 23:59:30 the wait is 30000 ms.
    const QDateTime next = now.toTimeZone(zone).date().addDays(1).startOfDay(zone);
    // At least 1 ms, so the delay is never zero or negative.
    const qint64 ms = std::max<qint64>(now.msecsTo(next), 1);
    m_midnight = m_clock->schedule(std::chrono::milliseconds(ms), this, [this] {
        m_midnight = 0;
        renewRefresh();
    });
}

// --- refresh ---------------------------------------------------------------------------------

void StatisticsWorkspaceModel::restartRefresh()
{
    const QString key = refreshKey();
    // A load can itself make the host signal a change. With the key unchanged the running loop
    // goes on; otherwise each such signal would cancel it and load again.
    if (m_refreshTask && key == m_runningKey)
        return;
    m_runningKey = key;
    if (m_refreshTask)
        m_refreshTask->cancel();
    // The old source is cancelled before this replaces it, since afterwards the old loop could no
    // longer be reached.
    m_refreshTask.emplace();
    const CancellationToken token = m_refreshTask->token();
    spawnTask(m_running, [this, token] { return refreshLoop(token); });
}

bool StatisticsWorkspaceModel::mayLoad() const
{
    // A pass refused here is skipped, not queued: closing the tempo sheet or ending a recording
    // starts no load, and the loop asks again after its next wait.
    return m_host->isApplicationActive() && m_host->hasInternet() && !m_tempoShown && !m_host->isRecording()
        && !m_host->isTranscribing() && !m_host->isLoadingStats();
}

QCoro::Task<> StatisticsWorkspaceModel::refreshLoop(CancellationToken token)
{
    Clock &clock = *m_clock;
    while (true) {
        if (mayLoad()) {
            // Counts loads started, including those that fail or are cancelled.
            ++m_loadCount;
            co_await m_host->loadStats();
            // The model may have been destroyed during the wait, so the token is tested before any
            // member is used.
            if (token.isCancelled())
                co_return;
        }
        if (token.isCancelled())
            co_return;
        // The minute starts after the load ends: with a load of 3 s, passes begin 63 s apart.
        const bool elapsed = co_await sleepFor(clock, 60s, token);
        if (!elapsed || token.isCancelled())
            co_return;
    }
}

// --- reveal and milestones -------------------------------------------------------------------

void StatisticsWorkspaceModel::restartReveal()
{
    const bool ready = statsReady();
    // The animation depends on readiness alone, so further host signals do not replay it.
    if (m_revealedFor == ready)
        return;
    m_revealedFor = ready;
    if (m_revealTask)
        m_revealTask->cancel();
    m_revealTask.emplace();
    const CancellationToken token = m_revealTask->token();
    spawnTask(m_running, [this, token] { return reveal(token); });
}

QCoro::Task<> StatisticsWorkspaceModel::reveal(CancellationToken token)
{
    Clock &clock = *m_clock;
    if (!statsReady()) {
        m_revealed = false;
        // Bars go back to zero so that they grow again when the figures become ready.
        m_barGrowth.fill(0);
        Q_EMIT revealChanged();
        co_return;
    }
    // The figures show first, and the bars follow 50 ms apart: the first at once, the seventh
    // after 300 ms, the milestone check after 350 ms.
    m_revealed = true;
    Q_EMIT revealChanged();
    if (reduceMotion()) {
        m_barGrowth.fill(1);
        Q_EMIT revealChanged();
        checkMilestone();
        co_return;
    }
    for (std::size_t i = 0; i < m_barGrowth.size(); ++i) {
        // Bars grown earlier are passed over without a wait, so a reveal cut short by leaving the
        // page resumes at the first missing bar, and a finished one goes straight to the
        // milestone.
        if (m_barGrowth[i] >= 1)
            continue;
        m_barGrowth[i] = 1;
        Q_EMIT revealChanged();
        const bool elapsed = co_await sleepFor(clock, 50ms, token);
        // Cancellation is tested first because the members may be gone. A wait that ended early
        // without it completes the bars at once.
        if (token.isCancelled())
            co_return;
        if (!elapsed) {
            m_barGrowth.fill(1);
            Q_EMIT revealChanged();
            co_return;
        }
    }
    checkMilestone();
}

void StatisticsWorkspaceModel::checkMilestone()
{
    // Claiming records the milestone for good, so it must wait until the figures are on screen;
    // otherwise a celebration would be used up unseen.
    if (!statsReady() || !m_revealed)
        return;
    const auto user = m_host->userID();
    if (!user)
        return;
    // A streak of 31 claims 30 and records 7 with it, so falling back to 8 later does not
    // celebrate 7.
    const auto milestone = claimMilestone(m_host->defaults(), *user, m_host->statistics().serverStreak);
    if (!milestone)
        return;
    m_celebration = *milestone;
    // A counter, not a flag, so that each celebration is a change the page can react to.
    if (!reduceMotion())
        ++m_confettiTrigger;
    // Without this the timer of an earlier celebration could cut the new one short.
    m_clock->cancel(m_celebrationEnd);
    const int celebrated = *milestone;
    m_celebrationEnd = m_clock->schedule(4s, this, [this, celebrated] {
        m_celebrationEnd = 0;
        if (m_celebration == celebrated) {
            m_celebration.reset();
            Q_EMIT celebrationChanged();
        }
    });
    // Sent after the milestone and the confetti counter are both set, since their properties share
    // this signal.
    Q_EMIT celebrationChanged();
}

void StatisticsWorkspaceModel::endCelebration()
{
    m_clock->cancel(m_celebrationEnd);
    m_celebrationEnd = 0;
    if (m_celebration) {
        m_celebration.reset();
        Q_EMIT celebrationChanged();
    }
}

// --- sheets ----------------------------------------------------------------------------------

void StatisticsWorkspaceModel::setTempoShown(bool shown)
{
    if (shown == m_tempoShown)
        return;
    // While this is set mayLoad refuses new passes; a load already running is not stopped.
    m_tempoShown = shown;
    Q_EMIT sheetsChanged();
}

void StatisticsWorkspaceModel::setLanguagesShown(bool shown)
{
    if (shown == m_languagesShown)
        return;
    m_languagesShown = shown;
    Q_EMIT sheetsChanged();
}

void StatisticsWorkspaceModel::setNotificationsShown(bool shown)
{
    if (shown == m_notificationsShown)
        return;
    // The flag is set before the list is told, so a close request coming back from the list with
    // the same value ends at the comparison above.
    m_notificationsShown = shown;
    m_notifications->setOpen(shown);
    Q_EMIT sheetsChanged();
}

void StatisticsWorkspaceModel::pendingSummaryChanged()
{
    // The host is not tested for null because this runs only when the constructor found one.
    const auto pending = m_notificationHost->pendingSummary();
    // The sheet belongs to its notification: another one gets a fresh sheet.
    if (m_summary && (!pending || pending->notificationID != m_summaryID)) {
        // The member is cleared and announced before the deletion, so bindings let go of the sheet
        // while it still exists.
        DailySummarySheetModel *old = std::exchange(m_summary, nullptr);
        Q_EMIT summaryChanged();
        old->deleteLater();
    }
    if (!pending)
        return;
    const bool created = !m_summary;
    if (created) {
        NotificationListHost *host = m_notificationHost;
        m_summary = new DailySummarySheetModel({m_clock, [host](const QString &text) { host->copyText(text); }}, this);
        m_summaryID = pending->notificationID;
    }
    // Filled before it is announced, so a new sheet never appears empty. For the same notification
    // the open sheet is updated in place.
    m_summary->setSummary(pending->date, pending->text, pending->words, pending->notes);
    if (created)
        Q_EMIT summaryChanged();
}

void StatisticsWorkspaceModel::closeSummary()
{
    // The sheet is not removed here; that happens in pendingSummaryChanged once the host has no
    // summary pending.
    if (m_notificationHost && m_summary)
        m_notificationHost->closeSummary();
}

void StatisticsWorkspaceModel::setTimeHintShown(bool shown)
{
    if (shown == m_timeHintShown)
        return;
    m_timeHintShown = shown;
    Q_EMIT sheetsChanged();
}

// --- figures ---------------------------------------------------------------------------------

double StatisticsWorkspaceModel::totalWords() const { return double(m_host->statistics().totalWords); }
double StatisticsWorkspaceModel::totalSavedSeconds() const { return double(m_host->statistics().totalSavedSeconds); }
// Reads 0 until the figures are ready, which also keeps the flame at its lowest level during
// loading.
double StatisticsWorkspaceModel::streak() const { return statsReady() ? double(m_host->statistics().serverStreak) : 0; }
QString StatisticsWorkspaceModel::streakSublineText() const
{
    return figuresUnknown() && streak() <= 0 ? QStringLiteral("нет данных сервиса") : statistics::streakSubline(qint64(streak()));
}

// Without the service's figures a zero is no figure: the notes at hand may count more than
// the ones loaded, and a streak is not counted here at all.
namespace {
const QString kUnknownFigure = QStringLiteral("—");
}

QString StatisticsWorkspaceModel::wordsText(double value) const
{
    // The test looks at the total, not at the animated value, so a count-up that starts from 0
    // shows numbers and no dash on the way.
    if (figuresUnknown() && totalWords() <= 0)
        return kUnknownFigure;
    return groupedRussianNumber(countUpFigure(value));
}

QString StatisticsWorkspaceModel::savedText(double value) const
{
    // Under a minute reads "0 мин", a zero as false as any other.
    if (figuresUnknown() && totalSavedSeconds() < 60)
        return kUnknownFigure;
    return savedTimeText(countUpFigure(value));
}

QString StatisticsWorkspaceModel::streakText(double value) const
{
    if (figuresUnknown() && streak() <= 0)
        return kUnknownFigure;
    return QString::number(countUpFigure(value));
}

QString StatisticsWorkspaceModel::weekWordsText(double value) const
{
    if (weekUnknown())
        return kUnknownFigure;
    return wordsCountText(countUpFigure(value));
}

std::vector<ActivityDay> StatisticsWorkspaceModel::weekDays() const
{
    // Computed anew from the clock at each call, so after midnight the next figuresChanged moves
    // today's mark.
    return statistics::weekDays(m_clock->wallNow(), m_host->timeZone(), m_host->statistics().serverDailyWordCounts);
}

QString StatisticsWorkspaceModel::weekRangeTextValue() const { return weekRangeText(weekDays(), m_host->timeZone()); }
double StatisticsWorkspaceModel::weekTotalValue() const { return double(weekTotal(weekDays())); }
bool StatisticsWorkspaceModel::weekUnknown() const { return figuresUnknown() && weekTotalValue() <= 0; }

QString StatisticsWorkspaceModel::languagesCaption() const
{
    const auto &summary = m_languages->summary();
    if (summary.rows.empty())
        return QStringLiteral("Распределение появится после первой диктовки.");
    // Without lifetime figures the caption speaks of recordings, whatever usesWords says.
    if (!summary.isLifetime)
        return QStringLiteral("Доля диктовок в загруженных записях");
    return summary.usesWords ? QStringLiteral("Доля слов за всё время") : QStringLiteral("Доля диктовок за всё время");
}

QString StatisticsWorkspaceModel::longestStreakTextValue() const
{
    const auto &days = m_host->statistics().longestStreak;
    return shownFigure(days) ? longestStreakText(*days) : kUnknownFigure;
}

QString StatisticsWorkspaceModel::bestDayText() const
{
    const auto &words = m_host->statistics().bestDayWords;
    return shownFigure(words) ? wordsCountText(*words) : kUnknownFigure;
}

QString StatisticsWorkspaceModel::activeDaysText() const
{
    const auto &days = m_host->statistics().totalActiveDays;
    return shownFigure(days) ? groupedRussianNumber(*days) : kUnknownFigure;
}

QString StatisticsWorkspaceModel::wordsPerSessionText() const
{
    const auto &words = m_host->statistics().avgWordsPerSession;
    return shownFigure(words) ? groupedRussianNumber(*words) : kUnknownFigure;
}

bool StatisticsWorkspaceModel::shownFigure(const std::optional<qint64> &figure) const
{
    // A figure the reply left out is no zero either.
    return figure && !(figuresUnknown() && *figure <= 0);
}

QString StatisticsWorkspaceModel::audioText() const
{
    const qint64 seconds = m_host->statistics().totalAudioSeconds.value_or(0);
    // Empty, not a dash, when there is nothing to show; 3600 seconds gives "1 ч".
    return !statsReady() || seconds < 1 ? QString() : audioDurationText(seconds);
}

std::optional<SpeechSpeedWeek> StatisticsWorkspaceModel::currentTempoWeek() const
{
    // The week comes from the speech history, not the service's statistics, so the tempo texts do
    // not consult figuresUnknown.
    return m_host->speechHistory().currentWeek(m_host->userID(), m_host->sessionGeneration().value_or(QString()), m_host->timeZone(),
                                               m_clock->wallNow());
}

// A week already at hand is shown at once, even while the statistics are loading.
bool StatisticsWorkspaceModel::tempoShowsSkeleton() const { return !statsReady() && !currentTempoWeek(); }

QString StatisticsWorkspaceModel::tempoFigure() const
{
    const auto week = currentTempoWeek();
    // A week can exist without an average, so both are tested.
    return week && week->avgWpm ? QString::number(*week->avgWpm) : QStringLiteral("—");
}

QString StatisticsWorkspaceModel::tempoPersonaLine() const
{
    const auto week = currentTempoWeek();
    const auto persona = week ? week->tempoPersona() : std::nullopt;
    return persona ? personaTitle(*persona) : QStringLiteral("С учётом пауз");
}

QString StatisticsWorkspaceModel::tempoAccessibleValue() const
{
    const auto week = currentTempoWeek();
    // Gives the number its unit, and words in place of the dash when there is none.
    return week && week->avgWpm ? QString::number(*week->avgWpm) + QStringLiteral(" слов в минуту") : QStringLiteral("Пока нет данных");
}

} // namespace vesko::statistics

#include "moc_statisticsworkspacemodel.cpp"

#include "moc_statisticshost.cpp"
