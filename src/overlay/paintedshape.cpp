#include "paintedshape.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace vesko::overlay {

namespace {

/// The opaque runs of one row of a 32-bit image whose alpha is the high byte of each pixel
/// (ARGB32 in any premultiplication, and RGBA8888 on a little-endian machine).
void opaqueRunsOf32BitRow(const QRgb *line, int width, int least, std::vector<std::pair<int, int>> &runs)
{
    int x = 0;
    while (x < width) {
        while (x < width && qAlpha(line[x]) < least)
            ++x;
        const int start = x;
        while (x < width && qAlpha(line[x]) >= least)
            ++x;
        if (x > start)
            runs.emplace_back(start, x);
    }
}

bool alphaIsHighByte(QImage::Format format)
{
    switch (format) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    default:
        return false;
    }
}

} // namespace

void OpaqueRows::setLeastAlpha(int alpha)
{
    m_leastAlpha = std::clamp(alpha, 1, 255);
    m_rows.clear();
}

bool OpaqueRows::read(const QImage &image, int top, int bottom)
{
    const int height = image.height();
    bool changed = false;
    if (image.width() != m_width || int(m_rows.size()) != height) {
        m_width = image.width();
        m_rows.assign(size_t(height), {});
        top = 0;
        bottom = height - 1;
        changed = true;
    }
    top = std::max(0, top);
    bottom = std::min(height - 1, bottom);
    const bool hasAlpha = image.hasAlphaChannel();
    const bool fast = alphaIsHighByte(image.format());
    Spans runs;
    for (int y = top; y <= bottom; ++y) {
        runs.clear();
        if (!hasAlpha) {
            if (m_width > 0)
                runs.emplace_back(0, m_width);
        } else if (fast) {
            opaqueRunsOf32BitRow(reinterpret_cast<const QRgb *>(image.constScanLine(y)), m_width, m_leastAlpha, runs);
        } else {
            int x = 0;
            while (x < m_width) {
                while (x < m_width && qAlpha(image.pixel(x, y)) < m_leastAlpha)
                    ++x;
                const int start = x;
                while (x < m_width && qAlpha(image.pixel(x, y)) >= m_leastAlpha)
                    ++x;
                if (x > start)
                    runs.emplace_back(start, x);
            }
        }
        if (runs != m_rows[size_t(y)]) {
            m_rows[size_t(y)] = runs;
            changed = true;
        }
    }
    return changed;
}

QRegion OpaqueRows::region() const
{
    // Rows with the same runs make one band of taller rectangles.
    std::vector<QRect> rects;
    const int height = int(m_rows.size());
    for (int y = 0; y < height;) {
        int end = y + 1;
        while (end < height && m_rows[size_t(end)] == m_rows[size_t(y)])
            ++end;
        for (const auto &[start, stop] : m_rows[size_t(y)])
            rects.emplace_back(start, y, stop - start, end - y);
        y = end;
    }
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), int(rects.size()));
    return region;
}

struct PaintedShapeProbe::Reader {
    QPointer<PaintedShapeProbe> probe;
    OpaqueRows rows;
    QRegion shape;
    bool reading = false;
    bool whole = true;

    void frameOf(const QImage &image, const QRegion *painted)
    {
        int top = 0;
        int bottom = image.height() - 1;
        if (!whole && painted && !painted->isEmpty()) {
            // The renderer repaints only what changed; the rest of the image is the last frame.
            // The rows are taken wide enough for the region in logical as well as device pixels.
            const QRect changed = painted->boundingRect();
            const qreal ratio = std::max<qreal>(1, image.devicePixelRatio());
            top = changed.top() - 1;
            bottom = int(std::ceil((changed.bottom() + 1) * ratio));
        }
        whole = false;
        if (!rows.read(image, top, bottom))
            return;
        shape = rows.region();
        tell([cut = shape](PaintedShapeProbe &p) {
            if (p.onShapeChanged)
                p.onShapeChanged(cut);
        });
    }

    void cannotRead()
    {
        if (std::exchange(unreadable, true))
            return;
        tell([](PaintedShapeProbe &p) {
            if (p.onUnreadable)
                p.onUnreadable();
        });
    }

    bool unreadable = false;

private:
    void tell(std::function<void(PaintedShapeProbe &)> call)
    {
        if (!probe)
            return;
        if (QThread::currentThread() == probe->thread()) {
            call(*probe);
            return;
        }
        // A render thread: the item hears of it a moment later on its own thread.
        QMetaObject::invokeMethod(
            probe.data(),
            [p = probe, call = std::move(call)] {
                if (p)
                    call(*p);
            },
            Qt::QueuedConnection);
    }
};

namespace {

/// Paints nothing; reads the frame that every item under it has painted.
class ProbeNode final : public QSGRenderNode {
public:
    explicit ProbeNode(std::shared_ptr<PaintedShapeProbe::Reader> reader)
        : m_reader(std::move(reader))
    {
    }

    void render(const RenderState *state) override
    {
        if (!m_reader->reading || !m_window)
            return;
        auto *painter = static_cast<QPainter *>(
            m_window->rendererInterface()->getResource(m_window, QSGRendererInterface::PainterResource));
        QPaintDevice *device = painter ? painter->device() : nullptr;
        if (!device || device->devType() != QInternal::Image) {
            m_reader->cannotRead();
            return;
        }
        m_reader->frameOf(*static_cast<const QImage *>(device), state->clipRegion());
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return m_rect; }

    QPointer<QQuickWindow> m_window;
    QRectF m_rect;

private:
    std::shared_ptr<PaintedShapeProbe::Reader> m_reader;
};

} // namespace

PaintedShapeProbe::PaintedShapeProbe(QQuickItem *parent)
    : QQuickItem(parent)
    , m_reader(std::make_shared<Reader>())
{
    m_reader->probe = this;
    setFlag(ItemHasContents);
    // Above every view and popup of the scene: it reads what they painted.
    setZ(1e9);
    if (parent) {
        setSize(parent->size());
        connect(parent, &QQuickItem::widthChanged, this, [this, parent] { setWidth(parent->width()); });
        connect(parent, &QQuickItem::heightChanged, this, [this, parent] { setHeight(parent->height()); });
    }
}

PaintedShapeProbe::~PaintedShapeProbe() { m_reader->probe = nullptr; }

void PaintedShapeProbe::setReading(bool reading)
{
    if (m_reader->reading == reading)
        return;
    m_reader->reading = reading;
    m_reader->rows.clear();
    m_reader->shape = QRegion();
    if (reading)
        readWholeFrame();
}

bool PaintedShapeProbe::isReading() const { return m_reader->reading; }

void PaintedShapeProbe::setLeastAlpha(int alpha)
{
    if (m_reader->rows.leastAlpha() == alpha)
        return;
    m_reader->rows.setLeastAlpha(alpha);
    readWholeFrame();
}

void PaintedShapeProbe::readWholeFrame()
{
    // The cut goes on again even where the pixels have not changed (a cut taken away meanwhile).
    m_reader->whole = true;
    m_reader->rows.clear();
    update();
}

QRegion PaintedShapeProbe::shape() const { return m_reader->shape; }

QSGNode *PaintedShapeProbe::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<ProbeNode *>(old);
    if (!node)
        node = new ProbeNode(m_reader);
    node->m_window = window();
    node->m_rect = QRectF(0, 0, width(), height());
    // A whole read repaints the whole window, so that what is read is also what is shown.
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}

} // namespace vesko::overlay

#include "moc_paintedshape.cpp"
