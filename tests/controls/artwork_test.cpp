// The drawn artwork as tables: the menu glyphs (each at rest again at the end of its motion,
// the hover rule), the tray mark's images, and the animated logo (its curves and seeded
// numbers, the director's decks, the poses at the start and the end of every effect,
// gravity's bounces, shuffle's orders).
#include <controls/logochoreography.h>
#include "virtualclock.h"
#include <controls/logomotion.h>
#include <controls/logopainter.h>
#include <controls/trayicon.h>
#include <controls/menuglyphitem.h>
#include <controls/menuglyphs.h>
#include <controls/sidebarlogo.h>
#include <controls/theme.h>
#include <controls/veskosymbolshape.h>

#include <support/clock.h>

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace vesko;
using namespace vesko::controls;

namespace {

// Collects the enumerators from 0 up to, but not including, plain, so it relies on plain coming
// last and the values running without gaps. A glyph declared after plain would escape the tests
// that loop over this list.
const std::vector<MenuGlyph> &glyphs()
{
    // Built once, by the lambda, on the first call; the reference handed out stays valid for the
    // rest of the process.
    static const std::vector<MenuGlyph> all = [] {
        std::vector<MenuGlyph> g;
        for (int i = 0; i < int(MenuGlyph::plain); ++i)
            g.push_back(MenuGlyph(i));
        return g;
    }();
    return all;
}

// Counts the pixels where at least one of the four channels differs by more than the tolerance:
// with tolerance 8, a red of 100 against 108 is equal, against 109 it counts. The loops run over
// a's size, so b must be at least as large.
int differingPixels(const QImage &a, const QImage &b, int tolerance = 0)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.alpha() - q.alpha()) > tolerance || std::abs(p.red() - q.red()) > tolerance ||
                std::abs(p.green() - q.green()) > tolerance || std::abs(p.blue() - q.blue()) > tolerance)
                ++count;
        }
    return count;
}

TEST(MenuGlyphTest, NamesSelectGlyphsExactly)
{
    struct Case {
        const char *symbol;
        MenuGlyph glyph;
        double duration;
    };
    // The symbol is matched whole and with its case: "trash" and "trash.fill" share a glyph
    // because both are listed, while "Trash" and "trash.circle" fall through to plain, whose
    // duration is 0.
    const Case cases[] = {
        {"trash", MenuGlyph::trash, 0.9},          {"trash.fill", MenuGlyph::trash, 0.9},
        {"doc.on.doc.fill", MenuGlyph::copy, 0.8}, {"square.and.arrow.up", MenuGlyph::share, 0.9},
        {"pencil", MenuGlyph::pencil, 1.05},       {"chevron.left", MenuGlyph::back, 0.7},
        {"folder.fill", MenuGlyph::folder, 1.05},  {"arrow.clockwise", MenuGlyph::refresh, 0.7},
        {"person.2.fill", MenuGlyph::people, 0.8}, {"person.crop.circle", MenuGlyph::person, 0.8},
        {"person.badge.plus", MenuGlyph::addPerson, 0.8}, {"person.fill.questionmark", MenuGlyph::personQuestion, 0.8},
        {"scissors", MenuGlyph::scissors, 0.9},    {"arrow.up.to.line", MenuGlyph::upload, 0.7},
        {"mic.fill", MenuGlyph::microphone, 1.05}, {"waveform", MenuGlyph::waveform, 1.05},
        {"text.bubble", MenuGlyph::speechBubble, 0.9}, {"text.alignleft", MenuGlyph::textLines, 0.9},
        {"number", MenuGlyph::number, 0.9},        {"folder.badge.gearshape", MenuGlyph::folderSettings, 0.9},
        {"sparkles", MenuGlyph::stars, 0.9},       {"Trash", MenuGlyph::plain, 0},
        {"trash.circle", MenuGlyph::plain, 0},     {"gearshape", MenuGlyph::plain, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(menuGlyphFor(QString::fromUtf8(c.symbol)), c.glyph) << c.symbol;
        EXPECT_DOUBLE_EQ(menuGlyphDuration(c.glyph), c.duration) << c.symbol;
    }
}

// The item's progress goes back to 0 when a run ends, so the frame at 1 must equal the frame at 0
// to the pixel, or the icon would jump at the end of its motion.
TEST(MenuGlyphTest, EveryGlyphEndsExactlyWhereItStarted)
{
    for (MenuGlyph g : glyphs()) {
        const QImage rest = MenuGlyphItem::render(g, 0, 64, Qt::black);
        const QImage end = MenuGlyphItem::render(g, 1, 64, Qt::black);
        EXPECT_EQ(differingPixels(rest, end), 0) << "glyph " << int(g);
        // Sampled at 0.3 because every glyph has to be in motion there. Halfway would not do: the
        // microphone at 0.5 looks as it does at rest, as the next test holds.
        const QImage middle = MenuGlyphItem::render(g, 0.3, 64, Qt::black);
        EXPECT_GT(differingPixels(rest, middle), 0) << "glyph " << int(g) << " does not move";
        // Two blank images would also pass as equal, so the resting glyph must show ink: more than
        // 60 of the 64 × 64 pixels.
        int drawn = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                drawn += rest.pixelColor(x, y).alpha() > 0;
        EXPECT_GT(drawn, 60) << "glyph " << int(g) << " draws nothing at rest";
    }
    const QImage plain = MenuGlyphItem::render(MenuGlyph::plain, 0.5, 32, Qt::black);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(plain.pixelColor(x, y).alpha(), 0) << "the plain glyph draws nothing";
}

TEST(MenuGlyphTest, MotionsHoldTheirStillMoments)
{
    // Compares two moments of one glyph with no tolerance, so a still moment has to be still in
    // every pixel.
    auto same = [](MenuGlyph g, double a, double b) {
        return differingPixels(MenuGlyphItem::render(g, a, 64, Qt::black), MenuGlyphItem::render(g, b, 64, Qt::black)) == 0;
    };
    EXPECT_TRUE(same(MenuGlyph::share, 0.35, 0.41)) << "the arrow is away between 0.34 and 0.42";
    // The counterpart of the check above: 0.2 lies before the arrow has gone, so the two frames
    // must differ. Without it a share glyph that never moved would pass.
    EXPECT_FALSE(same(MenuGlyph::share, 0.2, 0.38));
    EXPECT_TRUE(same(MenuGlyph::microphone, 0.0, 0.5)) << "no fill between the two pulses";
    EXPECT_TRUE(same(MenuGlyph::trash, 0.35, 0.45)) << "the lid rests lifted";
    // Four retracting lines at 0.25: the last has not started.
    const QImage quarter = MenuGlyphItem::render(MenuGlyph::textLines, 0.25, 160, Qt::black);
    const QImage rest = MenuGlyphItem::render(MenuGlyph::textLines, 0, 160, Qt::black);
    // Takes y in glyph units. The image is 160 pixels for 16 units, hence the factor 10: y = 6.3
    // reads pixel row 63. One differing pixel in the row is enough.
    auto rowDiffers = [&](double y) {
        const int row = int(y * 10);
        for (int x = 0; x < 160; ++x)
            if (quarter.pixelColor(x, row) != rest.pixelColor(x, row))
                return true;
        return false;
    };
    EXPECT_TRUE(rowDiffers(3));
    EXPECT_TRUE(rowDiffers(6.3));
    EXPECT_TRUE(rowDiffers(9.6));
    // The lines start one after another, so a quarter of the way in the lowest one must still
    // match the resting image while the three above it have changed.
    EXPECT_FALSE(rowDiffers(12.9));
}

// Time comes from a virtual clock that moves only when told to, so progress can be checked to
// 1e-9. The item reads the clock in advance(), which the test therefore calls after each step.
TEST(MenuGlyphTest, HoverPlaysOneRunAtATimeAndNoneUnderReduceMotion)
{
    VirtualClock clock;
    MenuGlyphItem icon;
    icon.setClock(clock);
    icon.setSymbol(QStringLiteral("trash"));
    icon.setHovered(true);
    EXPECT_TRUE(icon.running());
    // The trash motion lasts 0.9 s, so 450 ms is exactly half of it.
    clock.advance(std::chrono::milliseconds(450));
    icon.advance();
    EXPECT_NEAR(icon.progress(), 0.5, 1e-9);
    icon.setHovered(false); // leaving never stops the run
    icon.setHovered(true);  // nor does coming back restart it
    // The clock has not moved since the last reading: a run restarted by the second hover would
    // show progress 0 here instead of 0.5.
    icon.advance();
    EXPECT_NEAR(icon.progress(), 0.5, 1e-9);
    clock.advance(std::chrono::milliseconds(450));
    icon.advance();
    EXPECT_FALSE(icon.running()) << "the run ends one duration after its start";
    EXPECT_EQ(icon.progress(), 0);
    icon.setHovered(false);
    icon.setHovered(true);
    EXPECT_TRUE(icon.running()) << "a new hover after the end starts a new run";

    // The theme is one instance shared by the whole process. The override has to be taken back
    // below, or later tests would run under reduced motion; the check in between is an EXPECT, so
    // a failure there still reaches the reset.
    Theme::instance().setDesktopReduceMotion(true);
    MenuGlyphItem still;
    still.setClock(clock);
    still.setSymbol(QStringLiteral("pencil"));
    still.setHovered(true);
    EXPECT_FALSE(still.running());
    Theme::instance().setDesktopReduceMotion(std::nullopt);

    // A symbol without a glyph of its own maps to plain with duration 0, so hovering it must not
    // start a run at all.
    MenuGlyphItem plain;
    plain.setSymbol(QStringLiteral("gearshape"));
    plain.setHovered(true);
    EXPECT_FALSE(plain.running());
    EXPECT_FALSE(plain.animated());
}

TEST(TrayIconTest, ImagesPerBadge)
{
    using Badge = TrayIcon::Badge;
    // A badge widens the canvas by 13 to the right of the mark, a gap of 4 and a slot of 9, and
    // leaves the height alone. Without a badge the canvas is the mark itself.
    const QSizeF mark = TrayIcon::markSize();
    for (Badge b : {Badge::recording, Badge::transcribing, Badge::update})
        EXPECT_EQ(TrayIcon::canvasSize(b), QSizeF(mark.width() + 13, mark.height()));
    EXPECT_EQ(TrayIcon::canvasSize(Badge::none), mark);

    // Made once per badge and scheme.
    EXPECT_EQ(TrayIcon::icon(Badge::recording, false).cacheKey(), TrayIcon::icon(Badge::recording, false).cacheKey());
    // Icons built separately carry different cache keys, so the equal keys above show that one
    // icon is reused, and the unequal ones here that the two schemes do not share it.
    EXPECT_NE(TrayIcon::icon(Badge::recording, false).cacheKey(), TrayIcon::icon(Badge::recording, true).cacheKey());
    EXPECT_EQ(TrayIcon::icon(Badge::none, true).availableSizes().size(), TrayIcon::traySizes().size());

    // The update dot: orange, 4 + 4.5 right of the mark, halfway up; the same in both schemes.
    for (bool dark : {false, true}) {
        const QImage update = TrayIcon::image(Badge::update, dark, 4);
        // The image is drawn at scale 4, so positions in mark units are multiplied by 4. The 4.5
        // is half the 9-wide slot, which puts the sample at the dot's centre.
        const QColor centre = update.pixelColor(int((mark.width() + 4 + 4.5) * 4), int(mark.height() / 2 * 4));
        EXPECT_EQ(centre.rgb(), QColor(224, 123, 87).rgb()) << centre.name().toStdString();
        // The mark takes the scheme's foreground.
        const QImage none = TrayIcon::image(Badge::none, dark, 4);
        // Halfway across and four fifths down the point falls well inside the mark's body, away
        // from the blended pixels of its edge.
        const QColor body = none.pixelColor(int(mark.width() / 2 * 4), int(mark.height() * 0.8 * 4));
        EXPECT_EQ(body.rgb(), dark ? QColor(Qt::white).rgb() : QColor(Qt::black).rgb());
        // The recording badge fills its slot in the foreground too.
        const QImage recording = TrayIcon::image(Badge::recording, dark, 4);
        // Counts pixels more than half opaque to the right of the gap, which leaves out faint
        // edges. At scale 4 a square unit is 16 pixels, so 100 pixels are a little over 6 square
        // units of badge.
        int slotInk = 0;
        for (int y = 0; y < recording.height(); ++y)
            for (int x = int((mark.width() + 4) * 4); x < recording.width(); ++x)
                slotInk += recording.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(slotInk, 100);
    }
}

TEST(LogoCurvesTest, SeededNumbersAndCurves)
{
    // These values pin the generator itself. The logo's seeded motions draw on it, so a changed
    // formula would change how a given seed plays, even if the numbers still looked random.
    EXPECT_DOUBLE_EQ(unitRandom(0, 0), 0.607535);
    EXPECT_DOUBLE_EQ(unitRandom(0, 1), 0.3557);
    EXPECT_DOUBLE_EQ(unitRandom(0, 3), 0.542444);
    EXPECT_EQ(unitRandom(77, 5), unitRandom(77, 5));
    EXPECT_EQ(bubbleWord(0), QStringLiteral("бу!"));

    struct Case {
        double u, smooth, back, cubic, arch;
    };
    // Inputs outside 0 to 1 are held at the ends: -1 gives the same as 0, and 2 the same as 1. At
    // 0.5 easeOutBack is 1 - 0.3375 + 0.425 = 1.0875, past its target before it settles at 1;
    // easeOutCubic is 1 - 0.5³ = 0.875.
    const Case cases[] = {{-1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0.5, 0.5, 1 - 2.7 / 8 + 1.7 / 4, 0.875, 1}, {1, 1, 1, 1, 0}, {2, 1, 1, 1, 0}};
    for (const Case &c : cases) {
        EXPECT_NEAR(smoothstep(c.u), c.smooth, 1e-12) << c.u;
        EXPECT_NEAR(easeOutBack(c.u), c.back, 1e-12) << c.u;
        EXPECT_NEAR(easeOutCubic(c.u), c.cubic, 1e-12) << c.u;
        EXPECT_NEAR(arch(c.u), c.arch, 1e-12) << c.u;
    }
    // Pairs of time and value, in rising time. Between two keys the value runs in a straight line:
    // at 3, halfway from 20 to 0, it is 10. Before the first key and after the last the nearest
    // key's value holds, and an empty track gives 0.
    const std::vector<std::pair<double, double>> track = {{1, 10}, {2, 20}, {4, 0}};
    EXPECT_EQ(keyframeValue({}, 3), 0);
    EXPECT_EQ(keyframeValue(track, 0), 10);
    EXPECT_EQ(keyframeValue(track, 1.5), 15);
    EXPECT_EQ(keyframeValue(track, 3), 10);
    EXPECT_EQ(keyframeValue(track, 9), 0);
}

TEST(LogoShapeTest, OutlineAndWarp)
{
    const auto &outline = VeskoSymbolShape::outline();
    ASSERT_EQ(outline.size(), 103u) << "a start point and 34 cubic segments";
    EXPECT_EQ(outline.front(), outline.back()) << "a closed contour";
    // The rectangle has the outline's own size, 510 × 280, so the path is not scaled and the
    // bounds below are in the outline's own coordinates.
    const QRectF bounds = VeskoSymbolShape::path(QRectF(0, 0, 510, 280)).boundingRect();
    EXPECT_NEAR(bounds.left(), 19, 2);
    EXPECT_NEAR(bounds.right(), 483.5, 2);
    EXPECT_NEAR(bounds.top(), 14, 2);
    EXPECT_NEAR(bounds.bottom(), 271.2, 1);
    // The mouth and the head points lie on (or at the edge of) the body.
    const QPainterPath body = VeskoSymbolShape::path(QRectF(0, 0, 510, 280));
    EXPECT_TRUE(body.contains(QPointF(243, 105)));
    // The head point sits at the very edge, where contains() may go either way, so a point 4 lower
    // is accepted in its place.
    EXPECT_TRUE(body.contains(QPointF(462, 26)) || body.contains(QPointF(462, 30)));
    // In the 34 × 25 box the outline is 34 wide and about 18.7 high, centred.
    const QRectF box = VeskoSymbolShape::path(QRectF(0, 0, 34, 25)).boundingRect();
    // The width limits the fit: 34 / 510 is 1/15, less than 25 / 280. The ink runs from about 19
    // to 483.5, and 464.5 / 15 is about 31; the rest of the 34 is margin.
    EXPECT_NEAR(box.width(), 31, 1.5);
    EXPECT_NEAR(box.center().y(), 12.5, 1);
    // A minus sign starts a new number, so "3.5-4" gives 3.5 and -4. Pieces that are not numbers,
    // here "x" and "6.0.0", are dropped, and what remains is paired into points: 5 goes with 7.
    EXPECT_EQ(VeskoSymbolShape::parse("M 1 2 C 3.5-4 x 5 6.0.0 7"), (std::vector<QPointF>{{1, 2}, {3.5, -4}, {5, 7}}));

    const VeskoSymbolWarp none;
    for (QPointF p : {QPointF(75, 169), QPointF(240, 30), QPointF(500, 270)})
        EXPECT_EQ(none.apply(p), p);
    VeskoSymbolWarp bars;
    bars.bars = {1, 0, 0};
    EXPECT_NEAR(bars.apply({75, 169}).y(), 69, 1e-9) << "the height above 269 doubles at x = 75";
    // A bar's pull fades with distance from its own x: at 240 a trace of up to 0.2 is allowed, at
    // 430 practically none.
    EXPECT_NEAR(bars.apply({240, 169}).y(), 169, 0.2);
    EXPECT_NEAR(bars.apply({430, 169}).y(), 169, 1e-6);
}

// A random source that follows a fixed list, for dealing known decks.
LogoDirector::Random scripted(std::vector<std::size_t> picks)
{
    // Held by shared pointer so that copies of the returned function go on through one list
    // together instead of each starting again from its beginning.
    auto state = std::make_shared<std::pair<std::vector<std::size_t>, size_t>>(std::move(picks), 0);
    // An empty list answers bound - 1 every time. Otherwise the list is read round and round, and
    // the modulo keeps each pick below the bound.
    return [state](std::size_t bound) {
        if (state->first.empty())
            return bound - 1;
        const std::size_t v = state->first[state->second++ % state->first.size()];
        return v % bound;
    };
}

// Uses the director's own random source, so the rules have to hold for whatever order comes out;
// thirty decks give the rule about the first card twenty-nine chances to fail.
TEST(LogoDirectorTest, EachDeckDealsTheSixteenOnceAndNeverOpensWithTheLast)
{
    LogoDirector director;
    double now = 0;
    std::optional<LogoEffect> previous;
    for (int deck = 0; deck < 30; ++deck) {
        std::set<LogoEffect> dealt;
        for (int card = 0; card < 16; ++card) {
            now += 5; // more than 1.2 s apart, after the effect ended
            const auto e = director.next(now, false, false);
            ASSERT_TRUE(e);
            if (card == 0 && previous) {
                EXPECT_NE(*e, *previous) << "a fresh deck opened with the last effect";
            }
            EXPECT_NE(*e, LogoEffect::salto);
            dealt.insert(*e);
            previous = e;
        }
        // Sixteen cards were dealt, so sixteen different effects in the set mean that none came
        // twice and none was left out.
        EXPECT_EQ(dealt.size(), 16u) << "deck " << deck;
    }
}

TEST(LogoDirectorTest, AFreshDeckOpeningWithTheLastEffectSwapsItsEnds)
{
    // The shuffle picks j = bound − 1 at every step: the deck stays in declaration order.
    LogoDirector director(scripted({}));
    // Clicks 10 s apart never build a streak, so all the cards come from the deck and no salto
    // cuts in.
    std::vector<LogoEffect> first;
    for (int i = 0; i < 16; ++i)
        first.push_back(*director.next(10.0 * i, false, false));
    EXPECT_EQ(first, LogoEffects::deck());
    EXPECT_EQ(director.last(), LogoEffect::wink);
    // The second shuffle's first step swaps wink (the last card) to the front: the deck would
    // open with the effect just played, so its first and last cards change places.
    std::vector<std::size_t> picks;
    // One shuffle asks for 15 picks, with bounds from 16 down to 2. Picking bound - 1 swaps a card
    // with itself, so the first deck keeps its declared order.
    for (std::size_t bound = 16; bound >= 2; --bound)
        picks.push_back(bound - 1);
    // The 16th pick opens the second shuffle: 0 swaps the last card with the first. The 14 picks
    // after it change nothing, which makes 30 in all, enough for two decks without the list
    // starting over.
    picks.push_back(0);
    for (std::size_t bound = 15; bound >= 2; --bound)
        picks.push_back(bound - 1);
    LogoDirector swapped(scripted(picks));
    std::vector<LogoEffect> dealt;
    // Seventeen clicks: the whole first deck, which ends with wink, and the first card of the
    // second, where the swap of the ends has to show.
    for (int i = 0; i < 17; ++i)
        dealt.push_back(*swapped.next(10.0 * i, false, false));
    EXPECT_EQ(dealt[15], LogoEffect::wink);
    EXPECT_EQ(dealt[16], LogoEffect::eyes);
    EXPECT_EQ(swapped.deck().back(), LogoEffect::wink);
}

// The streak counts clicks, not effects played: while busy, next() returns nothing yet still
// counts, and the tenth click returns the salto although an effect is running.
TEST(LogoDirectorTest, TenQuickClicksPlayTheSalto)
{
    LogoDirector director;
    double t = 100;
    std::vector<std::optional<LogoEffect>> results;
    for (int i = 0; i < 10; ++i, t += 0.5)
        results.push_back(director.next(t, i > 0, false)); // busy after the first
    EXPECT_TRUE(results[0]);
    for (int i = 1; i < 9; ++i)
        EXPECT_FALSE(results[size_t(i)]) << "a click while playing changes nothing";
    EXPECT_EQ(results[9], LogoEffect::salto) << "the tenth quick click cuts in with the salto";
    // The salto sets the count to 0 rather than 1, which is why a full ten clicks are needed for
    // another, even though the next one follows after only 0.5 s.
    EXPECT_EQ(director.streak(), 0);
    // The next salto needs ten more: nine quick ones after a first.
    for (int i = 0; i < 9; ++i, t += 0.5)
        EXPECT_NE(director.next(t, true, false), LogoEffect::salto);
    EXPECT_EQ(director.next(t, true, false), LogoEffect::salto);
}

TEST(LogoDirectorTest, GapsOfOnePointTwoSecondsOrMoreRestartTheStreakNegativeGapsCountAsQuick)
{
    LogoDirector director;
    // The last click at 0, so that the gap below is exactly 1.2 s in binary too.
    double t = -8;
    // Nine clicks at -8, -7 and so on to 0, each 1 s after the one before, bring the streak to 9,
    // one short of the salto.
    for (int i = 0; i < 9; ++i, t += 1.0)
        director.next(t, true, false);
    EXPECT_EQ(director.streak(), 9);
    const auto afterPause = director.next(1.2, true, false);
    // The late click is itself the first of a new streak, so the count is 1 and not 0. It is still
    // reported as busy, so nothing plays.
    EXPECT_EQ(director.streak(), 1) << "exactly 1.2 s is not quick";
    EXPECT_FALSE(afterPause);

    LogoDirector backwards;
    double w = 1000;
    std::optional<LogoEffect> last;
    // Each gap is -3 s, which is below 1.2 s and so counts as quick: ten such clicks reach the
    // salto.
    for (int i = 0; i < 10; ++i, w -= 3) // the wall clock set back between clicks
        last = backwards.next(w, true, false);
    EXPECT_EQ(last, LogoEffect::salto);
}

TEST(LogoDirectorTest, ReduceMotionPlaysOnlyGentleEffectsNeverTwiceInARowAndNoSalto)
{
    LogoDirector director;
    const std::set<LogoEffect> gentle(LogoEffects::gentle().begin(), LogoEffects::gentle().end());
    std::optional<LogoEffect> previous;
    double t = 0;
    // Gaps of 0.3 s keep the streak growing through all 60 clicks, six times what a salto needs.
    // As none is played, the count is never set back.
    for (int i = 0; i < 60; ++i, t += 0.3) {
        const auto e = director.next(t, false, true);
        ASSERT_TRUE(e);
        EXPECT_TRUE(gentle.count(*e)) << LogoEffects::rawValue(*e).toStdString();
        EXPECT_NE(e, previous);
        previous = e;
    }
    EXPECT_TRUE(director.deck().empty()) << "the deck is not touched";
    EXPECT_GE(director.streak(), 60) << "quick clicks still count, but play no salto";
}

// Whether two poses draw the same: anchors do not matter at identity, absent and popped-in
// eyes are not drawn.
void expectDrawnAtRest(const LogoPose &p, const std::string &what)
{
    // Compares with a tolerance of 1e-9, as a motion that returns to rest by arithmetic may miss 0
    // or 1 by a rounding error. The anchor is left out: with no turn and no scaling it has no
    // effect on the drawing.
    auto identity = [](const LogoLetterPose &l) {
        return std::abs(l.offset.width()) < 1e-9 && std::abs(l.offset.height()) < 1e-9 && std::abs(l.rotation) < 1e-9 &&
               std::abs(l.scaleX - 1) < 1e-9 && std::abs(l.scaleY - 1) < 1e-9 && std::abs(l.opacity - 1) < 1e-9;
    };
    EXPECT_TRUE(identity(p.symbol)) << what << ": symbol";
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(identity(p.letters[size_t(i)])) << what << ": letter " << i;
    const VeskoSymbolWarp &w = p.warp;
    EXPECT_TRUE(std::abs(w.dip) < 1e-9 && std::abs(w.wave) < 1e-9 && std::abs(w.stretch) < 1e-9 && std::abs(w.curl) < 1e-9)
        << what << ": warp";
    for (double b : w.bars)
        EXPECT_LT(std::abs(b), 1e-9) << what << ": bars";
    // The sizes are added without their signs, so a positive and a negative remainder cannot
    // cancel out.
    EXPECT_LT(std::abs(p.blush) + std::abs(p.mouth) + std::abs(p.head), 1e-9) << what;
    for (const auto &eye : p.eyes)
        EXPECT_TRUE(!eye || eye->pop <= 0.01) << what << ": a drawn eye";
}

// Going back from an effect to the resting logo must not show a jump, so each effect has to begin
// and end in a pose that draws like the logo at rest, and stay there when asked for a later time.
TEST(LogoChoreographyTest, EveryEffectStartsAndEndsAtRest)
{
    const LogoMetrics &m = LogoMetrics::shared();
    for (LogoEffect e : LogoEffects::all()) {
        const std::string name = LogoEffects::rawValue(e).toStdString();
        const double d = LogoEffects::duration(e);
        // Two seeds, as an effect may take its distances or order from the seed; coming back to
        // rest must not depend on a lucky one.
        for (std::uint64_t seed : {std::uint64_t(1), std::uint64_t(0xDEADBEEF)}) {
            expectDrawnAtRest(logoFramePose(e, {0, seed, 200, &m}), name + " at 0");
            expectDrawnAtRest(logoFramePose(e, {d, seed, 200, &m}), name + " at D");
            expectDrawnAtRest(logoFramePose(e, {d + 5, seed, 200, &m}), name + " after D");
        }
        // A negative time draws the pose at 0; the last 0.2 s before the end are the effect's own.
        EXPECT_EQ(logoFramePose(e, {-3, 1, 200, &m}), logoFramePose(e, {0, 1, 200, &m})) << name;
        EXPECT_EQ(logoFramePose(e, {d - 0.2, 7, 200, &m}), logoPose(e, {d - 0.2, 7, 200, &m})) << name;
        // The same arguments must give the same pose, so a frame can be drawn again, skipped or
        // asked for out of order.
        EXPECT_EQ(logoFramePose(e, {d * 0.5, 7, 200, &m}), logoFramePose(e, {d * 0.5, 7, 200, &m})) << name << " is not a pure function";
    }
}

TEST(LogoChoreographyTest, TheStartAndTheEndFramesLookLikeTheRestingLogo)
{
    const LogoMetrics &m = LogoMetrics::shared();
    const QSizeF size = logoSize(m);
    // Draws at double size with 200 extra rows. The shift by 40 comes after the scaling, so it is
    // 80 pixels, leaving 80 above the logo and 120 below for effects that leave its box.
    auto draw = [&](std::optional<LogoEffect> e, double t) {
        QImage image((size * 2).toSize() + QSize(0, 200), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it has to be cleared or the comparisons would
        // count noise.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.scale(2, 2);
        p.translate(0, 40);
        LogoFrame f;
        f.effect = e;
        f.time = t;
        f.seed = 3;
        f.metrics = &m;
        paintLogoFrame(p, f);
        return image;
    };
    const QImage rest = draw(std::nullopt, 0);
    for (LogoEffect e : LogoEffects::all()) {
        const std::string name = LogoEffects::rawValue(e).toStdString();
        // Up to 4 pixels may differ by more than 8 in a channel, which leaves room for edges
        // blended slightly differently; the check halfway through asks for more than 50, well
        // clear of that.
        EXPECT_LE(differingPixels(draw(e, 0), rest, 8), 4) << name << " at 0";
        if (e != LogoEffect::salto) { // its confetti fade with the run's end
            EXPECT_LE(differingPixels(draw(e, LogoEffects::duration(e)), rest, 8), 4) << name << " at its end";
        }
        EXPECT_GT(differingPixels(draw(e, LogoEffects::duration(e) * 0.5), rest, 8), 50) << name << " does not move";
    }
}

TEST(LogoChoreographyTest, GravityDropsBouncesThreeTimesAndLies)
{
    const double floor = 150;
    EXPECT_EQ(gravityDrop(-1, floor), 0);
    // The fall grows with the square of time and takes 0.55 s: at half that time a quarter of the
    // depth is covered, 37.5 of 150.
    EXPECT_NEAR(gravityDrop(0.275, floor), floor / 4, 1e-9);
    EXPECT_NEAR(gravityDrop(0.55, floor), floor, 1e-9);
    // Each bounce lasts about 0.42 of the one before. With the fall they add up to 0.55 + 0.462 +
    // 0.194 + 0.081 = 1.287 s, after which the drop must equal the floor.
    const double bounces[] = {0.462, 0.194, 0.081};
    double at = 0.55;
    for (double b : bounces) {
        // The drop is measured downwards, so a smaller value is higher up. The middle of a bounce
        // is its top: the third lasts 0.081 s and rises 150 × (0.0405 / 0.55)², about 0.8, just
        // over the 0.5 asked for.
        EXPECT_LT(gravityDrop(at + b / 2, floor), floor - 0.5) << "bounce of " << b << " s"; // the third rises 0.8
        EXPECT_NEAR(gravityDrop(at + b - 0.0005, floor), floor, 1.5) << "the bounce of " << b << " s lands";
        at += b;
    }
    for (double e : {1.3, 1.8, 3.0})
        EXPECT_DOUBLE_EQ(gravityDrop(e, floor), floor) << "lies still from about 1.29 s";
    for (double e : {0.1, 0.6, 1.0, 2.0})
        EXPECT_EQ(gravityDrop(e, 0), 0) << "no floor depth: no drop";
}

TEST(LogoChoreographyTest, ShuffleOrdersDifferAndLettersStandSideBySide)
{
    const std::array<int, 5> identity{0, 1, 2, 3, 4};
    for (std::uint64_t seed = 1; seed < 200; ++seed) {
        // The second argument lists the orders to avoid. The second shuffle is given the first
        // one's result as well, so each shuffle visibly changes the word.
        const auto o1 = shuffledOrder(1, {identity}, seed);
        const auto o2 = shuffledOrder(2, {identity, o1}, seed);
        EXPECT_NE(o1, identity);
        EXPECT_NE(o2, identity);
        EXPECT_NE(o2, o1);
        EXPECT_EQ(o1, shuffledOrder(1, {identity}, seed)) << "the same seed, the same order";
    }
    // With every order avoided, the fallback.
    std::vector<std::array<int, 5>> all;
    // next_permutation goes through all 120 orders only when it starts from the ascending one;
    // from any other start the smaller orders would be missing and the fallback might not be
    // reached.
    std::array<int, 5> o = identity;
    do
        all.push_back(o);
    while (std::next_permutation(o.begin(), o.end()));
    EXPECT_EQ(shuffledOrder(1, all, 9), (std::array<int, 5>{4, 3, 2, 1, 0}));

    const std::array<double, 5> widths{10, 20, 30, 40, 50};
    // The result is indexed by letter, not by place. Letter 4 stands first and is 50 wide, so its
    // centre is 25; letter 3 follows at 50 + 20 = 70, and letter 0 comes last at 140 + 5 = 145.
    EXPECT_EQ(letterCentersForOrder({4, 3, 2, 1, 0}, widths), (std::array<double, 5>{145, 130, 105, 70, 25}));
    // A letter that keeps its place dips by 3 and rises again.
    const LogoMetrics &m = LogoMetrics::shared();
    const auto mid = logoPose(LogoEffect::hop, {1.2, 1, 0, &m});
    EXPECT_GT(mid.symbol.offset.width(), m.textWidth) << "hop travels the word's width + 46";
}

TEST(LogoMetricsTest, MeasuredOncePerProcess)
{
    const LogoMetrics &m = LogoMetrics::shared();
    // The same address on a second call shows that the metrics are kept and not measured again.
    EXPECT_EQ(&m, &LogoMetrics::shared());
    EXPECT_EQ(m.letters[0], QStringLiteral("V"));
    EXPECT_EQ(m.letters[4], QStringLiteral("o"));
    EXPECT_GE(m.height, 25);
    double sum = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_GT(m.letterWidths[size_t(i)], 0);
        // The letters stand edge to edge: a letter's centre is the sum of the widths before it
        // plus half its own, and the five widths together make up the text width.
        EXPECT_NEAR(m.letterCenters[size_t(i)], sum + m.letterWidths[size_t(i)] / 2, 1e-9);
        sum += m.letterWidths[size_t(i)];
    }
    EXPECT_DOUBLE_EQ(sum, m.textWidth);
    EXPECT_GT(m.baselineFraction, 0.5);
    EXPECT_LT(m.baselineFraction, 1);
}

TEST(SidebarLogoTest, RunsEndAfterTheirEffectUnlessASaltoReplacedThem)
{
    VirtualClock clock;
    SidebarLogoItem logo;
    logo.setClock(clock);
    // With the empty script the deck stays in declared order, so the first effect and its length
    // are known beforehand.
    logo.setDirector(LogoDirector(scripted({})));
    logo.tap(); // the first card of a deck in declaration order: eyes (2.8 s)
    ASSERT_TRUE(logo.playing());
    EXPECT_EQ(logo.effectName(), QStringLiteral("eyes"));
    EXPECT_NE(logo.run()->seed, 0u);
    clock.advance(std::chrono::milliseconds(1400));
    logo.advance();
    EXPECT_NEAR(logo.frame().time, 1.4, 1e-9);
    logo.tap(); // a click while playing changes nothing
    EXPECT_EQ(logo.effectName(), QStringLiteral("eyes"));
    // Together with the step above this makes 2.8 s, the whole length of eyes. The run has to end
    // at that moment without a call to advance().
    clock.advance(std::chrono::milliseconds(1400));
    EXPECT_FALSE(logo.playing());
    EXPECT_EQ(logo.frame().effect, std::nullopt);

    // 1.7 s after the last click the streak starts again: ten quick clicks from here.
    for (int i = 0; i < 10; ++i) {
        clock.advance(std::chrono::milliseconds(300));
        logo.tap();
        if (i < 9) {
            EXPECT_NE(logo.effectName(), QStringLiteral("salto")) << "after " << i + 1 << " clicks";
        }
    }
    EXPECT_EQ(logo.effectName(), QStringLiteral("salto")) << "ten quick clicks";
    // The salto replaced a run begun 2.7 s earlier, and must last its own 3 s from the tenth
    // click: an end still due for the replaced run must not stop it. One millisecond short it
    // plays on, and with the next it is over.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(logo.playing());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(logo.playing());
}

} // namespace
