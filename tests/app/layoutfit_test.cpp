// Every view a new user meets, on the screen of this test desktop (one CTest entry each for
// 1366x768, 1600x1000 and 2560x1600 at QT_SCALE_FACTOR=2): the welcome pages, the sign-in and
// registration pages, the onboarding stages, the main window with every settings section, and
// a conversation's detail. In each, no text is cut short, every control can be brought into
// view, and the window lies on the screen with its title bar. Saved to
// <build>/screenshots/fit-<screen>/<view>.png for a look.
#include "appdelegate.h"
#include "apptestsupport.h"
#include "conversationswindowrig.h"
#include "layoutchecks.h"
#include "live/standardservices.h"
#include "livetestsupport.h"
#include "mainwindowwaits.h"
#include "window/mainwindowmodel.h"
#include <shell/windowframe.h>

#include "coroutinetest.h"
#include "fakehostedbackend.h"
#include "fakehttpserver.h"
#include "testenvironment.h"

#include <account/authenticationcontent.h>
#include <dictation/hotkey/fakehotkeytap.h>
#include <dictation/hotkey/hotkeymanager.h>
#include <onboarding/betaintroduction.h>
#include <onboarding/onboardingmodel.h>
#include <service/sessionstorage.h>
#include <settings/settingsworkspacemodel.h>

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

/// "1366x768", or "2560x1600@2x" under a scale factor: the screen in device pixels.
QString fitScreenLabel()
{
    // A QScreen's size is in device-independent pixels, so it is multiplied back: 1280x800 at a
    // ratio of 2 gives "2560x1600", and the suffix below makes it "2560x1600@2x". The label names
    // the screenshot folder, so runs on different screens do not overwrite each other's pictures.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize device = (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
    QString label = QStringLiteral("%1x%2").arg(device.width()).arg(device.height());
    if (!qFuzzyCompare(screen->devicePixelRatio(), 1.0))
        label += QStringLiteral("@%1x").arg(screen->devicePixelRatio());
    return label;
}

/// The window's frame, title bar included, lies on its screen's free area.
void expectOnScreen(QQuickWindow &window, const QString &view)
{
    // The window manager tells the frame's size a moment after the window maps.
    vesko::test::spinUntil([&] { return window.frameGeometry() != window.geometry(); }, std::chrono::seconds(3));
    // This is reached even if the wait above ran out. Where the frame never differs from the
    // content, the content's rectangle alone is held against the free area. Both rectangles are in
    // device-independent pixels, so no scaling is needed.
    const QRect area = window.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << view.toStdString() << ": the window " << layout::rectText(window.frameGeometry()).toStdString()
        << " (content " << layout::rectText(window.geometry()).toStdString() << ") leaves the screen's area "
        << layout::rectText(area).toStdString();
}

/// Waits for `window` to stand still, saves it and checks that nothing in it is cut short or
/// out of reach.
void checkView(QQuickWindow &window, const QString &view)
{
    // The view's name goes with each failure below, which matters because one test runs this
    // function for many views.
    SCOPED_TRACE(view.toStdString());
    // Standing still comes before the picture and the checks: the text check skips items with zero
    // opacity, so a page that had not begun to fade in would pass unread.
    EXPECT_TRUE(layoutSettled(window)) << "the view never stood still";
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots/fit-") + fitScreenLabel();
    // Saving an image does not create folders, so the path is made first; one that exists already
    // is fine.
    QDir().mkpath(dir);
    // The picture is saved before the checks, and nothing here stops the function, so a view that
    // fails still leaves its picture and reports both lists in full.
    EXPECT_TRUE(window.grabWindow().save(dir + u'/' + view + QStringLiteral(".png")));
    const QStringList cut = cutTexts(window);
    EXPECT_TRUE(cut.isEmpty()) << "texts cut short:\n" << cut.join(u'\n').toStdString();
    const QStringList unreachable = unreachableControls(window);
    EXPECT_TRUE(unreachable.isEmpty()) << "controls out of reach:\n" << unreachable.join(u'\n').toStdString();
}

/// The sign-in window over the real sign-in manager and the fake hosted backend, as a new
/// user starts Vesko.
class LayoutFitSignIn : public vesko::test::IsolatedTest {
protected:
    // The account and the server's answers are set up before the application is built, so its very
    // first request already finds them.
    void SetUp() override
    {
        // The same user ID appears here and in the profile answer below, so the sign-in and the
        // profile describe one account.
        backend.addUser(QStringLiteral("anna@example.com"), QStringLiteral("secret-1"), kUser);
        server.enqueue("GET", "/v1/auth/me",
                       vesko::test::FakeResponse::json(200, QByteArray(R"({"user":{"id":")") + kUser.toUtf8() + R"(","locale":"ru","email":"anna@example.com"}})"));
        // The guest preview is on, so the last welcome page leads to the try-it step.
        server.setHandler([](const vesko::test::RecordedRequest &request) {
            // Only the configuration has a real answer: it turns the preview on and names a
            // provider, which the try-it step needs to become available. Other requests to this
            // handler get an empty object with status 200.
            if (request.path == QStringLiteral("/v1/config"))
                return vesko::test::FakeResponse::json(
                    200, R"({"features":{"preview_enabled":true},"transcription":{"availability_verified":true,"default_provider":"groq",)"
                         R"("providers":[{"id":"groq","title":"Groq","default_model":"whisper","models":["whisper"]}]}})");
            return vesko::test::FakeResponse::json(200, "{}");
        });
        // The session storage is new and in memory, so the application starts with nobody signed
        // in and opens the welcome pages.
        app.build(settings, vesko::test::fakeServiceOptions(hotkeys, server, &backend, std::make_shared<MemorySessionStorage>()));
        // The model and the delegate stay owned by the application; these pointers are shortcuts
        // that end with the reset in TearDown().
        model = app.model.get();
        delegate = app.delegate.get();
    }
    // The application goes first, while the server, the backend, the settings and the hotkeys it
    // was built with are still alive.
    void TearDown() override { app.reset(); }

    const QString kUser = QStringLiteral("5d0c8a3e-6c1b-4f7e-9a2d-3b4c5d6e7f80");
    vesko::test::FakeHostedBackend backend;
    vesko::test::FakeHttpServer server;
    TypedSettings settings;
    hotkey::HotkeyManager hotkeys{std::make_unique<hotkey::FakeHotkeyTap>()};
    vesko::test::LiveApplication app;
    AppModel *model = nullptr;
    AppDelegate *delegate = nullptr;
};

// One long walk, because each part starts where the last one ended: the sign-in opens from the
// story, and the onboarding exists only after a real sign-in.
TEST_F(LayoutFitSignIn, TheWelcomePagesTheSignInPagesAndTheOnboarding)
{
    // The checks of the frame need a window manager that adds a title bar, so another platform
    // plugin would make them meaningless.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Until the initial session is resolved it is open whether somebody is signed in, so the
    // windows are started only after that.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !model->auth().isResolvingInitialSession(); }));
    delegate->start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate->loginWindow() != nullptr; }));
    QQuickWindow *window = delegate->loginWindow();
    // A window that exists is not yet on the screen. Its frame and its picture mean something only
    // once it is exposed.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return window->isExposed(); }));
    expectOnScreen(*window, QStringLiteral("welcome"));

    auto *introduction = window->findChild<QQuickItem *>(QStringLiteral("introduction"));
    ASSERT_NE(introduction, nullptr);
    // The page is loaded into this item, so its "item" property can still be null when the window
    // appears.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return introduction->property("item").value<QQuickItem *>() != nullptr; }));
    auto *intro = introduction->property("item").value<QQuickItem *>();
    auto *story = qobject_cast<onboarding::BetaIntroductionModel *>(intro->property("story").value<QObject *>());
    ASSERT_NE(story, nullptr);
    // The first page is already open, so the story moves only from the second on. With three pages
    // it would move twice and save welcome-1 to welcome-3.
    for (int page = 0; page < story->pageCount(); ++page) {
        if (page > 0)
            story->moveStory(1);
        // Checks that each move went exactly one page on; otherwise one page could be checked
        // twice under two names and another missed.
        ASSERT_EQ(story->storyIndex(), page);
        checkView(*window, QStringLiteral("welcome-%1").arg(page + 1));
    }

    // The try-it step, and its way on to the sign-in below its controls.
    auto *preview = intro->property("preview").value<QObject *>();
    ASSERT_NE(preview, nullptr);
    // Availability follows from the configuration answer, which arrives after the page is shown.
    // On a timeout the message tells which state it was stuck in.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return preview->property("availability").toString() == QStringLiteral("available"); }))
        << preview->property("availability").toString().toStdString();
    // The preview is known here only as a QObject, so the stage is set by name. The wait for the
    // visible step is what proves that the call worked.
    QMetaObject::invokeMethod(preview, "setStage", Q_ARG(QString, QStringLiteral("record")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findVisibleItem(window->contentItem(), QStringLiteral("recordStep")) != nullptr; }));
    checkView(*window, QStringLiteral("welcome-try-it"));
    // The preview goes back to its first stage before the story moves on to the sign-in.
    QMetaObject::invokeMethod(preview, "setStage", Q_ARG(QString, QStringLiteral("welcome")));

    story->openSignIn();
    auto *login = intro->findChild<QQuickItem *>(QStringLiteral("signIn"));
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return login->property("item").value<QQuickItem *>() != nullptr; }));
    auto *content = qobject_cast<account::AuthenticationContent *>(login->property("item").value<QQuickItem *>()->property("content").value<QObject *>());
    ASSERT_NE(content, nullptr);
    // The sign-in page comes last because the form is filled in and submitted from it after the
    // loop.
    const std::pair<account::AuthenticationContent::Page, const char *> pages[] = {
        {account::AuthenticationContent::Identity, "sign-up-name"},
        {account::AuthenticationContent::Password, "sign-up-password"},
        {account::AuthenticationContent::Reset, "password-reset"},
        {account::AuthenticationContent::Login, "sign-in"},
    };
    for (const auto &[page, view] : pages) {
        // goTo() opens a page directly, so the fields of the earlier ones need no valid input.
        // checkView() waits for the change of page to finish.
        content->goTo(page);
        checkView(*window, QString::fromLatin1(view));
    }

    // Signed in, the window turns into the onboarding: each of its stages.
    content->editField(QStringLiteral("authEmail"), QStringLiteral("anna@example.com"));
    // The address and this password must match the account added in SetUp(), or the backend has no
    // such user to sign in.
    content->editField(QStringLiteral("authPassword"), QStringLiteral("secret-1"));
    content->submit();
    // submit() returns before the sign-in is done. The model becomes authenticated first and the
    // onboarding window follows, so each has its own wait, and a failure shows the error the form
    // displays.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model->isAuthenticated(); }, std::chrono::seconds(20)))
        << content->feedbackError().toStdString();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate->onboardingWindow() != nullptr; }, std::chrono::seconds(20)))
        << content->feedbackError().toStdString();
    // The onboarding is checked through its own window from here on; the sign-in window's pointer
    // is not used again.
    QQuickWindow *setup = delegate->onboardingWindow();
    auto *onboarding = qobject_cast<onboarding::OnboardingModel *>(setup->property("onboarding").value<QObject *>());
    ASSERT_NE(onboarding, nullptr);
    using Stage = onboarding::OnboardingModel::Stage;
    // The stages are set directly, so none has to be completed before the next can be looked at.
    for (const auto &[stage, view] : {std::pair{Stage::Setup, "onboarding-setup"}, std::pair{Stage::Practice, "onboarding-practice"},
                                      std::pair{Stage::Tour, "onboarding-tour"}}) {
        onboarding->setStage(stage);
        checkView(*setup, QString::fromLatin1(view));
    }
    // The frame is checked after the last stage, so any change of size the stages caused is
    // included.
    expectOnScreen(*setup, QStringLiteral("onboarding"));
}

TEST(LayoutFit, TheMainWindowOnTheScreenAndEverySettingsSection)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // These tests have no fixture, so the environment is made by hand. It is declared first and
    // therefore outlives the rig and the delegate.
    vesko::test::TestEnvironment env;
    ModelRig rig;
    // A frame saved at another scale, its top at the screen's top edge: the title bar stays on the screen.
    rig.settings.setValue(shell::windowFrameKey(QStringLiteral("VeskoMainWindow")), QStringLiteral("30 0 1220 760"));
    // The model is built only now, with the saved frame already in the settings, so the main
    // window finds it when it opens.
    rig.buildSignedIn();
    AppDelegate delegate(*rig.model, windowsOnly());
    delegate.start();
    // The window is null until the delegate has made it, so the pointer is tested before it is
    // asked whether it is exposed.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    QQuickWindow &window = *delegate.mainWindow();
    expectOnScreen(window, QStringLiteral("main window from a saved frame"));

    SettingsWorkspaceModel &page = *delegate.mainWindowModel().settings();
    // The settings tab is shown first, because a section selected while another tab is in front
    // would not be what checkView() sees.
    rig.model->setSelectedTab(AppModel::SidebarTab::Settings);
    SettingsSectionsModel &sections = *page.sections();
    // The loop follows the model's rows, so a section added later is checked without a change
    // here. The pictures are numbered from 1 in that order.
    for (int i = 0; i < sections.rowCount(); ++i) {
        // A section is selected by its title, so the title is read from the model instead of being
        // repeated here.
        const QString title = sections.data(sections.index(i), SettingsSectionsModel::TitleRole).toString();
        page.select(title);
        // checkView() watches only the texts and the Tab stops, so the window as a whole is given
        // time to settle first.
        ASSERT_TRUE(vesko::test::spinUntil([&] { return windowSettled(window); }));
        checkView(window, QStringLiteral("settings-%1").arg(i + 1));
    }
}

// With no frame stored, the application has to choose the size and place itself, and the result
// must fit each of the screens.
TEST(LayoutFit, TheMainWindowWithoutASavedFrameOpensOnTheScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vesko::test::TestEnvironment env;
    ModelRig rig;
    rig.buildSignedIn();
    AppDelegate delegate(*rig.model, windowsOnly());
    delegate.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isExposed(); }));
    expectOnScreen(*delegate.mainWindow(), QStringLiteral("main window"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return windowSettled(*delegate.mainWindow()); }));
    checkView(*delegate.mainWindow(), QStringLiteral("main-window"));
}

TEST(LayoutFit, AConversationsDetailAtTheWindowsOwnSizeAndAtTheDefault)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vesko::test::TestEnvironment env;
    // The folder is declared before the rig that works in it, so it is removed only after the rig
    // is gone.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The record is made for the rig's own owner, so that it belongs to the account whose
    // conversations the window shows.
    const QString owner = ConversationsWindowRig::owner();
    // The long title gives the check for cut texts something to find when the window is narrow.
    ConversationRecord record(owner, QStringLiteral("Планирование релиза и распределение задач на неделю"),
                              QDateTime::currentDateTime().addSecs(-3600));
    record.id = QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001");
    record.state = ConversationRecord::State::ready;
    record.updatedAt = record.created;
    // The duration covers all the turns below: the last one starts at 60 and ends at 69.
    record.duration = 74;
    record.source = ConversationSource{QStringLiteral("Google Meet"), QStringLiteral("org.mozilla.firefox"), QStringLiteral("meet.google.com")};
    // The numbers tie the parts together: the order, the names and each turn's speakers use the
    // same 0 and 1, so a turn with another number would have no name here.
    record.speakerOrder = {0, 1};
    record.speakerNames = {{0, QStringLiteral("Анна Петрова")}, {1, QStringLiteral("Борис")}};
    ConversationSummary summary;
    summary.overview = QStringLiteral("Договорились о сроках релиза и распределили макеты.");
    summary.sections = {{QStringLiteral("Сроки"), {QStringLiteral("Релиз в пятницу"), QStringLiteral("Макеты к среде")}, {}}};
    summary.decisions = {QStringLiteral("Релиз в пятницу")};
    summary.items = {QStringLiteral("Анна готовит макеты")};
    summary.created = record.created;
    // The summary is complete before it is put into the record; later changes to the local
    // variable would not reach it.
    record.summary = summary;
    // Seven turns of nine seconds start ten seconds apart, and the speakers alternate: speaker 0
    // has turns 0, 2, 4 and 6, speaker 1 the three between.
    for (int t = 0; t < 7; ++t) {
        ConversationTurn turn;
        turn.start = t * 10;
        turn.end = t * 10 + 9;
        turn.speakers = {t % 2};
        turn.text = QStringLiteral("Давайте решим, что успеваем к пятнице, и кто берёт макеты.");
        turn.wordCount = 11;
        record.turns.append(turn);
    }
    // The rig receives the finished record, so every field has to be set above this line.
    ConversationsWindowRig rig(root.path(), {record});
    ASSERT_TRUE(rig.open(1));
    ASSERT_TRUE(rig.showTab());
    rig.workspace()->selectRecord(record.id);
    // The detail appears some time after the selection, so the test waits for one of its items
    // before it changes the window's size.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.named(QStringLiteral("detail-meta")) != nullptr; }));

    // The size the application opens its main window at on this screen, then the default one.
    const QScreen *screen = rig.window->screen();
    // The size comes from the function that decides the main window's frame, asked with no saved
    // frame, so the test follows that rule instead of repeating a number.
    const shell::WindowFrameDecision opening = shell::decideMainWindowFrame(std::nullopt, {screen->availableGeometry()}, 0);
    for (const QSize size : {opening.fallbackSize, QSize(1220, 800)}) {
        // A size taller than the free area is left out: on 1366x768 the default height of 800
        // cannot fit. One exactly as tall is still checked.
        if (size.height() > screen->availableGeometry().height())
            continue;
        // The resize must succeed before anything is checked, or the view would be judged, and its
        // picture named, under a size it never had.
        ASSERT_TRUE(vesko::test::resizeWindow(*rig.window, size));
        ASSERT_TRUE(vesko::test::spinUntil([&] { return windowSettled(*rig.window); }));
        checkView(*rig.window, QStringLiteral("conversation-detail-%1x%2").arg(size.width()).arg(size.height()));
    }
}

} // namespace
