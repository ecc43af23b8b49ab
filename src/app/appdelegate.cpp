/*
 * Decides which window the person sees from the model's sign-in, password recovery and set-up
 * state, and carries tray, shortcut, notification and quit requests to the model and its services.
 * start() subscribes first and then launches the first routing, which waits a short while for the
 * stored session; later changes arrive through routeLater(), one turn of the event loop after they
 * happen. enterMainApp() sets up the recording flow once per sign-in, guarded by
 * m_recordingFlowStarted, which routeWindows() clears when the login path takes over. Windows are
 * shown through m_windows, and deferred work holds a QPointer because the delegate may be gone
 * when it runs.
 */
#include "appdelegate.h"

#include "clock.h"
#include "typedsettings.h"
#include <dictation/hotkey/desktopshortcutpresses.h>
#include <dictation/hotkey/keyboardrepeatwatch.h>

#include "apptray.h"
#include <shell/desktopshare.h>
#include "detailservices.h"
#include <shell/launchatlogin.h>
#include <shell/notificationcenter.h>
#include "setupwindowcontent.h"
#include "window/mainwindowmodel.h"

#include <conversations/detail/conversationdetail.h>
#include <service/sessionstorage.h>

#include "async.h"
#include "logging.h"
#include "procstat.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include <utility>

VESKO_LOGGING_CATEGORY(lcSettingsReset, "Settings")
VESKO_DECLARE_LOGGING_CATEGORY(lcHotkey)

namespace vesko::app {

namespace {

/// The model's work a quit waits for, and what ends it.
shell::QuitWork quitWork(AppModel &model)
{
    // The callbacks read the model each time they are called, so the answer follows the state at
    // the moment of the quit. They hold it by reference: the model must outlive the quit object.
    return {
        .inProgress = [&model]() -> std::optional<shell::TerminationKind> {
            // The first match wins: a conversation that records while a dictation also runs is
            // reported as the conversation. Only a recording conversation gets the
            // ConversationRecording kind.
            auto &conversations = model.services().conversations;
            if (conversations->isRecording())
                return shell::TerminationKind::ConversationRecording;
            const bool hasRun = conversations->runID().has_value();
            // Both branches need a run ID, so owning the audio or preparing assets without a run
            // does not hold the quit. A delivery of a dictation can still hold it further down.
            if ((conversations->ownsAudio() && hasRun) || (conversations->isPreparingAssets() && hasRun))
                return shell::TerminationKind::ConversationProcessing;
            // A transcription of the automatic retry alone does not hold the quit.
            if (model.isRecording() || model.isPreparingMicrophone() || model.isDelivering()
                || (model.isTranscribing() && !model.automaticRetryRunning()))
                return shell::TerminationKind::Dictation;
            return std::nullopt;
        },
        .stopConversation =
            [&model](const QString &message, std::function<void()> stopped) {
                model.services().conversations->stopRecording(message, std::move(stopped));
            },
        .cleanup =
            [&model] {
                auto &services = model.services();
                // Capture stops before the running journal is finished, so the journal is not
                // closed under a live recording. A missing flow and a flow without a running
                // journal both give null and skip that step.
                services.audioCapture->stop(std::nullopt);
                if (auto journal = services.flow ? services.flow->runningJournal() : nullptr)
                    journal->finish(true, false);
                services.textInserter->cancelActivePaste();
                services.music->restoreNow();
                services.analytics->flushAll();
                // A session stored a moment ago is still on its way to the keyring.
                SecretSessionStorage::finishWrites(std::chrono::seconds(2));
            },
    };
}

} // namespace

// The members are built in the order the header declares them, so m_quit and m_handoff exist
// before m_windows. Their callbacks reach the windows through this and must not be called until
// construction is over. m_options is filled by the move from options, so later initialisers read
// the member and not the emptied parameter.
AppDelegate::AppDelegate(AppModel &model, Options options, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_options(std::move(options))
    , m_quit(model.clock(), quitWork(model),
             m_options.askToQuit ? m_options.askToQuit
                                 : shell::QuitConfirmation::Ask([this](shell::TerminationKind kind, std::function<void(bool)> answer) {
                                       askToQuit(kind, std::move(answer));
                                   }),
             m_options.exitApplication)
    , m_handoff({.auth = [&model]() -> AuthManagerInterface & { return model.auth(); },
                 .owner = model.accountOwner(),
                 .profile = [&model] { return model.profileManager(); }},
                {.showLogin = [this] { showLoginWindow(); },
                        .presentMainWindow = [this] { m_windows->present(m_windows->mainWindow()); },
                        .reopen = [this] { reopen(); },
                        .confirmLink = m_options.confirmLink
                                           ? m_options.confirmLink
                                           : [this](const QString &message, const QString &informative, LaunchHandoff::Answer answer) {
                                                 askToOpenLink(message, informative, std::move(answer));
                                             },
                 .showError = [&model](const QString &text) { model.features().setErrorText(text); }})
    , m_windowModel(std::make_unique<MainWindowModel>(model))
    , m_tray(std::make_unique<AppTray>(model, AppTray::Actions{.reopen = [this] { reopen(); },
                                                               .quit = [this] { requestQuit(QuitSource::User); }}))
    , m_windows(std::make_unique<AppWindows>(model, *m_windowModel))
{
    // The hold lasts for one entry: enterMainApp() uses it up, and showMainWindow() drops it
    // earlier when the person asks for the window.
    m_holdsMainWindow = m_options.startsInTray;
    m_windowModel->settings()->showLoginWindow = [this] { showLoginWindow(); };
    connect(m_windowModel.get(), &MainWindowModel::quitRequested, this, [this] { requestQuit(QuitSource::User); });
    connect(m_windows.get(), &AppWindows::mainWindowHidden, this, &AppDelegate::mainWindowHidden);
    connect(m_windows.get(), &AppWindows::mainWindowClosed, this, &AppDelegate::tellWhereVeskoWentWithoutATray);
    connect(m_windows.get(), &AppWindows::windowVisibilityChanged, m_tray.get(), &AppTray::update);
    connect(m_tray.get(), &AppTray::ready, this, &AppDelegate::trayReady);
}

// Defined here and not in the header, because the unique_ptr members need the complete types that
// the header only declares.
AppDelegate::~AppDelegate() = default;

// The fallback when the options bring no askToQuit of their own. The answer is handed on to the
// windows and may come after this method has returned.
void AppDelegate::askToQuit(shell::TerminationKind kind, std::function<void(bool)> answer)
{
    const auto alert = shell::QuitConfirmation::alertFor(kind);
    m_windows->ask({alert.message, alert.informative, alert.confirm, alert.cancel, QStringLiteral("power")}, std::move(answer));
}

void AppDelegate::askToOpenLink(const QString &message, const QString &informative, LaunchHandoff::Answer answer)
{
    m_windows->ask({message, informative, QStringLiteral("Открыть"), QStringLiteral("Отмена"), QStringLiteral("link")},
                   std::move(answer));
}

// --- Start ----------------------------------------------------------------------------------

void AppDelegate::tellResetSettings()
{
    const auto &aside = m_model.defaults().keptAside();
    if (!aside)
        return;
    // The set-up window comes back with the empty settings: the person learns why.
    const QString text = QStringLiteral("Файл настроек Vesko был повреждён, и настройки начаты заново. Прежний файл сохранён как «%1».")
                             .arg(QFileInfo(*aside).fileName());
    qCWarning(lcSettingsReset).noquote() << "Told that the settings started afresh; the old file is" << *aside;
    // Set before the notification is tried, so the person finds the text in the application even
    // when the desktop shows nothing.
    m_model.setLastError(text);
    if (const auto &notices = m_model.services().userNotifications) {
        UserNotifications::Request request;
        request.identifier = QStringLiteral("vesko.settingsReset");
        request.title = QStringLiteral("Настройки Vesko сброшены");
        request.body = text;
        request.defaultSound = false;
        // The coroutine takes both values as parameters, so they live in its own frame. As
        // captures they would belong to the temporary lambda, which is gone at the end of this
        // statement while the call may still be suspended.
        [](std::shared_ptr<UserNotifications> center, UserNotifications::Request r) -> QCoro::Task<> {
            try {
                co_await center->add(std::move(r));
            } catch (...) {
                // No notification server: the main window's notice says it.
            }
        }(notices, std::move(request));
    }
}

void AppDelegate::start()
{
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/vesko/icons/vesko.svg")));

    // Updates wait while a dictation or a conversation records or processes; the model
    // forwards every later change itself.
    if (auto &updater = m_model.services().updater; updater && updater->driver())
        updater->driver()->followRecordingActivity(m_model.recordingActivity());

    tellResetSettings();
    // Taps on our notifications go through one router.
    m_notifications = std::make_unique<shell::NotificationCenter>();
    // Two sources feed the same router: the centre made here and, where the services bring one,
    // the model's own notification service.
    connect(m_notifications.get(), &shell::NotificationCenter::activated, this, &AppDelegate::routeNotificationResponse);
    if (auto &posted = m_model.services().userNotifications)
        connect(posted.get(), &UserNotifications::activated, this, &AppDelegate::routeNotificationResponse);
    // Shared texts open over the main window.
    if (auto &picker = m_model.services().sharePicker) {
        QPointer<AppDelegate> weak(this);
        // The picker belongs to the model's services and not to the delegate, so the callback
        // checks that the delegate still exists and otherwise answers with no window.
        picker->setMainWindow([weak]() -> QWindow * { return weak ? weak->mainWindow() : nullptr; });
    }
    // The conversation page copies, shares at the pointer over the main window and plays the
    // trash sound through the application.
    QPointer<AppDelegate> delegate(this);
    ConversationDetail::setServices(applicationDetailServices(m_model, [delegate]() -> QWindow * {
        return delegate ? delegate->mainWindow() : nullptr;
    }));

    // Subscriptions: routing runs in a fresh turn of the event loop, after the publishing
    // property holds its new value.
    auto &auth = m_model.auth();
    connect(&m_model, &AppModel::isAuthenticatedChanged, this, &AppDelegate::routeLater);
    connect(&m_model, &AppModel::isAuthenticatedChanged, this, [this] {
        if (m_model.isAuthenticated())
            expireGuestPreview(m_model.clock());
    });
    // Runs once at start whatever the sign-in state is; the handler above covers only a later
    // change to signed in.
    expireGuestPreview(m_model.clock());
    connect(&auth, &AuthManagerInterface::isResolvingInitialSessionChanged, this, &AppDelegate::routeLater);
    connect(&auth, &AuthManagerInterface::isPasswordRecoveryModeChanged, this, &AppDelegate::routeLater);
    connect(&auth, &AuthManagerInterface::isPasswordRecoveryCompletedChanged, this, &AppDelegate::routeLater);
    // Handled directly and not through routeLater(): the model stores the new value before it
    // emits, so the check inside enterMainApp() already sees the set-up as completed.
    connect(&m_model, &AppModel::hasCompletedOnboardingChanged, this, [this] {
        if (!m_model.hasCompletedOnboarding())
            return;
        m_windows->dropOnboarding();
        enterMainApp();
    });
    // Queued, because the handler itself sets the action back to None, which emits this signal
    // again. OpenMain therefore runs as one call that shows the window and a later one with None
    // that does nothing, never as a call nested in another.
    connect(
        &m_model, &AppModel::trayActionChanged, this,
        [this](AppModel::TrayAction action) { handleTrayAction(action); }, Qt::QueuedConnection);

    // The cast gives null when the running application is not a GUI one; the activation, session
    // and quit subscriptions are then left out.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationActivated();
            else if (state == Qt::ApplicationInactive)
                applicationDeactivated();
        });
        // The end of the session is a quit that asks nothing.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { requestQuit(QuitSource::SessionEnd); });
        // Covers an exit that ends the event loop without passing through requestQuit().
        connect(app, &QCoreApplication::aboutToQuit, &m_quit, &shell::QuitConfirmation::cleanup);
    }

    if (m_options.createTray)
        m_tray->show();

    // Started last, so a session change that arrives during its wait already finds the handlers
    // above and can route the windows by itself.
    QPointer<AppDelegate> weak(this);
    spawnDetached([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->performInitialRouting();
    });
}

void AppDelegate::applicationActivated()
{
    shell::LaunchAtLogin::shared().markStale();
    if (m_windowModel) {
        m_windowModel->settings()->applicationActivated();
        m_windowModel->applicationActivated();
    }
    m_model.services().flow->prepareLocalRecognition();
    m_model.uploadCrashReports(false);
    m_model.services().analytics->track(QStringLiteral("app_open"), {});
}

void AppDelegate::applicationDeactivated() { m_model.services().analytics->flushAll(); }

// --- Routing --------------------------------------------------------------------------------

void AppDelegate::routeLater()
{
    // Each change queues its own run, so one sign-in may route several times. That is harmless
    // because routing reads the current state and enterMainApp() stops at its flag when the flow
    // is already set up.
    QPointer<AppDelegate> weak(this);
    QTimer::singleShot(0, this, [weak] {
        if (weak)
            weak->routeWindows();
    });
}

void AppDelegate::routeWindows()
{
    const auto &auth = m_model.auth();
    // Recovery outranks the sign-in: a person who is authenticated but still in password recovery,
    // or has just completed it, stays on the login path.
    const bool loginPath = auth.isPasswordRecoveryMode() || auth.isPasswordRecoveryCompleted() || !m_model.isAuthenticated();
    // While the stored session is being resolved, "not authenticated" is not yet an answer, so
    // nothing is shown or closed. Without this return the login window would appear at start for a
    // person who turns out to be signed in. Recovery does not wait.
    if (!(auth.isPasswordRecoveryMode() || auth.isPasswordRecoveryCompleted()) && auth.isResolvingInitialSession())
        return;
    if (!loginPath) {
        m_windows->dropLogin();
        if (m_model.hasCompletedOnboarding())
            enterMainApp();
        else
            showOnboardingWindow();
        return;
    }
    // Cleared so that the next sign-in sets the flow up again and shows the main window; otherwise
    // enterMainApp() would return early.
    m_recordingFlowStarted = false;
    closeMainWindow();
    m_windows->dropOnboarding();
    showLoginWindow();
}

QCoro::Task<> AppDelegate::performInitialRouting()
{
    QPointer<AppDelegate> weak(this);
    Clock &clock = m_model.clock();
    // Waits at most 30 × 100 ms, about three seconds, and then routes with what is known. A
    // session resolved later still gets its window through isResolvingInitialSessionChanged.
    for (int i = 0; i < 30; ++i) {
        // The delegate may have been destroyed during the sleep, so the pointer is tested after
        // each one before any member is read.
        if (!weak || !weak->m_model.auth().isResolvingInitialSession())
            break;
        co_await sleepFor(clock, 100ms);
    }
    if (!weak)
        co_return;
    // From here on a shortcut press goes to the toggle at once and is no longer remembered for
    // later.
    m_routed = true;
    if (m_model.isAuthenticated()) {
        if (m_model.hasCompletedOnboarding())
            enterMainApp();
        else
            showOnboardingWindow();
    } else {
        showLoginWindow();
    }
    // Without the main application a press while starting starts nothing later.
    m_dictationWhenReady = false;
}

void AppDelegate::showLoginWindow() { m_windows->showLogin(); }

void AppDelegate::showOnboardingWindow() { m_windows->showOnboarding(); }

void AppDelegate::enterMainApp()
{
    m_windows->dropLogin();
    m_windows->dropOnboarding();
    // Tested after the two windows are dropped, so a call made too early closes them without
    // starting anything.
    if (!m_model.isAuthenticated() || !m_model.hasCompletedOnboarding())
        return;
    // A repeated call ends here without raising the main window, so a late routing does not bring
    // it to the front over other work.
    if (m_recordingFlowStarted)
        return;
    // Must be set before showMainWindow() below: with the flag still false that method would call
    // back here, and the two would call each other without end.
    m_recordingFlowStarted = true;
    m_model.services().flow->setupRecordingFlow();
    // The exchange uses the remembered press up, so it starts one dictation. It comes after the
    // set-up because the dictation needs the flow ready.
    if (std::exchange(m_dictationWhenReady, false))
        toggleDictationFromCommand();
    QPointer<AppModel> model(&m_model);
    spawnDetached([model]() -> QCoro::Task<> {
        if (model)
            co_await model->services().refresh->refreshOnActivation();
    });
    // A start from the login entry stops here with the main window closed. The flag is cleared by
    // the same step, so signing out and in again later opens the window as usual.
    if (std::exchange(m_holdsMainWindow, false)) {
        tellWhereVeskoWentWithoutATray();
        return;
    }
    showMainWindow();
}

void AppDelegate::showMainWindow()
{
    // An explicit request ends the hold. It has to be cleared before enterMainApp(), which would
    // otherwise take it for a start in the tray and leave the window closed.
    m_holdsMainWindow = false;
    const auto &auth = m_model.auth();
    // The same test as in routeWindows(), so opening the main window while signed out or in
    // recovery leads to the login window.
    if (auth.isPasswordRecoveryMode() || auth.isPasswordRecoveryCompleted() || !m_model.isAuthenticated()) {
        showLoginWindow();
        return;
    }
    if (!m_model.hasCompletedOnboarding()) {
        showOnboardingWindow();
        return;
    }
    // With the flow not yet set up, the path is showMainWindow(), enterMainApp(), which raises the
    // flag, and showMainWindow() again, which this time reaches showMain().
    if (!m_recordingFlowStarted) {
        enterMainApp();
        return;
    }
    m_windows->showMain();
}

void AppDelegate::closeMainWindow() { m_windows->closeMain(); }

// Each request is set back to None before it is carried out, so the model does not keep a handled
// one. The switch has no default, which lets the compiler warn when an action is added without a
// case.
void AppDelegate::handleTrayAction(AppModel::TrayAction action)
{
    using A = AppModel::TrayAction;
    switch (action) {
    case A::None:
        return;
    case A::OpenMain:
    case A::OpenMainFromPanel:
        m_model.setTrayAction(A::None);
        showMainWindow();
        return;
    case A::OpenSettings:
        m_model.setTrayAction(A::None);
        // The tab is chosen before the window is shown, so it opens on the right page.
        m_model.setSelectedTab(AppModel::SidebarTab::Settings);
        showMainWindow();
        return;
    case A::OpenHistory:
        m_model.setTrayAction(A::None);
        m_model.setSelectedTab(AppModel::SidebarTab::History);
        showMainWindow();
        return;
    case A::ShowHelp:
        m_model.setTrayAction(A::None);
        showHelp();
        return;
    case A::ToggleRecording: {
        m_model.setTrayAction(A::None);
        QPointer<AppDelegate> weak(this);
        spawnDetached([weak]() -> QCoro::Task<> {
            if (weak)
                co_await weak->toggleRecordingFromMenu();
        });
        return;
    }
    }
}

void AppDelegate::toggleDictationFromCommand()
{
    // Both flags are needed. A change of the session can route the windows and start the flow
    // while performInitialRouting() is still asleep, and a press must then act at once although
    // m_routed is false.
    if (!m_routed && !m_recordingFlowStarted) {
        // Vesko is still starting (the press may have started it): the dictation starts once
        // the recording flow is set up, unless another press took it back meanwhile.
        m_dictationWhenReady = !m_dictationWhenReady;
        qCInfo(lcHotkey).noquote() << "Desktop shortcut pressed while starting: the dictation"
                                     << (m_dictationWhenReady ? "starts once ready" : "no longer starts");
        return;
    }
    QPointer<AppDelegate> weak(this);
    spawnDetached([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->toggleRecordingFromMenu();
    });
}

void AppDelegate::pressDictationShortcut(qint64 ageMs)
{
    Clock &clock = m_model.clock();
    // Built by the first press and kept, because the presses of one held key are judged together.
    // Later calls only refresh the mode and report their press.
    if (!m_shortcutPresses) {
        m_shortcutPresses = std::make_unique<hotkey::DesktopShortcutPresses>(clock);
        QPointer<AppDelegate> weak(this);
        m_shortcutPresses->onToggle = [weak] {
            if (weak)
                weak->toggleDictationFromCommand();
        };
        // Held: only a start while none records, only a stop while one does.
        m_shortcutPresses->onStart = [weak] {
            // A start that is already remembered counts like a running one. Without that test a
            // repeat during start-up would toggle the remembered press off again.
            if (weak && !weak->m_dictationWhenReady && !weak->m_model.isRecording() && !weak->m_model.isPreparingMicrophone())
                weak->toggleDictationFromCommand();
        };
        m_shortcutPresses->onStop = [weak] {
            // Letting go while Vesko is still starting withdraws the remembered start. The result
            // tells the caller whether there was anything to stop.
            if (weak && std::exchange(weak->m_dictationWhenReady, false))
                return true;
            // A microphone still being connected counts as something to stop; the toggle then
            // cancels it instead of processing it.
            if (!weak || !(weak->m_model.isRecording() || weak->m_model.isPreparingMicrophone()))
                return false;
            weak->toggleDictationFromCommand();
            return true;
        };
        // The runs GNOME started that are still on their way: a held chord ends soon after
        // its last repeat, however late a loaded machine hands each run over.
        m_shortcutPresses->runUnderWay = [&clock]() -> std::optional<Duration> {
            const auto started = procstat::youngestRunStartedAtMs(QByteArrayLiteral("--dictation"));
            if (!started)
                return std::nullopt;
            // Turns a start time on the boot clock into a point on the application's clock through
            // the run's age. With the boot clock at 50000 and a start at 49700 the age is 300 ms,
            // so the result lies 300 ms before now. A negative age is raised to zero, so a run
            // never seems to start in the future.
            return clock.uptimeNow() - std::chrono::milliseconds(std::max<qint64>(0, procstat::bootClockMs() - *started));
        };
        // GNOME's own pace of key repeat, followed while Vesko runs: until it is known, its
        // defaults.
        m_keyboardRepeat = std::make_unique<hotkey::KeyboardRepeatWatch>();
        m_keyboardRepeat->start([weak](hotkey::DesktopShortcutPresses::Repeat repeat) {
            if (weak && weak->m_shortcutPresses)
                weak->m_shortcutPresses->setRepeat(repeat);
        });
    }
    // Set on each press because the person may have changed the mode since the last one. Any mode
    // other than Toggle is treated as hold to talk.
    m_shortcutPresses->setMode(m_model.recordingMode() == hotkey::HotkeyService::RecordingMode::Toggle
                                   ? hotkey::RecordingMode::toggle
                                   : hotkey::RecordingMode::holdToTalk);
    // The press is dated back to when the desktop ran the command: with an age of 120 it counts as
    // made 120 ms ago. The gaps between repeats then follow the key and not the time each run took
    // to arrive.
    m_shortcutPresses->press(clock.uptimeNow() - std::chrono::milliseconds(ageMs));
}

QCoro::Task<> AppDelegate::toggleRecordingFromMenu()
{
    // Tested again here because this runs as detached work, for the tray as well as for the
    // shortcut, and neither caller checks the account.
    if (!m_model.isAuthenticated() || !m_model.hasCompletedOnboarding())
        co_return;
    // A press while the dictation before is processed or delivered records at once, as the
    // hotkey's does: the flow queues it behind that one.
    auto &services = m_model.services();
    // The microphone is still being connected: nothing was recorded, so the dictation is
    // cancelled rather than processed.
    if (m_model.isPreparingMicrophone()) {
        services.flow->cancelRecording();
        co_return;
    }
    if (m_model.isRecording()) {
        co_await services.flow->processRecording();
        co_return;
    }
    services.flow->startRecording();
    // Passes the model's real state and not a plain true, since the start may not have led to a
    // recording. The hotkey service then agrees with it on what its next press means.
    services.hotkeys->syncToggleActive(m_model.isRecording());
}

void AppDelegate::showHelp()
{
    // Signed in, the help is the settings' own section in the main window.
    if (m_model.isAuthenticated()) {
        // With the set-up unfinished showMainWindow() opens the set-up window instead; the chosen
        // tab and section stay in the model.
        m_model.setSelectedTab(AppModel::SidebarTab::Settings);
        m_model.features().setSettingsSection(QStringLiteral("Справка"));
        showMainWindow();
        return;
    }
    m_windows->showHelpWindow();
}

// --- Reopening ------------------------------------------------------------------------------

void AppDelegate::reopen()
{
    // Any window already on screen is enough, so an open login or set-up window is raised and no
    // other is opened beside it.
    if (!m_windows->raiseVisible())
        showMainWindow();
}

std::optional<QString> AppDelegate::addSelectionToDictionary(const std::optional<QString> &selection)
{
    // Signed out, the word is not kept: the login window opens and the returned text asks the
    // person to repeat the action.
    if (!m_model.isAuthenticated()) {
        showLoginWindow();
        return QStringLiteral("Войди в Vesko и повтори действие.");
    }
    const SelectedWord selected = wordOfSelection(selection);
    if (!selected.word)
        return selected.hint;
    auto &features = m_model.features();
    // The word is handed to the dictionary page before the tab changes and the window shows, so
    // the request is already there when the page appears.
    features.dictionaryPage.requestWord(*selected.word);
    m_model.setSelectedTab(AppModel::SidebarTab::Dictionary);
    showMainWindow();
    return std::nullopt;
}

void AppDelegate::tellWhereVeskoWentWithoutATray()
{
    // Without a tray the hidden application would leave nothing on screen to come back by.
    if (m_toldWithoutTray || !m_notifications || !m_tray->icon() || m_tray->available())
        return;
    // Stays set for the life of the delegate, also across a sign-out. Calls made before start()
    // has built the notification centre, or without a tray icon object, return above without using
    // up the one notice.
    m_toldWithoutTray = true;
    m_notifications->post(QString::fromUtf8(kNoTrayTitle), QString::fromUtf8(kNoTrayBody), {});
}

QSystemTrayIcon *AppDelegate::tray() const { return m_tray->icon(); }

QMenu *AppDelegate::trayMenu() const { return m_tray->menu(); }

// --- Notifications --------------------------------------------------------------------------

void AppDelegate::routeNotificationResponse(const QVariantMap &userInfo)
{
    // A key that is missing or holds something other than a string gives nothing: a date sent as a
    // number is treated as absent.
    const auto text = [&](const char *key) -> std::optional<QString> {
        const QVariant value = userInfo.value(QString::fromLatin1(key));
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    const auto type = text("type");
    const auto date = text("date");
    const auto conversation = text("conversation");
    const auto owner = text("owner");
    QPointer<AppDelegate> weak(this);
    // The values are copied out first, because the map is only borrowed for the length of the
    // signal while this runs in the next turn.
    QTimer::singleShot(0, this, [weak, type, date, conversation, owner] {
        if (!weak)
            return;
        if (!type) {
            weak->showMainWindow();
        } else if (*type == QLatin1String("conversation_summary")) {
            // Both values are needed to find the summary. If either is missing the tap does
            // nothing, not even open the window.
            if (!owner || !conversation)
                return;
            // Set before the window is shown, so the destination is already waiting when the
            // conversations page comes up.
            weak->m_model.conversations().setPendingSummaryDestination(*owner, *conversation);
            weak->showMainWindow();
        } else {
            // Here the window opens even without a date; only the handling of the tap itself
            // depends on it.
            weak->showMainWindow();
            if (date)
                weak->m_model.handlePushNotificationTap(*type, *date);
        }
    });
}

} // namespace vesko::app

#include "moc_appdelegate.cpp"
