#pragma once
// @brief What a panel paints, as the cut of its window.
//
// Without a compositing manager the transparent pixels of a 32-bit window show black, so the
// window is cut (its X bounding shape) to the pixels at least half opaque; under one, to every
// pixel not wholly transparent, so that the manager blends the faint ones (shadows, edges) too.
// The cut must change in the very frame its pixels do: a cut measured after the frame leaves,
// for a frame or more, black where the view no longer paints and nothing where it newly does.
// So the probe, the last item of the panel's scene, reads the finished frame from the software
// renderer's own painter before that frame reaches the screen, and hands the new cut on at
// once; the window's shape request then goes out just before the frame's pixels, on the same
// connection.
//
//   auto *probe = new PaintedShapeProbe(window->contentItem());
//   probe->onShapeChanged = [window](const QRegion &cut) { window->setMask(cut); };
//   probe->setReading(true);

#include <QQuickItem>
#include <QRegion>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QImage;

namespace vesko::overlay {

/// The pixels of an image at least as opaque as `leastAlpha` (half opaque unless set), kept row
/// by row so that a frame that changed a few rows is read in those rows only.
class OpaqueRows {
public:
    static constexpr int kHalfOpaque = 128;
    /// Takes effect from the next read, which reads the whole image.
    void setLeastAlpha(int alpha);
    int leastAlpha() const { return m_leastAlpha; }
    /// Reads the rows `top` to `bottom` of `image` again (an image of another size is read
    /// whole); true when the region changed.
    bool read(const QImage &image, int top, int bottom);
    /// The region in image pixels, banded as QRegion keeps it.
    QRegion region() const;
    void clear() { m_rows.clear(); }

private:
    using Spans = std::vector<std::pair<int, int>>; // [start, end) of each opaque run
    std::vector<Spans> m_rows;
    int m_width = 0;
    int m_leastAlpha = kHalfOpaque;
};

/// The probe item; its window is the one whose frames it reads.
class PaintedShapeProbe final : public QQuickItem {
    Q_OBJECT
public:
    explicit PaintedShapeProbe(QQuickItem *parent);
    ~PaintedShapeProbe() override;

    /// Called while a frame is painted, before it is shown, with the pixels it keeps (device
    /// pixels) whenever they changed.
    std::function<void(const QRegion &)> onShapeChanged;
    /// Called once when the frames cannot be read (a renderer other than the software one).
    std::function<void()> onUnreadable;

    /// Whether frames are read at all.
    void setReading(bool reading);
    bool isReading() const;
    /// The least opacity (1 to 255) of the pixels kept; a change reads the next frame whole.
    void setLeastAlpha(int alpha);
    /// The next frame is painted and read whole (after a grab, a resize, a cut taken away).
    void readWholeFrame();
    /// The last cut handed on, in device pixels.
    QRegion shape() const;

    struct Reader;

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;

private:
    std::shared_ptr<Reader> m_reader;
};

} // namespace vesko::overlay
