/*
 * Chooses how the moment gets its panels by the runtime type of the window layer. Quick windowing
 * supplies its own factory; any other layer has its idle panel wrapped in an adapter that forwards
 * geometry, visibility and fading and keeps keyboard focus as a mere flag.
 */
#include "momentpanels.h"

#include "quickmomentpanel.h"
#include "quickoverlaywindowing.h"

namespace vesko::overlay {

namespace {

/// A moment panel over the layer's idle panel; there is no view to reset. Asked to take the
/// keyboard, it holds the focus until it is ordered out.
class LayerMomentPanel final : public MomentPanel {
public:
    explicit LayerMomentPanel(std::unique_ptr<OverlayPanel> panel) : m_panel(std::move(panel)) {}
    QRectF frame() const override { return m_panel->frame(); }
    void setSize(const QSizeF &size) override { m_panel->setSize(size); }
    void setOrigin(const QPointF &origin) override { m_panel->setOrigin(origin); }
    void orderFront() override { m_panel->orderFront(); }
    void orderOut() override
    {
        m_focused = false;
        m_panel->orderOut();
    }
    // Focus follows visibility at this instant, so call orderFront() first: on a hidden panel this
    // leaves the flag false.
    void takeKeyboard() override { m_focused = m_panel->isVisible(); }
    bool hasFocus() const override { return m_focused; }
    bool isVisible() const override { return m_panel->isVisible(); }
    void setInputShape(const InputShape &shape) override { m_panel->setInputShape(shape); }
    void freeze() override { m_panel->freeze(); }
    void fadeOut(double seconds) override { m_panel->fadeOut(seconds); }
    void makeKey() override {}
    void resetView() override {}

private:
    std::unique_ptr<OverlayPanel> m_panel;
    bool m_focused = false;
};

} // namespace

MomentPanelFactory momentPanelsFor(const std::shared_ptr<OverlayWindowing> &windowing)
{
    if (auto quick = std::dynamic_pointer_cast<QuickOverlayWindowing>(windowing))
        return QuickMomentPanel::factory(quick);
    // Capturing the shared pointer by value keeps the layer alive as long as the factory; the
    // moment itself goes unused, as no view is bound to it.
    return [windowing](DictationMoment &, const QSizeF &size) -> std::unique_ptr<MomentPanel> {
        return std::make_unique<LayerMomentPanel>(windowing->createIdlePanel(size));
    };
}

} // namespace vesko::overlay
