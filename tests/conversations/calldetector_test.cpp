// The call detector on the virtual clock with scripted recording processes and a scripted
// conversations model: offers, their dismissal and the ignored list, following a recorded call
// to its end, the farewell countdown, sound problems with call-audio restarts, and sleep.
#include "calldetector.h"
#include "testenvironment.h"

#include <support/typedsettings.h>

#include <gtest/gtest.h>

using namespace vesko;

namespace {

class ScriptedCapture final : public ConversationCallCapture {
public:
    double micSilence = 0;
    double callSilence = 0;
    int restarts = 0;
    void start() override {}
    void stop() override {}
    ConversationCaptureState state() const override { return {}; }
    void schedule(std::function<void()> completion) override { completion(); }
    std::pair<double, double> silence() const override { return {micSilence, callSilence}; }
    void restartCallAudio() override { ++restarts; }
};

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
    ConversationCallCapture *capture() const override { return recording ? const_cast<ScriptedCapture *>(&captureObject) : nullptr; }
    void stopRecording(const QString &notice) override
    {
        stops.append(notice);
        recording = false;
    }
};

class Detector : public vesko::test::IsolatedTest {
protected:
    VirtualClock clock;
    TypedSettings defaults;
    ScriptedHost host;
    std::optional<std::vector<MicrophoneProcess>> processes = std::vector<MicrophoneProcess>{};
    std::unique_ptr<MacCallDetector> detector;

    void SetUp() override { make(); }
    void make()
    {
        CallDetectorSystem system;
        system.processes = [this] { return processes; };
        system.entries = [] {
            return QList<x11::DesktopEntry>{{QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram Desktop"), {}, {}},
                                            {QStringLiteral("us.zoom.Zoom"), QStringLiteral("Zoom"), {}, {}}};
        };
        system.table = ProcessTable{env.root() + QStringLiteral("/no-proc")};
        system.ownPid = 42;
        detector = std::make_unique<MacCallDetector>(host, std::move(system), defaults, clock);
        detector->start();
    }
    void telegramCall(qint32 pid = 100) { processes = std::vector<MicrophoneProcess>{{pid, QStringLiteral("org.telegram.desktop")}}; }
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
    struct Case {
        const char *name;
        std::function<void()> set;
    } cases[] = {
        {"assets missing", [&] { host.ready = false; }},
        {"audio owned", [&] { host.owns = true; }},
        {"preparing", [&] { host.preparing = true; }},
        {"offers turned off", [&] { defaults.setValue(QString::fromLatin1(MacCallDetector::offerKey), false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host = ScriptedHost{};
        defaults.remove(QString::fromLatin1(MacCallDetector::offerKey));
        wait(1);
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
    detector->ignoreOffer();
    EXPECT_FALSE(detector->offer());
    EXPECT_EQ(detector->ignoredApps(), (QHash<QString, QString>{{QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram")}}));
    EXPECT_EQ(defaults.jsonValue(QString::fromLatin1(MacCallDetector::ignoredKey)), (nlohmann::json{{"org.telegram.desktop", "Telegram"}}));
    wait(5);
    EXPECT_FALSE(detector->offer());
    make();
    EXPECT_EQ(detector->ignoredAppTitles(), QStringList{QStringLiteral("Telegram")});
    wait(5);
    EXPECT_FALSE(detector->offer());
    // A list that is not all texts counts as empty.
    defaults.setJsonValue(QString::fromLatin1(MacCallDetector::ignoredKey), nlohmann::json{{"org.telegram.desktop", 3}});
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
    QObject::connect(detector.get(), &MacCallDetector::changed, [&] { ++changes; });
    // "Сбросить" removes the key.
    defaults.remove(QString::fromLatin1(MacCallDetector::ignoredKey));
    EXPECT_TRUE(detector->ignoredApps().isEmpty());
    EXPECT_EQ(changes, 1);
    detector->ignoreOffer();
    EXPECT_FALSE(defaults.jsonValue(QString::fromLatin1(MacCallDetector::ignoredKey)).has_value())
        << "nothing to ignore: the forgotten list is not written back";
}

TEST_F(Detector, ARecordedCallThatEndsStopsTheRecordingTenSecondsLater)
{
    telegramCall();
    wait(1);
    host.recording = true;
    detector->recordingStarted();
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
    wait(4);
    EXPECT_DOUBLE_EQ(*detector->endsIn(), 6.0);
    telegramCall(101);
    wait(1);
    EXPECT_FALSE(detector->endsIn());
    processes = std::vector<MicrophoneProcess>{};
    wait(10);
    EXPECT_TRUE(host.stops.isEmpty());
    wait(1);
    EXPECT_EQ(host.stops, QStringList{QString()});
    EXPECT_FALSE(detector->endsIn());
}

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
    EXPECT_EQ(host.stops, QStringList{MacCallDetector::sleepNotice()});
    EXPECT_EQ(MacCallDetector::sleepNotice(), QStringLiteral("Запись остановлена: компьютер ушёл в сон. Сохранено всё, что успели записать"));
}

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
    wait(10);
    EXPECT_TRUE(host.stops.isEmpty());
    wait(1);
    EXPECT_EQ(host.stops, QStringList{QString()});
}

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
        EXPECT_EQ(MacCallDetector::isFarewell(QString::fromUtf8(c.turn)), c.farewell) << c.turn;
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
    EXPECT_EQ(detector->problem(), MacCallDetector::Problem::noMicSound);
    capture.micSilence = 0;
    wait(1);
    EXPECT_FALSE(detector->problem());
    // The call silent: two restarts at least 12 s apart, then the problem past 40 s.
    for (int s = 1; s <= 45; ++s) {
        capture.callSilence = s;
        wait(1);
    }
    EXPECT_EQ(capture.restarts, 2);
    EXPECT_EQ(detector->problem(), MacCallDetector::Problem::noCallSound);
    // Sound again clears the problem and the count.
    capture.callSilence = 0;
    wait(1);
    EXPECT_FALSE(detector->problem());
    for (int s = 1; s <= 14; ++s) {
        capture.callSilence = s;
        wait(1);
    }
    EXPECT_EQ(capture.restarts, 3);
    detector->restartCallAudio();
    EXPECT_EQ(capture.restarts, 4);
    // Without call sound expected nothing is wrong with a silent call track.
    host.hears = false;
    capture.callSilence = 100;
    wait(1);
    EXPECT_FALSE(detector->problem());
}
