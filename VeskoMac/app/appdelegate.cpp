/*
 * Drives the application from launch to exit: it chooses the window on screen, turns menu, tray,
 * link and notification requests into actions, and holds a quit back while work is running. Model
 * signals lead through routeLater() to routeWindows(), which picks sign-in, onboarding or the main
 * application from the session state. Windows come from createWindow() and are kept in QPointer
 * members; on close the main window is hidden, the others are released. m_recordingFlowStarted
 * marks that enterMainApp() has done its setup for the present session. A quit that is not
 * cancelled ends in terminate(), whose cleanup runs once.
 */
#include "appdelegate.h"

#include "onboardinghost.h"

#include <onboarding/betaintroduction.h>
#include <onboarding/onboardingmodel.h>

#include <notes/noteplayback.h>
#include <conversations/detail/macconversationdetail.h>

#include <account/profilemanager.h>
#include <account/authenticationcontent.h>
#include <onboarding/preview/betapreviewmodel.h>
#include <service/sessionstorage.h>

#include "launchatlogin.h"
#include "desktopshare.h"
#include "accessiblepruning.h"
#include "accessiblecombobuttons.h"
#include "notificationcenter.h"
#include "qtdialognames.h"

#include "menubarview.h"
#include "traymark.h"

#include <controls/controlsmodule.h>
#include <controls/theme.h>
#include "windowframe.h"
#include "window/mainwindowmodel.h"
#include "window/windowmodule.h"
#include "servicecontext.h"

#include "async.h"
#include "diagnosticlogger.h"
#include "logging.h"
#include "typedsettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

VESKO_LOGGING_CATEGORY(lcDelegate, "AppDelegate")

namespace vesko::app {

namespace {

const QString kSetupWindow = QStringLiteral("qrc:/Vesko/App/qml/SetupWindow.qml");
const QString kMainWindow = QStringLiteral("qrc:/Vesko/App/qml/MainWindow.qml");
const QString kHelpWindow = QStringLiteral("qrc:/Vesko/App/qml/HelpWindow.qml");

/// Starts a coroutine nobody awaits; the frame keeps its arguments alive.
template<typename F>
void spawn(F work)
{
    // The callable is moved into a parameter, which the coroutine frame owns. A lambda coroutine
    // reads its captures from the lambda object, so without this they would be gone after the
    // first suspension.
    [](F work) -> QCoro::Task<> { co_await work(); }(std::move(work));
}

// Default for the askToQuit option. 1000 means quit and 1001 means stay; requestQuit() compares
// with 1000, so a dialog dismissed with Escape counts as staying. The confirming button is the
// default, so Enter quits.
int askWithMessageBox(AppDelegate::TerminationKind kind)
{
    const auto alert = AppDelegate::alertFor(kind);
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Vesko"));
    box.setText(alert.message);
    box.setInformativeText(alert.informative);
    QPushButton *confirm = box.addButton(alert.confirm, QMessageBox::AcceptRole);
    box.addButton(alert.cancel, QMessageBox::RejectRole);
    box.setDefaultButton(confirm);
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton *>(confirm) ? 1000 : 1001;
}

/// Answers one deferred termination: the first of its callers wins.
class MacTerminationReply {
public:
    explicit MacTerminationReply(std::function<void()> proceed)
        : m_proceed(std::move(proceed))
    {
    }
    // requestQuit() shares one reply between two timers. The flag is set before the callback runs,
    // so a call made from inside the callback returns at once too.
    void send()
    {
        if (m_sent)
            return;
        m_sent = true;
        m_proceed();
    }

private:
    std::function<void()> m_proceed;
    bool m_sent = false;
};

} // namespace

// The dictation case leaves the switch and shares the final return, so a value comes back on every
// path.
AppDelegate::TerminationAlert AppDelegate::alertFor(TerminationKind kind)
{
    switch (kind) {
    case TerminationKind::ConversationRecording:
        return {QStringLiteral("Идёт запись разговора"),
                QStringLiteral("Если выйти, запись остановится и сохранится. Обработать её можно будет после следующего запуска."),
                QStringLiteral("Остановить и выйти"), QStringLiteral("Продолжить запись")};
    case TerminationKind::ConversationProcessing:
        return {QStringLiteral("Vesko ещё обрабатывает разговор"),
                QStringLiteral("Если выйти, обработка прервётся. Сохранённую запись можно будет обработать повторно."),
                QStringLiteral("Выйти"), QStringLiteral("Не выходить")};
    case TerminationKind::Dictation:
        break;
    }
    return {QStringLiteral("Идёт диктовка"),
            QStringLiteral("Если выйти, текст не вставится. Запись сохранится, и её можно будет распознать повторно после "
                           "следующего запуска."),
            QStringLiteral("Выйти"), QStringLiteral("Не выходить")};
}

namespace {
/// A guest preview lives at most a day and never past its session, also when no login window
/// opens to notice: a stored one that is over is written fresh and its phrase removed.
void expireGuestPreview(Clock &clock)
{
    // Runs at launch and whenever the authentication signal finds a signed-in user.
    SecretSessionStorage storage(QString::fromLatin1(preview::snapshotService));
    BetaPreviewModel::expireStoredPreview(storage, clock);
}

/// The login window's welcome view owns one guest preview while it is shown; a window whose
/// view does not offer the try-it steps gets none.
void attachGuestPreview(QQuickWindow *window, MacAppModel &model)
{
    // indexOfProperty() gives -1 when the QML root declares no such property. Without this test
    // setProperty() would quietly add a dynamic property to the window.
    if (window->metaObject()->indexOfProperty("previewModel") < 0)
        return;
    BetaPreviewEnvironment environment;
    environment.baseURL = model.apiBaseURL();
    environment.clock = &model.clock();
    // Without a service context deviceID is left unset. With one, the callback holds its own copy
    // of the handle, and the identifier is read when asked for, not here.
    if (auto context = model.services().serviceContext) {
        environment.deviceID = [context] { return context->identity().cachedResolvedDeviceID(); };
    }
    auto *preview = new BetaPreviewModel(std::move(environment), window);
    window->setProperty("previewModel", QVariant::fromValue<QObject *>(preview));
}
} // namespace

// Prepares what the windows need but opens none; that waits for applicationDidFinishLaunching().
// The QML module is registered here because createWindow() loads its files through this engine.
AppDelegate::AppDelegate(MacAppModel &model, Options options, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_options(std::move(options))
    , m_engine(std::make_unique<QQmlEngine>())
    , m_windowModel(std::make_unique<MainWindowModel>(model))
    , m_toolbar(std::make_unique<MacWindowToolbar>(model))
{
    registerAppQmlModule(*m_engine);
    readComboButtonsAsComboBoxes();
    // Used up by the first enterMainApp() that gets to the window, which then leaves it closed. An
    // explicit showMainWindow() clears it earlier, so a window the user asked for does open.
    m_holdsMainWindow = m_options.startsInTray;
    m_windowModel->settings()->showLoginWindow = [this] { showLoginWindow(); };
    connect(m_windowModel.get(), &MainWindowModel::quitRequested, this, [this] { requestQuit(QuitSource::User); });
    // Both callbacks are later called without a null test, so empty ones get their defaults here.
    if (!m_options.askToQuit)
        m_options.askToQuit = askWithMessageBox;
    if (!m_options.exitApplication)
        m_options.exitApplication = [] { QCoreApplication::exit(0); };
    // Single shot, started again by each move or resize of the main window: a drag that sends an
    // event every 16 ms leads to one write, 400 ms after the last of them.
    m_frameSaveTimer = new QTimer(this);
    m_frameSaveTimer->setSingleShot(true);
    m_frameSaveTimer->setInterval(400);
    connect(m_frameSaveTimer, &QTimer::timeout, this, &AppDelegate::saveWindowFrame);
}

AppDelegate::~AppDelegate()
{
    // These windows are deleted at once, while the QML engine and the window model they use still
    // exist: members are destroyed after this body. The event filter comes off first, so the
    // deletion sends no events through this object.
    for (QPointer<QQuickWindow> *w : {&m_loginWindow, &m_onboardingWindow, &m_mainWindow}) {
        if (*w) {
            (*w)->removeEventFilter(this);
            delete w->data();
        }
    }
    // The icon goes before m_menuBar, whose menu it shows: QSystemTrayIcon does not own its
    // context menu.
    delete m_tray;
}

// --- Launch ---------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/vesko/icons/vesko.svg")));

    // Updates wait while a dictation or a conversation records or processes; the model
    // forwards every later change itself.
    if (auto &updater = m_model.services().updater)
        updater->followRecordingActivity(m_model.recordingActivity());

    // Taps on our notifications go through one router.
    m_notifications = std::make_unique<MacNotificationCenter>();
    connect(m_notifications.get(), &MacNotificationCenter::activated, this, &AppDelegate::routeNotificationResponse);
    if (auto &posted = m_model.services().userNotifications)
        connect(posted.get(), &UserNotifications::activated, this, &AppDelegate::routeNotificationResponse);
    // Shared texts open over the main window.
    if (auto &picker = m_model.services().sharePicker) {
        // The picker may call back after this delegate is gone, or before the main window exists;
        // both cases give null.
        QPointer<AppDelegate> weak(this);
        picker->setMainWindow([weak]() -> QWindow * { return weak ? weak->m_mainWindow.data() : nullptr; });
    }
    // The conversation page copies through the application's clipboard, shares texts at the
    // pointer over the main window and plays the trash sound through the application's player.
    {
        QPointer<AppDelegate> weak(this);
        ConversationDetailServices detail;
        detail.copyText = [weak](const QString &text) {
            if (weak)
                weak->m_model.copyToClipboard(text, std::nullopt, false);
        };
        detail.shareTextFromPointer = [weak](const QString &text) {
            if (!weak || !weak->m_mainWindow)
                return;
            SharePicker *picker = weak->m_model.services().sharePicker.get();
            if (!picker || !picker->contentBounds())
                return;
            // The pointer is turned from screen into window coordinates, and a rectangle of 1 by 1
            // there is the anchor: a pointer at (500, 300) over a window at (100, 50) gives (400,
            // 250).
            const QPointF point = weak->m_mainWindow->mapFromGlobal(QCursor::pos());
            picker->show(text, QRectF(point, QSizeF(1, 1)));
        };
        detail.playTrash = [weak](float volume) {
            if (weak && weak->m_model.soundEnabled())
                if (auto &sounds = weak->m_model.services().sounds)
                    sounds->play(MacSoundEffect::trash, volume);
        };
        MacConversationDetail::setServices(std::move(detail));
    }

    // Subscriptions: routing runs in a fresh turn of the event loop, after the publishing
    // property holds its new value.
    auto &auth = m_model.auth();
    connect(&m_model, &MacAppModel::isAuthenticatedChanged, this, &AppDelegate::routeLater);
    connect(&m_model, &MacAppModel::isAuthenticatedChanged, this, [this] {
        if (m_model.isAuthenticated())
            expireGuestPreview(m_model.clock());
    });
    expireGuestPreview(m_model.clock());
    connect(&auth, &AuthManagerInterface::isResolvingInitialSessionChanged, this, &AppDelegate::routeLater);
    connect(&auth, &AuthManagerInterface::isPasswordRecoveryModeChanged, this, &AppDelegate::routeLater);
    connect(&auth, &AuthManagerInterface::isPasswordRecoveryCompletedChanged, this, &AppDelegate::routeLater);
    // Acts on the change to completed and ignores a reset. enterMainApp() tests the session again,
    // so completion without a signed-in user opens no main window.
    connect(&m_model, &MacAppModel::hasCompletedOnboardingChanged, this, [this] {
        if (!m_model.hasCompletedOnboarding())
            return;
        dropWindow(m_onboardingWindow);
        enterMainApp();
    });
    // Queued, so the handler runs after setMenuBarAction() has returned to its caller. The handler
    // sets the action itself and would otherwise do so from inside the setter's own signal.
    connect(
        &m_model, &MacAppModel::menuBarActionChanged, this,
        [this](MacAppModel::MenuBarAction action) { handleMenuBarAction(action); }, Qt::QueuedConnection);

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Active and Inactive are the two states acted on; Hidden and Suspended pass without
        // effect.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
            else if (state == Qt::ApplicationInactive)
                applicationWillResignActive();
        });
        // The end of the session is a quit that asks nothing.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { requestQuit(QuitSource::SessionEnd); });
        // Catches an exit that does not come through terminate(). After one that does, the counter
        // in terminationCleanup() makes this call do nothing.
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::terminationCleanup);
    }

    if (m_options.createTray)
        createTray();

    // Started last, when the subscriptions above are in place, so a session that resolves during
    // or after the wait is also seen by the signals.
    QPointer<AppDelegate> weak(this);
    spawn([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->performInitialRouting();
    });
}

// Runs at each activation, not once per launch, so whatever is added here must bear repeating;
// "app_open" likewise counts activations.
void AppDelegate::applicationDidBecomeActive()
{
    LaunchAtLogin::shared().markStale();
    if (m_windowModel) {
        m_windowModel->settings()->applicationActivated();
        m_windowModel->applicationActivated();
    }
    m_model.services().flow->prepareLocalRecognition();
    m_model.uploadCrashReports(false);
    m_model.services().analytics->track(QStringLiteral("app_open"), {});
}

void AppDelegate::applicationWillResignActive() { m_model.services().analytics->flushAll(); }

// --- Routing --------------------------------------------------------------------------------

void AppDelegate::routeLater()
{
    // The zero timer fires once the current handlers have returned. Several signals in one turn
    // queue several calls, which end at the same window because routeWindows() reads the state
    // afresh.
    QPointer<AppDelegate> weak(this);
    QTimer::singleShot(0, this, [weak] {
        if (weak)
            weak->routeWindows();
    });
}

// Picks the window from the present state alone, whichever signal led here. Password recovery wins
// over a signed-in session: it needs the sign-in window even when isAuthenticated() is true.
void AppDelegate::routeWindows()
{
    const auto &auth = m_model.auth();
    const bool loginPath = auth.isPasswordRecoveryMode() || auth.isPasswordRecoveryCompleted() || !m_model.isAuthenticated();
    // While the first session is being resolved the windows stay as they are; otherwise a user who
    // is about to be signed in would see the sign-in window first. Recovery does not wait for
    // this.
    if (!(auth.isPasswordRecoveryMode() || auth.isPasswordRecoveryCompleted()) && auth.isResolvingInitialSession())
        return;
    if (!loginPath) {
        dropWindow(m_loginWindow);
        if (m_model.hasCompletedOnboarding())
            enterMainApp();
        else
            showOnboardingWindow();
        return;
    }
    // Clearing the flag lets the next enterMainApp() set up the recording flow again for the new
    // session.
    m_recordingFlowStarted = false;
    closeMainWindow();
    dropWindow(m_onboardingWindow);
    showLoginWindow();
}

// Waits for the stored session for at most 30 steps of 100 ms, about 3 s, and then routes by what
// is known. A session that resolves later still arrives through routeLater().
QCoro::Task<> AppDelegate::performInitialRouting()
{
    QPointer<AppDelegate> weak(this);
    Clock &clock = m_model.clock();
    // Each co_await may resume after the delegate is gone, so members are reached through weak,
    // tested on every pass and once more after the loop. From there on nothing suspends, and they
    // can be used directly.
    for (int i = 0; i < 30; ++i) {
        if (!weak || !weak->m_model.auth().isResolvingInitialSession())
            break;
        co_await sleepFor(clock, 100ms);
    }
    if (!weak)
        co_return;
    if (m_model.isAuthenticated()) {
        if (m_model.hasCompletedOnboarding())
            enterMainApp();
        else
            showOnboardingWindow();
    } else {
        showLoginWindow();
    }
}

// Loads a QML window, hands it the properties and hooks it to this delegate. The result is null,
// after a log entry, when loading or creation fails, so callers test it before use. The caller has
// to store the window in one of the QPointer members; nothing is kept here.
QQuickWindow *AppDelegate::createWindow(const QString &file, const QVariantMap &properties)
{
    QQmlComponent component(m_engine.get(), QUrl(file));
    if (!component.isReady()) { // creating from a component in error crashes
        qCCritical(lcDelegate) << "cannot load" << file << component.errorString();
        return nullptr;
    }
    // Initial properties are in place before the component completes. The application model is
    // inserted last and replaces an entry of the same name.
    QVariantMap initial = properties;
    initial.insert(QStringLiteral("appModel"), QVariant::fromValue<QObject *>(&m_model));
    QObject *object = component.createWithInitialProperties(initial);
    auto *window = qobject_cast<QQuickWindow *>(object);
    // Either nothing was created or the root object is not a QQuickWindow. Deleting null does
    // nothing, so both cases share this path.
    if (!window) {
        qCCritical(lcDelegate) << "cannot create" << file << component.errorString();
        delete object;
        return nullptr;
    }
    // The filter is what brings Close, Move and Resize to eventFilter(). The code that lets a
    // window go takes it off again.
    window->installEventFilter(this);
    connect(window, &QWindow::visibleChanged, this, [this] { updateTray(); });
    nameQtDialogControls(window);
    pruneHiddenAccessibles(window);
    return window;
}

// Brings a window to the front whether it is new, hidden or minimized. Only the minimized bit is
// cleared, so a maximized window comes back maximized.
void AppDelegate::presentWindow(QQuickWindow *window)
{
    if (!window)
        return;
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
    m_policy = ActivationPolicy::Regular;
}

// The member is taken by reference and cleared before hide(), so handlers that hide() sets off
// already find no window in it. deleteLater() keeps the object alive until control is back in the
// event loop, as the call may come from one of the window's own handlers.
void AppDelegate::dropWindow(QPointer<QQuickWindow> &window)
{
    if (!window)
        return;
    QQuickWindow *w = window.data();
    window.clear();
    w->removeEventFilter(this);
    w->hide();
    w->deleteLater();
}

// Presents the open sign-in window or builds a new one. The models for the QML stay in unique_ptrs
// until the window exists, so a failed load deletes them; after that they become the window's
// children.
void AppDelegate::showLoginWindow()
{
    m_policy = ActivationPolicy::Regular;
    if (m_loginWindow) {
        presentWindow(m_loginWindow);
        return;
    }
    QVariantMap properties{{QStringLiteral("stage"), QStringLiteral("login")}};
    // An account deletion's outcome stays on the sign-in window until the next sign-in.
    if (account::ProfileManager *profile = m_model.profileManager())
        properties.insert(QStringLiteral("profile"), QVariant::fromValue<QObject *>(profile));
    // The sign-in pages drive the real sign-in manager; without one the window has no pages.
    // The introduction comes first; its sign-in button opens these pages, their back button
    // returns to the story.
    auto introduction = std::make_unique<onboarding::BetaIntroductionModel>();
    properties.insert(QStringLiteral("introduction"), QVariant::fromValue<QObject *>(introduction.get()));
    std::unique_ptr<account::AuthenticationContent> content;
    if (account::AuthManager *manager = m_model.auth().authManager()) {
        account::AuthenticationContent::Options options;
        // The story and the page content both end as children of the window, and one can be
        // destroyed before the other, so the callback tests a QPointer.
        QPointer<onboarding::BetaIntroductionModel> story(introduction.get());
        options.onBack = [story] {
            if (story)
                story->closeSignIn();
        };
        content = std::make_unique<account::AuthenticationContent>(*manager, m_model.clock(), std::move(options));
        properties.insert(QStringLiteral("authContent"), QVariant::fromValue<QObject *>(content.get()));
    }
    auto *window = createWindow(kSetupWindow, properties);
    if (!window)
        return;
    introduction.release()->setParent(window);
    if (content)
        content.release()->setParent(window);
    window->resize(780, 690);
    window->setMinimumSize(QSize(430, 620));
    // The offset is half of 780 by 690, which puts the middle of the window on the middle of the
    // usable area: a centre of (959, 539) gives a corner at (569, 194).
    if (QScreen *screen = window->screen())
        window->setPosition(screen->availableGeometry().center() - QPoint(390, 345));
    attachGuestPreview(window, m_model);
    m_loginWindow = window;
    presentWindow(window);
}

namespace {

/// The onboarding window's model over the application model, owned by the window.
void attachOnboarding(QQuickWindow *window, MacAppModel &model)
{
    // The host comes first because the onboarding model is built over it. The property is set
    // last, when both are ready for the QML to read.
    auto *host = new MacOnboardingHost(model, window);
    std::shared_ptr<onboarding::PermissionProbe> probe = makePermissionProbe(model);
    auto *onboarding = new onboarding::OnboardingModel(*host, std::move(probe), model.clock(), host);
    window->setProperty("onboarding", QVariant::fromValue<QObject *>(onboarding));
}

} // namespace

// Three ways lead to the window: a visible sign-in window is converted in place, an open
// onboarding window is presented, and otherwise a new one is built.
void AppDelegate::showOnboardingWindow()
{
    m_policy = ActivationPolicy::Regular;
    if (m_loginWindow) {
        if (m_loginWindow->isVisible() && !m_onboardingWindow) {
            // The login window turns into the onboarding window: the view fades out, the window
            // takes the onboarding size keeping its top edge and horizontal centre, and the
            // onboarding view fades in.
            QQuickWindow *window = m_loginWindow.data();
            // The window changes members without passing through dropWindow(), so it keeps its
            // event filter and forgetClosedWindow() later finds it as the onboarding window. Left
            // in m_loginWindow as well, it would be dropped by the next routing.
            m_loginWindow.clear();
            attachOnboarding(window, m_model);
            window->setTitle(QStringLiteral("Настройка Vesko"));
            QMetaObject::invokeMethod(window, "morphToOnboarding");
            m_onboardingWindow = window;
            window->requestActivate();
            return;
        }
        m_loginWindow->hide();
    }
    dropWindow(m_loginWindow);
    if (m_onboardingWindow) {
        presentWindow(m_onboardingWindow);
        return;
    }
    auto *window = createWindow(kSetupWindow, {{QStringLiteral("stage"), QStringLiteral("onboarding")}});
    if (!window)
        return;
    attachOnboarding(window, m_model);
    window->resize(860, 560);
    // Equal minimum and maximum sizes keep the user from resizing this window.
    window->setMinimumSize(QSize(860, 560));
    window->setMaximumSize(QSize(860, 560));
    if (QScreen *screen = window->screen())
        window->setPosition(screen->availableGeometry().center() - QPoint(430, 280));
    m_onboardingWindow = window;
    presentWindow(window);
}

// Starts the signed-in application once per session. The setup windows go first, even when a
// condition below then ends the call; the flag stops later calls before a second setup.
void AppDelegate::enterMainApp()
{
    dropWindow(m_loginWindow);
    dropWindow(m_onboardingWindow);
    if (!m_model.isAuthenticated() || !m_model.hasCompletedOnboarding())
        return;
    if (m_recordingFlowStarted)
        return;
    // Set before the call to showMainWindow() below: that method comes back here while the flag is
    // false, and the two would call each other without end.
    m_recordingFlowStarted = true;
    m_model.services().flow->setupRecordingFlow();
    QPointer<MacAppModel> model(&m_model);
    spawn([model]() -> QCoro::Task<> {
        if (model)
            co_await model->services().refresh->refreshOnActivation();
    });
    // A start in the tray uses up the hold here and opens no window. The notice covers the case
    // where there is no tray to come back by.
    if (std::exchange(m_holdsMainWindow, false)) {
        tellWhereVeskoWentWithoutATray();
        return;
    }
    showMainWindow();
}

// A state that does not allow the main window leads to the sign-in or onboarding window instead,
// so menus, notifications and reopening can call this without testing the state themselves.
void AppDelegate::showMainWindow()
{
    m_holdsMainWindow = false;
    const auto &auth = m_model.auth();
    if (auth.isPasswordRecoveryMode() || auth.isPasswordRecoveryCompleted() || !m_model.isAuthenticated()) {
        showLoginWindow();
        return;
    }
    if (!m_model.hasCompletedOnboarding()) {
        showOnboardingWindow();
        return;
    }
    // enterMainApp() sets the flag and comes back into this method, which then gets past this
    // test. The hold was cleared at the top, so it cannot keep the window closed on that way.
    if (!m_recordingFlowStarted) {
        enterMainApp();
        return;
    }
    if (m_mainWindow) {
        presentWindow(m_mainWindow);
    } else {
        // Started before the QML is loaded, so the reported time covers loading, creation and the
        // first frame.
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        auto *window = createWindow(kMainWindow, {{QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(m_windowModel.get())}});
        if (!window)
            return;
        // How long a first show takes, for the benchmarks that read the application's output.
        // Queued: a second frame can be swapped before the first report runs, and only the
        // first one is told.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(window, &QQuickWindow::frameSwapped, this, [connection, sinceRequest] {
            // disconnect() returns false for a connection that is already gone; this is how a
            // second queued report is recognised.
            if (!QObject::disconnect(*connection))
                return;
            qCInfo(lcDelegate) << "Main window first frame ms=" << sinceRequest.elapsed();
        }, Qt::QueuedConnection);
        m_toolbar->configure(window);
        window->setTitle(QStringLiteral("Vesko"));
        window->resize(1220, 800);
        restoreWindowFrame(window, QString::fromLatin1(kMainWindowAutosaveName));
        m_mainWindow = window;
        presentWindow(window);
    }
    // Said for a new and a reused window alike; windowShouldClose() takes both back when the user
    // closes it.
    m_windowModel->setShown(true);
    m_model.features().translationPreparation.setHostWindowVisible(true);
}

// Removes the main window altogether when routing falls back to sign-in. A close by the user goes
// through windowShouldClose() instead, which keeps the window.
void AppDelegate::closeMainWindow()
{
    m_model.features().translationPreparation.setHostWindowVisible(false);
    if (m_mainWindow) {
        // The window stops saving its frame before it goes.
        m_frameAutosaveName.clear();
        m_frameSaveTimer->stop();
    }
    dropWindow(m_mainWindow);
    // Comes after the member is cleared, so the window on its way out no longer counts as visible.
    updateActivationPolicy();
}

// Carries out a request left in the model. The action is put back to None before the work starts,
// and None does nothing, so a signal caused by the reset ends in the first case.
void AppDelegate::handleMenuBarAction(MacAppModel::MenuBarAction action)
{
    using A = MacAppModel::MenuBarAction;
    switch (action) {
    case A::None:
        return;
    case A::OpenMain:
    case A::OpenMainFromPanel:
        m_model.setMenuBarAction(A::None);
        showMainWindow();
        return;
    case A::OpenSettings:
        m_model.setMenuBarAction(A::None);
        // The tab is selected before the window is built or raised, so the right page is already
        // chosen when it appears.
        m_model.setSelectedTab(MacAppModel::SidebarTab::Settings);
        showMainWindow();
        return;
    case A::OpenHistory:
        m_model.setMenuBarAction(A::None);
        m_model.setSelectedTab(MacAppModel::SidebarTab::History);
        showMainWindow();
        return;
    case A::ShowHelp:
        m_model.setMenuBarAction(A::None);
        showHelp();
        return;
    case A::ToggleRecording: {
        m_model.setMenuBarAction(A::None);
        QPointer<AppDelegate> weak(this);
        spawn([weak]() -> QCoro::Task<> {
            if (weak)
                co_await weak->toggleRecordingFromMenu();
        });
        return;
    }
    }
}

// One menu entry starts, cancels or finishes a dictation, depending on the model's state. The
// order of the tests matters: busy states are refused first, then comes a microphone still
// connecting, then a running recording, and what is left means start.
QCoro::Task<> AppDelegate::toggleRecordingFromMenu()
{
    if (!m_model.isAuthenticated() || !m_model.hasCompletedOnboarding())
        co_return;
    // A transcription that belongs to the automatic retry does not stand in the way of a new
    // dictation.
    if (m_model.isTranscribing() && !m_model.automaticRetryRunning())
        co_return;
    if (m_model.isDelivering())
        co_return;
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
    // The hotkeys get the state as it is after the call, not a fixed true, so they stay in step
    // when no recording has begun.
    services.hotkeys->syncToggleActive(m_model.isRecording());
}

// --- Reopening and links --------------------------------------------------------------------

void AppDelegate::handleActivation(const QStringList &urls)
{
    // Links are handled before the windows are raised: when one opens the sign-in window,
    // applicationShouldHandleReopen() finds it visible and does not ask for the main window.
    QList<QUrl> links;
    for (const QString &u : urls)
        links.append(QUrl(u));
    if (!links.isEmpty())
        openURLs(links);
    DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("activated by another launch"));
    applicationShouldHandleReopen();
}

// Handles links with the vesko scheme and the auth host and skips others. For each, the order
// counts: a waiting deletion confirmation may take it, a signed-in user may decline it, and what
// remains goes to the session manager.
void AppDelegate::openURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (url.scheme() != QLatin1String("vesko") || url.host() != QLatin1String("auth"))
            continue;
        // The provider's answer to a deletion's confirmation goes back to the sheet that asked.
        if (account::ProfileManager *profile = m_model.profileManager(); profile && profile->takeAuthCallback(url)) {
            DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("deletion confirmation link received"));
            if (m_mainWindow)
                presentWindow(m_mainWindow);
            continue;
        }
        // A link may switch the account: ask first while someone is signed in.
        if (m_model.isAuthenticated() && !confirmAuthLink(url))
            continue;
        // Only the path: the query carries the sign-in code.
        DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("auth link received: ") + url.path());
        // A change of session that follows from the link reaches routeLater() through the
        // connected signals, which then replaces the sign-in window shown here.
        m_model.auth().handleAuthURL(url);
        showLoginWindow();
    }
}

// Gives the question and its explanation. With an empty email the explanation says that someone is
// signed in without naming the account.
std::pair<QString, QString> AppDelegate::authLinkQuestion(bool recovery, const QString &email)
{
    const QString account = email.isEmpty() ? QStringLiteral("Сейчас выполнен вход в аккаунт Vesko.")
                                            : QStringLiteral("Сейчас выполнен вход как ") + email + QLatin1Char('.');
    if (recovery)
        return {QStringLiteral("Открыть ссылку восстановления пароля?"),
                account
                    + QStringLiteral(" Ссылка завершит вход на этом компьютере и предложит задать новый пароль. Открывай, только если сам "
                                     "запросил восстановление.")};
    return {QStringLiteral("Открыть ссылку входа?"),
            account + QStringLiteral(" Ссылка может переключить Vesko на другой аккаунт. Открывай, только если сам запросил это письмо.")};
}

// True when the user agrees to open the link. A confirmLink callback in the options replaces the
// dialog; in the dialog, anything but the open button counts as no.
bool AppDelegate::confirmAuthLink(const QUrl &link)
{
    const auto user = m_model.auth().currentUser();
    const auto [message, informative] = authLinkQuestion(m_model.auth().isPasswordRecoveryLink(link), user ? user->email : QString());
    if (m_options.confirmLink)
        return m_options.confirmLink(message, informative);
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Vesko"));
    box.setText(message);
    box.setInformativeText(informative);
    QPushButton *open = box.addButton(QStringLiteral("Открыть"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(open);
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton *>(open);
}

// Returns a message for the user when the selection cannot be taken, and nothing on success.
// Success means that the word was handed to the dictionary page and the main window asked for, not
// that the word was stored.
std::optional<QString> AppDelegate::addSelectionToDictionary(const std::optional<QString> &selection)
{
    if (!m_model.isAuthenticated()) {
        showLoginWindow();
        return QStringLiteral("Войди в Vesko и повтори действие.");
    }
    if (!selection)
        return QStringLiteral("Выдели слово или название.");
    // Outer white space goes and inner runs become one space before the length test: "  New   York
    // " becomes "New York", 8 long. size() counts UTF-16 units, so 64 passes, 65 does not, and an
    // emoji made of a surrogate pair counts as two.
    const QString text = selection->simplified();
    if (text.isEmpty() || text.size() > 64)
        return QStringLiteral("Выдели слово или название длиной до 64 символов.");
    auto &features = m_model.features();
    features.dictionaryPage.requestWord(text);
    m_model.setSelectedTab(MacAppModel::SidebarTab::Dictionary);
    showMainWindow();
    return std::nullopt;
}

// Raises each open window in the listed order, so the last one raised ends in front. A minimized
// window does not count as visible; when nothing else is open, showMainWindow() presents the
// window that the state calls for.
void AppDelegate::applicationShouldHandleReopen()
{
    bool anyVisible = false;
    for (QQuickWindow *w : {m_mainWindow.data(), m_loginWindow.data(), m_onboardingWindow.data(), m_helpWindow.data()}) {
        if (w && w->isVisible() && !(w->windowState() & Qt::WindowMinimized)) {
            anyVisible = true;
            w->raise();
            w->requestActivate();
        }
    }
    if (!anyVisible)
        showMainWindow();
}

void AppDelegate::showHelp()
{
    // Signed in, the help is the settings' own section in the main window.
    if (m_model.isAuthenticated()) {
        m_model.setSelectedTab(MacAppModel::SidebarTab::Settings);
        m_model.features().setSettingsSection(QStringLiteral("Справка"));
        showMainWindow();
        return;
    }
    // Without a signed-in user the help has a window of its own, reused until it is closed.
    // forgetClosedWindow() then clears the member, and the next call builds a new window.
    if (!m_helpWindow) {
        auto *window = createWindow(kHelpWindow, {{QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(m_windowModel.get())}});
        if (!window)
            return;
        window->setTitle(QStringLiteral("Справка Vesko"));
        window->resize(700, 740);
        window->setMinimumSize(QSize(520, 500));
        if (QScreen *screen = window->screen())
            window->setPosition(screen->availableGeometry().center() - QPoint(350, 370));
        m_helpWindow = window;
    }
    presentWindow(m_helpWindow);
}

// --- Window lifecycle -----------------------------------------------------------------------

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        auto *window = qobject_cast<QWindow *>(watched);
        // On a refusal windowShouldClose() has already hidden the main window. Ignoring the event
        // and returning true keep Qt from closing it as well.
        if (window && !windowShouldClose(window)) {
            event->ignore();
            return true;
        }
        if (window)
            forgetClosedWindow(window);
    } else if (watched == m_mainWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // The name is empty until a frame has been restored and again once the window is being
        // removed; no save is wanted then. start() on a running timer begins the wait anew.
        if (!m_frameAutosaveName.isEmpty())
            m_frameSaveTimer->start();
    }
    return QObject::eventFilter(watched, event);
}

// True lets the close go on. For the main window the answer is always false: it is hidden and
// kept, so the next showMainWindow() can present it without loading the QML again.
bool AppDelegate::windowShouldClose(QWindow *window)
{
    if (!m_mainWindow || window != m_mainWindow)
        return true;
    // Must come before hide(): saveWindowFrame() skips an invisible window, so a save still
    // waiting on the timer would be lost.
    saveWindowFrame();
    Q_EMIT mainWindowHidden();
    notes::MacNotePlayback::announceMainWindowHidden();
    MacConversationDetail::announceMainWindowHidden();
    m_mainWindow->hide();
    tellWhereVeskoWentWithoutATray();
    m_model.features().translationPreparation.setHostWindowVisible(false);
    // Evaluated after hide(), so the main window itself does not count. Regular then comes from
    // the dock setting or from another visible window.
    if (updateActivationPolicy() == ActivationPolicy::Regular)
        m_mainWindow->showMinimized(); // stays in the taskbar, as the user asked
    m_windowModel->setShown(false); // closed, even where the platform leaves it on screen
    return false;
}

// Posts at most one notice in the life of this delegate. It needs an icon made by createTray()
// while the system reported no tray; without createTray() the availability was never asked, and
// nothing is said.
void AppDelegate::tellWhereVeskoWentWithoutATray()
{
    // Without a tray the hidden application would leave nothing on screen to come back by.
    if (m_toldWithoutTray || !m_notifications || !m_tray || m_trayAvailable)
        return;
    m_toldWithoutTray = true;
    m_notifications->post(QString::fromUtf8(kNoTrayTitle), QString::fromUtf8(kNoTrayBody), {});
}

// Releases a sign-in, onboarding or help window that the user closes. This runs inside the
// window's own close event, hence deleteLater(). The member is cleared before the policy is
// computed, because the window is still visible at this point.
void AppDelegate::forgetClosedWindow(QWindow *window)
{
    for (QPointer<QQuickWindow> *w : {&m_loginWindow, &m_onboardingWindow, &m_helpWindow}) {
        if (*w && w->data() == window) {
            QQuickWindow *closed = w->data();
            w->clear();
            closed->removeEventFilter(this);
            closed->deleteLater();
        }
    }
    updateActivationPolicy();
}

// Regular while the main, sign-in or onboarding window is visible or the setting asks for the
// dock; the help window has no say.
AppDelegate::ActivationPolicy AppDelegate::updateActivationPolicy()
{
    bool visible = false;
    for (QQuickWindow *w : {m_mainWindow.data(), m_loginWindow.data(), m_onboardingWindow.data()})
        visible = visible || (w && w->isVisible());
    m_policy = visible || m_model.showInDock() ? ActivationPolicy::Regular : ActivationPolicy::Accessory;
    return m_policy;
}

// Puts the main window back where it was, or in the middle of a screen when
// decideMainWindowFrame() finds the stored frame unusable for the present screens. Setting the
// autosave name at the end is what turns saving on.
void AppDelegate::restoreWindowFrame(QQuickWindow *window, const QString &autosaveName)
{
    window->setMinimumSize(QSize(kMainWindowMinWidth, kMainWindowMinHeight));
    const QString key = windowFrameKey(autosaveName);
    QList<QRect> screens;
    // Stays -1 when no listed screen is the primary one.
    int mainScreen = -1;
    const auto all = QGuiApplication::screens();
    for (int i = 0; i < all.size(); ++i) {
        screens.append(all[i]->availableGeometry());
        if (all[i] == QGuiApplication::primaryScreen())
            mainScreen = i;
    }
    const auto decision = decideMainWindowFrame(m_model.defaults().optionalString(key), screens, mainScreen);
    if (decision.frame) {
        window->setGeometry(*decision.frame);
    } else {
        // No usable frame: the stored value goes, so the next launch does not try it again.
        m_model.defaults().remove(key);
        window->resize(decision.fallbackSize);
        const QRect area = decision.fallbackScreen.value_or(QRect(QPoint(0, 0), decision.fallbackSize));
        // A fallback of 1000 by 700 on a usable area of 1920 by 1080 at the origin has the centre
        // (959, 539) and so the corner (459, 189).
        window->setPosition(area.center() - QPoint(decision.fallbackSize.width() / 2, decision.fallbackSize.height() / 2));
    }
    m_frameAutosaveName = autosaveName;
}

// Called by the timer and just before the main window is hidden. A hidden window is skipped, so
// the value stored while it was last visible stays.
void AppDelegate::saveWindowFrame()
{
    if (m_frameAutosaveName.isEmpty() || !m_mainWindow || !m_mainWindow->isVisible())
        return;
    m_model.defaults().setValue(windowFrameKey(m_frameAutosaveName), encodeWindowFrame(m_mainWindow->geometry()));
}

// --- Termination ----------------------------------------------------------------------------

std::optional<AppDelegate::TerminationKind> AppDelegate::workInProgress() const
{
    // The first match decides which question is asked: a conversation being recorded comes before
    // one being processed, and both before a dictation. An empty result lets requestQuit() end at
    // once.
    auto &conversations = m_model.services().conversations;
    if (conversations->isRecording())
        return TerminationKind::ConversationRecording;
    const bool hasRun = conversations->runID().has_value();
    // Holding the audio or preparing assets counts as processing only together with a run ID;
    // without one the test moves on to the dictation.
    if ((conversations->ownsAudio() && hasRun) || (conversations->isPreparingAssets() && hasRun))
        return TerminationKind::ConversationProcessing;
    // A transcription of the automatic retry alone does not hold the quit.
    if (m_model.isRecording() || m_model.isPreparingMicrophone() || m_model.isDelivering()
        || (m_model.isTranscribing() && !m_model.automaticRetryRunning()))
        return TerminationKind::Dictation;
    return std::nullopt;
}

// Now means that terminate() has been called, Later that it will be called without another
// request, and Cancel that the user chose to stay. A second request while one is pending asks
// nothing and starts nothing.
AppDelegate::TerminationReply AppDelegate::requestQuit(QuitSource source)
{
    if (m_terminated)
        return TerminationReply::Now;
    if (m_quitPending)
        return TerminationReply::Later;
    const auto kind = workInProgress();
    if (!kind) {
        terminate();
        return TerminationReply::Now;
    }
    if (source == QuitSource::User) {
        if (m_options.askToQuit(*kind) != 1000)
            return TerminationReply::Cancel;
    }
    // A conversation being recorded is the one kind that is given time to stop; other work is
    // broken off here.
    if (*kind != TerminationKind::ConversationRecording) {
        terminate();
        return TerminationReply::Now;
    }
    // Stop the conversation cleanly: end 0.8 s after the recorder has stopped, 6 s at the latest.
    m_quitPending = true;
    QPointer<AppDelegate> weak(this);
    // Shared by both timers. If the recorder reports its stop after 2 s, the quit comes at 2.8 s
    // and the 6 s timer finds the reply sent. If it reports after 5.5 s, the limit comes first and
    // the timer at 6.3 s has no effect.
    auto reply = std::make_shared<MacTerminationReply>([weak] {
        if (weak)
            weak->terminate();
    });
    Clock &clock = m_model.clock();
    m_model.services().conversations->stopRecording(QString::fromUtf8(kConversationStopMessage), [reply, &clock, this] {
        clock.schedule(seconds(0.8), this, [reply] { reply->send(); });
    });
    clock.schedule(seconds(6.0), this, [reply] { reply->send(); });
    return TerminationReply::Later;
}

// The flag is set before the cleanup and the exit, so a request that arrives during either gets
// Now instead of starting over. The cleanup is called here directly because a replaced
// exitApplication() need not lead to aboutToQuit.
void AppDelegate::terminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    terminationCleanup();
    m_options.exitApplication();
}

// Reached from terminate() and from aboutToQuit; the counter lets the first call through and turns
// the other away.
void AppDelegate::terminationCleanup()
{
    if (m_cleanupRuns > 0)
        return;
    ++m_cleanupRuns;
    auto &services = m_model.services();
    services.audioCapture->stop(std::nullopt);
    if (auto journal = m_model.features().captureJournal)
        journal->finish(true, false);
    services.textInserter->cancelActivePaste();
    services.music->restoreNow();
    services.analytics->flushAll();
    // A session stored a moment ago is still on its way to the keyring.
    SecretSessionStorage::finishWrites(std::chrono::seconds(2));
}

// --- Notifications --------------------------------------------------------------------------

void AppDelegate::routeNotificationResponse(const QVariantMap &userInfo)
{
    // A missing key and a value of another type both give nothing, so the cases below need to test
    // for presence alone.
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
    QTimer::singleShot(0, this, [weak, type, date, conversation, owner] {
        if (!weak)
            return;
        // Without a type the main window opens and nothing more happens. A summary needs both
        // owner and conversation, or it is dropped without a window. A type not named here opens
        // the window first and passes the tap on if a date came along.
        if (!type) {
            weak->showMainWindow();
        } else if (*type == QLatin1String("app_update")) {
            weak->m_model.services().updater->checkForUpdates();
        } else if (*type == QLatin1String("conversation_summary")) {
            if (!owner || !conversation)
                return;
            weak->m_model.conversations().setPendingSummaryDestination(*owner, *conversation);
            weak->showMainWindow();
        } else {
            weak->showMainWindow();
            if (date)
                weak->m_model.handlePushNotificationTap(*type, *date);
        }
    });
}

// --- Tray -----------------------------------------------------------------------------------

void AppDelegate::createTray()
{
    // Asked once, before the icon exists: the check makes a tray icon of its own, whose end
    // takes the shared D-Bus menu of a running icon with it.
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    QPointer<AppDelegate> weak(this);
    m_menuBar = std::make_unique<MenuBarView>(m_model, [weak](const MenuBarItem &item) {
        if (weak)
            weak->performMenuBarItem(item);
    });
    m_tray = new QSystemTrayIcon();
    m_tray->setContextMenu(m_menuBar->menu());
    // A single or double click brings the windows back; other reasons, such as the request for the
    // context menu, are left to the tray.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            applicationShouldHandleReopen();
    });
    connect(&m_model, &MacAppModel::changed, this, &AppDelegate::updateTray);
    connect(&m_model, &MacAppModel::isRecordingChanged, this, &AppDelegate::updateTray);
    connect(&m_model, &MacAppModel::isTranscribingChanged, this, &AppDelegate::updateTray);
    // Linux trays have no template images: the mark follows the colour scheme.
    connect(&controls::Theme::instance(), &controls::Theme::schemeChanged, this, &AppDelegate::updateTray);
    // Sets the icon before show(), as a tray icon without an image has nothing to display.
    updateTray();
    m_tray->show();
    Q_EMIT trayReady();
}

// Null until createTray() has run, which the options can leave out.
QMenu *AppDelegate::trayMenu() const { return m_menuBar ? m_menuBar->menu() : nullptr; }

// Also connected to the visibility of each created window, which changes with or without a tray,
// so a missing icon is an ordinary case. Icon and tooltip are made from the same three values and
// so agree.
void AppDelegate::updateTray()
{
    if (!m_tray)
        return;
    const auto version = m_model.services().updater ? m_model.services().updater->availableVersion() : std::nullopt;
    const bool recording = m_model.isRecording();
    const bool transcribing = m_model.isTranscribing();
    m_tray->setIcon(trayIcon(trayBadge(recording, transcribing, version)));
    m_tray->setToolTip(trayAccessibilityLabel(recording, transcribing, version));
}

// Commands that open a window or toggle the recording are left in the model as an action, and the
// queued signal brings them to handleMenuBarAction() in a later turn of the event loop. The others
// act here or start a coroutine.
void AppDelegate::performMenuBarItem(const MenuBarItem &item)
{
    using A = MacAppModel::MenuBarAction;
    auto &updater = m_model.services().updater;
    switch (item.command) {
    case MenuBarCommand::none:
        return;
    case MenuBarCommand::installUpdate:
    case MenuBarCommand::checkForUpdates:
        if (updater)
            updater->checkForUpdates();
        return;
    case MenuBarCommand::toggleRecording:
        m_model.setMenuBarAction(A::ToggleRecording);
        return;
    case MenuBarCommand::copyLastText:
        m_model.copyLastText();
        return;
    case MenuBarCommand::retryOldestDraft: {
        // The model is watched here, not the delegate, as the retry uses nothing else.
        QPointer<MacAppModel> model(&m_model);
        spawn([model]() -> QCoro::Task<> {
            if (model)
                co_await model->retryDraft(std::nullopt, false);
        });
        return;
    }
    case MenuBarCommand::openHistory:
        m_model.setMenuBarAction(A::OpenHistory);
        return;
    case MenuBarCommand::signIn:
    case MenuBarCommand::openMain:
        m_model.setMenuBarAction(A::OpenMain);
        return;
    case MenuBarCommand::openSettings:
        m_model.setMenuBarAction(A::OpenSettings);
        return;
    case MenuBarCommand::showHelp:
        m_model.setMenuBarAction(A::ShowHelp);
        return;
    case MenuBarCommand::quit:
        // The reply can be dropped: requestQuit() asks the user and calls terminate() itself.
        requestQuit(QuitSource::User);
        return;
    case MenuBarCommand::selectInputDevice:
        m_model.selectInputDevice(item.inputDeviceUID);
        // Every view that shows the choice reads it again.
        Q_EMIT m_model.changed();
        return;
    }
}

} // namespace vesko::app

#include "moc_appdelegate.cpp"
