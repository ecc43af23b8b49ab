// The conversation hot keys and the floating panel in the running application on the test
// desktop: Ctrl+Alt+R (XTest) starts a recording whose panel shows at the bottom right while
// the window in use keeps the keyboard, Ctrl+Alt+M marks only while a recording runs, and
// Ctrl+Alt+R finishes it. The panel's screenshot goes to <build>/screenshots.
#include "appdelegate.h"

#include "typedsettings.h"

#include "live/liveconversations.h"
#include "live/standardservices.h"
#include "livetestsupport.h"

#include <dictation/hotkey/fakehotkeytap.h>
#include <dictation/hotkey/hotkeymanager.h>
#include <overlay/idleconversation.h>
#include <recognition/installationmanifest.h>
#include <recognition/localrecognitionservice.h>
#include <service/sessionstorage.h>

#include "../dictation/hotkey/xtestprobe.h"
#include "coroutinetest.h"
#include "fakehostedbackend.h"
#include "fakehttpserver.h"
#include "testenvironment.h"
#include "typedsettings.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::test;

namespace {

// One fixture builds the whole application around fakes and virtual audio: pactl loads a null sink
// and a remap source as the microphone, a fake server and a signed-in session answer for the
// account, and AppDelegate runs over the AppModel. The single test then acts as the user, sending
// chords through an XTestProbe window and reading the results from the conversations engine, the
// panel window and the keys the probe received. SetUp must finish the account and library wait
// before a chord is sent. TearDown ends a running recording before the delegate, the model and the
// sound modules go.
const QString kPanelUser = QStringLiteral("2f1c6d3e-8a4b-4c5d-9e6f-7a8b9c0d1e2f");
const QString kPanelEmail = QStringLiteral("lena@example.com");
const QString kPanelPassword = QStringLiteral("secret-2");

namespace panelkey {
// Key codes as the X server numbers them, not characters or key symbols; the test also compares
// them with the codes the probe reports.
constexpr std::uint8_t r = 27, m = 58;
}

/// Runs pactl; its output, empty on failure.
QString pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // A pactl that cannot start, runs past ten seconds or exits with a nonzero code gives the same
    // empty string, so callers need one check only.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Finds the panel by its window title among the application's top level windows; null while no
// such window exists, so callers poll it.
QWindow *panelWindow()
{
    const auto windows = QGuiApplication::topLevelWindows();
    const auto it = std::find_if(windows.begin(), windows.end(), [](QWindow *w) { return w->title() == QStringLiteral("Запись разговора"); });
    return it == windows.end() ? nullptr : *it;
}

/// Keeps the desktop's sound server reachable once the test's own runtime folder replaces the
/// desktop's.
struct DesktopSoundServer {
    DesktopSoundServer()
    {
        if (!qEnvironmentVariableIsSet("PULSE_SERVER") && qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
            // The address is taken from the runtime folder while that variable still names the
            // desktop's. This works because the fixture declares this member before its
            // TestEnvironment, and members are built in declaration order.
            qputenv("PULSE_SERVER", "unix:" + qgetenv("XDG_RUNTIME_DIR") + "/pulse/native");
            set = true;
        }
    }
    ~DesktopSoundServer()
    {
        // Removes the variable only if the constructor set it, so a PULSE_SERVER given from
        // outside survives the test.
        if (set)
            qunsetenv("PULSE_SERVER");
    }
    bool set = false;
};

class ConversationPanelApp : public ::testing::Test {
protected:
    DesktopSoundServer sound;
    TestEnvironment env;

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        // A microphone: a remap source over a second null sink's monitor.
        for (const QStringList &module : {QStringList{"module-null-sink", "sink_name=vesko_mic", "sink_properties=device.description=Mic"},
                                          QStringList{"module-remap-source", "master=vesko_mic.monitor", "source_name=vesko_mic_in",
                                                      "source_properties=device.description=Microphone"}}) {
            // load-module prints the index of the new module, which is what unload-module needs
            // later. An empty answer means the module did not load.
            const QString index = pactl(QStringList{QStringLiteral("load-module")} + module);
            ASSERT_FALSE(index.isEmpty()) << "needs the test desktop's sound server";
            // Prepending makes TearDown unload in reverse order: the remap source goes before the
            // null sink whose monitor it reads.
            modules.prepend(index);
        }
        pactl({QStringLiteral("set-default-source"), QStringLiteral("vesko_mic_in")});
        settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
        settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);
        // The account answer carries the same id as the stored session, and SetUp later waits for
        // the engine to report that id as its owner. Other paths get an empty JSON object.
        server.setHandler([](const RecordedRequest &request) {
            if (request.path == QStringLiteral("/v1/auth/me"))
                return FakeResponse::json(200, QByteArray(R"({"user":{"id":")") + kPanelUser.toUtf8() + R"(","locale":"ru","email":"lena@example.com"}})");
            return FakeResponse::json(200, "{}");
        });
        storage = signedInSession(backend, kPanelEmail, kPanelPassword, kPanelUser);
        // The on-device engine conversations need, as the model pack leaves it.
        const InstallationChecks checks(LocalRecognitionService::defaultRoot());
        TestEnvironment::writeFile(checks.modelFolder(LocalRecognitionEngine::gigaamCoreML) + QStringLiteral("/encoder.bin"), "weights");
        checks.writeInstallationManifest(LocalRecognitionEngine::gigaamCoreML);

        model = std::make_unique<AppModel>(settings, live::standardServices(settings, fakeServiceOptions(hotkeys, server, &backend, storage)));
        AppDelegate::Options delegateOptions;
        delegateOptions.createTray = false;
        delegateOptions.exitApplication = [] {};
        delegate = std::make_unique<AppDelegate>(*model, delegateOptions);
        // The application's model hands out an interface; the cast reaches the live implementation
        // and, through it, the engine the test inspects.
        auto *view = dynamic_cast<live::LiveConversations *>(&model->conversations());
        ASSERT_NE(view, nullptr);
        conversations = &view->engine();
        // Both conditions matter: the owner must be the signed-in user and the library load must
        // be over before a recording is tried.
        ASSERT_TRUE(spinUntil([&] { return conversations->ownerID() == kPanelUser && !conversations->isLoadingLibrary(); },
                              std::chrono::seconds(20)));
        conversations->refreshAssetsReady();
        ASSERT_TRUE(conversations->assetsReady());
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp skipped or failed early, so the engine pointer may still
        // be null here. A test that stopped midway can leave a recording running, which has to
        // release the audio before its owner is destroyed.
        if (conversations && conversations->isRecording()) {
            conversations->stopRecording(QString(), {});
            spinUntil([&] { return !conversations->isRecording() && !conversations->ownsAudio(); }, std::chrono::seconds(20));
        }
        // The delegate was built on a reference to the model, so it goes first. The raw engine
        // pointer must not be used once the model is gone.
        delegate.reset();
        model.reset();
        for (const QString &index : modules)
            pactl({QStringLiteral("unload-module"), index});
        pactl({QStringLiteral("set-default-source"), QStringLiteral("vesko_speaker.monitor")});
    }

    // Presses both modifiers before the key and releases them after it, so the key arrives with
    // Ctrl and Alt held and no modifier stays down for the next chord.
    void chord(XTestProbe &probe, std::uint8_t code)
    {
        probe.press(xkey::leftCtrl);
        probe.press(xkey::leftAlt);
        probe.tap(code);
        probe.release(xkey::leftAlt);
        probe.release(xkey::leftCtrl);
    }
    qsizetype marks() const
    {
        const auto id = conversations->runID();
        const auto record = id ? conversations->record(*id) : std::nullopt;
        // Without a current run or its record the answer is -1, which cannot be confused with a
        // recording that has 0 marks.
        return record ? record->marks.size() : -1;
    }

    QStringList modules;
    TypedSettings settings;
    FakeHttpServer server;
    FakeHostedBackend backend;
    std::shared_ptr<MemorySessionStorage> storage;
    hotkey::HotkeyManager hotkeys{std::make_unique<hotkey::FakeHotkeyTap>()};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AppDelegate> delegate;
    ::vesko::ConversationsModel *conversations = nullptr;
};

} // namespace

TEST_F(ConversationPanelApp, CtrlAltRStartsARecordingWhosePanelShowsBottomRightWithoutTakingTheKeyboard)
{
    XTestProbe probe; // the window the user works in
    ASSERT_TRUE(probe.ok());
    probe.settle();

    // Without a recording Ctrl+Alt+M is nobody's: the window in use gets it.
    chord(probe, panelkey::m);
    auto keys = probe.settle();
    EXPECT_NE(std::find(keys.begin(), keys.end(), XTestProbe::Key{true, panelkey::m}), keys.end());

    chord(probe, panelkey::r);
    ASSERT_TRUE(probe.waitFor([&] { return conversations->isRecording(); }, 30000)) << conversations->error().value_or(QString()).toStdString();
    QWindow *panel = nullptr;
    // The panel is looked up again on each pass, since it may appear some time after the recording
    // starts; the wait also needs it exposed, not merely created.
    ASSERT_TRUE(probe.waitFor([&] { return (panel = panelWindow()) && panel->isExposed(); }, 10000));
    const QRect area = panel->screen()->availableGeometry();
    const QRect frame = panel->geometry();
    EXPECT_EQ(frame.width(), 340);
    // The 28 is the 14 pixel margin twice. A work area 1000 high gives min(972, 720) = 720, while
    // one 700 high gives 672, which leaves 14 above and 14 below.
    EXPECT_EQ(frame.height(), std::min(area.height() - 28, 720));
    // QRect's right() is x + width - 1 for both rectangles, so the difference is the true gap: an
    // area ending at 1279 needs a frame ending at 1265.
    EXPECT_EQ(area.right() - frame.right(), 14);
    EXPECT_EQ(area.bottom() - frame.bottom(), 14);
    EXPECT_FALSE(panel->isActive());
    keys = probe.settle();
    EXPECT_NE(keys, (std::vector<XTestProbe::Key>{{true, 0}})) << "the window in use still has the keyboard";

    // The condition is never true, so this is a plain pause up to the time limit and its result is
    // ignored.
    probe.waitFor([] { return false; }, 600); // the card's first frames
    if (auto *quick = qobject_cast<QQuickWindow *>(panel)) {
        const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        quick->grabWindow().save(dir + QStringLiteral("/conversations-panel-running-app.png"));
    }

    // Folded into the capsule: the panel goes and the idle pill shows the recording instead.
    QQuickItem *fold = nullptr;
    // The button is recognised by its title property; items without one yield an empty string and
    // do not match. The search covers all descendants, not just direct children.
    for (auto *item : panel->findChildren<QQuickItem *>())
        if (item->property("title").toString() == QStringLiteral("Свернуть в капсулу"))
            fold = item;
    ASSERT_NE(fold, nullptr);
    // Invokes the item's activation by name, so no pointer event is needed and the probe's window
    // is not clicked away from.
    QMetaObject::invokeMethod(fold, "activated");
    EXPECT_TRUE(probe.waitFor([&] { return !panel->isVisible(); }));
    ASSERT_NE(overlay::IdleConversation::current(), nullptr);
    EXPECT_TRUE(overlay::IdleConversation::current()->showsConversation()) << "the idle pill gives way to the capsule";
    settings.setValue(QStringLiteral("VeskoMac.conversationCompact"), false);

    chord(probe, panelkey::m);
    // marks() reads the record of the current run, so the Ctrl+Alt+M sent before the recording
    // began does not count here.
    ASSERT_TRUE(probe.waitFor([&] { return marks() == 1; }));
    keys = probe.settle();
    EXPECT_EQ(std::find(keys.begin(), keys.end(), XTestProbe::Key{true, panelkey::m}), keys.end()) << "the chord is the panel's";

    chord(probe, panelkey::r);
    ASSERT_TRUE(probe.waitFor([&] { return !conversations->isRecording(); }, 30000));
    // The panel hears of the change on a later pass of the loop (it was posted with it), and
    // lets the mark key go there.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(panel->isVisible());
    chord(probe, panelkey::m);
    keys = probe.settle();
    EXPECT_NE(std::find(keys.begin(), keys.end(), XTestProbe::Key{true, panelkey::m}), keys.end()) << "released with the recording";
}
