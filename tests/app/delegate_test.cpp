// The application delegate: window routing, window requests, the window lifecycle, the quit
// path with its confirmation and cleanup, and notification taps.
#include "appdelegate.h"

#include "clock.h"

#include "typedsettings.h"
#include "window/mainwindowmodel.h"
#include "virtualclock.h"
#include <onboarding/onboardingmodel.h>
#include <controls/theme.h>
#include "apptestsupport.h"
#include "neighbours/usernoticefakes.h"
#include "unixsignals.h"

#include "coroutinetest.h"
#include "testenvironment.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::shell;
using namespace vesko::app::test;

namespace {

// Runs a real `AppDelegate` over the model of a `ModelRig`, whose services are fakes that count
// calls. The three ways out of the process's control, the quit question, the link question and the
// exit itself, are replaced by closures that write into the members below.
class DelegateTest : public vesko::test::IsolatedTest {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    // The delegate works on a reference to the rig's model and has to go first. Objects given to
    // `deleteLater` are then deleted here, so that no window of this test lives on into the event
    // loop of the next one.
    void TearDown() override
    {
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// Builds model and delegate; `signedIn` stores a session the model restores.
    AppDelegate &build(bool signedIn, bool onboarded)
    {
        // The session and the onboarding flag are stored before `rig->build()`, because the model
        // picks them up as it is made. Written afterwards, they would come too late for the first
        // routing.
        if (signedIn)
            rig->storeSignedInUser(ModelRig::user());
        rig->settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), onboarded);
        rig->build();
        AppDelegate::Options options;
        options.createTray = false;
        // Answers inside the call unless `holdAnswers` is set. That decides what a test sees from
        // `requestQuit`: `Now` or `Cancel` when the reply is already there, `Later` when it is
        // still held.
        options.askToQuit = [this](TerminationKind kind, std::function<void(bool)> reply) {
            asked.push_back(kind);
            if (holdAnswers)
                heldReplies.push_back(std::move(reply));
            else
                reply(answer == 1000);
        };
        // Only counted: the test process goes on, so a test can also see that a second exit did
        // not follow.
        options.exitApplication = [this] { ++exits; };
        // Held replies of link questions go into the same vector as those of quit questions, so an
        // index into `heldReplies` counts both kinds in the order they were asked.
        options.confirmLink = [this](const QString &message, const QString &informative, LaunchHandoff::Answer reply) {
            questions.push_back({message, informative});
            if (holdAnswers)
                heldReplies.push_back(std::move(reply));
            else
                reply(openLinks);
        };
        // The assignment makes the new delegate before it destroys an old one, and `rig->build()`
        // has run by then. A test that builds twice therefore resets `delegate` itself first.
        delegate = std::make_unique<AppDelegate>(*rig->model, options);
        return *delegate;
    }

    // The order matters: `RouteCase::expected` stores these as numbers, None 0, Login 1,
    // Onboarding 2 and Main 3.
    enum class Shown { None, Login, Onboarding, Main };
    Shown shown() const
    {
        const auto visible = [](QQuickWindow *w) { return w && w->isVisible(); };
        int count = visible(delegate->loginWindow()) + visible(delegate->onboardingWindow()) + visible(delegate->mainWindow());
        // Two of the three windows at once is no valid state. -1 equals none of the enumerators,
        // so a comparison with an expected window fails instead of reporting whichever is looked
        // at first. Help and question windows are not counted here.
        if (count > 1)
            return Shown(-1);
        if (visible(delegate->loginWindow()))
            return Shown::Login;
        if (visible(delegate->onboardingWindow()))
            return Shown::Onboarding;
        if (visible(delegate->mainWindow()))
            return Shown::Main;
        return Shown::None;
    }

    // Declared ahead of `delegate`, since members are destroyed in reverse order and the model
    // must outlive the delegate that refers to it.
    std::unique_ptr<ModelRig> rig = std::make_unique<ModelRig>();
    std::unique_ptr<AppDelegate> delegate;
    std::vector<TerminationKind> asked;
    // 1000 stands for yes in `askToQuit`; another value, such as 1001, declines.
    int answer = 1000;
    int exits = 0;
    std::vector<std::pair<QString, QString>> questions;
    // Links are declined by default, so a test in which a link is handled after a question has to
    // say so.
    bool openLinks = false;
    // The questions stay open until a test answers them.
    bool holdAnswers = false;
    std::vector<std::function<void(bool)>> heldReplies;
};

// One row of the routing table. `Shown` is a protected member of the fixture and cannot be named
// out here, which is why the expected window is an `int`.
struct RouteCase {
    const char *name;
    bool recovery, recoveryDone, resolving, signedIn, onboarded;
    int expected; // DelegateTest::Shown
};

// Calls `routeWindows()` directly and leaves out `start()`, so each row tests one decision without
// the waiting that precedes the first routing. The rows also fix the precedence: recovery beats a
// running session check, and a running check beats a signed-in user.
TEST_F(DelegateTest, RouterStateTable)
{
    const std::vector<RouteCase> cases = {
        {"recovery keeps the user in the login window", true, false, false, true, true, 1},
        {"recovery completed too", false, true, false, true, true, 1},
        {"recovery wins over a running session check", true, false, true, false, false, 1},
        {"session still being checked: nothing", false, false, true, true, true, 0},
        {"signed in and onboarded: main window", false, false, false, true, true, 3},
        {"signed in, not onboarded: onboarding", false, false, false, true, false, 2},
        {"signed out: login", false, false, false, false, true, 1},
    };
    for (const auto &c : cases) {
        // The old delegate goes before the rig it refers to is replaced; each row then starts with
        // fresh counters and no window.
        delegate.reset();
        rig = std::make_unique<ModelRig>();
        auto &d = build(c.signedIn, c.onboarded);
        // Set after `build()`, because the fake's state would otherwise have to survive the making
        // of the model. Nothing has been routed yet at this point, so the delegate's first look
        // already finds the row's values.
        rig->auth->setResolvingInitialSession(c.resolving);
        rig->auth->setPasswordRecoveryMode(c.recovery);
        rig->auth->setPasswordRecoveryCompleted(c.recoveryDone);
        d.routeWindows();
        EXPECT_EQ(int(shown()), c.expected) << c.name;
        // The recording flow is set up just for the main window. A login or onboarding window that
        // armed dictation would show up here as a 1.
        EXPECT_EQ(rig->flow->setupCount, c.expected == 3 ? 1 : 0) << c.name;
    }
}

// Follows one delegate through main window, sign-out and a second sign-in. The main window is to
// be dropped and made anew, and what belongs to it, the recording flow and the translation host,
// has to end and begin along with it.
TEST_F(DelegateTest, SignOutDropsTheMainWindowAndTheNextSignInArmsDictationAgain)
{
    auto &d = build(true, true);
    d.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    // A `QPointer` turns null when the window is deleted. With a plain pointer, a new window
    // allocated at the same address would look like the old one in the comparison further down.
    QPointer<QQuickWindow> first = d.mainWindow();
    d.routeWindows(); // a repeated routing leaves the main application as it is
    EXPECT_EQ(rig->flow->setupCount, 1);

    rig->auth->simulateSignOut();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Login; }));
    EXPECT_FALSE(d.mainWindow());
    // Had the flag stayed set, the next sign-in would take dictation for running already;
    // `setupCount` reaching 2 below shows that it is set up again.
    EXPECT_FALSE(d.recordingFlowStarted());
    EXPECT_FALSE(rig->model->features().translationPreparation.isHostWindowVisible());

    rig->auth->signIn(ModelRig::user(), QStringLiteral("token-2"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    EXPECT_EQ(rig->flow->setupCount, 2);
    EXPECT_NE(d.mainWindow(), first.data());
    EXPECT_TRUE(rig->model->features().translationPreparation.isHostWindowVisible());
    // The refresh comes some time after the window, so it is waited for; over the two sign-ins the
    // count has to reach 2.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig->refresh->activationRefreshes == 2; }));
}

// The route follows changes by itself here: after `start()` the test touches only the auth fake
// and the model, and the delegate is expected to swap the windows.
TEST_F(DelegateTest, SignInWithoutOnboardingShowsANewOnboardingWindow)
{
    auto &d = build(false, false);
    d.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Login; }));
    rig->auth->signIn(ModelRig::user(), QStringLiteral("t"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Onboarding; }));
    EXPECT_FALSE(d.loginWindow());
    EXPECT_EQ(d.onboardingWindow()->size(), QSize(860, 560));
    EXPECT_EQ(d.onboardingWindow()->title(), QStringLiteral("Настройка Vesko"));

    // Finishing onboarding enters the main application.
    rig->model->setHasCompletedOnboarding(true);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    EXPECT_FALSE(d.onboardingWindow());
    // The flag set on the model has to reach the settings too, under the key `build()` writes,
    // since the next launch decides by that.
    EXPECT_TRUE(rig->settings.boolValue(QStringLiteral("VeskoMac.hasCompletedOnboarding")));
}

// Goes past the routing into the onboarding window itself: the model it carries, the view it
// shows, and the way from the view's finish to the main window, followed by a second launch on the
// same settings.
TEST_F(DelegateTest, TheOnboardingWindowShowsTheOnboardingViewAndItsFinishEntersTheMainApplication)
{
    auto &d = build(false, false);
    d.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Login; }));
    rig->auth->signIn(ModelRig::user(), QStringLiteral("t"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Onboarding; }));
    // The cast gives null both when the window has no such property and when it holds another
    // type, so the assertion covers the two cases.
    auto *onboarding = qvariant_cast<onboarding::OnboardingModel *>(d.onboardingWindow()->property("onboarding"));
    ASSERT_TRUE(onboarding);
    QQuickItem *view = d.onboardingWindow()->findChild<QQuickItem *>(QStringLiteral("onboardingView"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    // The hidden sign-in fallback is not made, so screen readers cannot reach its texts.
    const std::function<bool(QQuickItem *)> showsFallbackText = [&](QQuickItem *item) {
        const QString text = item->property("text").toString();
        if (text == QStringLiteral("Вход появится здесь") || text.startsWith(QStringLiteral("Войдите, чтобы диктовать")))
            return true;
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(), showsFallbackText);
    };
    EXPECT_FALSE(showsFallbackText(d.onboardingWindow()->contentItem()));
    EXPECT_EQ(onboarding->stage(), onboarding::OnboardingModel::Stage::Setup);
    // The view started the poll; the first pass wrote the microphone flag into the model.
    EXPECT_TRUE(onboarding->isPolling());
    EXPECT_TRUE(rig->model->hasMicrophonePermission());

    onboarding->completeOnboarding();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    EXPECT_TRUE(rig->settings.boolValue(QStringLiteral("VeskoMac.hasCompletedOnboarding")));
    // Finishing arms the flow once, although both the onboarding model and the delegate take part
    // in the change.
    EXPECT_EQ(rig->flow->setupCount, 1);

    // A relaunch goes straight to the main window.
    delegate.reset();
    // The windows of the first launch are deleted before the model is built again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    rig->storeSignedInUser(ModelRig::user());
    // The same rig is used on purpose: its settings still hold the finished onboarding, and the
    // user stored just above stands for the session a real launch would restore.
    rig->build();
    AppDelegate::Options options;
    options.createTray = false;
    delegate = std::make_unique<AppDelegate>(*rig->model, options);
    delegate->start();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    EXPECT_FALSE(delegate->onboardingWindow());
}

// The login window is not replaced but taken over: the same `QQuickWindow` changes its role, title
// and size. The test therefore compares pointers first and geometry afterwards.
TEST_F(DelegateTest, VisibleLoginWindowTurnsIntoTheOnboardingWindow)
{
    auto &d = build(false, false);
    d.showLoginWindow();
    QQuickWindow *login = d.loginWindow();
    // Taken before the change, since the window is the same object and its position is
    // overwritten. Halving an odd width drops half a pixel, 861 / 2 being 430, hence the tolerance
    // of 2 below.
    const int centre = login->x() + login->width() / 2;
    const int top = login->y();
    d.showOnboardingWindow();
    EXPECT_EQ(d.onboardingWindow(), login);
    EXPECT_FALSE(d.loginWindow());
    EXPECT_EQ(login->title(), QStringLiteral("Настройка Vesko"));
    // After the 0.16 s fade: the onboarding size, same top edge and horizontal centre.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return login->width() == 860 && login->height() == 560; }));
    EXPECT_EQ(login->y(), top);
    EXPECT_NEAR(login->x() + login->width() / 2, centre, 2); // rounding of both halves
    EXPECT_EQ(login->maximumSize(), QSize(860, 560)); // no longer resizable
}

// Follows one object across a boundary: the preview the login window holds must be the very one
// its introduction works with, not a second instance with a state of its own.
TEST_F(DelegateTest, TheLoginWindowHandsItsGuestPreviewToTheIntroduction)
{
    auto &d = build(false, false);
    d.showLoginWindow();
    QQuickWindow *login = d.loginWindow();
    ASSERT_TRUE(login);
    auto *preview = login->property("previewModel").value<QObject *>();
    ASSERT_TRUE(preview);
    // Checks the class by its name in the meta-object, so the test needs no header of that class.
    EXPECT_TRUE(preview->inherits("vesko::BetaPreviewModel"));
    auto *introduction = login->findChild<QObject *>(QStringLiteral("introduction"));
    ASSERT_TRUE(introduction);
    // `item` stays null until the introduction's content has been loaded, so reading the preview
    // from it at once could fail.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return introduction->property("item").value<QObject *>() != nullptr; }));
    EXPECT_EQ(introduction->property("item").value<QObject *>()->property("preview").value<QObject *>(), preview);
}

// The session check is slowed down on a virtual clock. Until it is done no window may show, or a
// signed-in user would see the login window flash up.
TEST_F(DelegateTest, FirstRoutingWaitsForTheSessionCheck)
{
    VirtualClock clock;
    rig->clock = &clock;
    // Runs over the services while the rig builds the model, which is the moment to slow the fakes
    // down: once the model exists, its session check may already be under way.
    rig->configure = [this, &clock](AppModel::Services &s) {
        // The account request of the stored session takes a second.
        auto *api = static_cast<FakeAPIClient *>(s.api.get());
        api->clock = &clock;
        api->currentUserDelay = 1s;
        const QString account = rig->settings.stringValue(QStringLiteral("Vesko.sessionAccountID"));
        // The fakes are given the account id that the stored session has, so the delayed answer
        // confirms this session and does not bring in another one.
        static_cast<FakeAuthManager *>(s.auth.get())->hostedSession = std::make_pair(account, QStringLiteral("t"));
        static_cast<FakeHostedAuthentication *>(s.hostedAuth.get())->session = makeHostedSession(QStringLiteral("t"), account);
    };
    rig->storeSignedInUser(ModelRig::user());
    rig->hostedToken.clear();
    rig->settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
    rig->build();
    AppDelegate::Options options;
    options.createTray = false;
    delegate = std::make_unique<AppDelegate>(*rig->model, options);
    delegate->start();
    // At 500 ms the account request, which takes 1 s, is still open. The next step ends at 1100
    // ms, shortly after the answer, and the main window is due then.
    clock.advance(500ms);
    EXPECT_EQ(shown(), Shown::None);
    clock.advance(600ms);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    EXPECT_EQ(rig->flow->setupCount, 1);
}

// The wait for the session has an end: with a request that takes 10 s, the login window has to
// come while the check is still running.
TEST_F(DelegateTest, FirstRoutingGivesUpAfterThirtyChecks)
{
    VirtualClock clock;
    rig->clock = &clock;
    rig->configure = [&clock](AppModel::Services &s) {
        auto *api = static_cast<FakeAPIClient *>(s.api.get());
        api->clock = &clock;
        api->currentUserDelay = 10s;
        static_cast<FakeHostedAuthentication *>(s.hostedAuth.get())->session =
            makeHostedSession(QStringLiteral("t"), QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"));
    };
    rig->build();
    AppDelegate::Options options;
    options.createTray = false;
    delegate = std::make_unique<AppDelegate>(*rig->model, options);
    delegate->start();
    // Thirty checks take about three seconds, which makes 100 ms for each. At 2900 ms the wait is
    // still on; at 3100 ms it has been given up.
    clock.advance(2900ms);
    EXPECT_EQ(shown(), Shown::None);
    clock.advance(200ms);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Login; }));
}

// A tray action on the model is a one-time request: the delegate carries it out and puts it back
// to `None`. This reset is what makes a second `OpenHistory` a change again.
TEST_F(DelegateTest, WindowRequests)
{
    auto &d = build(true, true);
    d.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    rig->model->setSelectedTab(AppModel::SidebarTab::Dashboard);

    rig->model->setTrayAction(AppModel::TrayAction::OpenSettings);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig->model->selectedTab() == AppModel::SidebarTab::Settings; }));
    EXPECT_EQ(rig->model->trayAction(), AppModel::TrayAction::None);

    // Hidden first, so that the wait below can be met only by the request bringing the window
    // back.
    d.mainWindow()->hide();
    rig->model->setTrayAction(AppModel::TrayAction::OpenHistory);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    EXPECT_EQ(rig->model->selectedTab(), AppModel::SidebarTab::History);
    d.mainWindow()->hide();
    rig->model->setTrayAction(AppModel::TrayAction::OpenHistory); // the same request again
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
}

// The menu entry decides by whether something is being recorded, not by whether the application is
// busy. Start and process counts tell which way each call went: start, process, start while
// transcribing, process, start while delivering.
TEST_F(DelegateTest, ToggleRecordingFromTheMenu)
{
    auto &d = build(true, true);
    d.routeWindows();
    // The fake flow only counts calls. This hook carries its start and stop over to the model's
    // state, without which the second call would see no recording and start again.
    rig->flow->onRecordingChanged = [this](bool recording) { fakeFlow(*rig->model).setRecording(recording); };

    vesko::test::runTask(d.toggleRecordingFromMenu());
    EXPECT_EQ(rig->flow->startCount, 1);
    // One entry after the start, and it is true: the hotkeys learn that a recording begun from the
    // menu is running, so that their toggle matches it.
    ASSERT_EQ(rig->hotkeys->toggleSyncs.size(), 1u);
    EXPECT_TRUE(rig->hotkeys->toggleSyncs[0]);

    vesko::test::runTask(d.toggleRecordingFromMenu());
    EXPECT_EQ(rig->flow->processCount, 1);
    EXPECT_FALSE(rig->model->isRecording());

    // The one before still processed or delivered: this one records, queued behind it by the
    // flow, as a hotkey press does; nothing spoken is lost to a busy menu.
    fakeFlow(*rig->model).setTranscribing(true);
    vesko::test::runTask(d.toggleRecordingFromMenu());
    EXPECT_EQ(rig->flow->startCount, 2);
    vesko::test::runTask(d.toggleRecordingFromMenu());
    EXPECT_EQ(rig->flow->processCount, 2);
    fakeFlow(*rig->model).setTranscribing(false);
    fakeFlow(*rig->model).setDelivering(true);
    vesko::test::runTask(d.toggleRecordingFromMenu());
    EXPECT_EQ(rig->flow->startCount, 3);
}

// The routing never runs here; the call itself has to notice that nobody is signed in.
TEST_F(DelegateTest, ToggleWhileSignedOutDoesNothing)
{
    auto &d = build(false, true);
    vesko::test::runTask(d.toggleRecordingFromMenu());
    EXPECT_EQ(rig->flow->startCount, 0);
}

// Closing keeps the window object and its content; what ends is its visibility, its share in the
// activation policy and the translation host. `reopen()` then shows the same pointer again.
TEST_F(DelegateTest, ClosingTheMainWindowOnlyHidesIt)
{
    auto &d = build(true, true);
    d.routeWindows();
    QQuickWindow *main = d.mainWindow();
    int hidden = 0;
    QObject::connect(&d, &AppDelegate::mainWindowHidden, [&] { ++hidden; });
    main->close();
    EXPECT_EQ(d.mainWindow(), main);
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(hidden, 1);
    // Without a visible window the application becomes an accessory, unless `showInDock` is set.
    // The setting is changed while the delegate runs, and the second close below already goes by
    // it.
    EXPECT_EQ(d.activationPolicy(), AppDelegate::ActivationPolicy::Accessory);
    EXPECT_FALSE(rig->model->features().translationPreparation.isHostWindowVisible());
    // Its frame was saved for the next launch.
    EXPECT_TRUE(rig->settings.contains(QStringLiteral("NSWindow Frame VeskoMainWindow")));

    // Asked again with nothing visible: the same window comes back.
    d.reopen();
    EXPECT_EQ(d.mainWindow(), main);
    EXPECT_TRUE(main->isVisible());

    rig->settings.setValue(QStringLiteral("VeskoMac.showInDock"), true);
    main->close();
    EXPECT_EQ(d.activationPolicy(), AppDelegate::ActivationPolicy::Regular);
}

// Before sign-in there is no settings section to show, so help gets its own window next to the
// login one. The request travels as a tray action, which is why that has to be back at `None`
// afterwards.
TEST_F(DelegateTest, HelpBeforeSignInIsAWindowOfItsOwnAndAfterItTheSettingsSection)
{
    auto &d = build(false, false);
    d.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Login; }));
    rig->model->requestHelp();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return d.helpWindow() && d.helpWindow()->isVisible(); }));
    QQuickWindow *help = d.helpWindow();
    EXPECT_EQ(help->title(), QStringLiteral("Справка Vesko"));
    EXPECT_EQ(help->size(), QSize(700, 740));
    EXPECT_EQ(help->minimumSize(), QSize(520, 500));
    EXPECT_EQ(rig->model->trayAction(), AppModel::TrayAction::None);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return findVisibleItem(help->contentItem(), QStringLiteral("helpSupport")) != nullptr; }))
        << "the help section's support rows";
    // Asked again, the same window comes forward; closed, it is forgotten.
    help->hide();
    rig->model->requestHelp();
    // Hiding and closing differ: a hidden help window is kept and comes back as the same object,
    // while a closed one is dropped and `helpWindow()` gives null.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return help->isVisible(); }));
    EXPECT_EQ(d.helpWindow(), help);
    help->close();
    EXPECT_FALSE(d.helpWindow());
    EXPECT_EQ(shown(), Shown::Login) << "the help stays beside the sign-in window";
}

// The help window counts for the activation policy as the main window does. The policy turns to
// accessory only when the last of the two is gone, whichever order they are closed in here.
TEST_F(DelegateTest, TheHelpWindowKeepsTheApplicationShownAndGoesWithTheOtherWindows)
{
    auto &d = build(true, true);
    d.routeWindows();
    QQuickWindow *main = d.mainWindow();
    ASSERT_TRUE(main && main->isVisible());
    d.windows().showHelpWindow();
    // A `QPointer`, so that the end of the test can ask whether the window was deleted without
    // touching freed memory.
    QPointer<QQuickWindow> help = d.helpWindow();
    ASSERT_TRUE(help && help->isVisible());
    main->close();
    EXPECT_EQ(d.activationPolicy(), AppDelegate::ActivationPolicy::Regular) << "the help window still shows";
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(main->windowStates() & Qt::WindowMinimized) << "closed, not kept in the taskbar";
    help->close();
    EXPECT_FALSE(d.helpWindow());
    EXPECT_EQ(d.activationPolicy(), AppDelegate::ActivationPolicy::Accessory);

    // At quit the help window goes with the others, before the engine that made it.
    d.windows().showHelpWindow();
    // Fetched again, since the window from before was dropped when it closed.
    help = d.helpWindow();
    ASSERT_TRUE(help);
    delegate.reset();
    EXPECT_FALSE(help) << "the help window outlived the windows' engine";
}

// Unlike the main window, the login window is not kept when closed. The pointer has to be null
// right away, or the next routing would work with a window that is going away.
TEST_F(DelegateTest, ClosingTheLoginWindowForgetsIt)
{
    auto &d = build(false, false);
    d.routeWindows();
    ASSERT_TRUE(d.loginWindow());
    d.loginWindow()->close();
    EXPECT_FALSE(d.loginWindow());
    d.routeWindows();
    EXPECT_EQ(shown(), Shown::Login);
}

// The arguments are strings as another launch hands them over. Nobody is signed in, so there is
// nothing to ask, and both links reach the auth manager in the order given before a window is
// shown.
TEST_F(DelegateTest, ActivationForwardsLinksAndShowsAWindow)
{
    auto &d = build(false, true);
    d.handleActivation({QStringLiteral("vesko://auth/callback?code=abc"), QStringLiteral("vesko://auth/recovery?token=x")});
    ASSERT_EQ(rig->auth->handledURLs.size(), 2);
    EXPECT_EQ(rig->auth->handledURLs[0].toString(), QStringLiteral("vesko://auth/callback?code=abc"));
    EXPECT_EQ(shown(), Shown::Login);
}

// --- Termination ----------------------------------------------------------------------------

TEST_F(DelegateTest, NothingBusyQuitsAtOnceWithCleanup)
{
    // The shortest way through a quit: no work in progress, so no question, one cleanup and one
    // exit, all before `requestQuit` returns. Capture and analytics counts show that the cleanup
    // did its steps.
    auto &d = build(true, true);
    EXPECT_EQ(d.requestQuit(AppDelegate::QuitSource::User), AppDelegate::TerminationReply::Now);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(d.quitConfirmation().cleanupRuns(), 1);
    EXPECT_EQ(rig->capture->stopCount, 1);
    EXPECT_EQ(rig->analytics->flushCount, 1);
}

// The first four flags go to the conversation fake, the other five to the dictation flow. A `kind`
// without a value means that a quit asks nothing.
struct QuitCase {
    const char *name;
    bool convRecording, convOwnsAudio, convPreparing, hasRun;
    bool recording, preparingMic, transcribing, retry, delivering;
    std::optional<TerminationKind> kind;
};

TEST_F(DelegateTest, WorkInProgressTable)
{
    using K = TerminationKind;
    // Conversations count as processing only with a run: owning the audio or preparing assets is
    // not enough by itself. Transcribing counts as dictation unless the automatic retry is what
    // transcribes, since nobody is waiting for that.
    const std::vector<QuitCase> cases = {
        {"idle", false, false, false, false, false, false, false, false, false, std::nullopt},
        {"only the automatic retry transcribes", false, false, false, false, false, false, true, true, false, std::nullopt},
        {"transcribing a dictation", false, false, false, false, false, false, true, false, false, K::Dictation},
        {"preparing the microphone", false, false, false, false, false, true, false, false, false, K::Dictation},
        {"delivering", false, false, false, false, false, false, false, false, true, K::Dictation},
        {"conversation wins over dictation", true, false, false, true, true, false, false, false, false,
         K::ConversationRecording},
        {"conversation processing", false, true, false, true, false, false, false, false, false, K::ConversationProcessing},
        {"preparing assets with a run", false, false, true, true, false, false, false, false, false,
         K::ConversationProcessing},
        {"owning audio without a run", false, true, false, false, false, false, false, false, false, std::nullopt},
    };
    // One delegate serves the whole table. This works because each row sets all nine flags, so
    // nothing of the row before is left.
    auto &d = build(true, true);
    for (const auto &c : cases) {
        rig->conversations->recording = c.convRecording;
        rig->conversations->owns = c.convOwnsAudio;
        rig->conversations->preparingAssets = c.convPreparing;
        rig->conversations->run = c.hasRun ? std::optional<QString>(QStringLiteral("run")) : std::nullopt;
        fakeFlow(*rig->model).setRecording(c.recording);
        fakeFlow(*rig->model).setPreparingMicrophone(c.preparingMic);
        fakeFlow(*rig->model).setAutomaticRetryRunning(c.retry);
        fakeFlow(*rig->model).setTranscribing(c.transcribing);
        fakeFlow(*rig->model).setDelivering(c.delivering);
        EXPECT_EQ(d.quitConfirmation().workInProgress(), c.kind) << c.name;
    }
}

// A declined quit has to leave no trace, neither a stopped capture nor a confirmation that still
// takes itself for busy. The second request proves the latter, as it is asked and carried out like
// a first one.
TEST_F(DelegateTest, DecliningTheConfirmationChangesNothing)
{
    auto &d = build(true, true);
    fakeFlow(*rig->model).setRecording(true);
    answer = 1001;
    EXPECT_EQ(d.requestQuit(AppDelegate::QuitSource::User), AppDelegate::TerminationReply::Cancel);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], TerminationKind::Dictation);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(d.quitConfirmation().cleanupRuns(), 0);
    EXPECT_EQ(rig->capture->stopCount, 0);

    answer = 1000;
    EXPECT_EQ(d.requestQuit(AppDelegate::QuitSource::User), AppDelegate::TerminationReply::Now);
    EXPECT_EQ(exits, 1);
}

// A conversation is stopped before the process ends, so `requestQuit` answers `Later` and the exit
// follows on the clock. Two timers are involved: a short wait after the recorder has finished and
// a fallback for one that does not finish.
TEST_F(DelegateTest, ConversationIsStoppedThenTheAppEndsAfterTheRecorder)
{
    VirtualClock clock;
    rig->clock = &clock;
    auto &d = build(true, true);
    rig->conversations->recording = true;
    // Keeps the stop pending until `finishStop()`, which gives the test a span in which the quit
    // is under way but not done.
    rig->conversations->holdStop = true;
    EXPECT_EQ(d.requestQuit(AppDelegate::QuitSource::SessionEnd), AppDelegate::TerminationReply::Later);
    EXPECT_TRUE(asked.empty()); // the session is ending: no question
    ASSERT_EQ(rig->conversations->stopMessages.size(), 1);
    EXPECT_EQ(rig->conversations->stopMessages[0], QString::fromUtf8(QuitConfirmation::kConversationStopMessage));
    EXPECT_EQ(d.requestQuit(AppDelegate::QuitSource::Signal), AppDelegate::TerminationReply::Later); // no second stop
    EXPECT_EQ(rig->conversations->stopMessages.size(), 1);

    clock.advance(1s);
    rig->conversations->finishStop();
    // The recorder is done at 1.0 s. At 1.7 s the process is still there and at 1.9 s it has
    // ended, so the wait after the recorder lies between 700 and 900 ms.
    clock.advance(700ms);
    EXPECT_EQ(exits, 0);
    clock.advance(200ms);
    EXPECT_EQ(exits, 1);
    // This takes the clock to 11.9 s, well past the six seconds of the fallback. It must find that
    // the exit has happened and not cause another.
    clock.advance(10s); // the fallback finds the reply sent
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(d.quitConfirmation().cleanupRuns(), 1);
}

// The recorder stays silent, so just the fallback can end the process: not yet at 5.9 s, but by
// 6.1 s. The user has said yes at once here, and the answer is still `Later` because of the
// recorder.
TEST_F(DelegateTest, ConversationStopThatNeverAnswersEndsAfterSixSeconds)
{
    VirtualClock clock;
    rig->clock = &clock;
    auto &d = build(true, true);
    rig->conversations->recording = true;
    rig->conversations->holdStop = true;
    EXPECT_EQ(d.requestQuit(AppDelegate::QuitSource::User), AppDelegate::TerminationReply::Later);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], TerminationKind::ConversationRecording);
    clock.advance(5900ms);
    EXPECT_EQ(exits, 0);
    clock.advance(200ms);
    EXPECT_EQ(exits, 1);
}

// Sends a real signal to the test process with everything at stake at once: an open journal, a
// paste in progress and lowered music. Each must be put right exactly once, although the quit is
// requested twice and the cleanup is called by hand as well.
TEST_F(DelegateTest, SigtermDuringADictationSealsTheJournalAndRestoresOnce)
{
    auto &d = build(true, true);
    // The journal writes into the rig's own log, so its entry can be placed among those of the
    // other fakes when the order is checked.
    auto journal = std::make_shared<FakeCaptureJournal>(rig->log);
    rig->flow->journal = journal;
    fakeFlow(*rig->model).setRecording(true);
    // Gives the restore steps something to restore; the checks on the clipboard and volume counts
    // further down build on these two flags.
    rig->inserter->pasteActive = true;
    rig->music->volumeLowered = true;

    UnixSignalWatcher watcher;
    // Must succeed before the first `raise`, since the default action of SIGTERM would end the
    // test process.
    ASSERT_TRUE(watcher.watch(SIGTERM));
    QObject::connect(&watcher, &UnixSignalWatcher::received, &d,
                     [&d](int) { d.requestQuit(AppDelegate::QuitSource::Signal); });
    ::raise(SIGTERM);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return exits == 1; }));
    ::raise(SIGTERM);
    QCoreApplication::processEvents();
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(50)); // no second quit in 50 ms
    d.quitConfirmation().cleanup(); // about-to-quit runs it again: still once

    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(journal->interruptedCount, 1);
    EXPECT_EQ(journal->finishCount, 1);
    EXPECT_EQ(rig->inserter->clipboardRestores, 1);
    EXPECT_EQ(rig->music->volumeRestores, 1);
    EXPECT_EQ(rig->capture->stopCount, 1);
    // The order of the cleanup steps.
    QStringList cleanup;
    // The log also holds calls from the launch and the dictation; only those of the cleanup's own
    // participants are kept for the comparison.
    for (const QString &c : rig->log->calls()) {
        if (c.startsWith(QLatin1String("capture.")) || c.startsWith(QLatin1String("journal.")) || c.startsWith(QLatin1String("inserter."))
            || c.startsWith(QLatin1String("music.")) || c == QLatin1String("analytics.flushAll"))
            cleanup.append(c);
    }
    // Capture ends before its journal is sealed as interrupted, then the paste and the music are
    // put back, and the analytics are flushed last.
    EXPECT_EQ(cleanup, (QStringList{QStringLiteral("capture.stop"), QStringLiteral("journal.finish(interrupted)"),
                                     QStringLiteral("inserter.cancelActivePaste"), QStringLiteral("music.restoreNow"),
                                     QStringLiteral("analytics.flushAll")}));
}

// --- Notifications --------------------------------------------------------------------------

TEST_F(DelegateTest, NotificationTaps)
{
    auto &d = build(true, true);
    d.routeWindows();
    // Hidden before the taps, here and between them, so that a visible main window afterwards is
    // the work of that tap.
    d.mainWindow()->hide();

    // No notice of this desktop carries "app_update": such a tap is one of an unknown kind,
    // which opens the main window and checks for no update.
    d.routeNotificationResponse({{QStringLiteral("type"), QStringLiteral("app_update")}});
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    EXPECT_EQ(rig->updater->checks, 0);
    d.mainWindow()->hide();

    d.routeNotificationResponse({{QStringLiteral("type"), QStringLiteral("conversation_summary")},
                                 {QStringLiteral("conversation"), QStringLiteral("8a7f3c1e-1111-4222-8333-444455556666")}});
    // A condition that stays false lets the event loop run for the full time, which gives a
    // wrongly opened window the chance to appear before the check.
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(30)); // no window in 30 ms: no owner
    EXPECT_EQ(shown(), Shown::None);
    EXPECT_FALSE(rig->conversations->pendingSummary);

    // Given in capitals on purpose: the comparison below expects the owner in lower case, so the
    // delegate has to normalise it before handing it on.
    const QString owner = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    d.routeNotificationResponse({{QStringLiteral("type"), QStringLiteral("conversation_summary")},
                                 {QStringLiteral("owner"), owner},
                                 {QStringLiteral("conversation"), QStringLiteral("8a7f3c1e-1111-4222-8333-444455556666")}});
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    ASSERT_TRUE(rig->conversations->pendingSummary);
    EXPECT_EQ(rig->conversations->pendingSummary->first, owner.toLower());

    d.mainWindow()->hide();
    d.routeNotificationResponse({{QStringLiteral("type"), qint64(5)}}); // not a string: no type
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    d.mainWindow()->hide();
    d.routeNotificationResponse({{QStringLiteral("type"), QStringLiteral("daily_summary")}});
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    EXPECT_EQ(rig->model->selectedTab(), AppModel::SidebarTab::History); // no date: no tap handler

    // With a date the model's tap handler takes it (the dashboard for a daily summary).
    d.routeNotificationResponse({{QStringLiteral("type"), QStringLiteral("daily_summary")}, {QStringLiteral("date"), QStringLiteral("2026-12-14")}});
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig->model->selectedTab() == AppModel::SidebarTab::Dashboard; }));
}

// The same click is sent before and after `start()`. Only the second one may change the tab, as
// the delegate takes the clicks on from there.
TEST_F(DelegateTest, ClicksOnTheModelsNotificationsAreRoutedAfterLaunch)
{
    auto &d = build(true, true);
    // The model's services own the fake; this is a borrowed pointer to the one the model itself
    // posts through.
    auto *posted = static_cast<FakeUserNotifications *>(rig->model->services().userNotifications.get());
    const QVariantMap dailySummary{{QStringLiteral("type"), QStringLiteral("daily_summary")},
                                   {QStringLiteral("date"), QStringLiteral("2026-12-14")}};
    posted->click(dailySummary);
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(30)); // not taken in 30 ms
    EXPECT_NE(rig->model->selectedTab(), AppModel::SidebarTab::Dashboard); // not the notification delegate yet
    d.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    posted->click(dailySummary);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig->model->selectedTab() == AppModel::SidebarTab::Dashboard; }));
}

// Both activations count, even back to back: each records an event and prepares the engine, with
// no guard for the first one only. Going inactive is what flushes the analytics.
TEST_F(DelegateTest, BecomingActiveRecordsAppOpenAndPreparesTheEngine)
{
    auto &d = build(true, true);
    d.applicationActivated();
    d.applicationActivated();
    EXPECT_EQ(rig->analytics->events, (QStringList{QStringLiteral("app_open"), QStringLiteral("app_open")}));
    EXPECT_EQ(rig->flow->prepareCount, 2);
    d.applicationDeactivated();
    EXPECT_EQ(rig->analytics->flushCount, 1);
}

TEST_F(DelegateTest, AuthLinksAskFirstWhileSignedIn)
{
    auto &d = build(true, true);
    // Whether a link needs a question depends on being signed in, so the restored session has to
    // be settled before the first link is opened.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig->model->isAuthenticated() && !rig->auth->isResolvingInitialSession(); }));
    const QList<QUrl> links = {QUrl(QStringLiteral("vesko://auth/recovery?type=recovery&token_hash=x")),
                               QUrl(QStringLiteral("vesko://auth/callback?code=1")), QUrl(QStringLiteral("https://example.com/"))};
    d.openURLs(links);
    // Three links but two questions: the plain web address is no sign-in link and is passed over
    // without asking. `openLinks` is still false, so both questions are declined.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].first, QStringLiteral("Открыть ссылку восстановления пароля?"));
    EXPECT_TRUE(questions[0].second.startsWith(QStringLiteral("Сейчас выполнен вход как anna@example.com. Ссылка завершит вход")));
    EXPECT_EQ(questions[1].first, QStringLiteral("Открыть ссылку входа?"));
    EXPECT_EQ(questions[1].second, QStringLiteral("Сейчас выполнен вход как anna@example.com. Ссылка может переключить Vesko на другой "
                                                  "аккаунт. Открывай, только если сам запросил это письмо."));
    EXPECT_TRUE(rig->auth->handledURLs.isEmpty()); // declined: nothing changes

    openLinks = true;
    d.openURLs({links[1]});
    EXPECT_EQ(rig->auth->handledURLs.size(), 1);
    // With no address known the text speaks of an account in general. The first 38 characters are
    // that whole sentence together with the space after its full stop.
    EXPECT_EQ(LaunchHandoff::authLinkQuestion(false, QString()).second.left(38), QStringLiteral("Сейчас выполнен вход в аккаунт Vesko. "));
}

// A sign-in link that no sign-in of this computer waits for, opened while signed in: the
// person stays in the main window and reads why nothing happened.
TEST_F(DelegateTest, ASignInLinkForNoSignInHereLeavesTheSignedInWindowAndSaysSo)
{
    auto &d = build(true, true);
    d.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
    rig->auth->awaitsLink = false;
    // A yes is ready for any question, so a link left unhandled below cannot be put down to a
    // declined question.
    openLinks = true;
    d.openURLs({QUrl(QStringLiteral("vesko://auth/callback?code=1"))});
    EXPECT_TRUE(rig->auth->handledURLs.isEmpty());
    EXPECT_EQ(rig->model->features().errorText, LaunchHandoff::linkNotForThisSignIn());
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(shown(), Shown::Main);
    // A recovery link still goes on: its own client takes the pending request along.
    d.openURLs({QUrl(QStringLiteral("vesko://auth/recovery?type=recovery&token_hash=x"))});
    EXPECT_EQ(rig->auth->handledURLs.size(), 1);
}

// With replies held, `handleActivation` returns while its work is still open. The rest, the second
// question, the opening of the link and the return of the windows, hangs on the answers and has to
// follow from them in that order.
TEST_F(DelegateTest, LinkQuestionsAreAnsweredLaterOneAtATimeAndTheWindowsComeBackAfterThem)
{
    holdAnswers = true;
    auto &d = build(true, true);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig->model->isAuthenticated() && !rig->auth->isResolvingInitialSession(); }));
    // The hand-off returns while its first question is open; the second waits for that answer.
    d.handleActivation({QStringLiteral("vesko://auth/recovery?type=recovery&token_hash=x"), QStringLiteral("vesko://auth/callback?code=1")});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].first, QStringLiteral("Открыть ссылку восстановления пароля?"));
    EXPECT_EQ(shown(), Shown::None) << "the windows came back before the question was answered";

    heldReplies[0](false);
    heldReplies[0](true); // a second answer to the same question changes nothing
    // The first answer, given just above, brings up the second question during the call. The
    // repeated answer must not count for that new question, or the sign-in link would open
    // unasked.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].first, QStringLiteral("Открыть ссылку входа?"));
    EXPECT_TRUE(rig->auth->handledURLs.isEmpty());
    EXPECT_EQ(shown(), Shown::None);

    heldReplies[1](true);
    // One of the two links is handled, the one that got a yes; the declined recovery link is
    // dropped for good and not tried again.
    ASSERT_EQ(rig->auth->handledURLs.size(), 1);
    EXPECT_EQ(rig->auth->handledURLs[0].toString(), QStringLiteral("vesko://auth/callback?code=1"));
    EXPECT_EQ(shown(), Shown::Login);
    EXPECT_EQ(questions.size(), 2u);
}

// Two runs of the same open question: in the first it is answered and ends the application, in the
// second a signal overtakes it. In both cases there is one exit and one cleanup.
TEST_F(DelegateTest, AQuitQuestionAnsweredLaterQuitsThenAndASignalDoesNotWaitForIt)
{
    holdAnswers = true;
    auto &d = build(true, true);
    fakeFlow(*rig->model).setRecording(true);
    EXPECT_EQ(d.requestQuit(AppDelegate::QuitSource::User), AppDelegate::TerminationReply::Later);
    EXPECT_TRUE(d.quitConfirmation().isAsking());
    // A second quit while the question is open asks nothing more.
    EXPECT_EQ(d.requestQuit(AppDelegate::QuitSource::User), AppDelegate::TerminationReply::Later);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(heldReplies.size(), 1u);
    EXPECT_EQ(exits, 0);
    heldReplies[0](true);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(d.quitConfirmation().cleanupRuns(), 1);

    // Starts over as if in a new test: the delegate before its rig, then the recorded questions,
    // replies and exits. Without the clearing, `heldReplies[0]` would still be the reply of the
    // first run.
    delegate.reset();
    rig = std::make_unique<ModelRig>();
    asked.clear();
    heldReplies.clear();
    exits = 0;
    auto &again = build(true, true);
    fakeFlow(*rig->model).setRecording(true);
    EXPECT_EQ(again.requestQuit(AppDelegate::QuitSource::User), AppDelegate::TerminationReply::Later);
    // SIGTERM quits at once; the question's late answer does nothing more.
    EXPECT_EQ(again.requestQuit(AppDelegate::QuitSource::Signal), AppDelegate::TerminationReply::Now);
    EXPECT_EQ(exits, 1);
    // The reply belongs to a quit that is already done; it may be called late and has to change
    // neither count.
    heldReplies[0](true);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(again.quitConfirmation().cleanupRuns(), 1);
}

/// The question window on screen, its sheet opened; null while there is none.
QQuickWindow *openQuestion(AppDelegate &d)
{
    // Filled anew on each pass of the wait, as the question may not be there yet. The window of
    // the last pass is returned, so callers test it for null.
    QQuickWindow *window = nullptr;
    vesko::test::spinUntil([&] {
        const auto shown = d.windows().confirmations();
        window = shown.isEmpty() ? nullptr : shown.constFirst();
        auto *sheet = window ? window->findChild<QObject *>(QStringLiteral("confirmation")) : nullptr;
        // The sheet has to be open for its buttons to be usable, and the window exposed for
        // `grabWindow()` to give a picture.
        return sheet && sheet->property("opened").toBool() && window->isExposed();
    });
    return window;
}

QStringList questionTexts(QQuickWindow *window)
{
    QStringList texts;
    // Texts and button captions are picked by class name through the meta-object, without Qt's
    // private headers. The result holds other texts of the window too, so callers ask whether it
    // contains one.
    for (QObject *object : window->findChildren<QObject *>())
        if (object->inherits("QQuickText") || object->inherits("QQuickAbstractButton"))
            texts << object->property("text").toString();
    return texts;
}

// Uses the real question window in place of the fixture's closures. Whichever way it ends, the
// callback must come once, with yes for the action button only; closing and Escape count as a no.
TEST_F(DelegateTest, QuestionsShowInTheKitsSheetAndAnswerOnceWhicheverWayTheyEnd)
{
    auto &d = build(true, true);
    struct Way {
        const char *name;
        std::function<void(QQuickWindow *)> end;
        bool confirmed;
    };
    // Makes a closure that clicks a button by its object name. It returns `void` because
    // `ASSERT_TRUE` needs that; a missing button ends the closure, and the wait for an answer then
    // fails the test.
    const auto press = [](const char *button) {
        return [button](QQuickWindow *window) {
            QObject *target = window->findChild<QObject *>(QString::fromLatin1(button));
            ASSERT_TRUE(target) << button;
            QMetaObject::invokeMethod(target, "clicked");
        };
    };
    const std::vector<Way> ways = {
        {"the action", press("confirm"), true},
        {"the second button", press("cancel"), false},
        {"closing the window", [](QQuickWindow *window) { window->close(); }, false},
        {"Escape", [](QQuickWindow *window) {
             // Delivered to the window directly, so the outcome does not depend on which window
             // the desktop has given the keyboard.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(window, &escape);
         }, false},
    };
    const auto alert = QuitConfirmation::alertFor(TerminationKind::Dictation);
    for (const Way &way : ways) {
        std::vector<bool> answers;
        d.windows().ask({alert.message, alert.informative, alert.confirm, alert.cancel, QStringLiteral("power")},
                        [&](bool confirmed) { answers.push_back(confirmed); });
        QQuickWindow *window = openQuestion(d);
        ASSERT_TRUE(window) << way.name;
        // `way` is a reference into the vector, so comparing addresses finds the first pass; one
        // picture is enough, as all passes look the same at this point.
        if (&way == &ways.front()) { // for a look: <build>/screenshots/app-quit-question.png
            const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
            QDir().mkpath(dir);
            window->grabWindow().save(dir + QStringLiteral("/app-quit-question.png"));
        }
        EXPECT_TRUE(answers.empty()) << way.name << ": answered before anything was chosen";
        const QStringList texts = questionTexts(window);
        for (const QString &text : {alert.message, alert.informative, alert.confirm, alert.cancel})
            EXPECT_TRUE(texts.contains(text)) << way.name << ": " << text.toStdString();
        way.end(window);
        // Waits for the answer and for the window to be gone. A window still listed would be found
        // by `openQuestion()` in the next pass, and the callback refers to `answers`, which ends
        // with this one.
        ASSERT_TRUE(vesko::test::spinUntil([&] { return !answers.empty() && d.windows().confirmations().isEmpty(); }))
            << way.name;
        vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(50)); // no second answer in 50 ms
        // Comparing the whole vector checks value and count together: `{true, false}` fails as
        // `{false}` does.
        EXPECT_EQ(answers, std::vector<bool>{way.confirmed}) << way.name;
    }
}

namespace {
// At file scope because Qt takes a plain function pointer as message handler, which cannot carry a
// captured list.
QStringList qmlWarnings;
void collectQmlWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // What the views say; the offscreen platform's own words are not theirs.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral(".qml")))
        qmlWarnings << message;
}
} // namespace

// The link question lays itself out without a warning: its window follows the sheet's size
// and the sheet is centred in the window, with no loop between the two.
TEST_F(DelegateTest, TheLinkQuestionShowsWithoutAWarning)
{
    auto &d = build(true, true);
    for (const bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery" : "sign-in");
        // The sign-in question in the light scheme, the recovery one in the dark.
        vesko::controls::Theme::instance().setDesktopDark(recovery);
        const auto [message, informative] = LaunchHandoff::authLinkQuestion(recovery, QStringLiteral("anna@example.com"));
        qmlWarnings.clear();
        // In place from before the question is made until it has settled, as layout warnings come
        // while the sheet and the window find their sizes.
        const QtMessageHandler previous = qInstallMessageHandler(collectQmlWarning);
        std::vector<bool> answers;
        d.windows().ask({message, informative, QStringLiteral("Открыть"), QStringLiteral("Отмена"), QStringLiteral("link")},
                        [&](bool confirmed) { answers.push_back(confirmed); });
        QQuickWindow *window = openQuestion(d);
        vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(200)); // the window has taken its size
        // Put back before the first assertion. A failed `ASSERT_TRUE` leaves the test at once, and
        // the collecting handler would stay in place for the tests after it.
        qInstallMessageHandler(previous);
        ASSERT_TRUE(window);
        EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(u'\n').toStdString();
        const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        window->grabWindow().save(dir + QStringLiteral("/app-link-question-%1.png").arg(recovery ? QStringLiteral("recovery-dark") : QStringLiteral("sign-in-light")));
        window->close();
        ASSERT_TRUE(vesko::test::spinUntil([&] { return !answers.empty() && d.windows().confirmations().isEmpty(); }));
    }
    // The theme is shared by the whole process, so the forced scheme is taken away again for
    // whatever runs next.
    vesko::controls::Theme::instance().setDesktopDark(std::nullopt);
}

// There is no account that the link could replace, so it is opened directly. As `openLinks` is
// false, a question asked by mistake would also leave the link unhandled.
TEST_F(DelegateTest, SignedOutAuthLinkOpensWithoutAQuestion)
{
    auto &d = build(false, true);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig->auth->isResolvingInitialSession(); }));
    d.openURLs({QUrl(QStringLiteral("vesko://auth/callback?code=1"))});
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(rig->auth->handledURLs.size(), 1);
    EXPECT_EQ(shown(), Shown::Login);
}

// `addSelectionToDictionary` returns the text of what is wrong, or no value when the word was
// taken. The first block covers the signed-out case, where the login window is shown as well.
TEST_F(DelegateTest, SelectedWordsGoToTheDictionary)
{
    {
        auto &d = build(false, true);
        EXPECT_EQ(d.addSelectionToDictionary(QStringLiteral("слово")), QStringLiteral("Войди в Vesko и повтори действие."));
        EXPECT_EQ(shown(), Shown::Login);
    }
    delegate.reset();
    rig = std::make_unique<ModelRig>();
    auto &d = build(true, true);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig->model->isAuthenticated(); }));
    // One character past the limit of 64, so it is the shortest length that has to be refused.
    const QString tooLong(65, QLatin1Char('a'));
    // A missing selection and a blank one are told apart: the first gets its own message, while
    // one of spaces and a line break is empty after trimming and gets the message on length.
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
        {std::nullopt, QStringLiteral("Выдели слово или название.")},
        {QStringLiteral("   \n "), QStringLiteral("Выдели слово или название длиной до 64 символов.")},
        {tooLong, QStringLiteral("Выдели слово или название длиной до 64 символов.")},
    };
    // This id changes when a new word is requested. Unchanged after the three refusals, it shows
    // that none of them reached the dictionary page.
    const QUuid before = rig->model->features().dictionaryPage.createRequest();
    for (const auto &[selection, error] : cases)
        EXPECT_EQ(d.addSelectionToDictionary(selection), error);
    EXPECT_EQ(rig->model->features().dictionaryPage.createRequest(), before);

    // Spaces at the ends go and runs inside shrink to one, so the page is to receive `Новый Год`.
    EXPECT_EQ(d.addSelectionToDictionary(QStringLiteral("  Новый   Год \n")), std::nullopt);
    // The shown dictionary page takes the word at once: a new word with this spelling.
    const auto *page = d.mainWindowModel().dictionary();
    // The word may still be waiting on the features or have been taken over by the page already;
    // reading the first with the second as fallback accepts either moment.
    EXPECT_EQ(rig->model->features().dictionaryPage.pendingWord.value_or(page->word()), QStringLiteral("Новый Год"));
    EXPECT_NE(rig->model->features().dictionaryPage.createRequest(), before);
    EXPECT_EQ(rig->model->selectedTab(), AppModel::SidebarTab::Dictionary);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return shown() == Shown::Main; }));
}

// The updater hears about changes of the combined activity, not of each flag. Delivering begins
// while transcribing still runs, so neither that nor the end of transcribing is reported. Eight
// changes and the state at the start thus give seven entries.
TEST_F(DelegateTest, UpdatesWaitForRecordingActivity)
{
    auto &d = build(true, true);
    d.start();
    auto &model = *rig->model;
    fakeFlow(model).setRecording(true);
    fakeFlow(model).setRecording(false);
    fakeFlow(model).setTranscribing(true);
    fakeFlow(model).setDelivering(true);
    fakeFlow(model).setTranscribing(false);
    fakeFlow(model).setDelivering(false);
    rig->conversations->setRecording(true);
    rig->conversations->setRecording(false);
    EXPECT_EQ(rig->updater->activity, (std::vector<bool>{false, true, false, true, false, true, false}));
}

} // namespace
