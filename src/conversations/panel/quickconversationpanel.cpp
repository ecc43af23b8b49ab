/*
 * Shows the recording panel in a Qt Quick window and reports when the user has moved it. The
 * factory owns one QML engine, prepares it once and builds each window on it. A window passes
 * showing, hiding and reloading on to the overlay panel, and turns position changes into a single
 * `moved` call through a timer.
 */
#include "quickconversationpanel.h"

#include <overlay/quickoverlaywindowing.h>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace vesko {

namespace {

std::optional<QRectF> areaOf(const QScreen *screen)
{
    if (!screen)
        return std::nullopt;
    return QRectF(screen->availableGeometry());
}

class QuickConversationPanelWindow final : public ConversationPanelWindow {
public:
    QuickConversationPanelWindow(QQmlEngine &engine, const QString &qmlFile, const QVariantMap &properties)
        : m_panel(engine, qmlFile, properties, QSizeF(340, 600), overlay::QuickOverlayPanel::Style::floating)
    {
        m_window = m_panel.window();
        m_window->setTitle(QStringLiteral("Запись разговора"));
        // A drag moves the window in many small steps: one report once it rests.
        m_settle.setSingleShot(true);
        // Each position change restarts the 400 ms, so `moved` runs only after a pause that long.
        // It is looked up at the timeout, so it may be set after construction.
        m_settle.setInterval(400);
        QObject::connect(&m_settle, &QTimer::timeout, [this] {
            if (moved)
                moved();
        });
        const auto report = [this] {
            if (!m_placing)
                m_settle.start();
        };
        // `m_settle` is the context of these connections and is declared after `m_panel`, so it is
        // destroyed first and the window cannot call `report` during its own destruction. Size
        // changes are not watched.
        QObject::connect(m_window, &QWindow::xChanged, &m_settle, report);
        QObject::connect(m_window, &QWindow::yChanged, &m_settle, report);
    }

    QRectF frame() const override { return QRectF(m_window->position(), m_window->size()); }
    void setFrame(const QRectF &frame) override
    {
        // Position signals emitted inside `setGeometry` must not start the timer, or placing the
        // panel from code would count as a move by the user.
        m_placing = true;
        m_window->setGeometry(frame.toRect());
        m_placing = false;
    }
    std::optional<QRectF> availableArea() const override { return areaOf(m_window->screen()); }
    void rebuildContent() override { m_panel.reloadContent(); }
    void orderFront() override { m_panel.orderFront(); }
    void orderOut() override { m_panel.orderOut(); }
    bool isVisible() const override { return m_panel.isVisible(); }

private:
    overlay::QuickOverlayPanel m_panel;
    QQuickWindow *m_window = nullptr;
    QTimer m_settle;
    bool m_placing = false;
};

} // namespace

QuickConversationPanelWindows::QuickConversationPanelWindows(QString qmlFile, QVariantMap properties,
                                                             std::function<void(QQmlEngine &)> prepare)
    : m_engine(std::make_unique<QQmlEngine>())
    , m_qmlFile(std::move(qmlFile))
    , m_properties(std::move(properties))
{
    // Both registrations come before any `make`, since a window's QML may import these modules.
    overlay::QuickOverlayWindowing::registerModule(*m_engine);
    if (prepare)
        prepare(*m_engine);
}

QuickConversationPanelWindows::~QuickConversationPanelWindows() = default;

// Falls back to the first screen when there is no primary one; none without any screen.
std::optional<QRectF> QuickConversationPanelWindows::mainArea() const
{
    if (auto area = areaOf(QGuiApplication::primaryScreen()))
        return area;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? std::nullopt : areaOf(screens.first());
}

// The window uses the engine owned here, so this object has to outlive it.
std::unique_ptr<ConversationPanelWindow> QuickConversationPanelWindows::make()
{
    return std::make_unique<QuickConversationPanelWindow>(*m_engine, m_qmlFile, m_properties);
}

} // namespace vesko
