#pragma once
// @brief The window layer under the overlay manager: floating panels and the main screen.
//
// The manager decides what is shown, where and when; this layer only makes windows. The
// desktop implementation (QuickOverlayWindowing) builds frameless, stay-on-top panels that
// never take the focus, on every desktop, with an X11 input shape; FakeOverlayWindowing keeps
// the same facts in memory so the manager runs headless in tests.
//
// Geometry is in Qt's logical screen coordinates: origin at the top-left, y growing downward.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

namespace vesko::overlay {

class OverlayState;

/// The main screen: its whole frame and the part left by docks and panels (their struts).
struct ScreenArea {
    QRectF full;
    QRectF available;
};

/// Which part of a panel takes pointer events; everything else reaches the window below.
struct InputShape {
    enum class Kind { Everything, Nothing, Area };
    Kind kind = Kind::Everything;
    QRectF area; ///< content coordinates, for Kind::Area

    static InputShape everything() { return {}; }
    static InputShape nothing() { return {Kind::Nothing, {}}; }
    static InputShape only(const QRectF &area) { return {Kind::Area, area}; }
    bool operator==(const InputShape &other) const
    {
        return kind == other.kind && (kind != Kind::Area || area == other.area);
    }
};

/// One floating panel window.
class OverlayPanel {
public:
    virtual ~OverlayPanel() = default;
    virtual QRectF frame() const = 0;
    virtual void setSize(const QSizeF &size) = 0;
    virtual void setOrigin(const QPointF &origin) = 0;
    /// Shows the panel above other windows without activating it.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual void setInputShape(const InputShape &shape) = 0;
    /// Replaces the live content by a still picture of it, so later state changes cannot show.
    virtual void freeze() = 0;
    /// Starts the visual fade to transparent; the manager times its end on its own clock.
    virtual void fadeOut(double seconds) = 0;
};

class OverlayWindowing {
public:
    virtual ~OverlayWindowing() = default;
    /// The screen the overlay shows on: the one of the window that has the focus (where the
    /// dictated text goes), else the main one.
    virtual std::optional<ScreenArea> mainScreen() const = 0;
    /// The capsule panel showing `state`, not yet visible.
    virtual std::unique_ptr<OverlayPanel> createCapsulePanel(OverlayState &state, const QSizeF &size) = 0;
    /// The idle pill's panel, not yet visible.
    virtual std::unique_ptr<OverlayPanel> createIdlePanel(const QSizeF &size) = 0;
    /// Called (undebounced) when screens, their geometry or the work area change.
    virtual void setScreenChangeHandler(std::function<void()> handler) = 0;
};

} // namespace vesko::overlay
