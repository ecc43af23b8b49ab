// Vesko: the tray application.
#include "diagnosticlogger.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesko"));
    QApplication::setApplicationVersion(QStringLiteral(VESKO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vesko/icons/vesko.svg")));

    vesko::DiagnosticLogger::shared().info(QStringLiteral("App"), QStringLiteral("Linux app launched"));

    QSystemTrayIcon tray(QApplication::windowIcon());
    QMenu menu;
    menu.addAction(QStringLiteral("Выйти из Vesko"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("Vesko"));
    tray.show();
    return app.exec();
}
