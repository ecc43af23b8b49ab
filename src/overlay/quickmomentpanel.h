#pragma once
// @brief The post-dictation panel on the desktop: a floating Quick panel with the moment's
// view; it never activates the application on a click, and takes the keyboard when expanded
// or when the user's key asks for it, giving it back to the window that had it as it goes.

#include "dictationmoment.h"
#include "quickoverlaywindowing.h"

namespace vesko::overlay {

class QuickMomentPanel final : public MomentPanel {
public:
    QuickMomentPanel(QuickOverlayWindowing &windowing, DictationMoment &moment, const QSizeF &size);
    ~QuickMomentPanel() override;

    QRectF frame() const override { return m_panel.frame(); }
    void setSize(const QSizeF &size) override { m_panel.setSize(size); }
    void setOrigin(const QPointF &origin) override { m_panel.setOrigin(origin); }
    void orderFront() override { m_panel.orderFront(); }
    void orderOut() override;
    bool isVisible() const override { return m_panel.isVisible(); }
    void setInputShape(const InputShape &shape) override { m_panel.setInputShape(shape); }
    void freeze() override { m_panel.freeze(); }
    void fadeOut(double seconds) override { m_panel.fadeOut(seconds); }
    void makeKey() override;
    void resetView() override;
    bool hasFocus() const override;
    void takeKeyboard() override;

    QQuickWindow *window() const { return m_panel.window(); }
    InputShape inputShape() const { return m_panel.inputShape(); }

    /// The factory the moment takes.
    static MomentPanelFactory factory(std::shared_ptr<QuickOverlayWindowing> windowing);

private:
    void giveKeyboardBack();

    QuickOverlayPanel m_panel;
    bool m_tookKeyboard = false;
    std::uint32_t m_returnTo = 0; // the X window that had the focus before

};

} // namespace vesko::overlay
