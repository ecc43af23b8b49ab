// What call detection reads from outside: a process's /proc stat line (its command name is
// the program's to choose), window and tab titles, texts of a call's window taken as names,
// page addresses, the application names of call offers, the recording panel's saved frame
// (the settings file's text) and a shortcut id from the desktop's shortcuts portal. Parts are
// split at NUL bytes in that order.
#include "fuzzentry.h"

#include <conversations/capture/callapps.h>
#include <conversations/panel/panelframe.h>
#include <conversations/panel/portalhotkeygrabs.h>

#include <QDir>

namespace vesko::fuzz {

int calls(const QByteArray &input)
{
    const QList<QByteArray> parts = input.split('\0');
    const QString root = scratchPath(QStringLiteral("proc"));
    QDir().mkpath(root + QStringLiteral("/77"));
    writeScratch(QStringLiteral("proc/77/stat"), parts.value(0));
    const ProcessTable table{root};
    (void)table.parent(77);
    (void)table.executable(77);
    (void)CallSite::siteFromTitle(QString::fromUtf8(parts.value(1)));
    // A window title without the name of the application the window belongs to.
    if (const auto own = CallSite::ownWindowTitle(QString::fromUtf8(parts.value(1)), QString::fromUtf8(parts.value(4))))
        (void)CallSite::participantName(*own, QStringLiteral("Google Meet"));
    (void)CallSite::participantName(QString::fromUtf8(parts.value(2)), QStringLiteral("Telegram"));
    if (const auto host = CallSite::pageHost(QUrl(QString::fromUtf8(parts.value(3)), QUrl::StrictMode)))
        (void)CallSite::name(*host);
    (void)CallApps::knownCallBundle(QString::fromUtf8(parts.value(4)));
    if (const auto frame = decodePanelFrame(QString::fromUtf8(parts.value(5))))
        (void)clampPanelFrame(*frame, initialPanelFrame(QRectF(0, 0, 1600, 1000)));
    (void)PortalHotKeyGrabs::keyOf(QString::fromUtf8(parts.value(6)));
    return 0;
}

} // namespace vesko::fuzz
