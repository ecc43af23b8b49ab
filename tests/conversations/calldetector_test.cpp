// The call detector on the virtual clock with scripted recording processes and a scripted
// conversations model: offers, their dismissal and the ignored list, following a recorded call
// to its end, the farewell countdown, sound problems with call-audio restarts, and sleep.
#include "calldetector.h"
#include "calldetectorservice.h"
#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <support/typedsettings.h>

#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace vesko;

namespace {

// Stands in for the audio capture of a recording. Tests set the two silence lengths by hand, and
// they do not grow as the clock advances, so a lasting silence has to be stepped up by the test
// itself.
class ScriptedCapture final : public ConversationCallCapture {
public:
    double micSilence = 0;
    double callSilence = 0;
    int restarts = 0;
    void start() override {}
    void stop() override {}
    ConversationCaptureState state() const override { return {}; }
    // The completion runs inside the call, so no event loop is needed before its effect can be
    // checked.
    void schedule(std::function<void()> completion) override { completion(); }
    // The order is microphone first, call second; swapping them would exchange the two sound
    // problems.
    std::pair<double, double> silence() const override { return {micSilence, callSilence}; }
    void restartCallAudio() override { ++restarts; }
};

// Answers the detector's questions from plain fields. The defaults describe an idle host that can
// take an offer, so a test changes only the one condition it is about.
class ScriptedHost final : public CallDetectorHost {
public:
    bool recording = false;
    bool hears = true;
    bool ready = true;
    bool owns = false;
    bool preparing = false;
    std::optional<QString> lastTurn;
    ScriptedCapture captureObject;
    QStringList stops;
    bool isRecording() const override { return recording; }
    bool hearsCall() const override { return hears; }
    bool assetsReady() const override { return ready; }
    bool ownsAudio() const override { return owns; }
    bool isPreparingAssets() const override { return preparing; }
    std::optional<QString> lastTurnText() const override { return lastTurn; }
    // There is a capture only while recording. The cast is needed because this method is const but
    // hands out a changeable object; the host keeps ownership.
    ConversationCallCapture *capture() const override { return recording ? const_cast<ScriptedCapture *>(&captureObject) : nullptr; }
    void stopRecording(const QString &notice) override
    {
        // Stopping also clears the recording flag, so from here on the host reports no running
        // record, no source and no capture.
        stops.append(notice);
        recording = false;
    }
    // The running record's source and the names it was given.
    std::optional<ConversationSource> source;
    // Holds accepted changes, not calls: updateCallSource drops a source equal to the current one
    // and any that arrives without a recording.
    QList<ConversationSource> sourceWrites;
    QList<std::pair<QStringList, QStringList>> names;
    bool hasRunningRecord() const override { return recording; }
    std::optional<ConversationSource> runningSource() const override { return recording ? source : std::nullopt; }
    void updateCallSource(const ConversationSource &given) override
    {
        if (!recording || source == given)
            return;
        source = given;
        sourceWrites.append(given);
    }
    void addCallNames(const QStringList &titles, const QStringList &texts) override
    {
        // Names that arrive without a recording are lost, so a test that expects them must have
        // the flag set at that moment.
        if (recording)
            names.append({titles, texts});
    }
};

/// The windows of applications as scripted answers: a site or none per pid, given back when
/// the test lets them go, and the names of their windows.
struct ScriptedWindows {
    // A pid without an entry is answered with std::nullopt, which means that the search found no
    // site.
    QHash<qint32, std::optional<CallSite::Site>> sites;
    struct Pending {
        qint32 pid;
        // The QPointer becomes null when the object that asked is destroyed, and answer() then
        // skips the completion instead of calling into a dead object.
        QPointer<QObject> context;
        std::function<void(std::optional<CallSite::Site>)> completion;
    };
    std::vector<Pending> pending;
    // Logs of pids in the order of the requests; tests use their sizes to count searches and
    // reads.
    QList<qint32> asked, restored, namesAsked;
    QStringList excluded;
    QStringList titles, texts;
    /// Name reads wait in `names` until answerNames() (an application whose windows answer
    /// slowly); otherwise they answer at once.
    bool holdNames = false;
    // Held completions have no context stored with them, so answerNames() calls every one it
    // holds.
    std::vector<std::function<void(std::optional<CallSite::Names>)>> names;

    /// Answers every search asked so far.
    void answer()
    {
        // The list is emptied before any completion runs, so a search asked from inside a
        // completion waits for the next answer() and does not disturb this loop.
        auto now = std::exchange(pending, {});
        for (auto &p : now) {
            // The site is looked up when the answer is given and not when it was asked for, so a
            // test may still change `sites` in between.
            if (p.context)
                p.completion(sites.value(p.pid));
        }
    }
    void answerNames()
    {
        for (auto &done : std::exchange(names, {}))
            done(CallSite::Names{titles, texts});
    }
    // Fills in only the hooks about windows. The hooks for processes and desktop entries, the
    // process table and the own pid are set in Detector::make().
    void install(CallDetectorSystem &system)
    {
        system.resolveCall = [this](qint32 pid, QObject *context, std::function<void(std::optional<CallSite::Site>)> done) {
            asked.append(pid);
            pending.push_back({pid, context, std::move(done)});
        };
        system.restoreAccessibility = [this](qint32 pid) { restored.append(pid); };
        system.callNames = [this](qint32 pid, const QString &excluding, QObject *, std::function<void(std::optional<CallSite::Names>)> done) {
            namesAsked.append(pid);
            excluded.append(excluding);
            // Without holdNames the completion is called before callNames returns, so the detector
            // must cope with an answer that arrives inside its own request.
            if (holdNames)
                names.push_back(std::move(done));
            else
                done(CallSite::Names{titles, texts});
        };
    }
};

// Runs a real detector against scripted surroundings. A test changes `processes`, `host` or
// `windows` and then calls wait(), because most changes are noticed only when a tick passes.
class Detector : public vesko::test::IsolatedTest {
protected:
    VirtualClock clock;
    TypedSettings defaults;
    ScriptedHost host;
    // An empty list means that nobody records, while std::nullopt means that the query failed.
    // Tests use processes.reset() for the second.
    std::optional<std::vector<MicrophoneProcess>> processes = std::vector<MicrophoneProcess>{};
    std::unique_ptr<CallDetector> detector;
    ScriptedWindows windows;
    int entryReads = 0; // how often the detector asked for the desktop entries

    void SetUp() override { make(); }
    // Called again in a test, this acts like a restart: the new detector shares settings, clock
    // and host with the old one but none of its memory, so what survives must have come from the
    // settings.
    void make()
    {
        CallDetectorSystem system;
        windows.install(system);
        // The hook returns the member's current value at every call, so assigning to `processes`
        // takes effect at the next read.
        system.processes = [this] { return processes; };
        system.entries = [this] {
            ++entryReads;
            return QList<x11::DesktopEntryIdentity>{{QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram Desktop"), {}, {}},
                                            {QStringLiteral("us.zoom.Zoom"), QStringLiteral("Zoom"), {}, {}}};
        };
        // The folder does not exist, so no pid can be resolved through /proc and each process is
        // known only by the identity the test gives it.
        system.table = ProcessTable{env.root() + QStringLiteral("/no-proc")};
        system.ownPid = 42;
        detector = std::make_unique<CallDetector>(host, std::move(system), defaults, clock);
        detector->start();
    }
    // A different pid with the same identity plays an application that has restarted its audio
    // process or begun another call.
    void telegramCall(qint32 pid = 100) { processes = std::vector<MicrophoneProcess>{{pid, QStringLiteral("org.telegram.desktop")}}; }
    void browserCall(qint32 pid = 200) { processes = std::vector<MicrophoneProcess>{{pid, QStringLiteral("org.mozilla.firefox")}}; }
    /// Lets `s` seconds of ticks pass.
    void wait(double s) { clock.advance(seconds(s)); }
};

} // namespace

TEST_F(Detector, OffersACallUntilTwentySecondsPassThenNotAgainWhileItStays)
{
    wait(1);
    EXPECT_FALSE(detector->offer());
    telegramCall();
    wait(1);
    ASSERT_TRUE(detector->offer());
    EXPECT_EQ(detector->offer()->name, QStringLiteral("Telegram"));
    EXPECT_TRUE(detector->offer()->known);
    EXPECT_EQ(detector->offer()->app, QStringLiteral("Telegram Desktop"));
    // The offer was up after the previous step. It is still there 20 s later and gone one second
    // after that, so the limit itself still counts as inside.
    wait(20);
    EXPECT_TRUE(detector->offer());
    wait(1);
    EXPECT_FALSE(detector->offer()) << "an offer lasts 20 s";
    wait(30);
    EXPECT_FALSE(detector->offer());
    // When the call has gone, its dismissal is forgotten.
    processes = std::vector<MicrophoneProcess>{};
    wait(1);
    telegramCall();
    wait(1);
    EXPECT_TRUE(detector->offer());
    // Dismissing by hand has the same effect as running out of time: the same call is not offered
    // again while it lasts.
    detector->dismissOffer();
    wait(3);
    EXPECT_FALSE(detector->offer());
    // A failed query of the server is no call at all.
    processes.reset();
    wait(1);
    EXPECT_FALSE(detector->offer());
}

TEST_F(Detector, NoOfferWhileOffersCannotBeTaken)
{
    telegramCall();
    // Each row breaks one condition for an offer, and the loop restores all of them before the
    // next row.
    struct Case {
        const char *name;
        std::function<void()> set;
    } cases[] = {
        {"assets missing", [&] { host.ready = false; }},
        {"audio owned", [&] { host.owns = true; }},
        {"preparing", [&] { host.preparing = true; }},
        {"offers turned off", [&] { defaults.setValue(QString::fromLatin1(CallDetector::offerKey), false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The assignment resets the fields in place, so the detector goes on using the same host
        // object. The setting is kept outside the host and has to be removed separately.
        host = ScriptedHost{};
        defaults.remove(QString::fromLatin1(CallDetector::offerKey));
        wait(1);
        // From the second row on, this also shows that a withdrawn offer is not a dismissed one:
        // the same call, still pid 100, is offered again once the obstacle has gone.
        ASSERT_TRUE(detector->offer());
        c.set();
        wait(1);
        EXPECT_FALSE(detector->offer()) << "a published offer is withdrawn";
    }
}

TEST_F(Detector, AnIgnoredApplicationIsStoredAndNeverOffered)
{
    telegramCall();
    wait(1);
    ASSERT_TRUE(detector->offer());
    // Unlike a dismissal, this is kept in the settings as a map from the ignore key to the title
    // shown to the user.
    detector->ignoreOffer();
    EXPECT_FALSE(detector->offer());
    EXPECT_EQ(detector->ignoredApps(), (QHash<QString, QString>{{QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram")}}));
    EXPECT_EQ(defaults.jsonValue(QString::fromLatin1(CallDetector::ignoredKey)), (nlohmann::json{{"org.telegram.desktop", "Telegram"}}));
    wait(5);
    EXPECT_FALSE(detector->offer());
    // The new detector has never seen the call, so only the stored list can keep it from offering.
    make();
    EXPECT_EQ(detector->ignoredAppTitles(), QStringList{QStringLiteral("Telegram")});
    wait(5);
    EXPECT_FALSE(detector->offer());
    // A list that is not all texts counts as empty.
    defaults.setJsonValue(QString::fromLatin1(CallDetector::ignoredKey), nlohmann::json{{"org.telegram.desktop", 3}});
    make();
    EXPECT_TRUE(detector->ignoredApps().isEmpty());
    wait(1);
    EXPECT_TRUE(detector->offer());
}

TEST_F(Detector, TheSettingsForgettingTheIgnoredListReachTheRunningDetector)
{
    telegramCall();
    wait(1);
    ASSERT_TRUE(detector->offer());
    detector->ignoreOffer();
    ASSERT_EQ(detector->ignoredAppTitles(), QStringList{QStringLiteral("Telegram")});
    int changes = 0;
    QObject::connect(detector.get(), &CallDetector::changed, [&] { ++changes; });
    // "Сбросить" removes the key.
    defaults.remove(QString::fromLatin1(CallDetector::ignoredKey));
    // No tick passes between the removal and this check, so the detector has to hear of it from
    // the settings at once.
    EXPECT_TRUE(detector->ignoredApps().isEmpty());
    EXPECT_EQ(changes, 1);
    // There is no offer at this point. The call must then leave the settings untouched, or the
    // list the user has just cleared would come back.
    detector->ignoreOffer();
    EXPECT_FALSE(defaults.jsonValue(QString::fromLatin1(CallDetector::ignoredKey)).has_value())
        << "nothing to ignore: the forgotten list is not written back";
}

// The first tick without the call starts the countdown at its full 10 s; each later second takes
// one off, so the stop comes 11 s after the call disappears.
TEST_F(Detector, ARecordedCallThatEndsStopsTheRecordingTenSecondsLater)
{
    telegramCall();
    wait(1);
    host.recording = true;
    detector->recordingStarted();
    // The recording is tied to the call that was there when it started, here pid 100.
    EXPECT_EQ(detector->recordingCall(), 100);
    EXPECT_FALSE(detector->offer());
    wait(5);
    EXPECT_FALSE(detector->endsIn());
    // The application restarts its audio process: followed by its identity, no countdown.
    telegramCall(101);
    wait(1);
    EXPECT_EQ(detector->recordingCall(), 101);
    EXPECT_FALSE(detector->endsIn());
    // Killed: a countdown of 10 s, cancelled when it comes back.
    processes = std::vector<MicrophoneProcess>{};
    wait(1);
    ASSERT_TRUE(detector->endsIn());
    EXPECT_DOUBLE_EQ(*detector->endsIn(), 10.0);
    EXPECT_EQ(detector->endReason(), QStringLiteral("Звонок закончился"));
    // Four seconds on, 10 - 4 = 6 are left. The virtual clock advances by exact amounts, so the
    // value can be compared precisely.
    wait(4);
    EXPECT_DOUBLE_EQ(*detector->endsIn(), 6.0);
    telegramCall(101);
    wait(1);
    EXPECT_FALSE(detector->endsIn());
    processes = std::vector<MicrophoneProcess>{};
    // The countdown begins anew and does not resume at 6: the first of these ten seconds sets it
    // to 10 and the other nine bring it down to 1.
    wait(10);
    EXPECT_TRUE(host.stops.isEmpty());
    wait(1);
    // One entry in the list means that the recording was stopped exactly once.
    EXPECT_EQ(host.stops, QStringList{QString()});
    EXPECT_FALSE(detector->endsIn());
}

// Declining the countdown holds for the rest of this recording: the call is still gone during the
// next 60 s, yet no new countdown starts.
TEST_F(Detector, KeepingTheRecordingStopsEveryAutomaticEnd)
{
    telegramCall();
    wait(1);
    host.recording = true;
    detector->recordingStarted();
    processes = std::vector<MicrophoneProcess>{};
    wait(3);
    ASSERT_TRUE(detector->endsIn());
    detector->continueRecording();
    EXPECT_FALSE(detector->endsIn());
    wait(60);
    EXPECT_TRUE(host.stops.isEmpty());
    EXPECT_FALSE(detector->endsIn());
    // A recording started without a call is never ended by it, but sleep ends any.
    detector->willSleep();
    // Sleep goes past the user's choice to keep recording and passes its own notice, so the user
    // can see why the recording ended.
    EXPECT_EQ(host.stops, QStringList{CallDetector::sleepNotice()});
    EXPECT_EQ(CallDetector::sleepNotice(), QStringLiteral("Запись остановлена: компьютер ушёл в сон. Сохранено всё, что успели записать"));
}

// The call is still running throughout, so the countdown comes from the last turn together with
// the silence of both tracks, and its reason differs from that of a call that has ended.
TEST_F(Detector, AFarewellAndSilenceEndTheConversation)
{
    telegramCall();
    wait(1);
    host.recording = true;
    detector->recordingStarted();
    host.lastTurn = QStringLiteral("Ну всё, всем спасибо, пока!");
    host.captureObject.micSilence = 9;
    host.captureObject.callSilence = 9;
    wait(1);
    ASSERT_TRUE(detector->endsIn());
    EXPECT_EQ(detector->endReason(), QStringLiteral("Похоже, разговор закончился"));
    // Speech resumes: the countdown goes.
    host.captureObject.micSilence = 0;
    wait(1);
    EXPECT_FALSE(detector->endsIn());
    host.captureObject.micSilence = 9;
    // As with an ended call, the first tick sets 10 s and nine more leave 1, so nothing has
    // stopped yet.
    wait(10);
    EXPECT_TRUE(host.stops.isEmpty());
    wait(1);
    EXPECT_EQ(host.stops, QStringList{QString()});
}

// Only the end of the turn counts: "До свидания" followed by a long sentence is no farewell, while
// a few words may still follow one, as in "до встречи в четверг". "пока что рано" shows that the
// word "пока" does not decide by itself.
TEST(CallFarewells, TheLastWordsDecide)
{
    struct Case {
        const char *turn;
        bool farewell;
    } cases[] = {
        {"Ну всё, пока", true},
        {"Всем спасибо", true},
        {"Хорошо, тогда до встречи в четверг", true},
        {"Созвонимся завтра утром, ладно?", true},
        {"До свидания, а потом мы обсудили ещё бюджет на следующий квартал", false},
        {"пока что рано", false},
        {"Ну, расцелую вас всех", true}, // a plain substring of the last words
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CallDetector::isFarewell(QString::fromUtf8(c.turn)), c.farewell) << c.turn;
}

TEST_F(Detector, SilentTracksGiveRestartsAndProblems)
{
    telegramCall();
    wait(1);
    host.recording = true;
    detector->recordingStarted();
    auto &capture = host.captureObject;
    // The microphone silent for more than 30 s.
    capture.micSilence = 31;
    wait(1);
    EXPECT_EQ(detector->problem(), CallDetector::Problem::noMicSound);
    capture.micSilence = 0;
    wait(1);
    EXPECT_FALSE(detector->problem());
    // The call silent: two restarts at least 12 s apart, then the problem past 40 s.
    for (int s = 1; s <= 45; ++s) {
        capture.callSilence = s;
        wait(1);
    }
    EXPECT_EQ(capture.restarts, 2);
    EXPECT_EQ(detector->problem(), CallDetector::Problem::noCallSound);
    // Sound again clears the problem and the count.
    capture.callSilence = 0;
    wait(1);
    EXPECT_FALSE(detector->problem());
    // Fourteen seconds of silence bring the total to three restarts. Had the count not been
    // cleared by the sound before, the limit of two would have prevented this one.
    for (int s = 1; s <= 14; ++s) {
        capture.callSilence = s;
        wait(1);
    }
    EXPECT_EQ(capture.restarts, 3);
    // A restart asked for directly is carried out at once and without regard to the automatic
    // limit.
    detector->restartCallAudio();
    EXPECT_EQ(capture.restarts, 4);
    // Without call sound expected nothing is wrong with a silent call track.
    host.hears = false;
    // 100 s is far beyond the 40 s that raised the problem before, so only hearsCall() being false
    // explains its absence.
    capture.callSilence = 100;
    wait(1);
    EXPECT_FALSE(detector->problem());
}

// --- meeting sites ---------------------------------------------------------------------------

const CallSite::Site kZoom{QStringLiteral("zoom.us"), QStringLiteral("Zoom")};
// Both hosts are rows of the site table. Tests that need a site outside it use "example.org",
// whose name is just its host.
const CallSite::Site kMeet{QStringLiteral("meet.google.com"), QStringLiteral("Google Meet")};

// Holding the offer back until the search is answered spares the user an offer that first says
// "браузере" and then changes its name.
TEST_F(Detector, ABrowserCallIsOfferedUnderItsSiteOnceTheSearchFoundIt)
{
    browserCall();
    windows.sites.insert(200, kZoom);
    wait(1);
    EXPECT_EQ(windows.asked, QList<qint32>{200});
    EXPECT_FALSE(detector->offer()) << "not offered while its site is searched";
    wait(2);
    EXPECT_EQ(windows.asked.size(), 1) << "one search at a time per call, at most every 3 s";
    // The answer is only stored here; the offer is checked after the next tick has built the call
    // again with its site.
    windows.answer();
    wait(1);
    ASSERT_TRUE(detector->offer());
    EXPECT_EQ(detector->offer()->site, kZoom);
    EXPECT_EQ(detector->offer()->name, QStringLiteral("Zoom"));
    EXPECT_TRUE(detector->offer()->known);
    EXPECT_EQ(conversationOfferDescription(*detector->offer()), QStringLiteral("Идёт звонок в Zoom"));
    wait(10);
    EXPECT_EQ(windows.asked.size(), 1) << "a found site ends the search";
    // The call ends: the site is forgotten and the browser's switch restored.
    processes = std::vector<MicrophoneProcess>{};
    wait(1);
    // One entry shows that accessibility was restored once, for the process that had been
    // searched.
    EXPECT_EQ(windows.restored, QList<qint32>{200});
    EXPECT_TRUE(detector->sites().isEmpty());
    EXPECT_TRUE(detector->sitesChecked().isEmpty());
}

TEST_F(Detector, ABrowserCallWithoutASiteIsOfferedAfterThreeSearches)
{
    browserCall();
    int tick = 0;
    // `sites` is empty, so every answer is a miss. The steps of 0.2 s let the short retry delay
    // show, and the cap of 30 steps, or 6 s, ends the loop if an offer never comes.
    while (!detector->offer() && tick < 30) {
        wait(0.2);
        windows.answer();
        ++tick;
    }
    ASSERT_TRUE(detector->offer());
    EXPECT_EQ(windows.asked.size(), 3);
    EXPECT_EQ(detector->offer()->name, QStringLiteral("браузере"));
    EXPECT_FALSE(detector->offer()->site);
    // A miss is retried 0.6 s later, not 3 s later (that would take more than 7 s).
    EXPECT_LE(tick * 0.2, 5.0);
    // Twenty seconds would be enough for several more searches if the detector were still looking.
    wait(20);
    windows.answer();
    EXPECT_EQ(windows.asked.size(), 3) << "given up";
}

TEST_F(Detector, IgnoringASiteKeepsOffersOfOtherSitesInTheSameBrowser)
{
    browserCall();
    windows.sites.insert(200, kZoom);
    wait(1);
    windows.answer();
    wait(1);
    ASSERT_TRUE(detector->offer());
    detector->ignoreOffer();
    // A site is stored under "site:" plus its host, with the host as its title, while an
    // application is stored under its bundle with its name.
    EXPECT_EQ(detector->ignoredApps(), (QHash<QString, QString>{{QStringLiteral("site:zoom.us"), QStringLiteral("zoom.us")}}));
    wait(5);
    EXPECT_FALSE(detector->offer());
    // The same browser in another meeting.
    processes = std::vector<MicrophoneProcess>{};
    // The tick between the two calls lets the detector see the first one end before pid 201
    // appears.
    wait(1);
    browserCall(201);
    windows.sites.insert(201, kMeet);
    wait(1);
    windows.answer();
    wait(1);
    ASSERT_TRUE(detector->offer()) << "only the site was silenced, not the browser";
    EXPECT_EQ(detector->offer()->name, QStringLiteral("Google Meet"));
}

TEST_F(Detector, ARecordingKeepsItsCallSourceAndTheNamesOfItsWindows)
{
    browserCall();
    // The host is outside the table, so the call is still named "браузере" while the stored source
    // takes the host as its name.
    windows.sites.insert(200, CallSite::Site{QStringLiteral("example.org"), QStringLiteral("example.org")});
    windows.titles = {QStringLiteral("Борис Смирнов")};
    windows.texts = {QStringLiteral("Анна")};
    wait(1);
    windows.answer();
    wait(1);
    // The flag has to be set before recordingStarted(): the source is written inside that call,
    // and the host ignores a source while it is not recording.
    host.recording = true;
    detector->recordingStarted();
    ASSERT_EQ(host.sourceWrites.size(), 1);
    EXPECT_EQ(host.source, (ConversationSource{QStringLiteral("example.org"), QStringLiteral("org.mozilla.firefox"), QStringLiteral("example.org")}));
    wait(1);
    EXPECT_EQ(windows.namesAsked, QList<qint32>{200});
    // The call's own name is passed as the text to leave out, so that it is not taken for a
    // participant's.
    EXPECT_EQ(windows.excluded, QStringList{QStringLiteral("браузере")});
    ASSERT_EQ(host.names.size(), 1);
    EXPECT_EQ(host.names.first().first, windows.titles);
    wait(4);
    EXPECT_EQ(windows.namesAsked.size(), 1) << "names are read at most every 5 s";
    // The first read came one second into the recording. Four seconds later is too soon for
    // another, and six seconds later is past the limit of 5 s.
    wait(2);
    EXPECT_EQ(windows.namesAsked.size(), 2);
    EXPECT_EQ(host.sourceWrites.size(), 1) << "the same site is not written again";
}

// The rule ranks sites: none is the weakest, then one outside the table, then one in it. Only a
// higher rank replaces, so "meet.google.com" takes the place of "example.org" but "example.com"
// does not, and neither does another known site.
TEST_F(Detector, ASiteFoundLaterReplacesOnlyAnUnknownOne)
{
    host.recording = true;
    struct Case {
        const char *name;
        std::optional<ConversationSource> stored;
        // The site just found. In the loop below, plain `host` is the fixture's scripted host and
        // c.host is this field.
        QString host;
        bool replaces;
    } cases[] = {
        {"no source", std::nullopt, QStringLiteral("zoom.us"), true},
        {"a source without a site", ConversationSource{QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), std::nullopt},
         QStringLiteral("example.org"), true},
        {"the same site", ConversationSource{QStringLiteral("Zoom"), std::nullopt, QStringLiteral("zoom.us")}, QStringLiteral("zoom.us"), false},
        {"a known site stays", ConversationSource{QStringLiteral("Zoom"), std::nullopt, QStringLiteral("zoom.us")},
         QStringLiteral("meet.google.com"), false},
        {"an unknown site gives way to a known one", ConversationSource{QStringLiteral("x"), std::nullopt, QStringLiteral("example.org")},
         QStringLiteral("meet.google.com"), true},
        {"two unknown sites", ConversationSource{QStringLiteral("x"), std::nullopt, QStringLiteral("example.org")},
         QStringLiteral("example.com"), false},
    };
    for (const auto &c : cases) {
        host.source = c.stored;
        EXPECT_EQ(detector->shouldReplaceSite(c.host), c.replaces) << c.name;
    }
    host.recording = false;
    // The source of the last row is still stored in the host, but runningSource() hides it while
    // nothing is recorded, so there is nothing to protect.
    EXPECT_TRUE(detector->shouldReplaceSite(QStringLiteral("example.com"))) << "no running record";
}

TEST(CallSources, ARecordedCallKeepsItsSiteOrApplication)
{
    const DetectedCall facetime{1, QStringLiteral("com.apple.avconferenced"), QStringLiteral("FaceTime"), true, QStringLiteral("FaceTime"), std::nullopt};
    // The process that records belongs to a system service, so its bundle is exchanged for that of
    // the application the user knows.
    EXPECT_EQ(conversationSource(facetime), (ConversationSource{QStringLiteral("FaceTime"), QStringLiteral("com.apple.FaceTime"), std::nullopt}));
    const DetectedCall unknown{2, QString(), QStringLiteral("rec"), false, QStringLiteral("rec"), std::nullopt};
    // The empty bundle of an unknown application becomes std::nullopt, so a stored source never
    // carries an empty identity.
    EXPECT_EQ(conversationSource(unknown), (ConversationSource{QStringLiteral("rec"), std::nullopt, std::nullopt}));
    const DetectedCall browser{3, QStringLiteral("firefox-esr"), QStringLiteral("Google Meet"), true, QStringLiteral("Firefox ESR"), kMeet};
    // For a browser all three parts are kept: the site's name, the browser's bundle and the site's
    // host.
    EXPECT_EQ(conversationSource(browser), (ConversationSource{QStringLiteral("Google Meet"), QStringLiteral("firefox-esr"), QStringLiteral("meet.google.com")}));
}

TEST_F(Detector, AKnownMeetingSiteOpenedLaterReplacesTheUnknownHostTheBrowserShowedFirst)
{
    const CallSite::Site elsewhere{QStringLiteral("example.org"), QStringLiteral("example.org")};
    browserCall();
    windows.sites.insert(200, elsewhere);
    wait(1);
    windows.answer();
    wait(1);
    ASSERT_TRUE(detector->offer());
    EXPECT_EQ(detector->offer()->site, elsewhere);
    EXPECT_EQ(detector->offer()->name, QStringLiteral("браузере"));
    // The user goes on to the meeting in the same browser: the next search finds it.
    windows.sites.insert(200, kMeet);
    // Waits tick by tick until the next search has been asked, for four seconds at most. Searches
    // are at least 3 s apart, so that is enough, and the bound keeps the test from hanging.
    for (int i = 0; i < 4 && windows.pending.empty(); ++i)
        wait(1);
    ASSERT_EQ(windows.asked.size(), 2) << "a site outside the table does not end the search";
    windows.answer();
    wait(1);
    ASSERT_TRUE(detector->offer());
    EXPECT_EQ(detector->offer()->site, kMeet);
    EXPECT_EQ(detector->offer()->name, QStringLiteral("Google Meet"));
    EXPECT_TRUE(detector->offer()->known);

    // Found while recording: the running record's source takes the meeting.
    processes = std::vector<MicrophoneProcess>{};
    wait(1);
    // A new pid starts over with no site and no finished search, since what was known about 200
    // was forgotten when its call ended.
    windows.sites.insert(201, elsewhere);
    browserCall(201);
    wait(1);
    windows.answer();
    wait(1);
    host.recording = true;
    detector->recordingStarted();
    ASSERT_TRUE(host.source);
    EXPECT_EQ(host.source->site, elsewhere.host);
    windows.sites.insert(201, kMeet);
    for (int i = 0; i < 4 && windows.pending.empty(); ++i)
        wait(1);
    windows.answer();
    // The recording has started already, so the new site must reach the running record through
    // updateCallSource and not only the detector's list.
    wait(1);
    ASSERT_TRUE(host.source);
    EXPECT_EQ(host.source->site, kMeet.host);
    EXPECT_EQ(host.source->name, QStringLiteral("Google Meet"));
    // A known site is kept: the search ends.
    const auto asked = windows.asked.size();
    wait(10);
    EXPECT_EQ(windows.asked.size(), asked);
}

TEST_F(Detector, ASiteSearchIsNotAskedAgainWhileTheLastOneIsUnanswered)
{
    browserCall();
    windows.sites.insert(200, CallSite::Site{QStringLiteral("example.org"), QStringLiteral("example.org")});
    // Thirty seconds would have room for ten searches at 3 s each, so it is the open request that
    // holds the others back.
    wait(30);
    EXPECT_EQ(windows.asked.size(), 1) << "an application that answers slowly gets no queue of searches";
    windows.answer();
    wait(4);
    EXPECT_EQ(windows.asked.size(), 2);
    // An answer that comes after its call ended changes nothing.
    processes = std::vector<MicrophoneProcess>{};
    wait(1);
    // The second search is still open here although its call has gone. Its answer must be dropped,
    // or an entry for pid 200 would stay behind and be applied to a later process with that pid.
    windows.answer();
    EXPECT_TRUE(detector->sites().isEmpty());
    EXPECT_TRUE(detector->sitesChecked().isEmpty());
}

TEST_F(Detector, NamesAreReadOnceAtATimeAndGoOnlyToTheRecordingThatAskedForThem)
{
    windows.holdNames = true;
    windows.titles = {QStringLiteral("Борис Смирнов")};
    telegramCall();
    wait(1);
    host.recording = true;
    detector->recordingStarted();
    wait(1);
    ASSERT_EQ(windows.namesAsked.size(), 1);
    // Reads are due every 5 s, so a minute without a second one shows that the open request blocks
    // them.
    wait(60);
    EXPECT_EQ(windows.namesAsked.size(), 1) << "the worker still reads the last request";
    windows.answerNames();
    EXPECT_EQ(host.names.size(), 1);
    wait(6);
    EXPECT_EQ(windows.namesAsked.size(), 2) << "the next read follows the answer";

    // The recording that asked ends before the answer; the next one must not get it.
    detector->willSleep();
    ASSERT_FALSE(host.recording);
    wait(1);
    host.recording = true;
    detector->recordingStarted();
    // The host is recording again and would accept the names, so it is the detector that must tell
    // which recording asked.
    windows.answerNames();
    EXPECT_EQ(host.names.size(), 1) << "a late answer went to another recording";
    // The new recording asks for its own names within a second and does not wait for the interval
    // of the one before.
    wait(1);
    ASSERT_EQ(windows.namesAsked.size(), 3);
    windows.answerNames();
    EXPECT_EQ(host.names.size(), 2);
    // Nothing read (no accessibility): nothing handed over, and the next read still comes.
    wait(6);
    ASSERT_EQ(windows.names.size(), 1u);
    // The fourth read fails. Taking the list out first leaves it empty, so the fifth request can
    // be told from this one.
    std::exchange(windows.names, {}).front()(std::nullopt);
    EXPECT_EQ(host.names.size(), 2);
    wait(6);
    EXPECT_EQ(windows.namesAsked.size(), 5);
}

TEST_F(Detector, TheDesktopEntriesAreNotReadWhileNoMicrophoneIsInUse)
{
    // With an empty process list there is nothing to name, so thirty seconds of ticks must not
    // touch the entries at all.
    wait(30);
    EXPECT_EQ(entryReads, 0);
    telegramCall();
    wait(1);
    ASSERT_TRUE(detector->offer());
    EXPECT_EQ(detector->offer()->app, QStringLiteral("Telegram Desktop")) << "named from the entries";
    EXPECT_GE(entryReads, 1);
}

// The detector's ticks run on the main thread: a read of the sound server that stalls there
// froze the whole window. The reads run on a thread of their own and a tick takes the last.
TEST(MicrophoneReads, ATakeNeverWaitsOnAReadThatStalls)
{
    std::mutex gate;
    // The gate is locked before the reader exists, so its very first read is certain to be
    // blocked.
    std::unique_lock held(gate);
    // Counted on the reading thread and checked on the test's thread, hence atomic.
    std::atomic<int> reads{0};
    MicrophoneReads microphone([&]() -> std::optional<std::vector<MicrophoneProcess>> {
        const std::lock_guard passing(gate);
        ++reads;
        return std::vector<MicrophoneProcess>{{4242, QStringLiteral("org.example.Call")}};
    });
    // The first read is held (a stalled server): takes answer at once, with nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(microphone.take());
    // The lock must be released here and not left to the end of the scope: `held` was declared
    // before `microphone`, so it would be destroyed after it, and a blocked read could not finish
    // until then.
    held.unlock();
    std::optional<std::vector<MicrophoneProcess>> seen;
    // The result is kept in `seen` within the condition, so the checks below look at the same read
    // that ended the wait.
    ASSERT_TRUE(test::spinUntil([&] { return (seen = microphone.take()).has_value(); }));
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front().pid, 4242);
    EXPECT_GE(reads.load(), 1);
}

TEST(MicrophoneReads, AReadGoneStaleIsNone)
{
    // The reading thread looks at this flag on every read and touches the gate only when it is
    // set, so reads run freely until then.
    std::atomic<bool> stall{false};
    std::mutex gate;
    MicrophoneReads microphone(
        [&]() -> std::optional<std::vector<MicrophoneProcess>> {
            if (stall) {
                const std::lock_guard waiting(gate);
            }
            // An empty list is a successful read. A missing value at the end can therefore only
            // mean that the last read has aged out.
            return std::vector<MicrophoneProcess>{};
        },
        std::chrono::milliseconds(20));
    // One good read has to arrive first; otherwise the missing value checked later would prove
    // nothing.
    ASSERT_TRUE(test::spinUntil([&] { return microphone.take().has_value(); }));
    // The gate is locked before the flag is raised, so any read that sees the flag finds the gate
    // closed.
    std::unique_lock held(gate);
    stall = true;
    // Once the reads stall, the last one ages out: the detector sees no calls, not old ones.
    EXPECT_TRUE(test::spinUntil([&] { return !microphone.take().has_value(); }));
    // Lets the blocked read finish before the reader is destroyed.
    held.unlock();
}
