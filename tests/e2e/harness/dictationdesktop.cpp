#include "dictationdesktop.h"

#include "coroutinetest.h"

#include <service/hostedbackend.h>
#include <service/sessionstorage.h>
#include <support/clock.h>
#include <support/typedsettings.h>


#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDateTime>
#include <QDir>

#include <csignal>
#include <iostream>

namespace vesko::e2e {

namespace {
const QString kSessionKey = QStringLiteral("session");
const QString kFlowKey = QStringLiteral("pending-flow");

// The application's readiness: the recording flow is set up (its hotkey handlers installed).
const QRegularExpression kFlowReady(QStringLiteral("Recording flow initialized"));
const QRegularExpression kTapReady(QStringLiteral("Hotkey event tap started"));
// The main window has drawn: it asked for the focus before (once it saw itself mapped).
const QRegularExpression kMainWindowDrawn(QStringLiteral("Main window first frame"));
const QString kMainWindowTitle = QStringLiteral("Vesko");
// The dictation records: the microphone stream runs.
const QRegularExpression kRecording(QStringLiteral("Audio capture started"));
} // namespace

DictationDesktop::DictationDesktop()
    : m_backend(std::make_unique<test::FakeHostedBackend>())
    , m_service(std::make_unique<FakeVeskoService>(FakeVeskoService::Account{userId, email}))
{
    // Every test starts with no key held, whatever the one before it left pressed.
    Keyboard::releaseAll();
    QDir().mkpath(root() + QStringLiteral("/home"));
    m_backend->addUser(email, password, userId);
    // Tokens live on the real clock: the application checks their expiry against it.
    m_backend->setNow(QDateTime::currentSecsSinceEpoch());
    m_backend->setTokenLifetime(3600);
}

DictationDesktop::~DictationDesktop()
{
    quit();
    if (m_signedIn) {
        SecretSessionStorage storage;
        storage.remove(kSessionKey);
        storage.remove(kFlowKey);
        storage.remove(recognitionModeItem());
        SecretSessionStorage::finishWrites(30s);
    }
}

QString DictationDesktop::recognitionRoot() const { return m_env.dataHome() + QStringLiteral("/Vesko/Recognition/v1"); }

bool DictationDesktop::signIn(QString *error)
{
    SecretSessionStorage storage;
    HostedBackendConfig config;
    config.projectURL = m_backend->projectUrl();
    config.anonKey = m_backend->anonKey();
    config.realtimeURL = m_backend->realtimeUrl();
    HostedBackendClient client(config, storage, Clock::system());
    const QString mail = email;
    const QString secret = password;
    try {
        const HostedSession session = test::runTask(client.signInWithPassword(mail, secret));
        if (session.user.id.compare(userId, Qt::CaseInsensitive) != 0) {
            if (error)
                *error = QStringLiteral("signed in as %1").arg(session.user.id);
            return false;
        }
    } catch (const std::exception &e) {
        if (error)
            *error = QStringLiteral("sign-in failed: ") + QString::fromUtf8(e.what());
        return false;
    }
    m_signedIn = true;
    // As the application keeps it once its own sign-in has chosen the default.
    if (recognitionMode.isEmpty())
        storage.remove(recognitionModeItem());
    else
        storage.store(recognitionModeItem(), recognitionMode.toUtf8());
    if (!SecretSessionStorage::finishWrites(30s) || !storage.usesKeyring()) {
        if (error)
            *error = QStringLiteral("the keyring did not answer; the session stayed in memory");
        return false;
    }
    return true;
}

void DictationDesktop::routeThroughRelays()
{
    if (!m_serviceRelay)
        m_serviceRelay = std::make_unique<FaultRelay>(m_service->http().port());
    if (!m_backendRelay)
        m_backendRelay = std::make_unique<FaultRelay>(m_backend->http().port());
}

void DictationDesktop::stopServices()
{
    m_service->stop();
    m_backend->stop();
    // A relay would take a new connection and then reset it, which is not how a service that
    // has gone away answers, and which Qt's network access can miss: a request whose fresh
    // connection is reset before the request is on it waits out its whole transfer timeout.
    for (FaultRelay *relay : {m_serviceRelay.get(), m_backendRelay.get()})
        if (relay)
            relay->refuse(true);
}

bool DictationDesktop::restartServices()
{
    bool back = m_service->restart();
    back = m_backend->restart() && back;
    for (FaultRelay *relay : {m_serviceRelay.get(), m_backendRelay.get()})
        if (relay)
            back = relay->refuse(false) && back;
    return back;
}

void DictationDesktop::completeOnboarding()
{
    TypedSettings settings(TypedSettings::applicationSettingsPath());
    settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
}

void DictationDesktop::setAppearance(const QString &appearance)
{
    TypedSettings settings(TypedSettings::applicationSettingsPath());
    settings.setValue(QStringLiteral("VeskoMac.appearance"), appearance);
}

QProcessEnvironment DictationDesktop::appEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root() + QStringLiteral("/home"));
    environment.insert(QStringLiteral("PULSE_SERVER"), m_pulseServer);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} [%{category}] %{message}"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvantelisoft.vesko.*.info=true"));
    const QString api = (m_serviceRelay ? m_serviceRelay->url() : service().baseUrl()).toString();
    const QString project = (m_backendRelay ? m_backendRelay->url() : m_backend->projectUrl()).toString();
    environment.insert(QStringLiteral("VeskoAPIBaseURL"), api);
    environment.insert(QStringLiteral("VeskoHostedBackendURL"), project);
    environment.insert(QStringLiteral("VeskoHostedBackendKey"), m_backend->anonKey());
    environment.insert(QStringLiteral("VESKO_API_BASE_URL"), api);
    environment.insert(QStringLiteral("VESKO_BACKEND_URL"), project);
    environment.insert(QStringLiteral("VESKO_BACKEND_KEY"), m_backend->anonKey());
    // The background preparation downloads the on-device model as soon as it may: a test that
    // wants one serves it (FakeModelHub), the others leave nothing of the real hub's 2.5 GB to
    // fetch (port 1 on the loopback refuses at once).
    environment.insert(QStringLiteral("VeskoModelHubURL"), QStringLiteral("http://127.0.0.1:1"));
    environment.insert(m_extraEnvironment);
    if (!m_sessionBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    return environment;
}

void DictationDesktop::endStrayInstance()
{
    // A `vesko --dictation` the desktop's shortcut ran late, after the test before this one
    // ended its Vesko, starts a Vesko of its own: this launch would hand over to it and end.
    QDBusConnection bus = m_sessionBus.isEmpty() ? QDBusConnection::sessionBus()
                                                 : QDBusConnection::connectToBus(m_sessionBus, QStringLiteral("e2e-stray"));
    if (!bus.isConnected() || !bus.interface())
        return;
    const QString name = QStringLiteral("com.orvantelisoft.vesko.Instance");
    const QDBusReply<uint> owner = bus.interface()->servicePid(name);
    if (!owner.isValid() || owner.value() == 0)
        return;
    if (m_app && m_app->isRunning() && m_app->processId() == qint64(owner.value()))
        return; // the test's own, which a second launch is meant to meet
    std::cout << "ending a Vesko nobody launched here (pid " << owner.value() << ")" << std::endl;
    ::kill(pid_t(owner.value()), SIGTERM);
    if (!waitUntil([&] { return !bus.interface()->isServiceRegistered(name).value(); }, 10s))
        ::kill(pid_t(owner.value()), SIGKILL);
    waitUntil([&] { return !bus.interface()->isServiceRegistered(name).value(); }, 5s);
}

bool DictationDesktop::startApp(QString *error)
{
    endStrayInstance();
    m_app = std::make_unique<AppProcess>(appEnvironment());
    if (!m_app->start(m_launchArguments)) {
        if (error)
            *error = QStringLiteral("vesko did not start: ") + AppProcess::defaultProgram();
        return false;
    }
    return true;
}

bool DictationDesktop::launch(QString *error)
{
    if (!startApp(error))
        return false;
    // Signed in: the application asked the service for the account with the stored session.
    const bool accountLoaded = waitUntil([this] { return service().http().count("GET", QStringLiteral("/v1/auth/me")) > 0 || !m_app->isRunning(); }, 25s)
                               && m_app->isRunning();
    if (!accountLoaded) {
        if (error)
            *error = QStringLiteral("the application never loaded the account\n") + m_app->transcript();
        return false;
    }
    return true;
}

void DictationDesktop::leaveSignInToTheApplication()
{
    SecretSessionStorage storage;
    storage.remove(kSessionKey);
    storage.remove(kFlowKey);
    SecretSessionStorage::finishWrites(30s);
    m_signedIn = true;
}

bool DictationDesktop::launchSignedOut(QString *error)
{
    if (!startApp(error))
        return false;
    if (!m_app->waitForWindow(25s)) {
        if (error)
            *error = QStringLiteral("the application never showed its sign-in window\n") + m_app->transcript();
        return false;
    }
    return true;
}

bool DictationDesktop::waitUntilReady(QString *error)
{
    if (!m_app) {
        if (error)
            *error = QStringLiteral("the application was not launched");
        return false;
    }
    const bool ready = m_app->waitForLine(kFlowReady, 25s) && m_app->waitForLine(kTapReady, 25s);
    if (!ready) {
        if (error)
            *error = QStringLiteral("the recording flow never got ready\n") + m_app->transcript();
        return false;
    }
    // A signed-in launch opens the main window, which takes the focus when it appears: a
    // field opened before it would lose the focus to it halfway through a dictation.
    if (!m_app->waitForWindow(15s)) {
        if (error)
            *error = QStringLiteral("the application's main window never appeared\n") + m_app->transcript();
        return false;
    }
    // Listed is not yet drawn: a window asks for the focus only once the application has seen it
    // mapped, which on a loaded machine comes after a field opened next has taken the focus.
    if (m_app->windowTitles().contains(kMainWindowTitle) && !m_app->waitForLine(kMainWindowDrawn, 15s)) {
        if (error)
            *error = QStringLiteral("the application's main window never drew\n") + m_app->transcript();
        return false;
    }
    return true;
}

void DictationDesktop::quit()
{
    if (m_app)
        m_app->stop();
}

std::unique_ptr<TextFieldWindow> DictationDesktop::openTextField(QString *error, const QStringList &arguments)
{
    return readyField(std::make_unique<TextFieldWindow>(arguments), error, true);
}

std::unique_ptr<TextFieldWindow> DictationDesktop::openGtkField(QString *error, const QStringList &arguments)
{
    // GTK puts its tree on the accessibility bus before it maps the window: a focused window
    // has its field there.
    return readyField(TextFieldWindow::gtkField(arguments), error, false);
}

std::unique_ptr<TextFieldWindow> DictationDesktop::readyField(std::unique_ptr<TextFieldWindow> field, QString *error,
                                                              bool waitForTree)
{
    const auto pid = field->waitUntilFocused();
    if (!pid) {
        if (error)
            *error = QStringLiteral("the text field never got the focus");
        return nullptr;
    }
    // A person dictates into a window that is fully there: its accessible tree, which the
    // application reads the field through, appears a moment after the window.
    if (waitForTree && !waitUntil([&] { return accessibleTextsContain(*pid, QStringLiteral("Строка")); }, 15s)) {
        if (error)
            *error = QStringLiteral("the text field never appeared on the accessibility bus");
        return nullptr;
    }
    return field;
}

DictationDesktop::Dictation DictationDesktop::holdIntoRecording(const std::function<bool()> &bringToFront)
{
    Dictation run;
    if (!m_app || !m_app->isRunning() || !m_keys.isAvailable() || !bringToFront()) {
        run.failure = QStringLiteral("no running application, X display or focused field");
        return run;
    }
    run.firstLine = m_app->lineCount();
    run.pressedAt = m_keys.press(m_hotkeyKey);
    const auto recording = m_app->waitForLine(kRecording, 10s, run.firstLine);
    if (!recording) {
        m_keys.release(m_hotkeyKey);
        run.failure = QStringLiteral("the hotkey did not start a recording\n") + m_app->transcript();
        return run;
    }
    run.recordingAt = recording->atMs;
    return run;
}

DictationDesktop::Dictation DictationDesktop::dictateAndKill(TextFieldWindow &field, const QString &wav)
{
    Dictation run = holdIntoRecording([&] { return field.bringToFront(); });
    if (!run.failure.isEmpty())
        return run;
    if (duringRecording)
        duringRecording();
    const bool played = Speaker::play(wav);
    m_app->kill();
    run.releasedAt = m_keys.release(m_hotkeyKey);
    if (!played)
        run.failure = QStringLiteral("paplay failed");
    return run;
}

DictationDesktop::Dictation DictationDesktop::dictateInto(const std::function<bool()> &bringToFront, const QString &wav)
{
    Dictation run = holdIntoRecording(bringToFront);
    if (!run.failure.isEmpty())
        return run;
    const bool played = Speaker::play(wav);
    run.releasedAt = m_keys.release(m_hotkeyKey);
    if (!played)
        run.failure = QStringLiteral("paplay failed");
    return run;
}

DictationDesktop::Dictation DictationDesktop::dictate(TextFieldWindow &field, const QString &wav, const std::optional<QString> &expected,
                                                      std::chrono::milliseconds deliveryTimeout)
{
    Dictation run;
    if (!m_app || !m_app->isRunning()) {
        run.failure = QStringLiteral("the application is not running");
        return run;
    }
    if (!m_keys.isAvailable()) {
        run.failure = QStringLiteral("no X display for XTest");
        return run;
    }
    if (!field.bringToFront()) {
        run.failure = QStringLiteral("the text field could not be brought to the front");
        return run;
    }
    run.firstLine = m_app->lineCount();
    run.pressedAt = m_keys.press(m_hotkeyKey);
    const auto recording = m_app->waitForLine(kRecording, 10s, run.firstLine);
    if (!recording) {
        m_keys.release(m_hotkeyKey);
        run.failure = QStringLiteral("the hotkey did not start a recording\n") + m_app->transcript();
        return run;
    }
    run.recordingAt = recording->atMs;
    if (duringRecording)
        duringRecording();
    const bool played = Speaker::play(wav);
    run.releasedAt = m_keys.release(m_hotkeyKey);
    if (!played) {
        run.failure = QStringLiteral("paplay failed");
        return run;
    }
    if (!expected)
        return run;
    run.delivered = field.waitForValue(*expected, deliveryTimeout);
    if (run.delivered)
        run.textAt = field.valueChangedAtMs().value_or(0);
    else
        run.failure = QStringLiteral("the field holds \"%1\"\n").arg(field.value()) + m_app->transcript();
    return run;
}

} // namespace vesko::e2e
