/*
 * Paints the brand mark and an optional badge in points, scaled to pixels, and packs the result
 * into a tray icon with one square picture per tray size. The badge sits in a fixed slot right of
 * the mark, so its geometry follows from the mark's size, the gap and the slot. Finished icons are
 * kept for each badge and scheme.
 */
#include "trayicon.h"

#include "symbolicon.h"
#include "theme.h"
#include "veskosymbolshape.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace vesko::controls {

QSizeF TrayIcon::canvasSize(Badge badge)
{
    const QSizeF mark = markSize();
    // With a badge the width is 20 + 4 + 9 = 33.
    return badge == Badge::none ? mark : QSizeF(mark.width() + gap + slot, mark.height());
}

const QList<int> &TrayIcon::traySizes()
{
    static const QList<int> sizes{16, 22, 24, 32, 48, 64};
    return sizes;
}

QImage TrayIcon::image(Badge badge, bool dark, qreal scale)
{
    const QSizeF canvas = canvasSize(badge);
    // Rounded up so that no edge is cut: 33 × 11 at scale 1.5 gives 50 × 17 pixels.
    QImage image(QSize(int(std::ceil(canvas.width() * scale)), int(std::ceil(canvas.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const QColor ink = ThemeColours::forScheme(dark).primaryFill;
    const double w = markSize().width(), h = markSize().height();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(VeskoSymbolShape::path(QRectF(0, 0, w, h)));
    switch (badge) {
    case Badge::none:
        break;
    case Badge::recording:
    case Badge::transcribing: {
        const QString symbol = badge == Badge::recording ? QStringLiteral("record.circle.fill") : QStringLiteral("ellipsis");
        if (SymbolIcon::resourceFor(symbol).isEmpty())
            break; // the slot stays empty; the image keeps its width
        const double side = slot;
        const QRectF box(w + gap + (slot - side) / 2, (h - side) / 2, side, side);
        // Rendered at the pixel size it will cover, 18 for the 9-point slot at scale 2, so it is
        // not enlarged from a smaller image.
        const int px = int(std::ceil(side * scale));
        p.drawImage(box, SymbolIcon::render(symbol, QSize(px, px), ink));
        break;
    }
    case Badge::update:
        p.setBrush(ThemeColours::forScheme(dark).updateDot);
        // The dot of 7 leaves 1 on either side of the slot: x = 25, y = 2.
        p.drawEllipse(QRectF(w + gap + (slot - dot) / 2, (h - dot) / 2, dot, dot));
        break;
    }
    return image;
}

QIcon TrayIcon::icon(Badge badge, bool dark)
{
    // The cache has no lock; calls belong on the GUI thread, as the use of QPixmap does.
    static QHash<int, QIcon> cache;
    // The low bit holds the scheme, so keys never collide: recording in dark is 1 * 2 + 1 = 3.
    const int key = int(badge) * 2 + (dark ? 1 : 0);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QIcon icon;
    const QSizeF canvas = canvasSize(badge);
    for (int size : traySizes()) {
        // The wide canvas fitted into the tray's square, centred.
        const qreal scale = std::min(size / canvas.width(), size / canvas.height());
        // Without a badge, size 16 gives scale 0.8 and an image of 16 × 9, placed at y = 3.5 in
        // the square.
        const QImage drawn = image(badge, dark, scale);
        QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter p(&square);
        p.drawImage(QPointF((size - drawn.width()) / 2.0, (size - drawn.height()) / 2.0), drawn);
        p.end();
        icon.addPixmap(QPixmap::fromImage(square));
    }
    cache.insert(key, icon);
    return icon;
}

} // namespace vesko::controls
