// The cut of a real overlay panel on the test desktop, read back from the X server: without a
// compositing manager the panel's window is shaped to the pixels its view paints at least half
// opaque, in the frame that paints them, after every show and resize; its input shape outlives
// a show; under a compositing manager that takes the screen (here the test itself owning its
// selection) the faint pixels join the cut, and leave it when the manager goes. One hint of the
// capsule buttons shows at a time, whole inside its window. The pixels that count as painted
// are read from the frame row by row (OpaqueRows).
#include <overlay/paintedshape.h>
#include <overlay/quickoverlaywindowing.h>

#include "coroutinetest.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vesko;
using namespace vesko::overlay;
using vesko::test::spinUntil;

namespace {

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

/// The window's shape of `kind` as the X server holds it (the whole window when it has none).
QRegion serverShape(QWindow *window, xcb_shape_kind_t kind = XCB_SHAPE_SK_BOUNDING)
{
    // On Qt's own connection, so that every request Qt sent before is answered first.
    xcb_connection_t *c = qtConnection();
    QRegion region;
    auto cookie = xcb_shape_get_rectangles(c, xcb_window_t(window->winId()), kind);
    if (auto *reply = xcb_shape_get_rectangles_reply(c, cookie, nullptr)) {
        const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        free(reply);
    }
    return region;
}

QString describeRegion(const QRegion &region)
{
    QStringList parts;
    for (const QRect &r : region)
        parts << QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    return parts.isEmpty() ? QStringLiteral("(empty)") : parts.join(u' ');
}

/// A real panel over a view written for the test.
class ViewPanel {
    // Before the panel: its views go before the engine that made them.
    QTemporaryDir m_dir;
    QQmlEngine m_engine;

public:
    ViewPanel(const QByteArray &qml, QSizeF size)
    {
        QuickOverlayWindowing::registerModule(m_engine);
        const QString file = m_dir.filePath(QStringLiteral("View.qml"));
        QFile view(file);
        view.open(QIODevice::WriteOnly);
        view.write(qml);
        view.close();
        panel = std::make_unique<QuickOverlayPanel>(m_engine, QUrl::fromLocalFile(file).toString(), QVariantMap{}, size);
        QObject::connect(window(), &QQuickWindow::frameSwapped, [this] {
            ++frames;
            if (onFrame)
                onFrame();
        });
    }
    QQuickWindow *window() const { return panel->window(); }
    QQuickItem *item(const char *name) const { return window()->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    /// Shows the panel and waits until its frames are on screen.
    bool show()
    {
        panel->orderFront();
        const int before = frames;
        return spinUntil([&] { return window()->isExposed() && frames > before; });
    }

    std::unique_ptr<QuickOverlayPanel> panel;
    int frames = 0;
    std::function<void()> onFrame;
};

/// A panel whose view paints one opaque box, `boxWidth` wide, at (20, 30), 40 high, and its
/// faint shadow, 4 high, under it.
class BoxPanel : public ViewPanel {
public:
    BoxPanel()
        : ViewPanel("import QtQuick\n"
                    "Item {\n"
                    "    property real boxWidth: 100\n"
                    "    Rectangle { x: 20; y: 30; width: parent.boxWidth; height: 40; color: '#2e332e' }\n"
                    "    Rectangle { x: 20; y: 70; width: parent.boxWidth; height: 4; color: Qt.rgba(0, 0, 0, 0.2) }\n"
                    "}\n",
                    QSizeF(300, 120))
    {
    }
    void setBoxWidth(int width) { panel->rootItem()->setProperty("boxWidth", width); }
    static QRegion box(int width) { return QRegion(20, 30, width, 40); }
    static QRegion shadow(int width) { return QRegion(20, 70, width, 4); }
};

class PanelCutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_FALSE(CompositorWatch::shared().isCompositing()) << "the test desktop runs a compositing manager";
    }
};

TEST_F(PanelCutTest, APanelIsCutToWhatItPaintsAfterEveryShowAndItsInputShapeStays)
{
    BoxPanel box;
    const QRectF takesClicks(20, 30, 50, 40);
    box.panel->setInputShape(InputShape::only(takesClicks));
    for (int show = 1; show <= 3; ++show) {
        ASSERT_TRUE(box.show()) << "show " << show;
        EXPECT_TRUE(spinUntil([&] { return serverShape(box.window()) == BoxPanel::box(100); }, std::chrono::seconds(5)))
            << "show " << show << ": the window shows " << describeRegion(serverShape(box.window())).toStdString()
            << " of its 300x120, not the box it paints";
        EXPECT_EQ(serverShape(box.window(), XCB_SHAPE_SK_INPUT), QRegion(takesClicks.toRect()))
            << "show " << show << ": " << describeRegion(serverShape(box.window(), XCB_SHAPE_SK_INPUT)).toStdString();
        box.panel->orderOut();
        ASSERT_TRUE(spinUntil([&] { return !box.window()->isExposed(); }));
    }
}

TEST_F(PanelCutTest, TheCutChangesInTheFrameThatChangesThePixels)
{
    BoxPanel box;
    ASSERT_TRUE(box.show());
    ASSERT_TRUE(spinUntil([&] { return serverShape(box.window()) == BoxPanel::box(100); }, std::chrono::seconds(5)));

    // Read as each frame has gone to the screen: the cut is already the frame's.
    struct Change {
        const char *name;
        std::function<void()> make;
        QRegion painted;
        QSize size;
    };
    const std::vector<Change> changes = {
        {"the box narrows", [&] { box.setBoxWidth(60); }, BoxPanel::box(60), QSize(300, 120)},
        {"the box widens", [&] { box.setBoxWidth(140); }, BoxPanel::box(140), QSize(300, 120)},
        {"the panel grows", [&] { box.panel->setSize(QSizeF(300, 200)); }, BoxPanel::box(140), QSize(300, 200)},
        {"the panel shrinks past the box", [&] { box.panel->setSize(QSizeF(100, 50)); }, QRegion(20, 30, 80, 20),
         QSize(100, 50)},
    };
    for (const Change &change : changes) {
        std::vector<QString> wrong;
        bool settled = false;
        box.onFrame = [&] {
            const QRegion shown = serverShape(box.window());
            if (box.window()->size() != change.size)
                return;
            if (shown != change.painted)
                wrong.push_back(describeRegion(shown));
            else
                settled = true;
        };
        change.make();
        EXPECT_TRUE(spinUntil([&] { return settled; }, std::chrono::seconds(5))) << change.name;
        box.onFrame = nullptr;
        EXPECT_TRUE(wrong.empty()) << change.name << ": a frame of " << change.painted.boundingRect().width()
                                   << " wide showed with the cut " << wrong.front().toStdString();
    }
}

TEST_F(PanelCutTest, UnderACompositingManagerTheCutKeepsTheFaintPixelsAndDropsThemWhenItGoes)
{
    BoxPanel box;
    ASSERT_TRUE(box.show());
    ASSERT_TRUE(spinUntil([&] { return serverShape(box.window()) == BoxPanel::box(100); }, std::chrono::seconds(5)));

    // The test's own connection takes the compositing manager's selection, as xcompmgr would.
    xcb_connection_t *manager = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(manager), 0);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
    const xcb_window_t owner = xcb_generate_id(manager);
    xcb_create_window(manager, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    auto *atom = xcb_intern_atom_reply(manager, xcb_intern_atom(manager, 0, 13, "_NET_WM_CM_S0"), nullptr);
    ASSERT_TRUE(atom);
    xcb_set_selection_owner(manager, owner, atom->atom, XCB_CURRENT_TIME);
    free(atom);
    xcb_flush(manager);

    // Its faint shadow joins the cut, for the manager to blend.
    EXPECT_TRUE(spinUntil([&] { return CompositorWatch::shared().isCompositing() && serverShape(box.window()) == BoxPanel::box(100) + BoxPanel::shadow(100); },
                          std::chrono::seconds(5)))
        << describeRegion(serverShape(box.window())).toStdString();
    EXPECT_EQ(box.panel->leastAlpha(), 1);

    // The manager ends: the shadow, which would show black, leaves the cut again.
    xcb_disconnect(manager);
    EXPECT_TRUE(spinUntil([&] { return !CompositorWatch::shared().isCompositing() && serverShape(box.window()) == BoxPanel::box(100); },
                          std::chrono::seconds(5)))
        << describeRegion(serverShape(box.window())).toStdString();
    EXPECT_EQ(box.panel->leastAlpha(), 128);
}

/// The hint of a capsule button: its tooltip.
QQuickItem *hintOf(QQuickItem *button)
{
    for (QQuickItem *child : button->childItems())
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String("CapsuleTooltip")))
            return child;
    return nullptr;
}

/// Where the window shows the hint.
QRectF hintRect(QQuickItem *button)
{
    QQuickItem *hint = hintOf(button);
    return hint ? hint->mapRectToScene(QRectF(0, 0, hint->width(), hint->height())) : QRectF();
}

qreal hintOpacity(QQuickItem *button)
{
    QQuickItem *hint = hintOf(button);
    return hint && hint->isVisible() ? hint->opacity() : 0;
}

TEST_F(PanelCutTest, OneButtonHintShowsAtATimeWholeInsideItsWindow)
{
    ViewPanel view("import QtQuick\n"
                   "import Vesko.Overlay\n"
                   "Item {\n"
                   "    PanelIconButton { objectName: 'left'; x: 2; y: 70; symbol: 'sparkles'; title: 'Стиль и перевод для следующих диктовок' }\n"
                   "    PanelIconButton { objectName: 'middle'; x: 133; y: 70; symbol: 'mic.fill'; title: 'Начать диктовку (Правый Ctrl)' }\n"
                   "    PanelIconButton { objectName: 'right'; x: 264; y: 70; symbol: 'xmark'; title: 'Записать разговор (Ctrl+Alt+R)' }\n"
                   "}\n",
                   QSizeF(300, 120));
    ASSERT_TRUE(view.show());
    const QRectF window(0, 0, 300, 120);
    QQuickItem *previous = nullptr;
    for (const char *name : {"left", "middle", "right", "left"}) {
        QQuickItem *button = view.item(name);
        ASSERT_TRUE(button && hintOf(button)) << name;
        // As 0.6 s of hover does.
        button->setProperty("hintShown", true);
        QCoreApplication::processEvents();
        if (previous) {
            EXPECT_EQ(hintOpacity(previous), 0) << name << ": the hint it replaced still shows";
            previous->setProperty("hintShown", false); // the pointer has left it
        }
        ASSERT_TRUE(spinUntil([&] { return hintOpacity(button) == 1; }, std::chrono::seconds(5))) << name;
        const QRectF hint = hintRect(button);
        EXPECT_TRUE(!hint.isEmpty() && window.contains(hint))
            << name << ": the hint at " << hint.x() << "," << hint.y() << " " << hint.width() << " wide is cut by its window";
        previous = button;
    }
}

// --- the painted pixels --------------------------------------------------------------------------

QImage paintedImage(QSize size, QImage::Format format, const std::function<void(QPainter &)> &paint)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    return image;
}

TEST(OpaqueRowsTest, ThePixelsAtLeastHalfOpaqueMakeTheRegion)
{
    struct Case {
        const char *name;
        QImage image;
        QRegion painted;
    };
    const QSize size(40, 20);
    const std::vector<Case> cases = {
        {"nothing", paintedImage(size, QImage::Format_ARGB32_Premultiplied, [](QPainter &) {}), QRegion()},
        {"a box",
         paintedImage(size, QImage::Format_ARGB32_Premultiplied, [](QPainter &p) { p.fillRect(5, 3, 10, 4, Qt::black); }),
         QRegion(5, 3, 10, 4)},
        {"two boxes on the same rows and one below",
         paintedImage(size, QImage::Format_ARGB32_Premultiplied,
                      [](QPainter &p) {
                          p.fillRect(0, 0, 4, 2, Qt::white);
                          p.fillRect(30, 0, 10, 2, Qt::white);
                          p.fillRect(10, 10, 2, 10, Qt::white);
                      }),
         QRegion(0, 0, 4, 2) + QRegion(30, 0, 10, 2) + QRegion(10, 10, 2, 10)},
        {"half opaque counts, less does not",
         paintedImage(size, QImage::Format_ARGB32_Premultiplied,
                      [](QPainter &p) {
                          p.fillRect(0, 0, 10, 10, QColor(255, 0, 0, 128));
                          p.fillRect(20, 0, 10, 10, QColor(255, 0, 0, 127));
                      }),
         QRegion(0, 0, 10, 10)},
        {"straight alpha",
         paintedImage(size, QImage::Format_ARGB32, [](QPainter &p) { p.fillRect(1, 1, 3, 3, QColor(0, 0, 0, 200)); }),
         QRegion(1, 1, 3, 3)},
        {"bytes in RGBA order",
         paintedImage(size, QImage::Format_RGBA8888_Premultiplied, [](QPainter &p) { p.fillRect(2, 2, 5, 5, Qt::blue); }),
         QRegion(2, 2, 5, 5)},
        {"another format, read pixel by pixel",
         paintedImage(size, QImage::Format_ARGB4444_Premultiplied, [](QPainter &p) { p.fillRect(3, 4, 6, 2, Qt::green); }),
         QRegion(3, 4, 6, 2)},
        {"no alpha: all of it", QImage(size, QImage::Format_RGB32), QRegion(0, 0, 40, 20)},
    };
    for (const Case &c : cases) {
        OpaqueRows rows;
        EXPECT_TRUE(rows.read(c.image, 0, c.image.height() - 1)) << c.name; // a first read always changes
        EXPECT_EQ(rows.region(), c.painted) << c.name << ": " << describeRegion(rows.region()).toStdString();
        EXPECT_FALSE(rows.read(c.image, 0, c.image.height() - 1)) << c.name << ": the same pixels read as a change";
    }
    // Under a compositing manager every pixel not wholly transparent counts.
    OpaqueRows faint;
    faint.setLeastAlpha(1);
    faint.read(cases[3].image, 0, size.height() - 1);
    EXPECT_EQ(faint.region(), QRegion(0, 0, 10, 10) + QRegion(20, 0, 10, 10)) << describeRegion(faint.region()).toStdString();
}

TEST(OpaqueRowsTest, RowsReadAgainReplaceTheirOwnAndKeepTheRest)
{
    QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(0, 0, 30, 30, Qt::black);
    OpaqueRows rows;
    rows.read(image, 0, 29);
    // The middle rows are cleared, but only rows 10 to 14 are read again.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 10, 30, 10, Qt::transparent);
    painter.end();
    EXPECT_TRUE(rows.read(image, 10, 14));
    EXPECT_EQ(rows.region(), QRegion(0, 0, 30, 10) + QRegion(0, 15, 30, 15));
    // Rows out of the image are left out; an image of another size is read whole.
    EXPECT_TRUE(rows.read(image, -5, 100));
    EXPECT_EQ(rows.region(), QRegion(0, 0, 30, 10) + QRegion(0, 20, 30, 10));
    QImage smaller(10, 10, QImage::Format_ARGB32_Premultiplied);
    smaller.fill(Qt::white);
    EXPECT_TRUE(rows.read(smaller, 3, 3));
    EXPECT_EQ(rows.region(), QRegion(0, 0, 10, 10));
}

} // namespace
