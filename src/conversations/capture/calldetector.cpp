/*
 * Turns a periodic list of microphone users into either an offer to record or the supervision of a
 * running recording. tick() lists the calls, finds the recorded one again and hands it to
 * supervise() while the host records; otherwise the first call goes to offerStep(). Site searches
 * and name reads answer later, so their answers are checked against state that may have moved on.
 * Per-call state is keyed by pid, times are uptime seconds, and -1e18 means "never", which lets a
 * first interval test pass.
 */
#include "calldetector.h"

#include <support/clock.h>
#include <support/logging.h>
#include <support/typedsettings.h>

VESKO_LOGGING_CATEGORY(lcCallOffers, "Conversations")

namespace vesko {

namespace {

constexpr double kCountdown = 10.0;
constexpr double kOfferLifetime = 20.0;
constexpr double kSiteInterval = 3.0;
constexpr double kSiteRetry = 0.6;
constexpr int kSiteSearches = 3;
constexpr double kNamesInterval = 5.0;

QString facetimeAsApp(const QString &bundle)
{
    return bundle == QLatin1String("com.apple.avconferenced") ? QStringLiteral("com.apple.FaceTime") : bundle;
}

} // namespace

ConversationSource conversationSource(const DetectedCall &call)
{
    ConversationSource source;
    source.name = call.site ? call.site->name : call.app;
    const QString bundle = facetimeAsApp(call.bundle);
    if (!bundle.isEmpty())
        source.bundleID = bundle;
    // Without a site the field stays unset, which shouldReplaceSite() reads as free to fill.
    if (call.site)
        source.site = call.site->host;
    return source;
}

CallDetector::CallDetector(CallDetectorHost &host, CallDetectorSystem system, TypedSettings &defaults, Clock &clock,
                                 QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_system(std::move(system))
    , m_defaults(defaults)
    , m_clock(clock)
    , m_timer(std::make_unique<ClockTimer>(clock))
{
    loadIgnoredApps();
    // The settings page forgets the list by removing its key: the detector forgets it too.
    connect(&defaults, &TypedSettings::changed, this, [this](const QString &key) {
        if (key != QLatin1String(ignoredKey))
            return;
        // ignoreOffer() writes this same key. If that leads back here, the reloaded list equals
        // the one in memory and no second signal goes out.
        const QHash<QString, QString> before = m_ignoredApps;
        loadIgnoredApps();
        if (m_ignoredApps != before)
            Q_EMIT changed();
    });
    connect(m_timer.get(), &ClockTimer::timeout, this, &CallDetector::tick);
}

CallDetector::~CallDetector() = default;

void CallDetector::loadIgnoredApps()
{
    m_ignoredApps.clear();
    // A malformed list counts as empty; the next ignored offer writes it anew.
    if (const auto stored = m_defaults.jsonValue(QString::fromLatin1(ignoredKey)); stored && stored->is_object()) {
        QHash<QString, QString> loaded;
        // One value that is not a string discards the whole list: {"a": "x", "b": 1} loads
        // nothing, not just "a".
        bool wellFormed = true;
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            if (!it->is_string()) {
                wellFormed = false;
                break;
            }
            loaded.insert(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
        }
        if (wellFormed)
            m_ignoredApps = loaded;
    }
}

QString CallDetector::sleepNotice()
{
    return QStringLiteral("Запись остановлена: компьютер ушёл в сон. Сохранено всё, что успели записать");
}

double CallDetector::now() const { return toSeconds(m_clock.uptimeNow()); }

void CallDetector::start() { m_timer->start(seconds(1)); }

std::optional<double> CallDetector::endsIn() const
{
    if (!m_endsAt)
        return std::nullopt;
    // Measured against the clock at the time of asking, not the last tick, so it can reach zero or
    // below shortly before the tick that stops the recording.
    return *m_endsAt - now();
}

void CallDetector::setEndsAt(std::optional<double> at) { m_endsAt = at; }

std::vector<DetectedCall> CallDetector::activeCalls()
{
    const auto processes = m_system.processes ? m_system.processes() : std::nullopt;
    // A failed query and an empty list both mean no calls. During a recording of a call either one
    // starts the countdown, and finding the call again on a later tick cancels it.
    if (!processes || processes->empty())
        return {};
    // Kept for applicationProcess(), which resolves a call against the same entries it was
    // detected with.
    m_entries = m_system.entries ? m_system.entries() : QList<x11::DesktopEntryIdentity>();
    return vesko::activeCalls(*processes, m_system.ownPid, m_system.table, m_entries, m_ignoredApps, m_sites);
}

qint32 CallDetector::applicationProcess(const DetectedCall &call) const
{
    return vesko::applicationProcess(call.pid, call.bundle, m_system.table, m_entries);
}

// --- the site of a browser call ----------------------------------------------------------------

void CallDetector::checkSite(const DetectedCall &call)
{
    // A known meeting site, or three misses without any site, end the search for this call; a
    // site outside the table is searched on, so that a meeting opened later replaces it.
    const auto stored = m_sites.constFind(call.pid);
    const bool settled = stored != m_sites.constEnd() ? CallSite::name(stored->host).has_value() : m_sitesChecked.contains(call.pid);
    const double t = now();
    if (settled || m_siteSearches.contains(call.pid) || t - m_sitesRead.value(call.pid, -1e18) <= kSiteInterval)
        return;
    m_sitesRead.insert(call.pid, t);
    const qint32 app = applicationProcess(call);
    // Remembered so that clearSites() can restore this application's accessibility switch once no
    // call is left.
    m_siteApps.insert(app);
    if (!m_system.resolveCall)
        return;
    // Marked before asking, so siteFound() accepts the answer even if it arrives from inside
    // resolveCall.
    m_siteSearches.insert(call.pid);
    m_system.resolveCall(app, this, [this, call](std::optional<CallSite::Site> site) { siteFound(site, call); });
}

void CallDetector::siteFound(const std::optional<CallSite::Site> &site, const DetectedCall &call)
{
    // An answer for a call that ended meanwhile is stale.
    if (!m_siteSearches.remove(call.pid))
        return;
    const int attempts = m_siteAttempts.value(call.pid, 0) + 1;
    m_siteAttempts.insert(call.pid, attempts);
    if (site) {
        const auto stored = m_sites.constFind(call.pid);
        if (stored == m_sites.constEnd())
            m_sites.insert(call.pid, *site);
        else if (stored->host != site->host && !CallSite::name(stored->host) && CallSite::name(site->host))
            m_sites.insert(call.pid, *site);
        m_sitesChecked.insert(call.pid);
    } else if (attempts >= kSiteSearches) {
        m_sitesChecked.insert(call.pid);
    } else {
        // Backdates the read so that the usual interval ends early. After a miss at 100 s it
        // stores 97.6, and the next search may start once the clock passes 100.6 s.
        m_sitesRead.insert(call.pid, now() - (kSiteInterval - kSiteRetry));
    }
    Q_EMIT changed();
}

void CallDetector::clearSites()
{
    // Each search records its application in m_siteApps before it asks, so when these three are
    // empty the other site maps are empty too.
    if (m_sites.isEmpty() && m_sitesChecked.isEmpty() && m_siteApps.isEmpty())
        return;
    m_sites.clear();
    m_sitesRead.clear();
    m_sitesChecked.clear();
    m_siteAttempts.clear();
    // Forgetting the open searches is what makes their late answers stale in siteFound().
    m_siteSearches.clear();
    if (m_system.restoreAccessibility) {
        for (const qint32 pid : std::as_const(m_siteApps))
            m_system.restoreAccessibility(pid);
    }
    m_siteApps.clear();
}

void CallDetector::tick()
{
    const double t = now();
    // offerStep() reads the stored setting, not this flag, so its expiry after 15 seconds does not
    // by itself bring offers back.
    if (m_offersTurnedOffAt && t - *m_offersTurnedOffAt > 15.0)
        setOffersTurnedOff(false);
    const std::vector<DetectedCall> calls = activeCalls();
    std::optional<DetectedCall> recorded;
    if (m_recordingCall) {
        for (const auto &call : calls) {
            if (call.pid == *m_recordingCall) {
                recorded = call;
                break;
            }
        }
        // The microphone may pass to another process of the same application. If pid 40 disappears
        // and pid 52 has the same bundle, the recording is bound to 52 from here on. An empty
        // bundle matches nothing.
        if (!recorded && m_recordingBundle) {
            for (const auto &call : calls) {
                if (!call.bundle.isEmpty() && call.bundle == *m_recordingBundle) {
                    recorded = call;
                    m_recordingCall = call.pid;
                    break;
                }
            }
        }
    }
    std::optional<DetectedCall> current;
    if (m_host.isRecording() && recorded)
        current = recorded;
    else if (!calls.empty())
        current = calls.front();
    if (current) {
        const bool wasDismissed = m_dismissed.contains(current->pid);
        // Only the current call's dismissal survives a tick. A dismissed call that ends or loses
        // its place is forgotten, and can be offered again later.
        m_dismissed.clear();
        if (wasDismissed)
            m_dismissed.insert(current->pid);
        // Runs during a recording too, so that supervise() can store a site found late. The answer
        // reaches the call through m_sites on a following tick.
        if (current->isBrowser())
            checkSite(*current);
    } else {
        m_dismissed.clear();
        clearSites();
    }
    if (m_host.isRecording())
        supervise(recorded);
    else
        offerStep(current);
    Q_EMIT changed();
}

// --- the offer ---------------------------------------------------------------------------------

void CallDetector::offerStep(const std::optional<DetectedCall> &current)
{
    // Drops what supervision left behind, so no countdown or problem outlives its recording. The
    // host must therefore report isRecording() by the first tick after recordingStarted(), or the
    // binding made there is lost.
    m_recordingCall.reset();
    m_recordingBundle.reset();
    m_endsAt.reset();
    m_callGoneSince.reset();
    m_goodbyeSince.reset();
    m_problem.reset();
    const bool enabled = m_defaults.boolValue(QString::fromLatin1(offerKey), true);
    // A browser call waits for its site search: it is offered under the site's name.
    const bool siteSearching = current && current->isBrowser() && !m_sitesChecked.contains(current->pid);
    if (!m_host.assetsReady() || m_host.ownsAudio() || m_host.isPreparingAssets() || !enabled || !current || siteSearching
        || m_dismissed.contains(current->pid)) {
        m_offer.reset();
        return;
    }
    if (m_offer != current) {
        m_offer = current;
        // Set only when the offer changes, so an unchanged call keeps its first time: offered at
        // 50 s, it is dismissed on the first tick past 70 s.
        m_offeredAt = now();
        qCInfo(lcCallOffers).noquote() << "Call offer app=" << current->bundle
                                       << "site=" << (current->site ? current->site->host : QStringLiteral("-"))
                                       << "enabled=" << enabled;
    }
    if (m_offeredAt && now() - *m_offeredAt > kOfferLifetime)
        dismissOffer();
}

void CallDetector::dismissOffer()
{
    if (m_offer)
        m_dismissed.insert(m_offer->pid);
    m_offer.reset();
    Q_EMIT changed();
}

void CallDetector::ignoreOffer()
{
    if (!m_offer)
        return;
    // The key identifies what to ignore; the value is only the title that ignoredAppTitles()
    // shows.
    m_ignoredApps.insert(m_offer->ignoreKey(), m_offer->site ? m_offer->site->host : m_offer->name);
    nlohmann::json stored = nlohmann::json::object();
    for (auto it = m_ignoredApps.constBegin(); it != m_ignoredApps.constEnd(); ++it)
        stored[it.key().toStdString()] = it.value().toStdString();
    m_defaults.setJsonValue(QString::fromLatin1(ignoredKey), stored);
    m_offer.reset();
    Q_EMIT changed();
}

QStringList CallDetector::ignoredAppTitles() const
{
    QStringList titles = m_ignoredApps.values();
    // QHash has no fixed order; sorting keeps the list from reshuffling between calls.
    std::sort(titles.begin(), titles.end());
    return titles;
}

void CallDetector::setOffersTurnedOff(bool off)
{
    m_offersTurnedOff = off;
    m_offersTurnedOffAt = off ? std::optional<double>(now()) : std::nullopt;
    Q_EMIT changed();
}

// --- supervision -------------------------------------------------------------------------------

void CallDetector::recordingStarted()
{
    // Lists the calls now, without waiting for a tick, so the source is stored at once. If there
    // is no call, the binding stays empty and supervise() never counts this recording down.
    const std::vector<DetectedCall> calls = activeCalls();
    if (!calls.empty()) {
        m_recordingCall = calls.front().pid;
        m_recordingBundle = calls.front().bundle;
        m_host.updateCallSource(conversationSource(calls.front()));
    } else {
        m_recordingCall.reset();
        m_recordingBundle.reset();
    }
    m_keepRecording = false;
    m_callGoneSince.reset();
    m_endsAt.reset();
    m_goodbyeSince.reset();
    m_problem.reset();
    m_callRestarts = 0;
    m_lastNamesRead = -1e18;
    // Makes name reads still under way for the previous recording stale.
    ++m_recordingNumber;
    m_offer.reset();
    Q_EMIT changed();
}

bool CallDetector::isFarewell(const QString &lastTurn)
{
    static const char *const phrases[] = {"до связи",     "созвонимся",    "всем спасибо",  "спасибо всем",   "до свидания",
                                          "до встречи",   "всего доброго", "хорошего дня",  "хорошего вечера", "спокойной ночи",
                                          "на связи",     "всем пока",     "давай пока",    "ну пока",         "целую"};
    const QStringList words = CallSite::wordsOf(lastTurn.toLower(), [](QChar c) { return c.isLetter(); });
    if (words.isEmpty())
        return false;
    // This word also means "while" or "for now", so alone it counts only at the very end of the
    // turn.
    if (words.last() == QStringLiteral("пока"))
        return true;
    // Only the last five words are searched: "Ну всё, до связи!" matches, while a phrase followed
    // by five more words does not.
    const QString tail = words.mid(std::max<qsizetype>(0, words.size() - 5)).join(QLatin1Char(' '));
    for (const char *phrase : phrases) {
        if (tail.contains(QString::fromUtf8(phrase)))
            return true;
    }
    return false;
}

void CallDetector::checkProblem(bool callPresent)
{
    ConversationCallCapture *capture = m_host.capture();
    if (!m_host.isRecording() || !capture) {
        m_problem.reset();
        return;
    }
    const auto [mic, call] = capture->silence();
    // A silent microphone takes precedence over a silent call track, and is reported whether or
    // not a call is present.
    if (mic > 30.0) {
        m_problem = Problem::noMicSound;
        return;
    }
    if (!callPresent || !m_host.hearsCall()) {
        m_problem.reset();
        return;
    }
    // Recent call sound ends the episode and allows two automatic restarts again. Between 2 and 12
    // seconds of silence a reported call problem stays as it is.
    if (call < 2.0) {
        m_callRestarts = 0;
        m_problem.reset();
        return;
    }
    if (m_problem == Problem::noMicSound)
        m_problem.reset();
    // If the silence keeps growing from 0 s with a tick each second, the restarts come at about 13
    // s and 26 s, and the problem is reported at about 41 s.
    if (call > 12.0 && now() - m_lastCallRestart > 12.0) {
        if (m_callRestarts <= 1) {
            ++m_callRestarts;
            capture->restartCallAudio();
            m_lastCallRestart = now();
        } else if (call > 40.0) {
            m_problem = Problem::noCallSound;
        }
    }
}

bool CallDetector::shouldReplaceSite(const QString &host) const
{
    if (!m_host.hasRunningRecord())
        return true;
    const std::optional<ConversationSource> source = m_host.runningSource();
    if (!source || !source->site)
        return true;
    // Keeps supervise() from storing the same source again on every tick.
    if (*source->site == host)
        return false;
    // Same preference as in siteFound(): a known meeting site stays, and an unknown one gives way
    // only to a known one.
    if (CallSite::name(*source->site))
        return false;
    return CallSite::name(host).has_value();
}

void CallDetector::readCallNames(const std::optional<DetectedCall> &recorded)
{
    if (!recorded || !m_recordingCall || *m_recordingCall != recorded->pid)
        return;
    // An application whose windows answer slowly is read once at a time, not queued up.
    const double t = now();
    if (m_namesReading || t - m_lastNamesRead <= kNamesInterval)
        return;
    m_lastNamesRead = t;
    if (!m_system.callNames)
        return;
    m_namesReading = true;
    const quint64 recording = m_recordingNumber;
    m_system.callNames(applicationProcess(*recorded), recorded->name, this, [this, recording](std::optional<CallSite::Names> names) {
        // Cleared before the answer is judged, so that even a stale or empty answer lets the next
        // read start.
        m_namesReading = false;
        if (names && recording == m_recordingNumber && m_host.isRecording())
            m_host.addCallNames(names->titles, names->texts);
    });
}

void CallDetector::supervise(const std::optional<DetectedCall> &recorded)
{
    m_offer.reset();
    if (recorded && recorded->site && shouldReplaceSite(recorded->site->host))
        m_host.updateCallSource(conversationSource(*recorded));
    checkProblem(recorded.has_value());
    readCallNames(recorded);
    // Without a bound call, or once the user chose to continue, nothing stops the recording from
    // here. That choice holds until recordingStarted(); source, problem and names are still kept
    // up above.
    if (!m_recordingCall || m_keepRecording) {
        m_endsAt.reset();
        return;
    }
    const double t = now();
    if (recorded) {
        m_callGoneSince.reset();
        ConversationCallCapture *capture = m_host.capture();
        bool farewell = false;
        if (capture) {
            const auto [mic, call] = capture->silence();
            const auto last = m_host.lastTurnText();
            // Words alone are not enough: both tracks must also have been silent for more than 8
            // seconds, and without a capture there is no farewell.
            farewell = mic > 8.0 && call > 8.0 && last && isFarewell(*last);
        }
        if (farewell) {
            if (!m_goodbyeSince)
                m_goodbyeSince = t;
            m_endReason = QStringLiteral("Похоже, разговор закончился");
            // With the last sound at 100 s, the farewell is noticed at about 109 s and the
            // recording stops at about 119 s. New sound on either track before then cancels the
            // countdown.
            if (t >= *m_goodbyeSince + kCountdown) {
                stop();
                m_goodbyeSince.reset();
            } else {
                m_endsAt = *m_goodbyeSince + kCountdown;
            }
        } else {
            m_goodbyeSince.reset();
            m_endsAt.reset();
        }
        return;
    }
    m_endReason = QStringLiteral("Звонок закончился");
    // A vanished call starts its own ten seconds, whatever was left of a farewell countdown. If
    // the call returns in time, the branch above clears both times.
    m_goodbyeSince.reset();
    if (!m_callGoneSince)
        m_callGoneSince = t;
    if (t >= *m_callGoneSince + kCountdown)
        stop();
    else
        m_endsAt = *m_callGoneSince + kCountdown;
}

void CallDetector::stop()
{
    m_endsAt.reset();
    // Unbinding before the host is told means that further ticks, should it still be recording, do
    // not ask it to stop again.
    m_recordingCall.reset();
    m_recordingBundle.reset();
    m_host.stopRecording(QString());
}

void CallDetector::continueRecording()
{
    m_keepRecording = true;
    m_endsAt.reset();
    m_callGoneSince.reset();
    m_goodbyeSince.reset();
    Q_EMIT changed();
}

void CallDetector::restartCallAudio()
{
    if (ConversationCallCapture *capture = m_host.capture())
        capture->restartCallAudio();
    // Holds checkProblem() back from another restart for 12 seconds. The restart count is kept, so
    // once both automatic tries are used up, lasting silence brings the problem back.
    m_lastCallRestart = now();
    m_problem.reset();
    Q_EMIT changed();
}

void CallDetector::willSleep()
{
    // Only the host is told here; the binding is cleared by offerStep() on the first tick that
    // finds the recording ended.
    if (m_host.isRecording())
        m_host.stopRecording(sleepNotice());
}

} // namespace vesko

#include "moc_calldetector.cpp"
