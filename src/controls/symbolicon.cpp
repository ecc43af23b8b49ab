/*
 * Turns a symbol name into a tinted image: the name is resolved to an SVG in the Qt resources,
 * drawn at the requested pixel size and recoloured. Finished images go into one cache shared by
 * the process, guarded by a mutex because callers sit on different threads. The QML item only
 * works out its size in device pixels and then takes the same static route that C++ callers use.
 */
#include "symbolicon.h"

#include <QCache>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QtMath>

namespace vesko::controls {

SymbolIcon::SymbolIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QString SymbolIcon::resourceFor(const QString &symbol)
{
    // A slash could lead to a path below or outside the symbols directory, so such a name counts
    // as unknown.
    if (symbol.isEmpty() || symbol.contains(u'/'))
        return {};
    const QString path = QStringLiteral(":/vesko/symbols/%1.svg").arg(symbol);
    return QFile::exists(path) ? path : QString();
}

QStringList SymbolIcon::names()
{
    QStringList names;
    for (const QString &file : QDir(QStringLiteral(":/vesko/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        names.append(file.chopped(4));
    return names;
}

namespace {

// Rendered symbols by name, size and colour: a list draws the same few symbols on every row,
// and parsing an SVG for each of them is most of a first frame's icon work. Painted items
// draw on the render thread, the tray and the artwork on the main one.
struct RenderedSymbols {
    QMutex mutex;
    // The limit is in bytes because render() passes each image's byte size as its cost: a 28 × 28
    // symbol takes 3136.
    QCache<QString, QImage> images{8 * 1024 * 1024};
};

RenderedSymbols &renderedSymbols()
{
    static RenderedSymbols shared;
    return shared;
}

QImage transparent(QSize pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawSymbol(const QString &path, QSize pixels, const QColor &color)
{
    QImage image = transparent(pixels);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer renderer(path);
    // Keep the symbol's proportions inside the box.
    QSizeF size = renderer.defaultSize();
    // A 20 × 10 symbol in a 14 × 14 box becomes 14 × 7 and is placed at y = 3.5.
    size.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF box((pixels.width() - size.width()) / 2, (pixels.height() - size.height()) / 2, size.width(), size.height());
    renderer.render(&p, box);
    // SourceIn keeps the coverage drawn so far and replaces its colour, so the SVG's own colours
    // do not show.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    return image;
}

} // namespace

QImage SymbolIcon::render(const QString &symbol, QSize pixels, const QColor &color)
{
    const QString path = resourceFor(symbol);
    if (path.isEmpty() || pixels.isEmpty())
        return transparent(pixels);
    const QString key = QStringLiteral("%1 %2x%3 %4").arg(symbol).arg(pixels.width()).arg(pixels.height()).arg(quint64(color.rgba64()), 16, 16);
    RenderedSymbols &rendered = renderedSymbols();
    {
        // The image is copied out under the lock, since another thread's insert may evict and
        // delete the cached one. Drawing happens unlocked; two threads may draw the same symbol,
        // and the later insert replaces the earlier.
        QMutexLocker lock(&rendered.mutex);
        if (const QImage *image = rendered.images.object(key))
            return *image;
    }
    QImage image = drawSymbol(path, pixels, color);
    QMutexLocker lock(&rendered.mutex);
    // The cache owns the heap copy and deletes it at once if it exceeds the whole limit, so the
    // local image is returned.
    rendered.images.insert(key, new QImage(image), image.sizeInBytes());
    return image;
}

void SymbolIcon::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    Q_EMIT symbolChanged();
    update();
}

void SymbolIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SymbolIcon::paint(QPainter *painter)
{
    if (width() <= 0 || height() <= 0 || !valid())
        return;
    // An item 14 wide at ratio 1.5 is rendered 21 pixels wide, then drawn back into 14 units,
    // which keeps it sharp.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage image = render(m_symbol, QSize(qCeil(width() * ratio), qCeil(height() * ratio)), m_color);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

} // namespace vesko::controls

#include "moc_symbolicon.cpp"
