// Main window frame restoration, in Qt's top-left coordinates.
#include <shell/windowframe.h>

#include <gtest/gtest.h>

namespace window_frame_test {

using namespace vesko::shell;

// One row of the restoration table: what was stored, the screens present, and the result wanted
// from decideMainWindowFrame. Exactly one of the last two fields counts. A row with a frame
// expects it to be restored, and its fallbackSize is left empty because the loop does not look at
// it; a row without one expects the default size instead. mainScreen is an index into screens, and
// is -1 when the list is empty.
struct FrameCase {
    const char *name;
    std::optional<QString> saved;
    QList<QRect> screens;
    int mainScreen;
    std::optional<QRect> frame;   // expected adapted frame
    QSize fallbackSize;           // expected fallback size when no frame
};

// kWide has room for the default 1220 by 800 window. kSmall is narrower and lower than that, so it
// forces the reduced fallback of 960 by 660.
const QRect kWide(0, 0, 1600, 1000);
const QRect kSmall(0, 0, 1000, 700);

TEST(WindowFrameTest, RestorationCases)
{
    // The saved text is x, y, width and height. Compare two rows on the 1600 wide screen: a 1000
    // wide frame at x 1200 still shows 400 pixels and is pulled back to 1600 - 1000 = 600, while
    // one at 1450 shows only 150 and is dropped for the default size. A frame at 1700 is beyond
    // the main screen, yet is kept when a second screen starting at 1600 holds it.
    const std::vector<FrameCase> cases = {
        {"no saved frame: default size on a large screen", std::nullopt, {kWide}, 0, std::nullopt, QSize(1220, 800)},
        {"small screen fallback", std::nullopt, {kSmall}, 0, std::nullopt, QSize(960, 660)},
        {"no screen at all", std::nullopt, {}, -1, std::nullopt, QSize(1220, 800)},
        {"sane frame kept", QStringLiteral("100 50 1100 720"), {kWide}, 0, QRect(100, 50, 1100, 720), {}},
        {"extra numbers ignored", QStringLiteral("100 50 1100 720 0 0 1600 1000"), {kWide}, 0, QRect(100, 50, 1100, 720), {}},
        {"double spaces are one separator", QStringLiteral("100  50 1100   720"), {kWide}, 0, QRect(100, 50, 1100, 720), {}},
        {"narrow frame grows to the minimum", QStringLiteral("100 50 500 700"), {kWide}, 0, QRect(100, 50, 960, 700), {}},
        {"minimum limited by the screen", QStringLiteral("0 0 500 500"), {QRect(0, 0, 900, 600)}, 0, QRect(0, 0, 900, 600), {}},
        {"top above the visible area moves down", QStringLiteral("100 -300 1000 700"), {QRect(0, 30, 1600, 970)}, 0,
         QRect(100, 30, 1000, 700), {}},
        {"too far right is pulled back", QStringLiteral("1200 100 1000 700"), {kWide}, 0, QRect(600, 100, 1000, 700), {}},
        {"disconnected screen", QStringLiteral("3000 100 1000 700"), {kWide}, 0, std::nullopt, QSize(1220, 800)},
        {"barely visible (150 wide)", QStringLiteral("1450 100 1000 700"), {kWide}, 0, std::nullopt, QSize(1220, 800)},
        {"non-numeric first piece", QStringLiteral("x 100 1000 700"), {kWide}, 0, std::nullopt, QSize(1220, 800)},
        {"three numbers", QStringLiteral("100 100 1000"), {kWide}, 0, std::nullopt, QSize(1220, 800)},
        {"huge coordinate", QStringLiteral("100000 0 1000 700"), {kWide}, 0, std::nullopt, QSize(1220, 800)},
        {"zero height", QStringLiteral("0 0 1000 0"), {kWide}, 0, std::nullopt, QSize(1220, 800)},
        {"not finite", QStringLiteral("nan 0 1000 700"), {kWide}, 0, std::nullopt, QSize(1220, 800)},
        {"second screen holds most of it", QStringLiteral("1700 100 1000 700"), {kWide, QRect(1600, 0, 1920, 1080)}, 0,
         QRect(1700, 100, 1000, 700), {}},
        {"fallback uses the main screen", std::nullopt, {kWide, kSmall}, 1, std::nullopt, QSize(960, 660)},
    };
    for (const auto &c : cases) {
        const auto d = decideMainWindowFrame(c.saved, c.screens, c.mainScreen);
        // Comparing the optionals covers both outcomes: an unexpected frame fails here just as a
        // missing or misplaced one does.
        EXPECT_EQ(d.frame, c.frame) << c.name;
        if (!c.frame) {
            EXPECT_EQ(d.fallbackSize, c.fallbackSize) << c.name;
            // The saved value is to be removed whenever no frame comes out of it, and the flag is
            // set even when nothing was saved.
            EXPECT_TRUE(d.removeSaved) << c.name;
        } else {
            EXPECT_FALSE(d.removeSaved) << c.name;
        }
    }
}

// A frame saved in fractions of a pixel (a scaled screen) and pulled back against an edge
// stays on the screen once rounded.
TEST(WindowFrameTest, AFractionalFrameAgainstAnEdgeStaysOnTheScreen)
{
    // Every frame here reaches past the right and bottom edges (650 + 1000 and 350 + 700 at the
    // least), so both axes are pulled back. A width of 1000.5 puts the left edge at 599.5;
    // rounding the two separately would give 600 and 1001, one pixel beyond 1600.
    const QRect screen(0, 0, 1600, 1000);
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            const double width = 1000 + i / 10.0;
            const double height = 700 + j / 10.0;
            const QString saved = QStringLiteral("%1 %2 %3 %4").arg(650 + j / 10.0).arg(350 + i / 10.0).arg(width).arg(height);
            const auto d = decideMainWindowFrame(saved, {screen}, 0);
            // This has to be fatal, since the next check dereferences the frame.
            ASSERT_TRUE(d.frame) << saved.toStdString();
            EXPECT_TRUE(screen.contains(*d.frame)) << saved.toStdString() << " gives " << d.frame->x() << ' ' << d.frame->y()
                                                   << ' ' << d.frame->width() << ' ' << d.frame->height();
        }
    }
}

TEST(WindowFrameTest, AShownWindowsFrameIsPutOnTheScreenTitleBarIncluded)
{
    const QMargins titled(1, 20, 1, 4); // a title bar of 20 and thin borders
    const QSize minimum(960, 640);
    // content and placed are rectangles without the title bar and borders, whereas it is the whole
    // frame that must fit the area. With a content top of 40 and a height of 728, the frame ends
    // at 40 + 728 + 4 = 772, so on a 768 high area it moves up by 4 to 36. On an 800 high area the
    // content can be at most 800 - 20 - 4 = 776 high.
    const struct {
        const char *name;
        QRect content;
        QRect area;
        QRect placed;
    } cases[] = {
        {"a frame on the screen stays", QRect(72, 40, 1220, 700), QRect(0, 0, 1366, 768), QRect(72, 40, 1220, 700)},
        {"a frame below the bottom moves up", QRect(72, 40, 1220, 728), QRect(0, 0, 1366, 768), QRect(72, 36, 1220, 728)},
        // Centred by its content, its title bar sat one pixel above the screen.
        {"the title bar above the top moves down", QRect(72, 19, 1220, 728), QRect(0, 0, 1366, 768), QRect(72, 20, 1220, 728)},
        {"a frame saved at the screen's top edge", QRect(30, 0, 1220, 760), QRect(0, 0, 1600, 1000), QRect(30, 20, 1220, 760)},
        {"taller than the screen shrinks", QRect(30, 0, 1220, 800), QRect(0, 0, 1280, 800), QRect(30, 20, 1220, 776)},
        {"beyond the right edge comes back", QRect(500, 40, 1220, 700), QRect(0, 0, 1366, 768), QRect(145, 40, 1220, 700)},
        {"a panel above the area", QRect(100, 10, 1000, 700), QRect(0, 28, 1600, 972), QRect(100, 48, 1000, 700)},
        // It cannot be smaller than its minimum: its top left, title bar first, stays on the area.
        {"larger than the area at its minimum", QRect(-50, -50, 1220, 800), QRect(0, 0, 800, 600), QRect(1, 20, 960, 640)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fitFrameOnArea(c.content, titled, c.area, minimum), c.placed) << c.name;
}

TEST(WindowFrameTest, EncodedFrameReadsBack)
{
    const QRect frame(12, 34, 1100, 700);
    // The frame lies inside kWide and is above the minimum size, so no adjustment can hide an
    // error in the encoding.
    const auto d = decideMainWindowFrame(encodeWindowFrame(frame), {kWide}, 0);
    EXPECT_EQ(d.frame, frame);
    EXPECT_EQ(windowFrameKey(QStringLiteral("VeskoMainWindow")), QStringLiteral("NSWindow Frame VeskoMainWindow"));
}

} // namespace window_frame_test
