/*
 * Supplies overlay panels that exist only as data, so callers can place, resize, show and hide
 * them and read back consistent answers while nothing is drawn. A new panel is hidden with its top
 * left corner at (0, 0), and the caller owns it.
 */
#include "windowlessoverlay.h"

namespace vesko::overlay {

namespace {

/// A panel that only keeps its frame and whether it would be shown.
class WindowlessPanel final : public OverlayPanel {
public:
    explicit WindowlessPanel(const QSizeF &size) : m_frame(QPointF(), size) {}
    QRectF frame() const override { return m_frame; }
    // Resizing keeps the top left corner and moving keeps the size, so the two setters may be
    // called in either order.
    void setSize(const QSizeF &size) override { m_frame.setSize(size); }
    void setOrigin(const QPointF &origin) override { m_frame.moveTopLeft(origin); }
    void orderFront() override { m_visible = true; }
    void orderOut() override { m_visible = false; }
    bool isVisible() const override { return m_visible; }
    void setInputShape(const InputShape &) override {}
    void freeze() override {}
    void fadeOut(double) override {}

private:
    QRectF m_frame;
    bool m_visible = false;
};

} // namespace

std::unique_ptr<OverlayPanel> WindowlessOverlayWindowing::createCapsulePanel(OverlayState &, const QSizeF &size)
{
    return std::make_unique<WindowlessPanel>(size);
}

std::unique_ptr<OverlayPanel> WindowlessOverlayWindowing::createIdlePanel(const QSizeF &size) { return std::make_unique<WindowlessPanel>(size); }

} // namespace vesko::overlay
