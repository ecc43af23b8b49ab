/*
 * Draws straight onto the caller's painter or has a pool thread fill an image that the calling
 * thread then composites. The caller blocks until the worker is done, so the job may capture its
 * locals by reference.
 */
#include "layeredpainting.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace vesko::controls {

void paintInLayer(QPainter &painter, const std::function<void(QPainter &)> &draw)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    QPaintDevice *device = painter.device();
    if (!device || !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster
        || pool->contains(QThread::currentThread())) {
        draw(painter);
        return;
    }
    // In device pixels, with the painter's whole transform, so that the layer's pixels are
    // the ones a direct drawing would have made.
    QImage layer(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        draw(painter);
        return;
    }
    layer.fill(Qt::transparent);
    const QTransform transform = painter.deviceTransform();
    const QPainter::RenderHints hints = painter.renderHints();
    const QFont font = painter.font();
    QSemaphore done;
    const bool started = pool->tryStart([&] {
        QPainter g(&layer);
        g.setTransform(transform);
        g.setRenderHints(hints);
        g.setFont(font);
        draw(g);
        // Painting on the image has to end before the semaphore is released, because the caller
        // reads the layer as soon as it wakes.
        g.end();
        done.release();
    });
    if (!started) {
        draw(painter);
        return;
    }
    done.acquire();
    painter.save();
    // The transform is already in the layer's pixels; keeping it here would apply it twice.
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

} // namespace vesko::controls
