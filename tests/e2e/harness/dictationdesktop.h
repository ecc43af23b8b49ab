#pragma once
// @brief One signed-in Vesko on the test desktop, with its services on 127.0.0.1, ready to
// dictate into a focused text field.
//
// The desktop has its own XDG folders and home; the fake hosted backend knows one account,
// whose session is signed in beforehand into the desktop's keyring the way the application's
// sign-in would store it; the application reads its service addresses from the environment.
//
//   DictationDesktop desktop;
//   ASSERT_TRUE(desktop.signIn());
//   ASSERT_TRUE(desktop.launch());
//   auto field = desktop.openTextField();
//   desktop.service().setTranscript(QStringLiteral("Привет."));
//   auto run = desktop.dictate(wav, QStringLiteral("Привет."));

#include "desktopharness.h"
#include "faultrelay.h"
#include "fakeveskoservice.h"

#include "fakehostedbackend.h"
#include "testenvironment.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko::e2e {

class DictationDesktop {
public:
    static inline const QString userId = QStringLiteral("5b1f2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    static inline const QString email = QStringLiteral("tester@vesko.test");
    static inline const QString password = QStringLiteral("correct horse battery");

    DictationDesktop();
    ~DictationDesktop();

    FakeVeskoService &service() { return *m_service; }
    test::FakeHostedBackend &backend() { return *m_backend; }
    AppProcess *app() { return m_app.get(); }
    QString root() const { return m_env.root(); }
    /// Where the application keeps its local-recognition models.
    QString recognitionRoot() const;

    /// Signs the account in and leaves its session in the keyring, with `recognitionMode`
    /// beside it as the application keeps it (empty: none); false with a reason.
    bool signIn(QString *error = nullptr);
    QString recognitionMode = QStringLiteral("automatic");
    /// The keyring item the application keeps the account's recognition mode in, beside the session.
    static QString recognitionModeItem() { return QStringLiteral("recognition-mode.") + owner(); }
    /// Marks onboarding done, so the hotkey works at once after launch.
    void completeOnboarding();
    /// The appearance ("light", "dark") the application starts in from its next launch.
    void setAppearance(const QString &appearance);
    /// The application reaches both services through fault relays from its next launch.
    void routeThroughRelays();
    /// The relays in front of the Vesko service and of the hosted backend; null without them.
    FaultRelay *serviceRelay() { return m_serviceRelay.get(); }
    FaultRelay *backendRelay() { return m_backendRelay.get(); }
    /// Both services go away (every connection ends, new ones are refused) / come back on
    /// the same ports.
    void stopServices();
    bool restartServices();
    /// Starts the application and waits until it is signed in and its hotkey is armed.
    bool launch(QString *error = nullptr);
    /// The application signs in by itself (through its own sign-in pages): no session is kept
    /// from an earlier run, and the one it stores goes with the desktop.
    void leaveSignInToTheApplication();
    /// Starts the application without a stored session and waits for its first window.
    bool launchSignedOut(QString *error = nullptr);
    /// The command-line arguments of the next launches.
    void setLaunchArguments(QStringList arguments) { m_launchArguments = std::move(arguments); }
    /// Waits until the recording flow is set up and the hotkey tap listens.
    bool waitUntilReady(QString *error = nullptr);
    void quit();

    /// A focused text-field window; `arguments` go to the field program ("--field edit",
    /// "--terminal", "--text ...").
    std::unique_ptr<TextFieldWindow> openTextField(QString *error = nullptr, const QStringList &arguments = {});
    /// The same with the GTK field ("--terminal" for its terminal-like form).
    std::unique_ptr<TextFieldWindow> openGtkField(QString *error = nullptr, const QStringList &arguments = {});
    /// Runs while dictate() holds the hotkey and the application records, before the speech.
    std::function<void()> duringRecording;

    struct Dictation {
        bool delivered = false;
        qint64 pressedAt = 0;
        qint64 recordingAt = 0; ///< the application reported that it records
        qint64 releasedAt = 0;
        qint64 textAt = 0;      ///< the field showed the text
        qsizetype firstLine = 0; ///< the application's output of this dictation starts here
        QString failure;
    };
    /// The X key that dictate() holds: right Ctrl, the default hotkey, until a test changes it.
    void setHotkeyKey(unsigned keycode) { m_hotkeyKey = keycode; }

    /// Holds the hotkey, plays `wav` into the microphone, releases, and waits until the
    /// field holds `expected` (when given).
    Dictation dictate(TextFieldWindow &field, const QString &wav, const std::optional<QString> &expected,
                      std::chrono::milliseconds deliveryTimeout = 20s);

    /// The same into any program: `bringToFront` makes its field the focused one; the caller
    /// checks what arrived.
    Dictation dictateInto(const std::function<bool()> &bringToFront, const QString &wav);

    /// Holds the hotkey, plays `wav` into the microphone and kills the application while the
    /// key is still held, so the recording is cut off in the middle.
    Dictation dictateAndKill(TextFieldWindow &field, const QString &wav);

    /// An environment variable of the application from its next launch.
    void setAppEnvironment(const QString &name, const QString &value) { m_extraEnvironment.insert(name, value); }
    /// The application's session bus from its next launch; the desktop's when empty. Its
    /// accessibility reaches the desktop's accessibility bus only when that bus names it.
    void setSessionBus(const QString &address) { m_sessionBus = address; }

    /// The canonical account id as the application keeps its folders.
    static QString owner() { return userId.toLower(); }

    /// The environment the application runs in: the desktop's private folders and services.
    QProcessEnvironment appEnvironment();

private:
    /// Presses the hotkey with `bringToFront`'s window in front and holds it until a recording
    /// starts: the run so far, its failure said when none started (the key released then).
    Dictation holdIntoRecording(const std::function<bool()> &bringToFront);
    std::unique_ptr<TextFieldWindow> readyField(std::unique_ptr<TextFieldWindow> field, QString *error, bool waitForTree);
    bool startApp(QString *error);
    void endStrayInstance();
    QStringList m_launchArguments;

    // Read before the environment below moves XDG_RUNTIME_DIR, where the audio server lives.
    QString m_pulseServer = pulseServer();
    test::TestEnvironment m_env;
    std::unique_ptr<test::FakeHostedBackend> m_backend;
    std::unique_ptr<FakeVeskoService> m_service;
    std::unique_ptr<FaultRelay> m_serviceRelay;
    std::unique_ptr<FaultRelay> m_backendRelay;
    std::unique_ptr<AppProcess> m_app;
    Keyboard m_keys;
    unsigned m_hotkeyKey = Keyboard::rightControl;
    bool m_signedIn = false;
    QProcessEnvironment m_extraEnvironment;
    QString m_sessionBus;
};

} // namespace vesko::e2e
