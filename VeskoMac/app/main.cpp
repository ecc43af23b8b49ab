// Vesko: the tray application. The single-instance lock comes first, before any model,
// database or task exists; a second process forwards its links to the first and exits 0.
#include "appdelegate.h"
#include "launchreport.h"
#include "macappmodel.h"
#include "renderchoice.h"
#include "singleinstance.h"
#include "unixsignals.h"

#include "typedsettings.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    vesko::app::LaunchReport report;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesko"));
    QApplication::setApplicationVersion(QStringLiteral(VESKO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vesko"));
    // Closing the last window must not end a tray application; quitting goes through the delegate.
    QApplication::setQuitOnLastWindowClosed(false);

    // "--add-to-dictionary [text]": the selected text (the primary selection when no text is
    // given) goes to the dictionary of the running Vesko.
    const QStringList arguments = QApplication::arguments().mid(1);
    const qsizetype wordFlag = arguments.indexOf(QStringLiteral("--add-to-dictionary"));
    // Stays empty without the flag, and also when the flag has neither a text nor a selection to
    // go with it. For the arguments "--add-to-dictionary foo" the flag is at 0 and 0 + 1 < 2, so
    // the word is "foo".
    std::optional<QString> word;
    if (wordFlag >= 0) {
        if (wordFlag + 1 < arguments.size())
            word = arguments.at(wordFlag + 1);
        else if (const QString selected = QGuiApplication::clipboard()->text(QClipboard::Selection); !selected.isEmpty())
            word = selected;
    }
    const QStringList links = vesko::app::SingleInstance::acceptedLinks(arguments);
    vesko::app::SingleInstance instance;
    // In a second process the dictionary flag takes precedence: the word is forwarded, the links
    // are not, and a failure is printed and ends with exit code 1.
    if (instance.claim() == vesko::app::SingleInstance::Role::Secondary) {
        if (wordFlag >= 0) {
            if (const auto error = instance.forwardDictionaryWord(word)) {
                fprintf(stderr, "%s\n", qPrintable(*error));
                return 1;
            }
            return 0;
        }
        instance.forward(links);
        return 0;
    }

    vesko::app::UnixSignalWatcher signalWatcher;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        signalWatcher.watch(s);

    vesko::app::chooseSceneGraphBackend();
    // Locals are destroyed in reverse order, so the delegate goes first, then the model, and the
    // settings they were built on outlive both. Keep this order of declarations.
    vesko::TypedSettings settings(vesko::TypedSettings::applicationSettingsPath());
    auto services = vesko::app::MacAppModel::Services::standard(settings);
    services.watchSystem = true;
    vesko::app::MacAppModel model(settings, std::move(services));
    vesko::app::AppDelegate delegate(model);

    instance.dictionaryHandler = [&delegate](std::optional<QString> text) { return delegate.addSelectionToDictionary(text); };
    QObject::connect(&instance, &vesko::app::SingleInstance::activationRequested, &delegate,
                     &vesko::app::AppDelegate::handleActivation);
    // SIGTERM, SIGINT and SIGHUP take the same way out; the signal number is ignored. The delegate
    // is the context object, so the connection ends with it.
    QObject::connect(&signalWatcher, &vesko::app::UnixSignalWatcher::received, &delegate,
                     [&delegate](int) { delegate.requestQuit(vesko::app::AppDelegate::QuitSource::Signal); });
    // Connected before the launch call below, so a trayReady emitted during it is not missed.
    if (report.enabled())
        QObject::connect(&delegate, &vesko::app::AppDelegate::trayReady, &app, [&report] { report.trayReady(); });

    delegate.applicationDidFinishLaunching();
    if (wordFlag >= 0) {
        // Runs once the event loop turns, after the launch call has returned. Unlike in a second
        // process, an error here is only printed and the application keeps running.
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
