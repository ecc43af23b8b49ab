// Vesko on a 2560x1600 screen at QT_SCALE_FACTOR=2, as a magnifier or a screen reader's mouse
// review meets it: the accessibility tree gives the window and its controls in the screen's
// device pixels, where the X server shows them, so a pointer sent to a control's centre (as
// the harness sends it, through XTest) presses that control; and the window lies on the screen.
#include "e2esupport.h"

#include <QProcess>
#include <QRegularExpression>

using namespace vesko;
using namespace vesko::e2e;

namespace {

/// The X geometry of the client window `id`, in device pixels.
std::optional<QRect> scaledClientGeometry(const QString &id)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    if (!info.waitForFinished(5000))
        return std::nullopt;
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    const auto number = [&](const char *label) {
        const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(out);
        return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
    };
    const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y"), w = number("Width"), h = number("Height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

/// The screen of the display, in device pixels, as the X server tells it.
QSize scaledScreenSize()
{
    QProcess info;
    info.start(QStringLiteral("xdpyinfo"), {});
    if (!info.waitForFinished(5000))
        return {};
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("dimensions:\\s*(\\d+)x(\\d+) pixels")).match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

} // namespace

TEST(ScaledScreen, ExtentsAreDevicePixelsAndAPointerAtAControlPressesIt)
{
    ASSERT_EQ(qEnvironmentVariable("QT_SCALE_FACTOR"), QStringLiteral("2"));
    ASSERT_EQ(scaledScreenSize(), QSize(2560, 1600));
    DictationDesktop desktop;
    desktop.leaveSignInToTheApplication();
    QString error;
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    const qint64 pid = desktop.app()->processId();
    const QString next = QStringLiteral("Далее");
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, next).has_value(); }, 30s)) << shownBy(pid).toStdString();

    // The window where the X server has it, in device pixels: twice what Qt counts.
    const QString id = managedWindowOf(pid);
    ASSERT_FALSE(id.isEmpty());
    const std::optional<QRect> client = scaledClientGeometry(id);
    ASSERT_TRUE(client);
    std::optional<QRect> frame;
    ASSERT_TRUE(waitUntil([&] { return (frame = accessibleExtents(pid, QStringLiteral("Vesko"))) && *frame == *client; }, 10s))
        << "the accessible window is " << (frame ? frame->width() : 0) << "x" << (frame ? frame->height() : 0) << " at "
        << (frame ? frame->x() : 0) << "," << (frame ? frame->y() : 0) << ", the X window " << client->width() << "x"
        << client->height() << " at " << client->x() << "," << client->y();
    EXPECT_EQ(client->size(), QSize(1560, 1380)) << "the welcome window is 780x690 at scale 2";
    EXPECT_TRUE(QRect(QPoint(0, 0), scaledScreenSize()).contains(*client));

    // A control lies inside it, and the pointer at its centre presses it: the next page shows.
    const std::optional<QRect> button = settledAccessibleExtents(pid, next);
    ASSERT_TRUE(button);
    EXPECT_TRUE(client->contains(*button)) << button->x() << "," << button->y();
    EXPECT_EQ(button->height(), 2 * 52) << "drawn at twice its 52 pixels";
    ASSERT_TRUE(clickAccessible(pid, next));
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Знакомство, экран 2 из 5")); }, 10s))
        << shownBy(pid).toStdString();
}
