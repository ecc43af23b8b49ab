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

#include <csignal>

int main(int argc, char **argv)
{
    vesko::app::LaunchReport report;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesko"));
    QApplication::setApplicationVersion(QStringLiteral(VESKO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vesko"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList links = vesko::app::SingleInstance::acceptedLinks(QApplication::arguments().mid(1));
    vesko::app::SingleInstance instance;
    if (instance.claim() == vesko::app::SingleInstance::Role::Secondary) {
        instance.forward(links);
        return 0;
    }

    vesko::app::UnixSignalWatcher signalWatcher;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        signalWatcher.watch(s);

    vesko::app::chooseSceneGraphBackend();
    vesko::TypedSettings settings(vesko::TypedSettings::applicationSettingsPath());
    auto services = vesko::app::MacAppModel::Services::fakes(settings);
    services.watchSystem = true;
    vesko::app::MacAppModel model(settings, std::move(services));
    vesko::app::AppDelegate delegate(model);

    QObject::connect(&instance, &vesko::app::SingleInstance::activationRequested, &delegate,
                     &vesko::app::AppDelegate::handleActivation);
    QObject::connect(&signalWatcher, &vesko::app::UnixSignalWatcher::received, &delegate,
                     [&delegate](int) { delegate.requestQuit(vesko::app::AppDelegate::QuitSource::Signal); });
    if (report.enabled())
        QObject::connect(&delegate, &vesko::app::AppDelegate::trayReady, &app, [&report] { report.trayReady(); });

    delegate.applicationDidFinishLaunching();
    if (!links.isEmpty()) {
        QList<QUrl> urls;
        for (const QString &l : links)
            urls.append(QUrl(l));
        delegate.openURLs(urls);
    }
    return app.exec();
}
