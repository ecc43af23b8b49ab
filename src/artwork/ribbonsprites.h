#pragma once
// @brief Small cached pictures of round shapes, blitted at device resolution.
//
// Qt fills a large antialiased shape with blending through its worker threads, and waking them
// costs more than the fill; a blit of a cached picture stays on the calling thread. A picture is
// keyed by its kind, two quantised sizes, its sub-pixel offset and the device scale. Under a
// rotation or shear the shape is painted directly.

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cmath>
#include <unordered_map>

namespace vesko::artwork {

class RibbonSpriteCache {
public:
    template<typename Paint>
    void draw(QPainter &painter, quint32 kind, double q1, double q2, const QRectF &bounds, double opacity,
              Paint &&paint)
    {
        const QTransform device = painter.deviceTransform();
        if (device.type() > QTransform::TxScale) {
            painter.save();
            painter.setOpacity(painter.opacity() * opacity);
            paint(painter);
            painter.restore();
            return;
        }
        const QRectF mapped = device.mapRect(bounds);
        const QPoint origin(int(std::floor(mapped.x())), int(std::floor(mapped.y())));
        const int fx = int(std::lround((mapped.x() - origin.x()) * 4));
        const int fy = int(std::lround((mapped.y() - origin.y()) * 4));
        const quint64 key = (quint64(kind) << 58) ^ (quint64(std::lround(q1 * 64) & 0xfffff) << 38)
            ^ (quint64(std::lround(q2 * 64) & 0xfffff) << 18) ^ (quint64(fx) << 14) ^ (quint64(fy) << 10)
            ^ quint64(std::lround(device.m11() * 16) & 0x3ff);
        auto it = m_sprites.find(key);
        if (it == m_sprites.end()) {
            if (m_sprites.size() > 600)
                m_sprites.clear();
            QImage image(int(std::ceil(mapped.width())) + 2, int(std::ceil(mapped.height())) + 2,
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.translate(-origin.x(), -origin.y());
            p.setTransform(device, true);
            paint(p);
            p.end();
            it = m_sprites.emplace(key, std::move(image)).first;
        }
        painter.save();
        painter.resetTransform();
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(origin, it->second);
        painter.restore();
    }

    /// One cache per thread: painters of several windows never share a picture mid-paint.
    static RibbonSpriteCache &local()
    {
        thread_local RibbonSpriteCache cache;
        return cache;
    }

private:
    std::unordered_map<quint64, QImage> m_sprites;
};

inline double quantizeRibbonSize(double value) { return std::round(value * 8) / 8; }

} // namespace vesko::artwork
