// The theme's scheme and motion rules, the portal's values, the symbol effect's counting and
// the rounded hit areas.
#include <controls/desktopsettingsportal.h>
#include <controls/roundedmask.h>
#include <controls/symboleffect.h>
#include <controls/symbolicon.h>
#include <controls/theme.h>

#include <support/typedsettings.h>

#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::controls;

namespace {

// The theme is one object for the whole process, so a value left by one test would reach the next.
// Tests that change it use this fixture; those that only read colours or fonts from it use plain
// TEST.
class ThemeTest : public ::testing::Test {
protected:
    // Runs after each test body, even one a failed ASSERT cut short. With no appearance and no
    // word from the desktop the theme is light with motion on, the start the signal and motion
    // counts rely on.
    void TearDown() override
    {
        Theme &t = Theme::instance();
        t.setAppearance(QString());
        t.setDesktopDark(std::nullopt);
        t.setDesktopReduceMotion(std::nullopt);
    }
    Theme &theme = Theme::instance();
};

TEST_F(ThemeTest, AppearanceForcesTheSchemeElseTheDesktopDecides)
{
    struct Case {
        const char *appearance;
        // nullopt stands for a desktop that has stated nothing, which must come out light unless
        // the appearance forces dark.
        std::optional<bool> desktopDark;
        bool dark;
    };
    // "Dark" appears with both desktop values because one alone could not tell a forced scheme
    // from a followed one: it gives dark, then light, so the match is case-sensitive and an
    // unknown word follows the desktop.
    const Case cases[] = {
        {"dark", false, true},      {"dark", std::nullopt, true}, {"light", true, false},
        {"light", std::nullopt, false}, {"system", true, true},  {"system", false, false},
        {"", std::nullopt, false},  {"Dark", true, true},        {"Dark", false, false},
    };
    // Each row sets both inputs, so no row depends on what the one before it left.
    for (const Case &c : cases) {
        theme.setAppearance(QString::fromUtf8(c.appearance));
        theme.setDesktopDark(c.desktopDark);
        EXPECT_EQ(theme.dark(), c.dark) << c.appearance << " desktop " << (c.desktopDark ? int(*c.desktopDark) : -1);
    }
}

TEST_F(ThemeTest, SchemeChangeIsSignalledOnceAndOnlyWhenItChanges)
{
    // The count is cumulative and starts from the light scheme: 1 after the desktop turns dark,
    // still 1 through the two changes that leave it dark, 2 once light is forced.
    QSignalSpy scheme(&theme, &Theme::schemeChanged);
    theme.setDesktopDark(true); // light -> dark
    EXPECT_EQ(scheme.count(), 1);
    theme.setAppearance(QStringLiteral("dark")); // still dark
    EXPECT_EQ(scheme.count(), 1);
    theme.setDesktopDark(false); // forced: stays dark
    EXPECT_EQ(scheme.count(), 1);
    theme.setAppearance(QStringLiteral("light"));
    EXPECT_EQ(scheme.count(), 2);
    EXPECT_EQ(theme.cardBackground(), QColor(251, 250, 248));
}

TEST_F(ThemeTest, FollowsTheStoredAppearance)
{
    TypedSettings defaults;
    // With the desktop light, the dark expected after attaching can only come from the stored
    // value.
    theme.setDesktopDark(false);
    // Stored before attach, so this checks that attaching reads the current value; the later
    // writes check that changes are followed.
    defaults.setValue(QStringLiteral("VeskoMac.appearance"), QStringLiteral("dark"));
    theme.attach(defaults);
    EXPECT_TRUE(theme.dark());
    defaults.setValue(QStringLiteral("VeskoMac.appearance"), QStringLiteral("light"));
    EXPECT_FALSE(theme.dark());
    // The stored "light" still wins here. The desktop is made dark so that falling back to it in
    // the next step shows as a change from light.
    theme.setDesktopDark(true);
    defaults.setValue(QStringLiteral("VeskoMac.appearance"), 1); // not a string: follow the desktop
    EXPECT_TRUE(theme.dark());
    defaults.remove(QStringLiteral("VeskoMac.appearance"));
    EXPECT_TRUE(theme.dark());
}

TEST_F(ThemeTest, ReduceMotionShortensTheUsualAnimation)
{
    EXPECT_FALSE(theme.reduceMotion());
    EXPECT_EQ(theme.motionDuration(), 200);
    QSignalSpy spy(&theme, &Theme::reduceMotionChanged);
    theme.setDesktopReduceMotion(true);
    EXPECT_TRUE(theme.reduceMotion());
    EXPECT_EQ(theme.motionDuration(), 0);
    // Setting the same value again must not signal, so the spy stays at 1.
    theme.setDesktopReduceMotion(true);
    EXPECT_EQ(spy.count(), 1);
}

TEST(ThemeColoursTest, BothSchemes)
{
    struct Case {
        // A pointer to member lets one row read the same field from both schemes.
        QColor ThemeColours::*member;
        QColor light, dark;
    };
    const Case cases[] = {
        {&ThemeColours::accentGreen, QColor(61, 138, 90), QColor(61, 138, 90)},
        {&ThemeColours::accentInk, QColor(50, 117, 76), QColor(169, 212, 180)},
        {&ThemeColours::workspaceBackground, QColor(245, 244, 241), QColor(23, 26, 23)},
        {&ThemeColours::cardBackground, QColor(251, 250, 248), QColor(23, 25, 23)},
        {&ThemeColours::popoverBackground, QColor(251, 250, 248), QColor(36, 40, 36)},
        {&ThemeColours::controlFill, QColor(237, 236, 234), QColor(45, 50, 45)},
        {&ThemeColours::cardBorder, QColor(204, 214, 205), QColor(75, 91, 80)},
        {&ThemeColours::raisedFill, QColor(255, 255, 255), QColor(65, 71, 64)},
        {&ThemeColours::cardFill, QColor(227, 235, 228), QColor(42, 56, 47)},
        {&ThemeColours::destructiveInk, QColor(171, 68, 58), QColor(240, 173, 153)},
        {&ThemeColours::deepGreen, QColor(36, 84, 60), QColor(36, 84, 60)},
        {&ThemeColours::mutedInk, QColor(89, 104, 93), QColor(197, 206, 200)},
        {&ThemeColours::warmOrange, QColor(216, 149, 117), QColor(216, 149, 117)},
        {&ThemeColours::seekTrack, QColor(223, 222, 219), QColor(73, 80, 72)},
        {&ThemeColours::updateDot, QColor(224, 123, 87), QColor(224, 123, 87)},
    };
    for (const Case &c : cases) {
        // rgb() leaves alpha out of the comparison, so a translucent colour would pass here; the
        // two translucent fills have their alpha checked separately below.
        EXPECT_EQ((ThemeColours::forScheme(false).*c.member).rgb(), c.light.rgb()) << c.light.name().toStdString();
        EXPECT_EQ((ThemeColours::forScheme(true).*c.member).rgb(), c.dark.rgb()) << c.dark.name().toStdString();
    }
    // The tolerance allows for QColor's 16-bit alpha (0.12 is kept as 7864/65535, about 0.119997)
    // but not for 8-bit rounding, where 31/255 is about 0.1216.
    EXPECT_NEAR(ThemeColours::forScheme(true).accentSoft.alphaF(), 0.12, 1e-4);
    EXPECT_EQ(ThemeColours::forScheme(true).accentSoft.rgb(), QColor(61, 138, 90).rgb());
    EXPECT_NEAR(ThemeColours::forScheme(false).destructiveFill.alphaF(), 0.1, 1e-4);
    EXPECT_EQ(ThemeColours::forScheme(false).destructiveFill.rgb(), QColor(196, 87, 76).rgb());
}

TEST(ThemeFontTest, TitleFontIsSemiboldTwentyFourInARoundedFamilyWhenThereIsOne)
{
    const QFont font = Theme::instance().titleFont();
    EXPECT_EQ(font.pixelSize(), 24);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(Theme::pickRoundedFamily({QStringLiteral("DejaVu Sans"), QStringLiteral("Nunito")}), QStringLiteral("Nunito"));
    // The order of the list does not decide: Comfortaa comes second and still beats a family that
    // merely has "Rounded" in its name. Such a family is taken when no preferred one is there, and
    // with neither the result is empty.
    EXPECT_EQ(Theme::pickRoundedFamily({QStringLiteral("Foo Rounded"), QStringLiteral("Comfortaa")}), QStringLiteral("Comfortaa"));
    EXPECT_EQ(Theme::pickRoundedFamily({QStringLiteral("DejaVu Sans"), QStringLiteral("Foo Rounded")}), QStringLiteral("Foo Rounded"));
    EXPECT_EQ(Theme::pickRoundedFamily({QStringLiteral("DejaVu Sans")}), QString());
}

TEST(PortalValuesTest, ColorSchemeAndNestedVariants)
{
    using S = DesktopSettingsPortal::ColorScheme;
    EXPECT_EQ(DesktopSettingsPortal::colorScheme(QVariant(uint(1))), S::preferDark);
    EXPECT_EQ(DesktopSettingsPortal::colorScheme(QVariant(uint(2))), S::preferLight);
    EXPECT_EQ(DesktopSettingsPortal::colorScheme(QVariant(uint(0))), S::noPreference);
    EXPECT_EQ(DesktopSettingsPortal::colorScheme(QVariant(uint(7))), S::noPreference);
    // QVariant could convert the string "1" to a number, so this requires the type to be checked
    // before the value is read.
    EXPECT_EQ(DesktopSettingsPortal::colorScheme(QVariant(QStringLiteral("1"))), S::noPreference);
    EXPECT_EQ(DesktopSettingsPortal::colorScheme(QVariant()), S::noPreference);
    // Two variants deep, so removing a single layer would still leave a QDBusVariant and fail. A
    // plain value must come back unchanged.
    const QVariant nested = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint(1))))));
    EXPECT_EQ(DesktopSettingsPortal::unwrap(nested), QVariant(uint(1)));
    EXPECT_EQ(DesktopSettingsPortal::unwrap(QVariant(true)), QVariant(true));
}

TEST_F(ThemeTest, SymbolEffectCountsRisingEdgesOutsideReduceMotion)
{
    SymbolEffect effect;
    effect.setActive(true);
    EXPECT_EQ(effect.count(), 1);
    effect.setActive(true); // no edge
    effect.setActive(false); // falling edge plays nothing
    EXPECT_EQ(effect.count(), 1);
    theme.setDesktopReduceMotion(true);
    effect.setActive(true);
    // Back to inactive while motion is still reduced, so that the last setActive(true) is a real
    // rising edge and brings the count to 2.
    effect.setActive(false);
    EXPECT_EQ(effect.count(), 1) << "an edge under reduce motion does not count";
    theme.setDesktopReduceMotion(false);
    EXPECT_EQ(effect.count(), 1) << "and is not replayed later";
    effect.setActive(true);
    EXPECT_EQ(effect.count(), 2);
}

TEST(RoundedMaskTest, OnlyTheRoundedShapeTakesPointer)
{
    // With radius 22, half the height, the ends are half circles centred at (22, 22) and (78, 22).
    // The point (1, 1) is about 29.7 from the first centre, so outside; (8, 8) is about 19.8 away,
    // so inside.
    const QSizeF pill(100, 44);
    struct Case {
        QPointF point;
        bool inside;
    };
    const Case cases[] = {
        {{50, 22}, true}, {{1, 1}, false}, {{99, 43}, false}, {{22, 0.5}, true}, {{3, 22}, true},
        {{-1, 22}, false}, {{101, 22}, false}, {{8, 8}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundedMask::roundedRectContains(pill, 22, c.point), c.inside) << c.point.x() << "," << c.point.y();
    EXPECT_TRUE(RoundedMask::roundedRectContains(QSizeF(36, 36), 0, {0.2, 0.2}));
    // Held to 20, the radius makes a circle around (20, 20), and (20, 1) lies 19 from its centre.
    // A corner circle of radius 100 would leave the point far outside.
    EXPECT_TRUE(RoundedMask::roundedRectContains(QSizeF(40, 40), 100, {20, 1})) << "the radius is held to half the side";
}

// A symbol a view names but the kit lacks draws nothing: the button or row shows a gap.
TEST(SymbolsTest, EverySymbolAViewNamesExists)
{
    // Captures the expression after "symbol:" up to a semicolon, closing brace or line end, so a
    // name on a continuation line is not seen.
    static const QRegularExpression line(QStringLiteral(R"re(\bsymbol:\s*([^;}\n]*))re"));
    // Run over the whole captured expression, since a conditional such as on ? "checkmark" :
    // "xmark" names two symbols. The re delimiter is needed because the pattern itself contains a
    // bracket followed by a quote, which would end a plain raw string.
    static const QRegularExpression quoted(QStringLiteral(R"re("([a-z0-9]+(?:\.[a-z0-9]+)*)")re"));
    int named = 0;
    QDirIterator files(QStringLiteral(VESKO_QML_SOURCES), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto at = line.globalMatch(text); at.hasNext();) {
            for (auto name = quoted.globalMatch(at.next().captured(1)); name.hasNext();) {
                const QString symbol = name.next().captured(1);
                ++named;
                EXPECT_FALSE(SymbolIcon::resourceFor(symbol).isEmpty()) << symbol.toStdString() << " in " << file.fileName().toStdString();
            }
        }
    }
    // Without a minimum, a wrong directory or a pattern that matches nothing would let the test
    // pass with no name checked. Repeated names count each time.
    EXPECT_GT(named, 100) << "the views were not found";
}

TEST(SymbolsTest, TheNamedSymbolsExistAndUnknownNamesDrawNothing)
{
    for (const char *name : {"trash", "arrow.clockwise", "checkmark", "chevron.down", "chevron.up.chevron.down",
                             "magnifyingglass", "laptopcomputer", "desktopcomputer", "iphone", "ipad", "globe",
                             "record.circle.fill", "ellipsis", "heart.fill", "sparkle", "xmark", "mic.fill", "doc.on.doc"})
        EXPECT_FALSE(SymbolIcon::resourceFor(QString::fromUtf8(name)).isEmpty()) << name;
    EXPECT_TRUE(SymbolIcon::resourceFor(QStringLiteral("no.such.symbol")).isEmpty());
    // "trash" alone is found above, yet the same name with a path in front must find nothing.
    EXPECT_TRUE(SymbolIcon::resourceFor(QStringLiteral("../trash")).isEmpty());
    // An unknown name still yields an image that can be sampled, transparent at its centre.
    const QImage blank = SymbolIcon::render(QStringLiteral("no.such.symbol"), QSize(16, 16), Qt::black);
    EXPECT_EQ(blank.pixelColor(8, 8).alpha(), 0);
    // Tinted by the foreground: every drawn pixel has the colour asked for.
    const QImage trash = SymbolIcon::render(QStringLiteral("record.circle.fill"), QSize(24, 24), QColor(61, 138, 90));
    EXPECT_EQ(trash.pixelColor(12, 3).rgb(), QColor(61, 138, 90).rgb());
    EXPECT_GT(trash.pixelColor(12, 3).alpha(), 200);
    // Drawn again (from the rendered ones) in another colour or size, each keeps its own.
    const struct {
        QSize size;
        QColor color;
        // The same spot of the symbol at each size: (12, 3) of 24 becomes (24, 6) of 48.
        QPoint at;
    } draws[] = {
        {QSize(24, 24), QColor(200, 40, 40), QPoint(12, 3)},
        {QSize(48, 48), QColor(61, 138, 90), QPoint(24, 6)},
        {QSize(24, 24), QColor(61, 138, 90), QPoint(12, 3)},
        {QSize(24, 24), QColor(200, 40, 40), QPoint(12, 3)},
    };
    // The rows change only the colour, then the size, then return to earlier pairs. An image
    // remembered by size alone or by colour alone would come back wrong in one of them.
    for (const auto &draw : draws) {
        const QImage image = SymbolIcon::render(QStringLiteral("record.circle.fill"), draw.size, draw.color);
        EXPECT_EQ(image.size(), draw.size);
        EXPECT_EQ(image.pixelColor(draw.at).rgb(), draw.color.rgb()) << draw.color.name().toStdString();
    }
    // A caller drawing on its copy leaves the next one untouched.
    QImage painted = SymbolIcon::render(QStringLiteral("record.circle.fill"), QSize(24, 24), QColor(61, 138, 90));
    // QImage shares its pixels between copies until one is written to. The render that follows
    // repeats the same name, size and colour, since any other request could miss a spoiled image.
    painted.fill(Qt::transparent);
    EXPECT_GT(SymbolIcon::render(QStringLiteral("record.circle.fill"), QSize(24, 24), QColor(61, 138, 90)).pixelColor(12, 3).alpha(), 200);
}

} // namespace
