/*
 * Turns the application's activity into a tray badge, a spoken label and an icon. The label is
 * chosen through the badge function, so text and picture follow one order of precedence. Icons are
 * drawn on first use and then kept for the life of the process.
 */
#include "traymark.h"

#include <QColor>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace vesko::app {

TrayBadge trayBadge(bool isRecording, bool isTranscribing, const std::optional<QString> &availableVersion)
{
    if (isRecording)
        return TrayBadge::Recording;
    if (isTranscribing)
        return TrayBadge::Transcribing;
    if (availableVersion)
        return TrayBadge::Update;
    return TrayBadge::None;
}

QString trayAccessibilityLabel(bool isRecording, bool isTranscribing, const std::optional<QString> &availableVersion)
{
    switch (trayBadge(isRecording, isTranscribing, availableVersion)) {
    case TrayBadge::Recording:
        return QStringLiteral("Vesko · идёт запись");
    case TrayBadge::Transcribing:
        return QStringLiteral("Vesko · обработка записи");
    case TrayBadge::Update:
        // The Update badge is chosen only when a version is present, so the optional has a value
        // here.
        return QStringLiteral("Vesko · доступна версия ") + *availableVersion;
    case TrayBadge::None:
        break;
    }
    return QStringLiteral("Vesko");
}

QIcon trayIcon(TrayBadge badge)
{
    static QHash<int, QIcon> cache;
    if (auto it = cache.constFind(int(badge)); it != cache.constEnd())
        return *it;
    const QIcon base(QStringLiteral(":/vesko/icons/vesko.svg"));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = base.pixmap(size, size);
        // The painter ends with this block, before the pixmap is added to the icon.
        if (badge != TrayBadge::None) {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor colour = badge == TrayBadge::Recording     ? QColor(0xe5, 0x48, 0x4d)
                                  : badge == TrayBadge::Transcribing ? QColor(0xf5, 0xa6, 0x23)
                                                                     : QColor(0x3b, 0x82, 0xf6);
            // The dot sits half a pixel from the top right corner. At size 16 it is 6.72 wide and
            // starts at x = 8.78, so it ends at 15.5; its white outline is 1 pixel wide there and
            // 4 at size 64.
            const double d = size * 0.42;
            painter.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
            painter.setBrush(colour);
            painter.drawEllipse(QRectF(size - d - 0.5, 0.5, d, d));
        }
        icon.addPixmap(pixmap);
    }
    cache.insert(int(badge), icon);
    return icon;
}

} // namespace vesko::app
