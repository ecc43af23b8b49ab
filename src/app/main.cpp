// Vesko: the tray application. The single-instance lock comes first, before any model,
// database or task exists; a second process forwards its links to the first and exits 0.
#include "appdelegate.h"
#include <shell/launchatlogin.h>
#include <diagnostics/launchreport.h>
#include "appmodel.h"
#include <shell/displayloss.h>
#include <controls/qttranslations.h>
#include "renderchoice.h"
#include <shell/singleinstance.h>
#include <shell/unixsignals.h>

#include "paths.h"
#include "typedsettings.h"

#include <controls/pulsesoundeffectplayer.h>
#include <controls/theme.h>
#include <support/applicationbuild.h>
#include <support/procstat.h>
#include <support/queuedwork.h>
#include <support/typedsettings.h>

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLocale>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

namespace {

QCommandLineOption dictionaryOption()
{
    return QCommandLineOption(QStringLiteral("add-to-dictionary"),
                              QStringLiteral("Добавить в словарь запущенного Vesko текст (без текста: выделенный текст)."));
}

QCommandLineOption dictationOption()
{
    return QCommandLineOption(QStringLiteral("dictation"),
                              QStringLiteral("Начать или закончить диктовку в запущенном Vesko (для сочетания клавиш рабочего стола)."));
}

QCommandLineOption trayOption()
{
    QCommandLineOption option(QString::fromLatin1(vesko::shell::LaunchAtLogin::kTrayArgument).mid(2),
                              QStringLiteral("Запуск при входе в систему: только значок в трее, без главного окна."));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

void describeArguments(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Vesko: диктовка в любое поле ввода."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(dictionaryOption());
    parser.addOption(dictationOption());
    parser.addOption(trayOption());
    parser.addPositionalArgument(QStringLiteral("ссылки"), QStringLiteral("Ссылки vesko:// для запущенного Vesko."),
                                 QStringLiteral("[текст] [ссылки...]"));
}

/// How the command line reads before Qt has taken its own arguments out of it.
enum class EarlyReading { starts, asksForInformation, refused };

/// The options are read before a display is looked for, so "--help" and "--version" answer on
/// a console and a mistyped option is named rather than reported as no display. Qt's own
/// arguments (a session manager restores Vesko with "-session <id>") count as refused here;
/// with a display QApplication takes them out before the options are read again.
EarlyReading readEarly(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describeArguments(parser);
    if (!parser.parse(arguments))
        return EarlyReading::refused;
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) || parser.isSet(QStringLiteral("version")))
        return EarlyReading::asksForInformation;
    return EarlyReading::starts;
}

/// Vesko's hotkey, paste and panels are X11 ones: in a Wayland session it runs on XWayland
/// too, unless the platform was chosen on purpose (tests run offscreen).
void pinX11Platform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

/// Qt's X11 platform aborts when it finds no display; a person gets a sentence instead.
bool reachesADisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Vesko"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESKO_VERSION));
    vesko::setApplicationBuild(QStringLiteral(VESKO_BUILD_NUMBER));
}

/// `vesko --dictation` runs at every key repeat while the desktop's shortcut is held: the
/// press goes to the running Vesko without a display connection or a window toolkit, so each
/// run costs little and comes when the desktop ran it. With no Vesko running the command
/// starts it as any launch does.
std::optional<int> handDictationPressOver(int argc, char **argv)
{
    if (argc != 2 || QByteArray(argv[1]) != "--dictation" || qEnvironmentVariableIsSet("VESKO_DICTATION_STARTS_APP"))
        return std::nullopt;
    {
        QCoreApplication core(argc, argv);
        nameApplication();
        const auto running = QDBusConnection::sessionBus().isConnected()
            ? QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(vesko::shell::SingleInstance::busName))
            : QDBusReply<bool>();
        if (running.isValid() && running.value()) {
            vesko::shell::SingleInstance instance;
            if (!instance.forwardDictationToggle()) {
                fprintf(stderr, "Vesko недоступен.\n");
                return 1;
            }
            return 0;
        }
    }
    qputenv("VESKO_DICTATION_STARTS_APP", "1");
    ::execv("/proc/self/exe", argv);
    return std::nullopt; // not replaced: started here as it is
}

/// Prints the help, the version or the refusal of the command line in Russian and exits.
[[noreturn]] void answerWithoutStarting(int argc, char **argv)
{
    QCoreApplication information(argc, argv);
    nameApplication();
    vesko::controls::installQtTranslations(information);
    QCommandLineParser parser;
    describeArguments(parser);
    parser.process(information);
    std::exit(EXIT_SUCCESS);
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto handed = handDictationPressOver(argc, argv))
        return *handed;
    const EarlyReading reading = readEarly(argc, argv);
    if (reading == EarlyReading::asksForInformation)
        answerWithoutStarting(argc, argv);
    pinX11Platform();
    const bool displayed = reachesADisplay();
    if (reading == EarlyReading::refused && !displayed)
        answerWithoutStarting(argc, argv);
    if (!displayed) {
        fprintf(stderr, "Vesko не запущен: не найден графический сеанс. Запустите Vesko на рабочем столе "
                        "(переменная DISPLAY указывает на недоступный дисплей или не задана).\n");
        return 1;
    }
    vesko::LaunchReport report;
    // A display that goes away ends the process without the crash of Qt's own exit(1).
    vesko::shell::installDisplayLossHandler();
    QApplication app(argc, argv);
    // Vesko speaks Russian whatever the system's locale: Qt's own dialogs, dates and sizes too.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    nameApplication();
    QApplication::setDesktopFileName(QString::fromLatin1(vesko::paths::applicationId));
    QApplication::setQuitOnLastWindowClosed(false);
    vesko::controls::installQtTranslations(app);

    QCommandLineParser parser;
    describeArguments(parser);
    parser.process(app);

    // "--add-to-dictionary [text]": the selected text (the primary selection when no text is
    // given) goes to the dictionary of the running Vesko.
    const QStringList arguments = parser.positionalArguments();
    const QStringList links = vesko::shell::SingleInstance::acceptedLinks(arguments);
    const bool addsWord = parser.isSet(dictionaryOption());
    std::optional<QString> word;
    if (addsWord) {
        if (!arguments.isEmpty() && vesko::shell::SingleInstance::acceptedLinks({arguments.constFirst()}).isEmpty())
            word = arguments.constFirst();
        else if (const QString selected = QGuiApplication::clipboard()->text(QClipboard::Selection); !selected.isEmpty())
            word = selected;
    }
    vesko::shell::SingleInstance instance;
    const bool togglesDictation = parser.isSet(dictationOption());
    while (instance.claim() == vesko::shell::SingleInstance::Role::Secondary) {
        if (togglesDictation) {
            if (!instance.forwardDictationToggle()) {
                fprintf(stderr, "Vesko недоступен.\n");
                return 1;
            }
            return 0;
        }
        if (addsWord) {
            if (const auto error = instance.forwardDictionaryWord(word)) {
                fprintf(stderr, "%s\n", qPrintable(*error));
                return 1;
            }
            return 0;
        }
        // A first process that ended without taking the links leaves them to this one.
        if (instance.forward(links) != vesko::shell::SingleInstance::Handoff::ownerGone)
            return 0;
    }

    vesko::shell::UnixSignalWatcher signalWatcher;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        signalWatcher.watch(s);

    vesko::app::chooseSceneGraphBackend();
    vesko::TypedSettings settings(vesko::TypedSettings::applicationSettingsPath());
    // Every view draws in the scheme the settings force, else in the desktop's.
    vesko::controls::Theme::instance().attach(settings);
    vesko::controls::Theme::instance().followDesktop();
    // The sound output opens now, off the main thread, so that the first sound a person hears
    // does not wait for a new stream to reach the server.
    vesko::controls::PulseSoundEffectPlayer::shared();
    // Declared before the model, so it runs after the model is gone: the work that the model's
    // teardown cancelled resumes and ends, though the event loop has stopped.
    struct QueuedWorkFinisher {
        ~QueuedWorkFinisher() { vesko::finishQueuedWork(); }
    } queuedWorkFinisher;
    auto services = vesko::app::AppModel::Services::standard(settings);
    services.watchSystem = true;
    vesko::app::AppModel model(settings, std::move(services));
    vesko::app::AppDelegateOptions options;
    // Started by the desktop's dictation shortcut: the field keeps the focus, no main window
    // takes it, and that press is the dictation's.
    options.startsInTray = parser.isSet(trayOption()) || togglesDictation;
    vesko::app::AppDelegate delegate(model, std::move(options));

    instance.dictionaryHandler = [&delegate](std::optional<QString> text) { return delegate.addSelectionToDictionary(text); };
    QObject::connect(&instance, &vesko::shell::SingleInstance::activationRequested, &delegate,
                     &vesko::app::AppDelegate::handleActivation);
    QObject::connect(&instance, &vesko::shell::SingleInstance::dictationToggleRequested, &delegate,
                     &vesko::app::AppDelegate::toggleDictationFromCommand);
    QObject::connect(&instance, &vesko::shell::SingleInstance::dictationShortcutPressed, &delegate,
                     &vesko::app::AppDelegate::pressDictationShortcut);
    vesko::shell::setDisplayLossCleanup([&delegate] { delegate.quitConfirmation().cleanup(); });
    struct DisplayLossCleanupReset {
        ~DisplayLossCleanupReset() { vesko::shell::setDisplayLossCleanup({}); }
    } displayLossCleanupReset;
    QObject::connect(&signalWatcher, &vesko::shell::UnixSignalWatcher::received, &delegate,
                     [&delegate](int) { delegate.requestQuit(vesko::app::AppDelegate::QuitSource::Signal); });
    if (report.enabled())
        QObject::connect(&delegate, &vesko::app::AppDelegate::trayReady, &app, [&report] { report.trayReady(); });

    delegate.start();
    if (togglesDictation) {
        // The desktop ran the command that became this process when the key went down.
        const qint64 age = std::clamp<qint64>(vesko::procstat::bootClockMs() - vesko::procstat::startedAtMs().value_or(vesko::procstat::bootClockMs()),
                                              0, 10000);
        delegate.pressDictationShortcut(age);
    }
    if (addsWord) {
        QTimer::singleShot(0, &delegate, [&delegate, word] {
            if (const auto error = delegate.addSelectionToDictionary(word))
                fprintf(stderr, "%s\n", qPrintable(*error));
        });
    }
    if (!links.isEmpty()) {
        QList<QUrl> urls;
        for (const QString &l : links)
            urls.append(QUrl(l));
        delegate.openURLs(urls);
    }
    return app.exec();
}
