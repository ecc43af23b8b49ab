#pragma once
// @brief In-memory window layer: the overlay manager runs headless on it (tests, and the
// dictation flow's tests). Panels record their geometry, visibility, input shape and fade.

#include "overlaywindowing.h"

#include <vector>

namespace vesko::overlay {

class FakeOverlayPanel final : public OverlayPanel {
public:
    enum class Role { Capsule, Idle };
    FakeOverlayPanel(Role role, const QSizeF &size, std::vector<FakeOverlayPanel *> *registry);
    ~FakeOverlayPanel() override;

    QRectF frame() const override { return m_frame; }
    void setSize(const QSizeF &size) override;
    void setOrigin(const QPointF &origin) override;
    void orderFront() override { m_visible = true; ++m_orderFrontCount; }
    void orderOut() override { m_visible = false; }
    bool isVisible() const override { return m_visible; }
    void setInputShape(const InputShape &shape) override;
    void freeze() override { m_frozen = true; }
    void fadeOut(double seconds) override { m_fadeSeconds = seconds; }

    Role role() const { return m_role; }
    InputShape inputShape() const { return m_shape; }
    int inputShapeChanges() const { return m_shapeChanges; }
    bool frozen() const { return m_frozen; }
    double fadeSeconds() const { return m_fadeSeconds; }
    int resizeCount() const { return m_resizeCount; }
    int moveCount() const { return m_moveCount; }
    int orderFrontCount() const { return m_orderFrontCount; }
    /// Whether a click at a point in screen coordinates lands on this panel.
    bool takesClickAt(const QPointF &screenPoint) const;

private:
    Role m_role;
    QRectF m_frame;
    bool m_visible = false;
    InputShape m_shape;
    int m_shapeChanges = 0;
    bool m_frozen = false;
    double m_fadeSeconds = 0;
    int m_resizeCount = 0;
    int m_moveCount = 0;
    int m_orderFrontCount = 0;
    std::vector<FakeOverlayPanel *> *m_registry;
};

class FakeOverlayWindowing final : public OverlayWindowing {
public:
    FakeOverlayWindowing();

    std::optional<ScreenArea> mainScreen() const override { return m_screen; }
    std::unique_ptr<OverlayPanel> createCapsulePanel(OverlayState &state, const QSizeF &size) override;
    std::unique_ptr<OverlayPanel> createIdlePanel(const QSizeF &size) override;
    void setScreenChangeHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

    /// Changes the screen (or removes it with nullopt) and announces it.
    void setScreen(std::optional<ScreenArea> screen);
    /// Panels alive now, in creation order.
    const std::vector<FakeOverlayPanel *> &panels() const { return m_panels; }
    FakeOverlayPanel *capsule() const;  ///< the newest live capsule panel, or null
    FakeOverlayPanel *idle() const;     ///< the live idle panel, or null
    int capsulesCreated() const { return m_capsulesCreated; }
    int idlePanelsCreated() const { return m_idleCreated; }

private:
    std::optional<ScreenArea> m_screen;
    std::function<void()> m_handler;
    std::vector<FakeOverlayPanel *> m_panels;
    int m_capsulesCreated = 0;
    int m_idleCreated = 0;
};

} // namespace vesko::overlay
