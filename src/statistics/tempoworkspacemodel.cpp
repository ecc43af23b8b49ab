/*
 * Keeps the tempo sheet's selection, chart window and share state over the weeks held by the
 * host's speech history. The weeks themselves are read from the store's snapshot on demand, so its
 * changes and the host's are simply passed on as `changed`. Picks go through select, step or
 * setSelectedDate, and the text getters derive their answers from selectedWeek. appear starts a
 * cancellable refresh loop that disappear or the destructor stops. Code here relies on the weeks
 * running from oldest to newest.
 */
#include "tempoworkspacemodel.h"

#include "statisticstexts.h"
#include "tempoposter.h"

#include <support/clock.h>
#include <support/paths.h>

#include <support/async.h>

#include <QPointer>

namespace vesko::statistics {

using namespace std::chrono_literals;

namespace {
// loadedWeeks returns a reference, so the empty case needs a vector that outlives the call.
const std::vector<SpeechSpeedWeek> kNoWeeks;
}

// The host must not be null: it is dereferenced right here. An empty share folder falls back to
// the private temporary one.
TempoWorkspaceModel::TempoWorkspaceModel(TempoWorkspaceOptions options, QObject *parent)
    : QObject(parent)
    , m_host(options.host)
    , m_clock(options.clock)
    , m_shareFolder(options.shareFolder.isEmpty() ? paths::privateTemp() : options.shareFolder)
{
    connect(&m_host->speechHistory(), &SpeechSpeedHistoryStore::changed, this, &TempoWorkspaceModel::changed);
    connect(m_host, &StatisticsHost::changed, this, &TempoWorkspaceModel::changed);
}

TempoWorkspaceModel::~TempoWorkspaceModel()
{
    if (m_task)
        m_task->cancel();
}

// Clearing the selection and the window brings the sheet back to the newest week. The former
// source is cancelled before it is replaced, so a second appear without disappear does not leave
// two loops refreshing.
void TempoWorkspaceModel::appear()
{
    m_selectedDate.reset();
    m_selection.reset();
    m_windowStartID.reset();
    m_shareURL.clear();
    m_sharingRequested = false;
    if (m_task)
        m_task->cancel();
    m_task.emplace();
    const CancellationToken token = m_task->token();
    spawnTask(m_running, [this, token] { return autoRefresh(token); });
    Q_EMIT changed();
    Q_EMIT shareChanged();
}

// Only the loop ends here. Loads started by step or retry carry no token and run on, and the
// selection stays until the next appear.
void TempoWorkspaceModel::disappear()
{
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

// The clock reference and the token live in the coroutine frame, and after each await the token is
// tested before a member is touched, since the model may be gone by then. The first refresh does
// not ask whether the application is active or online; the later ones do.
QCoro::Task<> TempoWorkspaceModel::autoRefresh(CancellationToken token)
{
    Clock &clock = *m_clock;
    if (!m_host->speechHistory().isLoading())
        co_await m_host->refreshSpeechSpeedHistory(std::nullopt);
    while (!token.isCancelled()) {
        const bool elapsed = co_await sleepFor(clock, 60s, token);
        if (!elapsed || token.isCancelled())
            co_return;
        const auto &weeks = loadedWeeks();
        const auto selected = selectedWeek();
        // An empty list counts as newest, so a first load that brought nothing is tried again each
        // minute. While an older week is selected the tick is skipped.
        const bool newest = weeks.empty() || (selected && selected->weekStart == weeks.back().weekStart);
        if (m_host->isApplicationActive() && m_host->hasInternet() && !m_host->speechHistory().isLoading() && newest)
            co_await m_host->refreshSpeechSpeedHistory(std::nullopt);
    }
}

const std::vector<SpeechSpeedWeek> &TempoWorkspaceModel::loadedWeeks() const
{
    const auto &snapshot = m_host->speechHistory().snapshot();
    return snapshot ? snapshot->weeks : kNoWeeks;
}

int TempoWorkspaceModel::indexOf(const QString &weekStart) const
{
    const auto &weeks = loadedWeeks();
    for (std::size_t i = 0; i < weeks.size(); ++i) {
        if (weeks[i].weekStart == weekStart)
            return int(i);
    }
    return -1;
}

std::optional<SpeechSpeedWeek> TempoWorkspaceModel::selectedWeek() const
{
    const auto &weeks = loadedWeeks();
    if (weeks.empty())
        return std::nullopt;
    // With no selection, or one whose week is no longer loaded, the newest week stands in. The
    // sheet therefore follows new weeks until the user picks one.
    const int index = m_selection ? indexOf(*m_selection) : -1;
    return index >= 0 ? weeks[std::size_t(index)] : weeks.back();
}

std::vector<SpeechSpeedWeek> TempoWorkspaceModel::visibleWeeks() const
{
    const auto &weeks = loadedWeeks();
    if (weeks.empty())
        return {};
    int start = m_windowStartID ? indexOf(*m_windowStartID) : -1;
    // Without a known window start the last six weeks show: of 10 weeks those at 4 to 9, of 3
    // weeks all of them.
    if (start < 0)
        start = std::max(0, int(weeks.size()) - 6);
    const int end = std::min(int(weeks.size()), start + 6);
    return {weeks.begin() + start, weeks.begin() + end};
}

// The history's own figure wins; the general statistics fill in until it has one. Both may be
// missing.
std::optional<qint64> TempoWorkspaceModel::lifetimeAverage() const
{
    const auto &snapshot = m_host->speechHistory().snapshot();
    if (snapshot && snapshot->lifetimeAvgWpm)
        return snapshot->lifetimeAvgWpm;
    return m_host->statistics().avgWpm;
}

bool TempoWorkspaceModel::hasOlderWeek() const
{
    const auto selected = selectedWeek();
    if (!selected)
        return false;
    const auto &weeks = loadedWeeks();
    if (selected->weekStart != weeks.front().weekStart)
        return true;
    // A selected week implies a snapshot, so it can be dereferenced. The oldest loaded week is
    // selected here, and an earlier known start means that another page can be fetched.
    const auto &oldest = m_host->speechHistory().snapshot()->oldestWeekStart;
    return oldest && *oldest < selected->weekStart;
}

void TempoWorkspaceModel::select(int index)
{
    const auto &weeks = loadedWeeks();
    if (index < 0 || index >= int(weeks.size()))
        return;
    const SpeechSpeedWeek &week = weeks[std::size_t(index)];
    const auto visible = visibleWeeks();
    const bool shown = std::any_of(visible.begin(), visible.end(), [&](const auto &w) { return w.weekStart == week.weekStart; });
    if (!shown) {
        const int first = visible.empty() ? -1 : indexOf(visible.front().weekStart);
        // The window moves just far enough to show the week. If it covers 4 to 9, picking 3 makes
        // it 3 to 8; picking 9 from there puts the start at 9 - 5 = 4 again.
        const int start = first >= 0 && index < first ? index : std::max(0, index - 5);
        m_windowStartID = weeks[std::size_t(start)].weekStart;
    }
    // A pick by index replaces the chart's pick by date.
    m_selectedDate.reset();
    m_selection = week.weekStart;
    Q_EMIT changed();
}

// A step that stays within the loaded weeks selects at once. One that goes past the oldest fetches
// a page first, and one past the newest does nothing.
void TempoWorkspaceModel::step(int delta)
{
    const auto selected = selectedWeek();
    if (!selected)
        return;
    const int index = indexOf(selected->weekStart);
    if (index < 0)
        return;
    if (index + delta >= 0 && index + delta < int(loadedWeeks().size())) {
        select(index + delta);
        return;
    }
    if (delta < 0 && hasOlderWeek()) {
        // Taken before the load starts, so that loadOlderWeeks can tell whether the account
        // changed while it waited.
        const auto revision = m_host->accountRevision();
        const SpeechSpeedWeek week = *selected;
        spawnTask(m_running, [this, week, revision] { return loadOlderWeeks(week, revision); });
    }
}

QCoro::Task<> TempoWorkspaceModel::loadOlderWeeks(SpeechSpeedWeek selected, std::optional<QUuid> revision)
{
    QPointer<TempoWorkspaceModel> weak(this);
    const auto &weeks = loadedWeeks();
    const std::optional<QString> before = weeks.empty() ? std::nullopt : std::optional<QString>(weeks.front().weekStart);
    co_await m_host->refreshSpeechSpeedHistory(before);
    // The pointer is tested first because m_host is itself a member. Weeks that arrive under
    // another account revision must not move the selection.
    if (!weak || m_host->accountRevision() != revision)
        co_return;
    // Read afresh after the await, as the snapshot may have been replaced. Going down from the
    // newest, the first earlier start is the direct predecessor: for 2025-12-08 that is 2025-12-01
    // if loaded. If nothing earlier came, the selection stays.
    const auto &loaded = loadedWeeks();
    for (int i = int(loaded.size()) - 1; i >= 0; --i) {
        if (loaded[std::size_t(i)].weekStart < selected.weekStart) {
            select(i);
            co_return;
        }
    }
}

QCoro::Task<> TempoWorkspaceModel::refreshNewest() { co_await m_host->refreshSpeechSpeedHistory(std::nullopt); }

void TempoWorkspaceModel::retry()
{
    spawnTask(m_running, [this] { return refreshNewest(); });
}

void TempoWorkspaceModel::setSelectedDate(std::optional<QDateTime> date)
{
    // Set before the pick because selectNearestWeek emits `changed` and listeners should read the
    // new date. It is set again below, so it holds even if a listener called select, which clears
    // it. A null date drops the mark but keeps the selected week.
    m_selectedDate = date;
    if (date)
        selectNearestWeek(*date);
    m_selectedDate = date;
    Q_EMIT changed();
}

void TempoWorkspaceModel::selectNearestWeek(const QDateTime &date)
{
    const auto visible = visibleWeeks();
    if (visible.empty()) {
        m_selection.reset();
        Q_EMIT changed();
        return;
    }
    qint64 best = -1;
    QString winner;
    for (const auto &week : visible) {
        const auto day = SpeechSpeedWeek::parseDay(week.weekStart);
        const qint64 distance = day ? std::abs(day->secsTo(date)) : 0;
        // The -1 means no candidate yet. Only a strictly smaller distance wins, so halfway between
        // two weeks the earlier one is kept. The winner is always a visible week, hence the window
        // need not move.
        if (best < 0 || distance < best) {
            best = distance;
            winner = week.weekStart;
        }
    }
    m_selection = winner;
    Q_EMIT changed();
}

std::pair<QDateTime, QDateTime> TempoWorkspaceModel::xDomain() const
{
    const auto visible = visibleWeeks();
    std::optional<QDateTime> first = visible.empty() ? std::nullopt : SpeechSpeedWeek::parseDay(visible.front().weekStart);
    const QDateTime start = first.value_or(m_clock->wallNow());
    const std::optional<QDateTime> last = visible.empty() ? std::nullopt : SpeechSpeedWeek::parseDay(visible.back().weekStart);
    const QDateTime end = last.value_or(start);
    // The extra day keeps a single week from giving an empty range: it spans two days. With no
    // weeks the range lies around the current time.
    return {start.addSecs(-86400), end.addSecs(86400)};
}

std::pair<double, double> TempoWorkspaceModel::yDomain() const
{
    std::vector<qint64> rates;
    // Weeks without a rate add no value to the scale, rather than a zero.
    for (const auto &week : visibleWeeks()) {
        if (week.avgWpm)
            rates.push_back(*week.avgWpm);
    }
    return tempoYDomain(rates, lifetimeAverage());
}

// Each week without a rate raises the index, which breaks the chart's line at the gap. Rates of
// 120, none, 130 and 125 give 0, 1, 1 and 1. Counting covers the loaded weeks, not just the
// visible ones, and the early break needs them in ascending order.
int TempoWorkspaceModel::seriesIndex(const SpeechSpeedWeek &week) const
{
    int count = 0;
    for (const auto &loaded : loadedWeeks()) {
        if (loaded.weekStart > week.weekStart)
            break;
        if (!loaded.avgWpm)
            ++count;
    }
    return count;
}

// --- texts -----------------------------------------------------------------------------------

TempoWorkspaceModel::State TempoWorkspaceModel::state() const
{
    // Weeks already loaded keep the sheet ready during a refresh; loading shows only while there
    // is nothing to display.
    if (selectedWeek())
        return State::Ready;
    return m_host->speechHistory().isLoading() ? State::Loading : State::Empty;
}

QString TempoWorkspaceModel::personaTitleText() const
{
    const auto week = selectedWeek();
    if (!week)
        return {};
    if (const auto persona = week->tempoPersona())
        return personaTitle(*persona);
    // Without a persona the title tells a week that has a rate from one that has none.
    return week->avgWpm ? QStringLiteral("Знакомимся с твоим темпом") : QStringLiteral("Без диктовок");
}

QString TempoWorkspaceModel::personaTaglineText() const
{
    const auto week = selectedWeek();
    const auto persona = week ? week->tempoPersona() : std::nullopt;
    return persona ? personaTagline(*persona) : QStringLiteral("Средний темп с учётом пауз");
}

QString TempoWorkspaceModel::personaIdentifierText() const
{
    const auto week = selectedWeek();
    const auto persona = week ? week->tempoPersona() : std::nullopt;
    return persona ? personaIdentifier(*persona) : QString();
}

QString TempoWorkspaceModel::rateText() const
{
    const auto week = selectedWeek();
    return week && week->avgWpm ? QString::number(*week->avgWpm) : QStringLiteral("—");
}

bool TempoWorkspaceModel::hasRate() const
{
    const auto week = selectedWeek();
    return week && week->avgWpm;
}

QString TempoWorkspaceModel::rangeLabelText() const
{
    const auto week = selectedWeek();
    return week ? week->rangeLabel(m_clock->wallNow().date().year()) : QString();
}

QString TempoWorkspaceModel::lifetimeText() const
{
    const auto average = lifetimeAverage();
    return average ? QString::number(*average) + QStringLiteral(" сл/мин") : QStringLiteral("—");
}

bool TempoWorkspaceModel::canShare() const
{
    const auto week = selectedWeek();
    return week && week->tempoPersona();
}

bool TempoWorkspaceModel::showsShareRule() const
{
    const auto week = selectedWeek();
    // Never true together with canShare. A week with neither a persona nor a rate gets neither the
    // button nor the rule.
    return week && !week->tempoPersona() && week->avgWpm;
}

QString TempoWorkspaceModel::weekStatus() const
{
    const auto week = selectedWeek();
    if (!week || !week->avgWpm)
        return QStringLiteral("Без диктовок");
    // Data that reaches only to a day before the week's end means the week is still running. A
    // week without a rate was answered above, even if it is the current one.
    return week->throughDate < week->weekEnd ? QStringLiteral("Неделя ещё идёт") : QStringLiteral("Итог недели");
}

bool TempoWorkspaceModel::backEnabled() const { return hasOlderWeek() && !m_host->speechHistory().isLoading(); }

bool TempoWorkspaceModel::forwardEnabled() const
{
    const auto week = selectedWeek();
    const auto &weeks = loadedWeeks();
    // The test of `week` guards back(), since a selected week exists only when the list is not
    // empty.
    return week && week->weekStart != weeks.back().weekStart && !m_host->speechHistory().isLoading();
}

QString TempoWorkspaceModel::errorTextValue() const { return m_host->speechHistory().errorText().value_or(QString()); }

void TempoWorkspaceModel::setSharingRequested(bool requested)
{
    // Writing the same value emits nothing, so a binding that writes back what it has just read
    // does not loop.
    if (requested == m_sharingRequested)
        return;
    m_sharingRequested = requested;
    Q_EMIT shareChanged();
}

void TempoWorkspaceModel::prepareShare(bool dark)
{
    const auto week = selectedWeek();
    if (!week)
        return;
    // Drawing and writing run within this call. On failure the former URL and request stay as they
    // were.
    const PosterResult result = writeTempoPoster(*week, dark, m_shareFolder);
    if (result.failure) {
        m_host->setErrorText(posterFailureText(*result.failure));
        return;
    }
    m_shareURL = QUrl::fromLocalFile(*result.path);
    // Assigned directly rather than through the setter, so one signal covers both the URL and the
    // request, and it is sent even if a request was already open.
    m_sharingRequested = true;
    Q_EMIT shareChanged();
}

} // namespace vesko::statistics

#include "moc_tempoworkspacemodel.cpp"
