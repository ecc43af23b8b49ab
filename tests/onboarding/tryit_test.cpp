// The introduction's try-it steps over a real guest preview with a scripted recorder and the
// fake service: the consent and availability rules of the record step, the controls while
// recording and processing, the result card with its variants and "Сделать короче", the back
// button, and the compact layout. Screenshots go to <build>/screenshots/onboarding-tryit-*.png.
#include "../preview/previewtesthelpers.h"
#include "virtualclock.h"

#include <onboarding/betaintroduction.h>
#include <onboarding/onboardingmodule.h>

#include <controls/theme.h>

#include <coroutinetest.h>
#include <fakehttpserver.h>
#include <quicksettle.h>
#include <testenvironment.h>

#include <QAccessible>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace vesko::onboarding {
namespace {

using ::vesko::test::FakeHttpServer;
using ::vesko::test::FakeResponse;

// VESKO_BINARY_DIR has to be set in the environment: without it qEnvironmentVariable gives an
// empty string and the path becomes /screenshots at the file system's root. mkpath makes the
// missing parents too and succeeds on a folder that exists, so repeated calls do no harm.
QString tryItScreenshotDir()
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Each case gets its own server, clock, recorder state and models, and runs the real view over the
// real preview model. What a case scripts goes in through the server's answers and the recorder
// state; what it checks comes back through the model, the items and the server's request counts.
class TryItSteps : public ::vesko::test::IsolatedTest {
protected:
    void SetUp() override
    {
        server.replace("GET", "/v1/config", FakeResponse::json(200, ::vesko::test::readyConfiguration));
        server.replace("POST", "/v1/preview/session", FakeResponse::json(200, ::vesko::test::sessionJson("guest", "2026-03-01T20:00:00Z", 1e10)));
        server.replace("POST", "/v1/preview/session/consent", FakeResponse::json(200, R"({"consent_version":"2026-10-16"})"));
        // The handler answers the two paths that do the preview's work and gives 404 to other
        // requests that reach it, so a call nobody scripted shows up as a failure and not as an
        // empty success.
        server.setHandler([](const ::vesko::test::RecordedRequest &request) {
            if (request.path == "/v1/preview/transcriptions") {
                // The transcription's answer must carry the id the client sent, so it is cut out
                // of the multipart body. The marker is 21 bytes long (17 for the quoted name, 4
                // for the two line ends), and the 36 bytes after it are the id.
                const QByteArray id = request.body.mid(request.body.indexOf("name=\"request_id\"\r\n\r\n") + 21, 36);
                return FakeResponse::json(200, ::vesko::test::resultJson(QString::fromLatin1(id), QStringLiteral("Давай перенесём встречу на завтра, на три")));
            }
            if (request.path == "/v1/preview/stylizations")
                return FakeResponse::json(200, ::vesko::test::resultJson("brief", "Встреча — завтра в три"));
            return FakeResponse::json(404, "{}");
        });
        BetaPreviewEnvironment e;
        e.baseURL = server.baseUrl().toString();
        e.clock = &clock;
        e.storage = &storage;
        // The lambda keeps its own shared pointer to the recorder state. The model makes its
        // recorder later, and the test can still change time and power through the same state
        // while that recorder runs.
        e.makeRecorder = [state = recorder] { return std::make_unique<::vesko::test::FakePreviewRecorder>(state); };
        e.audioFolder = env.dataHome() + QStringLiteral("/Vesko/BetaPreview");
        preview = std::make_unique<BetaPreviewModel>(std::move(e));
        registerOnboardingViews(engine);
        // The theme is one instance for the whole process, so this override would leak into later
        // tests; TearDown lifts it with nullopt.
        controls::Theme::instance().setDesktopReduceMotion(true);
    }
    void TearDown() override
    {
        // The window goes first, so no view is alive when the theme changes back. A case that has
        // already destroyed its window may come here too, as resetting an empty pointer does
        // nothing.
        window.reset();
        controls::Theme::instance().setDesktopReduceMotion(std::nullopt);
    }
    void open(int width)
    {
        QQmlComponent component(&engine);
        // The story is a required property and must be given at creation, while the preview starts
        // as null and is set at the end of open(). The view therefore has to cope with a null
        // preview and with one that arrives later.
        component.setData(QByteArrayLiteral("import QtQuick\nimport Vesko.Onboarding\nimport Vesko.Preview\n"
                                            "Window { id: w; required property BetaIntroductionModel story; property BetaPreviewModel preview: null; height: 690;"
                                            " BetaIntroductionView { objectName: 'view'; anchors.fill: parent; story: w.story; preview: w.preview } }"),
                          QUrl(QStringLiteral("qrc:/tryit-test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("story"), QVariant::fromValue<QObject *>(&story)}})));
        ASSERT_TRUE(window);
        window->resize(width, 690);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Wide or compact follows the width the window system gives.
        EXPECT_TRUE(::vesko::test::resizeWindow(*window, QSize(width, 690))) << "the window never took its width " << width;
        // The view reads the availability again when the application becomes active; an
        // activation that comes after the first answer (a busy machine) asks twice. Active first,
        // so each case counts what it does itself.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // As the application does: the preview arrives once the window exists.
        window->setProperty("preview", QVariant::fromValue<QObject *>(preview.get()));
    }
    QQuickItem *find(const char *name) { return search(window->contentItem(), QString::fromLatin1(name)); }
    // Depth first over the visual children, the item itself included. The first match wins, so a
    // name used twice gives the one that comes earlier in the tree; no match gives null.
    static QQuickItem *search(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = search(child, name))
                return found;
        return nullptr;
    }
    bool shown(const char *name)
    {
        for (QQuickItem *item = find(name); item; item = item->parentItem())
            if (!item->isVisible())
                return false;
        // A missing item skips the loop above and gives false here. A false answer therefore means
        // hidden or absent, and a case that cares about the difference has to check the item
        // itself.
        return find(name) != nullptr;
    }
    bool enabled(const char *name) { return find(name) && find(name)->isEnabled(); }
    void click(const char *name)
    {
        QQuickItem *item = find(name);
        ASSERT_TRUE(item) << name;
        // This emits the signal by name and sends no mouse event, so neither the item's place nor
        // its enabled state is tested by it. Cases check enabled() on their own where it matters.
        QMetaObject::invokeMethod(item, "clicked");
    }
    /// Waits until the steps are laid out and polished.
    void settle() { EXPECT_TRUE(::vesko::test::settleWindows()) << "the window never settled"; }
    void shoot(const QString &name)
    {
        settle();
        ASSERT_TRUE(window->grabWindow().save(tryItScreenshotDir() + QStringLiteral("/onboarding-tryit-%1.png").arg(name)));
    }

    // Members are destroyed from the bottom up: the window before its engine and models, and the
    // preview before the storage, clock and server it was given. Keep that order when adding one.
    FakeHttpServer server;
    VirtualClock clock;
    ::vesko::test::ScriptedStorage storage;
    std::shared_ptr<::vesko::test::FakePreviewRecorderState> recorder = std::make_shared<::vesko::test::FakePreviewRecorderState>();
    std::unique_ptr<BetaPreviewModel> preview;
    BetaIntroductionModel story;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(TryItSteps, APhraseGoesFromTheRecordStepToItsShortVariant)
{
    open(780);
    // Shown, the view asks whether the preview is open.
    ASSERT_TRUE(::vesko::test::spinUntil([&] { return preview->availabilityName() == "available"; }));
    EXPECT_EQ(server.count("GET", "/v1/config"), 1);
    story.moveStory(4);
    EXPECT_FALSE(shown("back"));
    click("storyPrimary");
    EXPECT_EQ(preview->stageName(), "record");
    settle();
    EXPECT_TRUE(shown("back"));
    EXPECT_TRUE(shown("recordingArt"));
    EXPECT_FALSE(shown("storyArt"));
    // Without consent the record button waits for the box.
    EXPECT_TRUE(shown("consentRow"));
    // Its link is the configured site's consent page, not an address of the view's own.
    EXPECT_EQ(find("consentRow")->property("consentURL").toUrl(), BetaPreviewModel::consentURL());
    EXPECT_EQ(BetaPreviewModel::consentURL().path(), QStringLiteral("/preview-consent"));
    EXPECT_FALSE(enabled("record"));
    shoot(QStringLiteral("record"));
    QMetaObject::invokeMethod(find("preview-consent"), "toggle");
    // The box is driven by two calls, and the view's previewConsent property is read next to show
    // that the tick reached the view and not just the box.
    QMetaObject::invokeMethod(find("preview-consent"), "toggled");
    EXPECT_TRUE(window->findChild<QObject *>(QStringLiteral("view"))->property("previewConsent").toBool());
    EXPECT_TRUE(enabled("record"));

    click("record");
    ASSERT_TRUE(::vesko::test::spinUntil([&] { return preview->isRecording(); }));
    settle();
    EXPECT_TRUE(shown("done"));
    EXPECT_TRUE(shown("discard"));
    EXPECT_FALSE(shown("record"));
    EXPECT_FALSE(shown("consentRow"));
    EXPECT_FALSE(shown("skipPreview"));
    EXPECT_FALSE(shown("checkingAvailability"));
    // 7.9 seconds must read as 0:07: the time shown is cut to whole seconds, where rounding would
    // give 0:08.
    recorder->time = 7.9;
    recorder->power = -25;
    // The model runs on the virtual clock, which stands still until it is advanced, so the
    // scripted values are set first and the time is moved after them.
    clock.advance(std::chrono::milliseconds(200));
    ::vesko::test::spinUntil([&] { return find("elapsed")->property("text").toString() == "0:07"; });
    settle();
    // The wait above drops its result, so a timeout is reported here together with the text that
    // really stood there.
    EXPECT_EQ(find("elapsed")->property("text").toString(), "0:07");
    shoot(QStringLiteral("recording"));

    click("done");
    ASSERT_TRUE(::vesko::test::spinUntil([&] { return preview->stageName() == "result" && !preview->isBusy(); }));
    settle();
    EXPECT_TRUE(shown("resultStep"));
    EXPECT_TRUE(shown("resultCardFrame"));
    EXPECT_FALSE(shown("recordStep"));
    EXPECT_EQ(find("resultText")->property("text").toString(), "Давай перенесём встречу на завтра, на три");
    // A screen reader reads the result out.
    QAccessibleInterface *result = QAccessible::queryAccessibleInterface(find("resultText"));
    ASSERT_TRUE(result) << "the result is not on the accessibility tree";
    EXPECT_EQ(result->text(QAccessible::Name), "Давай перенесём встречу на завтра, на три");
    // The consent is stored now: no box, and the short variant is one click away.
    EXPECT_FALSE(shown("resultConsent"));
    EXPECT_TRUE(enabled("shorten"));
    EXPECT_FALSE(shown("variantPicker"));
    shoot(QStringLiteral("result"));

    click("shorten");
    ASSERT_TRUE(::vesko::test::spinUntil([&] { return preview->hasBrief() && !preview->isBusy(); }));
    settle();
    EXPECT_TRUE(shown("variantPicker"));
    EXPECT_FALSE(shown("shorten"));
    EXPECT_EQ(find("resultText")->property("text").toString(), "Встреча — завтра в три");
    // This is the interface queried before the text changed: the same accessible element has to
    // follow the variant on show.
    EXPECT_EQ(result->text(QAccessible::Name), "Встреча — завтра в три");
    shoot(QStringLiteral("brief"));
    preview->setUsesBrief(false);
    ::vesko::test::spinUntil([&] { return find("resultText")->property("text").toString() == "Давай перенесём встречу на завтра, на три"; });
    settle();
    EXPECT_EQ(find("resultText")->property("text").toString(), "Давай перенесём встречу на завтра, на три");
    // Still one request after switching back to the full text: both variants are kept, and
    // choosing between them asks the service nothing.
    EXPECT_EQ(server.count("POST", "/v1/preview/stylizations"), 1);

    // Back: result to record, record to the story on the page it had.
    click("back");
    EXPECT_EQ(preview->stageName(), "record");
    click("back");
    EXPECT_EQ(preview->stageName(), "welcome");
    EXPECT_EQ(story.storyIndex(), 4);
}

TEST_F(TryItSteps, TheCompactRecordStepCarriesItsArtworkAndTheUnavailableNotice)
{
    server.replace("GET", "/v1/config", FakeResponse::json(204, ""));
    open(699);
    // The clock is advanced inside the condition, so delays that wait on virtual time run out
    // while the loop polls. The ten seconds bound the real time spent.
    ASSERT_TRUE(::vesko::test::spinUntil([&] {
        clock.advance(std::chrono::milliseconds(200));
        return preview->availabilityName() == "unavailable";
    }, std::chrono::seconds(10)));
    preview->setStage(QStringLiteral("record"));
    settle();
    // The same item is shown at a width of 780; at 699, one point below the wide layout's limit,
    // it must not be.
    EXPECT_FALSE(shown("recordingArt"));
    EXPECT_TRUE(shown("unavailableNotice"));
    EXPECT_TRUE(shown("recheck"));
    QMetaObject::invokeMethod(find("preview-consent"), "toggled");
    // Consent alone does not open an unavailable preview.
    EXPECT_FALSE(enabled("record"));
    shoot(QStringLiteral("record-compact-unavailable"));
}

TEST_F(TryItSteps, AViewThatGoesAwayStopsThePreviewsWork)
{
    open(780);
    ASSERT_TRUE(::vesko::test::spinUntil([&] { return preview->availabilityName() == "available"; }));
    preview->setStage(QStringLiteral("record"));
    preview->startRecording(true);
    ASSERT_TRUE(::vesko::test::spinUntil([&] { return preview->isRecording(); }));
    window.reset();
    // Nothing waits between the window's end and these checks, so the work has to stop while the
    // view is being destroyed. The fixture owns the preview, which is why it can still be asked.
    EXPECT_FALSE(preview->isRecording());
    EXPECT_FALSE(preview->isBusy());
}

} // namespace
} // namespace vesko::onboarding
