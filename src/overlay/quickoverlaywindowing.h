#pragma once
// @brief The desktop window layer: overlay panels as Qt Quick windows.
//
// Each panel is a frameless, stay-on-top window that never takes the focus: on X11 a
// tooltip-type window the window manager does not manage (so it is on every desktop and
// over full-screen windows, and a click on it never activates anything), placed by the
// manager at the bottom centre of the work area. Its input shape (XFixes) limits the part
// that takes pointer events, so clicks on the transparent rest reach the window below. Its
// bounding shape is cut to what its view paints (PaintedShapeProbe), so that no transparent
// pixel of it shows black where no compositing manager blends it.
//
// The QML views come from the module Vesko.Overlay; the capsule panel's root is
// RecordingOverlay.qml with the manager's OverlayState.

#include "overlaywindowing.h"

#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QQuickItem>
#include <QRegion>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWindow;


namespace vesko::overlay {

class PlacementProbe;

class QuickOverlayPanel final : public OverlayPanel {
public:
    /// `overlay`: unmanaged, placed only by us. `floating`: a tool window the window manager
    /// keeps above the others and on every desktop, so the user can move it
    /// (`startSystemMove()`); it never takes the focus either.
    enum class Style { overlay, floating };

    QuickOverlayPanel(QQmlEngine &engine, const QString &qmlFile, const QVariantMap &properties, const QSizeF &size,
                      Style style = Style::overlay);
    ~QuickOverlayPanel() override;

    QRectF frame() const override;
    void setSize(const QSizeF &size) override;
    void setOrigin(const QPointF &origin) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override;
    void setInputShape(const InputShape &shape) override;
    void freeze() override;
    void fadeOut(double seconds) override;

    /// Replaces the view by a new one made from the same file and properties.
    void reloadContent();
    /// Keeps the input shape on the rectangle the view publishes as `interactiveFrame`
    /// (content coordinates; empty: the whole panel), so the transparent rest lets clicks through.
    void followInteractiveFrame();

    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *rootItem() const { return m_root; }
    InputShape inputShape() const { return m_shape; }

    /// The least opacity (1 to 255) of the pixels the window is cut to: half opaque where
    /// nothing blends the window, any at all under a compositing manager.
    int leastAlpha() const { return m_leastAlpha; }
    /// The window's cut, in device pixels (empty while the first frame is awaited).
    QRegion contentShape() const { return m_contentShape; }

private:
    void applyInputShape();
    void makeContent();
    void makeSticky();
    void followCompositor(bool compositing);
    void cutTo(const QRegion &painted);
    void cutAway(bool forShowing);
    void grabAfterFrames();
    void scheduleGrabbedShape();
    void shapeToGrab();
    QQmlEngine &m_engine;
    QString m_qmlFile;
    QVariantMap m_properties;
    Style m_style;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    InputShape m_shape;
    // The window is cut to what its view paints: without a compositing manager the transparent
    // pixels of an ARGB window show black, and one that starts does not blend at once. With the
    // software renderer the cut is read from each frame before it is shown (PaintedShapeProbe);
    // other renderers are grabbed after their frames, at most every 50 ms. The cut is the
    // window's mask, so Qt keeps it with the window.
    bool m_cutting = false;
    int m_leastAlpha = 128;
    bool m_grabbing = false;
    QRegion m_contentShape;
    QPointer<class PaintedShapeProbe> m_probe;
    std::unique_ptr<QTimer> m_grabTimer;
    std::unique_ptr<QObject> m_connections;
};

/// Whether a compositing manager owns the screen (the "_NET_WM_CM_S<n>" selection of X11),
/// followed while it starts and stops. Always compositing off X11.
class CompositorWatch final : public QObject {
    Q_OBJECT
public:
    static CompositorWatch &shared();
    ~CompositorWatch() override;
    bool isCompositing() const { return m_compositing; }

Q_SIGNALS:
    void compositingChanged(bool compositing);

private:
    CompositorWatch();
    void refresh();
    bool m_compositing = true;
    quint32 m_atom = 0;
    std::unique_ptr<class CompositorEventFilter> m_filter;
};

/// The input shape of QuickOverlayPanel::followInteractiveFrame(); it ends with the panel.
class QuickPanelShapeFollower final : public QObject {
    Q_OBJECT
public:
    QuickPanelShapeFollower(QuickOverlayPanel &panel, QQuickItem &view, QObject *owner);
public Q_SLOTS:
    void follow();

private:
    QuickOverlayPanel &m_panel;
    QPointer<QQuickItem> m_view;
};

class QuickOverlayWindowing final : public QObject, public OverlayWindowing {
    Q_OBJECT
public:
    /// `engine` may be shared with other views; a private one is made when null.
    explicit QuickOverlayWindowing(QQmlEngine *engine = nullptr, QObject *parent = nullptr);
    ~QuickOverlayWindowing() override;

    std::optional<ScreenArea> mainScreen() const override;
    std::unique_ptr<OverlayPanel> createCapsulePanel(OverlayState &state, const QSizeF &size) override;
    std::unique_ptr<OverlayPanel> createIdlePanel(const QSizeF &size) override;
    void setScreenChangeHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

    QQmlEngine &engine() const { return *m_engine; }
    /// The properties handed to the idle pill's view (hotkey text, actions object, ...).
    void setIdleProperties(const QVariantMap &properties) { m_idleProperties = properties; }

    /// Makes the Vesko.Overlay module known to `engine` (types and the qrc import path).
    static void registerModule(QQmlEngine &engine);

private:
    void watchScreens();
    void announce();
    /// Where the desktop works now, when the X server cannot tell: a native window of a
    /// Wayland session has the focus.
    QScreen *probedScreen() const;
    void takePlacement(std::optional<QPoint> at);
    std::unique_ptr<QQmlEngine> m_ownEngine;
    mutable std::unique_ptr<PlacementProbe> m_placement;
    QPointer<QScreen> m_probed;
    mutable std::chrono::steady_clock::time_point m_probedAt;
    QQmlEngine *m_engine;
    std::function<void()> m_handler;
    QVariantMap m_idleProperties;
};

} // namespace vesko::overlay
