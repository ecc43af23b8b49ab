// The gallery of every control, rendered offscreen in both schemes into
// <build>/screenshots/controls/, with a few pixels checked against the rules they draw.
#include "gallery.h"

#include <controls/trayicon.h>
#include <controls/theme.h>

#include <QPainter>

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace vesko::controls;
using namespace vesko::controls::test;

namespace {

struct Scheme {
    bool dark;
    const char *name;
};

class GalleryTest : public ::testing::TestWithParam<Scheme> {};

QColor at(const QImage &image, QPointF p)
{
    return image.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
}

TEST_P(GalleryTest, RendersEveryControl)
{
    const Scheme scheme = GetParam();
    Gallery gallery(scheme.dark);
    ASSERT_TRUE(gallery.loaded()) << gallery.errors().toStdString();
    const QImage image = gallery.grab();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(Gallery::save(image, QStringLiteral("gallery-") + QLatin1String(scheme.name)));
    // Close-ups of the sections that are hard to see in the whole page.
    for (const char *section : {"sheets", "pickers", "glyphs", "logos", "versions", "fields", "switches", "tipAndMenu"})
        Gallery::save(image.copy(gallery.rect(QString::fromUtf8(section)).toAlignedRect().adjusted(-12, -12, 12, 12)),
                      QString::fromUtf8(section) + u'-' + QLatin1String(scheme.name));

    const ThemeColours &c = ThemeColours::forScheme(scheme.dark);
    const QColor page = c.workspaceBackground;
    EXPECT_TRUE(near(at(image, {3, 3}), page)) << at(image, {3, 3}).name().toStdString();

    // The ring lies from 1 to 3 px outside the control: a 1 px gap, then 2 px of green.
    const QRectF focused = gallery.rect(QStringLiteral("ActionButton:focused"));
    ASSERT_FALSE(focused.isEmpty());
    const double y = focused.center().y();
    EXPECT_TRUE(near(at(image, {focused.left() - 1.5, y}), c.accentGreen)) << at(image, {focused.left() - 1.5, y}).name().toStdString();
    EXPECT_TRUE(near(at(image, {focused.left() - 2.5, y}), c.accentGreen));
    EXPECT_TRUE(near(at(image, {focused.left() - 0.5, y}), page)) << "no gap between the control and its ring";
    EXPECT_TRUE(near(at(image, {focused.left() - 3.5, y}), page)) << "the ring is wider than 2 px";
    const QRectF resting = gallery.rect(QStringLiteral("ActionButton:rest"));
    EXPECT_TRUE(near(at(image, {resting.left() - 1.5, resting.center().y()}), page)) << "a ring without focus";

    // A disabled control is drawn at 0.45 with its usual colours.
    const QRectF disabled = gallery.rect(QStringLiteral("ActionButton primary:disabled"));
    EXPECT_TRUE(near(at(image, {disabled.left() + 4.5, disabled.center().y()}), over(c.accentGreen, 0.45, page)))
        << at(image, {disabled.left() + 4.5, disabled.center().y()}).name().toStdString();
    const QRectF enabledPrimary = gallery.rect(QStringLiteral("ActionButton primary:rest"));
    EXPECT_TRUE(near(at(image, {enabledPrimary.left() + 4.5, enabledPrimary.center().y()}), c.accentGreen));

    // Washes: the pressed action darkens (or lightens) by 0.08 of the primary colour.
    const QRectF pressed = gallery.rect(QStringLiteral("ActionButton:pressed"));
    EXPECT_TRUE(near(at(image, {pressed.left() + 4.5, pressed.center().y()}), over(c.primaryFill, 0.08, c.controlFill)));

    // A toolbar icon shows nothing at rest and 0.65 of the control fill on hover.
    const QRectF toolbarRest = gallery.rect(QStringLiteral("ToolbarIconButton:rest"));
    EXPECT_TRUE(near(at(image, {toolbarRest.left() + 5.5, toolbarRest.top() + 18}), page));
    const QRectF toolbarHover = gallery.rect(QStringLiteral("ToolbarIconButton:hovered"));
    EXPECT_TRUE(near(at(image, {toolbarHover.left() + 5.5, toolbarHover.top() + 18}), over(c.controlFill, 0.65, page)));

    // The seek bar's track: green up to the position, then the scheme's track colour.
    const QRectF seek = gallery.rect(QStringLiteral("seek:35"));
    ASSERT_FALSE(seek.isEmpty());
    const QColor track = at(image, {seek.left() + seek.width() * 0.8, seek.center().y()});
    EXPECT_TRUE(near(track, scheme.dark ? QColor(73, 80, 72) : QColor(223, 222, 219))) << track.name().toStdString();
    EXPECT_TRUE(near(at(image, {seek.left() + seek.width() * 0.15, seek.center().y()}), c.accentGreen));
    const QRectF nan = gallery.rect(QStringLiteral("seek:nan"));
    EXPECT_TRUE(near(at(image, {nan.left() + nan.width() * 0.3, nan.center().y()}), c.seekTrack)) << "not a number shows 0";

    // The picker: 12 options fill 304 px of list, 13 get a search row over 266 px.
    const QQuickItem *short12 = gallery.item(QStringLiteral("picker12"));
    const QQuickItem *long13 = gallery.item(QStringLiteral("picker13"));
    ASSERT_TRUE(short12 && long13);
    EXPECT_NEAR(long13->height() - short12->height(), 266 + 38 - 304, 0.5);

    // The sheet lies on the card background, its trash icon on the destructive wash.
    const QRectF sheet = gallery.rect(QStringLiteral("destructiveSheetBackground"));
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_TRUE(near(at(image, {sheet.left() + 6.5, sheet.center().y()}), c.cardBackground))
        << at(image, {sheet.left() + 6.5, sheet.center().y()}).name().toStdString() << " at " << sheet.left();
    const QRectF icon = gallery.rect(QStringLiteral("destructiveSheetIcon"));
    EXPECT_TRUE(near(at(image, {icon.left() + 4.5, icon.center().y()}), over(c.destructiveFill, 1, c.cardBackground)));
    const QRectF plainIcon = gallery.rect(QStringLiteral("plainSheetIcon"));
    EXPECT_TRUE(near(at(image, {plainIcon.left() + 4.5, plainIcon.center().y()}), over(c.accentSoft, 1, c.cardBackground)));
    // An empty message leaves its line out.
    EXPECT_FALSE(gallery.item(QStringLiteral("plainSheetMessage"))->isVisible());

    // A field lies on white (the control fill in dark) in a hairline, its focus ring outside.
    const QRectF field = gallery.rect(QStringLiteral("field:rest"));
    EXPECT_TRUE(near(at(image, {field.right() - 4.5, field.center().y()}), scheme.dark ? c.controlFill : c.raisedFill))
        << at(image, {field.right() - 4.5, field.center().y()}).name().toStdString();
    const QRectF focusedField = gallery.rect(QStringLiteral("field:focused"));
    EXPECT_TRUE(near(at(image, {focusedField.left() - 1.5, focusedField.center().y()}), c.accentGreen));
    EXPECT_TRUE(near(at(image, {field.left() - 1.5, field.center().y()}), page)) << "a ring without focus";
    // A switch is green when on, the control fill when off.
    const QRectF on = gallery.rect(QStringLiteral("switch:on"));
    EXPECT_TRUE(near(at(image, {on.left() + 5.5, on.center().y()}), c.accentGreen));
    const QRectF off = gallery.rect(QStringLiteral("switch:off"));
    EXPECT_TRUE(near(at(image, {off.right() - 5.5, off.center().y()}), c.controlFill));
    EXPECT_EQ(off.size(), QSizeF(32, 18));
    // The progress capsule: green up to the value, the track after it.
    const QRectF progress = gallery.rect(QStringLiteral("progress"));
    EXPECT_TRUE(near(at(image, {progress.left() + progress.width() * 0.2, progress.center().y()}), c.accentGreen));
    EXPECT_TRUE(near(at(image, {progress.left() + progress.width() * 0.8, progress.center().y()}), c.seekTrack));

    // A highlighted popover row is lit with the soft accent; a disabled row looks enabled.
    const QRectF lit = gallery.rect(QStringLiteral("PopoverRow highlighted:disabled"));
    EXPECT_TRUE(near(at(image, {lit.left() + 4.5, lit.top() + 20}), over(c.accentGreen, 0.12, page)));
}

TEST_P(GalleryTest, TrayImages)
{
    using Badge = TrayIcon::Badge;
    const Scheme scheme = GetParam();
    const QColor panel = scheme.dark ? QColor(40, 42, 46) : QColor(236, 236, 236);
    const QList<int> &sizes = TrayIcon::traySizes();
    int width = 16;
    for (int size : sizes)
        width += size + 16;
    QImage sheet(width, 4 * 80 + 16, QImage::Format_ARGB32);
    sheet.fill(panel);
    QPainter p(&sheet);
    int row = 0;
    for (Badge badge : {Badge::none, Badge::recording, Badge::transcribing, Badge::update}) {
        const QIcon icon = TrayIcon::icon(badge, scheme.dark);
        int x = 16;
        for (int size : sizes) {
            p.drawPixmap(x, 16 + row * 80, icon.pixmap(size, size));
            x += size + 16;
        }
        ++row;
    }
    p.end();
    EXPECT_TRUE(Gallery::save(sheet, QStringLiteral("tray-") + QLatin1String(scheme.name)));
    // The update dot, at 64 px: orange in both schemes.
    const QImage update = TrayIcon::icon(Badge::update, scheme.dark).pixmap(64, 64).toImage();
    const QSizeF canvas = TrayIcon::canvasSize(Badge::update);
    const double scale = 64 / canvas.width();
    const QPointF dot((TrayIcon::markSize().width() + 8.5) * scale, 32);
    EXPECT_TRUE(near(update.pixelColor(dot.toPoint()), QColor(224, 123, 87))) << update.pixelColor(dot.toPoint()).name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Schemes, GalleryTest, ::testing::Values(Scheme{false, "light"}, Scheme{true, "dark"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
